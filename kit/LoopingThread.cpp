#include "kit/LoopingThread.h"

#include <cassert>

#include "foundation/Trace.h"

namespace netkit {

using foundation::MutexLock;
using foundation::tracePrintf;

namespace {

// Returns the state to idle however the loop ends, an escaping exception included.
class IdleOnExit {
public:
    explicit IdleOnExit(std::atomic<LoopingThread::State>& state, foundation::Mutex& mutex)
        : _state(state), _mutex(mutex) {}
    ~IdleOnExit() {
        MutexLock lock(_mutex);
        _state.store(LoopingThread::idle, std::memory_order_release);
    }
    IdleOnExit(const IdleOnExit&) = delete;
    IdleOnExit& operator=(const IdleOnExit&) = delete;

private:
    std::atomic<LoopingThread::State>& _state;
    foundation::Mutex& _mutex;
};

}  // namespace

LoopingThread::LoopingThread(std::string_view name) : Thread(name) {}

LoopingThread::~LoopingThread() {
    // The mutex and the condition die before the Thread part would join.
    assert(!isRunning() && "a LoopingThread is destroyed while it runs: stop and join it first");
    join();
}

void LoopingThread::start() {
    _stopRequested.store(false, std::memory_order_release);
    Thread::start();
}

void LoopingThread::run() {
    IdleOnExit idleOnExit(_state, _mutex);
    {
        MutexLock lock(_mutex);
        setState(running);
    }
    onStart();
    while (!isStopRequested()) {
        {
            MutexLock lock(_mutex);
            if (state() == suspended) {
                tracePrintf("%s: Thread suspended.", name());
                // The stop request is part of the test, so a stop that comes between a
                // suspend and this park still wakes the loop.
                while (state() == suspended && !isStopRequested()) {
                    _resumed.wait();
                }
                tracePrintf("%s: Thread resumed.", name());
                if (isStopRequested()) {
                    break;
                }
            }
        }
        runOnce();
    }
    onStop();
}

void LoopingThread::stop() {
    _stopRequested.store(true, std::memory_order_release);
    MutexLock lock(_mutex);
    if (state() == suspended) {
        setState(running);
    }
    _resumed.notify();
}

void LoopingThread::suspend() {
    MutexLock lock(_mutex);
    if (!isStopRequested() && state() == running) {
        setState(suspended);
    }
}

void LoopingThread::resume() {
    MutexLock lock(_mutex);
    if (state() == suspended) {
        setState(running);
        _resumed.notify();
    }
}

}  // namespace netkit
