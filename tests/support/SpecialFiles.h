#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace foundation::testing {

// What a path from outside may name instead of the regular file a reader expects: each such
// file made in folder (a FIFO, a folder, a socket) or found on every Linux system (/dev/zero,
// /dev/null), and how a refusal names it. A reader that opened the FIFO the usual way would wait
// for a writer for ever, and one that read /dev/zero would never reach its end.
struct SpecialFile {
    std::string what;  // the case's name
    std::filesystem::path path;
    std::string named;  // as the refusal says it: "a FIFO", "a folder", ...
};

inline std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& folder) {
    const auto fail = [](const std::string& what) {
        throw std::system_error(errno, std::generic_category(), what);
    };
    const std::filesystem::path fifo = folder / "fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        fail("mkfifo " + fifo.string());
    }
    const std::filesystem::path directory = folder / "folder";
    std::filesystem::create_directory(directory);
    // The socket file stays once its descriptor is closed.
    const std::filesystem::path socketPath = folder / "socket";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!bound) {
        fail("socket " + socketPath.string());
    }
    return {{"FIFO", fifo, "a FIFO"},
            {"folder", directory, "a folder"},
            {"socket", socketPath, "a socket"},
            {"/dev/zero", "/dev/zero", "a character device"},
            {"character device", "/dev/null", "a character device"}};
}

// Each special file above under another name in folder, through a symbolic link: a reader that
// checks the name's own type with lstat alone would take them all for links.
inline std::vector<SpecialFile> linkSpecialFiles(const std::vector<SpecialFile>& files,
                                                 const std::filesystem::path& folder,
                                                 const std::string& suffix) {
    std::vector<SpecialFile> linked;
    for (const SpecialFile& file : files) {
        std::string name = file.what;
        for (char& c : name) {
            if (c == '/' || c == ' ') {
                c = '-';
            }
        }
        const std::filesystem::path link = folder / ("link-" + name + suffix);
        std::filesystem::create_symlink(file.path, link);
        linked.push_back({file.what + " through a link", link, file.named});
    }
    return linked;
}

}  // namespace foundation::testing
