#pragma once

#include <atomic>
#include <string_view>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Thread.h"
#include "kit/Condition.h"

namespace netkit {

// A Thread whose body repeats one step, runOnce(), until it is told to stop, and which can be
// suspended and resumed between steps. Subclasses supply runOnce() and, where they need them,
// onStart() and onStop(), which run on the thread before the first and after the last step.
//
// States: 0 idle (not looping), 1 running, 2 suspended or asked to suspend. suspend() only
// marks the state; the loop parks before its next step. stop() takes effect after the current
// step: a step that blocks (in BlockingQueue::take, say) is woken by its owner. So an owner
// ends a worker in this order: stop(), wake what the step may block on (close its queue),
// join(), destroy. A stopped and joined LoopingThread can be started again.
//
// An exception escaping a step ends the thread through the uncaught-exception handler without
// onStop(); the state still returns to 0.
//
// start(), stop(), suspend() and resume() may be called from any thread at any time.
class LoopingThread : public foundation::Thread {
public:
    enum State { idle = 0, running = 1, suspended = 2 };

    explicit LoopingThread(std::string_view name);
    ~LoopingThread() override;

    // The loop; runs on the thread itself.
    void run() override;
    // Clears a previous stop request, then starts the thread (see Thread::start).
    void start();
    // Asks the loop to end after the current step and wakes it when parked. Does not wait:
    // the owner joins afterwards.
    virtual void stop();
    // Parks the loop before its next step; nothing when a stop was requested or the loop is
    // not running.
    void suspend();
    // Lets a parked or parking loop continue; nothing unless suspended.
    void resume();

    State state() const { return _state.load(std::memory_order_acquire); }
    bool isStopRequested() const { return _stopRequested.load(std::memory_order_acquire); }

protected:
    virtual void onStart() {}
    virtual void runOnce() {}
    virtual void onStop() {}

private:
    void setState(State state) { _state.store(state, std::memory_order_release); }

    std::atomic<bool> _stopRequested{false};
    std::atomic<State> _state{idle};  // changed under _mutex
    // lock rule: orders the state's changes with the condition's wait; what it orders are atomics.
    foundation::Mutex _mutex;
    Condition _resumed{_mutex};
};

}  // namespace netkit
