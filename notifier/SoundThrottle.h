#pragma once

#include <cstdint>
#include <optional>

namespace notifier {

// At most one event sound per 2000 ms: a burst of events sounds once. Ticks are the injectable
// clock's, compared by their unsigned difference so the wrap of the tick changes nothing.
class SoundThrottle {
public:
    static constexpr std::uint32_t kIntervalMs = 2000;

    // Whether a sound may start at tick now; when it may, now becomes the last start. The first
    // sound always may.
    bool tryStart(std::uint32_t now);

private:
    std::optional<std::uint32_t> _lastStart;
};

}  // namespace notifier
