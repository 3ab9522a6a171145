#include "foundation/UniqueID.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace foundation {

namespace {

constexpr std::size_t kHyphens[] = {8, 13, 18, 23};

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool fillRandom(std::uint8_t* bytes, std::size_t n) {
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(bytes + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Bumped in every forked child, so that a child never hands out bytes its parent drew too.
std::atomic<unsigned> forkGeneration{0};

void onForkChild() {
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

// The kernel's bytes drawn for several identifiers at once: one system call per identifier
// was most of the cost of making many.
struct RandomPool {
    static constexpr std::size_t kSize = 256;  // one call the kernel never cuts short
    std::array<std::uint8_t, kSize> bytes;
    std::size_t used = kSize;
    unsigned generation = 0;
};

thread_local RandomPool pool;

bool drawRandom(std::uint8_t* bytes, std::size_t n) {
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, &onForkChild) == 0;
    if (!watchingForks) {
        return fillRandom(bytes, n);
    }
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (pool.generation != generation || RandomPool::kSize - pool.used < n) {
        if (!fillRandom(pool.bytes.data(), RandomPool::kSize)) {
            return false;
        }
        pool.used = 0;
        pool.generation = generation;
    }
    std::copy_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), n, bytes);
    std::fill_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), n, std::uint8_t{0});
    pool.used += n;
    return true;
}

}  // namespace

UniqueID::UniqueID() {
    if (!drawRandom(_bytes.data(), _bytes.size())) {
        _bytes.fill(0);
        return;
    }
    // Version 4 and the RFC 4122 variant, placed where the text shows them: the high nibble of
    // the third group (byte 7, the group being little-endian) and the top bits of byte 8.
    _bytes[7] = static_cast<std::uint8_t>((_bytes[7] & 0x0F) | 0x40);
    _bytes[8] = static_cast<std::uint8_t>((_bytes[8] & 0x3F) | 0x80);
}

UniqueID::UniqueID(std::string_view text) : UniqueID(tryParse(text).value_or(zero())) {}

std::optional<UniqueID> UniqueID::tryParse(std::string_view text) {
    if (text.size() != kTextLength) {
        return std::nullopt;
    }
    // The 16 bytes in text order first.
    std::uint8_t inTextOrder[kSize];
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenHere = std::find(std::begin(kHyphens), std::end(kHyphens), i) != std::end(kHyphens);
        if (hyphenHere) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        std::uint8_t& byte = inTextOrder[digits / 2];
        byte =
            digits % 2 == 0 ? static_cast<std::uint8_t>(value << 4) : static_cast<std::uint8_t>(byte | value);
        ++digits;
    }
    UniqueID id{ZeroTag{}};
    // The three leading fields are stored little-endian.
    constexpr std::size_t kStoredAt[kSize] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < kSize; ++i) {
        id._bytes[kStoredAt[i]] = inTextOrder[i];
    }
    return id;
}

UniqueID UniqueID::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    UniqueID id{ZeroTag{}};
    std::copy(bytes.begin(), bytes.end(), id._bytes.begin());
    return id;
}

UniqueID UniqueID::zero() {
    return UniqueID{ZeroTag{}};
}

bool UniqueID::isZero() const {
    return std::all_of(_bytes.begin(), _bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void UniqueID::toString(IFormatable& sink) const {
    const auto& b = _bytes;
    sink.format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[3], b[2], b[1],
                b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::string UniqueID::text() const {
    FormatableBuffer<kTextLength + 1> text;
    toString(text);
    return std::string(text.view());
}

}  // namespace foundation
