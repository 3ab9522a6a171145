#pragma once

#include <atomic>

#include "control/Velmora.h"
#include "foundation/thread/SharedMutex.h"

namespace velmora {

// The host's one event sink, which the UI thread swaps while the media threads fire events into
// it. The UI thread fires into get() directly; any other thread fires through fire(), and a swap
// returns only once no such thread is still inside the sink it replaced, so that the host may
// destroy that sink as soon as advise returns. A handler a media thread runs must therefore not
// wait for the UI thread.
class EventSink {
public:
    EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // The UI thread; nullptr removes the sink.
    void set(IVelmoraEvents* sink) {
        const foundation::WriterLock swapping(_firing);
        _sink.store(sink, std::memory_order_release);
    }
    // The sink or nullptr: the UI thread fires into it, another thread may only test it.
    IVelmoraEvents* get() const { return _sink.load(std::memory_order_acquire); }
    // A thread other than the UI thread: calls fire(sink) when there is a sink.
    template <class Fire>
    void fire(Fire&& fire) {
        const foundation::ReaderLock firing(_firing);
        if (IVelmoraEvents* sink = _sink.load(std::memory_order_acquire))
            fire(*sink);
    }

private:
    // lock rule: a change of sink waits for every fire in flight, so no thread calls a sink after
    // set replaced it; the sink itself is an atomic, which get reads without the lock.
    foundation::SharedMutex _firing;
    std::atomic<IVelmoraEvents*> _sink{nullptr};
};

}  // namespace velmora
