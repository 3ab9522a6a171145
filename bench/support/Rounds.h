#pragma once

// What a bench with a main of its own times its rounds with and reports them by.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace bench {

// The rig could not do what is measured (no session, a timeout, nothing played): the bench
// prints the message and fails rather than print a figure of something else.
class BenchFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of the rounds: the middle one, or the mean of the two middle ones when the count is
// even; 0 when there are none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The value at a fraction of the way through the sorted values (0.99: the 99th percentile), the
// nearer one where it falls between two; 0 when there are none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace bench
