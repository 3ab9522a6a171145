// The backup target's capacity: free space and the file system's file-size limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "control/BackupAgent.h"
#include "foundation/Exception.h"
#include "foundation/File.h"

namespace velmora::testing {
namespace {

// ---- capacity ----

TEST(BackupAgentCapacityTest, FileSizeLimitFollowsTheFileSystemsBits) {
    EXPECT_EQ(BackupAgent::fileSizeLimit(-1), 0x80000000u);
    EXPECT_EQ(BackupAgent::fileSizeLimit(32), 0x100000000u);
    EXPECT_EQ(BackupAgent::fileSizeLimit(63), std::uint64_t{1} << 63);
    EXPECT_EQ(BackupAgent::fileSizeLimit(64), UINT64_MAX);
}

TEST(BackupAgentCapacityTest, CapacityIsBoundedByFreeSpace) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::uint64_t capacity = BackupAgent::capacity(folder + "/b.strg");
    EXPECT_GT(capacity, 0u);
    // Free space moves while other programs write: allow some slack above the later answer.
    EXPECT_LE(capacity, foundation::File::freeSize(folder.c_str()) + (std::uint64_t{256} << 20));
    EXPECT_THROW(BackupAgent::capacity(folder + "/no-such-folder-here/b.strg"), foundation::SystemException);
}

}  // namespace
}  // namespace velmora::testing
