/*
 * Moves a media frame's fixed header between its fields and a byte buffer, and reaches the payload
 * through a borrowed pointer that reading a header leaves as it was. The header comes first and
 * setData after it, since the payload is checked against the lengths the header brought. Those
 * lengths also fix where the extension area starts, and the lookups by item type all reach it
 * through openExtensions.
 */
#include "mediaframe/MediaFrame.h"

#include <bit>
#include <cstring>
#include <limits>

namespace codec {

namespace {

// The last field is four bytes at 52, so the fields end at 56. readAt needs no more than that,
// while read also requires the reserved bytes up to 64.
constexpr std::size_t kFieldsSize = 56;

}  // namespace

std::size_t MediaFrame::size() const {
    return kHeaderSize + static_cast<std::size_t>(payloadSize());
}

void MediaFrame::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    // One checked copy, so a short buffer throws before any field has changed.
    std::uint8_t bytes[kFieldsSize];
    buffer.readBytesAt(offset, bytes, kFieldsSize);
    foundation::Buffer header(bytes, kFieldsSize, buffer.byteOrder());
    _kind = static_cast<std::uint16_t>(header.readInt16At(0));
    _frameType = static_cast<std::uint16_t>(header.readInt16At(2));
    _auxiliary = static_cast<std::uint32_t>(header.readInt32At(4));
    _channelMask.setValue(static_cast<std::uint32_t>(header.readInt32At(8)));
    _dataLength = static_cast<std::uint32_t>(header.readInt32At(12));
    _id = static_cast<std::uint64_t>(header.readInt64At(16));
    _dateTime.readAt(header, 24);
    _width = static_cast<std::uint16_t>(header.readInt16At(32));
    _height = static_cast<std::uint16_t>(header.readInt16At(34));
    _timescale = static_cast<std::uint32_t>(header.readInt32At(36));
    _timestamp = static_cast<std::uint64_t>(header.readInt64At(40));
    _secondMask.setValue(static_cast<std::uint32_t>(header.readInt32At(48)));
    _extensionLength = static_cast<std::uint32_t>(header.readInt32At(52));
}

void MediaFrame::read(foundation::Buffer& buffer) {
    const std::size_t at = buffer.position();
    // The reserved bytes are skipped, but they belong to the header and must be there.
    buffer.pointerAt(at, kHeaderSize);
    readAt(buffer, at);
    buffer.setPosition(at + kHeaderSize);
}

void MediaFrame::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    // Zeroing the array is what makes bytes 56 to 63 zero, as no write below touches them.
    std::uint8_t bytes[kHeaderSize] = {};
    foundation::Buffer header(bytes, kHeaderSize, buffer.byteOrder());
    header.writeInt16At(0, static_cast<std::int16_t>(_kind));
    header.writeInt16At(2, static_cast<std::int16_t>(_frameType));
    header.writeInt32At(4, static_cast<std::int32_t>(_auxiliary));
    header.writeInt32At(8, static_cast<std::int32_t>(_channelMask.value()));
    header.writeInt32At(12, static_cast<std::int32_t>(_dataLength));
    header.writeInt64At(16, static_cast<std::int64_t>(_id));
    _dateTime.writeAt(header, 24);
    header.writeInt16At(32, static_cast<std::int16_t>(_width));
    header.writeInt16At(34, static_cast<std::int16_t>(_height));
    header.writeInt32At(36, static_cast<std::int32_t>(_timescale));
    header.writeInt64At(40, static_cast<std::int64_t>(_timestamp));
    header.writeInt32At(48, static_cast<std::int32_t>(_secondMask.value()));
    header.writeInt32At(52, static_cast<std::int32_t>(_extensionLength));
    buffer.writeAt(offset, bytes, kHeaderSize);
}

void MediaFrame::write(foundation::Buffer& buffer) const {
    writeHeader(buffer);
}

void MediaFrame::writeHeader(foundation::Buffer& stream) const {
    const std::size_t at = stream.position();
    writeAt(stream, at);
    stream.setPosition(at + kHeaderSize);
}

void MediaFrame::writePayload(foundation::Buffer& stream, std::size_t offset, std::size_t length) const {
    const std::uint64_t payload = payloadSize();
    if (length == 0) {
        return;
    }
    // Testing the offset first keeps payload - offset from wrapping. With a payload of 100, offset
    // 90 and length 20 throw because only 10 bytes remain.
    if (_data == nullptr || offset > payload || length > payload - offset) {
        throw foundation::BufferBoundsException(offset, length, _data == nullptr ? 0 : payload);
    }
    stream.write(_data + offset, length);
}

bool MediaFrame::setData(std::span<const std::uint8_t> payload) {
    if (!fitsIn(payload.size())) {
        // Dropping the old pointer keeps the current lengths from being applied to an earlier,
        // smaller payload. Lengths of 1000 and 24 refuse 1023 bytes and accept 1024.
        _data = nullptr;
        return false;
    }
    _data = payload.data();
    return true;
}

int MediaFrame::channel() const {
    const std::uint32_t mask = _channelMask.value();
    // A mask of 0x10 gives 4; 0 and 0x11 both give -1.
    return std::has_single_bit(mask) ? std::countr_zero(mask) : -1;
}

std::optional<std::uint64_t> MediaFrame::timestampMicroseconds() const {
    if (_timescale == 0) {
        return std::nullopt;
    }
    // In 128 bits the product cannot overflow: a 64-bit timestamp times 10^6 stays below 2^84.
    const unsigned __int128 microseconds =
        static_cast<unsigned __int128>(_timestamp) * kMicrosecondsPerSecond / _timescale;
    // Must come before the cast, which would silently drop the high bits, as with the largest
    // timestamp and a timescale of 1.
    if (microseconds > std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(microseconds);
}

bool MediaFrame::openExtensions(ExtensionList& list) const {
    if (_extensionLength == 0 || _data == nullptr) {
        return false;
    }
    // The area has no offset of its own: it begins right after the coded data, so both lengths
    // must already match the payload.
    list.open(_data + _dataLength, _extensionLength);
    return true;
}

bool MediaFrame::findExtension(std::uint16_t type, ExtensionItem& item) const {
    ExtensionList list;
    if (!openExtensions(list)) {
        // No search runs on this path, so the item is cleared here lest it keep the result of an
        // earlier lookup.
        item.clear();
        return false;
    }
    return list.find(type, item);
}

bool MediaFrame::hasExtension(std::uint16_t type) const {
    ExtensionItem item;
    return findExtension(type, item);
}

std::string MediaFrame::textOf(std::uint16_t type) const {
    ExtensionItem item;
    return findExtension(type, item) ? item.text() : std::string();
}

std::string MediaFrame::titleText() const {
    return textOf(kTitleItem);
}

std::string MediaFrame::gpsSentence() const {
    return textOf(kGpsItem);
}

std::string MediaFrame::itemText() const {
    return textOf(kTextItem);
}

bool MediaFrame::codecInfo(CodecInfo& info) const {
    ExtensionItem item;
    // The length test guards first() below, which requires at least kSize bytes; a longer item is
    // accepted and its tail ignored.
    if (!findExtension(kCodecInfoItem, item) || item.length() < CodecInfo::kSize) {
        return false;
    }
    info.readFrom(item.bytes().first<CodecInfo::kSize>());
    return true;
}

bool MediaFrame::itemWords(std::array<std::uint32_t, 3>& words) const {
    // The list is kept here, instead of calling findExtension, because its byte order is needed to
    // decode the words.
    ExtensionList list;
    ExtensionItem item;
    if (!openExtensions(list) || !list.find(kWordsItem, item) || item.length() < 3 * sizeof(std::uint32_t)) {
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t word;
        // Copied bytewise because the value may lie at an unaligned address.
        std::memcpy(&word, item.value() + i * sizeof word, sizeof word);
        // The loaded word is taken as little-endian, so a big-endian area needs the swap: bytes 00
        // 00 00 05 load as 0x05000000 and become 5.
        words[i] = list.byteOrder() == foundation::kLittleEndian ? word : foundation::byteSwap32(word);
    }
    return true;
}

}  // namespace codec
