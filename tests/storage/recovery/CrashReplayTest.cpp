// The crash-replay campaign: a real recording workload cut after write k, for a seeded sample
// of k (every k with STRG_CRASH_POINTS=all), and what the next opens must make of each image.
// CI draws the first 50 of the seeded points; the full tier draws the campaign's 200.
// On a recorder disk (default, eio): opens that only look issue no write; the repairing open
// succeeds; every page is in exactly one chain, the free list or the bad-page register, and the
// journal is empty, after it and after a second repairing open; a mode-0 reopen is valid; a
// forward walk plays every frame flushed before k that the ring has not overwritten, in rising
// ID order, each payload as recorded; each event names a timeline entry with its ID and time
// (default only); the second repairing open changes nothing but the log page and the
// superblock's first block; every tenth point records 50 more frames and is valid again. On a
// container, opens succeed or fail cleanly and what plays is as recorded, in order; the
// repairing open succeeds at every point, and plays every flushed frame; the
// inspector finds no fault after it and after a second repair, and the second leaves no further
// page of the file in no chain. On both, a look-only open writes nothing (the image is
// unchanged) and plays every flushed frame, as the repair keeps them where the storage needs
// one, or (holding a write handle) answers that it needs a repair; it is never refused as
// corrupted while the repair opens.
//
// A failure names k, the workload, the repairing open's log lines and the strgtool command
// that rebuilds the image.
//
// Besides its seeded points, the sample holds every write of the first two journaled commits
// and, in the eio workload, the writes that follow each refused write: a crash there falls
// between a page's replacement and the rewrite of the pages that name it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "storage/EventElement.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTableElement.h"
#include "storage/aio/IOException.h"
#include "storage/playback/ResultSet.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tests/support/FreedMemoryKept.h"
#include "tests/support/TestTier.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/CrashWorkload.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"
#include "tools/strgworkload/Manifest.h"

namespace storage::testing {
namespace {

// Points after the first failing ones add only noise; STRG_CRASH_FAILURES sets another limit
// (a count of the failing points of a whole campaign, by hand).
int failingPointsShown() {
    const char* text = std::getenv("STRG_CRASH_FAILURES");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 3;
}

using Image = std::vector<std::uint8_t>;

// For the whole binary: the enumeration and the flush checks copy images at every point too.
::testing::Environment* const freedMemoryKept =
    ::testing::AddGlobalTestEnvironment(new testsupport::FreedMemoryKept);

// The seeded points CI checks of each workload, besides the points the sample always holds.
constexpr std::size_t kCiSampledPoints = 50;

class CrashReplayTest : public ::testing::TestWithParam<strgio::CrashWorkloadKind> {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

// What one open did: whether it opened, whether the engine refused it by an exception, how many
// writes and syncs reached the medium, and, each when asked, whether it changed the bytes and
// the image after its close.
struct OpenOutcome {
    bool opened = false;
    bool refused = false;
    bool needsRepair = false;
    bool changed = false;
    std::uint64_t writes = 0;
    Image image;
};

// What an open's caller needs beside what the open answered: the image it leaves, whether it
// changed the image, or nothing.
enum class Keep { image, change, nothing };

OpenOutcome openOnce(strgio::CrashWorkload& workload, const Image& image, StorageAccess access, int mode,
                     const std::function<void(Storage&)>& use = {}, bool flush = false,
                     Keep keep = Keep::image) {
    strgio::CopyOnWriteIo medium(image);
    strgio::RecordingIo recording(medium);
    std::unique_ptr<Storage> storage = workload.storageOn(recording);
    OpenOutcome outcome;
    try {
        outcome.opened = storage->open(workload.isDisk() ? "crash.img" : "crash.strg", access, mode);
        outcome.needsRepair = storage->needsRepair();
        if (outcome.opened && use) {
            use(*storage);
        }
    } catch (const OndrelException&) {
        outcome.refused = true;
    } catch (const IOException&) {
        outcome.refused = true;
    }
    storage->close(flush);
    outcome.writes = recording.log().size();
    if (keep == Keep::change) {
        outcome.changed = medium.changed();
    }
    if (keep == Keep::image) {
        outcome.image = medium.release();
    }
    return outcome;
}

struct Walk {
    std::vector<std::uint64_t> ids;  // media frames, in walk order
    std::vector<std::string> faults;
};

// Walks the timeline forward through a result set, reading every frame's payload.
Walk walkForward(Storage& storage, const std::map<std::uint64_t, std::uint64_t>& hashOf) {
    Walk walk;
    std::unique_ptr<ResultSet> set = storage.createResultSet();
    TimelineElement element;
    PagePosition position;
    MediaElement media;
    const std::uint8_t* pieces[2] = {};
    std::uint32_t lengths[2] = {};
    if (!set->open(storage, false) || !set->currentElement(element, position)) {
        return walk;
    }
    std::uint64_t last = 0;
    for (int steps = 0; steps < 1000000; ++steps) {
        if (element.kind() == 0 || element.kind() == 1) {
            if (element.id() <= last) {
                walk.faults.push_back("ID " + std::to_string(element.id()) + " after " +
                                      std::to_string(last));
            }
            last = element.id();
            walk.ids.push_back(element.id());
            if (!set->readMedia(element, media, pieces, lengths)) {
                walk.faults.push_back("frame " + std::to_string(element.id()) + " does not read");
            } else {
                std::vector<std::uint8_t> payload(pieces[0], pieces[0] + lengths[0]);
                if (pieces[1] != nullptr) {
                    payload.insert(payload.end(), pieces[1], pieces[1] + lengths[1]);
                }
                payload.resize(std::min<std::size_t>(payload.size(), media.dataLength()));
                const auto found = hashOf.find(element.id());
                if (found == hashOf.end() || found->second != strgworkload::payloadHash(payload)) {
                    walk.faults.push_back("frame " + std::to_string(element.id()) +
                                          " is not the one recorded");
                }
            }
        }
        std::uint32_t stop = 0;
        if (!set->next(foundation::BitMask32(0), element, position, stop)) {
            break;
        }
    }
    set->close();
    return walk;
}

// Every event's timeline position must hold an entry of the event's ID and time.
std::vector<std::string> eventFaults(Storage& storage) {
    std::vector<std::string> faults;
    TrackIterator events(storage, PageType::Event);
    TrackIterator timeline(storage, PageType::Timeline);
    EventElement event;
    TimelineElement entry;
    int steps = 0;
    for (events.toFirst(); events.isValid() && ++steps < 100000; events.next()) {
        events.read(event);
        timeline.seek(event.timelinePosition());
        if (!timeline.isValid()) {
            faults.push_back("event " + std::to_string(event.mediaID()) + " names no timeline entry");
            continue;
        }
        timeline.read(entry);
        if (entry.id() != event.mediaID() || !entry.dateTime().equals(event.dateTime())) {
            faults.push_back("event " + std::to_string(event.mediaID()) + " names entry " +
                             std::to_string(entry.id()));
        }
    }
    return faults;
}

// What indexes the records a look shows: the timeline's entries, the recording table's elements
// and the events, one line each. A repair also tidies what a ring's overwrite left before the
// timeline's first entry (older events and table elements): the comparison starts after it.
struct Index {
    std::vector<std::string> lines;
    std::uint64_t firstTableId = 0;
};

Index indexOf(Storage& storage) {
    Index index;
    const auto walkTrack = [&](PageType type, IRecordable& record, const auto& line) {
        TrackIterator walk(storage, type);
        int steps = 0;
        for (walk.toFirst(); walk.isValid() && ++steps < 1000000; walk.next()) {
            walk.read(record);
            line(walk.position());
        }
    };
    TimelineElement entry;
    std::uint64_t first = 0;
    walkTrack(PageType::Timeline, entry, [&](const PagePosition& at) {
        first = first == 0 ? entry.id() : first;
        index.lines.push_back("timeline " + std::to_string(entry.id()) + " at " + std::to_string(at.page) +
                              ":" + std::to_string(at.offset));
    });
    RecordingTableElement element;
    walkTrack(PageType::RecordingTable, element, [&](const PagePosition&) {
        index.firstTableId = index.firstTableId == 0 ? element.id() : index.firstTableId;
        index.lines.push_back("table " + std::to_string(element.id()) + " names " +
                              std::to_string(element.position().page) + ":" +
                              std::to_string(element.position().offset));
    });
    EventElement event;
    walkTrack(PageType::Event, event, [&](const PagePosition&) {
        if (event.mediaID() >= first) {
            index.lines.push_back("event " + std::to_string(event.mediaID()));
        }
    });
    return index;
}

// The first line where two indexes differ, past the table elements only one of them holds at
// the table's start; empty when they agree.
std::string indexDifference(const Index& looked, const Index& kept) {
    const std::uint64_t tableFrom = std::max(looked.firstTableId, kept.firstTableId);
    const auto shown = [tableFrom](const Index& index) {
        std::vector<std::string> lines;
        for (const std::string& line : index.lines) {
            if (!line.starts_with("table ") || std::stoull(line.substr(6)) >= tableFrom) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    const std::vector<std::string> a = shown(looked);
    const std::vector<std::string> b = shown(kept);
    const auto [looks, keeps] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (looks == a.end() && keeps == b.end()) {
        return {};
    }
    return "the look shows " + (looks == a.end() ? std::string("nothing more") : *looks) +
           ", the repair keeps " + (keeps == b.end() ? std::string("nothing more") : *keeps);
}

// What the inspector finds wrong, pages that no chain names and no free list holds among them.
std::vector<std::string> inspectorFaults(const strgimage::Report& report) {
    std::vector<std::string> faults;
    for (const std::string& problem : report.problems()) {
        faults.push_back("strginspect: " + problem);
    }
    return faults;
}

// The pages of a container's file that no chain names after an open but did before it (or lay
// beyond the file's end): room no later open hands out again. A first repair may leave such
// pages (those it cuts, the oldest pages of a ring whose overwrite the crash interrupted): a
// container's free pages live in its recorder's memory only, so they stay in the file in no
// chain, as the recorder's own freed pages do at every close. A second repair has none to cut.
std::string strandedPages(const strgimage::Report& before, const strgimage::Report& after) {
    const auto pagesOf = [](const strgimage::Report& report) {
        std::set<std::uint32_t> pages;
        for (const strgimage::FreeInterval& run : report.accounting.unchained) {
            for (std::uint64_t p = run.first; p <= run.last; ++p) {
                pages.insert(static_cast<std::uint32_t>(p));
            }
        }
        return pages;
    };
    const std::set<std::uint32_t> already = pagesOf(before);
    std::string pages;
    for (std::uint32_t page : pagesOf(after)) {
        if (!already.contains(page)) {
            pages += (pages.empty() ? "page " : ", ") + std::to_string(page);
        }
    }
    return pages;
}

// The pages of the image's chains, free list and bad-page register: each must be in exactly
// one of them.
std::vector<std::string> accountingFaults(const Image& image, const strgio::CrashWorkload& workload) {
    std::vector<std::string> faults;
    const strgimage::Report report = strgimage::inspectBytes(image, "crash");
    if (report.verdict != strgimage::Verdict::Consistent) {
        return inspectorFaults(report);
    }
    if (report.journal && report.journal->header.itemCount != 0) {
        faults.push_back("the journal holds " + std::to_string(report.journal->header.itemCount) +
                         " entries");
    }
    std::map<std::uint32_t, int> owners;
    for (const strgimage::ChainReport& chain : report.chains) {
        for (const strgimage::PageReport& page : chain.pages) {
            ++owners[page.number];
            if (chain.entry.type == strgimage::code(strgimage::pagetype::kBad)) {
                const std::uint64_t at = workload.regionOffset() + strgimage::superblock::kDataOffset +
                                         std::uint64_t{page.number - 1} * workload.pageSize();
                for (std::uint32_t i = 0; i < page.header.itemCount; ++i) {
                    ++owners[strgimage::get32(image, at + strgimage::page::kHeaderSize + 4 * i,
                                              report.superBlock->storageOrder())];
                }
            }
        }
    }
    if (report.freeRing) {
        for (const strgimage::FreeItemReport& item : report.freeRing->items) {
            for (std::uint32_t p = item.interval.first; p <= item.interval.last && p != 0; ++p) {
                ++owners[p];
            }
        }
    }
    for (std::uint32_t p = 1; p <= report.superBlock->pageCount; ++p) {
        const int count = owners.contains(p) ? owners[p] : 0;
        if (count != 1) {
            faults.push_back("page " + std::to_string(p) + " is in " + std::to_string(count) + " places");
        }
    }
    return faults;
}

// The first offset from from on where two images of one size differ, or their size. Compared a
// block at a time: a byte at a time costs more than the opens whose images it compares.
std::size_t firstDifference(const Image& before, const Image& after, std::size_t from) {
    constexpr std::size_t kBlock = 4096;
    std::size_t at = from;
    while (at < before.size()) {
        const std::size_t length = std::min(kBlock, before.size() - at);
        if (std::memcmp(before.data() + at, after.data() + at, length) != 0) {
            while (before[at] == after[at]) {
                ++at;
            }
            return at;
        }
        at += length;
    }
    return before.size();
}

// Bytes a second repairing open changed outside the log's pages and the superblock's first block.
std::vector<std::string> strayChanges(const Image& before, const Image& after,
                                      const strgio::CrashWorkload& workload) {
    std::vector<std::string> faults;
    if (before.size() != after.size()) {
        faults.push_back("the image changed its size");
        return faults;
    }
    const strgimage::Report report = strgimage::inspectBytes(after, "crash");
    std::set<std::uint32_t> logPages;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code(strgimage::pagetype::kLog)) {
            for (const strgimage::PageReport& page : chain.pages) {
                logPages.insert(page.number);
            }
        }
    }
    const std::uint64_t region = workload.regionOffset();
    const std::uint64_t data = region + strgimage::superblock::kDataOffset;
    for (std::size_t offset = firstDifference(before, after, 0); offset < before.size();
         offset = firstDifference(before, after, offset + 1)) {
        if (offset >= region && offset < region + 512) {
            continue;
        }
        if (offset >= data &&
            logPages.contains(static_cast<std::uint32_t>((offset - data) / workload.pageSize() + 1))) {
            continue;
        }
        faults.push_back("byte " + std::to_string(offset) + " changed");
        break;
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

TEST_P(CrashReplayTest, EveryChosenWritePointOpensToWhatWasFlushed) {
    strgio::CrashWorkload workload(GetParam());
    strgio::CrashHarness& harness = workload.harness();
    const std::size_t sampled =
        testing_tier::tierCount(kCiSampledPoints, strgio::CrashWorkload::kSampledPoints);
    harness.sample(sampled, strgio::CrashWorkload::kSampleSeed);
    const strgio::CrashNotes& notes = workload.notes();
    std::map<std::uint64_t, std::uint64_t> hashOf;
    for (const strgio::CrashFrameNote& note : notes.frames) {
        if (note.media) {
            hashOf[note.id] = note.hash;
        }
    }
    // Per frame, the writes after which a flush had made it durable.
    std::vector<std::uint64_t> durableAt(notes.frames.size(), UINT64_MAX);
    for (const strgio::CrashFlushNote& flush : notes.flushes) {
        for (std::size_t i = 0; i < flush.frames; ++i) {
            durableAt[i] = std::min(durableAt[i], flush.writes);
        }
    }
    const std::vector<std::size_t> points = harness.points();
    const char* triage = std::getenv("STRG_CRASH_AT");
    if (triage == nullptr || *triage == '\0') {
        ASSERT_GE(points.size(), std::min<std::size_t>(sampled, harness.writeCount()));
    }
    std::size_t pointIndex = 0;
    int failing = 0;
    const int shown = failingPointsShown();
    const bool disk = workload.isDisk();
    const auto checkPoint = [&](std::size_t k, const Image& image) {
        const bool tenth = pointIndex++ % 10 == 0;
        std::ostringstream where;
        where << "workload " << workload.name() << ", k " << k << " of " << harness.writeCount()
              << "; rebuild: strgtool crash --workload " << workload.name() << " --at " << k << " crash.img";
        SCOPED_TRACE(where.str());

        TraceLines trace;
        OpenOutcome repaired;
        Walk walk;
        std::vector<std::string> events;
        Index repairedIndex;
        repaired = openOnce(workload, image, StorageAccess::Writable, 2, [&](Storage& s) {
            walk = walkForward(s, hashOf);
            repairedIndex = indexOf(s);
            if (workload.kind() == strgio::CrashWorkloadKind::Default) {
                events = eventFaults(s);
            }
        });
        SCOPED_TRACE("log of the repairing open:" + joined(trace.storageLog()));
        // Every frame made durable before k and not overwritten by then must play.
        const auto after = std::find_if(notes.frames.begin(), notes.frames.end(),
                                        [k](const strgio::CrashFrameNote& note) { return note.writes > k; });
        const std::uint64_t oldest =
            after != notes.frames.end() ? after->oldestId : notes.frames.back().oldestId;
        bool flushed = false;
        for (std::size_t i = 0; i < notes.frames.size() && !flushed; ++i) {
            flushed = notes.frames[i].media && durableAt[i] <= k && notes.frames[i].id >= oldest;
        }
        const auto expectFlushedFramesPlay = [&](const Walk& played, const char* open) {
            const std::set<std::uint64_t> ids(played.ids.begin(), played.ids.end());
            for (std::size_t i = 0; i < notes.frames.size(); ++i) {
                if (!notes.frames[i].media || durableAt[i] > k || notes.frames[i].id < oldest) {
                    continue;
                }
                if (!ids.contains(notes.frames[i].id)) {
                    ADD_FAILURE() << "frame " << notes.frames[i].id << ", flushed by write " << durableAt[i]
                                  << ", does not play after the " << open;
                    break;
                }
            }
        };
        // Looking writes nothing, and shows what was flushed: where the storage needs a repair,
        // as the repair keeps it, or it names the repair; never "corrupted" while the repair opens.
        for (const auto& [access, mode] :
             {std::pair{StorageAccess::ReadOnly, 2}, std::pair{StorageAccess::WritableIfPossible, 0}}) {
            SCOPED_TRACE("the look-only open of mode " + std::to_string(mode));
            const bool readOnly = access == StorageAccess::ReadOnly;
            Walk seen;
            Index seenIndex;
            // Only the read-only open stays look-only once open: the other holds a write handle.
            const OpenOutcome looked = openOnce(
                workload, image, access, mode,
                [&](Storage& s) {
                    if (readOnly) {
                        seen = walkForward(s, hashOf);
                        seenIndex = indexOf(s);
                    }
                },
                false, Keep::change);
            EXPECT_EQ(looked.writes, 0u) << "a look-only open wrote";
            EXPECT_FALSE(looked.changed) << "a look-only open changed the image";
            if (!repaired.opened) {
                continue;
            }
            if (!looked.opened) {
                EXPECT_TRUE(looked.needsRepair) << "refused as corrupted what the repair opens";
                EXPECT_FALSE(readOnly) << "refused with no write handle to protect";
                continue;
            }
            if (!readOnly) {
                continue;
            }
            EXPECT_TRUE(seen.faults.empty()) << joined(seen.faults);
            expectFlushedFramesPlay(seen, "look-only open");
            EXPECT_EQ(seen.ids, walk.ids) << "plays other frames than the repair keeps (marked "
                                          << (looked.needsRepair ? "needs repair)" : "consistent)");
            if (!looked.needsRepair) {
                const std::string difference = indexDifference(seenIndex, repairedIndex);
                EXPECT_TRUE(difference.empty())
                    << "not marked, yet the repair changed the index: " << difference;
            }
        }
        if (!disk) {
            // Whatever the crash cut off, the repair keeps every flushed frame.
            EXPECT_TRUE(walk.faults.empty()) << joined(walk.faults);
            // Also before any frame reached it: a container whose superblock names a page not
            // yet written opens as empty.
            if (!repaired.opened) {
                ADD_FAILURE() << "the repairing open failed"
                              << (flushed ? " on a container holding flushed frames" : "");
                return;
            }
            expectFlushedFramesPlay(walk, "repairing open");
            const strgimage::Report afterRepair = strgimage::inspectBytes(repaired.image, "crash");
            const std::vector<std::string> faults = inspectorFaults(afterRepair);
            EXPECT_TRUE(faults.empty()) << "after the repair:" << joined(faults);
            const OpenOutcome again = openOnce(workload, repaired.image, StorageAccess::Writable, 2);
            EXPECT_TRUE(again.opened) << "a second repairing open failed";
            const strgimage::Report afterSecond = strgimage::inspectBytes(again.image, "crash");
            const std::vector<std::string> faultsAgain = inspectorFaults(afterSecond);
            EXPECT_TRUE(faultsAgain.empty()) << "after a second repair:" << joined(faultsAgain);
            const std::string strandedAgain = strandedPages(afterRepair, afterSecond);
            EXPECT_TRUE(strandedAgain.empty()) << "a second repair left in no chain " << strandedAgain;
            return;
        }
        ASSERT_TRUE(repaired.opened) << "the repairing open failed";
        EXPECT_TRUE(walk.faults.empty()) << joined(walk.faults);
        EXPECT_TRUE(events.empty()) << joined(events);
        const std::vector<std::string> accounting = accountingFaults(repaired.image, workload);
        EXPECT_TRUE(accounting.empty()) << joined(accounting);
        expectFlushedFramesPlay(walk, "repairing open");

        const OpenOutcome reopened = openOnce(workload, repaired.image, StorageAccess::WritableIfPossible, 0,
                                              {}, false, Keep::nothing);
        EXPECT_TRUE(reopened.opened) << "a mode-0 reopen after the repair failed";

        const OpenOutcome again = openOnce(workload, repaired.image, StorageAccess::Writable, 2);
        EXPECT_TRUE(again.opened);
        const std::vector<std::string> stray = strayChanges(repaired.image, again.image, workload);
        EXPECT_TRUE(stray.empty()) << "a second repairing open:" << joined(stray);
        const std::vector<std::string> accountingAgain = accountingFaults(again.image, workload);
        EXPECT_TRUE(accountingAgain.empty()) << "after a second repair:" << joined(accountingAgain);

        if (tenth) {
            const OpenOutcome more = openOnce(
                workload, repaired.image, StorageAccess::Writable, 2,
                [&](Storage& s) { workload.recordMore(s, 50); }, true);
            EXPECT_TRUE(more.opened && !more.refused) << "50 more frames did not record";
            EXPECT_TRUE(
                openOnce(workload, more.image, StorageAccess::WritableIfPossible, 0, {}, false, Keep::nothing)
                    .opened)
                << "a mode-0 reopen after 50 more frames failed";
        }
    };
    // Every open reads the point's image in place: a copy of the disk per point costs more than
    // its opens.
    const std::size_t checks = harness.runInPlace([&](std::size_t k, std::size_t, const Image& image) {
        if (failing >= shown) {
            return;
        }
        const ::testing::TestResult& result =
            *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result.total_part_count();
        checkPoint(k, image);
        if (result.total_part_count() != partsBefore) {
            ++failing;
        }
    });
    std::printf("workload %s: %zu writes, %zu points, %zu checks, %d failing points\n",
                workload.name().c_str(), harness.writeCount(), points.size(), checks, failing);
}

INSTANTIATE_TEST_SUITE_P(Workloads, CrashReplayTest,
                         ::testing::Values(strgio::CrashWorkloadKind::Default, strgio::CrashWorkloadKind::Eio,
                                           strgio::CrashWorkloadKind::Container),
                         [](const ::testing::TestParamInfo<strgio::CrashWorkloadKind>& param) {
                             return std::string(
                                 strgio::CrashWorkload::names()[static_cast<std::size_t>(param.param)]);
                         });

}  // namespace
}  // namespace storage::testing
