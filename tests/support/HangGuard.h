#pragma once

#include <chrono>
#include <cstdlib>

namespace network::testing {

// A hang guard: how long a test waits for an event before it calls the event lost. Never a
// measure of speed, only the bound that keeps a broken build from hanging the run. The slow
// passes (the sanitizer trees) scale every guard by TORVO_TEST_TIME_FACTOR.
inline double timeFactor() {
    static const double factor = [] {
        const char* text = std::getenv("TORVO_TEST_TIME_FACTOR");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return factor;
}

inline std::chrono::milliseconds hangGuard(std::chrono::milliseconds base) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(base.count() * timeFactor()));
}

}  // namespace network::testing
