// The recovery of a mode-2 open over builder images of recordings that stopped abruptly:
// media behind the timeline, a recording table behind the timeline, events out of step, no
// free page, sections named by the pages; read back by an ordinary open and by strginspect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "storage/OndrelException.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/internal/RecoveryStep.h"
#include "storage/util/internal/StorageRecoverer.h"
#include "storage/util/internal/StorageRecoveryUtil.h"
#include "tests/storage/RecoverySupport.h"

namespace storage::testing {
namespace {

using strgimage::Order;

// "(page, offset)" as the recovery's lines write a position.
std::string at(strgimage::RecordPosition position) {
    return "(" + std::to_string(position.page) + ", " + std::to_string(position.offset) + ")";
}

// ---- the recovery, case by case ----

std::vector<std::uint32_t> sectionsOf(const std::vector<RecordingTableElement>& elements, std::size_t from) {
    // A `from` at or past the end gives an empty vector, so callers check the table's size before
    // they take `front()` or `back()`.
    std::vector<std::uint32_t> sections;
    for (std::size_t i = from; i < elements.size(); ++i) {
        sections.push_back(elements[i].recordingSectionID());
    }
    return sections;
}

// What a row's own checks see once the recovery has run and the storage is closed again.
struct Recovered {
    // The members are references to locals of the running test, so a `Recovered` must not outlive
    // the test body that builds it.
    const RecoverySpec& spec;
    RecoveryImage& image;
    // In `ModeTwoOpen` the open and the recovery are one call with no moment between them, so
    // there this is the builder's untouched image.
    const std::vector<std::uint8_t>& opened;  // the disk as the open left it, before the recovery
    const std::vector<std::uint8_t>& bytes;   // the disk after the recovery and the close
    RecoveredView& view;
};

// One recovery over a builder image in each byte order: the lines it writes, what an ordinary
// open of the result plays, and the checks only the row makes. The same rows serve the
// recovery called on its own and, where `viaOpen` holds, a writable open in mode 2.
struct RecoveryCase {
    // Becomes part of the test name through `recoveryName`, so it must be unique among the rows
    // and hold only letters, digits and underscores, as gtest requires.
    std::string name;
    // The byte order set here does not count: both tests copy the spec and put their `Order`
    // parameter into the copy.
    RecoverySpec spec;
    // Lines the recovery writes; they may name positions in the image.
    std::function<std::vector<std::string>(const RecoveryImage&)> logged;
    std::vector<std::string> notLogged;
    bool corrupted = false;          // the recovery throws kStorageCorrupted and writes nothing more
    bool looksWriteNothing = false;  // look-only opens of the image leave it as it is
    std::uint64_t played = 0;        // not 0: an ordinary open plays frames 1..played
    std::uint64_t tableEnd = 0;      // not 0: the table's last element names it and is a stop
    // Only `Recover` calls `before` and `after`, since a mode-2 open gives no access between open
    // and close. A row with `viaOpen` set must put the checks that matter for both paths into
    // `logged`, `played`, `tableEnd` or `closed`.
    std::function<void(RecoveryImage&, RecoveryRun&)> before;  // the run open, not yet recovered
    std::function<void(RecoveryImage&, RecoveryRun&)> after;   // recovered, the run still open
    std::function<void(Recovered&)> closed;
    bool viaOpen = false;            // the row holds for a mode-2 open too
    std::uint64_t modeOnePlays = 0;  // not 0: a mode-1 open recovers nothing; its timeline plays 1..this
};

// gtest finds this by argument-dependent lookup and prints the row's name in failure messages,
// where it would otherwise dump the object's raw bytes.
void PrintTo(const RecoveryCase& row, std::ostream* out) {
    *out << row.name;
}

// Twenty frames of media, of which the timeline knows the first `indexed` and the recording table
// the first `tabled`. With (12, 12) frames 13 to 20 are left for the recovery; with (20, 8) only
// the table is behind.
RecoverySpec recoverySpec(std::uint32_t indexed, std::uint32_t tabled) {
    RecoverySpec spec;
    spec.frames = 20;
    spec.indexed = indexed;
    spec.tabled = tabled;
    return spec;
}

// Each row is filled in a block of its own because the next `emplace_back` may reallocate the
// vector and leave an earlier `row` reference dangling. For the same reason no stored lambda
// captures `row`; what they need comes in as arguments.
std::vector<RecoveryCase> recoveryCases() {
    std::vector<RecoveryCase> rows;
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "MediaBehindTheTimelineIsIndexedAndPlays";
        row.spec = recoverySpec(12, 12);
        // A function and not a fixed list, because frame positions are known only once the image
        // has been built, in the byte order of that test.
        row.logged = [](const RecoveryImage& image) {
            return std::vector<std::string>{
                "[RECOVERY] recovery timeline from media " + at(image.framePosition(13)),
                "[RECOVERY] timeline recovery start position " + at(recoveryTimelinePosition(13)),
                "[RECOVERY] timeline 8 items recovered. last position " + at(recoveryTimelinePosition(20)),
                "[RECOVERY] recording table 8 items updated"};
        };
        row.looksWriteNothing = true;
        row.played = 20;
        row.tableEnd = 20;
        row.viaOpen = true;
        row.modeOnePlays = 12;
        // `traced` compares whole lines, so the two blanks at the end of the expected text count.
        row.after = [](RecoveryImage&, RecoveryRun& run) {
            const std::vector<std::string> trace = run.trace();
            const auto traced = [&trace](const std::string& line) {
                return std::find(trace.begin(), trace.end(), line) != trace.end();
            };
            EXPECT_TRUE(traced("BEFORE RECOVERY LAST TIMELINE ID : 12  "));
            EXPECT_TRUE(traced("AFTER RECOVERY LAST TIMELINE ID : 20  "));
            EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
                // The prefix is 32 characters long, so a longer line is one with something written
                // after it; the date's own form is not checked.
                return line.starts_with("AFTER LAST TIMELINE DATE/TIME : ") && line.size() > 32;
            }));
        };
        // The rebuilt entries are in the storage's byte order, as the independent codec reads it.
        row.closed = [](Recovered& r) {
            // Start of the timeline page within the raw disk bytes. The entry's offset is added
            // below, so the check holds only while entries 13 and 20 both lie on this page.
            const std::size_t page = r.image.builder().diskLayout().regionOffset() +
                                     r.image.builder().pageOffset(kRecoveryTimelinePage);
            // The first and the last of the eight rebuilt entries. They are decoded from the bytes
            // in `r.spec.order`, the order this test runs in, without passing through the
            // storage's own reading code.
            for (std::uint64_t id : {13u, 20u}) {
                const auto entry =
                    strgimage::TimelineRecord::decode(std::span<const std::uint8_t>(r.bytes).subspan(
                                                          page + recoveryTimelinePosition(id).offset, 64),
                                                      r.spec.order);
                EXPECT_EQ(entry.id, id);
                EXPECT_EQ(entry.mediaPosition, r.image.framePosition(id));
                EXPECT_EQ(entry.dateTime, recoveryFrameTime(id));
            }
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "WithoutAFreePageTheUnindexedMediaIsThrownAway";
        // Frame 8 is the first without a timeline entry. With no free page to grow the timeline,
        // the media is cut there, and frames 1 to 7 stay playable.
        row.spec = recoverySpec(7, 7);
        row.spec.freePages = false;
        row.logged = [](const RecoveryImage& image) {
            // The page that holds frame 8 becomes the track's last page; it is not freed, even
            // though the cut starts in it.
            const strgimage::RecordPosition cut = image.framePosition(8);
            return std::vector<std::string>{"[RECOVERY] timeline throw away media pages from " + at(cut),
                                            "<MDEA> " + std::to_string(cut.page) + " setTrackLast"};
        };
        row.looksWriteNothing = true;
        row.played = 7;
        row.viaOpen = true;
        // Makes sure the image really sets up the case. A failed `ASSERT` leaves only this lambda,
        // so `Recover` looks at `HasFatalFailure()` after the call.
        row.before = [](RecoveryImage&, RecoveryRun& run) { ASSERT_EQ(run.storage().freePageCount(), 0u); };
        row.after = [](RecoveryImage& image, RecoveryRun& run) {
            std::vector<std::uint32_t> freed;
            for (std::uint32_t page : image.mediaPages()) {
                // Takes a higher page number to mean a later page of the track, which holds as
                // long as the builder lays the media pages out in rising order.
                if (page > image.framePosition(8).page) {
                    freed.push_back(page);
                    EXPECT_TRUE(run.logged(std::to_string(page) + " add to Free page list")) << page;
                    EXPECT_TRUE(run.storage().allocator().isFree(page)) << page;
                }
            }
            // Without this the loop would pass unnoticed on an image whose media all fits on the
            // page of frame 8.
            EXPECT_FALSE(freed.empty());
        };
        // The same pages are looked up again in a storage opened from the closed disk, which shows
        // that the freeing was written out and not just held in memory.
        row.closed = [](Recovered& r) {
            for (std::uint32_t page : r.image.mediaPages()) {
                if (page > r.image.framePosition(8).page) {
                    EXPECT_TRUE(r.view.storage().allocator().isFree(page)) << page;
                }
            }
            StorageUtility utility(r.view.storage());
            MediaElement last;
            ASSERT_TRUE(utility.readLastElement(PageType::Media, last));
            EXPECT_EQ(last.id(), 7u);
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "RebuiltTableElementsCarryTheSectionsOfTheirMediaPages";
        row.spec = recoverySpec(5, 5);
        // One section per media page, in page order, which is why `before` insists on exactly four
        // pages.
        row.spec.sections = {5, 5, 6, 6};
        row.looksWriteNothing = true;
        row.played = 20;
        row.viaOpen = true;
        row.before = [](RecoveryImage& image, RecoveryRun&) { ASSERT_EQ(image.mediaPages().size(), 4u); };
        row.closed = [](Recovered& r) {
            const auto table = r.view.items<RecordingTableElement>(PageType::RecordingTable);
            ASSERT_GT(table.size(), 2u);
            // The elements from index 2 on are taken as the rebuilt ones. Sorted, starting at 5,
            // ending at 6 and with nothing else between, they follow the sections of the pages in
            // media order.
            const std::vector<std::uint32_t> rebuilt = sectionsOf(table, 2);
            EXPECT_EQ(rebuilt.front(), 5u);
            EXPECT_EQ(rebuilt.back(), 6u);
            EXPECT_TRUE(std::is_sorted(rebuilt.begin(), rebuilt.end()));
            EXPECT_TRUE(std::all_of(rebuilt.begin(), rebuilt.end(),
                                    [](std::uint32_t s) { return s == 5 || s == 6; }));
            const auto sections = r.view.storage().recordingTable().sections();
            EXPECT_TRUE(sections.contains(5));
            EXPECT_TRUE(sections.contains(6));
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "PagesWithoutSectionsContinueTheTablesLastSection";
        // Same gap as in the row before but with no sections named for the pages, so the rebuilt
        // elements are expected to go on with section 1.
        row.spec = recoverySpec(5, 5);
        row.played = 20;
        row.after = [](RecoveryImage&, RecoveryRun& run) {
            // The section ID is working state of the recovery; a value other than 0 left here
            // would still be in the storage once the recovery is over.
            EXPECT_EQ(run.storage().recoveredSectionID(), 0u) << "the recovery leaves no section behind";
        };
        row.closed = [](Recovered& r) {
            const auto table = r.view.items<RecordingTableElement>(PageType::RecordingTable);
            ASSERT_GT(table.size(), 2u);
            const std::vector<std::uint32_t> rebuilt = sectionsOf(table, 2);
            EXPECT_TRUE(std::all_of(rebuilt.begin(), rebuilt.end(), [](std::uint32_t s) { return s == 1; }));
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "ATableBehindTheTimelineIsBroughtUpToItsEnd";
        // The timeline reaches frame 20 and the table stops at 8, so the table is filled from
        // entries 9 to 20, which makes 12 items, with entry 8 named as the one before the start.
        row.spec = recoverySpec(20, 8);
        row.spec.audioIds = {15};
        row.logged = [](const RecoveryImage&) {
            return std::vector<std::string>{"[RECOVERY] no need to recover timeline",
                                            "[RECOVERY] recovery recording table from timeline " +
                                                at(recoveryTimelinePosition(9)) + " prev " +
                                                at(recoveryTimelinePosition(8)),
                                            // Every entry visited counts, the audio entry too.
                                            "[RECOVERY] recording table 12 items updated"};
        };
        row.looksWriteNothing = true;
        row.tableEnd = 20;
        row.closed = [](Recovered& r) {
            // The interval may end at 10:00:20 or later; only an end before that second fails, as
            // it would if the table had stayed at entry 8.
            foundation::Interval interval;
            ASSERT_TRUE(r.view.storage().recordedInterval(interval));
            EXPECT_FALSE(interval.to().lessThan(
                foundation::DateTime(foundation::Date(2026, 12, 1), foundation::Time(10, 0, 20))));
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "ATableStretchContinuingInTheTimelineResumesAfterItsLastEqualTime";
        // The table ends at entry 8, but entry 9 has the same second, so the resume point moves on
        // to 10 with 9 as the previous entry. Entries 10 to 20 give the 11 items.
        row.spec = recoverySpec(20, 8);
        row.spec.perSecond = 2;  // entries 8 and 9 share a second
        row.logged = [](const RecoveryImage&) {
            return std::vector<std::string>{"[RECOVERY] recovery recording table from timeline " +
                                                at(recoveryTimelinePosition(10)) + " prev " +
                                                at(recoveryTimelinePosition(9)),
                                            "[RECOVERY] recording table 11 items updated"};
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "NothingBehindMeansNothingToRecover";
        row.spec = recoverySpec(20, 20);
        row.logged = [](const RecoveryImage&) {
            return std::vector<std::string>{"[RECOVERY] no need to recover timeline",
                                            "[RECOVERY] no need to recover recording table"};
        };
        row.closed = [](Recovered& r) {
            // The comparison starts at page 1 and leaves out the bytes before it. From there to
            // the end of the disk, the recovery and the close must not have changed a byte.
            const std::size_t pages =
                r.image.builder().diskLayout().regionOffset() + r.image.builder().pageOffset(1);
            EXPECT_TRUE(std::equal(r.bytes.begin() + static_cast<std::ptrdiff_t>(pages), r.bytes.end(),
                                   r.opened.begin() + static_cast<std::ptrdiff_t>(pages)));
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "AnEmptyTimelineIsRebuiltFromTheFirstFrame";
        // With no entry to continue from, the recovery starts at frame 1 and both timeline and
        // table get all 20 items.
        row.spec = recoverySpec(0, 0);
        row.logged = [](const RecoveryImage& image) {
            return std::vector<std::string>{
                "[RECOVERY] recovery timeline from media " + at(image.framePosition(1)),
                "[RECOVERY] recording table 20 items updated"};
        };
        row.played = 20;
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "ATimelineEndingInAPageNoLongerMediaRestartsAtTheNextFrame";
        row.spec = recoverySpec(12, 11);
        // Entry 12 is made to point into the recording table's page, so its media position cannot
        // serve as the place to go on from. The recovery has to find frame 13 by another way than
        // following that position.
        row.spec.entryPositions = {{12, {kRecoveryTablePage, 128}}};
        row.logged = [](const RecoveryImage& image) {
            return std::vector<std::string>{"[RECOVERY] recovery timeline from media " +
                                            at(image.framePosition(13))};
        };
        row.closed = [](Recovered& r) {
            const auto entries = r.view.items<TimelineElement>(PageType::Timeline);
            // Twenty entries ending in ID 20 mean that no frame was indexed twice or left out.
            // Index 12 is the thirteenth entry, the first one rebuilt.
            ASSERT_EQ(entries.size(), 20u);
            EXPECT_EQ(entries.back().id(), 20u);
            EXPECT_EQ(entries[12].mediaPosition(),
                      (PagePosition{r.image.framePosition(13).page, r.image.framePosition(13).offset}));
        };
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "ATextInLineAfterTheLastFrameIsNoTimelinePastTheMedia";
        row.spec = recoverySpec(20, 20);
        // The text comes after frame 20 in the media, so the last thing on the track is not the
        // last frame. That must not be taken for a timeline that runs past its media.
        row.spec.textInAfter = true;
        row.logged = [](const RecoveryImage&) {
            return std::vector<std::string>{"[RECOVERY] no need to recover timeline"};
        };
        row.notLogged = {"Timeline Page Item is Invalid"};
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "ATimelineIndexingPastTheLastFrameIsCorrupted";
        row.spec = recoverySpec(18, 18);
        // Replaces the 20 frames of `recoverySpec`: entries 16 to 18 now index frames that the
        // media does not hold.
        row.spec.frames = 15;
        row.logged = [](const RecoveryImage&) {
            return std::vector<std::string>{"Timeline Page Item is Invalid"};
        };
        // `Recover` returns early for such a row, so setting `played`, `tableEnd` or `closed` here
        // would check nothing.
        row.corrupted = true;
    }
    {
        RecoveryCase& row = rows.emplace_back();
        row.name = "EventsTheTimelineDoesNotBackAreCutAndTheRestRepaired";
        row.spec = recoverySpec(12, 12);
        // Event 5 lies within the old timeline. Event 14 points into a media page but gets an
        // entry when 13 to 20 are rebuilt, so its position is corrected. Event 25 is past the last
        // frame, finds no entry and is cut.
        row.spec.events = {recoveryEvent(5),
                           recoveryEvent(14, strgimage::RecordPosition{kRecoveryFirstMediaPage, 128}),
                           recoveryEvent(25)};
        row.viaOpen = true;
        row.closed = [](Recovered& r) {
            const auto events = r.view.items<EventElement>(PageType::Event);
            std::vector<std::uint64_t> ids;
            for (const EventElement& event : events) {
                ids.push_back(event.mediaID());
            }
            EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 14}));
            ASSERT_EQ(events.size(), 2u);
            // The position is compared with where entry 14 now stands, which the media-page
            // position given in the spec cannot match.
            const strgimage::RecordPosition entry = recoveryTimelinePosition(14);
            EXPECT_EQ(events[1].timelinePosition(), (PagePosition{entry.page, entry.offset}));
        };
    }
    return rows;
}

using RecoveryParam = std::tuple<RecoveryCase, Order>;

std::string recoveryName(const ::testing::TestParamInfo<RecoveryParam>& info) {
    return std::get<0>(info.param).name + (std::get<1>(info.param) == Order::Little ? "_Little" : "_Big");
}

// The lines the row expects in the log of the run or the open, and those it must not find.
template <class Logged>
void expectLines(const RecoveryCase& row, const RecoveryImage& image, const Logged& log) {
    // An empty `std::function` must not be called, and rows may leave `logged` unset. `Logged` is
    // either a `RecoveryRun` or a `RepairingOpen`; it needs just a `logged(line)` method.
    if (row.logged) {
        for (const std::string& line : row.logged(image)) {
            EXPECT_TRUE(log.logged(line)) << line;
        }
    }
    for (const std::string& line : row.notLogged) {
        EXPECT_FALSE(log.logged(line)) << line;
    }
}

const auto kByteOrders = ::testing::Values(Order::Little, Order::Big);

// The checks every row shares once the storage is closed: its own, then what an ordinary open plays.
void expectRecovered(const RecoveryCase& row, Recovered& recovered) {
    // A failed `ASSERT` returns from this helper and skips the checks after it, so nothing is read
    // from a storage that did not open.
    ASSERT_TRUE(recovered.view.opened());
    if (row.played != 0) {
        EXPECT_EQ(recovered.view.playedIds(), idRange(1, row.played));
    }
    if (row.tableEnd != 0) {
        const auto table = recovered.view.items<RecordingTableElement>(PageType::RecordingTable);
        ASSERT_FALSE(table.empty());
        // A mask of 0 marks a stop. Were the last element something else, the table would claim a
        // recording still running at the end of the rebuilt stretch.
        EXPECT_EQ(table.back().mask(), 0u) << "the rebuilt stretch ends in a stop";
        EXPECT_EQ(table.back().id(), row.tableEnd);
    }
    if (row.closed) {
        row.closed(recovered);
    }
    // Runs for every row that gets this far, also for those with no `played`, `tableEnd` or
    // `closed` of their own, and compares the result with the disk the image began as.
    expectRecoveredConsistent(recovered.bytes, recovered.image.disk());
}

class RecoveryCases : public ::testing::TestWithParam<RecoveryParam> {};

TEST_P(RecoveryCases, Recover) {
    const auto& [row, order] = GetParam();
    // A copy, because the parameter is const and shared, while the byte order differs from test to
    // test.
    RecoverySpec spec = row.spec;
    spec.order = order;
    RecoveryImage image(spec);
    // Has to come before the run, as it is about the image in its unrecovered state.
    if (row.looksWriteNothing) {
        expectLookOnlyOpensWriteNothing(image.disk());
    }
    RecoveryRun run(image.disk());
    run.open();
    // Taken between open and recovery, so that a row can tell what the recovery changed from what
    // the open had already changed.
    const std::vector<std::uint8_t> opened = run.image();
    if (row.before) {
        row.before(image, run);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (row.corrupted) {
        // Written out as try and catch because `EXPECT_THROW` would check the type but not the
        // code. An exception of another type passes through and fails the test.
        try {
            correction::recover(run.storage());
            ADD_FAILURE() << "no exception";
        } catch (const OndrelException& error) {
            EXPECT_EQ(error.getCode(), OndrelException::kStorageCorrupted);
        }
    } else {
        EXPECT_TRUE(correction::recover(run.storage()));
    }
    // Stands outside the branch above, so the expected lines are checked for corrupted rows too:
    // what was logged before the throw still counts.
    expectLines(row, image, run);
    if (row.after) {
        row.after(image, run);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (row.corrupted) {
        return;
    }
    // The bytes are read only after the close, so the view sees what a later open would find on
    // the disk.
    run.close();
    const std::vector<std::uint8_t> bytes = run.image();
    RecoveredView view(bytes);
    Recovered recovered{spec, image, opened, bytes, view};
    expectRecovered(row, recovered);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoveryCases,
                         ::testing::Combine(::testing::ValuesIn(recoveryCases()), kByteOrders), recoveryName);

// With no media there is nothing for the timeline or the table to catch up with; the recovery
// reports success and logs both as needing nothing.
TEST(RecoveryTest, AStorageWithoutMediaNeedsNoRecovery) {
    strgimage::ImageBuilder builder = freshDiskBuilder();
    builder.writeJournal(7, {});
    RecoveryRun run(builder.diskBytes());
    run.open();
    EXPECT_TRUE(correction::recover(run.storage()));
    EXPECT_TRUE(run.logged("[RECOVERY] no need to recover timeline"));
    EXPECT_TRUE(run.logged("[RECOVERY] no need to recover recording table"));
}

TEST(RecoveryTest, AFailedReadOfTheTablePassesOnToTheCaller) {
    RecoverySpec spec;
    RecoveryImage image(spec);
    RecoveryRun run(image.disk());
    run.open();
    // Set only after the open, which therefore still succeeds; the first read to fail is one the
    // recovery makes.
    run.failReadsOf(image.builder(), kRecoveryTablePage);
    EXPECT_THROW(correction::recover(run.storage()), foundation::Exception);
}

// ---- events ----

struct EventCase {
    const char* name;
    std::vector<RecoveryEvent> events;
    // The ID handed to the callback of `recover`. In these rows it is 12, the last entry of the
    // old timeline, unless a newer event is backed, as 18 is in two of them.
    std::uint64_t valid;                             // the valid event ID found after recovery
    std::vector<std::uint64_t> remaining;            // event IDs after the cut
    // Events left out of the map are checked for being present but not for their position.
    std::map<std::uint64_t, std::uint64_t> entryOf;  // event ID -> the timeline entry it must name
};

std::vector<EventCase> eventCases() {
    // A position that is not a timeline entry: it stands for an event whose timeline page has
    // since been reused for media.
    const strgimage::RecordPosition mediaPage{kRecoveryFirstMediaPage, 128};
    const auto e = [](std::uint64_t id) { return recoveryEvent(id); };
    // The timeline ends at 12 before the recovery and at 20 after it. So 14 and 18 find rebuilt
    // entries, 25 and 26 find none, and 15 in the last row is cut although entry 15 exists,
    // because the channels do not meet.
    return {
        {"all older than the start", {e(3), e(5)}, 12, {3, 5}, {{3, 3}, {5, 5}}},
        {"newest backed where it points", {e(5), e(12)}, 12, {5, 12}, {{12, 12}}},
        {"past the old timeline, held by the rebuilt one", {e(5), e(14), e(18)}, 18, {5, 14, 18}, {{18, 18}}},
        {"into a page reused as media, entries rebuilt",
         {e(5), recoveryEvent(14, mediaPage), recoveryEvent(18, mediaPage)},
         18,
         {5, 14, 18},
         {{14, 14}, {18, 18}}},
        {"pointing nowhere, no entry", {e(10), e(25), e(26)}, 12, {10}, {{10, 10}}},
        {"right ID and time, no common channel", {e(5), recoveryEvent(15, std::nullopt, 2)}, 12, {5}, {}},
    };
}

TEST(RecoveryEventTest, EventsAreRepairedInPlaceOrCutAfterTheNewestBackedOne) {
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        RecoverySpec spec;
        spec.frames = 20;
        spec.indexed = 12;
        spec.tabled = 12;
        spec.events = c.events;
        RecoveryImage image(spec);
        expectLookOnlyOpensWriteNothing(image.disk());
        {
            // The first of two recoveries of the same image: this one only catches the ID passed
            // to the callback and is dropped without a close. The second runs without a callback,
            // is closed and then read back.
            RecoveryRun run(image.disk());
            run.open();
            // Stays 0 if the callback is not called, which no row expects, so a missing call fails
            // as well.
            std::uint64_t valid = 0;
            correction::recover(run.storage(), [&valid](std::uint64_t id) { valid = id; });
            EXPECT_EQ(valid, c.valid);
        }
        RecoveryRun run(image.disk());
        run.open();
        correction::recover(run.storage());
        run.close();
        RecoveredView view(run.image());
        // Ends the whole test and not just this case; the cases after it would then not run.
        ASSERT_TRUE(view.opened());
        std::vector<std::uint64_t> ids;
        for (const EventElement& event : view.items<EventElement>(PageType::Event)) {
            ids.push_back(event.mediaID());
            const auto named = c.entryOf.find(event.mediaID());
            if (named != c.entryOf.end()) {
                const strgimage::RecordPosition entry = recoveryTimelinePosition(named->second);
                EXPECT_EQ(event.timelinePosition(), (PagePosition{entry.page, entry.offset}))
                    << event.mediaID();
            }
        }
        // Compares order as well as content, so events that were kept but reordered would fail.
        EXPECT_EQ(ids, c.remaining);
        expectRecoveredConsistent(run.image(), image.disk());
    }
}

TEST(RecoveryEventTest, AnEmptyEventTrackIsLeftAlone) {
    RecoverySpec spec;
    RecoveryImage image(spec);
    RecoveryRun run(image.disk());
    run.open();
    // 0 is the answer when there is no event to find. The recovery afterwards must not create an
    // event track as a side effect.
    EXPECT_EQ(correction::firstValidEventItemAfterRecovery(run.storage(), 12), 0u);
    EXPECT_TRUE(correction::recover(run.storage()));
    EXPECT_FALSE(run.storage().superBlock().hasTrack(PageType::Event));
}

// ---- the recovery utility ----

class RecoveryUtilTest : public ::testing::Test {
protected:
    // `spec()` is static, so it can be called here while the fixture is still being constructed.
    RecoveryUtilTest() : _image(spec()) {}
    static RecoverySpec spec() {
        RecoverySpec s;
        // Timeline and table are level with the media, so what changes in these tests comes from
        // the direct call to `StorageRecoveryUtil` and not from a recovery.
        s.frames = 20;
        s.indexed = 20;
        s.tabled = 20;
        return s;
    }
    RecoveryImage& image() { return _image; }
    // Turns the builder's position into the storage's own type, which is what the utility takes.
    PagePosition frame(std::uint64_t id) {
        const strgimage::RecordPosition at = _image.framePosition(id);
        return {at.page, at.offset};
    }
    std::uint32_t lastMediaPage() { return _image.mediaPages().back(); }

private:
    RecoveryImage _image;
};

TEST_F(RecoveryUtilTest, APositionOnTheLastPageFreesNoPageAndKeepsTheFramesBefore) {
    RecoveryRun run(image().disk());
    run.open();
    // The test is about a cut within the last page; with another frame or page size this could
    // stop being true, and the test would then check something else.
    ASSERT_EQ(frame(19).page, lastMediaPage());
    StorageRecoveryUtil util(run.storage());
    // The position names the first frame to go: frames 19 and 20 are dropped and 18 becomes the
    // last.
    EXPECT_TRUE(util.fix(frame(19)));
    for (const std::string& line : run.log()) {
        EXPECT_EQ(line.find("Free page list"), std::string::npos) << line;
    }
    EXPECT_TRUE(run.logged("<MDEA> " + std::to_string(lastMediaPage()) + " setTrackLast"));
    StorageUtility utility(run.storage());
    MediaElement last;
    ASSERT_TRUE(utility.readLastElement(PageType::Media, last));
    EXPECT_EQ(last.id(), 18u);
}

TEST_F(RecoveryUtilTest, APositionAtAPagesFirstFrameEmptiesItAndFreesTheRest) {
    RecoveryRun run(image().disk());
    run.open();
    // A page with others behind it, so that the same cut both empties one page and frees at least
    // one.
    const std::uint32_t page = image().mediaPages()[2];
    const strgimage::PageHeader header = image().builder().header(page);
    StorageRecoveryUtil util(run.storage());
    EXPECT_TRUE(util.fix({page, header.firstItemOffset}));
    EXPECT_TRUE(run.logged(std::to_string(lastMediaPage()) + " add to Free page list"));
    EXPECT_TRUE(run.storage().allocator().isFree(lastMediaPage()));
    // The emptied page stays in the track as its last page, with no items and no next page, and so
    // must not appear as free.
    EXPECT_FALSE(run.storage().allocator().isFree(page));
    TrackListItem entry;
    ASSERT_TRUE(run.storage().superBlock().findTrack(PageType::Media, entry));
    EXPECT_EQ(entry.lastPage(), page);
    Page held(run.storage().superBlock(), run.storage().pageCache());
    held.load(page, true);
    EXPECT_EQ(held.itemCount(), 0u);
    EXPECT_EQ(held.next(), 0u);
}

TEST_F(RecoveryUtilTest, APageAlreadyFreeIsNotFreedAgain) {
    const std::uint32_t last = lastMediaPage();
    const std::uint32_t spare = image().pageCount();
    // Lists the last media page as free while the track still uses it, with the spare pages as a
    // second interval. It has to be written before `disk()` is taken for the run.
    image().builder().writeFreeRing(kRecoveryFreeRingPage,
                                    std::vector<strgimage::FreeInterval>{{last, last}, {last + 1, spare}});
    RecoveryRun run(image().disk());
    run.open();
    StorageRecoveryUtil util(run.storage());
    // Frame 2 lies near the start, so the pages to be freed include the last one. For that page
    // the allocator is left as it is, and the log says so.
    EXPECT_TRUE(util.fix(frame(2)));
    EXPECT_TRUE(run.logged(std::to_string(last) + " already add to Free page list"));
    EXPECT_FALSE(run.logged(std::to_string(last) + " add to Free page list"));
}

TEST_F(RecoveryUtilTest, ABrokenBackLinkEndsTheFreeingWithoutAnError) {
    const std::vector<std::uint32_t> pages = image().mediaPages();
    // The freeing goes from the track's end towards the cut by the back links. Page index 3 is
    // freed, its link back cannot be followed, and index 2 therefore keeps its place.
    image().builder().breakLink(pages[3], strgimage::ImageBuilder::Link::PreviousChecksum);
    RecoveryRun run(image().disk());
    run.open();
    StorageRecoveryUtil util(run.storage());
    EXPECT_NO_THROW(EXPECT_TRUE(util.fix(frame(2))));
    EXPECT_TRUE(run.storage().allocator().isFree(pages[3]));
    EXPECT_FALSE(run.storage().allocator().isFree(pages[2])) << "behind the break: stays allocated";
    TrackListItem entry;
    ASSERT_TRUE(run.storage().superBlock().findTrack(PageType::Media, entry));
    // The track is still cut at the page of frame 2 even though the walk broke off, so the pages
    // that were not reached are allocated but no longer part of the track.
    EXPECT_EQ(entry.lastPage(), pages[0]);
}

TEST_F(RecoveryUtilTest, PositionsThatNameNoFrameOfTheTrackChangeNothing) {
    const std::uint32_t tail = image().mediaPages()[1];
    // Each position fails in a different way: no page, a page that does not exist, a page of
    // another track, an offset that is not a frame's start, and an offset behind the last frame.
    const std::vector<std::pair<const char*, PagePosition>> cases = {
        {"cleared", {}},
        {"past the page count", {image().pageCount() + 1, 128}},
        {"a timeline page", {kRecoveryTimelinePage, 128}},
        {"inside a frame", {frame(2).page, frame(2).offset + 10}},
        {"past the page's last frame", {tail, kRecoveryPageSize - 64}},
    };
    for (const auto& [name, position] : cases) {
        SCOPED_TRACE(name);
        // A fresh run per case, so that one case's effect on the disk cannot hide or cause a
        // failure in the next.
        RecoveryRun run(image().disk());
        run.open();
        const std::vector<std::uint8_t> before = run.image();
        StorageRecoveryUtil util(run.storage());
        EXPECT_FALSE(util.fix(position));
        // The disk is compared without a close, so this covers what the call itself wrote.
        EXPECT_EQ(run.image(), before);
    }
}

// ---- through the open ----

// A writable open of the image in the mode, with every track of its own; its log is the trace.
class RepairingOpen {
public:
    // The constructor does the whole cycle of open, reading the log and close; the methods
    // afterwards only report on it. `_trace` is a member and so already exists when the open
    // starts logging.
    RepairingOpen(std::vector<std::uint8_t> disk, int mode) : _memory(std::move(disk)) {
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_memory));
        // The log reaches the trace only; the repair itself runs as in any open.
        _storage->setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
        _opened = _storage->open("disk", StorageAccess::Writable, mode);
        // Taken before the close, so lines that the close adds are not in `_log`.
        _log = _trace.storageLog();
        _storage->close(true);
    }
    bool opened() const { return _opened; }
    bool logged(const std::string& line) const {
        return std::find(_log.begin(), _log.end(), line) != _log.end();
    }
    bool loggedStarting(const std::string& prefix) const {
        return std::any_of(_log.begin(), _log.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
    std::vector<std::uint8_t> image() const { return _memory.image(); }
    std::string logText() const {
        std::string text;
        for (const std::string& line : _log) {
            text += line + "\n";
        }
        return text;
    }

private:
    // Members are destroyed in reverse order, so `_storage` goes before `_trace` and before the
    // memory its opener was made from. Keep `_memory` ahead of `_storage`.
    strgio::MemoryIo _memory;
    TraceLines _trace;
    std::unique_ptr<DiskStorage> _storage;
    bool _opened = false;
    std::vector<std::string> _log;
};

std::vector<RecoveryCase> modeTwoOpenCases() {
    std::vector<RecoveryCase> rows = recoveryCases();
    // The rows are filtered and not listed again, so a row joins this suite just by setting
    // `viaOpen`.
    std::erase_if(rows, [](const RecoveryCase& row) { return !row.viaOpen; });
    return rows;
}

class RecoveryOpenCases : public ::testing::TestWithParam<RecoveryParam> {};

TEST_P(RecoveryOpenCases, ModeTwoOpen) {
    const auto& [row, order] = GetParam();
    RecoverySpec spec = row.spec;
    spec.order = order;
    RecoveryImage image(spec);
    // For the row with 12 of 20 frames indexed: a mode-1 open logs no recovery and its stored
    // timeline plays 1 to 12, while an ordinary look at the same disk already plays more and
    // reports that a repair is needed.
    if (row.modeOnePlays != 0) {
        RepairingOpen open(image.disk(), 1);
        ASSERT_TRUE(open.opened());
        EXPECT_FALSE(open.loggedStarting("[RECOVERY]"));
        // The second argument makes the view play the timeline as stored; without it, as in
        // `looked` below, it also shows the frames that the recovery would index.
        RecoveredView stored(open.image(), true);
        ASSERT_TRUE(stored.opened());
        EXPECT_EQ(stored.playedIds(), idRange(1, row.modeOnePlays));
        // A look at it shows what the recovery will index, and says it needs one.
        RecoveredView looked(open.image());
        ASSERT_TRUE(looked.opened());
        EXPECT_TRUE(looked.storage().needsRepair());
        // Starts from the disk the mode-1 open left behind, so this also shows that such an open
        // does not get in the way of a later recovery.
        RepairingOpen recovering(open.image(), 2);
        ASSERT_TRUE(recovering.opened());
        RecoveredView recovered(recovering.image());
        EXPECT_EQ(looked.playedIds(), recovered.playedIds());
        EXPECT_GT(looked.playedIds().size(), row.modeOnePlays);
    }
    // Goes back to the builder's image, not to the disk used in the block above, so every row
    // takes the same path from here.
    RepairingOpen open(image.disk(), 2);
    ASSERT_TRUE(open.opened());
    expectLines(row, image, open);
    const std::vector<std::uint8_t> opened = image.disk();
    const std::vector<std::uint8_t> bytes = open.image();
    RecoveredView view(bytes);
    Recovered recovered{spec, image, opened, bytes, view};
    expectRecovered(row, recovered);
}

// `ValuesIn` copies the filtered rows, and each is run in both byte orders under the names that
// `recoveryName` builds.
INSTANTIATE_TEST_SUITE_P(Rows, RecoveryOpenCases,
                         ::testing::Combine(::testing::ValuesIn(modeTwoOpenCases()), kByteOrders),
                         recoveryName);

}  // namespace
}  // namespace storage::testing
