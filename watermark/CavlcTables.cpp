/*
 * Builds the lookup tables for the CAVLC codes of H.264 residual blocks, once, on the first call
 * of cavlcTables(). The constant arrays hold code lengths and bits, indexed by symbol; tableFrom
 * turns them into two-level VlcTables, and fillFlat into single-lookup byte tables for the short
 * codes. From those, fillTrailingOnesTails and fillBlockShapes precompute multi-code results by
 * running the decoder over all bit patterns of a fixed width, with PatternBits as the reader. That
 * makes the order in buildTables matter: the total_zeros and run_before tables must exist before
 * anything is derived from them.
 */
#include "watermark/CavlcTables.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace watermark {

// Works in three passes: find the longest code under each root prefix, reserve leaf space for
// those prefixes, then write the codes. Space has to be reserved first because a leaf position
// depends on the final subBits of its prefix. The codes must be prefix-free; otherwise a short
// code would overwrite root entries that belong to longer ones.
VlcTable::VlcTable(std::span<const VlcCode> codes) {
    // Longest code below each root prefix, which sizes that prefix's second-level table.
    std::array<std::uint8_t, 1u << kRootBits> longest{};
    for (const VlcCode& code : codes) {
        if (code.length > kRootBits) {
            // The first kRootBits bits of the code, since bits is right-aligned and its top bit
            // comes first in the stream.
            const std::uint32_t prefix = code.bits >> (code.length - kRootBits);
            longest[prefix] = std::max(longest[prefix], code.length);
        }
    }
    for (std::uint32_t prefix = 0; prefix < longest.size(); ++prefix) {
        if (longest[prefix] != 0) {
            Entry& root = _root[prefix];
            root.subBits = static_cast<std::uint8_t>(longest[prefix] - kRootBits);
            // The block of this prefix starts where the previous one ended. The offset is kept in
            // 16 bits, so all leaves together must stay within that range.
            root.subOffset = static_cast<std::uint16_t>(_leaves.size());
            _leaves.resize(_leaves.size() + (std::size_t{1} << root.subBits));
        }
    }
    for (const VlcCode& code : codes) {
        if (code.length <= kRootBits) {
            const std::uint32_t spare = kRootBits - code.length;
            const std::uint32_t first = static_cast<std::uint32_t>(code.bits) << spare;
            // The bits after a short code can be anything, so it is repeated for each of their
            // values: a code two bits shorter than kRootBits fills four neighbouring root entries.
            for (std::uint32_t i = 0; i < (1u << spare); ++i) {
                Entry& entry = _root[first + i];
                entry.symbol = code.symbol;
                entry.length = code.length;
            }
        } else {
            const std::uint32_t tailLength = code.length - kRootBits;
            const std::uint32_t prefix = code.bits >> tailLength;
            const Entry root = _root[prefix];
            // Bits by which this code is shorter than the longest one under its prefix. With
            // subBits 4 and a two-bit tail of 10, spare is 2 and the code fills leaves 8 to 11 of
            // the block.
            const std::uint32_t spare = root.subBits - tailLength;
            const std::uint32_t tail = code.bits & ((1u << tailLength) - 1);
            const std::uint32_t first = root.subOffset + (tail << spare);
            for (std::uint32_t i = 0; i < (1u << spare); ++i) {
                Entry& entry = _leaves[first + i];
                entry.symbol = code.symbol;
                // The full code length, root bits included, so a reader can advance by it
                // whichever level the entry came from.
                entry.length = code.length;
            }
        }
    }
}

namespace {

// Table 9-5, by TotalCoeff (rows 0..16) and TrailingOnes (columns 0..3): code lengths and bits
// for the four nC ranges 0-1, 2-3, 4-7 and 8+. A length of 0 means no code.
constexpr std::uint8_t kCoeffTokenLength[4][4 * 17] = {
    {1,  0,  0,  0,  6,  2,  0,  0,  8,  6,  3,  0,  9,  8,  7,  5,  10, 9,  8,  6,  11, 10, 9,
     7,  13, 11, 10, 8,  13, 13, 11, 9,  13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15,
     14, 14, 15, 15, 15, 14, 16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2,  0,  0,  0,  6,  2,  0,  0,  6,  5,  3,  0,  7,  6,  6,  4,  8,  6,  6,  4,  8,  7,  7,
     5,  9,  8,  8,  6,  11, 9,  9,  6,  11, 11, 11, 7,  12, 11, 11, 9,  12, 12, 12, 11, 12, 12,
     12, 11, 13, 13, 13, 12, 13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0,  0, 6, 5, 4,  0,  6,  5,  5,  4,  7,  5,  5,  4,  7,  5, 5,
     4, 7, 6, 6, 4, 7, 6,  6, 4, 8, 7,  7,  5,  8,  8,  7,  6,  9,  8,  8,  7,  9, 9,
     8, 8, 9, 9, 9, 8, 10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {6, 0, 0, 0, 6, 6, 0, 0, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
};
// Right-aligned code values at the same positions as the lengths; the leading zeros come from the
// length. In the first row, position 4 (TotalCoeff 1, TrailingOnes 0) has length 6 and value 5,
// the code 000101.
constexpr std::uint8_t kCoeffTokenBits[4][4 * 17] = {
    {1, 0,  0,  0,  5,  1,  0,  0, 7, 4,  1,  0,  7,  6,  5,  3,  7, 6,  5,  3,  7,  6,  5,
     4, 15, 6,  5,  4,  11, 14, 5, 4, 8,  10, 13, 4,  15, 14, 9,  4, 11, 10, 13, 12, 15, 14,
     9, 12, 11, 10, 13, 8,  15, 1, 9, 12, 11, 14, 13, 8,  7,  10, 9, 12, 4,  6,  5,  8},
    {3, 0, 0,  0,  11, 2,  0,  0,  7, 7,  3,  0,  7, 10, 9,  5, 7,  6,  5,  4,  4,  6, 5,
     6, 7, 6,  5,  8,  15, 6,  5,  4, 11, 14, 13, 4, 15, 10, 9, 4,  11, 14, 13, 12, 8, 10,
     9, 8, 15, 14, 13, 12, 11, 10, 9, 12, 7,  11, 6, 8,  9,  8, 10, 1,  7,  6,  5,  4},
    {15, 0,  0,  0,  15, 14, 0,  0, 11, 15, 13, 0,  8,  12, 14, 12, 15, 10, 11, 11, 11, 8,  9,
     10, 9,  14, 13, 9,  8,  10, 9, 8,  15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14,
     9,  12, 8,  10, 13, 8,  13, 7, 9,  12, 9,  12, 11, 10, 5,  8,  7,  6,  1,  4,  3,  2},
    {3,  0,  0,  0,  0,  1,  0,  0,  4,  5,  6,  0,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
     42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
};

// Table 9-5, nC = -1 (4:2:0 chroma DC), TotalCoeff 0..4.
constexpr std::uint8_t kChromaDcCoeffTokenLength[4 * 5] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6,
                                                           3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
// The last value, 0, is a real code of seven zero bits: whether a code exists is told by its
// length, not its value.
constexpr std::uint8_t kChromaDcCoeffTokenBits[4 * 5] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6,
                                                         1, 0, 3, 3, 2, 5, 2, 3, 2, 0};

// Tables 9-7 and 9-8: total_zeros by tzVlcIndex (rows, TotalCoeff 1..15) and value.
constexpr std::uint8_t kTotalZerosLength[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
// Position is the total_zeros value itself. Row 0, value 2 has length 3 and bits 2, the code 010.
// Rows get shorter because more coefficients leave room for fewer zeros; the rest of a row is
// zero-filled.
constexpr std::uint8_t kTotalZerosBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};

// Table 9-9 (a): total_zeros of 4:2:0 chroma DC by tzVlcIndex 1..3.
constexpr std::uint8_t kChromaDcTotalZerosLength[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
// With one coefficient the values 0 to 3 are coded as 1, 01, 001 and 000.
constexpr std::uint8_t kChromaDcTotalZerosBits[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};

// Table 9-10: run_before by zerosLeft 1..6 and more than 6.
constexpr std::uint8_t kRunBeforeLength[7][16] = {
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
// In the last row, runs 0 to 6 take three bits counting down from 111, and longer runs are a 1
// after a growing number of zeros: run 7 is 0001, run 14 is ten zeros and a 1.
constexpr std::uint8_t kRunBeforeBits[7][16] = {
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// The position in the arrays becomes the symbol. For coeff_token that is TotalCoeff * 4 +
// TrailingOnes, which fillBlockShapes takes apart again.
VlcTable tableFrom(const std::uint8_t* lengths, const std::uint8_t* bits, std::size_t count) {
    std::vector<VlcCode> codes;
    for (std::size_t symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0) {
            codes.push_back({bits[symbol], lengths[symbol], static_cast<std::uint8_t>(symbol)});
        }
    }
    return VlcTable(codes);
}

// Codes no longer than the table's width into a flat table of (length << 4) | symbol.
template <std::size_t N>
void fillFlat(std::array<std::uint8_t, N>& flat, std::uint32_t width, const std::uint8_t* lengths,
              const std::uint8_t* bits, std::size_t count) {
    // 0 stands for no code within the width. It can't be confused with an entry, as a stored
    // length is at least 1.
    flat.fill(0);
    for (std::size_t symbol = 0; symbol < count; ++symbol) {
        const std::uint32_t length = lengths[symbol];
        if (length == 0 || length > width) {
            continue;
        }
        const std::uint32_t spare = width - length;
        const std::uint32_t first = static_cast<std::uint32_t>(bits[symbol]) << spare;
        for (std::uint32_t i = 0; i < (1u << spare); ++i) {
            // The symbol must fit in four bits and so must the length. In the run_before table for
            // two zeros left, run 1 is the code 01; at width 3 it fills entries 2 and 3 with 0x21.
            flat[first + i] = static_cast<std::uint8_t>(length << 4 | symbol);
        }
    }
}

// The codes at the front of a table index's bits, read as a reader meets them in the stream.
class PatternBits {
public:
    // The pattern is right-aligned with its first stream bit at position bits - 1. More than 16
    // bits would make the shift in take() negative.
    PatternBits(std::uint32_t pattern, int bits) : _pattern(pattern), _bits(bits) {}

    // The next code of the table, taken, or a length of 0 when no code of the table ends within
    // the pattern.
    VlcTable::Decoded take(const VlcTable& table) {
        // The 16 bits after the used ones, zeros past the pattern: a code that reaches into
        // them is longer than the pattern and rejected by its length.
        const VlcTable::Decoded decoded = table.decode((_pattern << (16 - _bits + _used)) & 0xFFFF);
        if (decoded.length == 0 || _used + decoded.length > _bits) {
            return {0, 0};
        }
        // Advances only on success, so a failed take leaves the position where it was.
        _used += decoded.length;
        return decoded;
    }
    // The next n bits, taken, or -1 when the pattern ends before them.
    int takeBits(int n) {
        if (_used + n > _bits) {
            return -1;
        }
        _used += n;
        // With _used already moved on, the wanted bits are the lowest ones after the shift. Taking
        // 2 bits from the front of the eight-bit pattern 10110100 shifts by 6 and gives 10.
        return static_cast<int>(_pattern >> (_bits - _used)) & ((1 << n) - 1);
    }
    int used() const { return _used; }

private:
    std::uint32_t _pattern;
    int _bits;
    int _used = 0;
};

// total_zeros and the runs that follow it in a block of totalCoeff coefficients; total_zeros,
// or -1 when they do not all end within the pattern or the runs pass the zeros left.
int takeZerosAndRuns(PatternBits& bits, const VlcTable& zerosTable, int totalCoeff,
                     const CavlcTables& tables) {
    // Bits are consumed even when a later code fails, so after a result of -1 the reader's
    // position has no meaning.
    const VlcTable::Decoded zeros = bits.take(zerosTable);
    if (zeros.length == 0) {
        return -1;
    }
    int zerosLeft = zeros.symbol;
    // The last coefficient has no run of its own: it gets whatever zeros remain. Once no zeros are
    // left the stream carries no more runs either, so with three coefficients, total_zeros 2 and a
    // first run of 2, the second run is not read.
    for (int i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
        const VlcTable::Decoded run =
            bits.take(tables.runBefore[static_cast<std::size_t>(std::min(zerosLeft, 7) - 1)]);
        if (run.length == 0) {
            return -1;
        }
        zerosLeft -= run.symbol;
    }
    // Only the table for seven or more zeros left holds runs larger than zerosLeft, for example
    // run 8 with 7 left; the negative rest ends the loop and is rejected here.
    return zerosLeft >= 0 ? zeros.symbol : -1;
}

// The block shapes of one coeff_token table (see CavlcTables::blockShapes).
void fillBlockShapes(std::array<std::uint16_t, 1u << CavlcTables::kBlockShapeBits>& shapes,
                     const VlcTable& tokens, bool chromaDc, const CavlcTables& tables) {
    // Reads a whole block from the front of the pattern: token, signs, total_zeros, runs. With the
    // nC 0-1 table the bits 01, 1, 1 mean one trailing one with its sign bit set and no zeros,
    // four bits in all, two of them the token. A pattern that doesn't hold the complete block
    // keeps the shape 0.
    for (std::uint32_t pattern = 0; pattern < shapes.size(); ++pattern) {
        shapes[pattern] = 0;
        PatternBits bits(pattern, CavlcTables::kBlockShapeBits);
        const VlcTable::Decoded token = bits.take(tokens);
        if (token.length == 0) {
            continue;
        }
        const int tokenLength = bits.used();
        const int totalCoeff = token.symbol >> 2;
        const int trailingOnes = token.symbol & 3;
        if (totalCoeff == 0) {
            // An empty block consists of its token alone, so the block length and the token length
            // are the same.
            shapes[pattern] = BlockShape::make(tokenLength, 0, 0, 0, tokenLength);
            continue;
        }
        // Other coefficients would have level codes between the signs and total_zeros, and their
        // lengths depend on earlier levels; such blocks get no shape.
        if (totalCoeff != trailingOnes) {
            continue;
        }
        const int signs = bits.takeBits(trailingOnes);
        if (signs < 0) {
            continue;
        }
        // The first sign read is the highest bit: three signs 100 give 1, and 011 give 0.
        const int firstSignFlag = signs >> (trailingOnes - 1);
        // Three coefficients at most: total_zeros always follows.
        const VlcTable& zerosTable =
            chromaDc ? tables.chromaDcTotalZeros[totalCoeff - 1] : tables.totalZeros[totalCoeff - 1];
        const int totalZeros = takeZerosAndRuns(bits, zerosTable, totalCoeff, tables);
        if (totalZeros >= 0) {
            shapes[pattern] =
                BlockShape::make(bits.used(), totalCoeff, firstSignFlag, totalZeros, tokenLength);
        }
    }
}

// The short levels (see CavlcTables::levels).
void fillLevels(CavlcTables& tables) {
    constexpr int kBits = CavlcTables::kLevelBits;
    // With first set, the level code is raised by 2. This is the standard's rule for the first
    // level after fewer than three trailing ones: magnitude 1 is impossible there, or it would
    // have been counted as a trailing one.
    for (int first = 0; first < 2; ++first) {
        for (int suffixLength = 0; suffixLength <= 6; ++suffixLength) {
            auto& levels =
                tables.levels[static_cast<std::size_t>(first)][static_cast<std::size_t>(suffixLength)];
            for (std::uint32_t pattern = 0; pattern < levels.size(); ++pattern) {
                levels[pattern] = 0;
                // Zeros are counted from the top of an eight-bit value, so the prefix is right for
                // patterns of eight bits. Pattern 0 gives prefix 8 and a length of at least 9.
                const int prefix = std::countl_zero(static_cast<std::uint8_t>(pattern));
                // Within kBits bits the prefix stays below 14, where the suffix has suffixLength bits.
                const int length = prefix + 1 + suffixLength;
                if (length > kBits) {
                    continue;
                }
                const int suffix = static_cast<int>(pattern >> (kBits - length)) & ((1 << suffixLength) - 1);
                const int levelCode = (prefix << suffixLength) + suffix + (first != 0 ? 2 : 0);
                // Even level codes are positive and odd ones negative; this gives the magnitude of
                // both, codes 6 and 7 both giving 4. The sign isn't stored.
                const int magnitude = (levelCode + 2) >> 1;
                // The suffix length for the following level: 0 first becomes 1, then a large
                // magnitude raises it by one, up to 6. From suffixLength 1, the bits 00011 have
                // prefix 3 and suffix 1, so level code 7 and magnitude 4; that exceeds 3, next
                // becomes 2 and the entry is 0x25.
                int next = suffixLength == 0 ? 1 : suffixLength;
                if (magnitude > (3 << (next - 1)) && next < 6) {
                    ++next;
                }
                levels[pattern] = static_cast<std::uint8_t>(next << 4 | length);
            }
        }
    }
}

// The tails of the longer trailing-ones-only blocks (see CavlcTables::trailingOnesTails).
void fillTrailingOnesTails(CavlcTables& tables) {
    // These patterns start at total_zeros, after the token and the signs. The luma total_zeros
    // tables are used, so the tails don't apply to chroma DC.
    for (int totalCoeff = 2; totalCoeff <= 3; ++totalCoeff) {
        auto& tails = tables.trailingOnesTails[static_cast<std::size_t>(totalCoeff - 2)];
        for (std::uint32_t pattern = 0; pattern < tails.size(); ++pattern) {
            PatternBits bits(pattern, CavlcTables::kTailBits);
            const int totalZeros = takeZerosAndRuns(
                bits, tables.totalZeros[static_cast<std::size_t>(totalCoeff - 1)], totalCoeff, tables);
            // For two coefficients, 1101 is total_zeros 1 followed by run 0, giving 0x14. A
            // successful entry has at least one used bit, so 0 clearly marks a failure; the used
            // bits must stay below 16 to fit beside total_zeros.
            tails[pattern] = totalZeros < 0 ? 0 : static_cast<std::uint8_t>(totalZeros << 4 | bits.used());
        }
    }
}

// Plain tables come first, since the tails and block shapes decode through totalZeros,
// chromaDcTotalZeros and runBefore; filled earlier, they would be built from empty tables.
CavlcTables buildTables() {
    CavlcTables tables;
    for (std::size_t i = 0; i < tables.coeffToken.size(); ++i) {
        tables.coeffToken[i] = tableFrom(kCoeffTokenLength[i], kCoeffTokenBits[i], 4 * 17);
    }
    tables.chromaDcCoeffToken = tableFrom(kChromaDcCoeffTokenLength, kChromaDcCoeffTokenBits, 4 * 5);
    for (std::size_t i = 0; i < tables.totalZeros.size(); ++i) {
        // Row i is for i + 1 coefficients, which leave at most 15 - i zeros among 16 positions,
        // hence 16 - i values.
        tables.totalZeros[i] = tableFrom(kTotalZerosLength[i], kTotalZerosBits[i], 16 - i);
    }
    for (std::size_t i = 0; i < tables.chromaDcTotalZeros.size(); ++i) {
        tables.chromaDcTotalZeros[i] = tableFrom(kChromaDcTotalZerosLength[i], kChromaDcTotalZerosBits[i], 4);
    }
    for (std::size_t i = 0; i < tables.runBefore.size(); ++i) {
        tables.runBefore[i] = tableFrom(kRunBeforeLength[i], kRunBeforeBits[i], 16);
    }
    for (std::size_t i = 0; i < tables.totalZerosFlat.size(); ++i) {
        // Nine bits is the longest total_zeros code, so these flat tables are complete.
        fillFlat(tables.totalZerosFlat[i], 9, kTotalZerosLength[i], kTotalZerosBits[i], 16 - i);
    }
    for (std::size_t i = 0; i < tables.chromaDcTotalZerosFlat.size(); ++i) {
        fillFlat(tables.chromaDcTotalZerosFlat[i], 3, kChromaDcTotalZerosLength[i],
                 kChromaDcTotalZerosBits[i], 4);
    }
    for (std::size_t i = 0; i < tables.runBeforeFlat.size(); ++i) {
        // Three bits hold all runs for up to six zeros left. In the last table the codes of 4 to
        // 11 bits all begin with 000, so index 0 stays 0 there and the run has to come from
        // runBefore.
        fillFlat(tables.runBeforeFlat[i], 3, kRunBeforeLength[i], kRunBeforeBits[i], 16);
    }
    fillLevels(tables);
    fillTrailingOnesTails(tables);
    fillBlockShapes(tables.blockShapes[0], tables.chromaDcCoeffToken, true, tables);
    // Shape table 0 belongs to chroma DC, so the table of nC range i sits at i + 1.
    for (std::size_t i = 0; i < tables.coeffToken.size(); ++i) {
        fillBlockShapes(tables.blockShapes[i + 1], tables.coeffToken[i], false, tables);
    }
    return tables;
}

}  // namespace

const CavlcTables& cavlcTables() {
    // Initialisation of a local static is thread-safe, and concurrent first callers wait until the
    // tables are complete. The returned reference stays valid until static objects are destroyed
    // at program exit.
    static const CavlcTables tables = buildTables();
    return tables;
}

}  // namespace watermark
