/*
 * Moves text between buffers and char fields. A field being read into needs one byte beyond its
 * stated size for the terminator.
 */
#include "network/protocol/WireFormat.h"

#include <cstring>

namespace network::wire {

void readString(ByteBuffer& buffer, char* field, std::size_t capacity) {
    copyText(field, capacity, buffer.getString());
}

void readFixedText(ByteBuffer& buffer, char* field, std::size_t n) {
    buffer.get(field, static_cast<int>(n));
    field[n] = '\0';
}

void writeFixedText(ByteBuffer& buffer, const char* field, std::size_t n) {
    buffer.put(field, static_cast<int>(n));
}

int keepIfWithin(int value, int low, int high) {
    return value >= low && value <= high ? value : 0;
}

void copyText(char* field, std::size_t capacity, const char* text) {
    // Null or empty text leaves an empty field. With capacity 4, "abcdef" is kept as "abcd".
    const std::size_t length = text == nullptr ? 0 : strnlen(text, capacity);
    if (length > 0) {
        std::memcpy(field, text, length);
    }
    field[length] = '\0';
}

}  // namespace network::wire
