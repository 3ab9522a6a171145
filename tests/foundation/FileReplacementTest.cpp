// A file replaced whole: the temporary name beside the target, the target untouched until the
// commit and replaced by it, nothing left behind by a discard or a failed commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/FileReplacement.h"

namespace {

using foundation::FileReplacement;

// Gives each test an empty folder of its own. The process id and the test name are part of its
// name, so test processes running side by side do not share one.
class FileReplacementTest : public ::testing::Test {
protected:
    FileReplacementTest() {
        _folder = std::filesystem::temp_directory_path() /
                  ("torvo-replace-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder with the same name and process id.
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder);
    }
    ~FileReplacementTest() override {
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }

    std::string path(const std::string& name) const { return (_folder / name).string(); }
    // kCreateNew fails when the file exists, so writing to a temporary path also proves that
    // nothing was there yet.
    static void writeFile(const std::string& path, const std::string& content) {
        foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        file.write(content.data(), content.size());
    }
    static std::string contentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Hidden files are listed too, so a temporary file left behind would show. The iterator has no
    // fixed order, hence the sort.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(_folder)) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::filesystem::path _folder;
};

TEST_F(FileReplacementTest, TheTemporaryNameIsHiddenBesideTheTargetAndNeverShared) {
    const FileReplacement first(path("backup.strg"));
    // Both are alive at once for the same target, as two writers would be, so their temporary
    // names must differ.
    const FileReplacement second(path("backup.strg"));
    const std::filesystem::path temporary(first.temporaryPath());
    EXPECT_EQ(temporary.parent_path(), _folder);
    const std::string name = temporary.filename().string();
    // rfind() from position 0 tests for a prefix. The leading dot hides the file, and the target's
    // own name follows it.
    EXPECT_EQ(name.rfind(".backup.strg.", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(FileReplacement::kTemporarySuffix)) << name;
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    EXPECT_TRUE(names().empty()) << "nothing is created before the writer creates it";
}

TEST_F(FileReplacementTest, ACommitPutsTheNewBytesInTheOldFilesPlace) {
    writeFile(path("out.mp4"), "old");
    FileReplacement replacement(path("out.mp4"));
    writeFile(replacement.temporaryPath(), "new bytes");
    EXPECT_EQ(contentOf(path("out.mp4")), "old") << "untouched until the commit";
    replacement.commit();
    EXPECT_TRUE(replacement.committed());
    EXPECT_EQ(contentOf(path("out.mp4")), "new bytes");
    EXPECT_EQ(names(), std::vector<std::string>{"out.mp4"});
}

TEST_F(FileReplacementTest, WithoutACommitTheOldFileStaysAndTheTemporaryFileGoes) {
    writeFile(path("out.mp4"), "old");
    {
        // The inner block ends the object's life without a commit, and its destructor must remove
        // the half-written file.
        const FileReplacement replacement(path("out.mp4"));
        writeFile(replacement.temporaryPath(), "half");
    }
    EXPECT_EQ(contentOf(path("out.mp4")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.mp4"});
}

TEST_F(FileReplacementTest, ACommitOverAFolderFailsAndLeavesItAsItWas) {
    // The system refuses to rename a file over a folder, which makes the commit fail after the new
    // file is written.
    std::filesystem::create_directory(path("out.mp4"));
    // The optional lets the test destroy the replacement early and then look at what is left in
    // the folder.
    std::optional<FileReplacement> replacement(std::in_place, path("out.mp4"));
    writeFile(replacement->temporaryPath(), "new");
    EXPECT_THROW(replacement->commit(), foundation::SystemException);
    EXPECT_FALSE(replacement->committed());
    replacement.reset();
    EXPECT_TRUE(std::filesystem::is_directory(path("out.mp4")));
    EXPECT_EQ(names(), std::vector<std::string>{"out.mp4"});
}

TEST_F(FileReplacementTest, ACommitWithoutTheTemporaryFileFailsAndTouchesNothing) {
    writeFile(path("out.mp4"), "old");
    FileReplacement replacement(path("out.mp4"));
    // The temporary file was never written, so the commit has nothing to move and must fail before
    // it touches the old file.
    EXPECT_THROW(replacement.commit(), foundation::SystemException);
    EXPECT_EQ(contentOf(path("out.mp4")), "old");
}

}  // namespace
