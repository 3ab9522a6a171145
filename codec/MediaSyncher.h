#pragma once

#include <cstdint>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace codec {

// Paces the pictures of playback: it keeps an audio clock, fed by every audio frame handed to
// the player, and a video clock, anchored by the first picture asked about, and tells the
// playback media thread how many milliseconds a picture is early (positive: wait before
// drawing it) or late (negative). At normal speed with sound playing the pictures follow the
// sound; otherwise they follow the tick scaled by the playback speed. Live view does not use it.
//
// Times come in pairs: a tick (the 32-bit millisecond tick, which wraps; only differences taken
// by unsigned subtraction are used, so the wrap does no harm) and a media time in microseconds.
// A clock whose base tick or base time is 0 counts as not anchored: a clock anchored at media
// time 0 anchors again at the next report.
//
// Each clock re-anchors at its latest report once 60 s of tick have passed since its anchor.
// The audio clock is cleared by a gap of more than 0.5 s in the sound; the video clock by an
// error of more than 2 s; both when a picture lags the sound by more than 2 s, by a delay
// request at speed 0, or by reset().
//
// One mutex guards every operation, so the media thread and the UI thread may call at once.
// The lines "MEDIA SYNC: INIT AUDIO SYNC." and "MEDIA SYNC: INIT VIDEO SYNC." go to the debug
// trace, after the mutex is released, each time a clock goes from not anchored to anchored.
class MediaSyncher final : public foundation::ISingleton {
public:
    // Flags of reset().
    static constexpr int kAudioClock = 1;
    static constexpr int kVideoClock = 2;

    // The process-wide synchroniser, created on first use.
    static MediaSyncher& instance();

    // A synchroniser of its own with both clocks cleared, for callers (tests) that must not
    // share the process-wide one. Like every singleton it is listed until it is destroyed.
    MediaSyncher() = default;

    // Clears the audio clock (flag 1), the video clock (flag 2) or both (3).
    void reset(int flags);
    // An audio frame with media time `time` was handed to the player at `tick`.
    void audioArrived(std::uint32_t tick, std::uint64_t time);
    // The picture with media time `time` was drawn at `tick`.
    void videoShown(std::uint32_t tick, std::uint64_t time);
    // Milliseconds by which the picture with media time `time` is early at `tick` (negative:
    // late), for a playback speed of 1 (normal), 2, 4 ... 64 (faster), negative values for
    // reverse play and 0 for stopped (which clears both clocks and answers 0). Magnitudes other
    // than the powers of two up to 64 (3, 128, 2^31, ...) play as if at speed ±1. The answer
    // saturates at the limits of 32 bits.
    std::int32_t videoDelay(std::uint32_t tick, std::uint64_t time, std::int32_t speed);

private:
    struct Clock {
        std::uint32_t baseTick = 0;
        std::uint64_t baseTime = 0;
        std::uint32_t lastTick = 0;
        std::uint64_t lastTime = 0;

        bool anchored() const { return baseTick != 0 && baseTime != 0; }
        void anchor(std::uint32_t tick, std::uint64_t time) {
            baseTick = tick;
            baseTime = time;
        }
        void clear() { *this = Clock(); }
    };

    // Both run under the mutex; anchored tells whether the video clock was anchored anew.
    std::int64_t delayByAudio(std::uint32_t tick, std::uint64_t time) REQUIRES(_mutex);
    std::int64_t delayByVideo(std::uint32_t tick, std::uint64_t time, std::int32_t speed, bool& anchored)
        REQUIRES(_mutex);

    foundation::Mutex _mutex;
    Clock _audio GUARDED_BY(_mutex);
    Clock _video GUARDED_BY(_mutex);
};

}  // namespace codec
