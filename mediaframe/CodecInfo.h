#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace codec {

// The codec codes a recorder puts in extension item 2 of every media frame: five
// four-character codes, the maker first ("HiSi", "ZELT", "T.I."), then the chip ("3511",
// "K780", "816x"), then three codes that are carried and never interpreted.
//
// Each code is four bytes in the order the stream holds them and is compared as the raw
// 32-bit word those bytes make in memory, so no byte order applies: the 20 bytes are copied
// as they are, whatever the order of the area that holds them.
class CodecInfo {
public:
    static constexpr std::size_t kSize = 20;
    static constexpr std::size_t kCodeCount = 5;

    constexpr CodecInfo() = default;
    constexpr CodecInfo(std::uint32_t maker, std::uint32_t chip) : _codes{maker, chip, 0, 0, 0} {}

    // The raw word of four characters as memory holds them ("HiSi" is 'H' in the lowest byte
    // on this little-endian host). A shorter text is padded with zero bytes; characters past
    // the fourth are ignored.
    static constexpr std::uint32_t fourCC(std::string_view text) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4 && i < text.size(); ++i) {
            word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
        }
        return word;
    }

    // Copies the 20 bytes in and out unchanged.
    void readFrom(std::span<const std::uint8_t, kSize> bytes) {
        std::memcpy(_codes.data(), bytes.data(), kSize);
    }
    void writeTo(std::span<std::uint8_t, kSize> bytes) const {
        std::memcpy(bytes.data(), _codes.data(), kSize);
    }

    constexpr std::uint32_t maker() const { return _codes[0]; }
    constexpr std::uint32_t chip() const { return _codes[1]; }
    // Code 0 is the maker, 1 the chip, 2 to 4 the carried ones; an index past 4 answers 0.
    constexpr std::uint32_t code(std::size_t index) const { return index < kCodeCount ? _codes[index] : 0; }
    constexpr void setMaker(std::uint32_t word) { _codes[0] = word; }
    constexpr void setChip(std::uint32_t word) { _codes[1] = word; }
    // An index past 4 changes nothing.
    constexpr void setCode(std::size_t index, std::uint32_t word) {
        if (index < kCodeCount) {
            _codes[index] = word;
        }
    }

    // A zero chip word means the frame names no usable codec.
    constexpr bool hasCodes() const { return chip() != 0; }

    constexpr bool operator==(const CodecInfo&) const = default;

private:
    std::array<std::uint32_t, kCodeCount> _codes{};
};

static_assert(sizeof(CodecInfo) == CodecInfo::kSize);

}  // namespace codec
