#include "codec/VideoSliceInfo.h"

#include <algorithm>

namespace codec {

namespace {

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

bool VideoSliceInfo::readFrom(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    _count = littleEndian32(bytes.data());
    _sizesRead = std::min<std::size_t>({_count, kMaxSlices, (bytes.size() - 4) / 4});
    for (std::size_t i = 0; i < _sizesRead; ++i) {
        _sizes[i] = littleEndian32(bytes.data() + 4 + 4 * i);
    }
    return true;
}

}  // namespace codec
