#include "foundation/thread/Thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <exception>
#include <system_error>
#include <unordered_map>

#include "foundation/Trace.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/NeverDestroyed.h"
#include "foundation/thread/UncaughtExceptionHandler.h"

namespace foundation {

namespace {

// Which Thread runs under which system thread id.
class ThreadRegistry {
public:
    static ThreadRegistry& instance() {
        static NeverDestroyed<ThreadRegistry> registry;
        return registry.get();
    }

    void add(unsigned id, Thread& thread) {
        MutexLock lock(_mutex);
        _threads[id] = &thread;
    }
    void remove(unsigned id, const Thread& thread) noexcept {
        MutexLock lock(_mutex);
        const auto found = _threads.find(id);
        if (found != _threads.end() && found->second == &thread) {
            _threads.erase(found);
        }
    }
    Thread* find(unsigned id) {
        MutexLock lock(_mutex);
        const auto found = _threads.find(id);
        return found != _threads.end() ? found->second : nullptr;
    }

private:
    Mutex _mutex;
    std::unordered_map<unsigned, Thread*> _threads GUARDED_BY(_mutex);
};

// The kernel keeps 15 bytes of a thread's name.
constexpr std::size_t systemNameLength = 15;

void setSystemName(const std::string& name) noexcept {
    if (name.empty()) {
        return;
    }
    char cut[systemNameLength + 1] = {};
    name.copy(cut, systemNameLength);
    pthread_setname_np(pthread_self(), cut);
}

}  // namespace

Thread::Thread(std::string_view name) : _runnable(*this), _name(name) {}

Thread::Thread(std::string_view name, int, int) : Thread(name) {}

Thread::Thread(IRunnable& runnable, std::string_view name, int, int) : _runnable(runnable), _name(name) {}

Thread::~Thread() {
    assert(!isRunning() && "a Thread is destroyed while its body runs: stop and join it first");
    join();
}

void Thread::start() {
    LeafLock lock(_stateMutex);
    if (!_finished) {
        throw Exception("IllegalStateException", 0, "the thread is running");
    }
    if (_thread.joinable()) {
        _thread.join();  // the previous run has ended; only its system thread is left to reclaim
    }
    _finished = false;
    try {
        // The procedure reports its end under _stateMutex, which is held until the handle is
        // stored, so a short body cannot finish before start() is done with the Thread.
        _thread = std::thread([this] { procedure(); });
    } catch (const std::system_error& e) {
        _finished = true;
        throw SystemException(e.code().value());
    }
}

void Thread::join() {
    LeafLock lock(_stateMutex);
    lock.wait(_finishedChanged, [this]() REQUIRES(_stateMutex) { return _finished; });
    std::thread reclaimed = std::move(_thread);
    lock.unlock();
    if (reclaimed.joinable()) {
        reclaimed.join();
    }
}

bool Thread::isRunning() const {
    LeafLock lock(_stateMutex);
    return !_finished;
}

void Thread::procedure() {
    const unsigned id = currentThreadId();
    _threadId.store(id, std::memory_order_release);
    setSystemName(_name);
    ThreadRegistry& registry = ThreadRegistry::instance();
    try {
        registry.add(id, *this);
        tracePrintf("Starting thread: \"%s\"(ID=%u)", name(), id);
        _runnable.run();
        tracePrintf("Finishing thread: \"%s\"(ID=%u)", name(), id);
    } catch (const Exception& e) {
        traceObject(&e);
        reportUncaught(e);
    } catch (const std::exception& e) {
        reportUncaught(StandardException(e));
    } catch (...) {
        reportUncaught(UnknownException());
    }
    // Before the finished state: once join() returns, the id may already belong to another thread.
    registry.remove(id, *this);
    LeafLock lock(_stateMutex);
    _finished = true;
    _finishedChanged.notify_all();
}

void Thread::reportUncaught(const Exception& exception) noexcept {
    try {
        uncaughtExceptionHandler().uncaught(*this, exception);
    } catch (...) {
        // The handler failed too (a trace sink out of memory); the thread still ends normally.
    }
}

void Thread::sleep(std::uint32_t milliseconds) {
    processClock().sleep(milliseconds);
}

void Thread::yield() {
    std::this_thread::yield();
}

unsigned Thread::currentThreadId() {
    return static_cast<unsigned>(gettid());
}

Thread& Thread::currentThread() {
    Thread* running = ThreadRegistry::instance().find(currentThreadId());
    return running != nullptr ? *running : NullThread::instance();
}

Thread* Thread::registered(unsigned threadId) {
    return ThreadRegistry::instance().find(threadId);
}

NullThread& NullThread::instance() {
    static NeverDestroyed<NullThread> nullThread;
    return nullThread.get();
}

}  // namespace foundation
