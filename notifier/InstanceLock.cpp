/*
 * Opens the lock file and tries an exclusive flock without waiting; the descriptor then keeps the
 * lock.
 */
#include "notifier/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace notifier {

InstanceLock::InstanceLock(const std::filesystem::path& path) {
    _fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!_fd.valid()) {
        throw InstanceLockException(path.string() + ": " + std::strerror(errno));
    }
    int result;
    do {
        result = ::flock(_fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // A lock held elsewhere is an ordinary outcome: _held stays false and nothing is thrown.
    if (result == 0) {
        _held = true;
    } else if (errno != EWOULDBLOCK) {
        throw InstanceLockException(path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace notifier
