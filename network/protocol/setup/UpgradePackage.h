#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The header of a firmware upgrade package, shared by the control, the recorder simulator and
// the package writer: a 12-byte code field holding the package code with every byte shifted
// down by kPackageScramble, the code's length n (0..11) as a little-endian s32, then the
// contents. The whole file, header included, is what goes to the recorder.
namespace network::upgrade {

inline constexpr std::size_t kCodeField = 12;
inline constexpr std::size_t kHeaderSize = kCodeField + 4;
inline constexpr std::size_t kLongestCode = 11;
// The additive byte constant of the package format: stored = byte - constant, read back by
// adding it again, modulo 256.
inline constexpr std::uint8_t kPackageScramble = 0x5A;

// The header for a code of at most 11 bytes; nullopt for a longer code.
inline std::optional<std::array<std::uint8_t, kHeaderSize>> makeHeader(std::string_view code) {
    if (code.size() > kLongestCode) {
        return std::nullopt;
    }
    std::array<std::uint8_t, kHeaderSize> header{};
    for (std::size_t i = 0; i < kCodeField; ++i) {
        const std::uint8_t plain = i < code.size() ? static_cast<std::uint8_t>(code[i]) : 0;
        header[i] = static_cast<std::uint8_t>(plain - kPackageScramble);
    }
    const std::uint32_t length = static_cast<std::uint32_t>(code.size());
    for (std::size_t i = 0; i < 4; ++i) {
        header[kCodeField + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return header;
}

// The package code of a package's first bytes; nullopt when they are fewer than a header or
// the length lies outside 0..11.
inline std::optional<std::string> readCode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        raw |= static_cast<std::uint32_t>(bytes[kCodeField + i]) << (8 * i);
    }
    const auto length = static_cast<std::int32_t>(raw);
    if (length < 0 || length > static_cast<std::int32_t>(kLongestCode)) {
        return std::nullopt;
    }
    std::string code(static_cast<std::size_t>(length), '\0');
    for (std::size_t i = 0; i < code.size(); ++i) {
        code[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i] + kPackageScramble));
    }
    return code;
}

}  // namespace network::upgrade
