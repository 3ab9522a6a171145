#pragma once

#include "network/session/SessionTypes.h"
#include "network/socket/ByteBuffer.h"
#include "network/socket/SocketAddress.h"

namespace network {

// What a session asks of the connection a dispatcher bound to it. Requests are recorded and
// carried out by the dispatcher's worker thread, which calls the session back when something
// completed. A closed (free) context refuses every request: connect, disconnect and send
// answer false, accept and receive do nothing.
class SessionContext {
public:
    virtual ~SessionContext() = default;

    virtual SessionState state() const = 0;
    // True while the context belongs to nobody.
    virtual bool isClosed() const = 0;
    virtual void accept() = 0;
    // Sets the target from the address's text and port (a name that does not resolve throws
    // SocketAddressInfoException to the caller) and asks for the connect.
    virtual bool connect(const SocketAddress& address) = 0;
    // Asks for the close; the session is told with this reason (the last one given wins).
    virtual bool disconnect(int reason) = 0;
    // Copies the buffer's remaining bytes into the queue of the priority; false when the queue
    // has no room (or the priority is not a sending one). The attachment and flag are not read.
    virtual bool send(const ByteBuffer* buffer, Priority priority, const void* attachment = nullptr,
                      bool flag = false) = 0;
    // Posts a buffer to be filled from its position to its limit (at least one byte); the
    // buffer must live until receiveCompleted. A second receive replaces the first, which is
    // then never completed.
    virtual void receive(ByteBuffer* buffer) = 0;
    // Of the normal send queue.
    virtual bool hasRoom(int bytes) const = 0;
    virtual int freeSpace() const = 0;
    virtual int capacity() const = 0;
    virtual const SocketAddress* localAddress() = 0;
    virtual const SocketAddress* remoteAddress() = 0;
};

}  // namespace network
