#pragma once

#include "network/socket/SocketException.h"
#include "notifier/CallbackEventInfo.h"

namespace notifier {

// Who hears the event receiver. Both calls come on the receiver's thread; the record lives only
// for the call, so a listener copies what it keeps.
class CallbackListener {
public:
    virtual ~CallbackListener() = default;

    virtual void onCallback(const CallbackEventInfo& event) = 0;
    // Every socket error of the receiver: a port that cannot be bound, a failed wait or receive,
    // a datagram too long to be an event (EMSGSIZE).
    virtual void onError(const network::SocketException& error) = 0;
};

}  // namespace notifier
