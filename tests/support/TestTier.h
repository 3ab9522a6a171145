#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace testing_tier {

// Two tiers of the same tests. CI runs a bounded count of each long loop (mutations, write-point
// sweeps, crash samples); the full tier (`scripts/test.sh --full`, label journey-full) runs the
// larger count. A test names both counts and draws from one seed, so the CI count runs the full
// count's first cases.
inline bool fullTier() {
    const char* text = std::getenv("TORVO_TEST_TIER");
    return text != nullptr && std::string_view(text) == "full";
}

inline std::size_t tierCount(std::size_t ci, std::size_t full) {
    return fullTier() ? full : ci;
}

// The address sanitizer runs every check many times slower, looking for memory faults on paths
// the default tree's pass has already run whole: a long loop may run its first cases there (the
// whole loop still runs under it in the full tier). The thread sanitizer runs loops whole, as a
// race needs the rounds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

// whole in the default and thread-sanitizer trees and in the full tier; sampled in the address
// sanitizer's CI pass.
inline std::size_t addressSanitizerCount(std::size_t whole, std::size_t sampled) {
    return kAddressSanitizerBuild && !fullTier() ? sampled : whole;
}

}  // namespace testing_tier
