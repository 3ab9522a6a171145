#include "storage/TextInElement.h"

#include <algorithm>
#include <cstring>

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void TextInElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    require(buffer, offset, kSize);
    _kind = u16(buffer, offset + 0);
    _sequence = u16(buffer, offset + 2);
    _source = u32(buffer, offset + 4);
    _channelMask = u32(buffer, offset + 8);
    _id = u64(buffer, offset + 16);
    _dateTime = record_codec::dateTime(buffer, offset + 24);
    _linkPosition = position(buffer, offset + 32);
    _secondMask = u32(buffer, offset + 48);
    _sectionNumber = u32(buffer, offset + 52);
    _flags = u32(buffer, offset + 56);
    std::array<char, kTextSize> stored{};
    buffer.readBytesAt(offset + 60, stored.data(), kTextSize);
    setText(std::string_view(stored.data(), ::strnlen(stored.data(), kTextSize - 1)));
}

void TextInElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    put16(buffer, offset + 0, _kind);
    put16(buffer, offset + 2, _sequence);
    put32(buffer, offset + 4, _source);
    put32(buffer, offset + 8, _channelMask);
    buffer.fillAt(offset + 12, 0, 4);
    put64(buffer, offset + 16, _id);
    _dateTime.writeAt(buffer, offset + 24);
    putPosition(buffer, offset + 32, _linkPosition);
    buffer.fillAt(offset + 40, 0, 8);
    put32(buffer, offset + 48, _secondMask);
    put32(buffer, offset + 52, _sectionNumber);
    put32(buffer, offset + 56, _flags);
    buffer.writeAt(offset + 60, _text.data(), kTextSize);
    buffer.fillAt(offset + 124, 0, 4);
}

std::string_view TextInElement::text() const {
    return std::string_view(_text.data(), ::strnlen(_text.data(), kTextSize));
}

void TextInElement::setFlag(unsigned bit, bool on) {
    if (bit >= 32) {
        return;
    }
    _flags = on ? (_flags | (1u << bit)) : (_flags & ~(1u << bit));
}

void TextInElement::setText(std::string_view text) {
    _text.fill('\0');
    const std::size_t end = text.find('\0');
    const std::size_t length = std::min(std::min(text.size(), end), kTextSize - 1);
    std::memcpy(_text.data(), text.data(), length);
}

}  // namespace storage
