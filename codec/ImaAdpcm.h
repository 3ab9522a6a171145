#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The IMA/DVI ADPCM coder shared by the Hi3511 and Kv780 voice codecs: 4-bit codes, the
// standard's 89-entry step table and index table. The families differ only in the range the
// predictor is clamped to, which is a parameter here.
namespace codec::ima {

inline constexpr std::array<std::int16_t, 89> kStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr std::array<std::int8_t, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                            -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int kMaxStepIndex = 88;

// Predictor range of each family.
struct Clamp {
    int low;
    int high;
};
inline constexpr Clamp kKv780Clamp{-32767, 32767};
inline constexpr Clamp kHi3511Clamp{-32768, 32767};

// The coder's state between samples: the predicted sample and the step index (0..88).
struct State {
    int predictor = 0;
    int stepIndex = 0;
};

constexpr int clampTo(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

// The code of one sample; the state moves on to the reconstructed sample.
template <Clamp kRange>
inline std::uint8_t encodeSample(State& state, int sample) {
    int step = kStepTable[state.stepIndex];
    int diff = sample - state.predictor;
    std::uint8_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int vpdiff = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        vpdiff += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
        vpdiff += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 1;
        vpdiff += step;
    }
    state.predictor =
        clampTo((code & 8) ? state.predictor - vpdiff : state.predictor + vpdiff, kRange.low, kRange.high);
    state.stepIndex = clampTo(state.stepIndex + kIndexTable[code], 0, kMaxStepIndex);
    return code;
}

// What each code does at each step index, worked out once: the signed change of the predictor
// and the next step index. Decoding then follows two short chains per sample, a table load for the
// step index and an add and clamp for the predictor, instead of the step arithmetic.
struct DecodeTables {
    std::array<std::int32_t, (kMaxStepIndex + 1) * 16> delta{};
    std::array<std::uint8_t, (kMaxStepIndex + 1) * 16> next{};
};

constexpr DecodeTables makeDecodeTables() {
    DecodeTables tables;
    for (int index = 0; index <= kMaxStepIndex; ++index) {
        const int step = kStepTable[static_cast<std::size_t>(index)];
        for (unsigned code = 0; code < 16; ++code) {
            int vpdiff = step >> 3;
            vpdiff += (code & 4) ? step : 0;
            vpdiff += (code & 2) ? step >> 1 : 0;
            vpdiff += (code & 1) ? step >> 2 : 0;
            const std::size_t at = static_cast<std::size_t>(index) * 16 + code;
            tables.delta[at] = (code & 8) ? -vpdiff : vpdiff;
            tables.next[at] = static_cast<std::uint8_t>(clampTo(index + kIndexTable[code], 0, kMaxStepIndex));
        }
    }
    return tables;
}

inline constexpr DecodeTables kDecodeTables = makeDecodeTables();

// The sample of one 4-bit code; the state moves on to it. The state's step index must be within
// 0..88, as every decoder makes sure when it reads one from a block.
template <Clamp kRange>
inline std::int16_t decodeSample(State& state, unsigned code) {
    const std::size_t at = static_cast<std::size_t>(state.stepIndex) * 16 + (code & 15);
    state.predictor = clampTo(state.predictor + kDecodeTables.delta[at], kRange.low, kRange.high);
    state.stepIndex = kDecodeTables.next[at];
    return static_cast<std::int16_t>(state.predictor);
}

}  // namespace codec::ima
