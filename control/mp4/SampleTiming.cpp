#include "control/mp4/SampleTiming.h"

namespace velmora::mp4 {

bool SampleTiming::next(std::uint64_t timestamp, std::uint32_t timescale, std::uint32_t& delta) {
    if (!_started) {
        _started = true;
        _lastTimestamp = timestamp;
        return false;
    }
    // A frame without a timescale is taken as counting milliseconds.
    const std::uint64_t scale = timescale == 0 ? kMillisecondsPerSecond : timescale;
    if (timestamp == _lastTimestamp) {
        delta = 1;
    } else if (timestamp < _lastTimestamp) {
        delta = _lastDelta == 0 ? 1 : _lastDelta;
    } else {
        const std::uint64_t elapsed = timestamp - _lastTimestamp;
        if (elapsed > 2 * scale) {
            delta = kGapDelta;
            _carry = 0;
        } else {
            const unsigned __int128 scaled =
                static_cast<unsigned __int128>(elapsed) * kMillisecondsPerSecond + _carry;
            const auto milliseconds = static_cast<std::uint64_t>(scaled / scale);
            _carry = static_cast<std::uint64_t>(scaled % scale);
            // Below one millisecond apart: still a step forward, so samples never share a time.
            delta = milliseconds == 0 ? 1 : static_cast<std::uint32_t>(milliseconds);
        }
    }
    _lastTimestamp = timestamp;
    _lastDelta = delta;
    _total += delta;
    return true;
}

}  // namespace velmora::mp4
