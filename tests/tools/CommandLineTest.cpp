/*
 * Tests how the recorder simulator reads its command line and finds its password. The option tests
 * go through parse and check defaults, a full set of options and a table of refused ones. The
 * password tests share a fixture that writes a file with chosen content and mode, then check which
 * source wins, how the line is cut and which files are refused.
 */
#include "tools/recsim/CommandLine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace recsim {
namespace {

CommandLine parse(std::vector<const char*> arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, HasTheDocumentedDefaults) {
    const CommandLine line = parse({});
    EXPECT_EQ(line.recorders, 1);
    EXPECT_EQ(line.basePort, 0);
    EXPECT_EQ(line.durationSeconds, 600);
    EXPECT_FALSE(line.trace);
    EXPECT_EQ(line.user, "admin");
    EXPECT_FALSE(line.passwordFile);
    EXPECT_TRUE(line.scenarios.empty());
}

TEST(CommandLine, ReadsEveryOption) {
    const CommandLine line = parse({"--recorders", "3", "--base-port", "40000", "--duration", "3600",
                                    "--trace", "--user", "operator", "--password-file", "/tmp/pw",
                                    "--scenario", "2:login-code=4,no-option=13", "--scenario", "0:silence"});
    EXPECT_EQ(line.recorders, 3);
    EXPECT_EQ(line.basePort, 40000);
    EXPECT_EQ(line.durationSeconds, 3600);
    EXPECT_TRUE(line.trace);
    EXPECT_EQ(line.user, "operator");
    EXPECT_EQ(line.passwordFile, "/tmp/pw");
    // Stops the test here if the count is wrong, since the next lines index the list. Scenarios
    // keep the order given, recorder 2 before recorder 0.
    ASSERT_EQ(line.scenarios.size(), 2u);
    EXPECT_EQ(line.scenarios[0], (std::pair<int, std::string>{2, "login-code=4,no-option=13"}));
    EXPECT_EQ(line.scenarios[1], (std::pair<int, std::string>{0, "silence"}));
}

// Several cases sit just past a limit: 3601 seconds fails where 3600 passes above. Port 65534 is a
// valid number by itself but is refused even for one recorder, so the check reaches beyond the
// base port. Scenario 1 fails because the default single recorder has index 0.
TEST(CommandLine, RefusesWhatItCannotUse) {
    const std::vector<std::vector<const char*>> bad = {
        {"--recorders"},
        {"--recorders", "0"},
        {"--recorders", "257"},
        {"--recorders", "two"},
        {"--duration", "0"},
        {"--duration", "3601"},
        {"--duration", "1.5"},
        {"--base-port", "65536"},
        {"--base-port", "-1"},
        {"--base-port", "65534", "--recorders", "1"},
        {"--password", "secret"},
        {"--scenario", "login-code=4"},
        {"--scenario", "1:login-code=4"},
        {"--scenario", "0:login-code=400"},
        {"--scenario", "x:silence"},
        {"--user", ""},
        {"--verbose"},
    };
    for (const auto& arguments : bad) {
        EXPECT_THROW(parse(arguments), UsageException) << arguments.front();
    }
}

class PasswordFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side off each other's file.
        _path = std::filesystem::temp_directory_path() / ("recsim-pw-" + std::to_string(::getpid()));
    }
    void TearDown() override { std::filesystem::remove(_path); }
    void write(const std::string& content, mode_t mode) {
        // O_EXCL below fails on an existing file, and a test may call write several times.
        std::filesystem::remove(_path);
        // Created for the owner alone; fchmod then sets the wanted mode exactly, which the umask
        // could have trimmed had it been passed to open.
        const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    }
    std::filesystem::path _path;
};

TEST_F(PasswordFile, ComesFirstThenTheEnvironmentThenTheDefault) {
    write("from-file\nsecond line\n", 0600);
    CommandLine line;
    line.passwordFile = _path.string();
    EXPECT_EQ(readPassword(line, "from-env"), "from-file");
    line.passwordFile.reset();
    EXPECT_EQ(readPassword(line, "from-env"), "from-env");
    // A null environment value stands for an unset variable, which leaves the default.
    EXPECT_EQ(readPassword(line, nullptr), "1234");
}

TEST_F(PasswordFile, TakesTheFirstLineWithoutItsEnding) {
    const std::pair<std::string, std::string> cases[] = {
        {"pw", "pw"}, {"pw\n", "pw"}, {"pw\r\n", "pw"}, {"with space\n", "with space"}};
    for (const auto& [content, expected] : cases) {
        write(content, 0600);
        EXPECT_EQ(readPasswordFile(_path.string()), expected) << content;
    }
    write("owner-read-only\n", 0400);
    EXPECT_EQ(readPasswordFile(_path.string()), "owner-read-only");
    // An empty password is no password: the file is refused, not taken as "".
    for (const std::string content : {"", "\nrest"}) {
        write(content, 0600);
        EXPECT_THROW(readPasswordFile(_path.string()), UsageException) << content;
    }
}

TEST_F(PasswordFile, RefusesFilesOthersMayReadAndWhatIsNoFile) {
    // Each mode grants the group or others something beyond the owner's rights. 0602 gives others
    // write access without read, and is refused as well.
    for (const mode_t mode : {0640, 0604, 0660, 0644, 0602}) {
        write("secret\n", mode);
        EXPECT_THROW(readPasswordFile(_path.string()), UsageException) << std::oct << mode;
    }
    // A directory exists but is no regular file, and the second path does not exist; both must end
    // in the same exception.
    EXPECT_THROW(readPasswordFile(std::filesystem::temp_directory_path().string()), UsageException);
    EXPECT_THROW(readPasswordFile((_path.string() + "-missing")), UsageException);
}

}  // namespace
}  // namespace recsim
