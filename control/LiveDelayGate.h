#pragma once

#include <cstdint>

namespace velmora {

// Keeps one tile's live pictures within a bound of what the camera sees. At a picture's turn
// (when its decode worker comes to it) the gate decides whether it is shown or dropped:
//
// - a picture whose turn comes more than the bound after its arrival is dropped, and so is every
//   picture after it up to the next key frame, the first the decoder can start from again;
// - a key frame is always shown and ends a drop: it is the way back, and since the pictures
//   before it cost nothing to drop, the worker reaches it soon after its arrival;
// - a picture within the bound is shown however long ago the last key frame came, so a stream
//   whose key frames are far apart is never starved while the worker keeps up.
//
// Ticks are the injectable clock's wrapping milliseconds. Not thread-safe: the worker that owns
// the tile is its only user.
class LiveDelayGate {
public:
    static constexpr std::uint32_t kDefaultBoundMs = 500;

    explicit LiveDelayGate(std::uint32_t boundMs = kDefaultBoundMs) : _boundMs(boundMs) {}

    // True when the picture is to be shown; a false answer is a picture dropped to stay live.
    bool admit(std::uint32_t now, std::uint32_t arrival, bool keyFrame);
    bool dropping() const { return _dropping; }
    std::uint32_t boundMs() const { return _boundMs; }

private:
    std::uint32_t _boundMs;
    bool _dropping = false;
};

}  // namespace velmora
