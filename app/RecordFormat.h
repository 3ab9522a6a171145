#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Buffer.h"
#include "foundation/Exception.h"
#include "foundation/UniqueID.h"

namespace app {

// A serialised record that does not hold together: a string of length 0, one that runs past
// the block or lacks its terminating zero, a text too long to be written.
class RecordFormatException : public foundation::Exception {
public:
    explicit RecordFormatException(std::string_view message,
                                   std::source_location where = std::source_location::current()) noexcept
        : Exception("RecordFormatException", 0, message, where) {}
};

// The string of a serialised record: a 16-bit length counting the terminating zero, the text
// bytes, then the zero.
std::size_t serialTextSize(std::string_view text);
// Throws RecordFormatException for a text of 65535 bytes or more.
void writeSerialText(foundation::Buffer& buffer, std::string_view text);
// Reads and checks one string. The buffer throws BufferBoundsException past its end.
std::string readSerialText(foundation::Buffer& buffer);

// An identifier as its 16 bytes in memory order.
void writeSerialId(foundation::Buffer& buffer, const foundation::UniqueID& id);
foundation::UniqueID readSerialId(foundation::Buffer& buffer);

}  // namespace app
