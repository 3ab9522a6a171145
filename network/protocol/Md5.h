#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace network {

// The MD5 message digest of RFC 1321, which the recorders' login speaks. Not a safe digest for
// anything new.
class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5() { reset(); }
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void reset();
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given since the last reset; the object is reset afterwards.
    Digest finish();

    static Digest of(std::span<const std::uint8_t> bytes);

private:
    void transform(const std::uint8_t* block);

    std::array<std::uint32_t, 4> _state{};
    std::uint64_t _length = 0;  // bytes
    std::array<std::uint8_t, 64> _block{};
    std::size_t _filled = 0;
};

}  // namespace network
