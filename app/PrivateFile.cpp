#include "app/PrivateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Exception.h"

namespace app {

bool createPrivateFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw foundation::SystemException();
    }
    ::close(descriptor);
    return true;
}

}  // namespace app
