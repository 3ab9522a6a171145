/*
 * Checks where the channel's folder is placed, that it is made private, and which existing folders
 * are refused. The tests build real folders, links and files in a temporary folder and pass the
 * runtime folder, the fallback folder and the uid as arguments, so the user's own folders are not
 * used for these cases. Mode and owner are read back through the stat program, independently of
 * the code under test. A refusal and a failure to create both arrive as ProgramChannelException.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ProgramChannel.h"
#include "tests/platform/ChannelTestSupport.h"

namespace platform {
namespace {

using testing::ChannelTempFolder;

// The folder's mode and owner as the stat program reads them ("700 0").
std::string statModeAndOwner(const std::filesystem::path& folder) {
    // The single quotes keep a path with spaces as one shell argument.
    const std::string command = "stat -c '%a %u' '" + folder.string() + "'";
    std::FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        return {};
    }
    char line[64] = {};
    std::fgets(line, sizeof line, output);
    ::pclose(output);
    std::string text(line);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

TEST(ProgramChannelFolder, IsTorvoInTheRuntimeFolderMadePrivate) {
    ChannelTempFolder runtime;
    // With no mask, the private mode has to come from the code under test; a mask of 077 would
    // turn even 0777 into 700 and hide a mistake. The old mask is put back straight after.
    const ::mode_t previous = ::umask(0);
    const std::filesystem::path folder =
        programChannelFolder(runtime.path().c_str(), "/nonexistent", ::geteuid());
    ::umask(previous);
    EXPECT_EQ(folder, runtime.path() / "torvo");
    EXPECT_EQ(statModeAndOwner(folder), "700 " + std::to_string(::geteuid()));
    // A second start finds it as the first left it.
    EXPECT_EQ(programChannelFolder(runtime.path().c_str(), "/nonexistent", ::geteuid()), folder);
    EXPECT_EQ(notifierSocketPath().filename(), "callback2.sock");
}

TEST(ProgramChannelFolder, WithoutARuntimeFolderIsTorvoUidInTheTemporaryFolder) {
    ChannelTempFolder temp;
    // The uid in the name keeps users apart in a temporary folder they share.
    const std::string expected = "torvo-" + std::to_string(::geteuid());
    EXPECT_EQ(programChannelFolder(nullptr, temp.path(), ::geteuid()), temp.path() / expected);
    EXPECT_EQ(programChannelFolder("", temp.path(), ::geteuid()), temp.path() / expected);
    EXPECT_EQ(statModeAndOwner(temp.path() / expected), "700 " + std::to_string(::geteuid()));
}

// What another user could have put there first is refused, never used or repaired.
TEST(ProgramChannelFolder, AFolderOthersCouldEnterOrReplaceIsRefused) {
    ChannelTempFolder temp;
    const std::filesystem::path folder = temp.path() / "torvo";
    const uid_t me = ::geteuid();

    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_NO_THROW(checkPrivateFolder(folder, me));
    // Owned by someone else: through the uid seam, and for real where the test may chown.
    EXPECT_THROW(checkPrivateFolder(folder, me + 1), ProgramChannelException);
    // Giving a folder away needs privilege, so an ordinary user skips this block. The owner is
    // restored at its end, so that the cases below are refused for their mode alone.
    if (::chown(folder.c_str(), 65534, 65534) == 0) {
        EXPECT_THROW(programChannelFolder(temp.path().c_str(), "/nonexistent", me), ProgramChannelException);
        ASSERT_EQ(::chown(folder.c_str(), me, ::getegid()), 0);
    }
    // These modes each give the group or others at least one bit; 0701 adds no more than search
    // permission for others.
    for (const ::mode_t mode : {0755, 0750, 0701, 0770, 0777}) {
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        try {
            programChannelFolder(temp.path().c_str(), "/nonexistent", me);
            ADD_FAILURE() << "mode " << std::oct << mode << " accepted";
        } catch (const ProgramChannelException& error) {
            // The message has to name the required mode, which also ties the refusal to the mode.
            EXPECT_NE(std::string(error.getMessage()).find("0700"), std::string::npos) << error.getMessage();
        }
    }
    std::filesystem::remove(folder);

    // A symbolic link, even to a good folder, and a file.
    const std::filesystem::path good = temp.path() / "good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    // The target has the right mode and owner, so a check that followed the link would wrongly
    // accept it.
    std::filesystem::create_directory_symlink(good, folder);
    EXPECT_THROW(programChannelFolder(temp.path().c_str(), "/nonexistent", me), ProgramChannelException);
    std::filesystem::remove(folder);
    std::ofstream(folder) << "x";
    EXPECT_THROW(programChannelFolder(temp.path().c_str(), "/nonexistent", me), ProgramChannelException);
}

TEST(ProgramChannelFolder, AFolderThatCannotBeMadeIsAnError) {
    EXPECT_THROW(programChannelFolder("/nonexistent/runtime", "/nonexistent", ::geteuid()),
                 ProgramChannelException);
}

}  // namespace
}  // namespace platform
