#pragma once

#include <cstdint>

namespace velmora::mp4 {

// Turns frame timestamps of any timescale into millisecond sample durations.
//
// The delta of each frame is the exact elapsed time in milliseconds, rounded down, with the
// remainder carried to the next frame in units of the frame's timescale, so the sum of the
// deltas never drifts from the real duration by a millisecond or more, whatever the timescale
// (90 kHz at 25 or 30 frames per second included). The product is taken in 128 bits. A
// timestamp equal to the last gives 1; an earlier one repeats the last delta (1 when there is
// none); a gap of more than two seconds counts as 1000.
class SampleTiming {
public:
    static constexpr std::uint32_t kMillisecondsPerSecond = 1000;
    static constexpr std::uint32_t kGapDelta = 1000;

    // The duration the previous sample gets; the first sample only records its time and answers
    // nothing (false).
    bool next(std::uint64_t timestamp, std::uint32_t timescale, std::uint32_t& delta);
    void reset() { *this = SampleTiming(); }

    std::uint64_t totalDuration() const { return _total; }
    std::uint32_t lastDelta() const { return _lastDelta; }

private:
    bool _started = false;
    std::uint64_t _lastTimestamp = 0;
    std::uint32_t _lastDelta = 0;
    std::uint64_t _carry = 0;  // below the timescale
    std::uint64_t _total = 0;
};

}  // namespace velmora::mp4
