#include "network/protocol/SessionAliveChecker.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/CommonSession.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/socket/ByteBuffer.h"

namespace network {

using foundation::MutexLock;
using foundation::ticksSince;

SessionAliveChecker::SessionAliveChecker() : LoopingThread("SessionAliveChecker") {}

SessionAliveChecker& SessionAliveChecker::instance() {
    return foundation::getInstance<SessionAliveChecker>();
}

void SessionAliveChecker::add(CommonSession* session) {
    MutexLock lock(_mutex);
    _sessions.insert(session);
    resume();
}

void SessionAliveChecker::remove(CommonSession* session) {
    MutexLock lock(_mutex);
    _sessions.erase(session);
    if (_sessions.empty()) {
        suspend();
    }
}

void SessionAliveChecker::update(CommonSession* session) {
    MutexLock lock(_mutex);
    const SessionState state = session->state();
    if (state == SessionState::kConnecting || state == SessionState::kConnected) {
        add(session);
    } else if (state == SessionState::kClosed) {
        remove(session);
    }
}

bool SessionAliveChecker::contains(CommonSession* session) const {
    MutexLock lock(_mutex);
    return _sessions.count(session) > 0;
}

std::size_t SessionAliveChecker::size() const {
    MutexLock lock(_mutex);
    return _sessions.size();
}

void SessionAliveChecker::setTimings(const Timings& timings) {
    MutexLock lock(_mutex);
    _timings = timings;
}

SessionAliveChecker::Timings SessionAliveChecker::timings() const {
    MutexLock lock(_mutex);
    return _timings;
}

void SessionAliveChecker::onStart() {
    MutexLock lock(_mutex);
    if (_sessions.empty()) {
        suspend();
    }
}

void SessionAliveChecker::onStop() {
    MutexLock lock(_mutex);
    _sessions.clear();
}

void SessionAliveChecker::runOnce() {
    pass();
    // In slices, so that stopping (the last session goes) does not wait a whole interval; the
    // interval is measured on the clock's tick.
    constexpr std::uint32_t kSlice = 50;
    const std::uint32_t interval = timings().passInterval;
    const std::uint32_t start = foundation::getTickCount();
    for (std::uint32_t waited = 0; waited < interval && !isStopRequested(); waited = ticksSince(start)) {
        foundation::processClock().sleep(std::min(kSlice, interval - waited));
    }
}

void SessionAliveChecker::pass() {
    MutexLock lock(_mutex);
    // A disconnect refused by the context closes the session at once, which removes it from
    // the set on this very thread: walk a copy.
    const std::vector<CommonSession*> walk(_sessions.begin(), _sessions.end());
    for (CommonSession* session : walk) {
        try {
            check(*session);
        } catch (const SendQueueOverflowException&) {
            // A stalled connection: the walk ends here and starts afresh next pass.
            break;
        } catch (const ByteBufferException& e) {
            // One session's failure (an alive packet that could not be made, say) ends its turn
            // only: every other session is still probed and dropped by this process-wide thread.
            foundation::tracePrintf("alive check failed (ByteBufferException %d)\n", e.code());
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        } catch (const std::exception& e) {
            foundation::tracePrintf("alive check failed: %s\n", e.what());
        } catch (...) {
            foundation::tracePrint("alive check failed");
        }
    }
    _passes.fetch_add(1, std::memory_order_release);
}

void SessionAliveChecker::check(CommonSession& session) {
    if (session.state() == SessionState::kConnecting) {
        if (ticksSince(session.connectTick()) > _timings.handshakeTimeout) {
            foundation::tracePrint("REMOTE : NO LOGIN RESULT IN TIME, DISCONNECT BY FORCE");
            session.disconnect(kDropReason);
        }
        return;
    }
    const std::uint32_t silence = ticksSince(session.lastReceiveTick());
    const SessionState state = session.state();
    const bool open = state == SessionState::kConnecting || state == SessionState::kConnected;
    if (silence > _timings.probeSilence) {
        if (session.probePending()) {
            if (silence > _timings.dropSilence && open) {
                foundation::tracePrint("REMOTE : SESSION NO RESPONSE, DISCONNECT BY FORCE");
                session.disconnect(kDropReason);
                return;
            }
        } else if (state == SessionState::kConnected) {
            session.sendAlive(false);
        }
    }
    if (!session.newAliveCheck() && ticksSince(session.lastSendTick()) > _timings.sendGap &&
        session.state() == SessionState::kConnected) {
        session.sendAlive(false);
    }
}

}  // namespace network
