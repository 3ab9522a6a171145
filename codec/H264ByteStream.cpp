#include "codec/H264ByteStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/Trace.h"

namespace codec {

namespace {

// first_mb_in_slice right behind a slice's NAL header at index i; bytes past the end read as 0.
std::uint32_t firstMbAt(const std::uint8_t* data, std::size_t length, std::size_t i) {
    std::uint8_t word[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 && i + k < length; ++k) {
        word[k] = data[i + k];
    }
    return readUe(word);
}

// The scan of nextPicturePiece from index `from` with window `window` (the four bytes before
// `from`); the cap falls when i - capBase reaches kPieceScanCap.
int scanPiece(const std::uint8_t* data, std::size_t length, PieceScanState& state, std::size_t from,
              std::uint32_t window, std::size_t capBase) {
    for (std::size_t i = from; i < length; ++i) {
        const std::uint32_t tag = window & ~std::uint32_t{0xE0};
        if (tag == 0x101 || tag == 0x105) {
            const std::uint32_t mb = firstMbAt(data, length, i);
            if (state.seenUnit == 1 && mb <= state.lastFirstMb) {
                state.pieceLength = i - 4;
                state.lastFirstMb = mb;
                state.capped = false;
                state.stoppedAt = i;
                return 0;
            }
            state.lastFirstMb = mb;
            state.seenUnit = 1;
        } else if (tag >= 0x106 && tag <= 0x109) {
            if (state.seenUnit == 1) {
                state.pieceLength = i - 4;
                state.lastFirstMb = 0;
                state.capped = false;
                state.stoppedAt = i;
                return 0;
            }
            state.seenUnit = 1;
            state.lastFirstMb = 0;
        }
        window = (window << 8) | data[i];
        if (i - capBase == kPieceScanCap) {
            state.pieceLength = i - 3;
            state.capped = true;
            state.stoppedAt = i;
            return 0;
        }
    }
    state.pieceLength = length;
    state.capped = false;
    state.stoppedAt = length;
    return 0;
}

// The type names of the trace line.
const char* nalTypeName(unsigned type) {
    switch (type) {
        case 0:
            return "Unspecified";
        case 1:
            return "NonIDRPictureSlice";
        case 2:
            return "SliceDataPartitionA";
        case 3:
            return "SliceDataPartitionB";
        case 4:
            return "SliceDataPartitionC";
        case 5:
            return "IDRPictureSlice";
        case 6:
            return "SupplementalEnhancementInformation";
        case 7:
            return "SequenceParameterSet";
        case 8:
            return "PictureParameterSet";
        case 9:
            return "AccessUnitDelimiter";
        case 10:
            return "EndOfSequence";
        case 11:
            return "EndOfStream";
        case 12:
            return "FillerData";
        default:
            return "Reserved";
    }
}

}  // namespace

void splitAnnexBNalUnits(const std::uint8_t* data, std::size_t length, std::size_t scanLimit,
                         std::vector<NalUnitSpan>& collector) {
    if (data == nullptr || length == 0) {
        return;
    }
    // Below 3 bytes no start code fits; only the tail step runs.
    const std::size_t limit = length < 3 ? 0 : std::min(length - 3, scanLimit);
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < limit) {
        // Coded data is mostly non-zero bytes: jump to the next zero, every byte before it
        // moving the unit's end.
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data + i, 0, limit - i));
        if (zero == nullptr) {
            end = limit;
            break;
        }
        const auto at = static_cast<std::size_t>(zero - data);
        if (at > i) {
            end = at;
        }
        if (data[at + 1] == 0 && data[at + 2] == 1) {
            if (start < end) {
                collector.push_back({data + start, end - start});
            }
            // The unit begins at its header byte, which the scan steps over: it never moves the
            // unit's end.
            start = at + 3;
            i = at + 4;
            continue;
        }
        i = at + 1;
    }
    if (start < length) {
        std::size_t last = length;  // one past the last non-zero byte at or after start
        while (last > start && data[last - 1] == 0) {
            --last;
        }
        if (last > start) {
            collector.push_back({data + start, last - start});
        }
    }
}

void splitAnnexBNalUnits(const std::uint8_t* data, std::size_t length, std::vector<NalUnitSpan>& collector) {
    splitAnnexBNalUnits(data, length, length, collector);
}

int nextPicturePiece(const std::uint8_t* data, std::size_t length, PieceScanState& state) {
    if (data == nullptr || length <= 4) {
        return -1;
    }
    state.seenUnit = 0;
    state.lastFirstMb = 0;
    return scanPiece(data, length, state, 0, 0xFFFFFFFFu, 0);
}

int continuePicturePiece(const std::uint8_t* data, std::size_t length, PieceScanState& state) {
    if (data == nullptr || !state.capped || state.stoppedAt + 1 < 4 || state.stoppedAt >= length) {
        return -1;
    }
    const std::size_t from = state.stoppedAt + 1;
    const std::uint32_t window = std::uint32_t{data[from - 4]} << 24 | std::uint32_t{data[from - 3]} << 16 |
                                 std::uint32_t{data[from - 2]} << 8 | std::uint32_t{data[from - 1]};
    return scanPiece(data, length, state, from, window, from);
}

std::uint32_t readUe(const std::uint8_t bytes[4]) {
    const std::uint32_t word = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                               std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    if (word == 0) {
        return 0xFFFFFFFFu;
    }
    const int zeros = std::countl_zero(word);
    return ((word << zeros) >> (31 - zeros)) - 1;
}

void traceNalUnit(const NalUnitSpan& unit) {
    if (unit.data == nullptr || unit.length == 0) {
        return;
    }
    const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(unit.data));
    foundation::tracePrintf("%s (%u bytes) %x", nalTypeName(unit.type()), static_cast<unsigned>(unit.length),
                            address);
}

}  // namespace codec
