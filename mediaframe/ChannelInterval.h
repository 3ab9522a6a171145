#pragma once

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"

namespace codec {

// The time range and cameras of a playback or section request: from and to, and a channel
// mask. A new record holds two unset DateTime values (an open interval) and an empty mask.
class ChannelInterval {
public:
    ChannelInterval() = default;
    ChannelInterval(const foundation::Interval& interval, foundation::BitMask32 channelMask)
        : _interval(interval), _channelMask(channelMask) {}
    ChannelInterval(const ChannelInterval&) = default;
    ChannelInterval& operator=(const ChannelInterval&) = default;

    const foundation::Interval& interval() const { return _interval; }
    void setInterval(const foundation::Interval& interval) { _interval = interval; }
    const foundation::DateTime& from() const { return _interval.from(); }
    void setFrom(const foundation::DateTime& from) { _interval.setFrom(from); }
    const foundation::DateTime& to() const { return _interval.to(); }
    void setTo(const foundation::DateTime& to) { _interval.setTo(to); }
    foundation::BitMask32 channelMask() const { return _channelMask; }
    void setChannelMask(foundation::BitMask32 mask) { _channelMask = mask; }

private:
    foundation::Interval _interval;
    foundation::BitMask32 _channelMask;
};

}  // namespace codec
