// The storage and track information dumps on the debug trace: their lines over builder
// superblocks, their place in the open, and that nothing is formatted without a trace sink.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/DiskStorage.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/StorageDump.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/MemoryIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;

// Lets an object format itself, so the expected lines for IDs, times and masks follow its own
// toString instead of repeating the format here.
std::string textOfObject(const foundation::IStringConvertable& object) {
    foundation::FormatableString text;
    object.toString(text);
    return text.str();
}

// The superblock of the builder's region, read as the open reads it.
class LoadedSuperBlock {
public:
    // The members are declared in the order they are needed: the memory must exist before the
    // superblock is read from it. The read happens here, so a test finishes its image before
    // constructing this.
    explicit LoadedSuperBlock(const ImageBuilder& builder) : _memory(builder.bytes()) {
        _superBlock.read(&_memory, nullptr, 0, 512);
    }
    SuperBlock& get() { return _superBlock; }

private:
    strgio::MemoryIo _memory;
    SuperBlock _superBlock;
};

ImageBuilder dumpImage(strgimage::Order order, std::uint32_t pageSize) {
    strgimage::ImageOptions options;
    options.pageSize = pageSize;
    options.pageCount = 40;
    options.order = order;
    options.seed = 5;
    ImageBuilder builder(options);
    // The dump is expected to show this 9 even after a free ring for pages 2 to 40 is written, so
    // the line reflects the stored field and not a count taken from the ring.
    builder.superBlock().freePageNumber = 9;
    const std::string description = "front door";
    std::copy(description.begin(), description.end(), builder.superBlock().description.begin());
    builder.superBlock().recorderType = strgimage::code("DVR7");
    return builder;
}

TEST(StorageDumpTest, StorageInfoGivesEveryFieldUnderItsLabel) {
    struct Case {
        strgimage::Order order;
        std::uint32_t pageSize;
        const char* endian;
        const char* size;
    };
    // The two cases vary byte order and page size together: 0x80000 is 524288 bytes, or 512 times
    // 1024, shown as 512K, and 8192 is shown as 8K.
    for (const Case& c : {Case{strgimage::Order::Little, 0x80000, "Little Endian", "Page Size        : 512K"},
                          Case{strgimage::Order::Big, 8192, "Big Endian", "Page Size        : 8K"}}) {
        SCOPED_TRACE(c.endian);
        ImageBuilder builder = dumpImage(c.order, c.pageSize);
        builder.writeFreeRing(1, std::vector<strgimage::FreeInterval>{{2, 40}});
        LoadedSuperBlock loaded(builder);
        SuperBlock& superBlock = loaded.get();
        // The sink is set up just before the dump, so lines traced while the image is built or
        // loaded cannot get into the exact comparison below.
        TraceLines trace;
        dumpStorageInfo(superBlock);
        // The whole list is compared, so a missing, extra or reordered line fails. The free ring
        // is the one track written, hence the track count of 1.
        const std::vector<std::string> expected = {
            "[Storage Info]---------------------------------------------",
            "Record Type      : DVR7",
            "IO Block Size    : 512",
            "Version          : 4",
            std::string("Endian           : ") + c.endian,
            c.size,
            "Page Count       : 40",
            "Repository ID    : " + textOfObject(superBlock.repositoryId()),
            "Stroage ID       : " + textOfObject(superBlock.storageId()),
            "Formatted Time   : " + textOfObject(superBlock.formattedTime()),
            "Description      : front door",
            "First Page Offset: 4096",
            "Free Page Number : 9",
            "Track Count      : 1",
            "-----------------------------------------------------------",
        };
        EXPECT_EQ(trace.lines(), expected);
    }
}

TEST(StorageDumpTest, TrackInfoNumbersTheEntriesFromOne) {
    ImageBuilder builder = dumpImage(strgimage::Order::Little, 8192);
    // The ring starts and ends on page 1, so its entry shows the same page and checksum twice.
    const auto free = builder.writeFreeRing(1, std::vector<strgimage::FreeInterval>{{4, 40}});
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    // With two pages the first and last page of the entry differ, so a dump that swapped or
    // repeated them would be caught.
    timeline.pages = {{2, 1, 1}, {3, 1, 2}};
    // A mask of 5 sets bits 0 and 2, which tells this entry apart from the full mask of the free
    // ring.
    timeline.channelMask = 5;
    const auto pages = builder.addChain(timeline);
    LoadedSuperBlock loaded(builder);
    TraceLines trace;
    dumpTrackInfo(loaded.get());
    // Each entry arrives as four separate trace lines: its number, its type, its channel mask, and
    // its first and last page, each with a checksum.
    const std::vector<std::string> expected = {
        "[Track Info]-----------------------------------------------",
        " [1] ",
        "FREE",
        " " + textOfObject(foundation::BitMask32(0xFFFFFFFF)),
        " (1:" + std::to_string(free.checksum) + ", 1:" + std::to_string(free.checksum) + ")",
        " [2] ",
        "TIML",
        " " + textOfObject(foundation::BitMask32(5)),
        " (2:" + std::to_string(pages[0].checksum) + ", 3:" + std::to_string(pages[1].checksum) + ")",
        "-----------------------------------------------------------",
    };
    EXPECT_EQ(trace.lines(), expected);
}

TEST(StorageDumpTest, ASuperBlockWithoutTracksSaysSo) {
    ImageBuilder builder = dumpImage(strgimage::Order::Little, 8192);
    // Neither a ring nor a chain was added, so the track table is empty.
    LoadedSuperBlock loaded(builder);
    TraceLines trace;
    dumpStorage(loaded.get());
    const std::vector<std::string> lines = trace.lines();
    // This must stop the test on a short list, because size() - 3 is unsigned and would wrap to a
    // huge index.
    ASSERT_GE(lines.size(), 3u);
    // The track section is located from the end, so this test does not depend on how many lines
    // the storage section has.
    EXPECT_EQ(lines[lines.size() - 3], "[Track Info]-----------------------------------------------");
    EXPECT_EQ(lines[lines.size() - 2], " NO TRACK");
    EXPECT_EQ(lines.back(), "-----------------------------------------------------------");
    EXPECT_EQ(lines.front(), "[Storage Info]---------------------------------------------");
}

// Counts how often it is asked for its text.
class CountingObject final : public foundation::IStringConvertable {
public:
    void toString(foundation::IFormatable& sink) const override {
        ++calls;
        sink.format("counted");
    }
    // It is mutable because toString is const and still has to count.
    mutable int calls = 0;
};

TEST(StorageDumpTest, WithoutATraceSinkNothingIsFormatted) {
    // A sink left over from another test would make the zero count below meaningless, so the test
    // stops here if there is one.
    ASSERT_FALSE(foundation::isTracing());
    CountingObject object;
    // Both overloads, with and without a label, must check for a sink before they ask the object
    // for its text.
    foundation::traceObject("label: ", &object);
    foundation::traceObject(&object);
    EXPECT_EQ(object.calls, 0);
    {
        // The sink lives only in this block. The traced call inside it raises the count from 0 to
        // 1, which shows that the zero above came from the missing sink.
        TraceLines trace;
        foundation::traceObject("label: ", &object);
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"label: counted"});
    }
    EXPECT_EQ(object.calls, 1);
}

TEST(StorageDumpTest, TheOpenDumpsOnceAfterLoadingTheTracks) {
    ImageBuilder builder = freshDiskBuilder();
    builder.writeJournal(7, {});
    strgio::MemoryIo memory(builder.diskBytes());
    DiskStorage storage("disk", openerFor(memory));
    // Declared before the open so that it captures what the open traces, and after the storage so
    // that it is destroyed first.
    TraceLines trace;
    ASSERT_TRUE(storage.open("disk", StorageAccess::ReadOnly, 0));
    const std::vector<std::string> lines = trace.lines();
    // Counts whole lines equal to the text, so each header must appear exactly once for the open
    // to have dumped once.
    const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(count("[Storage Info]---------------------------------------------"), 1);
    EXPECT_EQ(count("[Track Info]-----------------------------------------------"), 1);
    const auto info =
        std::find(lines.begin(), lines.end(), "[Storage Info]---------------------------------------------");
    const auto tracks =
        std::find(lines.begin(), lines.end(), "[Track Info]-----------------------------------------------");
    EXPECT_LT(info, tracks);
    // The search starts at the storage header. If that header is missing, info is already end(),
    // the range is empty and the expectation fails without reading past the list. The count of 2
    // shows that the tracks were loaded before the dump.
    EXPECT_NE(std::find(info, lines.end(), "Track Count      : 2"), lines.end());
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing
