#pragma once

#include <filesystem>

namespace monitor::testing {

// The kit the fixture step makes, which each test copies into a folder of its own.
inline std::filesystem::path kitFolder() {
    return std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
}

}  // namespace monitor::testing
