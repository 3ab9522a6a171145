#include "network/protocol/ClientFacade.h"

#include "network/protocol/ProtocolExceptions.h"
#include "network/session/DisconnectReason.h"

namespace network {

using foundation::MutexLock;

ClientFacade::ClientFacade(int sessionCount, Dispatcher& dispatcher)
    : CommonFacade(sessionCount, dispatcher) {}

ClientFacade::~ClientFacade() {
    stop();
}

CommonSession& ClientFacade::sessionAt(int slot) {
    return *_sessions[static_cast<std::size_t>(slot)];
}

std::unique_ptr<ClientSession> ClientFacade::createSession() {
    return std::make_unique<ClientSession>(*this);
}

void ClientFacade::start() {
    for (int slot = 0; slot < sessionCount(); ++slot) {
        _sessions.push_back(createSession());
    }
    dispatcher().start();
}

void ClientFacade::stop() {
    dispatcher().stop();
    _sessions.clear();
}

// ---- the sessions' handshake and login

void ClientFacade::sessionConnected(ClientSession& session) {
    onConnected(handleOfSession(session), session.attachment());
}

void ClientFacade::loginSucceeded(ClientSession& session) {
    onLoginOk(handleOfSession(session), session.loginResult());
}

void ClientFacade::loginFailed(ClientSession& session) {
    onLoginFailed(handleOfSession(session), session.loginResult());
}

void ClientFacade::systemInfoReceived(ClientSession& session) {
    onSystemInfo(handleOfSession(session), session.systemInfo());
}

void ClientFacade::productInfoReceived(ClientSession& session) {
    onProductInfo(handleOfSession(session), session.productInfo());
}

bool ClientFacade::dispatchPacket(ClientSession& session, Packet& packet) {
    return analyzer().analyze(handleOfSession(session), packet, *this);
}

void ClientFacade::sendFinished(ClientSession& session, const SessionEvent* event) {
    onSendCompleted(handleOfSession(session), session.freeSpace(), event);
}

// ---- connections

int ClientFacade::connect(const SessionTarget& target, void* attachment) {
    // A name is resolved here, before anything is bound.
    const SocketAddress address(target.host(), target.port());
    const SessionAccount account(target.user(), target.password());
    int handle = bindSession(address, account, attachment);
    // A close reported a moment ago may still hold its session and the dispatcher's channel:
    // the disconnection is told before the session is released. Once the close has finished,
    // try again, even when the wait found nothing to wait for: the close may have ended between
    // the failed bind and the wait. Waited for without the facade's mutex, which the close takes.
    if (handle < 0) {
        dispatcher().awaitCloses();
        handle = bindSession(address, account, attachment);
    }
    return handle;
}

int ClientFacade::bindSession(const SocketAddress& address, const SessionAccount& account, void* attachment) {
    MutexLock lock(mutex());
    ClientSession* session = nullptr;
    int slot = 0;
    for (; slot < sessionCount(); ++slot) {
        if (_sessions[static_cast<std::size_t>(slot)]->isFree()) {
            session = _sessions[static_cast<std::size_t>(slot)].get();
            break;
        }
    }
    if (session == nullptr) {
        return kNoSession;
    }
    int handle = HandleMap::drawHandle();
    while (handleMap().isBound(handle)) {
        handle = HandleMap::drawHandle();
    }
    handleMap().bind(slot, handle);
    bool connected = false;
    try {
        connected = dispatcher().connect(session);
    } catch (...) {
        // No socket could be made (out of descriptors, say): the slot must not stay bound to a
        // handle its caller never saw, or a later close of that handle would hit the slot's
        // next connection.
        handleMap().unbind(slot);
        throw;
    }
    if (!connected) {
        handleMap().unbind(slot);
        return kNoSession;
    }
    session->bind(slot);
    session->attach(attachment != nullptr ? attachment : attachmentForSlot(slot, handle));
    try {
        session->connect(address, account);
    } catch (...) {
        // The context stays the session's until it has closed; the close reaches sessionClosed,
        // which frees the handle. The caller never saw the handle.
        session->attach(nullptr);
        session->disconnect(kReasonUnknown);
        throw;
    }
    return handle;
}

void ClientFacade::disconnect(int handle) {
    ClientSession* session = nullptr;
    {
        MutexLock lock(mutex());
        session = findSession(handle);
    }
    if (session != nullptr) {
        session->disconnect(kReasonUnknown);
    }
}

void ClientFacade::attach(int handle, void* attachment) {
    MutexLock lock(mutex());
    if (ClientSession* session = findSession(handle)) {
        session->attach(attachment);
    }
}

int ClientFacade::channelOf(int handle) {
    MutexLock lock(mutex());
    return handleMap().channelOf(handle);
}

int ClientFacade::handleOf(int slot) {
    MutexLock lock(mutex());
    return handleMap().handleOf(slot);
}

ClientSession* ClientFacade::findSession(int handle) {
    const int slot = handleMap().channelOf(handle);
    return slot < 0 ? nullptr : _sessions[static_cast<std::size_t>(slot)].get();
}

int ClientFacade::handleOfSession(const CommonSession& session) {
    MutexLock lock(mutex());
    return handleMap().handleOf(session.slot());
}

// ---- queries

SessionState ClientFacade::state(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->state() : SessionState(SessionState::kClosed);
}

void* ClientFacade::attachment(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->attachment() : nullptr;
}

SessionAccount ClientFacade::credentials(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->credentials() : SessionAccount();
}

bool ClientFacade::hasRoom(int handle, int bytes) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr && session->hasRoom(bytes);
}

int ClientFacade::freeSpace(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->freeSpace() : 0;
}

int ClientFacade::capacity(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->capacity() : 0;
}

const SocketAddress* ClientFacade::localAddress(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->localAddress() : nullptr;
}

const SocketAddress* ClientFacade::remoteAddress(int handle) {
    MutexLock lock(mutex());
    ClientSession* session = findSession(handle);
    return session != nullptr ? session->remoteAddress() : nullptr;
}

double ClientFacade::uploadBps() {
    double sum = 0;
    for (const auto& session : _sessions) {
        if (!session->isFree()) {
            sum += session->uploadRate();
        }
    }
    return sum;
}

double ClientFacade::downloadBps() {
    double sum = 0;
    for (const auto& session : _sessions) {
        if (!session->isFree()) {
            sum += session->downloadRate();
        }
    }
    return sum;
}

}  // namespace network
