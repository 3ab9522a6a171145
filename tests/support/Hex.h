#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The bytes a text of hex digits spells, two digits a byte, spaces ignored ("07DD 0501").
std::vector<std::uint8_t> fromHex(std::string_view hex);

// The bytes as lower-case hex digits, two a byte and nothing between, as python's bytes.hex()
// and openssl print them. Inline, so that a binary that only prints bytes needs no library.
inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace testsupport
