/*
 * Pairs sessions and acceptors with channels and contexts, and lets a thread wait until pending
 * closes are finished. connect and listen take a channel from the concrete dispatcher's pool, then
 * a free context, and give the channel back by closing it if no context is left. The worker
 * brackets its closes with CloseScope, whose count under _closingMutex is what awaitCloses
 * watches.
 */
#include "network/session/Dispatcher.h"

#include <sys/socket.h>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "network/socket/ServerSocketChannel.h"
#include "network/socket/SocketChannel.h"

namespace network {

using foundation::tracePrintf;

Dispatcher::Dispatcher(int socketCount, int serverCount)
    : _socketCount(socketCount),
      _serverCount(serverCount),
      _contexts(std::make_unique<SessionContextImpl[]>(static_cast<std::size_t>(socketCount + serverCount))) {
}

Dispatcher::~Dispatcher() = default;

SessionContextImpl* Dispatcher::freeContext() {
    for (int index = 0; index < contextCount(); ++index) {
        if (context(index).isClosed()) {
            return &context(index);
        }
    }
    return nullptr;
}

bool Dispatcher::connect(Session* session) {
    SocketChannel* channel = allocSocket();
    if (channel == nullptr) {
        tracePrintf("socket is NULL. it needs to increase Dispatchers connection count..\n");
        return false;
    }
    return attach(session, channel);
}

bool Dispatcher::attach(Session* session, SocketChannel* channel) {
    SessionContextImpl* free = freeContext();
    if (free == nullptr) {
        tracePrintf("contextImpl is NULL. it needs to increase Dispatchers connection count..\n");
        channel->close();
        return false;
    }
    // The context is filled in before the session receives it, so a session never holds an unbound
    // one.
    free->init(channel, this, session);
    session->setContext(free);
    return true;
}

bool Dispatcher::listen(Acceptor* acceptor, std::uint16_t port) {
    ServerSocketChannel* channel = allocServer();
    if (channel == nullptr) {
        tracePrintf("socket is NULL. it needs to increase Dispatchers listener count..\n");
        return false;
    }
    SessionContextImpl* free = freeContext();
    if (free == nullptr) {
        tracePrintf("contextImpl is NULL. it needs to increase Dispatchers connection count..\n");
        channel->close();
        return false;
    }
    // The context is still untouched here, so a failed bind has only the channel to undo before
    // the caller gets the exception.
    try {
        channel->setReuseAddress(true);
        channel->bind(port, SOMAXCONN);
    } catch (...) {
        channel->close();
        throw;
    }
    free->initServer(channel, this, acceptor);
    acceptor->setContext(free);
    return true;
}

void Dispatcher::start() {
    if (!_started) {
        startWorker();
        _started = true;
    }
}

void Dispatcher::stop() {
    if (!_started) {
        return;
    }
    // The worker must have ended before the loop resets contexts it would otherwise still be
    // serving. Listening contexts are still bound at this point, since closeAllConnections passes
    // over those without a socket channel. A reset that throws is traced, so the remaining
    // contexts are still freed.
    stopWorker();
    for (int index = 0; index < contextCount(); ++index) {
        try {
            context(index).reset();
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
    }
    _started = false;
}

namespace {
// Closes this thread is inside, of any dispatcher: a thread inside one must not wait for closes.
thread_local int tClosesOnThread = 0;
}  // namespace

bool Dispatcher::closeAsked() {
    for (int index = 0; index < contextCount(); ++index) {
        if (context(index).state() == SessionState::kClosing) {
            return true;
        }
    }
    return false;
}

bool Dispatcher::awaitCloses(std::chrono::milliseconds timeout) {
    if (tClosesOnThread > 0 || onWorkerThread()) {
        return false;
    }
    // A context leaves the closing state inside the worker's close scope, whose end notifies:
    // a close asked for before the wait cannot finish unheard.
    foundation::LeafLock lock(_closingMutex);
    // Both tests are needed: _closing counts closes the worker has begun, closeAsked finds those
    // requested but not yet picked up.
    const auto settled = [this]() REQUIRES(_closingMutex) { return _closing == 0 && !closeAsked(); };
    if (settled()) {
        return false;
    }
    return lock.waitFor(_closesDone, timeout, settled);
}

Dispatcher::CloseScope::CloseScope(Dispatcher& dispatcher) : _dispatcher(dispatcher) {
    foundation::LeafLock lock(_dispatcher._closingMutex);
    ++_dispatcher._closing;
    // Lets awaitCloses return at once when a session calls it from its own close callback, where
    // this scope could not end until the wait did.
    ++tClosesOnThread;
}

Dispatcher::CloseScope::~CloseScope() {
    --tClosesOnThread;
    foundation::LeafLock lock(_dispatcher._closingMutex);
    // With two closes open, the first to end leaves 1 and wakes nobody; the second reaches 0 and
    // notifies. Waiters then check again for closes still asked for.
    if (--_dispatcher._closing == 0) {
        _dispatcher._closesDone.notify_all();
    }
}

}  // namespace network
