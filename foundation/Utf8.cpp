#include "foundation/Utf8.h"

#include <cstdint>

namespace foundation {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte opens, and the range its second byte must lie in so
// that the sequence is neither overlong, a surrogate, nor above U+10FFFF; 0 for a byte that can
// never start a character.
struct Lead {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

Lead leadOf(unsigned char byte) {
    if (byte < 0x80) {
        return {1, 0, 0};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// How many bytes at offset form a valid character (its length), or, negated, how many bytes form
// the maximal invalid subsequence there (at least one).
std::ptrdiff_t scan(std::string_view text, std::size_t offset) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    const Lead rule = leadOf(lead);
    if (rule.length == 0) {
        return -1;
    }
    if (rule.length == 1) {
        return 1;
    }
    std::size_t taken = 1;
    while (taken < rule.length && offset + taken < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset + taken]);
        const bool fits =
            taken == 1 ? byte >= rule.secondLow && byte <= rule.secondHigh : isContinuation(byte);
        if (!fits) {
            break;
        }
        ++taken;
    }
    if (taken == rule.length) {
        return static_cast<std::ptrdiff_t>(taken);
    }
    return -static_cast<std::ptrdiff_t>(taken);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        if (static_cast<unsigned char>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const std::ptrdiff_t step = scan(text, offset);
        if (step < 0) {
            return false;
        }
        offset += static_cast<std::size_t>(step);
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    std::string repaired;
    repaired.reserve(text.size() + 8);
    for (std::size_t offset = 0; offset < text.size();) {
        const std::ptrdiff_t step = scan(text, offset);
        if (step > 0) {
            repaired.append(text.substr(offset, static_cast<std::size_t>(step)));
            offset += static_cast<std::size_t>(step);
        } else {
            repaired.append(kReplacement);
            offset += static_cast<std::size_t>(-step);
        }
    }
    return repaired;
}

std::string_view cutUtf8Bytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) {
        --end;
    }
    return text.substr(0, end);
}

std::string_view cutUtf16Units(std::string_view text, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t length = 1;
        while (offset + length < text.size() &&
               isContinuation(static_cast<unsigned char>(text[offset + length]))) {
            ++length;
        }
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > maxUnits) {
            break;
        }
        units += needed;
        offset += length;
    }
    return text.substr(0, offset);
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!isContinuation(static_cast<unsigned char>(c))) {
            ++count;
        }
    }
    return count;
}

}  // namespace foundation
