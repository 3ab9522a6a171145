#include "notifier/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace notifier {

InstanceLock::InstanceLock(const std::filesystem::path& path) {
    _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_fd < 0) {
        throw InstanceLockException(path.string() + ": " + std::strerror(errno));
    }
    int result;
    do {
        result = ::flock(_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        _held = true;
    } else if (errno != EWOULDBLOCK) {
        const int error = errno;
        ::close(_fd);
        _fd = -1;
        throw InstanceLockException(path.string() + ": " + std::strerror(error));
    }
}

InstanceLock::~InstanceLock() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

}  // namespace notifier
