#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Comparable.h"
#include "foundation/Formatable.h"

namespace foundation {

// A 16-byte identifier of sites, favorites, sequences and users, in the byte layout of a
// Windows GUID: the 32-, 16- and 16-bit leading fields are stored little-endian, the last 8
// bytes as written. The layout is what storages and records keep, and it sets the order:
// identifiers compare by their bytes in memory order, not by their text.
//
// A text that does not parse gives the all-zero identifier, which matches no record;
// generated identifiers are never all zero.
class UniqueID : public IComparable<UniqueID>, public IStringConvertable {
public:
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kTextLength = 36;

    // A new random identifier from the kernel's generator, unpredictable but no secret: the
    // bytes are drawn ahead for each thread, and a child of fork never repeats its parent's.
    // All zero only when the kernel gives no random bytes.
    UniqueID();
    // Parses the 36-character form (either case, hyphens after 8, 12, 16 and 20 digits, no
    // braces); all zero when it does not parse.
    explicit UniqueID(std::string_view text);
    UniqueID(const UniqueID&) = default;
    UniqueID& operator=(const UniqueID&) = default;

    static UniqueID generate() { return UniqueID(); }
    static UniqueID parse(std::string_view text) { return UniqueID(text); }
    static std::optional<UniqueID> tryParse(std::string_view text);
    static UniqueID fromBytes(std::span<const std::uint8_t, kSize> bytes);
    static UniqueID zero();

    const std::array<std::uint8_t, kSize>& bytes() const { return _bytes; }
    bool isZero() const;

    bool equals(const UniqueID& other) const { return _bytes == other._bytes; }
    bool lessThan(const UniqueID& other) const { return _bytes < other._bytes; }
    bool greaterThan(const UniqueID& other) const { return _bytes > other._bytes; }

    // The 36-character lower-case text.
    void toString(IFormatable& sink) const override;
    std::string text() const;

private:
    struct ZeroTag {};
    explicit UniqueID(ZeroTag) {}

    std::array<std::uint8_t, kSize> _bytes{};
};

}  // namespace foundation
