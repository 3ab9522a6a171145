#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "foundation/thread/Clock.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Thread.h"

namespace platform {
class IUiLoop;
}

namespace velmora {

// When a live site that lost its session is connected again. A recorder that refuses or drops
// every connection at once would otherwise be tried again as fast as the UI thread can post, so
// each site backs off: its first reconnect waits kFirstDelayMs, each one after a loss that never
// reached video twice as long as the one before, up to kLongestDelayMs; a session that reached
// video starts the site over.
//
// The waits run on a thread of its own ("Live Reconnects") that sleeps on the process clock and
// posts the reconnect message to the control's UI loop only when one is due, so the UI thread is
// not woken while a site waits. A reconnect carries a ticket; one dropped after it was posted
// (the host disconnected or forgot the site, the control is cleaned up) is refused by take() when
// it arrives, so it is never served.
//
// Threads: the UI thread calls every member; the thread only posts. The destructor ends the
// thread's sleep at once, whatever the clock.
class LiveReconnects final : private foundation::Thread {
public:
    static constexpr std::uint32_t kFirstDelayMs = 1000;
    static constexpr std::uint32_t kLongestDelayMs = 30000;
    // The longest the thread sleeps at once while a reconnect waits: a drop or the end is never
    // held up by a whole back-off.
    static constexpr std::uint32_t kSliceMs = 50;

    // Posts messageId (wParam the lost handle, lParam the ticket) to loop, which must outlive it.
    LiveReconnects(platform::IUiLoop& loop, std::uint32_t messageId);
    // Ends the thread; nothing is posted after it returns.
    ~LiveReconnects() override;
    LiveReconnects(const LiveReconnects&) = delete;
    LiveReconnects& operator=(const LiveReconnects&) = delete;

    // The site lost its session (lostHandle) for a reason worth connecting again: its reconnect is
    // due after the site's back-off, which doubles for the next loss. Replaces a reconnect of the
    // site still waiting or posted. Answers the wait in milliseconds.
    std::uint32_t schedule(const std::string& siteId, std::int32_t lostHandle);
    // The site's session reached video: its next loss waits the first delay again.
    void reset(const std::string& siteId);
    // A reconnect message arrived with its ticket: true, with the site's identifier, when the
    // ticket is still the site's (the site then waits for nothing); false when it was dropped.
    bool take(std::intptr_t ticket, std::string* siteId);
    // Forgets the site's reconnect and back-off; a message already posted for it is refused.
    void drop(const std::string& siteId);
    void dropAll();

    // A reconnect of the site waits on the thread or is posted and not yet taken.
    bool retrying(const std::string& siteId) const;
    // The sites with such a reconnect.
    std::size_t pending() const;
    // Waiting on the thread and not yet due on the clock.
    bool waiting(const std::string& siteId) const;
    // The wait the site's next loss gets.
    std::uint32_t nextDelay(const std::string& siteId) const;
    // Reconnect messages posted since it was made.
    std::uint64_t posted() const;

private:
    struct Retry {
        std::uint32_t nextDelay = kFirstDelayMs;
        std::intptr_t ticket = 0;  // 0: no reconnect waits or is posted
        std::int32_t handle = -1;
        std::uint32_t due = 0;
        bool sent = false;
    };

    void run() override;
    // The waiting reconnect due first; null when none waits.
    Retry* firstDue() REQUIRES(_mutex);

    platform::IUiLoop& _loop;
    const std::uint32_t _messageId;
    mutable foundation::LeafMutex _mutex;
    std::condition_variable _changed;
    foundation::WakeUp _ending;
    std::map<std::string, Retry> _sites GUARDED_BY(_mutex);
    std::intptr_t _lastTicket GUARDED_BY(_mutex) = 0;
    std::uint64_t _posted GUARDED_BY(_mutex) = 0;
    bool _stopping GUARDED_BY(_mutex) = false;
};

}  // namespace velmora
