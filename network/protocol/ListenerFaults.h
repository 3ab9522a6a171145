#pragma once

#include <atomic>
#include <cstdint>
#include <typeindex>
#include <vector>

namespace network {

// Keeps a media dispatcher thread alive through its listener's failures: whatever a listener
// throws for one frame (a foundation::Exception, std::bad_alloc, anything) loses that frame
// only. Each failure is counted; the first of each kind is traced with its handle, so a
// listener that fails on every frame does not flood the trace.
//
// deliver and the tracing run on the one media dispatcher thread; count() from any thread.
class ListenerFaults {
public:
    explicit ListenerFaults(const char* thread) : _thread(thread) {}

    template <class Call>
    void deliver(int handle, Call&& call) noexcept {
        try {
            call();
        } catch (...) {
            failed(handle);
        }
    }

    std::uint64_t count() const { return _count.load(std::memory_order_relaxed); }

private:
    // Inside a handler: counts and traces the exception in flight.
    void failed(int handle) noexcept;
    // True the first time a kind is seen.
    bool firstOf(const std::type_info& kind);

    const char* _thread;
    std::vector<std::type_index> _traced;  // the media dispatcher thread's only
    std::atomic<std::uint64_t> _count{0};
};

}  // namespace network
