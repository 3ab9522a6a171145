#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/thread/Thread.h"
#include "network/session/Session.h"
#include "network/session/SessionContext.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// A session that records every callback with the thread it ran on, and lets a test react to
// callbacks (post the next receive, send more) through hooks that run on the worker.
class RecordingSession : public Session {
public:
    struct Call {
        std::string what;
        int reason = -1;
        unsigned thread = 0;
    };

    void setContext(SessionContext* context) override {
        std::lock_guard lock(_mutex);
        _context = context;
    }
    void connectCompleted(const SessionEvent*) override { record("connectCompleted", -1, onConnected); }
    void connectFailed(const SessionEvent* event) override {
        record("connectFailed", event->reason, onEnded);
    }
    void connectionClosed(const SessionEvent* event) override {
        record("connectionClosed", event->reason, onEnded);
    }
    void sendCompleted(const SessionEvent*) override { record("sendCompleted", -1, onSent); }
    void receiveCompleted(const SessionEvent*) override { record("receiveCompleted", -1, onReceived); }

    SessionContext* context() const {
        std::lock_guard lock(_mutex);
        return _context;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    int count(const std::string& what) const {
        std::lock_guard lock(_mutex);
        int n = 0;
        for (const Call& call : _calls) {
            n += call.what == what ? 1 : 0;
        }
        return n;
    }
    // Waits until a call of that kind has been recorded n times; false after the time-out.
    bool waitFor(const std::string& what, int n = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] {
            int seen = 0;
            for (const Call& call : _calls) {
                seen += call.what == what ? 1 : 0;
            }
            return seen >= n;
        });
    }
    // The reason of the last call that ended the connection, -1 when none.
    int endReason() const {
        std::lock_guard lock(_mutex);
        for (auto it = _calls.rbegin(); it != _calls.rend(); ++it) {
            if (it->what == "connectFailed" || it->what == "connectionClosed") {
                return it->reason;
            }
        }
        return -1;
    }

    // Hooks, run on the worker after the call is recorded.
    std::function<void()> onConnected;
    std::function<void()> onSent;
    std::function<void()> onReceived;
    std::function<void()> onEnded;

private:
    // The call is recorded once its hook has run (or thrown), so a waiter sees its effects.
    void record(const char* what, int reason, const std::function<void()>& hook) {
        const unsigned thread = foundation::Thread::currentThreadId();
        try {
            if (hook) {
                hook();
            }
        } catch (...) {
            append(Call{what, reason, thread});
            throw;
        }
        append(Call{what, reason, thread});
    }
    void append(Call call) {
        {
            std::lock_guard lock(_mutex);
            _calls.push_back(std::move(call));
        }
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    SessionContext* _context = nullptr;
    std::vector<Call> _calls;
};

}  // namespace network::testing
