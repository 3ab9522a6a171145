#pragma once

#include <memory>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "network/protocol/ClientSession.h"
#include "network/protocol/CommonFacade.h"
#include "network/protocol/PacketAnalyzer.h"
#include "network/protocol/SessionTarget.h"

namespace network {

// The facade of a client service (live, playback, setup): it creates its sessions on start,
// hands out a handle for every connection, answers per-handle queries, and passes the sessions'
// handshake and login events on to the concrete client. The dispatcher must outlive it; the
// facade is stopped (sessions deleted after the dispatcher stopped) before it is destroyed.
class ClientFacade : public CommonFacade {
public:
    ClientFacade(int sessionCount, Dispatcher& dispatcher);
    ~ClientFacade() override;

    CommonSession& sessionAt(int slot) override;

    virtual std::unique_ptr<ClientSession> createSession();
    // The client's notifications, each with the connection's handle.
    virtual void onConnected(int handle, void* attachment) = 0;
    virtual void onLoginOk(int handle, const LoginResult& result) = 0;
    virtual void onLoginFailed(int handle, const LoginResult& result) = 0;
    virtual void onFin(int handle, const FinOption& fin) = 0;
    virtual void onSystemInfo(int handle, const RemoteSystemInfo& info) = 0;
    virtual void onProductInfo(int handle, const ProductInfo& info) = 0;
    // Creates the sessions and starts the dispatcher.
    virtual void start();
    // Stops the dispatcher (open connections end with 201) and deletes the sessions.
    virtual void stop();
    virtual ClientPacketAnalyzer& analyzer() = 0;
    virtual void sessionConnected(ClientSession& session);
    virtual void loginSucceeded(ClientSession& session);
    virtual void loginFailed(ClientSession& session);
    virtual void systemInfoReceived(ClientSession& session);
    virtual void productInfoReceived(ClientSession& session);

    // The session's analyzer handles a logged-in session's packet; answers whether it reads on.
    bool dispatchPacket(ClientSession& session, Packet& packet);
    // A send of a logged-in session completed.
    void sendFinished(ClientSession& session, const SessionEvent* event);

    // Opens a connection: the new handle, or -1 when every session is busy or the dispatcher
    // has no free channel (after waiting for a close in progress to free its channel). A host
    // name that does not resolve throws SocketAddressInfoException; nothing stays bound then.
    int connect(const SessionTarget& target, void* attachment);
    // Closes the handle's connection (reason 0); an unknown handle is ignored.
    void disconnect(int handle);
    void attach(int handle, void* attachment);
    int channelOf(int handle);
    int handleOf(int slot);

    // Per-handle queries; an unknown handle answers the neutral value.
    SessionState state(int handle);
    void* attachment(int handle);
    SessionAccount credentials(int handle);
    bool hasRoom(int handle, int bytes);
    int freeSpace(int handle);
    int capacity(int handle);
    const SocketAddress* localAddress(int handle);
    const SocketAddress* remoteAddress(int handle);
    // Sums over the sessions that are connected, in bits per second.
    double uploadBps();
    double downloadBps();

    // The handle of a session; -1 when it is free.
    int handleOfSession(const CommonSession& session);

protected:
    // Runs work whose failure the caller can bear to lose (a request, a state machine event on
    // the dispatcher thread), tracing a foundation::Exception it throws instead of passing it on.
    template <class Work>
    static void quietly(Work&& work) {
        try {
            work();
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
    }

    // Builds a request into the shared request packet under the send mutex and sends it on the
    // handle's session. An unknown handle throws before anything is built; a builder that
    // answers false calls refuse(), which throws.
    template <class Build, class Refuse>
    void sendRequest(int handle, Priority priority, Build&& build, Refuse&& refuse) {
        sessionByHandle(handle);
        foundation::MutexLock lock(sendMutex());
        if (!build(requestPacket())) {
            refuse();
        }
        sendPacket(handle, requestPacket(), priority, nullptr, true);
    }

    // The attachment a connection of the slot gets when connect() is given none: the client's
    // record of the slot, started afresh for the handle. It is bound before the connection can
    // complete, so the first callbacks already find it.
    virtual void* attachmentForSlot(int /*slot*/, int /*handle*/) { return nullptr; }

private:
    static constexpr int kNoSession = -1;

    // The session of a handle, or nullptr; under the mutex.
    ClientSession* findSession(int handle) REQUIRES(mutex());
    // Binds a free session, a handle and a dispatcher channel and starts the connection: the
    // handle, or kNoSession when no session or no dispatcher channel is free.
    int bindSession(const SocketAddress& address, const SessionAccount& account, void* attachment);

    std::vector<std::unique_ptr<ClientSession>> _sessions;
};

}  // namespace network
