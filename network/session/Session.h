#pragma once

#include "network/session/SessionTypes.h"
#include "network/socket/SocketApiWrapper.h"

namespace network {

class SessionContext;
class SocketChannel;

// A session as the dispatcher sees it. The dispatcher binds it to a context (setContext) and
// calls it back on its worker thread, one call at a time. After connectFailed or
// connectionClosed the context is no longer the session's, until setContext gives it one again.
class Session {
public:
    virtual ~Session() = default;

    virtual void setContext(SessionContext* context) = 0;
    virtual void connectCompleted(const SessionEvent* event) = 0;
    virtual void connectFailed(const SessionEvent* event) = 0;
    virtual void connectionClosed(const SessionEvent* event) = 0;
    virtual void sendCompleted(const SessionEvent* event) = 0;
    virtual void receiveCompleted(const SessionEvent* event) = 0;
};

// The listener of a listening context.
class Acceptor {
public:
    virtual ~Acceptor() = default;

    virtual void setContext(SessionContext* context) = 0;
    // A connection, on a channel of the dispatcher's pool.
    virtual void accepted(SocketChannel* channel) = 0;
    // A connection taken as a bare socket because no channel was free; the acceptor owns it.
    virtual void acceptFailed(SocketHandle socket) = 0;
};

}  // namespace network
