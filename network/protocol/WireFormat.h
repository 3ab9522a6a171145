#pragma once

#include <cstddef>

#include "network/socket/ByteBuffer.h"

// The protocol's text encodings, shared by every record.
namespace network::wire {

// A protocol string into a field of capacity characters plus its zero: the whole string is
// consumed from the buffer, at most capacity characters are kept. The terminating byte on the
// wire must be zero (ByteBufferException 2 otherwise).
void readString(ByteBuffer& buffer, char* field, std::size_t capacity);

// A fixed text of n raw bytes, not terminated on the wire; field holds n + 1 bytes and is
// terminated after the nth.
void readFixedText(ByteBuffer& buffer, char* field, std::size_t n);
// Writes the n bytes of the field as they are.
void writeFixedText(ByteBuffer& buffer, const char* field, std::size_t n);

// Values that the client keeps only when they are among the known ones; anything else reads 0.
int keepIfWithin(int value, int low, int high);

// Copies at most capacity characters of text into field (capacity + 1 bytes) and terminates it.
void copyText(char* field, std::size_t capacity, const char* text);

}  // namespace network::wire
