#include "tests/support/monitor/AppFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace monitor::testing {

namespace {

constexpr const char* kVariable = "TORVO_APP_DIR";

std::filesystem::path makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvo2-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

}  // namespace

AppFolder::AppFolder(const std::filesystem::path& kitFolder) {
    if (!std::filesystem::is_directory(kitFolder)) {
        throw std::runtime_error("no kit at " + kitFolder.string() + ": run the kit fixture step");
    }
    _path = makeTemporaryFolder();
    std::filesystem::copy(kitFolder, _path, std::filesystem::copy_options::recursive);
    if (const char* previous = std::getenv(kVariable)) {
        _previous = previous;
    }
    ::setenv(kVariable, _path.c_str(), 1);
}

AppFolder::~AppFolder() {
    if (_previous) {
        ::setenv(kVariable, _previous->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace monitor::testing
