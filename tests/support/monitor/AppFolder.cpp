#include "tests/support/monitor/AppFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace monitor::testing {

namespace {

constexpr const char* kVariable = "TORVO_APP_DIR";

}  // namespace

AppFolder::AppFolder(const std::filesystem::path& kitFolder) {
    if (!std::filesystem::is_directory(kitFolder)) {
        throw std::runtime_error("no kit at " + kitFolder.string() + ": run the kit fixture step");
    }
    std::filesystem::copy(kitFolder, path(), std::filesystem::copy_options::recursive);
    if (const char* previous = std::getenv(kVariable)) {
        _previous = previous;
    }
    ::setenv(kVariable, path().c_str(), 1);
}

AppFolder::~AppFolder() {
    if (_previous) {
        ::setenv(kVariable, _previous->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
}

}  // namespace monitor::testing
