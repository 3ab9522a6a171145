#pragma once

#include <atomic>
#include <source_location>
#include <thread>

namespace foundation {

// The one thread an object's members are meant for: the UI thread a control was made on, the
// worker a dispatcher polls from. isCurrent() asks whether the caller is that thread, in every
// build; assertCurrent() aborts a debug build (NDEBUG not defined) that calls from another
// thread, naming the caller's place, and costs nothing in a release build.
//
// The owner is the constructing thread, or none when made unbound; bindToCurrent() and unbind()
// move it, from any thread (a worker binds itself when it starts and its owner unbinds it after
// the join, since the system reuses thread ids). With no owner, isCurrent() is false everywhere.
class ThreadAffinity {
public:
    struct Unbound {};
    static constexpr Unbound kUnbound{};

    ThreadAffinity() noexcept : _owner(std::this_thread::get_id()) {}
    explicit ThreadAffinity(Unbound) noexcept {}
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;

    void bindToCurrent() noexcept { _owner.store(std::this_thread::get_id(), std::memory_order_release); }
    void unbind() noexcept { _owner.store(std::thread::id(), std::memory_order_release); }

    bool isCurrent() const noexcept {
        return _owner.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

#ifdef NDEBUG
    void assertCurrent(std::source_location = std::source_location::current()) const noexcept {}
#else
    void assertCurrent(std::source_location caller = std::source_location::current()) const noexcept {
        if (!isCurrent())
            wrongThread(caller);
    }
#endif

private:
    // Says where the call came from on standard error and aborts.
    [[noreturn]] static void wrongThread(const std::source_location& caller) noexcept;

    std::atomic<std::thread::id> _owner;
};

}  // namespace foundation
