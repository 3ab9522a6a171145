#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The code tables of H.264 CAVLC (coeff_token, total_zeros, run_before) as lookup tables, and
// the mapping tables of coded_block_pattern. Both bit readers decode table codes from the 16
// bits that follow their position, so no code is searched bit by bit.
namespace watermark {

// What a table code stands for; the detector's reader names it in its messages.
enum class CodeKind { CoeffToken, TotalZeros, RunBefore };

// One code of a variable-length code table: its bits (right-aligned), its length and the symbol
// it stands for.
struct VlcCode {
    std::uint16_t bits;
    std::uint8_t length;
    std::uint8_t symbol;
};

// A prefix-free code of at most 16 bits, decoded through a 256-entry root table and 256-entry
// (at most) second-level tables. Built once; immutable afterwards and safe to share.
class VlcTable {
public:
    struct Decoded {
        std::uint8_t symbol;
        std::uint8_t length;  // 0: no code of the table starts with these bits
    };

    VlcTable() = default;
    explicit VlcTable(std::span<const VlcCode> codes);

    // next16: the 16 bits that follow the reading position, the first one in bit 15.
    [[gnu::always_inline]] Decoded decode(std::uint32_t next16) const {
        const Entry& root = _root[next16 >> 8];
        if (root.subBits == 0) {
            return {root.symbol, root.length};
        }
        const std::uint32_t index = (next16 >> (8 - root.subBits)) & ((1u << root.subBits) - 1);
        const Entry& leaf = _leaves[root.subOffset + index];
        return {leaf.symbol, leaf.length};
    }

private:
    static constexpr int kRootBits = 8;
    struct Entry {
        std::uint8_t symbol = 0;
        std::uint8_t length = 0;
        std::uint8_t subBits = 0;
        std::uint16_t subOffset = 0;
    };
    // The root table lives in the object, the second-level tables behind it.
    std::array<Entry, 1u << kRootBits> _root{};
    std::vector<Entry> _leaves;
};

// coeff_token symbols are TotalCoeff * 4 + TrailingOnes; total_zeros and run_before symbols are
// their values.
struct CavlcTables {
    std::array<VlcTable, 4> coeffToken;          // nC 0-1, 2-3, 4-7, 8 and more
    VlcTable chromaDcCoeffToken;                 // nC -1 (4:2:0)
    std::array<VlcTable, 15> totalZeros;         // tzVlcIndex 1..15 of 4x4 blocks
    std::array<VlcTable, 3> chromaDcTotalZeros;  // tzVlcIndex 1..3 of 4:2:0 chroma DC
    std::array<VlcTable, 7> runBefore;           // zerosLeft 1..6, then more than 6

    // The same total_zeros and run_before codes as flat tables of (length << 4) | value, for
    // readers that look at the next bits at once: one load per code, no second level. An entry
    // of 0 starts no code.
    std::array<std::array<std::uint8_t, 512>, 15> totalZerosFlat;       // by tzVlcIndex, next 9 bits
    std::array<std::array<std::uint8_t, 8>, 3> chromaDcTotalZerosFlat;  // next 3 bits
    // run_before by zerosLeft 1..6, then more than 6, by the next 3 bits. With more than 6 zeros
    // left, 000 starts a longer code (entry 0): its run is 4 plus its count of leading zeros.
    std::array<std::array<std::uint8_t, 8>, 7> runBeforeFlat;

    // What follows the sign flags of a block of two or three coefficients that are all trailing
    // ones and too long for a shape, total_zeros and the runs, by TotalCoeff (2, 3) and the next
    // kTailBits bits, as (total_zeros << 4) | length; 0 when they do not fit in those bits or
    // run past the zeros left. For blocks of up to 16 or 15 coefficients (not chroma DC).
    static constexpr int kTailBits = 12;
    std::array<std::array<std::uint8_t, 1u << kTailBits>, 2> trailingOnesTails;

    // Whole residual blocks from their first kBlockShapeBits bits, for the shapes most blocks
    // have: no coefficients, or one to three that are all trailing ones (coeff_token, the sign
    // flags, total_zeros and the runs). By nC: -1 (chroma DC), 0-1, 2-3, 4-7, 8 and more. An
    // entry of 0 stands for any other shape, a longer block or bits that start no code.
    static constexpr int kBlockShapeBits = 12;
    std::array<std::array<std::uint16_t, 1u << kBlockShapeBits>, 5> blockShapes;

    // Levels of at most kLevelBits bits (level_prefix, level_suffix) by whether the level is the
    // first after fewer than three trailing ones, suffixLength 0..6 and the next bits, as
    // (suffixLength after the level << 4) | length; 0 for a longer level.
    static constexpr int kLevelBits = 8;
    std::array<std::array<std::array<std::uint8_t, 1u << kLevelBits>, 7>, 2> levels;
};

// An entry of CavlcTables::blockShapes.
struct BlockShape {
    std::uint16_t entry;

    int length() const { return entry & 15; }            // the block's bits
    int totalCoeff() const { return (entry >> 4) & 3; }  // = TrailingOnes
    int firstSignFlag() const { return (entry >> 6) & 1; }
    int totalZeros() const { return (entry >> 7) & 15; }
    int tokenLength() const { return entry >> 11; }  // coeff_token's bits: the signs follow

    static constexpr std::uint16_t make(int length, int totalCoeff, int firstSignFlag, int totalZeros,
                                        int tokenLength) {
        return static_cast<std::uint16_t>(length | totalCoeff << 4 | firstSignFlag << 6 | totalZeros << 7 |
                                          tokenLength << 11);
    }
};

// The process-wide tables, built on first use (thread-safe).
const CavlcTables& cavlcTables();

// The coeff_token table for nC (nC >= 0).
inline const VlcTable& coeffTokenTable(const CavlcTables& tables, int nC) {
    return tables.coeffToken[nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3];
}

// coded_block_pattern from its me(v) code number (0..47) for chroma_format_idc 1 and 2: luma in
// bits 0-3, chroma (0, 1 or 2) in bits 4-5.
inline constexpr std::array<std::uint8_t, 48> kIntraCodedBlockPattern = {
    47, 31, 15, 0,  23, 27, 29, 30, 7, 11, 13, 14, 39, 43, 45, 46, 16, 3,  5,  10, 12, 19, 21, 26,
    28, 35, 37, 42, 44, 1,  2,  4,  8, 17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
inline constexpr std::array<std::uint8_t, 48> kInterCodedBlockPattern = {
    0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13, 14, 6,  9,  31, 35, 37, 42, 44,
    33, 34, 36, 40, 39, 43, 45, 46, 17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

}  // namespace watermark
