// strgtool as a new user meets it: format an sfdisk-partitioned image, inspect it, list
// drives, and open it read-only without changing a byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/storage/CoreSupport.h"
#include "tests/support/ShellRun.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"

namespace storage::testing {
namespace {

using ToolRun = support::testing::ShellRun;

// The command goes to a shell as one string and the tests put paths in unquoted, so a path holding
// a space would split into two arguments.
ToolRun run(const std::string& command) {
    return support::testing::runShell(command);
}

using support::testing::sha256Of;

// The steps share one image and depend on their order: sfdisk partitions it, format fills it, and
// the inspection, the drive list and the read-only open all look at what format left.
TEST(StrgtoolTest, FormatInspectListAndOpenReadOnly) {
    TempDir dir;
    const std::string disk = dir.file("d.img");
    const std::string plain = dir.file("plain.img");
    // The second image gets no partition table and no format, which makes it the counterexample
    // for the drive list below.
    ASSERT_EQ(run("truncate -s 256M " + disk + " && truncate -s 1M " + plain).status, 0);
    // Three dos partitions: two of 2048 sectors with type 83, then one of type 20 whose empty size
    // takes the rest of the disk. The doubled backslashes leave the newlines for the shell's
    // printf to expand.
    ASSERT_EQ(run("printf 'label: dos\\n,2048,83\\n,2048,83\\n,,20\\n' | sfdisk -q " + disk).status, 0);
    const std::string tool = STRGTOOL_PROGRAM;
    const ToolRun format = run(tool + " format --disk " + disk + " --page-size 65536");
    ASSERT_EQ(format.status, 0) << format.out;

    const ToolRun inspected = run(std::string(STRGINSPECT_PROGRAM) + " " + disk);
    EXPECT_EQ(inspected.status, 0) << inspected.out;
    EXPECT_NE(inspected.out.find("version: 4"), std::string::npos);
    // The same image is also parsed in-process, so pages and intervals can be compared as values
    // instead of searched for in printed text.
    const strgimage::Report report = strgimage::inspectFile(disk);
    ASSERT_TRUE(report.superBlock.has_value());
    ASSERT_TRUE(report.freeRing.has_value());
    ASSERT_EQ(report.freeRing->items.size(), 1u);
    // The format's own log line took the first page after the journal for the disk's log.
    EXPECT_EQ(report.freeRing->items[0].interval, (strgimage::FreeInterval{4, report.superBlock->pageCount}));
    // Starts false so that an image without a LOG chain fails too. Were there several such chains,
    // the last one would decide.
    bool logged = false;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code("LOG ")) {
            logged = chain.ok && chain.pages.size() == 1 && chain.pages[0].number == 3;
        }
    }
    EXPECT_TRUE(logged);
    ASSERT_TRUE(report.journal.has_value());
    EXPECT_EQ(report.journal->page, 2u);
    EXPECT_TRUE(report.journal->entries.empty());

    // One drive that is not a recorder disk does not fail the listing: the exit status stays 0 and
    // each path gets its own line.
    const ToolRun drives = run(tool + " drives --drives " + disk + "," + plain);
    EXPECT_EQ(drives.status, 0);
    EXPECT_NE(drives.out.find(disk + ": recorder disk"), std::string::npos) << drives.out;
    EXPECT_NE(drives.out.find(plain + ": not a recorder disk"), std::string::npos) << drives.out;

    // Hashed after format and right before the open, so a difference at the end can come from the
    // open alone.
    const std::string before = sha256Of(disk);
    const ToolRun opened = run(tool + " open --read-only " + disk);
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_NE(opened.out.find("verdict: open"), std::string::npos) << opened.out;
    // The open's log line has to appear in the output although the hash check below shows that
    // nothing was written to the image.
    EXPECT_NE(opened.out.find("log: [OPEN] "), std::string::npos) << opened.out;
    EXPECT_EQ(sha256Of(disk), before);
    EXPECT_EQ(run(tool + " --help").status, 0);
}

// A container grows as it is written: its superblock counts pages past the file's end. One
// recorded round a small ring more than twice opens read-only in open and in info alike.
TEST(StrgtoolTest, AGrowingContainerThatWrappedOpensReadOnly) {
    TempDir dir;
    const std::string container = dir.file("ring.strg");
    const std::string tool = STRGTOOL_PROGRAM;
    // The size is 96 pages of 16384 bytes plus 4096: 1572864 + 4096 = 1576960. Two wraps make the
    // recording overwrite its own oldest pages.
    const ToolRun recorded = run(tool + " record --container " + container +
                                 " --size 1576960 --page-size 16384 --cameras 2 --wraps 2");
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    const std::string before = sha256Of(container);
    const ToolRun opened = run(tool + " open --read-only " + container);
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_NE(opened.out.find("verdict: open"), std::string::npos) << opened.out;
    EXPECT_NE(opened.out.find("validator: valid"), std::string::npos) << opened.out;
    const ToolRun described = run(tool + " info " + container);
    EXPECT_EQ(described.status, 0) << described.out;
    // One hash comparison after both commands covers open and info together.
    EXPECT_EQ(sha256Of(container), before);
}

// A recorder disk whose last frame runs one byte past its page: three frames on page 10,
// indexed by timeline page 20; an empty journal on page 7.
void writeOverflowedDisk(const std::string& path) {
    strgimage::ImageOptions options;
    options.pageSize = 8192;
    options.pageCount = 64;
    options.seed = 13;
    strgimage::ImageBuilder builder(options);
    // Both ends of an interval are included. The gaps are the pages used below: 7 for the journal,
    // 10 for the media and 20 for the timeline. A page moved there must be moved here as well.
    builder.writeFreeRing(1, std::vector<strgimage::FreeInterval>{{2, 6}, {8, 9}, {11, 19}, {21, 64}});
    builder.writeJournal(7, {});
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        frames.push_back({.id = id, .dataLength = 2000});
    }
    const std::uint32_t mediaPages[] = {10};
    builder.addMediaChain(mediaPages, frames);
    // Frames start at 128, and each takes 64 bytes of header plus 2000 of payload, so the third
    // begins at 128 + 2 * 2064 = 4256.
    const std::uint32_t lastAt = 128 + 2 * 2064;
    std::vector<std::uint8_t> length(4, 0);
    // From 4256, after the 64-byte header, 8192 - 4256 - 64 = 3872 payload bytes would just fit.
    // The stored 3873 ends the frame at 8193, one past the page.
    strgimage::put32(length, 0, 8192 - lastAt - 64 + 1, builder.order());
    // Must follow addMediaChain, since it replaces the length of 2000 given for the third frame
    // there. The other two frames keep theirs.
    builder.writeBytes(10, lastAt + 12, length);
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.itemSize = 64;
    timeline.pages = {{20, 3, 1}};
    // Each timeline item points at its frame by page 10 and a byte offset: 128, 2192 and 4256 for
    // IDs 1 to 3. The last equals lastAt, so these offsets and the frame layout must change
    // together.
    timeline.writeItem = [](std::span<std::uint8_t> item, std::uint64_t id, strgimage::Order order) {
        strgimage::put32(item, 8, 1, order);
        strgimage::put64(item, 24, id, order);
        strgimage::put32(item, 32, 10, order);
        strgimage::put32(item, 36, static_cast<std::uint32_t>(128 + (id - 1) * 2064), order);
    };
    builder.addChain(timeline);
    builder.writeSparseDisk(path);
}

TEST(StrgtoolTest, OpenPrintsTheVerdictTheRepairAndTheTracks) {
    TempDir dir;
    const std::string disk = dir.file("cut.img");
    writeOverflowedDisk(disk);
    const std::string tool = STRGTOOL_PROGRAM;
    const std::string before = sha256Of(disk);
    // Mode 0 has to report the damage through exit status 1 and leave the file as it was; the
    // repair run below relies on still finding the overflowed frame.
    const ToolRun looked = run(tool + " open --mode 0 " + disk);
    EXPECT_EQ(looked.status, 1) << looked.out;
    EXPECT_NE(looked.out.find("validator: invalid"), std::string::npos) << looked.out;
    // Its tracks refuse the overflowed page: the look names the repair, which it ran in memory only.
    EXPECT_NE(looked.out.find("[OPEN FAIL] needs repair"), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("needs repair: strgtool open --mode 2"), std::string::npos) << looked.out;
    EXPECT_EQ(sha256Of(disk), before);

    const ToolRun repaired = run(tool + " open --mode 2 " + disk);
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    // The texts follow the repair: the journal has nothing to replay, frame 3 is cut, and the
    // timeline is truncated after ID 2 to match. Frames 1 and 2 remain, so both tracks still begin
    // and end on their single pages, 10 and 20.
    for (const char* text :
         {"log: [JOURNAL] Empty", "log: [CORRECTION] MDEA truncateLastOverflowedFrame 3, result last 2",
          "log: [CORRECTION] truncate after 2", "validator: valid", "track MDEA first 10 last 10",
          "track TIML first 20 last 20"}) {
        EXPECT_NE(repaired.out.find(text), std::string::npos) << text << "\n" << repaired.out;
    }
    const ToolRun inspected = run(std::string(STRGINSPECT_PROGRAM) + " " + disk);
    EXPECT_EQ(inspected.status, 0) << inspected.out;
    // The same mode 0 look that exited with 1 before now exits with 0, which shows that the repair
    // reached the file and was not just applied in memory.
    const ToolRun again = run(tool + " open --mode 0 " + disk);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("validator: valid"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace storage::testing
