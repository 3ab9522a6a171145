#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/Exception.h"
#include "foundation/thread/Clock.h"
#include "foundation/thread/Mutex.h"

namespace foundation {

template <class T>
class NeverDestroyed;

// Something a thread can run.
class IRunnable {
public:
    virtual ~IRunnable() = default;
    virtual void run() = 0;
};

// The system's named thread. A Thread runs its runnable's run() — by default its own run(),
// which subclasses override — once per start(). While the body runs, the Thread is registered
// under its system thread id, so that code on that thread finds it with currentThread(); the
// registry entry is gone before join() returns, since the system reuses ids.
//
// An exception escaping the body ends that thread only: it is handed to the process's
// uncaught-exception handler (an Exception as it is, a standard exception as a
// StandardException, anything else as an UnknownException) and the thread finishes normally.
//
// Life: construct, start(), stop the body by the subclass's means, join(), destroy; a finished
// Thread may be started again. The owner joins before destroying: the destructor still joins
// a body that is running (a debug build asserts that none is), but by then a subclass's part
// is already gone. start() on a running Thread throws; join() may be called from any thread,
// by several at once, and on a Thread never started.
//
// The OS name of the thread is the name cut to 15 bytes; name() keeps the whole name.
class Thread : public IRunnable {
public:
    explicit Thread(std::string_view name = {});
    // The two integers are accepted for callers that pass them and have no effect.
    Thread(std::string_view name, int, int);
    // Runs runnable instead of this Thread's own run(); runnable must outlive every run.
    // The two integers are accepted for callers that pass them and have no effect.
    Thread(IRunnable& runnable, std::string_view name, int, int);
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The body; empty here.
    void run() override {}

    // Starts a new system thread running the body. Throws SystemException with the error code
    // when the thread cannot be created, and Exception when the body is still running.
    void start();
    // Waits until the body of the latest start() has ended and the thread has left the
    // registry. Answers at once when the Thread was never started or has finished.
    void join();
    // True from start() until the body has ended and the thread has left the registry.
    bool isRunning() const;

    const char* name() const { return _name.c_str(); }
    // The system thread id of the latest run; 0 before the first.
    unsigned getId() const { return _threadId.load(std::memory_order_acquire); }

    // Lets ms milliseconds pass on the process-wide clock (a fake clock returns at once).
    static void sleep(std::uint32_t milliseconds);
    static void yield();
    // The calling thread's system thread id (gettid()).
    static unsigned currentThreadId();
    // The Thread running the caller; the NullThread for threads this library did not start.
    static Thread& currentThread();
    // The running Thread registered under a system thread id, nullptr when there is none.
    static Thread* registered(unsigned threadId);

private:
    void procedure();
    void reportUncaught(const Exception& exception) noexcept;

    IRunnable& _runnable;
    const std::string _name;
    std::atomic<unsigned> _threadId{0};

    mutable LeafMutex _stateMutex;
    std::condition_variable _finishedChanged;
    bool _finished GUARDED_BY(_stateMutex) = true;
    std::thread _thread GUARDED_BY(_stateMutex);  // reclaimed by start(), join() or the destructor
};

// The Thread that stands for every thread this library did not start (the main thread among
// them). There is one, named "Null", and it is never started.
class NullThread final : public Thread {
public:
    static NullThread& instance();

private:
    friend class NeverDestroyed<NullThread>;
    NullThread() : Thread("Null") {}
};

}  // namespace foundation
