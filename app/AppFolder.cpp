#include "app/AppFolder.h"

#include <cstdlib>
#include <system_error>

#include "foundation/Exception.h"

namespace app {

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
        // Absolute, so that handing it on to a program started in another folder names the
        // same place.
        return std::filesystem::absolute(named);
    }
    return executableFolder();
}

}  // namespace app
