#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/DateTime.h"
#include "storage/pager/StorageEnvironment.h"

namespace strgio {

// A storage environment with fixed clocks and a seeded random sequence, so that images
// written by the engine are the same bytes on every run. Any thread may draw.
class PinnedEnvironment final : public storage::StorageEnvironment {
public:
    explicit PinnedEnvironment(std::uint32_t seed = 1,
                               foundation::DateTime now = foundation::DateTime(2024, 3, 5, 14, 30, 15),
                               foundation::DateTime utcNow = foundation::DateTime(2024, 3, 5, 13, 30, 15))
        : _state(seed == 0 ? 0x9E3779B9u : seed), _now(now), _utcNow(utcNow) {}

    foundation::DateTime now() override { return _now; }
    foundation::DateTime utcNow() override { return _utcNow; }
    std::uint32_t random() override {
        std::lock_guard lock(_mutex);
        // xorshift32: reproducible, never stuck at zero.
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }

private:
    std::mutex _mutex;
    std::uint32_t _state;
    foundation::DateTime _now;
    foundation::DateTime _utcNow;
};

}  // namespace strgio
