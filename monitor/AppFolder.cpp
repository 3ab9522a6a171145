/*
 * Works out the program's folder afresh on each call; a path from TORVO_APP_DIR is returned as
 * given, neither made absolute nor checked for existence.
 */
#include "monitor/AppFolder.h"

#include <cstdlib>
#include <system_error>

#include "foundation/Exception.h"

namespace monitor {

std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw foundation::SystemException(error.value());
    }
    return executable.parent_path();
}

std::filesystem::path applicationFolder() {
    const char* named = std::getenv("TORVO_APP_DIR");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return executableFolder();
}

}  // namespace monitor
