#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/foundation/SqliteShell.h"

namespace app::testing {

using foundation::testing::ScratchFolder;
using foundation::testing::sqliteShell;

// The permission bits of path, as `stat -c %a` prints them.
inline std::string modeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "missing";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%o", status.st_mode & 07777);
    return text;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace app::testing
