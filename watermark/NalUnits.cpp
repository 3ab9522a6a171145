#include "watermark/NalUnits.h"

#include <algorithm>
#include <cstring>

#include "watermark/RbspReader.h"

namespace watermark {

namespace {

// Where the unit that runs on at `from` ends: before the next 00 00 01 or 00 00 02, else at
// length.
std::size_t unitEnd(const std::uint8_t* source, std::size_t from, std::size_t length) {
    std::size_t at = from;
    while (at + 2 < length) {
        const void* zero = std::memchr(source + at, 0, length - 2 - at);
        if (zero == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - source);
        if (source[at + 1] == 0 && (source[at + 2] == 1 || source[at + 2] == 2)) {
            return at;
        }
        ++at;
    }
    return length;
}

}  // namespace

std::uint8_t* NalUnitSplitter::reserve(std::size_t kept, std::size_t bytes) {
    const std::size_t needed = bytes + RbspReader::kPadding;
    if (needed > _capacity) {
        // A stream's first key pictures are often its smallest (a camera's first second is
        // lighter): room for twice the unit lets the later ones fit, so that a decoder past its
        // first key picture allocates no more.
        const std::size_t wanted = 2 * needed;
        const std::size_t grown =
            std::max((wanted + kSmallestBuffer - 1) / kSmallestBuffer * kSmallestBuffer, kSmallestBuffer);
        auto buffer = std::make_unique<std::uint8_t[]>(grown);
        if (kept > 0) {
            std::memcpy(buffer.get(), _buffer.get(), kept);
        }
        _buffer = std::move(buffer);
        _capacity = grown;
    }
    return _buffer.get();
}

std::size_t NalUnitSplitter::extract(const std::uint8_t* source, std::size_t length, NalUnit& unit) {
    std::uint8_t* target = _buffer.get();
    std::size_t in = 0;
    std::size_t out = 0;
    bool ended = false;
    // 00 00 03 loses its 03; 00 00 01 and 00 00 02 end the unit. Only a zero byte can start
    // either, so the stretches between zero bytes are copied whole.
    while (in + 2 < length) {
        const void* zero = std::memchr(source + in, 0, length - 2 - in);
        if (zero == nullptr) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - source);
        // The stretch, then at most two bytes more before the next check. A unit that outgrows
        // the buffer is measured first, so that the buffer follows the largest unit, not the rest
        // of the access unit, and grows once for it.
        if (out + (at - in) + 2 + RbspReader::kPadding > _capacity) {
            target = reserve(out, out + std::max(unitEnd(source, in, length) - in, (at - in) + 2));
        }
        std::memcpy(target + out, source + in, at - in);
        out += at - in;
        in = at;
        if (source[in + 1] == 0 && source[in + 2] != 0 && source[in + 2] <= 3) {
            if (source[in + 2] == 3) {
                target[out++] = 0;
                target[out++] = 0;
                in += 3;
                continue;
            }
            ended = true;
            break;
        }
        target[out++] = source[in++];
    }
    if (!ended) {
        target = reserve(out, out + (length - in));
        std::memcpy(target + out, source + in, length - in);
        out += length - in;
        in = length;
    }
    target = reserve(out, out);
    std::memset(target + out, 0, RbspReader::kPadding);

    // The decoder's bit length: trailing zero bytes and the stop bit do not count.
    std::size_t last = out;
    while (last > 1 && target[last - 1] == 0) {
        --last;
    }
    std::size_t bits = 0;
    if (last > 1) {
        bits = (last - 1) * 8 - static_cast<std::size_t>(__builtin_ctz(target[last - 1])) - 1;
    }
    unit.header.refIdc = static_cast<std::uint8_t>((target[0] >> 5) & 3);
    unit.header.type = static_cast<std::uint8_t>(target[0] & 0x1F);
    unit.rbsp = std::span<const std::uint8_t>(target + 1, out > 0 ? out - 1 : 0);
    unit.rbspBits = bits;
    unit.rbspLength = last - 1;
    unit.raw = std::span<const std::uint8_t>(source, in);
    return in;
}

}  // namespace watermark
