// The log track on container files the engine formats: pieces of a line, the ring when the
// page is full, and the sequence number after a reopen.
#include <gtest/gtest.h>

#include <fstream>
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

class LogTrackTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    TempDir _dir;
};

TEST_F(LogTrackTest, LongLineIsCutIntoPiecesThatSurviveAReopen) {
    LogContainer c(_dir.file("a.strg"));
    const std::string text(100, 'x');
    c.log().writeLine(0, "first");
    c.log().writeLine(2, text);
    c.reopen();
    const std::vector<LogElement> read = records(c.log());
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].text(), "first");
    EXPECT_EQ(read[0].level(), 0u);
    const std::size_t lengths[] = {47, 47, 6};
    for (std::uint16_t piece = 0; piece < 3; ++piece) {
        const LogElement& e = read[1 + piece];
        EXPECT_EQ(e.sequence(), 2u);
        EXPECT_EQ(e.piece(), piece);
        EXPECT_EQ(e.level(), 2u);
        EXPECT_EQ(e.text().size(), lengths[piece]);
        EXPECT_TRUE(e.dateTime().equals(read[1].dateTime()));
    }
    EXPECT_EQ(c.log().lastSequence(), 2u);
}

// Log lines take their time from the storage's environment, as the clock and the superblock
// do: under a pinned one the log's bytes are the same on every run.
TEST_F(LogTrackTest, LinesAreStampedWithTheStorageEnvironmentsClock) {
    const foundation::DateTime pinnedNow(2019, 7, 1, 8, 9, 10);
    strgio::PinnedEnvironment pinned(3, pinnedNow);
    ScopedStorageEnvironment scope(pinned);
    LogContainer c(_dir.file("a.strg"));
    c.log().writeLine(2, "pinned");
    c.reopen();
    const std::vector<LogElement> read = records(c.log());
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().text(), "pinned");
    EXPECT_TRUE(read.back().dateTime().equals(pinnedNow));
}

TEST_F(LogTrackTest, FullPageReplacesTheOldestPieceAndEmptyTextUsesANumber) {
    LogContainer c(_dir.file("a.strg"));
    c.log().writeLine(2, "");
    EXPECT_TRUE(records(c.log()).empty());
    for (std::uint32_t i = 0; i < kLogTestSlots + 4; ++i) {
        c.log().writeLine(2, "line " + std::to_string(i));
    }
    std::vector<LogElement> read = records(c.log());
    ASSERT_EQ(read.size(), kLogTestSlots);
    EXPECT_EQ(read.front().sequence(), 6u);
    EXPECT_EQ(read.back().sequence(), kLogTestSlots + 5);
    c.reopen();
    read = records(c.log());
    ASSERT_EQ(read.size(), kLogTestSlots);
    EXPECT_EQ(read.front().text(), "line 4");
    EXPECT_EQ(c.log().lastSequence(), kLogTestSlots + 5);
    c.log().writeLine(2, "next");
    EXPECT_EQ(records(c.log()).back().sequence(), kLogTestSlots + 6);
}

TEST_F(LogTrackTest, LookingOpenRefusesToWrite) {
    LogContainer c(_dir.file("a.strg"));
    c.log().writeLine(2, "kept");
    c.reopen(StorageAccess::ReadOnly);
    ASSERT_EQ(records(c.log()).size(), 1u);
    EXPECT_THROW(c.log().writeLine(2, "refused"), OndrelException);
}

}  // namespace
}  // namespace storage::testing
