#include "screen/TimePatterns.h"

#include <mutex>

namespace screen {

namespace {

std::mutex patternsMutex;
std::shared_ptr<const TimePatterns>& published() {
    static std::shared_ptr<const TimePatterns> patterns = std::make_shared<const TimePatterns>();
    return patterns;
}

}  // namespace

std::shared_ptr<const TimePatterns> TimePatterns::current() {
    std::lock_guard lock(patternsMutex);
    return published();
}

void TimePatterns::set(std::string datePattern, std::string timePattern) {
    auto next =
        std::make_shared<const TimePatterns>(TimePatterns{std::move(datePattern), std::move(timePattern)});
    std::lock_guard lock(patternsMutex);
    published() = std::move(next);
}

}  // namespace screen
