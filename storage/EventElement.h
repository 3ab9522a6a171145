/*
 * Holds one event in memory and presents it to the track code as an IRecordable, with the media ID
 * as its ID and the channel field as its channel mask. The setters store what they are given
 * without a check, and readAt and writeAt carry the fields from and to a page buffer.
 */
#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "storage/IRecordable.h"
#include "storage/PagePosition.h"

namespace storage {

// One stored event ("EVNT"), 64 bytes: type byte, eventID byte, 2 reserved, channel u32,
// mediaID u64 (the element's id), dateTime 8, timelinePosition 8, recordingSectionID u32,
// 28 reserved. Types: 1 VideoLoss, 2 Motion, 3 Sensor, 4 TextIn, 5 Panic, 6 Gravity.
class EventElement final : public IRecordable {
public:
    static constexpr std::size_t kSize = 64;

    std::size_t headerSize() const override { return kSize; }
    // The channel is already a bit mask, not a camera index, so it is passed on without a shift.
    std::uint32_t channelMask() const override { return _channel; }
    std::uint64_t id() const override { return _mediaID; }
    bool marksPageChannels() const override { return true; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;

    std::uint32_t type() const { return _type; }
    std::uint8_t eventID() const { return _eventID; }
    std::uint32_t channel() const { return _channel; }
    std::uint64_t mediaID() const { return _mediaID; }
    const foundation::DateTime& dateTime() const { return _dateTime; }
    const PagePosition& timelinePosition() const { return _timelinePosition; }
    std::uint32_t recordingSectionID() const { return _recordingSectionID; }

    void setType(std::uint32_t type) { _type = type; }
    void setEventID(std::uint8_t id) { _eventID = id; }
    void setChannel(std::uint32_t channel) { _channel = channel; }
    void setMediaID(std::uint64_t id) { _mediaID = id; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setTimelinePosition(const PagePosition& position) { _timelinePosition = position; }
    void setRecordingSectionID(std::uint32_t id) { _recordingSectionID = id; }

private:
    // Wider than its one byte on disk. EventTrack::matches accepts no type of 32 or more.
    std::uint32_t _type = 0;
    foundation::DateTime _dateTime;
    std::uint32_t _channel = 0;
    // EventTrack::changeTimelineInfo rewrites the page in it when a timeline page is replaced; the
    // offset stays.
    PagePosition _timelinePosition;
    std::uint64_t _mediaID = 0;
    std::uint32_t _recordingSectionID = 0;
    std::uint8_t _eventID = 0;
};

}  // namespace storage
