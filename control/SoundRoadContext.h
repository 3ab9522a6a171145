#pragma once

#include <cstdint>

#include "control/ControlServices.h"
#include "control/MessageRoute.h"
#include "foundation/thread/ThreadAffinity.h"

namespace codec {
class CodecAdapter;
}  // namespace codec

namespace network {
class LiveClient;
}  // namespace network

namespace velmora {

class IVelmoraEvents;

// What the sound road asks of the control that owns it: the services it makes its grabber and
// player from, the host's events, the message routes, and of the live road's the tiles' codec
// adapters, the live client and the session of the selected camera. The control answers; each
// member says which thread calls it.
class ISoundRoadContext {
public:
    virtual ~ISoundRoadContext() = default;

    // The thread that made the control; any thread.
    virtual const foundation::ThreadAffinity& uiThread() const = 0;
    // The UI thread: null when the control was made without services.
    virtual ControlServices* services() = 0;
    // The UI thread: null while the host has advised no sink.
    virtual IVelmoraEvents* events() const = 0;
    // The UI thread (and the road's constructor): routes a message id to the handler.
    virtual void route(std::uint32_t id, MessageRoute handler) = 0;

    // Any thread (the media threads decode sound with it, the capture thread encodes voice): the
    // codec adapter of a live tile; null when the tile has none.
    virtual codec::CodecAdapter* liveCodecAdapter(int tile) = 0;
    // Any thread: the live client; null before Init and after Cleanup.
    virtual network::LiveClient* liveClient() = 0;
    // The UI thread: the live session of the selected camera's tile; -1 when none.
    virtual std::int32_t selectedLiveHandle() = 0;
};

}  // namespace velmora
