// The inspector over damaged images: each damage of the builder is found at the page where
// it lies, with its reason, in both byte orders; the free ring, the journal and the page
// accounting flag what is wrong; and unreadable images answer 2.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "tests/storage/tools/StrgImageSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgimage/Records.h"

namespace strgimage::testing {
namespace {

// Finds the first chain whose track type matches and throws when none does, so a missing chain
// fails the test with the type's name. The reference points into the report, so the report has to
// be a named variable that outlives it, as it is in the tests below.
const ChainReport& chainOf(const Report& report, std::string_view type) {
    for (const ChainReport& chain : report.chains) {
        if (chain.entry.type == code(type)) {
            return chain;
        }
    }
    throw std::runtime_error("no chain " + std::string(type));
}

// The output of a python3 script run with r, the report's JSON as json.loads reads it.
std::string pythonOverJson(const Report& report, const std::string& script) {
    // The raw triple-quoted literal hands JSON escapes such as \n to json.loads untouched; in an
    // ordinary Python string they would be decoded too early. This works as long as the JSON holds
    // no run of three single quotes.
    return python("import json\nr = json.loads(r'''" + renderJson(report) + "''')\n" + script);
}

// One way to damage the small image, with the one chain it must break. The callback edits the
// builder before the bytes are taken, so the same case serves both byte orders.
struct DamageCase {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    const char* track;       // the chain that breaks
    std::uint32_t brokenAt;  // at this page
    const char* reason;      // with a reason that holds this text
};

// The tuple pairs a damage with a byte order, so each damage is tried on a little-endian and a
// big-endian image.
class StrgInspectDamage : public ::testing::TestWithParam<std::tuple<DamageCase, Order>> {};

// Builds a sound image, applies one damage and checks the verdict, the page and the reason. The
// reason is matched as a substring, so its wording around the expected text may change without
// breaking the cases.
TEST_P(StrgInspectDamage, BreaksTheChainAtThePageOfTheDamageWithItsReason) {
    const auto& [damage, order] = GetParam();
    ImageBuilder builder = smallImage(order);
    damage.damage(builder);
    const Report report = inspectBytes(builder.bytes(), damage.name);
    EXPECT_EQ(report.verdict, Verdict::Inconsistent) << renderText(report);
    // Exit code 1 means readable but inconsistent; the sound image given to the program at the end
    // expects 0 and unreadable images expect 2.
    EXPECT_EQ(report.exitCode(), 1);
    const ChainReport& chain = chainOf(report, damage.track);
    EXPECT_FALSE(chain.ok);
    EXPECT_EQ(chain.brokenAt, damage.brokenAt) << chain.reason;
    EXPECT_NE(chain.reason.find(damage.reason), std::string::npos) << chain.reason;
    // The damage must stay contained: a chain of another type that also reports a fault means the
    // inspector let one chain's state leak into the next, or the damage touched more than it
    // should.
    for (const ChainReport& other : report.chains) {
        if (other.entry.type != code(damage.track)) {
            EXPECT_TRUE(other.ok) << codeText(other.entry.type) << ": " << other.reason;
        }
    }
}

using Link = ImageBuilder::Link;

// The image has 16 pages of 4096 bytes: the timeline lies on pages 2, 3 and 4, the events on page
// 5. Timeline items take 64 bytes from offset 128, so a page holds (4096 - 128) / 64 = 62 of them.
// Three items start at 128, 192 and 256; a count of 2 would put the last at 128 + 64 = 192. The
// broken page is where the check fails, not where the edit was made: page 3's wrong next link
// shows up at page 5, whose type is EVNT.
const DamageCase kDamages[] = {
    {"NextLinkNamesAnotherTrack", [](ImageBuilder& b) { b.breakLink(3, Link::Next); }, "TIML", 5,
     "type EVNT, expected TIML"},
    {"PreviousLink", [](ImageBuilder& b) { b.breakLink(3, Link::Previous); }, "TIML", 3,
     "previous link 3, expected 2"},
    {"PreviousChecksum", [](ImageBuilder& b) { b.breakLink(3, Link::PreviousChecksum); }, "TIML", 3,
     "previous checksum"},
    {"NextChecksum", [](ImageBuilder& b) { b.breakLink(2, Link::NextChecksum); }, "TIML", 3,
     "from the previous page's next checksum"},
    {"FirstPagePreviousLink", [](ImageBuilder& b) { b.breakLink(2, Link::Previous); }, "TIML", 2,
     "on the track's first page"},
    {"FirstPagePreviousChecksum", [](ImageBuilder& b) { b.breakLink(2, Link::PreviousChecksum); }, "TIML", 2,
     "on the track's first page"},
    {"FirstPageChecksum", [](ImageBuilder& b) { b.breakChecksum(2); }, "TIML", 2,
     "from the track's first-page checksum"},
    {"LastPageChecksum", [](ImageBuilder& b) { b.breakChecksum(4); }, "TIML", 4, "checksum"},
    {"PageSuperChecksum", [](ImageBuilder& b) { b.breakSuperChecksum(3); }, "TIML", 3, "super checksum"},
    {"TrackEntryLastChecksum",
     [](ImageBuilder& b) {
         // The entry is copied, changed and put back. Flipping one bit ensures the value differs
         // from the right one whatever that is, while the pages stay intact, so the fault surfaces
         // only on reaching last page 4.
         TrackEntry entry = *b.track("TIML");
         entry.lastChecksum ^= 1;
         b.putTrack(entry);
     },
     "TIML", 4, "last-page checksum"},
    {"CycleOfLinksThatCheckOut", [](ImageBuilder& b) { b.makeCycle(3, 2); }, "TIML", 2, "cycle"},
    {"NextLinkAfterTheLastPage", [](ImageBuilder& b) { b.makeCycle(4, 2); }, "TIML", 4,
     "next link 2 after the track's last page"},
    {"ChainEndsBeforeTheLastPage",
     [](ImageBuilder& b) {
         TrackEntry entry = *b.track("TIML");
         // Page 9 exists, so the range check has nothing to say; the walk ends at page 4, which
         // has no next link, and that is where the chain breaks.
         entry.lastPage = 9;
         b.putTrack(entry);
     },
     "TIML", 4, "no next link before the track's last page 9"},
    {"FirstPageOutsideThePageCount",
     [](ImageBuilder& b) {
         TrackEntry entry = *b.track("EVNT");
         // One above the highest page number, 16, to test the upper edge of the range. The chain
         // is reported broken at the number the entry names, though no such page exists.
         entry.firstPage = 17;
         b.putTrack(entry);
     },
     "EVNT", 17, "page 17 outside 1..16"},
    {"FirstPageZero",
     [](ImageBuilder& b) {
         TrackEntry entry = *b.track("EVNT");
         // Page numbers start at 1, so 0 is the lower edge just outside the range. A track that
         // names it as its first page is a fault, not an empty track.
         entry.firstPage = 0;
         b.putTrack(entry);
     },
     "EVNT", 0, "page 0 outside 1..16"},
    {"PageNeverWritten",
     [](ImageBuilder& b) {
         TrackEntry entry = *b.track("EVNT");
         // Page 12 is within range but belongs to the free run, so its header is still zero. The
         // type check meets four zero bytes, which the reason prints as escapes.
         entry.firstPage = entry.lastPage = 12;
         b.putTrack(entry);
     },
     "EVNT", 12, "type \\0\\0\\0\\0, expected EVNT"},
    {"ItemCountAboveCapacity", [](ImageBuilder& b) { b.setItemCount(3, 10000); }, "TIML", 3,
     "item count 10000 above the capacity 62"},
    {"ItemCountDisagreesWithOffsets", [](ImageBuilder& b) { b.setItemCount(3, 2); }, "TIML", 3,
     "last item offset 256, expected 192"},
    {"FirstItemOffsetInTheHeader", [](ImageBuilder& b) { b.setItemOffsets(3, 100, 228); }, "TIML", 3,
     "first item offset 100 outside 128..4095"},
    {"LastItemOffsetPastThePage", [](ImageBuilder& b) { b.setItemOffsets(3, 128, 5000); }, "TIML", 3,
     "last item offset 5000 outside 128..4095"},
    {"FirstOffsetAfterLast", [](ImageBuilder& b) { b.setItemOffsets(3, 512, 256); }, "TIML", 3,
     "first item offset 512 after last item offset 256"},
    {"ItemSizeZero", [](ImageBuilder& b) { b.setItemSize(5, 0); }, "EVNT", 5, "item size 0"},
    {"LastItemRunsPastThePage",
     [](ImageBuilder& b) {
         // With one item, first and last offset must be equal, so these values agree with the
         // count and lie within the page. What is left to find is the item's length: only 4096 -
         // 4064 = 32 bytes remain, less than one event item.
         b.editHeader(5, [](PageHeader& h) {
             h.itemCount = 1;
             h.firstItemOffset = h.lastItemOffset = 4064;
         });
     },
     "EVNT", 5, "runs past the page end"},
};

// The byte order is part of the name because the same damage runs twice and gtest requires
// distinct names within a suite, made of letters, digits and underscores.
std::string damageName(const ::testing::TestParamInfo<std::tuple<DamageCase, Order>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Order::Little ? "Little" : "Big");
}

// Combine forms the cross product, so a new row in the table is run in both orders without further
// code.
INSTANTIATE_TEST_SUITE_P(Damages, StrgInspectDamage,
                         ::testing::Combine(::testing::ValuesIn(kDamages),
                                            ::testing::Values(Order::Little, Order::Big)),
                         damageName);

// Tests in this suite take the byte order as their only parameter and build their own image from
// it.
class StrgInspectOrder : public ::testing::TestWithParam<Order> {};

// Pins down the undamaged image the other tests start from. If its layout changes, the page
// numbers and counts written out in those tests have to change with it.
TEST_P(StrgInspectOrder, WellFormedImageIsConsistentAndEveryPageAccounted) {
    const ImageBuilder builder = smallImage(GetParam());
    const Report report = inspectBytes(builder.bytes(), "small");
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
    ASSERT_EQ(report.chains.size(), 4u);
    const ChainReport& timeline = chainOf(report, "TIML");
    ASSERT_EQ(timeline.pages.size(), 3u);
    // The third timeline page is page 4. It holds only two entries, IDs 7 and 8, where pages 2 and
    // 3 hold three each.
    EXPECT_EQ(timeline.pages[2].header.firstItemId, 7u);
    EXPECT_EQ(timeline.pages[2].header.lastItemId, 8u);
    // Pages 1 to 6 are one page of free list, three of timeline, one of events and one of journal.
    // With the free run 7 to 16 that makes 6 + 10 = 16, so nothing is left over.
    EXPECT_EQ(report.accounting.inChains, 6u);
    EXPECT_EQ(report.accounting.free, 10u);
    EXPECT_TRUE(report.accounting.inTwoPlaces.empty());
    EXPECT_EQ(report.accounting.unaccounted, 0u);
    // The journal is optional in the report, so its presence is asserted before it is
    // dereferenced; the entry count is asserted before indexing for the same reason.
    ASSERT_TRUE(report.journal);
    ASSERT_EQ(report.journal->entries.size(), 2u);
    EXPECT_EQ(report.journal->entries[0].text, "ExtractFreePage 4");
    // Entries are packed without padding: the ExtractFreePage entry at 128 takes 6 bytes, so the
    // next one starts at 134.
    EXPECT_EQ(report.journal->entries[1].offset, 128u + 6);
    EXPECT_EQ(report.journal->entries[1].text, "FlushPage 4");
}

TEST_P(StrgInspectOrder, FreeRingFlagsOverlapsOutOfRangeItemsAndPagesInTwoPlaces) {
    ImageBuilder builder = smallImage(GetParam());
    // In order: a sound run, one sharing pages 9 and 10 with it, one starting at page 0, one that
    // ends before it starts, one reaching past page 16, a page the timeline already uses, and a
    // sound run up to the last page.
    const FreeInterval intervals[] = {{7, 10}, {9, 12}, {0, 3}, {14, 13}, {15, 17}, {3, 3}, {13, 16}};
    builder.writeFreeRing(1, intervals);
    const Report report = inspectBytes(builder.bytes(), "ring");
    ASSERT_TRUE(report.freeRing);
    const auto& items = report.freeRing->items;
    ASSERT_EQ(items.size(), 7u);
    // The flags belong to the interval alone. Page 3 gets none here although it is also in the
    // timeline's chain; that clash is found by the page accounting.
    const std::vector<std::vector<std::string>> flags = {
        {}, {"overlaps item 0"}, {"out of range"}, {"out of range"}, {"out of range"}, {}, {}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].flags, flags[i]) << "item " << i;
    }
    // The total adds up the lengths of the items in range, 4 + 4 + 1 + 4 = 13, so the overlapped
    // pages 9 and 10 count twice. Items out of range add nothing.
    EXPECT_EQ(report.freeRing->totalPages, 4u + 4 + 1 + 4);
    // The accounting counts distinct pages instead: 9 and 10 count once, which gives 11 where the
    // ring's total says 13.
    EXPECT_EQ(report.accounting.free, 1u + 10);  // 3 and 7..16
    EXPECT_EQ(report.accounting.inTwoPlaces, std::vector<std::uint32_t>{3});
    EXPECT_EQ(report.accounting.unaccounted, 0u);
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
}

// Pages the bad-page register names are out of use, neither free nor in a chain: they are
// accounted as registered, and one the free list also holds is in two places.
TEST_P(StrgInspectOrder, PagesOfTheBadPageRegisterAreAccountedApart) {
    // Builds an image with the given free runs and a one-page register on page 7 that names pages
    // 8 and 9, then inspects it. The two calls below differ only in whether page 9 is also free.
    const auto withRegister = [&](std::vector<FreeInterval> free) {
        ImageBuilder builder = smallImage(GetParam());
        builder.writeFreeRing(1, free);
        const std::uint32_t registered[] = {8, 9};
        // The pair in pages gives the page number and its item count: page 7 with two items of 4
        // bytes, each a page number.
        builder.addChain(
            ChainSpec{.type = std::string(pagetype::kBad),
                      .itemSize = 4,
                      .pages = {{7, 2}},
                      .writeItem = [registered](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
                          // Item IDs start at 1, so ID 1 writes page 8 and ID 2 writes page 9. The
                          // value has to be written in the image's byte order, which the builder
                          // passes in.
                          put32(item, 0, registered[(id - 1) % 2], order);
                      }});
        return inspectBytes(builder.bytes(), "register");
    };
    // Pages 1 to 7 are in chains, 8 and 9 are registered and 10 to 16 are free, so each page has
    // exactly one place.
    Report report = withRegister({{10, 16}});
    EXPECT_EQ(report.accounting.registeredBad, 2u);
    EXPECT_EQ(report.accounting.unaccounted, 0u);
    EXPECT_TRUE(report.accounting.inTwoPlaces.empty());
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
    EXPECT_NE(renderText(report).find("2 registered bad, 0 in two places, 0 unaccounted"), std::string::npos);

    // Page 9 is now both registered and free. It is listed as being in two places and no longer
    // counted as registered, which leaves page 8 as the only one.
    report = withRegister({{9, 16}});
    EXPECT_EQ(report.accounting.registeredBad, 1u);
    EXPECT_EQ(report.accounting.inTwoPlaces, std::vector<std::uint32_t>{9});
    EXPECT_EQ(report.accounting.unaccounted, 0u);
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
}

TEST_P(StrgInspectOrder, FreeRingWithAWrongEndOffsetOrCountIsFlagged) {
    ImageBuilder builder = smallImage(GetParam());
    // For the ring, the last item offset marks the end of the items rather than the start of the
    // last one. One interval of 8 bytes from 128 ends at 136; adding 8 gives the 144 of the
    // reason.
    builder.editHeader(1, [](PageHeader& h) { h.lastItemOffset += 8; });
    Report report = inspectBytes(builder.bytes(), "ring end");
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
    EXPECT_FALSE(chainOf(report, "FREE").ok);
    EXPECT_NE(chainOf(report, "FREE").reason.find("ring end offset 144, expected 136"), std::string::npos);

    builder = smallImage(GetParam());
    // A page has room for (4096 - 128) / 8 = 496 intervals, so 600 cannot be true. The ring is
    // still reported, but with no items, rather than with items read under a count known to be
    // wrong.
    builder.setItemCount(1, 600);
    report = inspectBytes(builder.bytes(), "ring count");
    ASSERT_TRUE(report.freeRing);
    EXPECT_TRUE(report.freeRing->items.empty());
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
}

TEST_P(StrgInspectOrder, VersionTwoFreeListPageIsFoundThroughTheSuperblock) {
    ImageBuilder builder = smallImage(GetParam(), 2);
    // Without the track entry, the page number in the superblock is the only way left to reach the
    // list, so finding the ring proves that this route works.
    builder.removeTrack("FREE");
    builder.superBlock().freePageNumber = 1;
    const Report report = inspectBytes(builder.bytes(), "v2 free");
    ASSERT_TRUE(report.freeRing);
    EXPECT_EQ(report.freeRing->page, 1u);
    EXPECT_EQ(report.freeRing->totalPages, 10u);
    // Pages 2 to 6 are in chains and 7 to 16 are free, so only page 1 remains. An unaccounted list
    // page does not spoil the verdict.
    EXPECT_EQ(report.accounting.unaccounted, 1u);  // the list page itself is in no chain
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
}

TEST_P(StrgInspectOrder, MediaChainWithAPayloadRunningIntoTheNextPageIsConsistent) {
    ImageBuilder builder = smallImage(GetParam());
    // 4096-byte pages: frame 1 ends at 128 + 64 + 3000; frame 2's header fits (at 3192), its
    // 2000 bytes do not: 840 stay, 1160 go to page 8 from 128, whose first item then starts
    // at 1288 and holds frame 3.
    const std::uint32_t pages[] = {7, 8};
    // Payload length is data plus extension: frame 2 has 1976 + 24 = 2000 bytes, so the split is
    // also tested for an item that carries an extension.
    const MediaItem items[] = {{.id = 9, .dataLength = 3000},
                               {.id = 10, .dataLength = 1976, .extensionLength = 24},
                               {.id = 11, .dataLength = 10, .kind = 1, .channelMask = 4}};
    // The builder's headers are checked before the inspector runs, so a mistake in the test image
    // is not taken for one in the inspector.
    const auto headers = builder.addMediaChain(pages, items);
    ASSERT_EQ(headers.size(), 2u);
    // Frame 2 counts on page 7, where its header lies, although most of its payload is on page 8.
    // The last item offset is therefore the start of that header, 3192.
    EXPECT_EQ(headers[0].itemCount, 2u);
    EXPECT_EQ(headers[0].lastItemOffset, 128u + 64 + 3000);
    EXPECT_EQ(headers[0].lastItemId, 10u);
    EXPECT_EQ(headers[0].channelMask, 1u);
    // Page 8 holds one whole item, so first and last offset are the same: the first byte after the
    // 1160 bytes carried over.
    EXPECT_EQ(headers[1].firstItemOffset, 128u + 1160);
    EXPECT_EQ(headers[1].lastItemOffset, 128u + 1160);
    EXPECT_EQ(headers[1].firstItemId, 11u);
    EXPECT_EQ(headers[1].channelMask, 0u);  // audio marks no channel
    // The payload must continue without a gap or a repeat: byte 839 is the last on page 7, byte
    // 840 the first after page 8's header, and byte 1999 sits just before frame 3 at 1288.
    EXPECT_EQ(builder.pageBytes(7)[4095], payloadByte(10, 839));
    EXPECT_EQ(builder.pageBytes(8)[128], payloadByte(10, 840));
    EXPECT_EQ(builder.pageBytes(8)[1287], payloadByte(10, 1999));

    // The media chain took pages 7 and 8 out of the free run. The ring must be rewritten to start
    // at 9, or both pages would be in two places and the verdict inconsistent.
    const FreeInterval free[] = {{9, 16}};
    builder.writeFreeRing(1, free);
    const Report report = inspectBytes(builder.bytes(), "media");
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
    EXPECT_EQ(chainOf(report, "MDEA").pages.size(), 2u);
    EXPECT_EQ(report.accounting.unaccounted, 0u);
}

TEST_P(StrgInspectOrder, MediaPageHoldingOnlyTheRestOfAPayloadIsConsistent) {
    ImageBuilder builder = smallImage(GetParam());
    const std::uint32_t pages[] = {7, 8};
    const MediaItem items[] = {{.id = 9, .dataLength = 5000}};
    const auto headers = builder.addMediaChain(pages, items);
    ASSERT_EQ(headers.size(), 2u);
    // No item starts on page 8. Page 7 has 4096 - 192 = 3904 bytes for the payload, so 5000 - 3904
    // = 1096 bytes spill over and the first item offset is 128 + 1096 = 1224.
    EXPECT_EQ(headers[1].itemCount, 0u);
    EXPECT_EQ(headers[1].firstItemOffset, 128u + 5000 - (4096 - 192));
    // The last item offset stays at 128, below the first. On a timeline page that order is a
    // fault; on a media page without an item start it has to be accepted.
    EXPECT_EQ(headers[1].lastItemOffset, 128u);
    const Report report = inspectBytes(builder.bytes(), "media rest");
    // Only the chain is checked, not the verdict: the free ring was left as it was and still lists
    // pages 7 and 8, so the page accounting has something to report here.
    EXPECT_TRUE(chainOf(report, "MDEA").ok) << chainOf(report, "MDEA").reason;
}

INSTANTIATE_TEST_SUITE_P(Orders, StrgInspectOrder, ::testing::Values(Order::Little, Order::Big), orderName);

// Writes one entry of each kind and compares text and offset. Since entries have no common length,
// one wrongly measured entry would shift the offsets after it.
TEST(StrgInspectJournal, EntriesDecodeInTheirLogTexts) {
    ImageBuilder builder = smallImage(Order::Big);
    // Whole page headers are stored in the FlushPage and ChangePageLink entries. The filler is not
    // zero, so a reader that lost its place would meet unknown types instead of blank space.
    const std::vector<std::uint8_t> header(page::kHeaderSize, 0xEE);
    builder.writeJournal(
        6, {JournalEntry::flushPage(2, header), JournalEntry::extractFreePage(7),
            JournalEntry::appendFreePage(8), JournalEntry::updateTrackLast("TIML", 3, 17, 4, 4000000000u),
            JournalEntry::updateTrackFirst("LOG ", 0, 0, 9, 5), JournalEntry::deleteTrack("EVNT"),
            JournalEntry::appendFreePageInterval(10, 12),
            JournalEntry::changePageLink("TIML", {2, 3, 4}, {1, 2, 3}, header)});
    const Report report = inspectBytes(builder.bytes(), "journal");
    ASSERT_TRUE(report.journal);
    std::vector<std::string> texts;
    std::vector<std::uint32_t> offsets;
    for (const JournalEntryReport& entry : report.journal->entries) {
        texts.push_back(entry.text);
        offsets.push_back(entry.offset);
        EXPECT_TRUE(entry.problems.empty()) << entry.text;
    }
    // Updates are printed as page:checksum with the new pair first, while the calls above take the
    // previous pair first. LOG is followed by two spaces because its type code ends in one.
    EXPECT_EQ(texts, (std::vector<std::string>{"FlushPage 2", "ExtractFreePage 7", "AppendFreePage 8",
                                               "UpdateTrackLast TIML 4:4000000000, prev 3:17",
                                               "UpdateTrackFirst LOG  9:5, prev 0:0", "RemoveTrack EVNT",
                                               "AppendFreePageInterval 10~12",
                                               "ChangePageLinkTransactionLog pre(2), cur(3), next(4)"}));
    // The gaps are the encoded lengths: 134 bytes for FlushPage, which contains a 128-byte header,
    // 6 for an entry with a single page or type, 22 for a track update and 10 for an interval.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{128, 262, 268, 274, 296, 318, 324, 334}));
    EXPECT_TRUE(report.journal->problems.empty());
}

// A damaged journal and a part of the problem text it must produce. Unlike the damages above, no
// chain or page is named, because the fault lies in the journal's content.
struct JournalFault {
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    const char* problem;
};

class StrgInspectJournalFault : public ::testing::TestWithParam<JournalFault> {};

TEST_P(StrgInspectJournalFault, IsFlaggedWithoutReadingPastThePage) {
    ImageBuilder builder = smallImage();
    GetParam().damage(builder);
    const Report report = inspectBytes(builder.bytes(), GetParam().name);
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
    // The search runs over the report's whole problem list, since a damage may cause more than one
    // problem; it is enough that the expected one is among them.
    const auto problems = report.problems();
    const bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
        return p.find(GetParam().problem) != std::string::npos;
    });
    EXPECT_TRUE(found) << renderText(report);
}

const JournalFault kJournalFaults[] = {
    {"UnknownType",
     [](ImageBuilder& b) {
         // The first bytes read as type 9 in little-endian order, the order of the default image.
         // Raw bytes in this table have to be written in that order, as they bypass the builder's
         // own encoding.
         const std::uint8_t raw[] = {9, 0, 1, 2, 3, 4};
         b.writeJournalBytes(6, raw, 1, 128);
     },
     "journal entry 0: unknown entry type 9"},
    {"CountAboveTheEntries",
     [](ImageBuilder& b) {
         // One 6-byte entry is written but two are counted. The last item offset, 128 + 6 = 134,
         // agrees with the false count, so the second entry is tried and found to be zero bytes,
         // read as type 0.
         const auto raw = JournalEntry::extractFreePage(3).encode(Order::Little);
         b.writeJournalBytes(6, raw, 2, 134);
     },
     "journal entry 1: unknown entry type 0"},
    {"EntryRunsPastThePageEnd",
     [](ImageBuilder& b) {
         // The entry starts at 4000, which leaves 96 bytes to the page end, fewer than the 134 a
         // FlushPage entry needs. Only those 96 are written, and the first item offset is moved so
         // that reading begins there.
         const auto raw = JournalEntry::flushPage(3, {}).encode(Order::Little);
         b.writeJournalBytes(6, {}, 1, 4000);
         b.editHeader(6, [](PageHeader& h) { h.firstItemOffset = 4000; });
         b.writeBytes(6, 4000, std::span(raw).first(96));
     },
     "entry of type 1 runs past the page end"},
    {"LastItemOffsetMisplaced",
     [](ImageBuilder& b) { b.editHeader(6, [](PageHeader& h) { h.lastItemOffset = 128; }); },
     "journal: last item offset 128, but the last entry starts at 134"},
    {"PageOutsideTheStorage", [](ImageBuilder& b) { b.writeJournal(6, {JournalEntry::extractFreePage(99)}); },
     "the page 99 outside 1..16"},
    {"IntervalBackwards",
     [](ImageBuilder& b) { b.writeJournal(6, {JournalEntry::appendFreePageInterval(12, 10)}); },
     "interval ends before it starts"},
};

INSTANTIATE_TEST_SUITE_P(Faults, StrgInspectJournalFault, ::testing::ValuesIn(kJournalFaults),
                         caseName<JournalFault>);

// The equal stamps 5 and 5 check that the comparison is strict and area A wins a tie. Versions 3
// and 4 have a larger stamp in B and must use A all the same.
TEST(StrgInspectSuperBlock, VersionTwoUsesAreaBOnlyWhenItsStampIsLarger) {
    struct Case {
        std::uint32_t version;
        std::uint64_t stampA;
        std::uint64_t stampB;
        char used;
    };
    for (const Case c : {Case{2, 1, 5, 'B'}, Case{2, 5, 5, 'A'}, Case{2, 6, 5, 'A'}, Case{3, 1, 5, 'A'},
                         Case{4, 1, 5, 'A'}}) {
        ImageBuilder builder = smallImage(Order::Little, c.version);
        SuperBlockFields& sb = builder.superBlock();
        // B is copied before A is altered; in the reverse order both areas would hold the bad
        // checksum and the verdict could not tell them apart.
        sb.areaB = sb.areaA;
        sb.areaA.stamp = c.stampA;
        sb.areaB.stamp = c.stampB;
        // Area A lists a timeline whose first page checksum is wrong; area B is sound.
        sb.areaA.entries[1].firstChecksum ^= 1;
        const Report report = inspectBytes(builder.bytes(), "areas");
        EXPECT_EQ(report.trackArea, c.used) << "version " << c.version;
        // The verdict proves which area was really read: the reported letter alone could be right
        // while the chains came from the other area.
        EXPECT_EQ(report.verdict, c.used == 'B' ? Verdict::Consistent : Verdict::Inconsistent)
            << "version " << c.version << " stamps " << c.stampA << "/" << c.stampB;
    }
}

TEST(StrgInspectSuperBlock, AreaCountAboveItsRoomIsFlaggedAndReadingStopsAtTheRoom) {
    ImageBuilder builder = smallImage();
    // Writes a little-endian count of 200 into area A directly in the superblock's bytes, since
    // the entries the builder holds could not give such a count.
    builder.patchSuperBlock(512 + 8, std::vector<std::uint8_t>{200, 0, 0, 0});
    const Report report = inspectBytes(builder.bytes(), "count");
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
    ASSERT_FALSE(report.superBlockProblems.empty());
    EXPECT_NE(report.superBlockProblems[0].find("counts 200 entries"), std::string::npos);
    // The area has room for 74 entries, so 74 chains are reported: the false count is cut to the
    // room, not replaced by the number of tracks the image really has.
    EXPECT_EQ(report.chains.size(), 74u);
}

TEST(StrgInspectSuperBlock, WrongSuperChecksumBreaksEveryChainAtItsFirstPage) {
    ImageBuilder builder = smallImage();
    std::vector<std::uint8_t> checksum(4);
    // One bit is changed in the superblock alone; the pages keep the value they were built with.
    // As they are compared with the superblock, each chain already fails at its first page.
    put32(checksum, 0, builder.superBlock().superChecksum ^ 0x100, Order::Little);
    builder.patchSuperBlock(superblock::kSuperChecksumAt, checksum);
    const Report report = inspectBytes(builder.bytes(), "super");
    for (const ChainReport& chain : report.chains) {
        EXPECT_FALSE(chain.ok);
        EXPECT_EQ(chain.brokenAt, chain.entry.firstPage);
        EXPECT_NE(chain.reason.find("super checksum"), std::string::npos) << chain.reason;
    }
}

TEST(StrgInspectSuperBlock, DescriptionWithoutAZeroIsReadAsItsThirtyTwoBytesOnOneLine) {
    ImageBuilder builder = smallImage();
    // Fills the 32 bytes of the field completely, so no zero marks the end and the length must
    // come from the field's size.
    std::vector<std::uint8_t> description(32, 'd');
    description[3] = '\n';
    builder.patchSuperBlock(superblock::kDescriptionAt, description);
    const Report report = inspectBytes(builder.bytes(), "description");
    EXPECT_EQ(report.superBlock->descriptionText().size(), 32u);
    // The line break at index 3 is printed as an escape, so the description stays on one line: 3 +
    // 1 + 28 characters make up the 32 bytes.
    EXPECT_NE(renderText(report).find("  description: \"ddd\\x0a" + std::string(28, 'd') + "\"\n"),
              std::string::npos)
        << renderText(report);
    EXPECT_EQ(report.verdict, Verdict::Consistent);
}

// The image comes from a function because some cases are not a damaged image at all, but bytes too
// few to hold one.
struct UnreadableCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> image;
    const char* reason;
};

class StrgInspectUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

// Unreadable is kept apart from inconsistent: nothing can be said about chains or pages, so only
// the reason, exit code 2 and the verdict line are checked.
TEST_P(StrgInspectUnreadable, AnswersTwoWithTheReason) {
    const auto image = GetParam().image();
    const Report report = inspectBytes(image, GetParam().name);
    EXPECT_EQ(report.verdict, Verdict::Unreadable);
    EXPECT_EQ(report.exitCode(), 2);
    EXPECT_NE(report.unreadableReason.find(GetParam().reason), std::string::npos) << report.unreadableReason;
    EXPECT_NE(renderText(report).find("verdict: unreadable"), std::string::npos);
}

const UnreadableCase kUnreadable[] = {
    {"Empty", [] { return std::vector<std::uint8_t>{}; }, "too short for the superblock"},
    {"ShorterThanTheSuperblock", [] { return std::vector<std::uint8_t>(4095, 0); },
     "too short for the superblock"},
    {"NoMagic",
     [] {
         auto bytes = smallImage().bytes();
         // Changing a single byte within the magic is enough to reject the image, which otherwise
         // is a complete one.
         bytes[15] = '2';
         return bytes;
     },
     "no storage magic"},
    {"VersionFive",
     [] {
         ImageBuilder b = smallImage();
         b.superBlock().version = 5;
         return b.bytes();
     },
     "format version 5 is above 4"},
    {"PageSizeNotAMultipleOf4096",
     [] {
         ImageBuilder b = smallImage();
         auto bytes = b.bytes();
         // The size is patched into the finished bytes, because the builder lays out its pages by
         // the real one.
         put32(bytes, superblock::kPageSizeAt, 6000, Order::Little);
         return bytes;
     },
     "page size 6000"},
    {"PageSizeZero",
     [] {
         auto bytes = smallImage().bytes();
         // Zero is arithmetically a multiple of 4096, so a check for multiples alone would let it
         // through and lead to pages without length.
         put32(bytes, superblock::kPageSizeAt, 0, Order::Little);
         return bytes;
     },
     "page size 0"},
};

INSTANTIATE_TEST_SUITE_P(Images, StrgInspectUnreadable, ::testing::ValuesIn(kUnreadable),
                         caseName<UnreadableCase>);

// Pages in no chain, not free and not named by the bad-page register are lost space: each run
// is a fault with its page numbers. The register's own pages and the pages it names are
// accounted for.
struct LostCase {
    const char* name;
    std::vector<FreeInterval> free;         // the free ring's items
    std::vector<std::uint32_t> registered;  // a register on page 7 naming these; none: no register
    std::vector<FreeInterval> lost;         // the runs the inspector must find
};

// Pages 1 to 6 are in chains throughout, so only 7 to 16 vary. The cases put the lost run before,
// between and after the free runs. With the register on page 7 naming only 8, and 10 to 16 free,
// page 9 is the one left over.
const LostCase kLostCases[] = {
    {"PageBeforeTheFreeRun", {{8, 16}}, {}, {{7, 7}}},
    {"PagesBetweenTwoFreeRuns", {{7, 9}, {12, 16}}, {}, {{10, 11}}},
    {"LastPage", {{7, 15}}, {}, {{16, 16}}},
    {"NothingFree", {}, {}, {{7, 16}}},
    {"RegisterAndItsPagesAccounted", {{10, 16}}, {8, 9}, {}},
    {"PageTheRegisterMisses", {{10, 16}}, {8}, {{9, 9}}},
};

class StrgInspectLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(StrgInspectLost, EachRunIsAFaultWithItsPages) {
    const LostCase& c = GetParam();
    ImageBuilder builder = smallImage();
    builder.writeFreeRing(1, c.free);
    // Without registered pages no register chain is made, and page 7 then has to be free or lost
    // like any other.
    if (!c.registered.empty()) {
        const std::vector<std::uint32_t> registered = c.registered;
        builder.addChain(
            ChainSpec{.type = std::string(pagetype::kBad),
                      .itemSize = 4,
                      .pages = {{7, static_cast<std::uint32_t>(registered.size())}},
                      .writeItem = [registered](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
                          // The register's item count equals the vector's size, so IDs run from 1
                          // to that size and at() throws if the builder ever passes another.
                          put32(item, 0, registered.at(id - 1), order);
                      }});
    }
    const Report report = inspectBytes(builder.bytes(), c.name);
    EXPECT_EQ(report.accounting.lost, c.lost) << renderText(report);
    EXPECT_EQ(report.verdict, c.lost.empty() ? Verdict::Consistent : Verdict::Inconsistent);
    const std::string text = renderText(report);
    const std::vector<std::string> problems = report.problems();
    for (const FreeInterval& run : c.lost) {
        // The text report writes a single page as a range too, such as 7~7, whereas the problem
        // list has separate wording for one page and for several.
        const std::string range = std::to_string(run.first) + "~" + std::to_string(run.last);
        EXPECT_NE(text.find("  lost: " + range + " (in no chain and not free)\n"), std::string::npos) << text;
        const std::string problem = run.first == run.last
                                        ? "page " + std::to_string(run.first) + " is in no chain and not free"
                                        : "pages " + range + " are in no chain and not free";
        EXPECT_NE(std::find(problems.begin(), problems.end(), problem), problems.end()) << problem;
    }
    // With the lost pages set aside nothing may remain, so the inconsistent verdict comes from
    // them alone.
    EXPECT_EQ(report.problemsBesidesLostPages(), std::vector<std::string>{});
    // The JSON, read by python3, names the same runs.
    std::string expected;
    for (const FreeInterval& run : c.lost) {
        expected += std::to_string(run.first) + "-" + std::to_string(run.last) + " ";
    }
    // Each run is printed as first-last with a space after it and no newline at the end, the same
    // form as the expected string; no lost runs give an empty string.
    EXPECT_EQ(pythonOverJson(report,
                             "print(''.join('%d-%d ' % (x['first'], x['last']) "
                             "for x in r['accounting']['lost']), end='')"),
              expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, StrgInspectLost, ::testing::ValuesIn(kLostCases), caseName<LostCase>);

// A storage without a free list is a container, which keeps its free pages in memory only:
// nothing there tells a lost page from a free one.
TEST(StrgInspectLostContainer, WithoutAFreeListNoPageIsCalledLost) {
    ImageBuilder builder = smallImage();
    // Removing the track leaves page 1 in no chain, yet it may not be called lost, and neither may
    // pages 7 to 16, which were free until now.
    builder.removeTrack("FREE");
    const Report report = inspectBytes(builder.bytes(), "container");
    EXPECT_TRUE(report.accounting.lost.empty());
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
}

// Yet a later open takes every page the container's file holds to be in use: those no chain
// names are room the container has lost, reported as such up to the file's last byte.
TEST(StrgInspectLostContainer, PagesOfTheFileInNoChainAreNamedAsUnchained) {
    ImageBuilder builder = smallImage();
    builder.removeTrack("FREE");
    std::vector<std::uint8_t> bytes = builder.bytes();
    // Nine whole pages and 100 bytes make the file reach into page 10. A partly held page counts,
    // while pages 11 to 16 lie beyond the file's end and must not be named.
    bytes.resize(superblock::kDataOffset + 9 * 4096 + 100);  // a byte of page 10
    const Report report = inspectBytes(bytes, "container");
    // Page 1 held the free list whose track was removed. Together with 7 to 10 these are the pages
    // within the file that no chain reaches; they are reported without turning the verdict
    // inconsistent.
    const std::vector<FreeInterval> unchained{{1, 1}, {7, 10}};
    EXPECT_EQ(report.accounting.unchained, unchained) << renderText(report);
    EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
    EXPECT_NE(renderText(report).find("  unchained: 7~10 (in the container's file, in no chain)\n"),
              std::string::npos);
    EXPECT_EQ(pythonOverJson(report,
                             "print(''.join('%d-%d ' % (x['first'], x['last']) "
                             "for x in r['accounting']['unchained']), end='')"),
              "1-1 7-10 ");
}

// Every recording-table element must name where a timeline entry starts: a page of the
// timeline's chain, at the offset of one of the page's entries, and carry that entry's ID.
struct TableCase {
    const char* name;
    RecordPosition position;
    const char* reason;    // empty: the element is sound
    std::uint64_t id = 0;  // 0: the ID of the entry it names
};

// Entries start every 64 bytes from 128. Page 4 has two, at 128 and 192, so 256 is on the grid but
// past the end, while 150 on page 3 is off the grid. Page 3's IDs start at 4, so offset 192 holds
// ID 5 and the claimed 9 is wrong.
const TableCase kTableCases[] = {
    {"FirstEntry", {2, 128}, ""},
    {"LastEntryOfTheLastPage", {4, 192}, ""},
    {"InsideAnEntry", {3, 150}, "no entry starts there"},
    {"InsideTheHeader", {3, 64}, "no entry starts there"},
    {"PastThePagesEntries", {4, 256}, "past the page's 2 entries"},
    {"AnEventPage", {5, 128}, "no page of the timeline"},
    {"NoPage", {0, 0}, "no page of the timeline"},
    // A repair that points an element at another entry must give it that entry's ID.
    {"AnotherEntrysId", {3, 192}, "ID 9, but the entry there holds ID 5", 9},
    {"BeyondTheStorage", {99, 128}, "no page of the timeline"},
};

class StrgInspectTable : public ::testing::TestWithParam<std::tuple<TableCase, Order>> {};

TEST_P(StrgInspectTable, AnElementNamingNoEntryStartIsAFaultWithItsPages) {
    const auto& [c, order] = GetParam();
    ImageBuilder builder = smallImage(order);
    // Page 7 is used for the table, so the free run is shortened to start at 8; otherwise page 7
    // would be in two places and add a second problem.
    const FreeInterval free[] = {{8, 16}};
    builder.writeFreeRing(1, free);
    // The second entry of page 2, which has ID 1 + 64 / 64 = 2. Two elements naming the same entry
    // are no fault.
    const RecordPosition sound{2, 128 + 64};
    const RecordPosition position = c.position;
    // An element carries the ID of the entry it names: the timeline's pages 2, 3 and 4 hold
    // IDs from 1, 4 and 7, an entry every 64 bytes from 128.
    const auto idAt = [](const RecordPosition& at) -> std::uint64_t {
        const std::uint64_t firstIds[] = {1, 4, 7};
        // Positions off the timeline or off the 64-byte grid have no entry to take an ID from;
        // they get 2, and the position itself must be what is reported. The entry count is not
        // checked, so 4:256 yields 7 + 2 = 9.
        if (at.page < 2 || at.page > 4 || at.offset < 128 || (at.offset - 128) % 64 != 0) {
            return 2;
        }
        return firstIds[at.page - 2] + (at.offset - 128) / 64;
    };
    // The second of three elements names the case's position; the others are sound.
    builder.addChain(
        ChainSpec{.type = std::string(pagetype::kRecordingTable),
                  .pages = {{7, 3}},
                  .writeItem = [&](std::span<std::uint8_t> item, std::uint64_t id, Order itemOrder) {
                      RecordingTableRecord element;
                      element.mask = 1;
                      element.position = id == 2 ? position : sound;
                      element.id = id == 2 && c.id != 0 ? c.id : idAt(element.position);
                      element.encode(item, itemOrder);
                  }});
    const Report report = inspectBytes(builder.bytes(), c.name);
    const std::string reason = c.reason;
    if (reason.empty()) {
        EXPECT_TRUE(report.recordFaults.empty());
        EXPECT_EQ(report.verdict, Verdict::Consistent) << renderText(report);
        return;
    }
    ASSERT_EQ(report.recordFaults.size(), 1u) << renderText(report);
    const RecordFault& fault = report.recordFaults[0];
    EXPECT_EQ(fault.page, 7u);
    // Elements are numbered from 0 in the report, so the one with item ID 2 has index 1.
    EXPECT_EQ(fault.index, 1u);
    EXPECT_EQ(fault.pointsAtPage, position.page);
    EXPECT_EQ(fault.pointsAtOffset, position.offset);
    EXPECT_EQ(fault.reason, reason);
    EXPECT_EQ(report.verdict, Verdict::Inconsistent);
    const std::string line = "recording table page 7 element 1 names timeline position " +
                             std::to_string(position.page) + ":" + std::to_string(position.offset) + ": " +
                             reason;
    // The list must equal this one line, so a bad element may not cause further problems in the
    // chains or the page accounting.
    EXPECT_EQ(report.problems(), std::vector<std::string>{line});
    EXPECT_NE(
        renderText(report).find("recording table page 7 element 1: names " + std::to_string(position.page) +
                                ":" + std::to_string(position.offset) + ": PROBLEM: " + reason),
        std::string::npos);
    EXPECT_EQ(pythonOverJson(report,
                             "f = r['recordFaults'][0]\n"
                             "print(len(r['recordFaults']), f['page'], f['index'], f['pointsAtPage'], "
                             "f['pointsAtOffset'], f['reason'], r['verdict'])"),
              "1 7 1 " + std::to_string(position.page) + " " + std::to_string(position.offset) + " " +
                  reason + " inconsistent\n");
}

// Joins the case name and the byte order with an underscore, which keeps the two runs of a case
// apart.
std::string tableCaseName(const ::testing::TestParamInfo<std::tuple<TableCase, Order>>& param) {
    return std::string(std::get<0>(param.param).name) +
           (std::get<1>(param.param) == Order::Little ? "_Little" : "_Big");
}

INSTANTIATE_TEST_SUITE_P(Positions, StrgInspectTable,
                         ::testing::Combine(::testing::ValuesIn(kTableCases),
                                            ::testing::Values(Order::Little, Order::Big)),
                         tableCaseName);

// Runs the built program instead of calling the inspector, to check what only the program shows:
// its exit status, the message for a file it cannot open and the offset option.
TEST(StrgInspectProgramExit, MissingFileIsUnreadableAndAnOffsetIsHonoured) {
    TempFolder folder;
    Finished finished = run({STRGINSPECT_PROGRAM, folder / "absent.strg"});
    // The status is optional, so it has to be asserted before it is dereferenced; the same goes
    // for each run below.
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 2);
    EXPECT_NE(finished.output.find("verdict: unreadable: cannot open"), std::string::npos) << finished.output;

    // The region 1 MiB into a file without an MBR: found only when the offset is given.
    const std::string path = folder / "offset.img";
    const auto region = smallImage().bytes();
    // The leading 0x100000 zero bytes are the 1048576 passed as the offset. They hold neither a
    // partition table nor a superblock, so a run without the option finds no storage and ends with
    // 2.
    std::vector<std::uint8_t> image(0x100000, 0);
    image.insert(image.end(), region.begin(), region.end());
    {
        // The file is closed before the program starts, so the buffered bytes have reached it by
        // the time they are read.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    finished = run({STRGINSPECT_PROGRAM, path});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 2);
    finished = run({STRGINSPECT_PROGRAM, path, "--offset", "1048576"});
    ASSERT_TRUE(finished.status);
    EXPECT_EQ(*finished.status, 0) << finished.output;
    EXPECT_NE(finished.output.find("region: offset 1048576 (--offset)"), std::string::npos);
}

}  // namespace
}  // namespace strgimage::testing
