// Where the monitoring program finds its files, and the private application folder its tests
// run it in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/AppFolder.h"
#include "tests/support/monitor/AppFolder.h"

namespace monitor {
namespace {

// Sets TORVO_APP_DIR (or removes it, for nothing) for one test.
class AppDirVariable {
public:
    // The old value is copied into a string at once, because the pointer from getenv need not stay
    // valid after setenv or unsetenv.
    explicit AppDirVariable(const char* value) {
        if (const char* previous = std::getenv("TORVO_APP_DIR")) {
            _previous = previous;
        }
        if (value != nullptr) {
            ::setenv("TORVO_APP_DIR", value, 1);
        } else {
            ::unsetenv("TORVO_APP_DIR");
        }
    }
    ~AppDirVariable() {
        if (_previous) {
            ::setenv("TORVO_APP_DIR", _previous->c_str(), 1);
        } else {
            ::unsetenv("TORVO_APP_DIR");
        }
    }

private:
    // Holds nothing when the variable was not set, which the destructor must tell apart from a
    // variable set to an empty string.
    std::optional<std::string> _previous;
};

TEST(ApplicationFolder, TheVariableNamesItWhenSetAndNotEmpty) {
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        const char* value;
        std::filesystem::path folder;
    };
    // A relative value is taken from the current directory, and an empty one counts as not set.
    const Case cases[] = {
        {"/srv/torvo", "/srv/torvo"},
        {"relative/app", std::filesystem::current_path() / "relative/app"},
        {"", executable},
        {nullptr, executable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        // Lives for one pass of the loop, so the variable is back at its earlier value before the
        // next case.
        AppDirVariable variable(c.value);
        EXPECT_EQ(app::applicationFolder(), c.folder);
    }
    EXPECT_EQ(app::executableFolder(), executable);
}

TEST(ApplicationFolder, TheTestsFolderIsAPrivateCopyOfTheKit) {
    const std::filesystem::path kit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
    std::filesystem::path copied;
    // Gives the variable a known value, so that the last check can tell whether the test folder
    // put it back.
    AppDirVariable variable("/elsewhere");
    {
        testing::AppFolder folder(kit);
        copied = folder.path();
        EXPECT_EQ(app::applicationFolder(), copied);
        EXPECT_NE(copied, kit);
        EXPECT_TRUE(std::filesystem::is_regular_file(copied / "app.ini"));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kit)) {
            EXPECT_TRUE(std::filesystem::exists(copied / std::filesystem::relative(entry.path(), kit)))
                << entry.path();
        }
        // Deleting from the copy would also delete from the kit if the folder were only a link to
        // it.
        std::filesystem::remove(copied / "app.ini");
        EXPECT_TRUE(std::filesystem::is_regular_file(kit / "app.ini")) << "the test changed the shared kit";
    }
    EXPECT_FALSE(std::filesystem::exists(copied));
    EXPECT_EQ(std::string(std::getenv("TORVO_APP_DIR")), "/elsewhere");
}

}  // namespace
}  // namespace monitor
