#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

// The bytes a text of hex digits spells, two digits a byte, spaces ignored ("07DD 0501").
std::vector<std::uint8_t> fromHex(std::string_view hex);

}  // namespace testsupport
