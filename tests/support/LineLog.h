#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/HangGuard.h"

namespace testsupport {

// Lines that any thread adds, kept in the order they came, for a test to read, count and wait
// on: what a listener or event sink heard, one line per call. A wait ends when its condition
// holds, or false after its hang guard (scaled for the slow passes), never on a fixed time.
class LineLog {
public:
    static constexpr std::chrono::milliseconds kHangGuard{60000};

    void add(std::string line) {
        {
            std::lock_guard lock(_mutex);
            _lines.push_back(std::move(line));
        }
        _added.notify_all();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

    // The lines equal to `line`.
    std::size_t count(std::string_view line) const {
        std::lock_guard lock(_mutex);
        return countOf(line, false);
    }
    // The lines that begin with `prefix`.
    std::size_t countPrefix(std::string_view prefix) const {
        std::lock_guard lock(_mutex);
        return countOf(prefix, true);
    }
    bool has(std::string_view line) const { return count(line) > 0; }

    // Waits until the condition holds over the lines so far; false after the hang guard.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& condition,
                   std::chrono::milliseconds guard = kHangGuard) const {
        std::unique_lock lock(_mutex);
        return _added.wait_for(lock, network::testing::hangGuard(guard), [&] { return condition(_lines); });
    }
    // Waits until `times` lines equal `line`.
    bool waitFor(std::string_view line, std::size_t times = 1,
                 std::chrono::milliseconds guard = kHangGuard) const {
        std::unique_lock lock(_mutex);
        return _added.wait_for(lock, network::testing::hangGuard(guard),
                               [&] { return countOf(line, false) >= times; });
    }

private:
    std::size_t countOf(std::string_view text, bool prefix) const {
        return static_cast<std::size_t>(
            std::count_if(_lines.begin(), _lines.end(), [&](const std::string& l) {
                return prefix ? std::string_view(l).substr(0, text.size()) == text : l == text;
            }));
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _added;
    std::vector<std::string> _lines;
};

}  // namespace testsupport
