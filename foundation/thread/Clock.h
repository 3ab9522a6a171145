#pragma once

#include <atomic>
#include <cstdint>

namespace foundation {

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
};

// The real clock: steady_clock milliseconds, and sleeping the calling thread.
class SteadyClock final : public IClock {
public:
    std::uint32_t tick() override;
    void sleep(std::uint32_t milliseconds) override;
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
