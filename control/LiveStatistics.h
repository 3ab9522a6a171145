#pragma once

#include <cstdint>

namespace velmora {

// What the host reads of a screen camera's live pictures since Init.
struct LiveTileStatistics {
    std::uint64_t decoded = 0;  // pictures decoded and drawn
    std::uint64_t dropped = 0;  // pictures dropped to stay live
    // The delay from a picture's arrival to its turn, over the pictures shown.
    std::uint32_t delayP50Ms = 0;
    std::uint32_t delayP99Ms = 0;
};

}  // namespace velmora
