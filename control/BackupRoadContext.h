#pragma once

#include <cstdint>
#include <functional>

#include "control/ControlServices.h"
#include "control/MessageRoute.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/ThreadAffinity.h"

namespace codec {
class MediaFrame;
struct VideoPlanes;
}  // namespace codec

namespace network {
class PlaybackClient;
}  // namespace network

namespace screen {
class Screen;
}  // namespace screen

namespace velmora {

class IVelmoraEvents;

// What the backup road asks of the control that owns it: the services it makes its agents from,
// the host's events, the message routes, the playback session a backup runs over, the waits that
// pump, and for the preview the screen, its lock and the playback tiles' decoders. The control
// answers; each member says which thread calls it.
class IBackupRoadContext {
public:
    virtual ~IBackupRoadContext() = default;

    // The thread that made the control; any thread.
    virtual const foundation::ThreadAffinity& uiThread() const = 0;
    // Null when the control was made without services; any thread while the road lives.
    virtual ControlServices* services() = 0;
    // The UI thread: null while the host has advised no sink.
    virtual IVelmoraEvents* events() const = 0;
    // The UI thread (and the road's constructor): routes a message id to the handler.
    virtual void route(std::uint32_t id, MessageRoute handler) = 0;
    // The UI thread: the playback client; null before Init and after Cleanup.
    virtual network::PlaybackClient* playbackClient() = 0;
    // The UI thread: pumps the UI loop until the condition holds (true) or timeoutMs passed;
    // alive, when given, says whether the control is still there.
    virtual bool pumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs,
                           bool* alive = nullptr) = 0;

    // The playback media thread: fires an event into the host's sink, if there is one, so
    // that a change of sink waits for it.
    virtual void fireFromMediaThread(const std::function<void(IVelmoraEvents&)>& fire) = 0;
    // Any thread: the screen; null before Init and after Cleanup.
    virtual screen::Screen* screen() = 0;
    // Any thread: held around what a media thread draws across several of the screen's calls.
    virtual foundation::Mutex& screenMutex() = 0;
    // The playback media thread: a frame of a camera decoded with the playback tile's decoder;
    // false when the tile has none or the frame did not decode.
    virtual bool decodePlaybackVideo(const codec::MediaFrame& frame, int tile,
                                     codec::VideoPlanes& planes) = 0;
};

}  // namespace velmora
