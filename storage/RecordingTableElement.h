/*
 * Holds one recording table entry as plain fields and moves it to and from page bytes through the
 * IRecordable interface. The table's backward walks follow prevPosition from entry to entry.
 * prevMask tells which channels ran just before the entry, so a stop, whose own mask is empty,
 * still says what it ended. The setters check nothing, so whoever fills an entry must keep its
 * links and masks consistent.
 */
#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "storage/IRecordable.h"
#include "storage/PagePosition.h"

namespace storage {

// One entry of the recording table ("RTBL"), 64 bytes: dateTime 8, mask u32,
// recordingSectionID u32, position 8, id u64, prevPosition 8, prevMask u32, 20 reserved.
// An empty mask marks a stop.
class RecordingTableElement final : public IRecordable {
public:
    static constexpr std::size_t kSize = 64;

    std::size_t headerSize() const override { return kSize; }
    std::uint32_t channelMask() const override { return _mask; }
    std::uint64_t id() const override { return _id; }
    bool marksPageChannels() const override { return true; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;

    const foundation::DateTime& dateTime() const { return _dateTime; }
    std::uint32_t mask() const { return _mask; }
    std::uint32_t recordingSectionID() const { return _recordingSectionID; }
    const PagePosition& position() const { return _position; }
    const PagePosition& prevPosition() const { return _prevPosition; }
    std::uint32_t prevMask() const { return _prevMask; }

    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setMask(std::uint32_t mask) { _mask = mask; }
    void setRecordingSectionID(std::uint32_t id) { _recordingSectionID = id; }
    void setPosition(const PagePosition& position) { _position = position; }
    void setId(std::uint64_t id) { _id = id; }
    void setPrevPosition(const PagePosition& position) { _prevPosition = position; }
    void setPrevMask(std::uint32_t mask) { _prevMask = mask; }

private:
    foundation::DateTime _dateTime;
    // Zero by default, so a fresh element counts as a stop until setMask gives it channels.
    std::uint32_t _mask = 0;
    std::uint32_t _recordingSectionID = 0;
    PagePosition _position;
    std::uint64_t _id = 0;
    // A null link ends a backward walk at this entry.
    PagePosition _prevPosition;
    std::uint32_t _prevMask = 0;
};

}  // namespace storage
