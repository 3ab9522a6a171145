#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace codec::testing {

// A block of 16-bit PCM bytes over the whole sample range, different for each seed.
inline std::vector<std::uint8_t> pcmBlock(unsigned seed, std::size_t samples = 320) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> block(samples * 2);
    for (std::uint8_t& each : block) {
        each = static_cast<std::uint8_t>(byte(random));
    }
    return block;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace codec::testing
