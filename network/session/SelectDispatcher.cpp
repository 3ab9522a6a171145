#include "network/session/SelectDispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "foundation/Trace.h"
#include "network/session/DisconnectReason.h"
#include "network/socket/SocketException.h"

namespace network {

using foundation::MutexLock;
using foundation::tracePrintf;
using Interest = SessionContextImpl::Interest;

namespace {

constexpr short kFailed = POLLERR | POLLNVAL;

// The disconnection reason of whatever escaped a context's step.
int reasonOfCurrentException() {
    try {
        throw;
    } catch (const SocketException& e) {
        return mapSocketError(e.getCode());
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
    } catch (const std::exception& e) {
        tracePrintf("%s\n", e.what());
    } catch (const ByteBufferException& e) {
        tracePrintf("ByteBufferException %d\n", e.code());
    } catch (...) {
        tracePrintf("unknown exception\n");
    }
    return kReasonUnknown;
}

}  // namespace

// ---- WakeUpPair

void WakeUpPair::open() {
    MutexLock lock(_mutex);
    if (_fd.valid()) {
        return;
    }
    _fd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!_fd.valid()) {
        throw SocketException(errno);
    }
    _pending = false;
}

void WakeUpPair::wakeUp() {
    MutexLock lock(_mutex);
    if (!_fd.valid() || _pending) {
        return;
    }
    const std::uint64_t token = 1;
    if (::write(_fd.get(), &token, sizeof token) == static_cast<ssize_t>(sizeof token)) {
        _pending = true;
    }
}

void WakeUpPair::drain() {
    MutexLock lock(_mutex);
    std::uint64_t tokens = 0;
    if (_fd.valid()) {
        [[maybe_unused]] const ssize_t read = ::read(_fd.get(), &tokens, sizeof tokens);
    }
    _pending = false;
}

void WakeUpPair::close() {
    MutexLock lock(_mutex);
    _fd.reset();
    _pending = false;
}

// ---- the worker

class SelectDispatcher::WorkerThread final : public netkit::LoopingThread {
public:
    WorkerThread(SelectDispatcher& dispatcher, const std::string& name)
        : LoopingThread(name), _dispatcher(dispatcher) {}

protected:
    void onStart() override { _dispatcher._workerThread.bindToCurrent(); }
    void runOnce() override { _dispatcher.runRound(); }
    void onStop() override { _dispatcher.closeAllConnections(); }

private:
    SelectDispatcher& _dispatcher;
};

SelectDispatcher::SelectDispatcher(int socketCount, int serverCount, const std::string& threadName,
                                   int yieldSetting, std::chrono::milliseconds pollTimeout)
    : Dispatcher(socketCount, serverCount),
      _sockets(std::make_unique<NonBlockingSocketChannel[]>(static_cast<std::size_t>(socketCount))),
      _servers(std::make_unique<NonBlockingServerSocketChannel[]>(static_cast<std::size_t>(serverCount))),
      _worker(std::make_unique<WorkerThread>(*this, threadName)),
      _yieldSetting(yieldSetting),
      _pollTimeout(pollTimeout) {
    _pollSet.reserve(static_cast<std::size_t>(contextCount()) + 1);
}

SelectDispatcher::~SelectDispatcher() {
    // Owners stop the dispatcher first; a still-running worker is stopped here rather than
    // left serving freed memory.
    if (isStarted()) {
        stop();
    }
    closeChannels();
}

const netkit::LoopingThread& SelectDispatcher::worker() const {
    return *_worker;
}

SocketChannel* SelectDispatcher::allocSocket() {
    for (int index = 0; index < socketCount(); ++index) {
        NonBlockingSocketChannel& channel = _sockets[static_cast<std::size_t>(index)];
        if (!channel.isOpen()) {
            channel.open();
            if (_configurator) {
                try {
                    _configurator(channel.socket());
                } catch (...) {
                    channel.close();
                    throw;
                }
            }
            return &channel;
        }
    }
    return nullptr;
}

ServerSocketChannel* SelectDispatcher::allocServer() {
    for (int index = 0; index < serverCount(); ++index) {
        NonBlockingServerSocketChannel& channel = _servers[static_cast<std::size_t>(index)];
        if (!channel.isOpen()) {
            channel.open();
            return &channel;
        }
    }
    return nullptr;
}

// Each round builds its poll set from the contexts' interests before it waits, so a request
// made on the worker itself (from a callback) needs no wake-up: two system calls per round saved
// on a busy connection.
void SelectDispatcher::wakeUpWorker() {
    if (!_workerThread.isCurrent()) {
        _wakeUp.wakeUp();
    }
}

void SelectDispatcher::writeRequested(SessionContext*, ByteBuffer*) {
    wakeUpWorker();
}
void SelectDispatcher::readRequested(SessionContext*, ByteBuffer*) {
    wakeUpWorker();
}
void SelectDispatcher::connectRequested(SessionContext*, const SocketAddress&) {
    wakeUpWorker();
}
void SelectDispatcher::acceptRequested(SessionContext*) {
    wakeUpWorker();
}
void SelectDispatcher::closeRequested(SessionContext*) {
    wakeUpWorker();
}

void SelectDispatcher::startWorker() {
    _wakeUp.open();
    _worker->start();
}

void SelectDispatcher::stopWorker() {
    _worker->stop();
    _wakeUp.wakeUp();
    _worker->join();
    _workerThread.unbind();
    closeChannels();
}

void SelectDispatcher::closeChannels() {
    for (int index = 0; index < socketCount(); ++index) {
        try {
            _sockets[static_cast<std::size_t>(index)].close();
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
    }
    for (int index = 0; index < serverCount(); ++index) {
        try {
            _servers[static_cast<std::size_t>(index)].close();
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
    }
}

// ---- one round

void SelectDispatcher::runRound() {
    _rounds.fetch_add(1, std::memory_order_relaxed);
    _pollSet.clear();
    _pollSet.push_back(pollfd{_wakeUp.readSocket(), POLLIN, 0});
    _pollIndexOf.assign(static_cast<std::size_t>(contextCount()), -1);
    // Staged bytes that a receive waits for are served this round whatever the sockets say:
    // no poll event announces bytes already taken from a socket.
    bool stagedWork = false;
    for (int index = 0; index < contextCount(); ++index) {
        SessionContextImpl& entryContext = context(index);
        if (entryContext.isClosed()) {
            continue;
        }
        try {
            pollfd entry{};
            if (buildContext(entryContext, entry)) {
                _pollIndexOf[static_cast<std::size_t>(index)] = static_cast<int>(_pollSet.size());
                _pollSet.push_back(entry);
            }
        } catch (...) {
            contextFailed(entryContext, reasonOfCurrentException());
        }
        // A closing context reads no more: its staged bytes wait for nothing.
        stagedWork = stagedWork ||
                     (!entryContext.isClosed() && !entryContext.readAhead().isEmpty() &&
                      (entryContext.interest() & (Interest::kRead | Interest::kClose)) == Interest::kRead);
    }

    const int ready =
        _poll(_pollSet.data(), _pollSet.size(), stagedWork ? 0 : static_cast<int>(_pollTimeout.count()));
    if (ready < 0) {
        if (errno == EINTR) {
            return;
        }
        const SocketException failure(errno);
        if (IDispatcherExceptionHandler* handler = exceptionHandler()) {
            handler->handle(failure);
            return;
        }
        // The worker ends: nobody must be left waiting on a connection that will never move.
        closeAllConnections();
        throw failure;
    }
    if (ready == 0 && !stagedWork) {
        return;
    }
    if ((_pollSet[0].revents & POLLIN) != 0) {
        _wakeUp.drain();
        if (ready == 1 && !stagedWork) {
            return;
        }
    }
    for (int index = 0; index < contextCount(); ++index) {
        SessionContextImpl& entryContext = context(index);
        if (entryContext.isClosed()) {
            continue;
        }
        const int at = _pollIndexOf[static_cast<std::size_t>(index)];
        try {
            serveContext(entryContext, at < 0 ? nullptr : &_pollSet[static_cast<std::size_t>(at)]);
        } catch (...) {
            contextFailed(entryContext, reasonOfCurrentException());
        }
    }
    if (_yieldSetting == 0) {
        foundation::Thread::yield();
    }
}

bool SelectDispatcher::buildContext(SessionContextImpl& entryContext, pollfd& entry) {
    const int interest = entryContext.interest();
    if ((interest & Interest::kClose) != 0) {
        if (!flushesBeforeClose(entryContext, interest)) {
            closeContext(entryContext, entryContext.closeReason());
            return false;
        }
        // Only the write is watched: the session reads nothing more.
        entry.fd = entryContext.socketChannel()->socket();
        entry.events = POLLOUT;
        entry.revents = 0;
        return true;
    }
    // A bound context that was not yet asked to connect (or to accept) has a socket with no
    // connection, which poll reports as hung up: nothing to watch yet.
    const bool watched = entryContext.state() == SessionState::kConnected ||
                         (interest & (Interest::kConnect | Interest::kConnecting | Interest::kAccept)) != 0;
    if (!watched) {
        return false;
    }
    SocketChannel* channel = entryContext.socketChannel();
    entry.fd = channel != nullptr ? channel->socket() : entryContext.serverChannel()->socket();
    entry.events = 0;  // errors are always reported
    entry.revents = 0;

    if ((interest & Interest::kConnect) != 0) {
        try {
            if (channel->connect(entryContext.targetAddress())) {
                entryContext.connected();
                return false;
            }
        } catch (const SocketException& e) {
            tracePrintf("Connection error: %d\n", e.getCode());
            failConnect(entryContext, mapSocketError(e.getCode()));
            return false;
        }
        entryContext.connectPending();
        entry.events = POLLOUT;
        return true;
    }
    if ((interest & Interest::kConnecting) != 0) {
        entry.events = POLLOUT;
    } else if ((interest & Interest::kAccept) != 0) {
        entry.events = POLLIN;
    } else {
        entry.events = static_cast<short>(((interest & Interest::kRead) != 0 ? POLLIN : 0) |
                                          ((interest & Interest::kWrite) != 0 ? POLLOUT : 0));
    }
    return true;
}

void SelectDispatcher::serveContext(SessionContextImpl& entryContext, const pollfd* entry) {
    const int interest = entryContext.interest();
    if ((interest & Interest::kClose) != 0) {
        serveClose(entryContext, entry, interest);
        return;
    }
    const bool staged = (interest & Interest::kRead) != 0 && !entryContext.readAhead().isEmpty();
    if (entry == nullptr || entry->revents == 0) {
        if (staged) {
            serveStaged(entryContext);
        }
        return;
    }
    const short ready = entry->revents;
    if ((interest & Interest::kConnecting) != 0) {
        // A failed connect is reported as writable too, so the pending error decides.
        const int error = SocketApiWrapper::getSocketError(entry->fd);
        if (error == 0 && (ready & POLLNVAL) == 0) {
            entryContext.connected();
        } else {
            failConnect(entryContext, mapSocketError(error));
        }
        return;
    }
    if ((ready & kFailed) != 0) {
        // Bytes taken from the socket before its error are the session's: they come first, as
        // far as it takes them.
        for (bool more = staged; more;) {
            serveStaged(entryContext);
            more = !entryContext.readAhead().isEmpty() &&
                   (entryContext.interest() & (Interest::kRead | Interest::kClose)) == Interest::kRead;
        }
        tracePrintf("Set in Error FD_SET\n");
        closeContext(entryContext, mapSocketError(SocketApiWrapper::getSocketError(entry->fd)));
        return;
    }
    // Staged bytes are this round's read even when the socket itself has nothing new.
    bool readable = (ready & POLLIN) != 0 || staged;
    if ((ready & POLLHUP) != 0 && !readable) {
        // Hung up: the last bytes are read (then 0 closes) when a read is posted.
        if ((interest & Interest::kRead) == 0) {
            closeContext(entryContext, kReasonPeerClosed);
            return;
        }
        readable = true;
    }
    if (readable) {
        if ((interest & Interest::kAccept) != 0) {
            serveAccept(entryContext);
            return;
        }
        bool goOn = true;
        serveRead(entryContext, interest, goOn);
        if (!goOn) {
            return;
        }
    }
    if ((ready & POLLOUT) != 0) {
        serveWrite(entryContext);
    }
}

void SelectDispatcher::serveRead(SessionContextImpl& entryContext, int interest, bool& goOn) {
    goOn = false;
    if ((interest & Interest::kRead) == 0) {
        tracePrintf("Context isn't interest to read. But it intends to read... Now close socket.\n");
        closeContext(entryContext, kReasonUnwantedRead);
        return;
    }
    ReadAhead& ahead = entryContext.readAhead();
    if (!ahead.isEmpty()) {
        // The staged bytes come before the socket's.
        serveStaged(entryContext);
        goOn = true;
        return;
    }
    ByteBuffer& buffer = *entryContext.receiveBuffer();
    // A receive as large as the read-ahead gains nothing from it but a copy.
    const bool direct = buffer.remaining() >= ReadAhead::kCapacity;
    const int count =
        direct ? entryContext.socketChannel()->read(buffer) : ahead.fill(*entryContext.socketChannel());
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (count <= 0) {
        tracePrintf("[READ] Socket closed...\n");
        closeContext(entryContext, kReasonPeerClosed);
        return;
    }
    if (direct) {
        entryContext.readProgress();
    } else {
        serveStaged(entryContext);
    }
    goOn = true;
}

void SelectDispatcher::serveStaged(SessionContextImpl& entryContext) {
    ReadAhead& ahead = entryContext.readAhead();
    do {
        ahead.serve(*entryContext.receiveBuffer());
        entryContext.readProgress();
        // Goes on while the session posts its next receive from the callback and has nothing
        // to send: a queued send gets its turn first.
    } while (!ahead.isEmpty() && (entryContext.interest() & (Interest::kRead | Interest::kWrite |
                                                             Interest::kClose)) == Interest::kRead);
}

void SelectDispatcher::serveWrite(SessionContextImpl& entryContext) {
    // The count and errno of a write of the staged message, none when the session no longer
    // wants to write.
    const auto written = [&entryContext]() -> std::optional<std::pair<int, int>> {
        foundation::MutexLock lock(entryContext.sendMutex());
        if (!entryContext.hasInterest(Interest::kWrite)) {
            return std::nullopt;
        }
        const int count = entryContext.socketChannel()->write(*entryContext.stagedBuffer());
        return std::pair{count, errno};
    }();
    if (!written) {
        tracePrintf("Context isn't interest to write. But it intends to write... Now close socket.\n");
        closeContext(entryContext, kReasonUnwantedWrite);
        return;
    }
    const auto [count, error] = *written;
    if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        tracePrintf("Select returns but write would block.\n");
    } else if (count > 0) {
        entryContext.writeProgress();
    } else {
        tracePrintf("[WRITE] Socket closed...\n");
        closeContext(entryContext, kReasonPeerClosed);
    }
}

void SelectDispatcher::serveAccept(SessionContextImpl& entryContext) {
    ServerSocketChannel* server = entryContext.serverChannel();
    if (SocketChannel* channel = allocSocket()) {
        try {
            server->accept(channel);
        } catch (...) {
            channel->close();
            throw;
        }
        entryContext.accepted(channel);
        return;
    }
    SocketAddress peer;
    entryContext.acceptFailed(SocketApiWrapper::accept(server->socket(), peer));
}

// ---- closing

bool SelectDispatcher::flushesBeforeClose(SessionContextImpl& entryContext, int interest) {
    const bool connected =
        (interest & (Interest::kConnect | Interest::kConnecting | Interest::kAccept)) == 0 &&
        entryContext.socketChannel() != nullptr;
    if (!connected || (interest & Interest::kWrite) == 0) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    auto& end = entryContext.closeFlushEnd();
    if (end == std::chrono::steady_clock::time_point{}) {
        end = now + _closeFlushLimit;
    }
    return now < end;
}

void SelectDispatcher::serveClose(SessionContextImpl& entryContext, const pollfd* entry, int interest) {
    // The entry may have been built before the close was asked, watching a connect's completion
    // rather than a queue: only a connection that still flushes serves a write.
    if (entry != nullptr && flushesBeforeClose(entryContext, interest) &&
        (entry->revents & (kFailed | POLLHUP)) == 0) {
        if ((entry->revents & POLLOUT) == 0) {
            return;  // not writable yet: the next round, or the limit
        }
        serveWrite(entryContext);
        if (entryContext.isClosed() || entryContext.hasInterest(Interest::kWrite)) {
            return;
        }
    }
    closeContext(entryContext, entryContext.closeReason());
}

void SelectDispatcher::closeContext(SessionContextImpl& entryContext, int reason) {
    const CloseScope closing(*this);
    const SessionEvent event{reason};
    try {
        entryContext.closed(event);
    } catch (...) {
        // The session threw: it is not told again; the context is freed all the same.
        entryContext.reset();
        throw;
    }
    entryContext.reset();
}

void SelectDispatcher::failConnect(SessionContextImpl& entryContext, int reason) {
    const CloseScope closing(*this);
    const SessionEvent event{reason};
    try {
        entryContext.connectFailed(event);
    } catch (...) {
        entryContext.reset();
        throw;
    }
    entryContext.reset();
}

void SelectDispatcher::contextFailed(SessionContextImpl& entryContext, int reason) {
    if (entryContext.isClosed()) {
        return;
    }
    const CloseScope closing(*this);
    try {
        if (entryContext.session() != nullptr) {
            entryContext.closed(SessionEvent{reason});
        }
    } catch (...) {
        reasonOfCurrentException();
    }
    try {
        entryContext.reset();
    } catch (...) {
        reasonOfCurrentException();
    }
}

void SelectDispatcher::closeAllConnections() {
    for (int index = 0; index < contextCount(); ++index) {
        SessionContextImpl& entryContext = context(index);
        if (entryContext.isClosed() || entryContext.socketChannel() == nullptr) {
            continue;
        }
        try {
            closeContext(entryContext, kReasonDispatcherStopped);
        } catch (...) {
            contextFailed(entryContext, reasonOfCurrentException());
        }
    }
}

}  // namespace network
