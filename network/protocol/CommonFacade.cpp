/*
 * Routes handle-based requests to sessions and turns session events into notifications for the
 * client. A handle is looked up in the map under the mutex to find a slot, and the slot gives the
 * session. When a session closes, its handle stays bound until the client has been told, and the
 * session is released last.
 */
#include "network/protocol/CommonFacade.h"

#include "foundation/Trace.h"
#include "network/protocol/CommonPackets.h"
#include "network/protocol/CommonSession.h"
#include "network/protocol/ProtocolExceptions.h"

namespace network {

using foundation::MutexLock;

CommonFacade::CommonFacade(int sessionCount, Dispatcher& dispatcher)
    : _sessionCount(sessionCount), _dispatcher(dispatcher), _handleMap(sessionCount) {
    // The list gets the address of a process-wide static.
    _options.add(&NewAliveCheckOption::instance());
}

CommonFacade::~CommonFacade() = default;

void CommonFacade::onUnknownPacket(int handle, Packet& packet) {
    foundation::tracePrintf("handle[%d] receive Unknown Packet Type: %d\n", handle, packet.type());
    // Without a handle there is no session to answer on, so the packet is only traced.
    if (handle == -1) {
        return;
    }
    Packet reply;
    buildUnsupported(reply, packet.type());
    try {
        sendPacket(handle, reply, Priority::kNormal, nullptr, true);
    } catch (const SendQueueOverflowException&) {
        // A slow reader, not a malformed packet: the notice is lost and the session goes on.
        foundation::tracePrintf("handle[%d] type 9 skipped: the send queue is full\n", handle);
    }
}

void CommonFacade::onSendCompleted(int /*handle*/, int /*freeSpace*/, const SessionEvent* /*event*/) {}

void CommonFacade::sessionClosed(CommonSession& session, const SessionEvent* event) {
    int handle = -1;
    {
        MutexLock lock(_mutex);
        handle = _handleMap.handleOf(session.slot());
    }
    // Called between the two locked blocks, so the client is not notified under the mutex and the
    // handle still resolves meanwhile.
    onDisconnected(handle, event, session.attachment());
    const int slot = session.slot();
    {
        MutexLock lock(_mutex);
        if (slot >= 0) {
            _handleMap.unbind(slot);
        }
        foundation::tracePrintf(
            "CommonFacade::session Disconnected... handle %d -> channel %d   channel %d -> handle %d", handle,
            _handleMap.channelOf(handle), slot, _handleMap.handleOf(slot));
    }
    // Comes after the unbind, so the session is not given back while its old handle still leads to
    // it.
    session.release();
}

void CommonFacade::sendPacket(int handle, const Packet& packet, Priority priority, const void* attachment,
                              bool flag) {
    // Held through the send, so sessionClosed() cannot unbind the handle between lookup and send.
    MutexLock lock(_mutex);
    const int slot = _handleMap.channelOf(handle);
    if (slot < 0) {
        throw InvalidSessionHandleException(handle);
    }
    sessionAt(slot).sendPacket(packet, priority, attachment, flag);
}

CommonSession& CommonFacade::sessionByHandle(int handle) {
    // Covers the lookup only; the caller uses the returned session without this lock.
    MutexLock lock(_mutex);
    const int slot = _handleMap.channelOf(handle);
    if (slot < 0) {
        throw InvalidSessionHandleException(handle);
    }
    return sessionAt(slot);
}

}  // namespace network
