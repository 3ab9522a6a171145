#pragma once

#include <filesystem>

#include "foundation/Exception.h"
#include "foundation/UniqueFd.h"

namespace notifier {

// The lock file cannot be made or locked for another reason than a running instance.
class InstanceLockException : public foundation::Exception {
public:
    explicit InstanceLockException(std::string_view message) noexcept : Exception(message) {}
};

// One program instance per user: an exclusive flock on a lock file, kept for the object's life
// (the kernel drops it when the process ends, however it ends, so no stale lock survives).
class InstanceLock {
public:
    // Tries the lock on path (made 0600 when missing); held() tells whether this process got it.
    explicit InstanceLock(const std::filesystem::path& path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another lock object) holds it.
    bool held() const { return _held; }

private:
    foundation::UniqueFd _fd;
    bool _held = false;
};

}  // namespace notifier
