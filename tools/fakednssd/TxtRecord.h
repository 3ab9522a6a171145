#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// A TXT record read as the DNS-SD library's two TXT functions read it, for both stand-ins of
// the library: the loadable one and the tests' table. Header-only, so the tests' table brings no
// library with it.
namespace fakednssd {

inline constexpr std::int32_t kTxtBadParam = -65540;
inline constexpr std::int32_t kTxtNoMemory = -65537;

// The record's items as (start, length) pairs of the bytes after each length byte; an item
// running past the record ends the walk.
inline std::vector<std::pair<std::size_t, std::size_t>> txtItems(std::uint16_t txtLen,
                                                                 const void* txtRecord) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    const auto* bytes = static_cast<const unsigned char*>(txtRecord);
    for (std::size_t at = 0; bytes != nullptr && at < txtLen;) {
        const std::size_t length = bytes[at];
        if (at + 1 + length > txtLen) {
            break;
        }
        found.emplace_back(at + 1, length);
        at += 1 + length;
    }
    return found;
}

// TXTRecordGetItemAtIndex: the item's key, ended by a zero, into the key buffer, and its value
// (after the first "=", none without one) as a pointer into the record. 0, kTxtBadParam for an
// index past the items or a missing output, kTxtNoMemory for a key longer than the buffer.
inline std::int32_t txtItemAt(std::uint16_t txtLen, const void* txtRecord, std::uint16_t itemIndex,
                              std::uint16_t keyBufLen, char* key, std::uint8_t* valueLen,
                              const void** value) {
    const auto all = txtItems(txtLen, txtRecord);
    if (itemIndex >= all.size() || key == nullptr || valueLen == nullptr || value == nullptr) {
        return kTxtBadParam;
    }
    const auto [start, length] = all[itemIndex];
    const char* item = static_cast<const char*>(txtRecord) + start;
    const void* equals = std::memchr(item, '=', length);
    const std::size_t keyLength =
        equals != nullptr ? static_cast<std::size_t>(static_cast<const char*>(equals) - item) : length;
    if (keyLength + 1 > keyBufLen) {
        return kTxtNoMemory;
    }
    std::memcpy(key, item, keyLength);
    key[keyLength] = '\0';
    *value = equals != nullptr ? static_cast<const char*>(equals) + 1 : nullptr;
    *valueLen = equals != nullptr ? static_cast<std::uint8_t>(length - keyLength - 1) : 0;
    return 0;
}

}  // namespace fakednssd
