#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace foundation::testing {

// Pins TZ for the lifetime of the object and reloads the zone; the previous TZ comes back
// afterwards. glibc's localtime_r does not re-read TZ by itself, hence the tzset() calls.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            _previous = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (_previous) {
            ::setenv("TZ", _previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> _previous;
};

}  // namespace foundation::testing
