// The test of opens that only look (read-only, or writable in correction mode 0): builder
// images, intact and damaged in one way each, are answered with the validator's verdict, and
// neither open writes a byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/DiskStorage.h"
#include "storage/util/StorageValidator.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;
using strgimage::Order;

// Builds small storage images, damages one detail in each and checks whether a looking open
// accepts or refuses the result. recordedImage lays out a consistent image, a ValidatorCase edits
// it through the put helpers or the builder's own calls, and openLooking opens the finished bytes
// in two ways and returns one verdict per way. Page numbers, entry offsets and IDs are shared
// between the image and the cases, so a layout change has to keep both in step. The last test
// opens for repair instead and shows that the same check does not decide there.
constexpr std::uint32_t kValidatorPageSize = 8192;
constexpr std::uint32_t kMediaPage = 2;
constexpr std::uint32_t kFirstTimelinePage = 4;
constexpr std::uint32_t kLastTimelinePage = 5;
constexpr std::uint32_t kValidatorTablePage = 6;
constexpr std::uint32_t kValidatorJournalPage = 7;
constexpr std::uint32_t kValidatorFrameLength = 1000;
constexpr std::uint32_t kFrameCount = 6;
constexpr std::uint32_t kTimelineEntrySize = 64;

// Frames lie back to back after the first 128 bytes, each taking 64 bytes plus its data, so the
// stride is 1064. Frame 1 is at 128 and frame 6 at 128 + 5 * 1064 = 5448, ending at 6512, which is
// why all six fit on one 8192-byte page. IDs start at 1; an ID of 0 would wrap.
std::uint32_t frameOffset(std::uint64_t id) {
    return 128 + static_cast<std::uint32_t>(id - 1) * (64 + kValidatorFrameLength);
}

// The index counts entries within one page from 0, not frame IDs: on the last timeline page, index
// 2 is offset 256 and holds ID 6.
std::uint32_t timelineOffset(std::uint32_t index) {
    return 128 + index * kTimelineEntrySize;
}

// Serves as the timeline chain's writeItem callback. The cases below patch single fields at these
// same positions: kind at +0, media page at +32, frame offset at +36.
void putTimelineEntry(std::span<std::uint8_t> item, std::uint64_t id, Order order) {
    strgimage::put16(item, 0, 0, order);    // kind: video
    strgimage::put32(item, 8, 1, order);    // channel mask
    strgimage::put64(item, 24, id, order);  // the frame's ID
    strgimage::put32(item, 32, kMediaPage, order);
    strgimage::put32(item, 36, frameOffset(id), order);
}

// One recording table entry in host form. With a nonzero mask, id has to match the ID in the
// timeline entry it points at; the cases below use mask 0 with id 0 for a stop.
struct TableEntry {
    std::uint32_t mask;
    std::uint32_t timelinePage;
    std::uint32_t timelineOffset;
    std::uint64_t id;
};

// Replaces the whole 64-byte entry, so bytes not set here become zero and nothing of the earlier
// entry survives. Entry 0 goes to offset 128 and entry 1 to 192.
void putTableEntry(ImageBuilder& builder, std::uint32_t index, const TableEntry& entry) {
    std::vector<std::uint8_t> bytes(64, 0);
    const Order order = builder.order();
    strgimage::put32(bytes, 8, entry.mask, order);
    strgimage::put32(bytes, 16, entry.timelinePage, order);
    strgimage::put32(bytes, 20, entry.timelineOffset, order);
    strgimage::put64(bytes, 24, entry.id, order);
    builder.writeBytes(kValidatorTablePage, 128 + index * 64, bytes);
}

// Patches one field in the builder's byte order, so the same damage works for little- and
// big-endian images. Cases expected to stay valid edit through this too, so such an edit must not
// by itself make the page fail its checksums.
void putU16(ImageBuilder& builder, std::uint32_t page, std::uint32_t offset, std::uint16_t value) {
    std::vector<std::uint8_t> bytes(2, 0);
    strgimage::put16(bytes, 0, value, builder.order());
    builder.writeBytes(page, offset, bytes);
}

void putU32(ImageBuilder& builder, std::uint32_t page, std::uint32_t offset, std::uint32_t value) {
    std::vector<std::uint8_t> bytes(4, 0);
    strgimage::put32(bytes, 0, value, builder.order());
    builder.writeBytes(page, offset, bytes);
}

void putU64(ImageBuilder& builder, std::uint32_t page, std::uint32_t offset, std::uint64_t value) {
    std::vector<std::uint8_t> bytes(8, 0);
    strgimage::put64(bytes, 0, value, builder.order());
    builder.writeBytes(page, offset, bytes);
}

// Six video frames on one media page, indexed by a timeline of two pages (IDs 1-3, 4-6) and
// a recording table whose entries name the first and the last timeline entry; an empty
// journal on its own page; the free ring holds the rest.
ImageBuilder recordedImage(Order order) {
    // Pages 1 to 7 are given out by hand and the free interval starts at 8; a structure added at
    // page 8 or above would overlap the free ring.
    strgimage::ImageOptions options;
    options.pageSize = kValidatorPageSize;
    options.pageCount = 64;
    options.order = order;
    options.seed = 11;
    ImageBuilder builder(options);
    const strgimage::FreeInterval rest{8, 64};
    builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&rest, 1));
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= kFrameCount; ++id) {
        frames.push_back({.id = id, .dataLength = kValidatorFrameLength});
    }
    const std::uint32_t mediaPages[] = {kMediaPage};
    builder.addMediaChain(mediaPages, frames);
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.itemSize = kTimelineEntrySize;
    // Each triple is page, entry count and first ID: page 4 holds IDs 1 to 3 and page 5 holds IDs
    // 4 to 6.
    timeline.pages = {{kFirstTimelinePage, 3, 1}, {kLastTimelinePage, 3, 4}};
    timeline.writeItem = putTimelineEntry;
    builder.addChain(timeline);
    strgimage::ChainSpec table;
    table.type = "RTBL";
    table.itemSize = 64;
    table.pages = {{kValidatorTablePage, 2, 1}};
    // This chain has no writeItem, so its two entries are filled in by the putTableEntry calls
    // that follow.
    builder.addChain(table);
    putTableEntry(builder, 0, {1, kFirstTimelinePage, timelineOffset(0), 1});
    // Index 2 on the last timeline page is the entry for ID 6, which equals kFrameCount, so the
    // intact table agrees with the timeline.
    putTableEntry(builder, 1, {1, kLastTimelinePage, timelineOffset(2), kFrameCount});
    builder.writeJournal(kValidatorJournalPage, {});
    return builder;
}

// The name labels a failure, valid is the verdict expected from both looking opens, and damage
// edits a freshly built image.
struct ValidatorCase {
    const char* name;
    bool valid;
    std::function<void(ImageBuilder&)> damage;
};

const std::vector<ValidatorCase>& validatorCases() {
    // Built once and reused for both byte orders, so the damage functions must keep no state and
    // take the order from the builder.
    static const std::vector<ValidatorCase> cases = {
        {"intact", true, [](ImageBuilder&) {}},
        {"journal holding an entry", false,
         [](ImageBuilder& b) {
             strgimage::JournalEntry entry;
             entry.type = strgimage::journal::kExtractFreePage;
             entry.pages = {9, 0, 0};
             b.writeJournal(kValidatorJournalPage, {entry});
         }},
        {"first page with a previous checksum only", false,
         [](ImageBuilder& b) { b.editHeader(kFirstTimelinePage, [](auto& h) { h.previousChecksum = 77; }); }},
        {"first page with a previous page", false,
         [](ImageBuilder& b) { b.editHeader(kFirstTimelinePage, [](auto& h) { h.previous = 40; }); }},
        {"last page with a next link", false,
         [](ImageBuilder& b) { b.editHeader(kLastTimelinePage, [](auto& h) { h.next = 40; }); }},
        {"single-page track with a next checksum", false,
         [](ImageBuilder& b) { b.editHeader(kValidatorTablePage, [](auto& h) { h.nextChecksum = 5; }); }},
        {"single-page track with a previous link", false,
         [](ImageBuilder& b) { b.editHeader(kMediaPage, [](auto& h) { h.previous = 40; }); }},
        {"track end failing its super checksum", false,
         [](ImageBuilder& b) { b.breakSuperChecksum(kMediaPage); }},
        {"track end failing the track list's checksum", false,
         [](ImageBuilder& b) { b.breakChecksum(kLastTimelinePage); }},
        {"first timeline entry of kind 2", false,
         [](ImageBuilder& b) { putU16(b, kFirstTimelinePage, timelineOffset(0), 2); }},
        {"first timeline entry of kind 3 on a media page", false,
         [](ImageBuilder& b) { putU16(b, kFirstTimelinePage, timelineOffset(0), 3); }},
        {"last timeline entry of audio kind", true,
         [](ImageBuilder& b) { putU16(b, kLastTimelinePage, timelineOffset(2), 1); }},
        {"last frame carrying another ID", false,
         [](ImageBuilder& b) { putU64(b, kMediaPage, frameOffset(kFrameCount) + 16, 99); }},
        {"first timeline entry naming page 0", false,
         [](ImageBuilder& b) { putU32(b, kFirstTimelinePage, timelineOffset(0) + 32, 0); }},
        {"last timeline entry naming a page past the count", false,
         [](ImageBuilder& b) { putU32(b, kLastTimelinePage, timelineOffset(2) + 32, 65); }},
        {"timeline entry offset past the page", false,
         [](ImageBuilder& b) {
             // The offset becomes 8184, still inside the page but with 8 bytes left, too few for
             // the 64 bytes that precede a frame's data.
             putU32(b, kLastTimelinePage, timelineOffset(2) + 36, kValidatorPageSize - 8);
         }},
        {"timeline entry naming the recording table", false,
         [](ImageBuilder& b) { putU32(b, kLastTimelinePage, timelineOffset(2) + 32, kValidatorTablePage); }},
        {"first recording entry with an empty mask", false,
         [](ImageBuilder& b) {
             // Page, offset and ID stay correct, so the empty mask alone causes the refusal. The
             // last entry may have mask 0, as the stop cases below show.
             putTableEntry(b, 0, {0, kFirstTimelinePage, timelineOffset(0), 1});
         }},
        {"first recording entry naming another ID", false,
         [](ImageBuilder& b) {
             // Offset 192 on the first timeline page holds ID 2, while the table entry still
             // claims ID 1.
             putTableEntry(b, 0, {1, kFirstTimelinePage, timelineOffset(1), 1});
         }},
        {"recording entry naming a media page", false,
         [](ImageBuilder& b) {
             // frameOffset(1) and timelineOffset(0) are both 128, so only the page differs from
             // the intact entry.
             putTableEntry(b, 0, {1, kMediaPage, frameOffset(1), 1});
         }},
        {"last recording entry naming another ID", false,
         [](ImageBuilder& b) {
             // Offset 192 on page 5 holds ID 5, while the table entry claims ID 6.
             putTableEntry(b, 1, {1, kLastTimelinePage, timelineOffset(1), kFrameCount});
         }},
        {"stop at the page's last video entry", true,
         [](ImageBuilder& b) {
             // Mask 0 turns the last entry into a stop. Offset 256 is ID 6, the last video entry
             // on page 5, so the stop is accepted although its own ID is 0.
             putTableEntry(b, 1, {0, kLastTimelinePage, timelineOffset(2), 0});
         }},
        {"stop before the page's last video entry", false,
         [](ImageBuilder& b) {
             // The stop points at ID 5, but ID 6 after it on the same page is also video.
             putTableEntry(b, 1, {0, kLastTimelinePage, timelineOffset(1), 0});
         }},
        {"stop at the last video entry before an audio entry", true,
         [](ImageBuilder& b) {
             // Making ID 6 audio leaves ID 5, at offset 192, as the page's last video entry, so
             // the stop refused in the previous case is now right.
             putU16(b, kLastTimelinePage, timelineOffset(2), 1);
             putTableEntry(b, 1, {0, kLastTimelinePage, timelineOffset(1), 0});
         }},
        {"stop at an audio entry", false,
         [](ImageBuilder& b) {
             // The stop stays on ID 6, which is now audio, while the last video entry is ID 5.
             putU16(b, kLastTimelinePage, timelineOffset(2), 1);
             putTableEntry(b, 1, {0, kLastTimelinePage, timelineOffset(2), 0});
         }},
        {"stop on a page without video entries compares with the first", true,
         [](ImageBuilder& b) {
             // All three entries of page 5 become audio, so there is no last video entry to
             // compare with; a stop at index 0, offset 128, is then accepted.
             for (std::uint32_t index = 0; index < 3; ++index) {
                 putU16(b, kLastTimelinePage, timelineOffset(index), 1);
             }
             putTableEntry(b, 1, {0, kLastTimelinePage, timelineOffset(0), 0});
         }},
    };
    return cases;
}

struct LookingOpen {
    StorageAccess access;
    int mode;
};

// Mode 2 repairs when the open is writable, so pairing it with ReadOnly checks that the access
// alone keeps the disk untouched.
constexpr LookingOpen kLookingOpens[] = {{StorageAccess::ReadOnly, 2}, {StorageAccess::Writable, 0}};

// Opens the bytes the two looking ways; answers the validator's verdicts (an open on a repair
// made in memory is a refusal of the check), and fails the test on a write.
std::vector<bool> openLooking(const std::vector<std::uint8_t>& image,
                              const std::function<void(strgio::FaultIo&)>& faults = {}) {
    std::vector<bool> answers;
    for (const LookingOpen& how : kLookingOpens) {
        // Read in place: a copy of the disk per open costs more than the open, in the sanitizer
        // trees most.
        strgio::CopyOnWriteIo memory(image);
        // Sits beneath the fault layer and directly on the memory, so it records the writes that
        // reach the disk bytes.
        strgio::RecordingIo recording(memory);
        strgio::FaultIo faulty(recording);
        // Faults are armed before the storage is opened, so they already apply to the open's own
        // reads.
        if (faults) {
            faults(faulty);
        }
        DiskStorage storage("disk", openerFor(faulty));
        TraceLines trace;
        const bool opened = storage.open("disk", how.access, how.mode);
        // A storage the check refuses is repaired in memory; "corrupted" only when that fails.
        const bool needsRepair = storage.needsRepair();
        // Ties the log to the outcome both ways: an open that neither succeeds nor needs repair
        // must log the corrupted line, and any other must not.
        EXPECT_EQ(opened || needsRepair, !trace.hasLogStarting("[OPEN FAIL] corrupted"));
        storage.close(false);
        // Checked after close, so a write made while closing would also fail the test.
        EXPECT_TRUE(recording.writeRanges().empty()) << "mode " << how.mode;
        EXPECT_FALSE(memory.changed());
        // An image that opens only after an in-memory repair has opened and needsRepair both true,
        // and so counts as refused.
        answers.push_back(opened && !needsRepair);
    }
    return answers;
}

TEST(StorageValidatorTest, LookingOpensAnswerTheVerdictAndWriteNothing) {
    for (const Order order : {Order::Little, Order::Big}) {
        for (const ValidatorCase& c : validatorCases()) {
            SCOPED_TRACE(std::string(c.name) + (order == Order::Big ? " (big-endian)" : ""));
            // Rebuilt for each case, so one case's damage cannot leak into the next.
            ImageBuilder builder = recordedImage(order);
            c.damage(builder);
            // Parentheses give two equal answers, one per entry of kLookingOpens; adding an open
            // there means changing this count.
            EXPECT_EQ(openLooking(builder.diskBytes()), std::vector<bool>(2, c.valid));
        }
    }
}

// Uses the same helper as the damaged images, so a fresh disk must also open without a repair, a
// write or a corrupted line.
TEST(StorageValidatorTest, AnEmptyStoragePasses) {
    ImageBuilder builder = freshDiskBuilder(kValidatorPageSize, 64, 3);
    EXPECT_EQ(openLooking(builder.diskBytes()), std::vector<bool>(2, true));
}

TEST(StorageValidatorTest, AnUnreadableJournalFailsButAMissingOneIsEmpty) {
    ImageBuilder builder = recordedImage(Order::Little);
    // The fault layer works on disk positions, so the journal page's offset has to be shifted by
    // the start of the storage region.
    const std::uint64_t journalAt =
        builder.diskLayout().regionOffset() + builder.pageOffset(kValidatorJournalPage);
    EXPECT_EQ(openLooking(builder.diskBytes(),
                          [&](strgio::FaultIo& io) { io.failReads(journalAt, kValidatorPageSize); }),
              std::vector<bool>(2, false));
    // The second open gets no faults, so the verdict rests on the journal track being absent, not
    // on a read that fails.
    builder.removeTrack("JNAL");
    EXPECT_EQ(openLooking(builder.diskBytes()), std::vector<bool>(2, true));
}

TEST(StorageValidatorTest, ARepairingOpenIsNotJudgedByIt) {
    // A stop before the last video entry fails the test, yet a writable open in mode 1 goes on.
    ImageBuilder builder = recordedImage(Order::Little);
    // The same damage as the refused case above: the stop names ID 5 while ID 6 is still video.
    putTableEntry(builder, 1, {0, kLastTimelinePage, timelineOffset(1), 0});
    strgio::MemoryIo memory(builder.diskBytes());
    DiskStorage storage("disk", openerFor(memory));
    withoutLogPage(storage);
    EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
    // Run on the storage just opened, this shows that the open succeeded with the defect still
    // present, not because it had been repaired.
    EXPECT_FALSE(StorageValidator(storage).isValid());
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing
