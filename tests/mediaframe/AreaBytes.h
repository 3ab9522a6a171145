#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Hex.h"

namespace codec::test {

// Writes extension areas byte by byte, well-formed or not: the head and item heads take any
// values, so a test can declare lengths and counts that the bytes do not hold.
class AreaBytes {
public:
    explicit AreaBytes(bool bigEndian = false) : _bigEndian(bigEndian) {}

    AreaBytes& u16(std::uint16_t value) {
        if (_bigEndian) {
            _bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            _bytes.push_back(static_cast<std::uint8_t>(value));
        } else {
            _bytes.push_back(static_cast<std::uint8_t>(value));
            _bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        return *this;
    }
    // The mark that matches the order, then count.
    AreaBytes& head(std::uint16_t count) { return u16(_bigEndian ? 0x0000 : 0xFFFF).u16(count); }
    // An item head declaring length, then exactly the given value bytes (which may be fewer).
    AreaBytes& itemHead(std::uint16_t type, std::uint16_t length) { return u16(type).u16(length); }
    AreaBytes& raw(std::string_view bytes) {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A whole item whose length is the value's.
    AreaBytes& item(std::uint16_t type, std::string_view value) {
        return itemHead(type, static_cast<std::uint16_t>(value.size())).raw(value);
    }

    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    bool _bigEndian;
    std::vector<std::uint8_t> _bytes;
};

inline std::string hex(const std::uint8_t* bytes, std::size_t length) {
    return testsupport::toHex({bytes, length});
}

inline std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace codec::test
