#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TemporaryFolder.h"

namespace monitor::testing {

// A private application folder for one test: a copy of the look-and-feel and language kit
// (build/fixtures/kit/) in a fresh temporary folder, named by TORVO_APP_DIR while the object
// lives; the folder goes with it and TORVO_APP_DIR gets its earlier value back.
class AppFolder {
public:
    // kitFolder: the kit to copy (the tests pass TORVO_FIXTURES_DIR "/kit").
    explicit AppFolder(const std::filesystem::path& kitFolder);
    ~AppFolder();
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    const std::filesystem::path& path() const { return _folder.path(); }

private:
    foundation::testing::TemporaryFolder _folder{"torvo2-app"};
    std::optional<std::string> _previous;
};

}  // namespace monitor::testing
