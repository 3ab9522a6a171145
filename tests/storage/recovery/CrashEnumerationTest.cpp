// Every write point of the storage's small transactions: a crash after any write leaves an
// image that the next writable open brings back to the state before or the state after, as a
// whole; opens that only look change nothing and fail exactly while the journal is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "storage/DiskStorage.h"
#include "storage/pager/Page.h"
#include "storage/transaction/Transaction.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Runs small storage transactions against an in-memory disk, cuts the recorded write sequence at
// its write points, and checks that a reopen restores a consistent state. Each case pairs a setup,
// which shapes the base image, with an action, whose writes the crash harness records. Every crash
// image is opened twice by opens that must leave it untouched, then recovered by a writable open.
// The result is compared with states taken from the base and final images, which went through the
// same recovery. The journal's place in the write log is checked first, because the later verdicts
// rest on it.
constexpr std::uint32_t kPageSize = 8192;
constexpr std::uint32_t kPageCount = 64;

// The value by which two disks count as equal: what the inspector reads from the image plus the
// free pages the storage held in memory. Page bodies are not part of it, only page numbers and
// headers, so a difference confined to a body does not show here.
struct State {
    std::vector<strgimage::TrackEntry> tracks;
    std::vector<std::pair<std::uint32_t, strgimage::PageHeader>> chainPages;
    // Pages of the ring's items that carry no flags; flagged items are left out by stateOf.
    std::set<std::uint32_t> ring;
    // Cannot be read from an image, so it is captured from an open storage by recover and passed
    // in.
    std::set<std::uint32_t> memoryFree;
    bool operator==(const State&) const = default;
};

// Expands inclusive intervals into single pages, so two lists that cut the same pages differently
// compare equal: [10,11] with [12,12] gives the same set as [10,12].
std::set<std::uint32_t> pagesOf(const FreePageList& list) {
    std::set<std::uint32_t> pages;
    for (const FreePageListItem& item : list.items()) {
        // The counter is 64 bits wide so that the loop still ends when an interval's last page is
        // the largest 32-bit number.
        for (std::uint64_t p = item.first; p <= item.last; ++p) {
            pages.insert(static_cast<std::uint32_t>(p));
        }
    }
    return pages;
}

// Parts that the inspector could not report stay empty instead of failing, so an unreadable
// superblock shows up as a state without tracks and then as a mismatch in the comparison.
State stateOf(const std::vector<std::uint8_t>& image, const std::set<std::uint32_t>& memoryFree) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    State state;
    if (report.superBlock) {
        state.tracks = report.superBlock->areaA.entries;
    }
    for (const strgimage::ChainReport& chain : report.chains) {
        for (const strgimage::PageReport& page : chain.pages) {
            // The order of chains and pages in the report is kept, and it counts in the
            // comparison.
            state.chainPages.emplace_back(page.number, page.header);
        }
    }
    if (report.freeRing) {
        for (const strgimage::FreeItemReport& item : report.freeRing->items) {
            if (item.flags.empty()) {
                for (std::uint64_t p = item.interval.first; p <= item.interval.last; ++p) {
                    state.ring.insert(static_cast<std::uint32_t>(p));
                }
            }
        }
    }
    state.memoryFree = memoryFree;
    return state;
}

// Reads the count from the raw image without opening a storage, so asking does not trigger
// recovery. An absent journal report counts as 0, the same as an empty journal.
std::size_t journalEntries(const std::vector<std::uint8_t>& image) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    return report.journal ? report.journal->header.itemCount : 0;
}

// Opens writable in mode 2 and closes without flush; answers the in-memory free pages.
std::set<std::uint32_t> recover(strgio::MemoryIo& memory, std::vector<std::string>* journalLines = nullptr) {
    // Declared before the storage, so that the lines written during the open are captured.
    TraceLines trace;
    DiskStorage storage("disk", openerFor(memory));
    withoutLogPage(storage);
    EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
    // Taken between open and close, while the allocator's list reflects what recovery left.
    std::set<std::uint32_t> free = pagesOf(storage.allocator().list());
    EXPECT_TRUE(storage.close(false));
    if (journalLines != nullptr) {
        // Other log lines are dropped, so callers can compare the whole vector with an exact
        // expectation.
        for (const std::string& line : trace.storageLog()) {
            if (line.starts_with("[JOURNAL]") || line.starts_with("ROLLBACK: ")) {
                journalLines->push_back(line);
            }
        }
    }
    return free;
}

// One transaction to enumerate. The setup gets an open storage; the action normally does too, but
// the bad-page case is handed one that was never opened and works on the backend in the second
// argument.
struct CrashCase {
    std::string name;
    std::function<void(DiskStorage&)> setup;
    std::function<void(DiskStorage&, IoBackend&)> action;
    // False when the transaction links pages without moving the track list's ends with
    // them: its committed state fails the test of an open that only looks.
    bool tracksInStep = true;
};

// The parameter is an index into the vector returned by crashCases.
class CrashEnumerationTest : public ::testing::TestWithParam<int> {
protected:
    strgio::PinnedEnvironment _environment;
    // Refers to the environment above, so it must be declared after it: members are built in this
    // order and destroyed in reverse.
    ScopedStorageEnvironment _scope{_environment};
};

// Builds the disk a case starts from. The storage lives in an inner scope so that it is gone
// before recover opens the same memory again; that extra open means the base already carries what
// a writable open writes.
std::vector<std::uint8_t> baseImage(const CrashCase& c) {
    strgimage::ImageBuilder builder = freshDiskBuilder(kPageSize, kPageCount);
    strgio::MemoryIo memory(builder.diskBytes());
    {
        DiskStorage storage("disk", openerFor(memory));
        withoutLogPage(storage);
        EXPECT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        c.setup(storage);
        storage.close(false);
    }
    recover(memory);
    return memory.image();
}

// For a default-constructed Page: the superblock and page cache have to be attached before the
// load.
void loadPage(DiskStorage& s, Page& page, std::uint32_t number) {
    page.setSuperBlock(s.superBlock());
    page.setPageCache(s.pageCache());
    page.loadForWrite(number);
}

// Builds a new vector on each call, and the test body, the parameter range and the name generator
// all call it, so the order and the names must be the same every time. Two names, for savePage and
// for the bad-page replacement, are also compared as text in the test and must be changed in both
// places.
std::vector<CrashCase> crashCases() {
    std::vector<CrashCase> cases;
    const auto mediaChain = [](DiskStorage& s) { writeChain(s, PageType::Media, {10, 11, 12, 13}); };
    cases.push_back({"PageFlushTransaction via savePage",
                     [](DiskStorage& s) {
                         writeChain(s, PageType::Event, {10, 11});
                     },
                     [](DiskStorage& s, IoBackend&) {
                         const std::uint32_t number = s.allocatePage();
                         TrackListItem event;
                         // The new page is linked behind the track's current last page, so its
                         // number and checksum are looked up before the page is created.
                         s.superBlock().findTrack(PageType::Event, event);
                         Page page(s.superBlock(), s.pageCache());
                         page.create(PageType::Event, number, 64, event.lastPage(), event.lastPageChecksum());
                         page.buffer().fillAt(2000, 0x5A, 3000);
                         s.savePage(page);
                     }});
    // The loop variable is captured by value, since the action runs long after the loop has ended.
    // It also fills tracksInStep: without FlushPage the track list's ends are not moved.
    for (bool flush : {true, false}) {
        cases.push_back({std::string("OverwriteTransaction ") + (flush ? "with" : "without") + " FlushPage",
                         mediaChain,
                         [flush](DiskStorage& s, IoBackend&) {
                             Page page;
                             loadPage(s, page, 12);
                             // Page 12 becomes the head of the chain 10, 11, 12, 13: its backward
                             // link is cleared while 10 and 11 are handed over as the range to
                             // drop.
                             page.setPrevious(0);
                             page.setPreviousChecksum(0);
                             FreePageList pages;
                             pages.add(10, 11);
                             OverwriteTransaction transaction(s, pages, page, flush, true);
                             transaction.commit();
                         },
                         flush});
    }
    cases.push_back(
        {"TruncateAfterTransaction with ExtractFreePage", mediaChain, [](DiskStorage& s, IoBackend&) {
             const std::uint32_t number = s.allocatePage();
             Page page(s.superBlock(), s.pageCache());
             // The new page names 10 as its predecessor while 11 to 13 go into the list, so it
             // takes the place of the whole tail.
             page.create(PageType::Media, number, 64, 10, 0);
             FreePageList pages;
             pages.add(11, 13);
             TruncateAfterTransaction transaction(s, pages, page);
             transaction.commit();
         }});
    cases.push_back(
        {"TruncateAfterTransaction without ExtractFreePage", mediaChain, [](DiskStorage& s, IoBackend&) {
             Page page;
             loadPage(s, page, 11);
             // Page 11 becomes the tail, so no new page is needed: its forward link is cleared and
             // 12 and 13 are dropped.
             page.setNext(0);
             page.setNextChecksum(0);
             FreePageList pages;
             pages.add(12, 13);
             TruncateAfterTransaction transaction(s, pages, page);
             transaction.commit();
         }});
    cases.push_back({"TrackDeletionTransaction [3,3] [10,12]",
                     [](DiskStorage& s) {
                         writeChain(s, PageType::Event, {3, 10, 11, 12});
                     },
                     [](DiskStorage& s, IoBackend&) {
                         FreePageList pages;
                         // The chain 3, 10, 11, 12 is not contiguous, so the deletion has to carry
                         // two separate intervals.
                         pages.add(3, 3);
                         pages.add(10, 12);
                         TrackDeletionTransaction transaction(s, pages, PageType::Event);
                         transaction.commit();
                     }});
    struct LinkCase {
        const char* name;
        bool previous;
        bool next;
    };
    // Page 30 is linked in the middle, at the end and at the start of the chain 20, 21.
    for (LinkCase link : {LinkCase{"both neighbours", true, true}, LinkCase{"previous only", true, false},
                          LinkCase{"next only", false, true}}) {
        cases.push_back(
            {std::string("ChangePageLink with ") + link.name,
             [](DiskStorage& s) {
                 writeChain(s, PageType::TextIn, {20, 21});
             },
             [link](DiskStorage& s, IoBackend&) {
                 // Both neighbours: 30 between 20 and 21; previous only: 30 after
                 // 21; next only: 30 before 20.
                 Page previous;
                 Page next;
                 if (link.previous) {
                     loadPage(s, previous, link.next ? 20 : 21);
                 }
                 if (link.next) {
                     loadPage(s, next, link.previous ? 21 : 20);
                 }
                 Page current(s.superBlock(), s.pageCache());
                 // The unused neighbour stays a default-constructed Page and is never read; a link
                 // to it is written as page 0 with checksum 0.
                 current.create(PageType::TextIn, 30, 64, link.previous ? previous.pageNumber() : 0,
                                link.previous ? previous.checksum() : 0);
                 if (link.next) {
                     current.setNext(next.pageNumber());
                     current.setNextChecksum(next.checksum());
                     next.setPrevious(30);
                     next.setPreviousChecksum(current.checksum());
                 }
                 if (link.previous) {
                     previous.setNext(30);
                     previous.setNextChecksum(current.checksum());
                 }
                 Transaction transaction(s);
                 // Page 30 was not allocated through the storage, so the transaction itself takes
                 // it off the free pages, ahead of the entry that links it.
                 transaction.entries().pushBack(std::make_unique<ExtractFreePageTransactionLog>(s, 30));
                 transaction.entries().pushBack(std::make_unique<ChangePageLinkTransactionLog>(
                     s, link.previous ? &previous : nullptr, &current, link.next ? &next : nullptr));
                 transaction.commit();
             },
             link.previous && link.next});
    }
    cases.push_back({"bad-page replacement",
                     [](DiskStorage& s) {
                         writeChain(s, PageType::Event, {10, 11});
                     },
                     [](DiskStorage& caller, IoBackend& io) {
                         // The storage of the setup is reopened through a failing backend,
                         // with the caller's kind of bad track.
                         strgio::FaultIo fault(io);
                         // This storage writes through the fault layer into the backend passed in,
                         // so under the harness its writes are still recorded.
                         DiskStorage storage("disk", openerFor(fault));
                         withoutLogPage(storage);
                         // The unopened caller serves only to say which bad track to use: the
                         // enumeration leaves the default, the run for the middle state installs a
                         // BadPageTrack.
                         if (dynamic_cast<BadPageTrack*>(&caller.track(TrackSlot::Bad)) != nullptr) {
                             storage.setTrack(TrackSlot::Bad, std::make_unique<BadPageTrack>());
                         }
                         ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
                         Page page(storage.superBlock(), storage.pageCache());
                         page.loadForWrite(11);
                         page.buffer().fillAt(3000, 0x77, 100);
                         // Counted from the writes already made, because the open has written too:
                         // after 5 writes, the sixth fails. That is the first write savePage
                         // causes, and its failure starts the replacement.
                         fault.failWrite(fault.writeCount() + 1);
                         storage.savePage(page);
                         page.release();
                         storage.close(false);
                     }});
    return cases;
}

// Records one full run, checks the layout of its writes, prepares the reference states, then
// judges the image of each crash point. The harness is given only the base bytes and the action,
// so the recorded log also holds the writes of the open.
TEST_P(CrashEnumerationTest, EveryWritePointRecoversToBeforeOrAfter) {
    const CrashCase c = crashCases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> base = baseImage(c);
    const bool reopens = c.name == "bad-page replacement";
    strgio::CrashHarness harness(c.name, base, [&](IoBackend& io) {
        if (reopens) {
            // Never opened: the action opens its own storage over the same backend, and two open
            // storages would mix their writes in the log.
            DiskStorage unused("disk", openerFor(io));
            withoutLogPage(unused);
            c.action(unused, io);
            return;
        }
        DiskStorage storage("disk", openerFor(io));
        withoutLogPage(storage);
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 2));
        c.action(storage, io);
        storage.close(false);
    });
    const std::vector<strgio::LoggedWrite>& log = harness.record();
    ASSERT_GT(harness.writeCount(), 0u);
    // The journal, a sync, the applies, a sync, then the journal's clear.
    const std::uint64_t journalAt =
        freshDiskBuilder(kPageSize, kPageCount).diskLayout().regionOffset() + 4096 + kPageSize;
    // Positions of the syncs in the log, used as the borders between phases. The journal's offset
    // above is the region's start plus 4096 and one page of 8192, that is 12288 bytes in.
    std::vector<std::size_t> syncs;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].isSync) {
            syncs.push_back(i);
        }
    }
    // The repairing open syncs its own writes before it answers, ahead of the transaction's.
    ASSERT_FALSE(syncs.empty());
    for (std::size_t i = 0; i < syncs.front(); ++i) {
        EXPECT_NE(log[i].offset, journalAt) << "the open wrote a journal entry: " << i;
    }
    // Drops the sync of the open, leaving two per transaction: one after the journal write and one
    // after the applies.
    syncs.erase(syncs.begin());
    // A bad-page replacement journals the replacement, then the bad track's new page.
    ASSERT_EQ(syncs.size(), reopens ? 4u : 2u);
    // The write just before the first sync of a pair must be the journal, and nothing may touch
    // the journal until the second sync, or a crash among the applies would find no record to roll
    // back from.
    for (std::size_t pair = 0; pair < syncs.size(); pair += 2) {
        ASSERT_GT(syncs[pair], 0u);
        EXPECT_EQ(log[syncs[pair] - 1].offset, journalAt);
        for (std::size_t i = syncs[pair] + 1; i < syncs[pair + 1]; ++i) {
            EXPECT_NE(log[i].offset, journalAt) << i;
        }
    }
    // Exactly one entry follows the last sync, the journal's clear. With the journal at index 7,
    // syncs at 8 and 12 and the clear at 13, the log has 14 entries and 12 + 2 matches. It also
    // shows that closing without flush adds no write.
    ASSERT_EQ(syncs.back() + 2, log.size());
    EXPECT_EQ(log.back().offset, journalAt);
    if (c.name == "PageFlushTransaction via savePage") {
        // The new page's items go out with the first apply: the points inside that batch
        // also try its writes landing in the other order.
        EXPECT_TRUE(
            std::any_of(log.begin(), log.end(), [](const strgio::LoggedWrite& w) { return w.batch != 0; }));
    }

    // Both reference states pass through the same recovery as the crash images, so whatever a
    // writable open changes by itself is on both sides of the comparison.
    strgio::MemoryIo beforeIo(base);
    const std::set<std::uint32_t> beforeFree = recover(beforeIo);
    const State before = stateOf(beforeIo.image(), beforeFree);
    strgio::MemoryIo afterIo(harness.finalImage());
    const std::set<std::uint32_t> afterFree = recover(afterIo);
    const State after = stateOf(afterIo.image(), afterFree);
    // If the two were equal, every check below would pass without proving anything.
    ASSERT_FALSE(before == after);
    // The bad-page replacement is one transaction and the bad track's record a second one:
    // between them the page is replaced and not yet registered.
    std::optional<State> middle;
    if (reopens) {
        strgio::MemoryIo middleIo(base);
        DiskStorage unused("disk", openerFor(middleIo));
        // With this track in the caller's slot the action installs the same kind in its own
        // storage, which yields the disk with the page replaced but not registered.
        unused.setTrack(TrackSlot::Bad, std::make_unique<BadPageTrack>());
        c.action(unused, middleIo);
        const std::set<std::uint32_t> middleFree = recover(middleIo);
        middle = stateOf(middleIo.image(), middleFree);
    }

    const std::uint64_t region = freshDiskBuilder(kPageSize, kPageCount).diskLayout().regionOffset();
    std::size_t sawBefore = 0;
    std::size_t sawAfter = 0;
    harness.run([&](std::size_t k, std::size_t writes, std::vector<std::uint8_t>& image) {
        SCOPED_TRACE(::testing::Message() << "write point " << k << " of " << writes);
        // Read before any open, since a writable recovery empties the journal; it decides what the
        // opens and the log lines should look like.
        const std::size_t entries = journalEntries(image);
        // Each image below is moved out of its medium once the storage over it has gone, not
        // copied: a point's copies of the whole disk were most of its time.
        for (int look = 0; look < 2; ++look) {
            strgio::MemoryIo memory(image);
            bool opened = false;
            {
                DiskStorage storage("disk", openerFor(memory));
                withoutLogPage(storage);
                // The first look is read-only in mode 2, the second writable in mode 0; neither
                // may repair.
                opened = look == 0 ? storage.open("disk", StorageAccess::ReadOnly, 2)
                                   : storage.open("disk", StorageAccess::Writable, 0);
                storage.close(false);
            }
            // A journal with entries must make the look fail. With an empty journal it succeeds,
            // except in cases whose track ends are out of step, where just the untouched base
            // image opens.
            EXPECT_EQ(opened, entries == 0 && (c.tracksInStep || image == base)) << "look " << look;
            // Holds whether or not the open succeeded: a refused look must not write either.
            EXPECT_TRUE(memory.release() == image) << "look " << look;
        }
        strgio::MemoryIo memory(image);
        std::vector<std::string> lines;
        const std::set<std::uint32_t> free = recover(memory, &lines);
        const std::vector<std::uint8_t> recovered = memory.release();
        EXPECT_EQ(journalEntries(recovered), 0u);
        const State state = stateOf(recovered, free);
        const bool isBefore = state == before;
        const bool isAfter = state == after;
        const bool isMiddle = middle.has_value() && state == *middle;
        // On failure each pair of digits compares with before, then after: "ring 10" means the
        // free ring matches the state before and not the one after.
        EXPECT_TRUE(isBefore || isAfter || isMiddle)
            << "tracks " << (state.tracks == before.tracks) << (state.tracks == after.tracks) << " chains "
            << (state.chainPages == before.chainPages) << (state.chainPages == after.chainPages) << " ring "
            << (state.ring == before.ring) << (state.ring == after.ring) << " memory "
            << (state.memoryFree == before.memoryFree) << (state.memoryFree == after.memoryFree);
        // Before and after differ, so a point adds to at most one of the two counters; a middle
        // state adds to neither.
        sawBefore += isBefore ? 1 : 0;
        sawAfter += isAfter ? 1 : 0;
        if (entries == 0) {
            // The exact match also rules out any rollback line.
            EXPECT_EQ(lines, std::vector<std::string>{"[JOURNAL] Empty"});
        } else if (isMiddle && !isAfter && !isBefore) {
            // The first transaction committed; the second, if begun, rolled back.
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.front().starts_with("[JOURNAL] Fail: ") ||
                        lines.front() == "[JOURNAL] All transaction succeeds except clear log. (commited)")
                << lines.front();
        } else if (isAfter && !isBefore) {
            // The state after with entries still in the journal means the crash hit between the
            // last apply and the clear, so recovery has nothing to undo and logs this line alone.
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "[JOURNAL] All transaction succeeds except clear log. (commited)"});
        } else {
            // The transaction was cut short and undone: a failure line comes first, and the total
            // is bounded by the entry count plus two, so 3 entries allow at most 5 lines.
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.front().starts_with("[JOURNAL] Fail: ")) << lines.front();
            EXPECT_LE(lines.size(), entries + 2);
        }
        // A second open changes nothing beyond the superblock's first I/O block.
        strgio::MemoryIo second(recovered);
        recover(second);
        const std::vector<std::uint8_t> again = second.release();
        ASSERT_EQ(again.size(), recovered.size());
        for (std::size_t i = 0; i < again.size(); ++i) {
            // Skips the 512 bytes at the region's start, which a writable open may rewrite every
            // time.
            if (i >= region && i < region + 512) {
                continue;
            }
            if (again[i] != recovered[i]) {
                ADD_FAILURE() << "second open changed byte " << i;
                // One differing byte is enough; going on could report thousands for the same
                // cause.
                break;
            }
        }
    });
    // Both outcomes must occur, otherwise the crash points did not reach across the moment of
    // commit.
    EXPECT_GT(sawBefore, 0u);
    EXPECT_GT(sawAfter, 0u);
}

// The range is sized from the vector, so a new case is picked up without touching this. The cases
// are built here during static initialisation, so building them must not need the fixture's
// environment.
INSTANTIATE_TEST_SUITE_P(Transactions, CrashEnumerationTest,
                         ::testing::Range(0, static_cast<int>(crashCases().size())),
                         [](const ::testing::TestParamInfo<int>& param) {
                             std::string name = crashCases()[static_cast<std::size_t>(param.param)].name;
                             for (char& ch : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "ChangePageLink with next only" becomes
                                 // "ChangePageLink_with_next_only". Case names must still differ
                                 // after this replacement. The cast is needed because isalnum is
                                 // undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace storage::testing
