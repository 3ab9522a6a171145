// The log track over a damaged log page header: a writing open rebuilds the page, a looking
// open leaves the image as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/LogTrack.h"
#include "storage/OndrelException.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/tracks/LogTrackContainer.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Reads in binary so that two calls can be compared byte for byte; a file that cannot be opened
// gives an empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogTrackParsersTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    TempDir _dir;
};

TEST_F(LogTrackParsersTest, DamagedLogPageIsRebuiltOnlyByAWritingOpen) {
    const std::string path = _dir.file("a.strg");
    LogContainer c(path);
    c.log().writeLine(2, "before the damage");
    // The page number and data offset are taken while the storage is still open, because the
    // damage is done to the closed file.
    const std::uint32_t logPage = c.log().currentPage()->pageNumber();
    const std::uint64_t dataOffset = c.storage().superBlock().dataOffset();
    EXPECT_TRUE(c.storage().close(true));
    {
        // The item count (header word 20) far past the page.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        // Page numbers start at 1, so page 3 would have this field at dataOffset + 2 * 8192 + 20;
        // the product is computed in 64 bits.
        file.seekp(
            static_cast<std::streamoff>(dataOffset + std::uint64_t{logPage - 1} * kLogTestPageSize + 20));
        const std::uint32_t count = 0xFFFFFFFFu;
        file.write(reinterpret_cast<const char*>(&count), 4);  // little-endian host and storage
    }
    // Taken after the inner block has closed the stream, so the four damaged bytes are already in
    // the file.
    const std::string damaged = bytesOf(path);

    c.reopenAfterClose(StorageAccess::ReadOnly);
    // A null current page and one without items both count as empty here.
    EXPECT_TRUE(records(c.log()).empty());
    EXPECT_TRUE(c.storage().close(false));
    EXPECT_EQ(bytesOf(path), damaged);

    c.reopenAfterClose(StorageAccess::Writable);
    const std::vector<LogElement> read = records(c.log());
    ASSERT_FALSE(read.empty());
    // A long log line is stored as pieces of at most 47 characters, so the message may straddle
    // records and is searched for in the joined text.
    std::string line;
    for (const LogElement& e : read) {
        line += e.text();
    }
    EXPECT_NE(line.find("page " + std::to_string(logPage) + " header load fail"), std::string::npos) << line;
    EXPECT_EQ(read.front().level(), 2u);
}

}  // namespace
}  // namespace storage::testing
