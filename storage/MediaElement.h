#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "storage/IRecordable.h"

namespace storage {

// The stored header of one audio or video frame ("MDEA"), 64 bytes, followed directly by its
// payload (compressed data, then extension items). The layout is the media frame's header:
// kind u16, frameIndex u16, group u32, channelMask u32, dataLength u32, id u64, dateTime 8,
// width u16, height u16, timescale u32, timestamp u64, secondMask u32, extensionLength u32,
// 8 reserved. (The frame class calls offset 2 frameType and offset 4 auxiliary.)
//
// The element does not own its payload: it points at the caller's bytes, which must outlive
// writePayload. Reading reads the header only. Media headers are never rewritten in place, so
// writeAt does nothing. Sizes are 64-bit: a crafted header's lengths may pass 32 bits.
class MediaElement final : public TimelineLinkedElement {
public:
    static constexpr std::size_t kHeaderSize = 64;

    std::size_t headerSize() const override { return kHeaderSize; }
    std::size_t payloadSize() const override { return std::uint64_t{_dataLength} + _extensionLength; }
    bool marksPageChannels() const override { return _kind == 0; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void writeHeader(foundation::Buffer& buffer) const override;
    void writePayload(foundation::Buffer& buffer, std::size_t from, std::size_t length) const override;

    std::uint16_t kind() const { return _kind; }
    std::uint16_t frameIndex() const { return _frameIndex; }
    std::uint32_t group() const { return _group; }
    std::uint32_t dataLength() const { return _dataLength; }
    std::uint32_t extensionLength() const { return _extensionLength; }
    const foundation::DateTime& dateTime() const { return _dateTime; }
    std::uint16_t width() const { return _width; }
    std::uint16_t height() const { return _height; }
    std::uint32_t timescale() const { return _timescale; }
    std::uint64_t timestamp() const { return _timestamp; }
    std::uint32_t secondMask() const { return _secondMask; }
    const std::uint8_t* payload() const { return _payload; }
    bool isKeyFrame() const { return _frameIndex == 0; }

    void setKind(std::uint16_t kind) { _kind = kind; }
    void setFrameIndex(std::uint16_t index) { _frameIndex = index; }
    void setGroup(std::uint32_t group) { _group = group; }
    void setDataLength(std::uint32_t length) { _dataLength = length; }
    void setExtensionLength(std::uint32_t length) { _extensionLength = length; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setWidth(std::uint16_t width) { _width = width; }
    void setHeight(std::uint16_t height) { _height = height; }
    void setTimescale(std::uint32_t timescale) { _timescale = timescale; }
    void setTimestamp(std::uint64_t timestamp) { _timestamp = timestamp; }
    void setSecondMask(std::uint32_t mask) { _secondMask = mask; }
    // The caller's payload of dataLength + extensionLength bytes.
    void setPayload(const std::uint8_t* payload) { _payload = payload; }

private:
    void encode(foundation::Buffer& buffer, std::size_t offset) const;

    std::uint16_t _kind = 0;
    std::uint16_t _frameIndex = 0;
    std::uint32_t _group = 0;
    std::uint32_t _dataLength = 0;
    foundation::DateTime _dateTime;
    std::uint16_t _width = 0;
    std::uint16_t _height = 0;
    std::uint32_t _timescale = 0;
    std::uint64_t _timestamp = 0;
    std::uint32_t _secondMask = 0;
    std::uint32_t _extensionLength = 0;
    const std::uint8_t* _payload = nullptr;
};

}  // namespace storage
