#pragma once

#include <cstddef>
#include <cstdint>

// What the slice data parser reports, in decoding order. The parser decides nothing about
// marks: MarkRules, the detector and the marker draw their own conclusions from these events.
namespace watermark {

enum class MacroblockKind : std::uint8_t {
    IntraNxN,    // I_NxN (4x4 or, with transform_size_8x8_flag, 8x8 prediction)
    Intra16x16,  // I_16x16_*
    IntraPcm,    // I_PCM
    Inter,       // P_L0_16x16, P_L0_L0_16x8, P_L0_L0_8x16, P_8x8, P_8x8ref0
};

// The partitioning of an inter macroblock.
enum class Partition : std::uint8_t { None, P16x16, P16x8, P8x16, P8x8 };

// A coded macroblock, reported after its mb_type, prediction, coded_block_pattern and
// transform_size_8x8_flag are read and before its residual blocks.
struct MacroblockEvent {
    std::uint32_t address;
    std::uint32_t x;
    std::uint32_t y;
    MacroblockKind kind;
    Partition partition;
    std::uint32_t codedMbType;   // the ue(v) as read: below 5 in P slices is inter
    std::uint8_t lumaPattern;    // CodedBlockPatternLuma, bit i for 8x8 quadrant i
    std::uint8_t chromaPattern;  // CodedBlockPatternChroma, 0..2
    bool transform8x8;
};

// The residual block kinds of a 4:2:0 CAVLC macroblock.
enum class BlockCategory : std::uint8_t {
    Intra16x16Dc,  // n = 25
    Intra16x16Ac,  // n = 0..15, 15 coefficients
    Luma4x4,       // n = 0..15 (luma4x4BlkIdx)
    Luma8x8Part,   // n = 0..15, one of the four interleaved parts of an 8x8 block
    ChromaDc,      // n = 26
    ChromaAc,      // n = 16..23 (Cb, then Cr)
};

struct ResidualBlockEvent {
    BlockCategory category;
    std::uint8_t n;
    std::uint8_t maxCoeff;
    std::uint8_t totalCoeff;
    std::uint8_t trailingOnes;
    std::uint8_t totalZeros;    // 0 when the coefficients fill the block
    std::int8_t firstSignFlag;  // trailing_ones_sign_flag read first; -1 without trailing ones
    std::size_t firstSignBit;   // the reader's position of that flag
};

}  // namespace watermark
