#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/app/AppTestSupport.h"

namespace app::testing {

// The permission bits of path, as `stat -c %a` prints them; "missing" when there is nothing.
inline std::string modeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "missing";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%o", status.st_mode & 07777);
    return text;
}

}  // namespace app::testing
