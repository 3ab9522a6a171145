#include "control/CameraFrameState.h"

#include <algorithm>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "screen/ColourConversion.h"
#include "screen/Screen.h"

namespace velmora {

bool decodeTilePicture(codec::CodecAdapter* adapter, const codec::MediaFrame& frame,
                       codec::VideoPlanes& planes) {
    using codec::CodecInfo;
    CodecInfo info;
    if (!frame.codecInfo(info) || info.chip() == 0)
        info = CodecInfo(CodecInfo::fourCC("HiSi"), CodecInfo::fourCC("3510"));
    // The decoders keep their pictures in memory of their own, so no work buffer is passed;
    // "816x" recorders are served by their own decoder like "K780" ones.
    if (codec::familyOf(info) == codec::CodecFamily::kNone || adapter == nullptr)
        return false;
    try {
        codec::IVideoDecoder* decoder = adapter->getVideoDecoder(info);
        return decoder != nullptr && decoder->decodeVideo(frame, true, planes, {});
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
        return false;
    }
}

screen::YuvPlanes tilePicture(const codec::VideoPlanes& planes, const codec::MediaFrame& frame) {
    const int w = frame.width(), h = frame.height();
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    return screen::YuvPlanes{{planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
}

bool CameraFrameState::decodeFor(const screen::CameraLayer& tile, codec::CodecAdapter* adapter,
                                 const codec::MediaFrame& frame, codec::VideoPlanes& planes) {
    if (!tile.isVisible() || tile.state().connectionState != screen::CameraLayer::kConnected) {
        reset();
        return false;
    }
    if (waitingForKey()) {
        if (!frame.isKeyFrame())
            return false;
        setWaitingForKey(false);
    }
    if (!decodeTilePicture(adapter, frame, planes)) {
        setWaitingForKey(true);
        return false;
    }
    return true;
}

void CameraFrameState::reset() {
    foundation::MutexLock lock(_mutex);
    _waitingForKey = true;
    _lastTick = 0;
    _lastTimestamp = 0;
    // Rung under the mutex, so that a pace whose ticket predates the ring also computed its
    // wait from the state before the reset.
    _resets.ring();
}

void CameraFrameState::restartPacing() {
    foundation::MutexLock lock(_mutex);
    _lastTick = 0;
    _lastTimestamp = 0;
}

std::optional<std::uint32_t> CameraFrameState::pace(std::uint32_t now, std::uint64_t timestampUs,
                                                    std::int32_t leadMs) {
    std::uint32_t wait = 0;
    std::optional<foundation::WakeUp::Ticket> ticket;
    {
        foundation::MutexLock lock(_mutex);
        ticket = _resets.ticket();
        if (_lastTick != 0 && _lastTimestamp != 0) {
            // A timestamp that went backwards gives a huge unsigned difference: not paced.
            const std::uint64_t mediaDelta = (timestampUs - _lastTimestamp) / 1000;
            if (mediaDelta <= kMaxWaitMs) {
                const std::int64_t early =
                    static_cast<std::int64_t>(mediaDelta) -
                    static_cast<std::int64_t>(foundation::tickDifference(_lastTick, now)) + leadMs;
                if (early > 0)
                    wait = static_cast<std::uint32_t>(std::min<std::int64_t>(early, kMaxWaitMs));
            }
        }
    }
    if (wait > 0)
        foundation::processClock().sleepUnless(wait, *ticket);
    foundation::MutexLock lock(_mutex);
    // A reset while the picture waited belongs to a stream that starts over at a key frame:
    // the picture is from before it, and recording it would pace the new stream against it.
    if (ticket->rung())
        return std::nullopt;
    // The picture leaves after the sleep; recording the arrival instead would shorten the next
    // picture's wait by this sleep and let a burst out in pairs.
    _lastTick = now + wait;
    _lastTimestamp = timestampUs;
    return wait;
}

std::optional<std::uint64_t> CameraFrameState::timestampOf(const codec::MediaFrame& frame) {
    return frame.timestampMicroseconds();
}

bool CameraFrameState::waitingForKey() const {
    foundation::MutexLock lock(_mutex);
    return _waitingForKey;
}

void CameraFrameState::setWaitingForKey(bool waiting) {
    foundation::MutexLock lock(_mutex);
    _waitingForKey = waiting;
}

std::uint32_t CameraFrameState::lastTick() const {
    foundation::MutexLock lock(_mutex);
    return _lastTick;
}

std::uint64_t CameraFrameState::lastTimestamp() const {
    foundation::MutexLock lock(_mutex);
    return _lastTimestamp;
}

}  // namespace velmora
