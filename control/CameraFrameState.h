#pragma once

#include <cstdint>
#include <optional>

#include "foundation/thread/Clock.h"
#include "foundation/thread/Mutex.h"

namespace codec {
class CodecAdapter;
class MediaFrame;
struct VideoPlanes;
}  // namespace codec

namespace screen {
class CameraLayer;
struct YuvPlanes;
}  // namespace screen

namespace velmora {

// The tiles a screen may count, whatever MaxCameraCount says: each road's per-tile state is
// sized for them.
inline constexpr int kCameraSlots = 64;

// Decodes a tile's picture with the tile's adapter (a frame without codes is a HiSilicon one);
// false when nothing is to be drawn: no adapter, a codec no decoder serves, or a decoder that
// failed, which is traced.
bool decodeTilePicture(codec::CodecAdapter* adapter, const codec::MediaFrame& frame,
                       codec::VideoPlanes& planes);

// A decoded frame's planes as a tile draws them: 4:2:0 at the frame's size, the luma rows the
// width apart. The planes stay the decoder's.
screen::YuvPlanes tilePicture(const codec::VideoPlanes& planes, const codec::MediaFrame& frame);

// Per screen camera: whether its media path waits for a key frame, and the pacing that draws
// live pictures at the pace of their timestamps rather than of their arrival.
class CameraFrameState {
public:
    // The longest pacing sleep, and the longest media gap that is still paced.
    static constexpr std::uint32_t kMaxWaitMs = 1000;

    CameraFrameState() = default;
    CameraFrameState(const CameraFrameState&) = delete;
    CameraFrameState& operator=(const CameraFrameState&) = delete;

    // Waits for a key frame again and restarts the pacing; a picture in its pacing sleep is
    // dropped, and the reset does not wait for its sleep. Any thread (the UI thread on a tile's
    // drop or a site's connection).
    void reset();
    // The next picture is drawn at once and paces those after it.
    void restartPacing();

    // Decodes the frame for the tile with its adapter, keeping the wait for a key frame: a tile
    // hidden or without a connected camera starts over, frames before the key frame are not
    // decoded, and a picture the decoder fails waits for the next key frame. False when nothing
    // is to be drawn.
    bool decodeFor(const screen::CameraLayer& tile, codec::CodecAdapter* adapter,
                   const codec::MediaFrame& frame, codec::VideoPlanes& planes);

    // Sleeps on the process clock while the picture is early, then records it. now is the
    // clock's tick at the picture's arrival, timestampUs its media time; lead (negative) lets
    // pictures come out that many milliseconds early. A picture more than a second after the
    // previous one, or before it, is drawn at once and restarts the pacing. Answers the
    // milliseconds slept, or nothing when a reset ended the sleep: the picture is then not to
    // be drawn, and the tile waits for its next key frame. The media thread of the tile.
    std::optional<std::uint32_t> pace(std::uint32_t now, std::uint64_t timestampUs, std::int32_t leadMs);

    // The frame's media time in microseconds, or nothing when it has no time scale: such a
    // picture is drawn without pacing.
    static std::optional<std::uint64_t> timestampOf(const codec::MediaFrame& frame);

    bool waitingForKey() const;
    void setWaitingForKey(bool waiting);
    std::uint32_t lastTick() const;
    std::uint64_t lastTimestamp() const;

private:
    mutable foundation::Mutex _mutex;
    bool _waitingForKey GUARDED_BY(_mutex) = true;
    std::uint32_t _lastTick GUARDED_BY(_mutex) = 0;  // 0: no picture paced yet
    std::uint64_t _lastTimestamp GUARDED_BY(_mutex) = 0;
    // Rung by every reset. The pacing sleeps outside the mutex, so that a reset (on the UI
    // thread) never waits out a sleep of up to a second; the ring ends the sleep instead.
    foundation::WakeUp _resets;
};

}  // namespace velmora
