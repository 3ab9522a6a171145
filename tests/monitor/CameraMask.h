#pragma once

#include <cstdint>
#include <initializer_list>

namespace monitor::testing {

// A status mask of cameras numbered from 1, as the user counts them.
inline std::uint32_t cameras(std::initializer_list<int> oneBased) {
    std::uint32_t mask = 0;
    for (const int camera : oneBased) {
        mask |= 1U << (camera - 1);
    }
    return mask;
}

}  // namespace monitor::testing
