#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "storage/IRecordable.h"
#include "storage/PagePosition.h"

namespace storage {

// One entry of the time index ("TIML"), 64 bytes: kind u16, frameIndex u16, group u32,
// channelMask u32, secondMask u32, dateTime 8, id u64, mediaPosition 8, previousPosition 8,
// mediaSize u32, 12 reserved.
class TimelineElement final : public IRecordable {
public:
    static constexpr std::size_t kSize = 64;

    std::size_t headerSize() const override { return kSize; }
    std::uint32_t channelMask() const override { return _channelMask; }
    std::uint64_t id() const override { return _id; }
    bool marksPageChannels() const override { return _kind == 0; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void writeHeader(foundation::Buffer& buffer) const override;

    std::uint32_t kind() const { return _kind; }
    std::uint16_t frameIndex() const { return _frameIndex; }
    std::uint32_t group() const { return _group; }
    std::uint32_t secondMask() const { return _secondMask; }
    const foundation::DateTime& dateTime() const { return _dateTime; }
    const PagePosition& mediaPosition() const { return _mediaPosition; }
    const PagePosition& previousPosition() const { return _previousPosition; }
    std::uint32_t mediaSize() const { return _mediaSize; }

    void setKind(std::uint32_t kind) { _kind = kind; }
    void setFrameIndex(std::uint16_t index) { _frameIndex = index; }
    void setGroup(std::uint32_t group) { _group = group; }
    void setChannelMask(std::uint32_t mask) { _channelMask = mask; }
    void setSecondMask(std::uint32_t mask) { _secondMask = mask; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setId(std::uint64_t id) { _id = id; }
    void setMediaPosition(const PagePosition& position) { _mediaPosition = position; }
    void setPreviousPosition(const PagePosition& position) { _previousPosition = position; }
    void setMediaSize(std::uint32_t size) { _mediaSize = size; }

private:
    std::uint32_t _kind = 0;
    std::uint32_t _group = 0;
    foundation::DateTime _dateTime;
    std::uint64_t _id = 0;
    std::uint32_t _channelMask = 0;
    std::uint32_t _secondMask = 0;
    std::uint32_t _mediaSize = 0;
    PagePosition _mediaPosition;
    PagePosition _previousPosition;
    std::uint16_t _frameIndex = 0;
};

}  // namespace storage
