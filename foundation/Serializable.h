#pragma once

#include <cstddef>

#include "foundation/Buffer.h"

namespace foundation {

// A record with a fixed byte layout that crosses a file or a drag block. Multi-byte fields use
// the buffer's byte order. read() and write() work at the buffer's position and advance it;
// readAt() and writeAt() work at an absolute offset and leave the position alone.
class ISerializable {
public:
    virtual ~ISerializable() = default;

    // Bytes of the serialised form.
    virtual std::size_t size() const = 0;
    virtual void readAt(const Buffer& buffer, std::size_t offset) = 0;
    virtual void read(Buffer& buffer) = 0;
    virtual void writeAt(Buffer& buffer, std::size_t offset) const = 0;
    virtual void write(Buffer& buffer) const = 0;
};

}  // namespace foundation
