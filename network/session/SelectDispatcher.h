#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UniqueFd.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/ThreadAffinity.h"
#include "kit/LoopingThread.h"
#include "network/session/Dispatcher.h"
#include "network/socket/ServerSocketChannel.h"
#include "network/socket/SocketChannel.h"

namespace network {

// Wakes a worker that waits in poll: at most one token is ever pending, from wakeUp() until
// drain(). An eventfd.
class WakeUpPair {
public:
    WakeUpPair() = default;
    ~WakeUpPair() { close(); }
    WakeUpPair(const WakeUpPair&) = delete;
    WakeUpPair& operator=(const WakeUpPair&) = delete;

    void open();
    void wakeUp();
    void drain();
    void close();
    // The descriptor to watch for reading.
    int readSocket() const { return _fd.get(); }

private:
    foundation::Mutex _mutex;
    // Opened and closed under _mutex; the worker reads it unlocked while the pair stays open.
    foundation::UniqueFd _fd;
    bool _pending GUARDED_BY(_mutex) = false;
};

// The dispatcher of the system: a pool of N non-blocking socket channels (and M listening
// ones) served by one worker thread that polls them. Every session callback runs on the worker.
// A round rebuilds the poll set from the contexts' interest bits, waits at most the poll
// time-out (100 ms unless given), and serves what became ready in context order.
//
// A receive smaller than a context's ReadAhead is served from it: one socket read stages up to
// its capacity, and the staged bytes feed the receives the session posts from its callbacks,
// one after the other, while it has nothing to send. Once a send is queued, a round serves the
// context one read (from the staging or the socket) and one write, so a connection's reading
// and writing take turns as they do without staging. Staged bytes wait while the session posts
// no receive (its back-pressure holds: the socket is not read meanwhile); a round that has
// staged bytes for a posted receive does not wait in poll. End of stream is met only when the
// socket is read, so after every staged byte; a socket error reported while bytes are staged
// comes after those the session still takes.
//
// A failure confined to one context (a failed connect, a socket error, a peer that closed, an
// exception escaping that context's session callback) ends only that context, with a reason.
// A failure of the poll itself tells every open connection 201 and ends the worker, unless an
// exception handler is installed, which then gets it and the worker goes on.
class SelectDispatcher : public Dispatcher {
public:
    static constexpr std::chrono::milliseconds kDefaultPollTimeout{100};

    // yieldSetting 0 yields the processor after each round that served contexts.
    SelectDispatcher(int socketCount, int serverCount, const std::string& threadName, int yieldSetting,
                     std::chrono::milliseconds pollTimeout = kDefaultPollTimeout);
    ~SelectDispatcher() override;

    SocketChannel* allocSocket() override;
    ServerSocketChannel* allocServer() override;

    void writeRequested(SessionContext* context, ByteBuffer* buffer) override;
    void readRequested(SessionContext* context, ByteBuffer* buffer) override;
    void connectRequested(SessionContext* context, const SocketAddress& address) override;
    void acceptRequested(SessionContext* context) override;
    void closeRequested(SessionContext* context) override;

    // For tests: called with every socket channel's descriptor right after it is opened (to
    // shrink its buffers, say). Set before start.
    void setChannelConfigurator(std::function<void(SocketHandle)> configurator) {
        _configurator = std::move(configurator);
    }
    // How long a close a session asked for may spend sending what was queued before it, at most:
    // a peer that reads nothing must not hold the channel. Set before start.
    static constexpr std::chrono::milliseconds kDefaultCloseFlushLimit{2000};
    void setCloseFlushLimit(std::chrono::milliseconds limit) { _closeFlushLimit = limit; }
    // The system's poll, and what stands in for it in tests (a failing one, say). Set before start.
    using PollFunction = std::function<int(pollfd* entries, nfds_t count, int timeoutMs)>;
    void setPollFunction(PollFunction poll) { _poll = std::move(poll); }
    // The worker's thread, for tests that check where callbacks run.
    const netkit::LoopingThread& worker() const;
    // Rounds the worker has run, for measuring how often an idle dispatcher wakes.
    std::uint64_t rounds() const { return _rounds.load(std::memory_order_relaxed); }

protected:
    void startWorker() override;
    void stopWorker() override;
    bool onWorkerThread() const override { return _workerThread.isCurrent(); }

private:
    class WorkerThread;
    friend class WorkerThread;

    // One poll round; runs on the worker.
    void runRound();
    // Wakes the worker from its poll, unless called on the worker.
    void wakeUpWorker();
    // Tells every open connection context 201 and frees it; on the worker at its end.
    void closeAllConnections();
    // Turns a context's interest bits into poll events; false when it needs no poll this round.
    bool buildContext(SessionContextImpl& context, pollfd& entry);
    // entry is nullptr for a context that was not polled this round.
    void serveContext(SessionContextImpl& context, const pollfd* entry);
    void serveRead(SessionContextImpl& context, int interest, bool& goOn);
    // Moves staged bytes into the posted receive, and into the next ones the session posts from
    // its callbacks while it has nothing to send: the round's read for the context.
    void serveStaged(SessionContextImpl& context);
    void serveWrite(SessionContextImpl& context);
    void serveAccept(SessionContextImpl& context);
    // Whether an asked close still sends what was queued before it this round: a connected
    // context with a message staged, within its flush limit.
    bool flushesBeforeClose(SessionContextImpl& context, int interest);
    // A round of an asked close: a write of the queue when the socket takes it, the close once
    // the queue is empty, the socket failed or the limit passed.
    void serveClose(SessionContextImpl& context, const pollfd* entry, int interest);
    // Tells the session of the close with the reason and frees the context.
    void closeContext(SessionContextImpl& context, int reason);
    void failConnect(SessionContextImpl& context, int reason);
    // A failure escaping one context's step: that context alone is closed.
    void contextFailed(SessionContextImpl& context, int reason);
    void closeChannels();

    std::unique_ptr<NonBlockingSocketChannel[]> _sockets;
    std::unique_ptr<NonBlockingServerSocketChannel[]> _servers;
    WakeUpPair _wakeUp;
    std::unique_ptr<WorkerThread> _worker;
    const int _yieldSetting;
    const std::chrono::milliseconds _pollTimeout;
    std::chrono::milliseconds _closeFlushLimit = kDefaultCloseFlushLimit;
    std::function<void(SocketHandle)> _configurator;
    PollFunction _poll = ::poll;
    std::atomic<std::uint64_t> _rounds{0};
    // The worker while it runs: a request made on it needs no wake-up.
    foundation::ThreadAffinity _workerThread{foundation::ThreadAffinity::kUnbound};
    std::vector<pollfd> _pollSet;   // worker only
    std::vector<int> _pollIndexOf;  // context index -> entry in _pollSet, -1 when not polled
};

}  // namespace network
