#include "codec/MediaSyncher.h"

#include <limits>

#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"

namespace codec {

using foundation::MutexLock;
using foundation::tickDifference;

namespace {

constexpr std::uint64_t kAudioGapMicroseconds = 500000;
constexpr std::uint32_t kReanchorMilliseconds = 60000;
constexpr std::uint32_t kAudioFreshMilliseconds = 500;
constexpr std::int64_t kLimitMilliseconds = 2000;

// Microseconds of wall clock over a tick difference, kept in 32 bits: the clocks re-anchor
// every 60 s, far below the 71 minutes after which the product would wrap.
std::uint32_t elapsedMicroseconds(std::uint32_t baseTick, std::uint32_t tick) {
    return tickDifference(baseTick, tick) * 1000u;
}

// later - earlier as a signed 64-bit number. Media times are unsigned, and a difference
// against the playing direction (or a reverse clock near the start) is negative; the
// subtraction wraps in unsigned arithmetic, which the conversion reads back as signed.
std::int64_t signedDifference(std::uint64_t earlier, std::uint64_t later) {
    return static_cast<std::int64_t>(later - earlier);
}

// Speeds are powers of two up to 64; any other magnitude plays unscaled.
int shiftOfMagnitude(std::uint32_t magnitude) {
    switch (magnitude) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        case 32:
            return 5;
        case 64:
            return 6;
        default:
            return 0;
    }
}

// The speed is a word of the media block, so -2^31 must not be negated as a signed number.
std::uint32_t magnitudeOf(std::int32_t speed) {
    const auto bits = static_cast<std::uint32_t>(speed);
    return speed < 0 ? 0u - bits : bits;
}

std::int32_t saturated(std::int64_t milliseconds) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(milliseconds < lowest    ? lowest
                                     : milliseconds > highest ? highest
                                                              : milliseconds);
}

}  // namespace

MediaSyncher& MediaSyncher::instance() {
    return foundation::getInstance<MediaSyncher>();
}

void MediaSyncher::reset(int flags) {
    MutexLock lock(_mutex);
    if ((flags & kAudioClock) != 0) {
        _audio.clear();
    }
    if ((flags & kVideoClock) != 0) {
        _video.clear();
    }
}

void MediaSyncher::audioArrived(std::uint32_t tick, std::uint64_t time) {
    bool anchored = false;
    {
        MutexLock lock(_mutex);
        if (_audio.lastTime != 0 && time > _audio.lastTime &&
            time - _audio.lastTime > kAudioGapMicroseconds) {
            _audio.clear();
        }
        _audio.lastTick = tick;
        _audio.lastTime = time;
        if (!_audio.anchored()) {
            _audio.anchor(tick, time);
            anchored = true;
        } else if (tickDifference(_audio.baseTick, tick) > kReanchorMilliseconds) {
            _audio.anchor(tick, time);
        }
    }
    if (anchored) {
        foundation::tracePrintf("MEDIA SYNC: INIT AUDIO SYNC.");
    }
}

void MediaSyncher::videoShown(std::uint32_t tick, std::uint64_t time) {
    MutexLock lock(_mutex);
    _video.lastTick = tick;
    _video.lastTime = time;
    if (_video.anchored() && tickDifference(_video.baseTick, tick) > kReanchorMilliseconds) {
        _video.anchor(tick, time);
    }
}

std::int32_t MediaSyncher::videoDelay(std::uint32_t tick, std::uint64_t time, std::int32_t speed) {
    if (speed == 0) {
        reset(kAudioClock | kVideoClock);
        return 0;
    }
    bool anchored = false;
    std::int64_t delay = 0;
    {
        MutexLock lock(_mutex);
        // A cleared audio clock has a last tick of 0, which a tick in the first half second
        // after boot or after a wrap would otherwise count as fresh sound.
        const bool audioReported = _audio.lastTick != 0 || _audio.lastTime != 0;
        if (speed == 1 && audioReported && tickDifference(_audio.lastTick, tick) < kAudioFreshMilliseconds) {
            delay = delayByAudio(tick, time);
        } else {
            delay = delayByVideo(tick, time, speed, anchored);
        }
    }
    if (anchored) {
        foundation::tracePrintf("MEDIA SYNC: INIT VIDEO SYNC.");
    }
    return saturated(delay);
}

std::int64_t MediaSyncher::delayByAudio(std::uint32_t tick, std::uint64_t time) {
    const std::uint64_t audioNow = _audio.baseTime + elapsedMicroseconds(_audio.baseTick, tick);
    // The sound leads: the video clock anchors afresh when the sound stops.
    _video.anchor(0, 0);
    const std::int64_t delay = signedDifference(audioNow, time) / 1000;
    if (delay < -kLimitMilliseconds) {
        _audio.clear();
        _video.clear();
    }
    return delay;
}

std::int64_t MediaSyncher::delayByVideo(std::uint32_t tick, std::uint64_t time, std::int32_t speed,
                                        bool& anchored) {
    if (!_video.anchored()) {
        _video.anchor(tick, time);
        anchored = true;
        return 0;
    }
    const bool forward = speed > 0;
    const std::uint32_t magnitude = magnitudeOf(speed);
    const int shift = shiftOfMagnitude(magnitude);
    const std::uint64_t base = _video.baseTime;
    const std::uint32_t elapsed = elapsedMicroseconds(_video.baseTick, tick);

    // The wall clock since the anchor, in media time; in reverse it may pass below 0.
    const std::uint64_t clock = forward ? base + elapsed : base - elapsed;
    // The picture's media position scaled down to wall-clock time around the anchor.
    std::uint64_t target = time;
    if (magnitude != 1) {
        const auto scaled = static_cast<std::uint64_t>(forward ? signedDifference(base, time) >> shift
                                                               : signedDifference(time, base) >> shift);
        target = forward ? base + scaled : base - scaled;
    }
    const std::int64_t delay =
        (forward ? signedDifference(clock, target) : signedDifference(target, clock)) / 1000;

    if (delay < 0) {
        // A stream that went more than 2 s against the playing direction has jumped: follow it.
        const std::uint64_t back = forward ? _video.lastTime - time : time - _video.lastTime;
        const std::int32_t backMilliseconds =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(back)) / 1000;
        if (backMilliseconds > kLimitMilliseconds) {
            _video.anchor(tick, time);
            return delay;
        }
    }
    if (delay > kLimitMilliseconds || delay < -kLimitMilliseconds) {
        _video.clear();
    }
    return delay;
}

}  // namespace codec
