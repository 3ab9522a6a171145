#include "control/BackupAgent.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "foundation/File.h"

namespace velmora {

namespace {

// The folder that holds path: what the file system is asked about.
std::string backupFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::uint64_t BackupAgent::fileSizeLimit(long fileSizeBits) {
    constexpr std::uint64_t kUnknownLimit = 0x80000000u;
    if (fileSizeBits < 0) {
        return kUnknownLimit;
    }
    if (fileSizeBits >= 64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::uint64_t{1} << fileSizeBits;
}

std::uint64_t BackupAgent::capacity(const std::string& path) {
    const std::string folder = backupFolderOf(path);
    const std::uint64_t free = foundation::File::freeSize(folder.c_str());
    errno = 0;
    const long bits = ::pathconf(folder.c_str(), _PC_FILESIZEBITS);
    return std::min(free, fileSizeLimit(bits));
}

}  // namespace velmora
