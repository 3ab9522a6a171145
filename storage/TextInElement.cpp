/*
 * Converts a text-in record between its 128-byte page form and memory. readAt and writeAt share
 * one set of offsets, so a change to the layout has to touch both. Text enters through setText,
 * which keeps it zero padded and ended.
 */
#include "storage/TextInElement.h"

#include <algorithm>
#include <cstring>

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void TextInElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kSize);
    _kind = r.u16(0);
    _sequence = r.u16(2);
    _source = r.u32(4);
    _channelMask = r.u32(8);
    _id = r.u64(16);
    _dateTime = r.dateTime(24);
    _linkPosition = r.position(32);
    _secondMask = r.u32(48);
    _sectionNumber = r.u32(52);
    _flags = r.u32(56);
    std::array<char, kTextSize> stored{};
    // The limit of 63 below gives a stored text without any zero its first 63 characters.
    std::memcpy(stored.data(), r.bytes(60), kTextSize);
    setText(std::string_view(stored.data(), ::strnlen(stored.data(), kTextSize - 1)));
}

void TextInElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    put16(buffer, offset + 0, _kind);
    put16(buffer, offset + 2, _sequence);
    put32(buffer, offset + 4, _source);
    put32(buffer, offset + 8, _channelMask);
    // Reserved bytes are zeroed so that no earlier page content stays in them.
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
    // Shifting a 32-bit value by 32 or more is undefined.
    if (bit >= 32) {
        return;
    }
    _flags = on ? (_flags | (1u << bit)) : (_flags & ~(1u << bit));
}

void TextInElement::setText(std::string_view text) {
    _text.fill('\0');
    const std::size_t end = text.find('\0');
    // Without a zero, find gives npos and drops out: 70 characters give min(70, 63) = 63.
    const std::size_t length = std::min(std::min(text.size(), end), kTextSize - 1);
    std::memcpy(_text.data(), text.data(), length);
}

}  // namespace storage
