#pragma once

#include <cstdint>
#include <set>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"
#include "kit/LoopingThread.h"
#include "network/session/DisconnectReason.h"

namespace network {

class CommonSession;

// The one thread that watches every connecting and connected session of every service: a session silent for
// more than two minutes is probed with an alive packet, one silent for more than four minutes
// with the probe unanswered is dropped with reason 312, and a recorder that did not ask for the
// newer alive check is probed whenever no alive packet went to it for more than 20 seconds.
// A connection still without its login result more than 30 seconds after its connect began
// (a recorder that accepts and never answers the handshake or the login) is dropped with 312
// as well; it is never probed. All times come from the process-wide clock's tick; comparisons are strictly
// greater.
//
// The thread is started by the first session and stopped by the last (CommonSession); it parks
// while no session is connecting or connected. Its mutex is held for a whole pass, and add() and remove()
// take it, so a removed session is never touched again by a pass.
class SessionAliveChecker final : public netkit::LoopingThread, public foundation::ISingleton {
public:
    struct Timings {
        std::uint32_t passInterval = 1000;
        std::uint32_t probeSilence = 120000;
        std::uint32_t dropSilence = 240000;
        std::uint32_t sendGap = 20000;
        // A connection that has not had its login result this long after its connect began.
        std::uint32_t handshakeTimeout = 30000;
    };
    static constexpr int kDropReason = kReasonNotAnswering;

    static SessionAliveChecker& instance();

    // Registers a connecting or connected session and wakes the thread.
    void add(CommonSession* session);
    // Unregisters it; the thread parks when none is left.
    void remove(CommonSession* session);
    // Registers the session when it is connecting or connected and unregisters it when it is
    // closed, deciding on its state as it is under the checker's mutex, so that calls racing
    // from several threads always leave the registration matching the latest state.
    void update(CommonSession* session);
    bool contains(CommonSession* session) const;
    std::size_t size() const;

    // For tests: other timings (milliseconds of the process clock).
    void setTimings(const Timings& timings);
    Timings timings() const;
    // Passes completed so far.
    std::uint64_t passes() const { return _passes.load(std::memory_order_acquire); }

    // One walk over the registered sessions.
    void pass();
    // One session's turn of a pass.
    void check(CommonSession& session) REQUIRES(_mutex);

protected:
    void onStart() override;
    void runOnce() override;
    void onStop() override;

private:
    friend SessionAliveChecker& foundation::getInstance<SessionAliveChecker>();
    SessionAliveChecker();

    mutable foundation::Mutex _mutex;
    std::set<CommonSession*> _sessions GUARDED_BY(_mutex);
    Timings _timings GUARDED_BY(_mutex);
    std::atomic<std::uint64_t> _passes{0};
};

}  // namespace network
