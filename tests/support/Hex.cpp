/*
 * Turns hex text into bytes by stripping the spaces first, then converting digits in pairs.
 */
#include "tests/support/Hex.h"

#include <string>

namespace testsupport {

std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    // An odd last digit is dropped: "07D" gives 07.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace testsupport
