/*
 * Builds H.264 bit strings and wraps them as NAL units. Every write ends in bits, which opens a
 * zeroed byte whenever _bits is a multiple of 8 and sets ones in it; appendNalUnit then escapes
 * finished payload bytes.
 */
#include "tools/h264kit/BitWriter.h"

namespace h264kit {

void BitWriter::bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (_bits % 8 == 0) {
            _bytes.push_back(0);
        }
        if (((value >> i) & 1) != 0) {
            _bytes.back() |= static_cast<std::uint8_t>(0x80 >> (_bits % 8));
        }
        ++_bits;
    }
}

void BitWriter::ue(std::uint32_t value) {
    // 64 bits wide, so 0xFFFFFFFF + 1 does not wrap. Value 3 gives coded 4 (binary 100), length 2
    // and the code 00100.
    const std::uint64_t coded = std::uint64_t{value} + 1;
    int length = 0;
    while ((coded >> length) > 1) {
        ++length;
    }
    bits(0, length);
    for (int i = length; i >= 0; --i) {
        bits(static_cast<std::uint32_t>((coded >> i) & 1), 1);
    }
}

void BitWriter::se(std::int32_t value) {
    ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1)
                 : static_cast<std::uint32_t>(-2 * std::int64_t{value}));
}

void BitWriter::copyBits(std::span<const std::uint8_t> source, std::size_t from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        flag(bitAt(source, from + i));
    }
}

void BitWriter::trailingBits() {
    flag(true);
    alignWithZeros();
}

void BitWriter::alignWithZeros() {
    while (_bits % 8 != 0) {
        flag(false);
    }
}

void appendNalUnit(std::vector<std::uint8_t>& out, std::uint8_t headerByte,
                   std::span<const std::uint8_t> rbsp) {
    out.insert(out.end(), {0, 0, 0, 1, headerByte});
    int zeros = 0;
    for (const std::uint8_t byte : rbsp) {
        // After two zeros a byte of 0 to 3 could imitate a start code: 00 00 01 goes out as 00 00
        // 03 01.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    if (zeros > 0) {
        out.push_back(3);  // an RBSP may not end in a zero byte on the wire
    }
}

}  // namespace h264kit
