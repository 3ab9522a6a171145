#pragma once

#include <string_view>

// What the test tools agree on about firmware upgrades: the package code a simulated recorder
// announces and expects unless told another is the code the package writer writes unless told
// another, so that a package made with the defaults upgrades a simulated recorder run with its
// defaults.
namespace tools {

inline constexpr std::string_view kDefaultPackageCode = "RECSIM-FW";

}  // namespace tools
