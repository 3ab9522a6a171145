#pragma once

#include <memory>

#include "foundation/thread/Mutex.h"
#include "network/protocol/CommonRecords.h"
#include "network/protocol/HandleMap.h"
#include "network/protocol/Packet.h"
#include "network/session/Dispatcher.h"

namespace network {

class CommonSession;
class ClientSession;

// The handle-based side of one service: a fixed pool of sessions on one dispatcher, the map
// from connection handles to session slots, and the callbacks that turn session events into
// handle-based notifications for the concrete client.
//
// Requests come from the client's thread, session callbacks from the dispatcher's worker and
// alive probes from the checker. The mutex guards the handle map and is held across a session's
// send in sendPacket(); the notifications to the client are made without it. The request
// packet, shared by the client's requests, is guarded by the send mutex.
class CommonFacade {
public:
    CommonFacade(int sessionCount, Dispatcher& dispatcher);
    virtual ~CommonFacade();
    CommonFacade(const CommonFacade&) = delete;
    CommonFacade& operator=(const CommonFacade&) = delete;

    // The session of a slot.
    virtual CommonSession& sessionAt(int slot) = 0;
    // The last notification for a handle: its connection failed or closed.
    virtual void onDisconnected(int handle, const SessionEvent* event, void* attachment) = 0;
    // A packet type nobody knows: answered with type 9 carrying the type.
    virtual void onUnknownPacket(int handle, Packet& packet);
    virtual void onSendCompleted(int handle, int freeSpace, const SessionEvent* event);
    // Whether the recorder's offer fits this service; a refusal ends the login (305, 306, 307).
    virtual bool acceptProfiles(const ProfileList& profiles) = 0;
    virtual bool acceptProduct(const ProductInfo& product) = 0;
    virtual bool acceptOem(const RemoteOemInfo& oem) = 0;
    virtual const SyncOptionList& syncOptionList() const { return _options; }
    // On the worker: tells the client, then frees the session and its handle.
    virtual void sessionClosed(CommonSession& session, const SessionEvent* event);

    // Sends on the handle's session; InvalidSessionHandleException for an unknown handle,
    // SendQueueOverflowException when the session's queue is full.
    void sendPacket(int handle, const Packet& packet, Priority priority, const void* attachment = nullptr,
                    bool flag = true);
    // InvalidSessionHandleException for an unknown handle.
    CommonSession& sessionByHandle(int handle);
    int sessionCount() const { return _sessionCount; }

protected:
    foundation::Mutex& mutex() RETURN_CAPABILITY(_mutex) { return _mutex; }
    HandleMap& handleMap() REQUIRES(_mutex) { return _handleMap; }
    Dispatcher& dispatcher() { return _dispatcher; }
    foundation::Mutex& sendMutex() RETURN_CAPABILITY(_sendMutex) { return _sendMutex; }
    Packet& requestPacket() REQUIRES(_sendMutex) { return _requestPacket; }

private:
    const int _sessionCount;
    Dispatcher& _dispatcher;
    foundation::Mutex _mutex;
    HandleMap _handleMap GUARDED_BY(_mutex);
    foundation::Mutex _sendMutex;
    Packet _requestPacket GUARDED_BY(_sendMutex);
    SyncOptionList _options;
};

}  // namespace network
