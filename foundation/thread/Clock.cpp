/*
 * Supplies the process-wide millisecond tick and sleeps that a ring can cut short. Free functions
 * go through one atomic pointer to the installed clock, with null meaning the steady clock. A ring
 * raises a counter that tickets compare against, then wakes waiters and tells the current clock.
 */
#include "foundation/thread/Clock.h"

#include <chrono>
#include <thread>

#include "foundation/thread/NeverDestroyed.h"

namespace foundation {

namespace {

std::atomic<IClock*> installedClock{nullptr};

IClock& steadyClock() {
    static NeverDestroyed<SteadyClock> clock;
    return clock.get();
}

}  // namespace

std::uint32_t SteadyClock::tick() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeping the low 32 bits is the wrap of the millisecond counter.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SteadyClock::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WakeUp::ring() {
    {
        // Without this lock, a ring between a sleeper's predicate check and its wait would be
        // missed until the time-out.
        const LeafLock lock(_mutex);
        _rings.fetch_add(1, std::memory_order_acq_rel);
    }
    _rang.notify_all();
    // Called after the lock is released, since a leaf lock's holder must make no virtual calls.
    processClock().rang();
}

bool WakeUp::waitFor(const Ticket& ticket, std::uint32_t milliseconds) const {
    LeafLock lock(_mutex);
    // The predicate is checked before waiting, so an already rung ticket returns false
    // immediately, even with 0 milliseconds.
    return !lock.waitFor(_rang, std::chrono::milliseconds(milliseconds), [&] { return ticket.rung(); });
}

bool IClock::sleepUnless(std::uint32_t milliseconds, const WakeUp::Ticket& ticket) {
    if (ticket.rung())
        return false;
    sleep(milliseconds);
    return !ticket.rung();
}

bool SteadyClock::sleepUnless(std::uint32_t milliseconds, const WakeUp::Ticket& ticket) {
    return ticket.wakeUp().waitFor(ticket, milliseconds);
}

IClock& processClock() {
    IClock* installed = installedClock.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : steadyClock();
}

IClock* setClock(IClock* clock) {
    return installedClock.exchange(clock, std::memory_order_acq_rel);
}

std::uint32_t getTickCount() {
    return processClock().tick();
}

std::uint32_t ticksSince(std::uint32_t earlier) {
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    return tickDifference(earlier, getTickCount());
}

}  // namespace foundation
