// The recovery of a mode-2 open when a page that events point into cannot be read: a bad
// sector under an old timeline page must cost the events that lead only there, not the open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/TextInElement.h"
#include "storage/util/internal/RecoveryStep.h"
#include "tests/storage/RecoverySupport.h"

namespace storage::testing {
namespace {

// Events 14 and 18 point into the last page of the disk, which every read fails; the rebuilt
// timeline holds both entries, 25 has none.
RecoverySpec unreadableReferenceSpec(std::uint32_t unreadablePage) {
    RecoverySpec spec;
    spec.frames = 20;
    spec.indexed = 12;
    spec.tabled = 12;
    const strgimage::RecordPosition lost{unreadablePage, 128};
    spec.events = {recoveryEvent(5), recoveryEvent(14, lost), recoveryEvent(18, lost),
                   recoveryEvent(25, lost)};
    return spec;
}

// The item IDs of a track in chain order: the media IDs of events, the IDs of text-in lines.
std::vector<std::uint64_t> itemIds(Storage& storage, PageType type) {
    std::vector<std::uint64_t> ids;
    if (!storage.hasTrack(type)) {
        return ids;
    }
    TrackIterator walk(storage, type);
    EventElement event;
    TextInElement line;
    for (walk.toFirst(); walk.isValid(); walk.next()) {
        if (type == PageType::Event) {
            walk.read(event);
            ids.push_back(event.mediaID());
        } else {
            walk.read(line);
            ids.push_back(line.id());
        }
    }
    return ids;
}

// The image whose events point into its own last page (a free one: no chain holds it).
RecoveryImage unreadableReferenceImage() {
    const std::uint32_t last = RecoveryImage(unreadableReferenceSpec(1)).pageCount();
    return RecoveryImage(unreadableReferenceSpec(last));
}

// A writable mode-2 open over a backend whose reads of one page fail (times 0: every time).
class FaultyRepairingOpen {
public:
    FaultyRepairingOpen(std::vector<std::uint8_t> disk, const strgimage::ImageBuilder& builder,
                        std::uint32_t page, std::uint64_t times = 0, int mode = 2)
        : _memory(std::move(disk)), _faults(_memory) {
        _faults.failReads(builder.diskLayout().regionOffset() + builder.pageOffset(page), kRecoveryPageSize,
                          times);
        DiskStorage storage("disk", openerFor(_faults));
        storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
        try {
            _opened = storage.open("disk", StorageAccess::Writable, mode);
            if (_opened) {
                _events = itemIds(storage, PageType::Event);
                _textIns = itemIds(storage, PageType::TextIn);
            }

        } catch (const foundation::Exception& error) {
            foundation::FormatableString text;
            error.toString(text);
            _error = text.str();
        }
        _log = _trace.storageLog();
        storage.close(true);
    }
    bool opened() const { return _opened; }
    const std::string& error() const { return _error; }
    bool logged(const std::string& line) const {
        return std::find(_log.begin(), _log.end(), line) != _log.end();
    }
    bool loggedContaining(const std::string& text) const {
        return std::any_of(_log.begin(), _log.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::vector<std::uint8_t> image() const { return _memory.image(); }
    // The media IDs of the events the opened storage walked, in track order.
    const std::vector<std::uint64_t>& events() const { return _events; }
    const std::vector<std::uint64_t>& textIns() const { return _textIns; }

private:
    strgio::MemoryIo _memory;
    strgio::FaultIo _faults;
    TraceLines _trace;
    bool _opened = false;
    std::string _error;
    std::vector<std::string> _log;
    std::vector<std::uint64_t> _events;
    std::vector<std::uint64_t> _textIns;
};

void expectEventsOnTheirEntries(const std::vector<std::uint8_t>& bytes,
                                const std::vector<std::uint64_t>& ids) {
    RecoveredView view(bytes);
    ASSERT_TRUE(view.opened());
    std::vector<std::uint64_t> remaining;
    for (const EventElement& event : view.items<EventElement>(PageType::Event)) {
        remaining.push_back(event.mediaID());
        const strgimage::RecordPosition entry = recoveryTimelinePosition(event.mediaID());
        EXPECT_EQ(event.timelinePosition(), (PagePosition{entry.page, entry.offset})) << event.mediaID();
    }
    EXPECT_EQ(remaining, ids);
    EXPECT_EQ(view.playedIds(), idRange(1, 20));
    expectRecoveredConsistent(bytes);
}

TEST(RecoveryReadErrorTest, AnUnreadablePageEventsPointIntoIsSearchedRoundAndLogged) {
    RecoveryImage image = unreadableReferenceImage();
    const std::uint32_t lost = image.pageCount();
    std::uint64_t valid = 0;
    {
        RecoveryRun run(image.disk());
        run.open();
        run.failReadsOf(image.builder(), lost);
        ASSERT_NO_THROW(correction::recover(run.storage(), [&valid](std::uint64_t id) { valid = id; }));
        EXPECT_TRUE(run.logged("[CORRECTION] EVNT 18 timeline position (" + std::to_string(lost) +
                               ", 128) unreadable"));
    }
    EXPECT_EQ(valid, 18u);
}

TEST(RecoveryReadErrorTest, TheModeTwoOpenGoesOnAndKeepsTheEventsTheTimelineHolds) {
    RecoveryImage image = unreadableReferenceImage();
    FaultyRepairingOpen open(image.disk(), image.builder(), image.pageCount());
    ASSERT_TRUE(open.opened()) << open.error();
    EXPECT_TRUE(open.logged("[CORRECTION] EVNT 25 timeline position (" + std::to_string(image.pageCount()) +
                            ", 128) unreadable"));
    expectEventsOnTheirEntries(open.image(), {5, 14, 18});
}

TEST(RecoveryReadErrorTest, AReadThatFailsOnceIsTriedAgainAndCostsNothing) {
    RecoveryImage image = unreadableReferenceImage();
    FaultyRepairingOpen open(image.disk(), image.builder(), image.pageCount(), 1);
    ASSERT_TRUE(open.opened()) << open.error();
    EXPECT_FALSE(open.loggedContaining("unreadable"));
    EXPECT_FALSE(open.loggedContaining("Input/output error"));
    expectEventsOnTheirEntries(open.image(), {5, 14, 18});
}

// Events on media IDs 1..18, or text-in lines with IDs 1..18, six to a page over three pages;
// the timeline indexes every frame.
RecoveryImage threePageImage(PageType type) {
    RecoverySpec spec;
    spec.frames = 20;
    spec.indexed = 20;
    spec.tabled = 20;
    if (type == PageType::Event) {
        spec.eventsPerPage = 6;
        for (std::uint64_t id = 1; id <= 18; ++id) {
            spec.events.push_back(recoveryEvent(id));
        }
    } else {
        spec.textInPerPage = 6;
        spec.textInIds = idRange(1, 18);
    }
    return RecoveryImage(spec);
}

std::vector<std::uint64_t> concat(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One page of the event or text-in track cannot be read (both read every page of their chain
// when loaded): a repairing open cuts it out of the chain, with a line naming it, and keeps the
// items of the other pages, both in the storage it opened and on the medium, where the page
// goes back to the free pages.
TEST(RecoveryReadErrorTest, AnUnreadableEventOrTextInPageCostsItsItemsNotTheOpen) {
    struct Case {
        std::size_t lost;  // index of the unreadable page in the chain
        std::vector<std::uint64_t> kept;
    };
    const std::vector<Case> cases = {
        {0, idRange(7, 18)}, {1, concat(idRange(1, 6), idRange(13, 18))}, {2, idRange(1, 12)}};
    for (const PageType& type : {PageType::Event, PageType::TextIn}) {
        for (const int mode : {1, 2}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(type.text() + ", mode " + std::to_string(mode) + ", page " +
                             std::to_string(c.lost));
                RecoveryImage image = threePageImage(type);
                const std::vector<std::uint32_t> pages =
                    type == PageType::Event ? image.eventPages() : image.textInPages();
                ASSERT_EQ(pages.size(), 3u);
                const std::uint32_t before = c.lost == 0 ? 0 : pages[c.lost - 1];
                const std::uint32_t after = c.lost == 2 ? 0 : pages[c.lost + 1];
                FaultyRepairingOpen open(image.disk(), image.builder(), pages[c.lost], 0, mode);
                ASSERT_TRUE(open.opened()) << open.error();
                EXPECT_TRUE(open.logged(
                    "[CORRECTION] " + type.text() + " pages " + std::to_string(pages[c.lost]) + " to " +
                    std::to_string(pages[c.lost]) + " unreadable, cut out: " + std::to_string(before) +
                    " -> " + std::to_string(after)));
                EXPECT_EQ(type == PageType::Event ? open.events() : open.textIns(), c.kept);
                RecoveredView view(open.image());
                ASSERT_TRUE(view.opened());
                EXPECT_EQ(itemIds(view.storage(), type), c.kept);
                EXPECT_EQ(view.playedIds(), idRange(1, 20));
                EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[c.lost]));
                expectRecoveredConsistent(open.image());
            }
        }
    }
}

// A cut that a crash interrupted after writing the later page of the new link (it already
// names the page before the hole, or already stands first) is completed by the next repair.
TEST(RecoveryReadErrorTest, AnInterruptedCutIsCompletedByTheNextRepair) {
    struct Case {
        std::size_t lost;
        std::vector<std::uint64_t> kept;
    };
    for (const Case& c : {Case{0, idRange(7, 18)}, Case{1, concat(idRange(1, 6), idRange(13, 18))}}) {
        SCOPED_TRACE("page " + std::to_string(c.lost));
        RecoveryImage image = threePageImage(PageType::Event);
        const std::vector<std::uint32_t> pages = image.eventPages();
        const std::uint32_t before = c.lost == 0 ? 0 : pages[c.lost - 1];
        const std::uint32_t beforeChecksum = before == 0 ? 0 : image.builder().header(before).checksum;
        image.builder().editHeader(pages[c.lost + 1], [&](strgimage::PageHeader& h) {
            h.previous = before;
            h.previousChecksum = beforeChecksum;
        });
        FaultyRepairingOpen open(image.disk(), image.builder(), pages[c.lost], 0, 1);
        ASSERT_TRUE(open.opened()) << open.error();
        EXPECT_TRUE(open.logged("[CORRECTION] EVNT pages " + std::to_string(pages[c.lost]) + " to " +
                                std::to_string(pages[c.lost]) + " unreadable, cut out: " +
                                std::to_string(before) + " -> " + std::to_string(pages[c.lost + 1])));
        EXPECT_EQ(open.events(), c.kept);
        expectRecoveredConsistent(open.image());
    }
}

// An open that only looks mends nothing: as for an unreadable end of any track, it refuses
// the storage (a page inside the chain fails its load with the read's exception) and leaves
// the medium as it was, for a repairing open to cut the page out.
TEST(RecoveryReadErrorTest, ALookOnlyOpenRefusesAnUnreadableEventOrTextInPageAndWritesNothing) {
    for (const PageType& type : {PageType::Event, PageType::TextIn}) {
        for (std::size_t lost = 0; lost < 3; ++lost) {
            SCOPED_TRACE(type.text() + ", page " + std::to_string(lost));
            RecoveryImage image = threePageImage(type);
            const std::vector<std::uint32_t> pages =
                type == PageType::Event ? image.eventPages() : image.textInPages();
            FaultyRepairingOpen open(image.disk(), image.builder(), pages.at(lost), 0, 0);
            EXPECT_FALSE(open.opened());
            EXPECT_FALSE(open.loggedContaining("cut out"));
            EXPECT_EQ(open.image(), image.disk());
        }
    }
}

}  // namespace
}  // namespace storage::testing
