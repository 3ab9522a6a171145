#include "foundation/FileReplacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "foundation/Exception.h"
#include "foundation/UniqueFd.h"

namespace foundation {

namespace {

// The folder and the name of path; the folder "." for a bare name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A tag no other replacement of this machine uses at the same time: the process, its own
// count, and a random part for processes of other machines writing into a shared folder.
std::string uniqueTag() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(salt);
}

void syncPath(const std::string& path, int flags) {
    int handle;
    do {
        handle = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        throw SystemException();
    }
    const UniqueFd file(handle);
    if (::fsync(file.get()) != 0) {
        // A folder on a file system that cannot sync folders: the rename is as durable as it gets.
        if ((flags & O_DIRECTORY) != 0 && errno == EINVAL) {
            return;
        }
        throw SystemException();
    }
}

}  // namespace

FileReplacement::FileReplacement(std::string target) : _target(std::move(target)) {
    const auto [folder, name] = splitPath(_target);
    _temporary =
        (folder == "/" ? "/" : folder + "/") + "." + name + "." + uniqueTag() + std::string(kTemporarySuffix);
}

void FileReplacement::commit() {
    syncPath(_temporary, O_RDONLY);
    if (::rename(_temporary.c_str(), _target.c_str()) != 0) {
        throw SystemException();
    }
    _committed = true;
    syncPath(splitPath(_target).first, O_RDONLY | O_DIRECTORY);
}

void FileReplacement::discard() noexcept {
    if (!_committed) {
        ::unlink(_temporary.c_str());
    }
}

}  // namespace foundation
