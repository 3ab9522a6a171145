// The os-release reader on the forms os-release(5) allows and on files no distribution should
// ship: a value read as a shell reads it, invalid UTF-8 repaired, a long value cut whole.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/ProductInfo.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

class OsReleaseTest : public ::testing::Test {
protected:
    std::optional<std::string> read(const std::string& content) {
        const std::filesystem::path path = folder.path() / "os-release";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return dialogs::readOsReleaseName(path);
    }

    foundation::testing::TemporaryFolder folder{"torvo-os-release"};
};

TEST_F(OsReleaseTest, ValuesAreReadAsTheShellReadsThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single \"quoted\" \\n'\n", "Single \"quoted\" \\n"},
        {"PRETTY_NAME=\"Esc \\\"q\\\" \\$HOME \\`x\\` \\\\ \\n\"\n", "Esc \"q\" $HOME `x` \\ \\n"},
        {"PRETTY_NAME=Un\\ quoted\\'s\n", "Un quoted's"},
        {"  PRETTY_NAME=\"Spaced\"  \r\n", "Spaced"},
        {"# PRETTY_NAME=\"Comment\"\nPRETTY_NAME=Real\n", "Real"},
        {"PRETTY_NAME=First\nPRETTY_NAME=Last\n", "Last"},
        {"PRETTY_NAME=\"Unclosed\n", "Unclosed"},
        {"NAME=Foo\nVERSION=1\n", ""},
        {"", ""},
    };
    for (const auto& [content, name] : cases) {
        EXPECT_EQ(read(content), name) << content;
    }
}

TEST_F(OsReleaseTest, OutsideTextIsRepairedAndCutWhole) {
    EXPECT_EQ(read("PRETTY_NAME=\"Bad \xC3\x28 \xFF end\"\n"), "Bad \xEF\xBF\xBD( \xEF\xBF\xBD end");
    const std::string longName = "PRETTY_NAME=\"" + std::string(10000, 'x') + "\"\n";
    EXPECT_EQ(read(longName), std::string(256, 'x'));
    // 85 three-byte characters are 255 bytes; the 86th does not fit whole.
    std::string wide;
    for (int i = 0; i < 100; ++i) {
        wide += "\xE6\x97\xA5";
    }
    const std::optional<std::string> cut = read("PRETTY_NAME=" + wide + "\n");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 255u);
    EXPECT_EQ(*cut, wide.substr(0, 255));
}

TEST_F(OsReleaseTest, AMissingFileIsNothing) {
    EXPECT_EQ(dialogs::readOsReleaseName(folder.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace monitor
