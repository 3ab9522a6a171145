#include "app/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/UniqueFd.h"

namespace app {

namespace {

[[noreturn]] void refuse(const std::string& path, std::string_view rule) {
    throw PasswordFileException("the password file " + path + " is refused: " + std::string(rule));
}

std::string openFailure(int error) {
    // O_NOFOLLOW answers ELOOP for a link at the last component: say so plainly.
    if (error == ELOOP) {
        return "it is a symbolic link; name the file itself";
    }
    return std::string("it cannot be opened: ") + std::strerror(error);
}

// Wipes the buffer whatever way the read leaves.
class WipedBuffer {
public:
    explicit WipedBuffer(std::size_t size) : _bytes(size, '\0') {}
    ~WipedBuffer() { explicit_bzero(_bytes.data(), _bytes.size()); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    std::string& bytes() { return _bytes; }

private:
    std::string _bytes;
};

}  // namespace

std::string readPasswordFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const foundation::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        refuse(path, openFailure(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        refuse(path, std::string("its status cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(path, "it is not a regular file");
    }
    if (status.st_uid != ::geteuid()) {
        refuse(path, "it is not owned by the user running this program (uid " + std::to_string(::geteuid()) +
                         ", the file's " + std::to_string(status.st_uid) + ")");
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        refuse(path, "it may be read by others: group or others have access to it; make it mode 0600");
    }
    if (static_cast<std::uint64_t>(status.st_size) > kLongestPasswordFile) {
        refuse(path, "it is larger than " + std::to_string(kLongestPasswordFile) + " bytes");
    }
    // One byte more than allowed, so a file that grew after fstat is still seen as too long.
    WipedBuffer content(kLongestPasswordFile + 1);
    std::string& bytes = content.bytes();
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            refuse(path, std::string("it cannot be read: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kLongestPasswordFile) {
        refuse(path, "it is larger than " + std::to_string(kLongestPasswordFile) + " bytes");
    }
    std::size_t end = bytes.find('\n');
    end = end == std::string::npos || end > filled ? filled : end;
    if (end < filled && end > 0 && bytes[end - 1] == '\r') {
        --end;
    }
    if (end == 0) {
        refuse(path, filled == 0 ? "it is empty" : "its first line is empty");
    }
    return bytes.substr(0, end);
}

}  // namespace app
