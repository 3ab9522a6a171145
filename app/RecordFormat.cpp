/*
 * Converts text and identifiers to and from the byte layout of serialised records; each call moves
 * the buffer past what it handled, so fields must be read in the order they were written.
 */
#include "app/RecordFormat.h"

#include <array>
#include <cstdint>

namespace app {

namespace {
constexpr std::size_t kMaxTextBytes = 0xFFFE;
}

std::size_t serialTextSize(std::string_view text) {
    return 2 + text.size() + 1;
}

void writeSerialText(foundation::Buffer& buffer, std::string_view text) {
    if (text.size() > kMaxTextBytes) {
        throw RecordFormatException("a text too long for a serialised record");
    }
    // A text of 39999 bytes stores the length 40000 as a negative int16, which readSerialText
    // casts back to 40000.
    buffer.writeInt16(static_cast<std::int16_t>(text.size() + 1));
    buffer.write(text.data(), text.size());
    buffer.writeInt8(0);
}

std::string readSerialText(foundation::Buffer& buffer) {
    const auto length = static_cast<std::uint16_t>(buffer.readInt16());
    if (length == 0) {
        throw RecordFormatException("a string of length 0");
    }
    const std::uint8_t* bytes = buffer.advance(length);
    // This check also bounds the C string construction below, whose scan for a zero then cannot
    // leave the field.
    if (bytes[length - 1] != 0) {
        throw RecordFormatException("a string without its terminating zero");
    }
    // The text ends at its first zero, as a C string would.
    std::string text(reinterpret_cast<const char*>(bytes));
    return text;
}

void writeSerialId(foundation::Buffer& buffer, const foundation::UniqueID& id) {
    buffer.write(id.bytes().data(), foundation::UniqueID::kSize);
}

foundation::UniqueID readSerialId(foundation::Buffer& buffer) {
    std::array<std::uint8_t, foundation::UniqueID::kSize> bytes;
    buffer.readBytes(bytes.data(), bytes.size());
    return foundation::UniqueID::fromBytes(bytes);
}

}  // namespace app
