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

// A sanitizer build runs every check many times slower; a loop the default tree already runs
// whole may run a sample there (the whole loop still runs under the sanitizer in the full tier).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// whole in the default tree and in the full tier, sampled in a sanitizer build's CI pass.
inline std::size_t sanitizerCount(std::size_t whole, std::size_t sampled) {
    return kSanitizedBuild && !fullTier() ? sampled : whole;
}

}  // namespace testing_tier
