/*
 * Carries a session's requests to the dispatcher's worker and the worker's results back to the
 * session. A new request records an interest bit before it calls the dispatcher; the worker then
 * reports through methods such as connected() and readProgress(), which clear the bit and call the
 * session or the acceptor. Outgoing messages wait in two queues with one staged at a time, and the
 * write bit stays set until both are empty. init() or initServer() must bind a context before it
 * takes requests, and reset() frees it again.
 */
#include "network/session/SessionContextImpl.h"

#include <exception>
#include <utility>

#include "foundation/Trace.h"
#include "network/session/Dispatcher.h"
#include "network/socket/ServerSocketChannel.h"
#include "network/socket/SocketChannel.h"

namespace network {

using foundation::MutexLock;

SessionContextImpl::SessionContextImpl() {
    reset();
}

SessionContextImpl::~SessionContextImpl() = default;

// ---- the session's side

SessionState SessionContextImpl::state() const {
    return _state.load(std::memory_order_acquire);
}

bool SessionContextImpl::isClosed() const {
    MutexLock lock(_interestMutex);
    return _free;
}

void SessionContextImpl::accept() {
    Dispatcher* dispatcher = boundDispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    setInterest(kAccept);
    dispatcher->acceptRequested(this);
}

bool SessionContextImpl::connect(const SocketAddress& address) {
    Dispatcher* dispatcher = boundDispatcher();
    if (dispatcher == nullptr || address.isEmpty()) {
        return false;
    }
    _state.store(SessionState::kConnecting, std::memory_order_release);
    _target.setAddress(address.address(), address.port());
    // The bit first, then the wake-up: the worker's next round must see the request.
    setInterest(kConnect);
    dispatcher->connectRequested(this, _target);
    return true;
}

bool SessionContextImpl::disconnect(int reason) {
    MutexLock lifecycle(_lifecycleMutex);
    {
        MutexLock lock(_interestMutex);
        // init() and initServer() bind the dispatcher before they clear this flag, so a context
        // that is not free has one and closeRequested() below needs no null check.
        if (_free) {
            return false;
        }
        _state.store(SessionState::kClosing, std::memory_order_release);
        _closeReason = reason;
        _interest |= kClose;
    }
    // reset() cannot run meanwhile: it needs the lifecycle mutex.
    boundDispatcher()->closeRequested(this);
    return true;
}

bool SessionContextImpl::send(const ByteBuffer* buffer, Priority priority, const void* /*attachment*/,
                              bool /*flag*/) {
    // reset() forgets the dispatcher under the send mutex, so holding it keeps the binding.
    MutexLock lock(_sendMutex);
    Dispatcher* dispatcher = boundDispatcher();
    if (dispatcher == nullptr || isClosed()) {
        return false;
    }
    // queueOf() sends whatever is not urgent to the normal queue, so other priorities must be
    // turned away before it is called.
    if (priority != Priority::kUrgent && priority != Priority::kNormal) {
        return false;
    }
    if (!queueOf(priority).put(buffer)) {
        return false;
    }
    // A set write bit means a message is already staged and writeProgress() will reach this one
    // later. With the bit clear both queues were empty, so pickNext() stages the message just
    // queued.
    if (!hasInterest(kWrite)) {
        pickNext();
        setInterest(kWrite);
        dispatcher->writeRequested(this, _staged);
    }
    return true;
}

void SessionContextImpl::receive(ByteBuffer* buffer) {
    Dispatcher* dispatcher = boundDispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    if (!_receiveDone) {
        foundation::tracePrintf("Receiving is not completed. Receive Count: %d\n", _receiveCount);
    }
    _receiveBuffer = buffer;
    _receiveDone = false;
    ++_receiveCount;
    setInterest(kRead);
    dispatcher->readRequested(this, buffer);
}

bool SessionContextImpl::hasRoom(int bytes) const {
    return _normal.hasRoom(bytes);
}

int SessionContextImpl::freeSpace() const {
    return _normal.freeSpace();
}

int SessionContextImpl::capacity() const {
    return _normal.capacity();
}

const SocketAddress* SessionContextImpl::localAddress() {
    return _socketChannel->localAddress();
}

const SocketAddress* SessionContextImpl::remoteAddress() {
    return _socketChannel->remoteAddress();
}

// ---- the worker's side

void SessionContextImpl::init(SocketChannel* channel, Dispatcher* dispatcher, Session* session) {
    _socketChannel = channel;
    _session = session;
    _dispatcher.store(dispatcher, std::memory_order_release);
    _receiveDone = true;
    _receiveCount = 0;
    // Clearing the flag comes last: until then send() and disconnect() refuse, so they cannot meet
    // a half-bound context.
    MutexLock lock(_interestMutex);
    _free = false;
}

void SessionContextImpl::initServer(ServerSocketChannel* channel, Dispatcher* dispatcher,
                                    Acceptor* acceptor) {
    _serverChannel = channel;
    _acceptor = acceptor;
    _dispatcher.store(dispatcher, std::memory_order_release);
    _receiveDone = true;
    _receiveCount = 0;
    MutexLock lock(_interestMutex);
    _free = false;
}

void SessionContextImpl::connected() {
    _state.store(SessionState::kConnected, std::memory_order_release);
    clearInterest(kConnect | kConnecting);
    _session->connectCompleted(nullptr);
}

void SessionContextImpl::connectPending() {
    MutexLock lock(_interestMutex);
    // Both bits change under one lock, so no reader sees the connect as neither asked nor pending;
    // interest 6 (connect and read) becomes 36 (read and connecting).
    _interest = (_interest & ~kConnect) | kConnecting;
}

void SessionContextImpl::connectFailed(const SessionEvent& event) {
    clearInterest(kConnect | kConnecting);
    _session->connectFailed(&event);
}

void SessionContextImpl::closed(const SessionEvent& event) {
    {
        MutexLock lock(_interestMutex);
        _interest &= ~kClose;
        _closeReason = 0;
    }
    _session->connectionClosed(&event);
}

void SessionContextImpl::accepted(SocketChannel* channel) {
    clearInterest(kAccept);
    _acceptor->accepted(channel);
}

void SessionContextImpl::acceptFailed(SocketHandle socket) {
    clearInterest(kAccept);
    _acceptor->acceptFailed(socket);
}

void SessionContextImpl::readProgress() {
    // A receive completes only when its buffer is full: with 100 bytes asked and 40 read, 60
    // remain and the same buffer goes back to the dispatcher.
    if (_receiveBuffer->remaining() > 0) {
        boundDispatcher()->readRequested(this, _receiveBuffer);
        return;
    }
    // This is settled before the callback, because the session may post its next receive inside
    // it; clearing the read bit afterwards would wipe that new request.
    _receiveDone = true;
    --_receiveCount;
    clearInterest(kRead);
    _session->receiveCompleted(nullptr);
}

void SessionContextImpl::writeProgress() {
    {
        MutexLock lock(_sendMutex);
        if (_staged->remaining() > 0) {
            boundDispatcher()->writeRequested(this, _staged);
            return;
        }
    }
    // The message stays queued and write stays set during the callback, so a send from inside
    // it only queues.
    _session->sendCompleted(nullptr);
    MutexLock lock(_sendMutex);
    // _currentPriority still names the queue the staged message came from: while the write bit is
    // set, send() does not call pickNext(), even for an urgent message.
    queueOf(_currentPriority).pop();
    if (!_urgent.isEmpty() || !_normal.isEmpty()) {
        pickNext();
        boundDispatcher()->writeRequested(this, _staged);
    } else {
        // Cleared under the send mutex, so a concurrent send() either queues before the emptiness
        // test above or finds the bit clear and stages its own message.
        clearInterest(kWrite);
        _staged = nullptr;
    }
}

void SessionContextImpl::reset() {
    MutexLock lifecycle(_lifecycleMutex);
    {
        // A send on another thread may be staging a message: wait for it.
        MutexLock send(_sendMutex);
        _receiveDone = true;
        _receiveCount = 0;
        _receiveBuffer = nullptr;
        _readAhead.release();
        _closeFlushEnd = {};
        _staged = nullptr;
        _dispatcher.store(nullptr, std::memory_order_release);
        _session = nullptr;
        _acceptor = nullptr;
        _urgent.clear();
        _normal.clear();
        _currentPriority = Priority::kNormal;
    }
    _state.store(SessionState::kClosed, std::memory_order_release);
    SocketChannel* channel = std::exchange(_socketChannel, nullptr);
    ServerSocketChannel* server = std::exchange(_serverChannel, nullptr);
    // The context is freed even when closing a socket fails; the failure is passed on after.
    std::exception_ptr failure;
    // Each close has its own try, so a failing socket channel does not keep the server channel
    // open; if both fail, the later exception is the one rethrown.
    for (NetworkChannel* open :
         {static_cast<NetworkChannel*>(channel), static_cast<NetworkChannel*>(server)}) {
        try {
            if (open != nullptr) {
                open->close();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    {
        // The flag is set only after the channels are closed, so isClosed() turns true later than
        // state() reads kClosed.
        MutexLock lock(_interestMutex);
        _interest = 0;
        _closeReason = 0;
        _free = true;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool SessionContextImpl::hasInterest(int bits) const {
    MutexLock lock(_interestMutex);
    return (_interest & bits) != 0;
}

int SessionContextImpl::interest() const {
    MutexLock lock(_interestMutex);
    return _interest;
}

int SessionContextImpl::closeReason() const {
    MutexLock lock(_interestMutex);
    return _closeReason;
}

void SessionContextImpl::setInterest(int bits) {
    MutexLock lock(_interestMutex);
    _interest |= bits;
}

void SessionContextImpl::clearInterest(int bits) {
    MutexLock lock(_interestMutex);
    _interest &= ~bits;
}

// An urgent message overtakes waiting normal ones but not the one being written: with A staged,
// then B and an urgent U queued, the order is A, U, B. With both queues empty the staged pointer
// is left alone.
void SessionContextImpl::pickNext() {
    if (!_urgent.isEmpty()) {
        _currentPriority = Priority::kUrgent;
        _staged = _urgent.front();
    } else if (!_normal.isEmpty()) {
        _currentPriority = Priority::kNormal;
        _staged = _normal.front();
    }
}

}  // namespace network
