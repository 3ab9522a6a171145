#include "app/PrivateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Exception.h"

namespace app {

void createPrivateFileIfMissing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) {
        throw foundation::SystemException(errno);
    }
}

}  // namespace app
