#pragma once

#include <cstdint>

namespace screen {

// The two row operations the scaled colour conversion is made of, in one flavour per instruction
// set. Every flavour gives exactly the pixels of ConversionTables::rgb; they differ in speed
// only. The functions keep no state, so any number of threads may call them at once.
struct ConversionRows {
    // Converts 2 * pairs pixels of one row into 0xFFRRGGBB: pixel i from luma[i] and the chroma
    // samples blueDiff[i / 2] and redDiff[i / 2]. Reads exactly 2 * pairs luma and pairs chroma
    // bytes; writes exactly 2 * pairs pixels.
    using Convert = void (*)(const std::uint8_t* luma, const std::uint8_t* blueDiff,
                             const std::uint8_t* redDiff, int pairs, std::uint32_t* out);
    // out[i] = row[columns[i]] for i below count. columns must not decrease, and row must stay
    // readable for gatherSlack pixels past the largest column: the wide flavours load whole
    // blocks around the pixels they pick (the extra pixels are read, never used).
    using Gather = void (*)(const std::uint32_t* row, const int* columns, int count, std::uint32_t* out);

    static constexpr int gatherSlack = 32;

    const char* name;
    Convert convert;
    Gather gather;

    // Table lookups, one pixel at a time: runs everywhere.
    static const ConversionRows& portable();
    // AVX2: 32 pixels per step in 16-bit lanes, gathers by in-register permutes. Null when the
    // processor (or the build's architecture) lacks AVX2.
    static const ConversionRows* avx2();
    // The fastest flavour this processor runs, chosen once.
    static const ConversionRows& best();
};

}  // namespace screen
