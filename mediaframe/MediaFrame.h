#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "foundation/Serializable.h"
#include "mediaframe/CodecInfo.h"
#include "mediaframe/ExtensionList.h"

namespace codec {

// One audio or video frame: a 64-byte header and a payload of dataLength bytes of coded data
// followed by extensionLength bytes of extension area (see ExtensionList).
//
// Serialised header, every field in the byte order of the stream it crosses (the media queue
// and the storage use little-endian host order):
//   0 u16 kind (0 video, 1 audio)      2 u16 frameType (0 key frame)   4 u32 auxiliary
//   8 u32 channelMask                 12 u32 dataLength               16 u64 id
//  24 DateTime (8 bytes)              32 u16 width                    34 u16 height
//  36 u32 timescale                   40 u64 timestamp                48 u32 secondMask
//  52 u32 extensionLength             56 8 reserved bytes, written as zero, ignored when read
//
// The frame never owns its payload: it points into memory the receiver holds (a packet, a
// queue block, a storage page), which must stay valid and unchanged while the frame is used.
// The header's lengths come from the sender. A receiver that holds n payload bytes checks
// them with fitsIn(n), or sets the payload with the checked setData(payload), before using
// the payload; everything that reads the payload (extension lookups, writePayload) relies on
// that check. The extension lookups themselves never read outside the extension area and never
// throw; the stream operations throw foundation::BufferBoundsException when the stream is too
// short, and change nothing then.
//
// A frame is built and used on one thread.
class MediaFrame : public foundation::ISerializable {
public:
    static constexpr std::size_t kHeaderSize = 64;
    static constexpr std::uint16_t kVideo = 0;
    static constexpr std::uint16_t kAudio = 1;
    static constexpr std::uint32_t kMicrosecondsPerSecond = 1000000;

    MediaFrame() = default;
    MediaFrame(const MediaFrame&) = default;
    MediaFrame& operator=(const MediaFrame&) = default;
    ~MediaFrame() override = default;

    // 64 + dataLength + extensionLength.
    std::size_t size() const override;
    // The header at offset, leaving the buffer's position alone. The payload pointer is kept.
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    // The header at the position, which then moves past its 64 bytes.
    void read(foundation::Buffer& buffer) override;
    // The 64 header bytes at offset, leaving the position alone.
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    // Same as writeHeader.
    void write(foundation::Buffer& buffer) const override;

    virtual foundation::DateTime dateTime() const { return _dateTime; }
    virtual std::size_t headerSize() const { return kHeaderSize; }
    // dataLength + extensionLength, without overflow.
    virtual std::uint64_t payloadSize() const { return std::uint64_t{_dataLength} + _extensionLength; }
    virtual foundation::BitMask32 channelMask() const { return _channelMask; }
    virtual std::uint64_t id() const { return _id; }
    // The 56 header bytes at the position, then 8 zero bytes: always 64 bytes, written whole or
    // not at all.
    virtual void writeHeader(foundation::Buffer& stream) const;
    // length payload bytes from offset bytes into the payload, at the stream's position.
    // Throws foundation::BufferBoundsException, writing nothing, when that range is not inside
    // the payload (payloadSize bytes) or the frame has no payload.
    virtual void writePayload(foundation::Buffer& stream, std::size_t offset, std::size_t length) const;

    // The payload: coded data, then the extension area. Unchecked: the caller vouches that
    // payloadSize() bytes are readable there.
    void setData(const std::uint8_t* payload) { _data = payload; }
    // Checked: points the frame at payload when dataLength + extensionLength fit in it and
    // answers true; otherwise the frame is left without payload and the answer is false.
    bool setData(std::span<const std::uint8_t> payload);
    const std::uint8_t* data() const { return _data; }
    // The coded data: the payload's first dataSize() bytes; empty when the frame has no payload.
    std::span<const std::uint8_t> codedData() const {
        return _data != nullptr ? std::span<const std::uint8_t>(_data, _dataLength)
                                : std::span<const std::uint8_t>();
    }
    // Whether dataLength + extensionLength fit in payloadBytes.
    bool fitsIn(std::size_t payloadBytes) const { return payloadSize() <= payloadBytes; }

    std::uint16_t kind() const { return _kind; }
    void setKind(std::uint16_t kind) { _kind = kind; }
    std::uint16_t frameType() const { return _frameType; }
    void setFrameType(std::uint16_t frameType) { _frameType = frameType; }
    bool isKeyFrame() const { return _frameType == 0; }
    std::uint32_t auxiliary() const { return _auxiliary; }
    void setAuxiliary(std::uint32_t auxiliary) { _auxiliary = auxiliary; }
    void setChannelMask(foundation::BitMask32 mask) { _channelMask = mask; }
    // The header's dataLength: bytes of coded data at the start of the payload.
    std::uint32_t dataSize() const { return _dataLength; }
    void setDataSize(std::uint32_t dataLength) { _dataLength = dataLength; }
    void setId(std::uint64_t id) { _id = id; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    std::uint16_t width() const { return _width; }
    void setWidth(std::uint16_t width) { _width = width; }
    std::uint16_t height() const { return _height; }
    void setHeight(std::uint16_t height) { _height = height; }
    std::uint32_t timescale() const { return _timescale; }
    void setTimescale(std::uint32_t timescale) { _timescale = timescale; }
    std::uint64_t timestamp() const { return _timestamp; }
    void setTimestamp(std::uint64_t timestamp) { _timestamp = timestamp; }
    foundation::BitMask32 secondMask() const { return _secondMask; }
    void setSecondMask(foundation::BitMask32 mask) { _secondMask = mask; }
    std::uint32_t extensionLength() const { return _extensionLength; }
    void setExtensionLength(std::uint32_t extensionLength) { _extensionLength = extensionLength; }

    // The camera index i when the channel mask is exactly 1 << i, else -1 (no bit, or several).
    int channel() const;

    // The timestamp in microseconds, exactly: timestamp x 1000000 / timescale, rounded down,
    // for every timescale above 0. Empty when the frame has no usable time: timescale 0, or a
    // result that does not fit 64 bits. The one conversion of media time: pacing and the media
    // path use it and add none of their own.
    std::optional<std::uint64_t> timestampMicroseconds() const;

    // Extension lookups: the first item of that type among the whole items of the area; a
    // frame with extensionLength 0 or without payload has none.
    bool hasExtension(std::uint16_t type) const;
    bool findExtension(std::uint16_t type, ExtensionItem& item) const;
    // Item 1, the camera title (UTF-8), or an empty text.
    std::string titleText() const;
    // Item 6, the GPS sentence, or an empty text.
    std::string gpsSentence() const;
    // Item 8, or an empty text.
    std::string itemText() const;
    // Item 2 copied into info; info stays untouched when the item is absent or shorter than
    // 20 bytes.
    bool codecInfo(CodecInfo& info) const;
    // Item 7 as three u32 values in the area's byte order; words stay untouched when the item is
    // absent or shorter than 12 bytes.
    bool itemWords(std::array<std::uint32_t, 3>& words) const;

private:
    // Opens the extension area over the payload; false when there is none.
    bool openExtensions(ExtensionList& list) const;
    std::string textOf(std::uint16_t type) const;

    std::uint16_t _kind = 0;
    std::uint16_t _frameType = 0;
    std::uint32_t _auxiliary = 0;
    foundation::BitMask32 _channelMask;
    std::uint32_t _dataLength = 0;
    std::uint64_t _id = 0;
    foundation::DateTime _dateTime;
    std::uint16_t _width = 0;
    std::uint16_t _height = 0;
    std::uint32_t _timescale = 0;
    std::uint64_t _timestamp = 0;
    foundation::BitMask32 _secondMask;
    std::uint32_t _extensionLength = 0;
    const std::uint8_t* _data = nullptr;
};

}  // namespace codec
