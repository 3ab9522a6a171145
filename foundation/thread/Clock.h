#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "foundation/thread/Mutex.h"

namespace foundation {

// Ends interruptible sleeps early. A thread takes a ticket, then sleeps with it on the process
// clock (IClock::sleepUnless); any ring after the ticket was taken ends that sleep at once. A
// lock can then be given up across the sleep: the thread that would have waited for it rings
// instead, and the sleeper finds by its ticket that the world changed under it.
class WakeUp {
public:
    class Ticket {
    public:
        // Whether the wake-up rang since the ticket was taken; any thread.
        bool rung() const { return _wakeUp->rings() != _rings; }
        const WakeUp& wakeUp() const { return *_wakeUp; }

    private:
        friend class WakeUp;
        Ticket(const WakeUp& wakeUp, std::uint64_t rings) : _wakeUp(&wakeUp), _rings(rings) {}
        const WakeUp* _wakeUp;
        std::uint64_t _rings;
    };

    WakeUp() = default;
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // Any thread. The wake-up must outlive its tickets.
    Ticket ticket() const { return Ticket(*this, rings()); }
    // Any thread: ends every sleep on a ticket taken before, now or when it begins.
    void ring();
    // Waits real time, at most the given milliseconds, for a ring after the ticket; true when
    // none came. The steady clock sleeps this way.
    bool waitFor(const Ticket& ticket, std::uint32_t milliseconds) const;

private:
    std::uint64_t rings() const { return _rings.load(std::memory_order_acquire); }

    std::atomic<std::uint64_t> _rings{0};
    // lock rule: only so that a ring cannot slip between a sleeper's look at its ticket and its
    // wait; what it orders is the atomic above.
    mutable LeafMutex _mutex;
    mutable std::condition_variable _rang;
};

// The source of the millisecond tick and of sleeping. Everything in the system that measures
// time in ticks or sleeps for a while (thread sleeps, time-outs, alive checks, flow control,
// profilers) asks the process-wide clock, so that tests can replace it with a FakeClock and
// test time-outs by their outcome without waiting.
class IClock {
public:
    virtual ~IClock() = default;

    // Milliseconds since an arbitrary start, as an unsigned 32-bit number that wraps about
    // every 49.7 days; compare two ticks only through tickDifference().
    virtual std::uint32_t tick() = 0;
    // Lets the given number of milliseconds pass for the calling thread.
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // Lets at most the given milliseconds pass for the calling thread, ending at once when the
    // ticket's wake-up rings; true when the whole time passed. A clock whose sleeps return at
    // once keeps this default; one whose sleeps wait for something else overrides it and
    // rang() to wait for the ring as well.
    virtual bool sleepUnless(std::uint32_t milliseconds, const WakeUp::Ticket& ticket);
    // Any wake-up of the process rang: a clock that keeps sleepers of its own lets them look at
    // their tickets again. Called by the ringing thread, holding no lock of the wake-up.
    virtual void rang() {}
};

// The real clock: steady_clock milliseconds, and sleeping the calling thread.
class SteadyClock final : public IClock {
public:
    std::uint32_t tick() override;
    void sleep(std::uint32_t milliseconds) override;
    bool sleepUnless(std::uint32_t milliseconds, const WakeUp::Ticket& ticket) override;
};

// A clock for tests. Its tick moves only when a test advances it or when a thread sleeps on
// it: sleeping advances the tick by the time asked and returns at once. Any thread may use it.
class FakeClock final : public IClock {
public:
    explicit FakeClock(std::uint32_t start = 0) : _tick(start) {}

    std::uint32_t tick() override { return _tick.load(std::memory_order_acquire); }
    void sleep(std::uint32_t milliseconds) override {
        _sleeps.fetch_add(1, std::memory_order_relaxed);
        advance(milliseconds);
    }

    void advance(std::uint32_t milliseconds) { _tick.fetch_add(milliseconds, std::memory_order_acq_rel); }
    void set(std::uint32_t tick) { _tick.store(tick, std::memory_order_release); }
    // How many sleeps it has served.
    std::uint64_t sleeps() const { return _sleeps.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> _tick;
    std::atomic<std::uint64_t> _sleeps{0};
};

// The process-wide clock: a SteadyClock unless another is installed.
IClock& processClock();
// Installs a clock (nullptr: the steady clock again) and answers the one it replaces, nullptr
// for the steady clock. The clock must outlive its installation.
IClock* setClock(IClock* clock);

// Installs a clock for its own lifetime, then puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(IClock& clock) : _previous(setClock(&clock)) {}
    ~ScopedClock() { setClock(_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    IClock* _previous;
};

// The process-wide clock's tick.
std::uint32_t getTickCount();

// Milliseconds from earlier to later, correct across the wrap of the tick.
constexpr std::uint32_t tickDifference(std::uint32_t earlier, std::uint32_t later) {
    return later - earlier;
}

// Milliseconds from earlier to the process-wide clock's tick now.
std::uint32_t ticksSince(std::uint32_t earlier);

}  // namespace foundation
