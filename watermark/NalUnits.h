#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "watermark/SyntaxTypes.h"

namespace watermark {

// One NAL unit of an Annex B access unit, as the H.264 decoder of libavcodec sees it.
struct NalUnit {
    NalHeader header;
    // The bytes after the header byte with the emulation-prevention bytes removed, up to where the
    // decoder ends the unit (trailing zero bytes included). Followed by RbspReader::kPadding zero
    // bytes. Valid until the splitter handles the next unit.
    std::span<const std::uint8_t> rbsp;
    // Bits of rbsp before the rbsp_stop_one_bit (trailing zero bytes and the stop bit excluded).
    std::size_t rbspBits;
    // Bytes of rbsp up to its last non-zero byte.
    std::size_t rbspLength;
    // The unit's bytes in the input, header byte included, as they stand (escaped).
    std::span<const std::uint8_t> raw;
};

// Splits an Annex B access unit into NAL units exactly as libavcodec's H.264 decoder does:
// units start after 00 00 01 (a 00 00 00 01 code is the same with a zero before it), end before
// the next 00 00 01 or 00 00 02, and lose every 03 that follows 00 00. A unit with
// forbidden_zero_bit set is dropped, as the decoder drops it. Fewer than 4 bytes left end the
// search.
//
// The splitter owns one buffer for the extracted bytes and reuses it: a unit that does not fit
// grows it to twice that unit (rounded up to 4 KiB, whatever else the access unit holds), and
// units up to that size need no allocation again.
class NalUnitSplitter {
public:
    NalUnitSplitter() = default;
    NalUnitSplitter(const NalUnitSplitter&) = delete;
    NalUnitSplitter& operator=(const NalUnitSplitter&) = delete;

    // Calls visit(const NalUnit&) for each unit of the access unit, in order.
    template <class Visit>
    void split(std::span<const std::uint8_t> accessUnit, Visit&& visit) {
        std::size_t offset = 0;
        while (accessUnit.size() - offset >= 4) {
            const std::uint8_t* begin = accessUnit.data() + offset;
            std::size_t length = accessUnit.size() - offset;
            while (!(begin[0] == 0 && begin[1] == 0 && begin[2] == 1)) {
                ++begin;
                --length;
                if (length < 4) {
                    return;
                }
            }
            begin += 3;
            length -= 3;
            NalUnit unit{};
            const std::size_t consumed = extract(begin, length, unit);
            offset = static_cast<std::size_t>(begin - accessUnit.data()) + consumed;
            if (consumed > 0 && (begin[0] & 0x80) == 0) {
                visit(static_cast<const NalUnit&>(unit));
            }
        }
    }

    // Bytes held for the extracted units.
    std::size_t capacity() const { return _capacity; }

private:
    // Extracts the unit that starts at begin; answers the input bytes it covers.
    std::size_t extract(const std::uint8_t* begin, std::size_t length, NalUnit& unit);
    // Room for `bytes` extracted bytes and the padding, the first `kept` carried over; answers
    // the buffer.
    std::uint8_t* reserve(std::size_t kept, std::size_t bytes);

    static constexpr std::size_t kSmallestBuffer = 4096;

    std::unique_ptr<std::uint8_t[]> _buffer;
    std::size_t _capacity = 0;
};

}  // namespace watermark
