#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/thread/Mutex.h"
#include "network/session/ReadAhead.h"
#include "network/session/SendQueue.h"
#include "network/session/Session.h"
#include "network/session/SessionContext.h"

namespace network {

class Dispatcher;
class ServerSocketChannel;
class SocketChannel;

// The one SessionContext: it records requests as interest bits, queues outgoing bytes in an
// urgent (5120-byte) and a normal (1 MiB) queue, and tells its dispatcher that there is work.
// The worker-side operations below run on the dispatcher's worker thread.
//
// Locks: the interest mutex guards the interest bits, the close reason and the free flag; the
// lifecycle mutex serialises disconnect() and reset(); the send mutex guards the choice of the
// staged message and is held by the worker around each socket write. Order: lifecycle, send,
// queue; the interest mutex is taken alone.
class SessionContextImpl final : public SessionContext {
public:
    enum Interest : int {
        kAccept = 1,
        kConnect = 2,
        kRead = 4,
        kWrite = 8,
        kClose = 16,
        kConnecting = 32,
    };
    static constexpr int kUrgentCapacity = 5120;
    static constexpr int kNormalCapacity = 1048576;

    SessionContextImpl();
    ~SessionContextImpl() override;
    SessionContextImpl(const SessionContextImpl&) = delete;
    SessionContextImpl& operator=(const SessionContextImpl&) = delete;

    // ---- the session's side
    SessionState state() const override;
    bool isClosed() const override;
    void accept() override;
    bool connect(const SocketAddress& address) override;
    bool disconnect(int reason) override;
    bool send(const ByteBuffer* buffer, Priority priority, const void* attachment, bool flag) override;
    void receive(ByteBuffer* buffer) override;
    bool hasRoom(int bytes) const override;
    int freeSpace() const override;
    int capacity() const override;
    const SocketAddress* localAddress() override;
    const SocketAddress* remoteAddress() override;

    // Held while the worker writes the staged message.
    foundation::Mutex& sendMutex() RETURN_CAPABILITY(_sendMutex) { return _sendMutex; }

    // ---- the worker's side
    void init(SocketChannel* channel, Dispatcher* dispatcher, Session* session);
    void initServer(ServerSocketChannel* channel, Dispatcher* dispatcher, Acceptor* acceptor);
    void connected();
    void connectPending();
    void connectFailed(const SessionEvent& event);
    void closed(const SessionEvent& event);
    void accepted(SocketChannel* channel);
    void acceptFailed(SocketHandle socket);
    // After a read that moved bytes: asks for more, or completes the receive.
    void readProgress();
    // After a write that moved bytes: asks for more, or completes the message and stages the
    // next (urgent first).
    void writeProgress();
    // Frees the context: queues emptied, read-ahead dropped, channels closed, every binding
    // forgotten.
    void reset();
    // The bytes read from the socket beyond the posted receive; the worker's alone.
    ReadAhead& readAhead() { return _readAhead; }
    // Until when an asked close may still send what was queued before it; the worker's alone,
    // the clock's epoch until the worker first meets the close.
    std::chrono::steady_clock::time_point& closeFlushEnd() { return _closeFlushEnd; }

    bool hasInterest(int bits) const;
    int interest() const;
    int closeReason() const;
    const SocketAddress& targetAddress() const { return _target; }
    SocketChannel* socketChannel() const { return _socketChannel; }
    ServerSocketChannel* serverChannel() const { return _serverChannel; }
    ByteBuffer* receiveBuffer() const { return _receiveBuffer; }
    // The message being written.
    ByteBuffer* stagedBuffer() const REQUIRES(_sendMutex) { return _staged; }
    Session* session() const { return _session; }
    Acceptor* acceptor() const { return _acceptor; }

private:
    void setInterest(int bits);
    void clearInterest(int bits);
    // Stages the next message, urgent first.
    void pickNext() REQUIRES(_sendMutex);
    SendQueue& queueOf(Priority priority) { return priority == Priority::kUrgent ? _urgent : _normal; }

    // The bound dispatcher, nullptr while free; the session's requests read it once.
    Dispatcher* boundDispatcher() const { return _dispatcher.load(std::memory_order_acquire); }

    std::atomic<SessionState::Value> _state{SessionState::kClosed};
    Priority _currentPriority = Priority::kNormal;
    std::atomic<Dispatcher*> _dispatcher{nullptr};
    int _interest GUARDED_BY(_interestMutex) = 0;
    int _closeReason GUARDED_BY(_interestMutex) = 0;
    mutable foundation::Mutex _interestMutex;
    // Around connect, disconnect and reset, so that a reset cannot run under a close in progress.
    foundation::Mutex _lifecycleMutex ACQUIRED_BEFORE(_interestMutex, _sendMutex);
    bool _free GUARDED_BY(_interestMutex) = true;
    SendQueue _urgent{kUrgentCapacity};
    SendQueue _normal{kNormalCapacity};
    ByteBuffer* _receiveBuffer = nullptr;
    ByteBuffer* _staged GUARDED_BY(_sendMutex) = nullptr;
    bool _receiveDone = true;
    foundation::Mutex _sendMutex;
    Acceptor* _acceptor = nullptr;
    Session* _session = nullptr;
    ServerSocketChannel* _serverChannel = nullptr;
    SocketChannel* _socketChannel = nullptr;
    int _receiveCount = 0;
    ReadAhead _readAhead;
    std::chrono::steady_clock::time_point _closeFlushEnd{};
    SocketAddress _target;
};

}  // namespace network
