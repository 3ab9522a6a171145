#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace codec {

// The slice table in front of the coded data of a Hi3511 video payload, little-endian: u32
// count, then count u32 slice sizes. Only the first 256 sizes are kept (the recorders' limit);
// the count is kept as sent, so that size() tells how many bytes the table claims.
class VideoSliceInfo {
public:
    static constexpr std::size_t kMaxSlices = 256;

    // Reads the table from the start of bytes. False, changing nothing, when fewer than 4 bytes
    // are there. Sizes are read only as far as the bytes reach.
    bool readFrom(std::span<const std::uint8_t> bytes);

    std::uint32_t count() const { return _count; }
    // Bytes the table occupies by its count: 4 + 4 x count (64-bit, no overflow).
    std::uint64_t size() const { return 4 + 4 * std::uint64_t{_count}; }
    // The sizes read: at most min(count, 256) of them.
    std::span<const std::uint32_t> sizes() const { return {_sizes.data(), _sizesRead}; }

private:
    std::uint32_t _count = 0;
    std::size_t _sizesRead = 0;
    std::array<std::uint32_t, kMaxSlices> _sizes{};
};

}  // namespace codec
