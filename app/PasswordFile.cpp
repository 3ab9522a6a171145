#include "app/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/UniqueFd.h"

namespace app {

namespace {

constexpr std::size_t kLongestPasswordFile = 4096;

}  // namespace

std::string readPasswordFile(const std::string& path) {
    const foundation::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        throw PasswordFileException("cannot open the password file " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw PasswordFileException("the password file " + path + " is not a regular file");
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw PasswordFileException("the password file " + path +
                                    " may be read by others; make it mode 0600");
    }
    std::string content(kLongestPasswordFile, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    std::size_t end = content.find('\n');
    end = end == std::string::npos || end > filled ? filled : end;
    if (end > 0 && content[end - 1] == '\r') {
        --end;
    }
    std::string password = content.substr(0, end);
    explicit_bzero(content.data(), content.size());
    return password;
}

}  // namespace app
