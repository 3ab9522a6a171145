// The one reader of every password file: a table of files, each refused for the rule it breaks
// (with that rule named) or read as its first line without one trailing LF or CRLF.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/PasswordFile.h"
#include "tests/support/TemporaryFolder.h"

namespace app {
namespace {

using foundation::testing::TemporaryFolder;

// The uid of "nobody", a user the test can give a file to when it runs as root.
constexpr uid_t kOtherUser = 65534;

// O_EXCL makes the open fail when the path already exists, so a caller needs a fresh path for each
// file. The mode goes on with fchmod after the write because open's own mode is cut by the umask:
// 0602 or 0640 could otherwise lose the bits under test, and 0400 is reached after the content is
// in. A failed ASSERT returns from this function, not from the test that called it.
void writeFile(const std::filesystem::path& path, const std::string& content, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// A case with a password is checked for that exact text and its rule is not looked at, hence the
// "" there. A case without one must throw, and rule is then searched for in the message.
struct FileCase {
    const char* name;
    // Makes the file at the path given.
    std::function<void(const std::filesystem::path&)> make;
    // The password read, or nothing for a refusal.
    std::optional<std::string> password;
    // A part of the refusal's message that names the rule.
    const char* rule;
};

TEST(PasswordFile, EachFileIsReadOrRefusedNamingTheRule) {
    const TemporaryFolder folder("torvo-password-file");
    // The sizes stand on both sides of the limit: 4096 bytes are read whole, 5 × 1024 = 5120 are
    // refused. In "pw\r\r\n" the last two characters are the one ending removed, which leaves
    // "pw\r".
    const std::vector<FileCase> cases = {
        {"plain", [](const auto& p) { writeFile(p, "s3cret", 0600); }, "s3cret", ""},
        {"one LF", [](const auto& p) { writeFile(p, "s3cret\n", 0600); }, "s3cret", ""},
        {"one CRLF", [](const auto& p) { writeFile(p, "s3cret\r\n", 0600); }, "s3cret", ""},
        {"only the first line", [](const auto& p) { writeFile(p, "first\nsecond\n", 0600); }, "first", ""},
        {"a blank inside", [](const auto& p) { writeFile(p, " with space \n", 0600); }, " with space ", ""},
        {"only one ending stripped", [](const auto& p) { writeFile(p, "pw\r\r\n", 0600); }, "pw\r", ""},
        {"read-only for the owner", [](const auto& p) { writeFile(p, "owner\n", 0400); }, "owner", ""},
        {"4 KiB exactly", [](const auto& p) { writeFile(p, std::string(4096, 'k'), 0600); },
         std::string(4096, 'k'), ""},
        {"empty", [](const auto& p) { writeFile(p, "", 0600); }, std::nullopt, "it is empty"},
        {"an empty first line", [](const auto& p) { writeFile(p, "\nsecond\n", 0600); }, std::nullopt,
         "its first line is empty"},
        {"a CRLF alone", [](const auto& p) { writeFile(p, "\r\n", 0600); }, std::nullopt,
         "its first line is empty"},
        {"5 KiB", [](const auto& p) { writeFile(p, std::string(5 * 1024, 'k'), 0600); }, std::nullopt,
         "larger than 4096 bytes"},
        {"0640", [](const auto& p) { writeFile(p, "s3cret\n", 0640); }, std::nullopt, "group or others"},
        {"0604", [](const auto& p) { writeFile(p, "s3cret\n", 0604); }, std::nullopt, "group or others"},
        {"0602", [](const auto& p) { writeFile(p, "s3cret\n", 0602); }, std::nullopt, "group or others"},
        {"0610", [](const auto& p) { writeFile(p, "s3cret\n", 0610); }, std::nullopt, "group or others"},
        {"a symbolic link to a good file",
         [&folder](const auto& p) {
             // The target would be accepted if it were named directly, so the refusal can come
             // from the link alone. Its name cannot meet a "case-N" path in the same folder.
             const std::filesystem::path target = folder.path() / "link-target";
             writeFile(target, "s3cret\n", 0600);
             std::filesystem::create_symlink(target, p);
         },
         std::nullopt, "symbolic link"},
        {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
         "not a regular file"},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, std::nullopt,
         "not a regular file"},
        {"missing", [](const auto&) {}, std::nullopt, "cannot be opened"},
    };
    // The number gives each case its own path, as writeFile's O_EXCL and mkfifo both fail on one
    // that exists.
    int index = 0;
    for (const FileCase& one : cases) {
        SCOPED_TRACE(one.name);
        const std::filesystem::path path = folder.path() / ("case-" + std::to_string(index++));
        one.make(path);
        if (one.password) {
            EXPECT_EQ(readPasswordFile(path.string()), *one.password);
            continue;
        }
        // Another exception type is not caught here and fails the test, so a refusal has to be a
        // PasswordFileException.
        try {
            // A FIFO with no writer must be refused at once: a wait here is the fault.
            const std::string read = readPasswordFile(path.string());
            ADD_FAILURE() << "read \"" << read << "\"";
        } catch (const PasswordFileException& refused) {
            // The message has to carry both the broken rule and the path, so that a user with
            // several password files can tell which one to mend.
            const std::string message = refused.getMessage();
            EXPECT_NE(message.find(one.rule), std::string::npos) << message;
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        }
    }
}

TEST(PasswordFile, AFileOfAnotherOwnerIsRefused) {
    // Giving a file to another uid needs root's rights, so an ordinary run reports a skip instead
    // of a failure.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user here";
    }
    const TemporaryFolder folder("torvo-password-file");
    const std::filesystem::path path = folder.path() / "others";
    // Content and mode are those of an accepted file, which leaves the owner as the one thing to
    // refuse. Root can open it in spite of mode 0600, so the refusal cannot come from a failed
    // open.
    writeFile(path, "s3cret\n", 0600);
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    try {
        readPasswordFile(path.string());
        ADD_FAILURE() << "a file of uid " << kOtherUser << " was read";
    } catch (const PasswordFileException& refused) {
        EXPECT_NE(std::string(refused.getMessage()).find("not owned by the user running"), std::string::npos)
            << refused.getMessage();
    }
}

}  // namespace
}  // namespace app
