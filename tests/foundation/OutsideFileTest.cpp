// Files read from outside: a FIFO, a folder, a socket, /dev/zero and a character device named
// where a regular file is read are refused at once (a FIFO opened the usual way would hold the
// reader until a writer came) with a message naming the path and what it is; regular files,
// and block devices where a disk is asked for, are taken; SQLite's files are checked before
// SQLite opens them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Database.h"
#include "foundation/DatabaseException.h"
#include "foundation/File.h"
#include "foundation/OutsideFile.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TemporaryFolder.h"

namespace foundation {
namespace {

using testing::SpecialFile;

// The message of what call threw as a SystemException (the callers of file opens catch that),
// or "" when it did not throw.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const SystemException& failure) {
        return failure.getMessage();
    }
    return {};
}

class OutsideFileTest : public ::testing::Test {
protected:
    OutsideFileTest() {
        special = testing::makeSpecialFiles(folder.path());
        for (const SpecialFile& linked : testing::linkSpecialFiles(special, folder.path(), "")) {
            special.push_back(linked);
        }
        std::ofstream(regular) << "[TORVO2]\nLanguage=lang\n";
    }

    testing::TemporaryFolder folder{"outside-file"};
    std::vector<SpecialFile> special;
    std::filesystem::path regular = folder.path() / "app.ini";
};

TEST_F(OutsideFileTest, EachReaderRefusesEverySpecialFileAtOnceNamingIt) {
    struct Reader {
        const char* name;
        std::function<void(const std::string& path)> read;
    };
    const Reader readers[] = {
        {"openOutsideFile", [](const std::string& path) { openOutsideFile(path, O_RDONLY); }},
        {"openOutsideFile for a disk",
         [](const std::string& path) {
             openOutsideFile(path, O_RDONLY, OutsideFileKind::regularOrBlockDevice);
         }},
        {"checkOutsideFile", [](const std::string& path) { checkOutsideFile(path); }},
        {"readOutsideFile", [](const std::string& path) { readOutsideFile(path, 1 << 20); }},
        {"File, regular only",
         [](const std::string& path) { File(path.c_str(), File::kRead | File::kRegularOnly); }},
        {"File, regular or disk",
         [](const std::string& path) { File(path.c_str(), File::kRead | File::kRegularOrDisk); }},
    };
    for (const Reader& reader : readers) {
        for (const SpecialFile& file : special) {
            SCOPED_TRACE(std::string(reader.name) + " on " + file.what);
            const std::string message = refusal([&] { reader.read(file.path.string()); });
            EXPECT_EQ(message.find(file.path.string()), 0u) << message;
            EXPECT_NE(message.find(file.named), std::string::npos) << message;
        }
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(refusal([&] { reader.read(regular.string()); }), "");
    }
}

TEST_F(OutsideFileTest, ARegularFileReadsWholeAndItsDescriptorBlocksAgain) {
    EXPECT_EQ(readOutsideFile(regular.string(), 1 << 20), "[TORVO2]\nLanguage=lang\n");
    const UniqueFd fd = openOutsideFile(regular.string(), O_RDONLY);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    // Longer than the limit: refused, not read in part.
    EXPECT_NE(refusal([&] { readOutsideFile(regular.string(), 8); }).find("longer than 8 bytes"),
              std::string::npos);
    // Missing: the system's reason, with the path.
    const std::string missing = (folder.path() / "missing").string();
    EXPECT_EQ(refusal([&] { readOutsideFile(missing, 8); }), missing + ": No such file or directory");
    // What SQLite will make is no refusal.
    EXPECT_NO_THROW(checkOutsideFile(missing));
}

TEST_F(OutsideFileTest, SqliteNeverOpensASpecialFileAndStillMakesAMissingOne) {
    for (const SpecialFile& file : special) {
        SCOPED_TRACE(file.what);
        Database database;
        std::string message;
        try {
            database.open(file.path.c_str(), 0);
        } catch (const DatabaseException& failure) {
            message = failure.getMessage();
        }
        EXPECT_EQ(message.find(file.path.string()), 0u) << message;
        EXPECT_NE(message.find(file.named), std::string::npos) << message;
    }
    const std::filesystem::path made = folder.path() / "setup.db";
    Database database;
    database.open(made.c_str(), 0);
    database.execute("CREATE TABLE t (x INTEGER);");
    EXPECT_TRUE(std::filesystem::is_regular_file(made));
}

}  // namespace
}  // namespace foundation
