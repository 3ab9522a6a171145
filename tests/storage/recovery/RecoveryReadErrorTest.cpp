// The recovery of a mode-2 open when a page that events point into cannot be read: a bad
// sector under an old timeline page must cost the events that lead only there, not the open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/TextInElement.h"
#include "storage/pager/StorageFormat.h"
#include "storage/util/internal/RecoveryStep.h"
#include "tests/storage/RecoverySupport.h"
#include "tests/support/FreedMemoryKept.h"
#include "tests/support/TestTier.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/CrashHarness.h"

namespace storage::testing {
namespace {

// For the whole binary: the cut harnesses and the repairs copy disk images at every write.
::testing::Environment* const freedMemoryKept =
    ::testing::AddGlobalTestEnvironment(new testsupport::FreedMemoryKept);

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

// Asks a FaultyRepairingOpen to read the caller's image in place rather than own a copy.
struct InPlace {};

// A writable mode-2 open over a backend whose reads of one page, or of two, fail (times 0:
// every time).
class FaultyRepairingOpen {
public:
    FaultyRepairingOpen(std::vector<std::uint8_t> disk, const strgimage::ImageBuilder& builder,
                        std::uint32_t page, std::uint64_t times = 0, int mode = 2)
        : FaultyRepairingOpen(std::move(disk), builder, std::vector<std::uint32_t>{page}, times, mode) {}
    FaultyRepairingOpen(std::vector<std::uint8_t> disk, const strgimage::ImageBuilder& builder,
                        const std::vector<std::uint32_t>& pages, std::uint64_t times = 0, int mode = 2)
        : _owned(std::move(disk)),
          _input(_owned),
          _memory(_input),
          _faults(_memory),
          _moreFaults(static_cast<IoBackend&>(_faults)) {
        open(builder, pages, times, mode);
    }
    // The image must stay unchanged while the open lives.
    FaultyRepairingOpen(InPlace, const std::vector<std::uint8_t>& disk,
                        const strgimage::ImageBuilder& builder, const std::vector<std::uint32_t>& pages,
                        std::uint64_t times = 0, int mode = 2)
        : _input(disk), _memory(_input), _faults(_memory), _moreFaults(static_cast<IoBackend&>(_faults)) {
        open(builder, pages, times, mode);
    }
    FaultyRepairingOpen(InPlace, const std::vector<std::uint8_t>& disk,
                        const strgimage::ImageBuilder& builder, std::uint32_t page, std::uint64_t times = 0,
                        int mode = 2)
        : FaultyRepairingOpen(InPlace{}, disk, builder, std::vector<std::uint32_t>{page}, times, mode) {}

    bool opened() const { return _opened; }
    const std::string& error() const { return _error; }
    bool logged(const std::string& line) const {
        return std::find(_log.begin(), _log.end(), line) != _log.end();
    }
    bool loggedContaining(const std::string& text) const {
        return std::any_of(_log.begin(), _log.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // The image the open left.
    const std::vector<std::uint8_t>& image() const { return _output; }
    std::vector<std::uint8_t> release() { return std::move(_output); }
    const std::vector<std::uint8_t>& input() const { return _input; }
    const std::vector<std::string>& log() const { return _log; }
    // The error and the storage log, for a failure's message.
    std::string story() const {
        std::string text = _error;
        for (const std::string& line : _log) {
            text += "\n" + line;
        }
        return text;
    }
    // The media IDs of the events the opened storage walked, in track order.
    const std::vector<std::uint64_t>& events() const { return _events; }
    const std::vector<std::uint64_t>& textIns() const { return _textIns; }

private:
    void open(const strgimage::ImageBuilder& builder, const std::vector<std::uint32_t>& pages,
              std::uint64_t times, int mode) {
        strgio::FaultIo* layers[] = {&_faults, &_moreFaults};
        EXPECT_LE(pages.size(), std::size(layers));
        for (std::size_t i = 0; i < pages.size() && i < std::size(layers); ++i) {
            layers[i]->failReads(builder.diskLayout().regionOffset() + builder.pageOffset(pages[i]),
                                 kRecoveryPageSize, times);
        }
        DiskStorage storage("disk", openerFor(_moreFaults));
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
        _output = _memory.release();
    }

    const std::vector<std::uint8_t> _owned;
    const std::vector<std::uint8_t>& _input;
    strgio::CopyOnWriteIo _memory;
    std::vector<std::uint8_t> _output;
    strgio::FaultIo _faults;
    strgio::FaultIo _moreFaults;
    TraceLines _trace;
    bool _opened = false;
    std::string _error;
    std::vector<std::string> _log;
    std::vector<std::uint64_t> _events;
    std::vector<std::uint64_t> _textIns;
};

// The open's image against the one it opened, with its log.
void expectRepairConsistent(const FaultyRepairingOpen& open) {
    expectRecoveredConsistent(open.image(), open.input(), open.log());
}

void expectEventsOnTheirEntries(const FaultyRepairingOpen& open, const std::vector<std::uint64_t>& ids) {
    RecoveredView view(open.image());
    ASSERT_TRUE(view.opened());
    std::vector<std::uint64_t> remaining;
    for (const EventElement& event : view.items<EventElement>(PageType::Event)) {
        remaining.push_back(event.mediaID());
        const strgimage::RecordPosition entry = recoveryTimelinePosition(event.mediaID());
        EXPECT_EQ(event.timelinePosition(), (PagePosition{entry.page, entry.offset})) << event.mediaID();
    }
    EXPECT_EQ(remaining, ids);
    EXPECT_EQ(view.playedIds(), idRange(1, 20));
    expectRepairConsistent(open);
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
    expectEventsOnTheirEntries(open, {5, 14, 18});
}

TEST(RecoveryReadErrorTest, AReadThatFailsOnceIsTriedAgainAndCostsNothing) {
    RecoveryImage image = unreadableReferenceImage();
    FaultyRepairingOpen open(image.disk(), image.builder(), image.pageCount(), 1);
    ASSERT_TRUE(open.opened()) << open.error();
    EXPECT_FALSE(open.loggedContaining("unreadable"));
    EXPECT_FALSE(open.loggedContaining("Input/output error"));
    expectEventsOnTheirEntries(open, {5, 14, 18});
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

// A page whose reads fail as many times as the repair tries, then read again (a weak sector),
// is met readable on the walk back from the chain's end: there is no hole, and nothing is cut
// or freed. A cut there would free a page its chain still holds.
TEST(RecoveryReadErrorTest, APageThatReadsAgainOnTheWalkBackIsNotCut) {
    for (const PageType& type : {PageType::Event, PageType::TextIn}) {
        for (const std::size_t lost : {0u, 1u}) {
            SCOPED_TRACE(type.text() + ", page " + std::to_string(lost));
            RecoveryImage image = threePageImage(type);
            const std::vector<std::uint32_t> pages =
                type == PageType::Event ? image.eventPages() : image.textInPages();
            FaultyRepairingOpen open(image.disk(), image.builder(), pages.at(lost), 3, 1);
            ASSERT_TRUE(open.opened()) << open.story();
            EXPECT_FALSE(open.loggedContaining("cut out")) << open.story();
            EXPECT_EQ(type == PageType::Event ? open.events() : open.textIns(), idRange(1, 18));
            expectRepairConsistent(open);
        }
    }
}

// The free-page ring (page 1) unreadable: a read-only open allocates nothing and goes on
// without it, changing nothing; a repairing open rebuilds it from the pages no chain holds, and
// the disk it leaves is consistent and plays every frame.
TEST(RecoveryReadErrorTest, AnUnreadableFreePageListCostsNoRecording) {
    RecoveryImage image = threePageImage(PageType::Event);
    {
        strgio::MemoryIo memory(image.disk());
        strgio::FaultIo faults(memory);
        faults.failReads(image.builder().diskLayout().regionOffset() + image.builder().pageOffset(1),
                         kRecoveryPageSize);
        TraceLines trace;
        DiskStorage storage("disk", openerFor(faults));
        ASSERT_TRUE(storage.open("disk", StorageAccess::ReadOnly, 0));
        EXPECT_FALSE(storage.needsRepair());
        EXPECT_EQ(itemIds(storage, PageType::Event), idRange(1, 18));
        storage.close(false);
        EXPECT_EQ(memory.image(), image.disk());
    }
    {
        FaultyRepairingOpen open(image.disk(), image.builder(), 1, 0, 2);
        ASSERT_TRUE(open.opened()) << open.story();
        EXPECT_TRUE(open.loggedContaining("[FREE] page 1 cannot be read")) << open.story();
        EXPECT_EQ(open.events(), idRange(1, 18));
        EXPECT_TRUE(open.loggedContaining("rebuilt from the pages no chain holds")) << open.story();
        expectRepairConsistent(open);
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        EXPECT_EQ(view.playedIds(), idRange(1, 20));
    }
}

// A middle page of the event or text-in track unreadable: a read-only open indexes around it
// (logged) instead of failing, finds the items of the other pages, and writes nothing.
TEST(RecoveryReadErrorTest, ALookOnlyOpenIndexesAroundAnUnreadableMiddlePage) {
    for (const PageType& type : {PageType::Event, PageType::TextIn}) {
        SCOPED_TRACE(type.text());
        RecoveryImage image = threePageImage(type);
        const std::vector<std::uint32_t> pages =
            type == PageType::Event ? image.eventPages() : image.textInPages();
        ASSERT_EQ(pages.size(), 3u);
        strgio::MemoryIo memory(image.disk());
        strgio::FaultIo faults(memory);
        faults.failReads(image.builder().diskLayout().regionOffset() + image.builder().pageOffset(pages[1]),
                         kRecoveryPageSize);
        TraceLines trace;
        DiskStorage storage("disk", openerFor(faults));
        ASSERT_TRUE(storage.open("disk", StorageAccess::ReadOnly, 0));
        const std::vector<std::string> log = trace.storageLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("page " + std::to_string(pages[1]) + " cannot be read") != std::string::npos;
        }));
        storage.close(false);
        EXPECT_EQ(memory.image(), image.disk());
    }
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
                expectRepairConsistent(open);
            }
        }
    }
}

// The pages of a track in chain order.
std::vector<std::uint32_t> chainPages(Storage& storage, PageType type) {
    std::vector<std::uint32_t> pages;
    if (!storage.hasTrack(type)) {
        return pages;
    }
    TrackIterator walk(storage, type);
    for (walk.toFirst(); walk.isValid(); walk.next()) {
        if (pages.empty() || pages.back() != walk.position().page) {
            pages.push_back(walk.position().page);
        }
    }
    return pages;
}

// Every position the timeline, the recording table and the events hold names a page of its
// track's chain: none names a page the repair cut out and freed.
void expectNoPositionNamesALostPage(RecoveredView& view) {
    const std::vector<std::uint32_t> timeline = chainPages(view.storage(), PageType::Timeline);
    const std::vector<std::uint32_t> table = chainPages(view.storage(), PageType::RecordingTable);
    const auto inChain = [](const std::vector<std::uint32_t>& chain, const PagePosition& position) {
        return position.isNull() || std::find(chain.begin(), chain.end(), position.page) != chain.end();
    };
    for (const TimelineElement& entry : view.items<TimelineElement>(PageType::Timeline)) {
        EXPECT_TRUE(inChain(timeline, entry.previousPosition()))
            << "entry " << entry.id() << " links back to page " << entry.previousPosition().page;
    }
    for (const RecordingTableElement& element : view.items<RecordingTableElement>(PageType::RecordingTable)) {
        EXPECT_TRUE(inChain(timeline, element.position()))
            << "table element " << element.id() << " names timeline page " << element.position().page;
        EXPECT_TRUE(inChain(table, element.prevPosition()))
            << "table element " << element.id() << " links back to page " << element.prevPosition().page;
    }
    for (const EventElement& event : view.items<EventElement>(PageType::Event)) {
        EXPECT_FALSE(event.timelinePosition().isNull()) << "event " << event.mediaID();
        EXPECT_TRUE(inChain(timeline, event.timelinePosition()))
            << "event " << event.mediaID() << " names timeline page " << event.timelinePosition().page;
    }
}

// One page of a main track cannot be read: the second, one in the middle or the last. A
// repairing open (modes 1 and 2) cuts it out like any unreadable page, with a line naming it,
// and keeps everything outside it: the frames and items of the other pages play or walk as
// before, no page is left in no chain, and nothing names the page the cut freed. A lost
// timeline page costs the frames it indexed; a lost table page costs its elements only.
TEST(RecoveryReadErrorTest, OneUnreadablePageOfAMainTrackCostsThatPage) {
    constexpr std::uint64_t kFrames = 40;
    constexpr std::uint64_t kItems = 15;
    constexpr std::uint32_t kEntriesPerPage = 6;
    for (const PageType& type :
         {PageType::Media, PageType::Event, PageType::TextIn, PageType::Timeline, PageType::RecordingTable}) {
        RecoverySpec spec;
        spec.frames = kFrames;
        spec.indexed = kFrames;
        spec.tabled = kFrames;
        if (type == PageType::Event) {
            spec.eventsPerPage = 3;
            for (std::uint64_t id = 1; id <= kItems; ++id) {
                spec.events.push_back(recoveryEvent(id));
            }
        } else if (type == PageType::TextIn) {
            spec.textInPerPage = 3;
            spec.textInIds = idRange(1, kItems);
        } else if (type == PageType::Timeline || type == PageType::RecordingTable) {
            spec.timelinePerPage = kEntriesPerPage;
            spec.tableRun = 4;
            for (std::uint64_t id = 1; id <= kFrames; id += 5) {
                spec.events.push_back(recoveryEvent(id));
            }
        }
        const RecoveryImage probe(spec);
        const std::vector<std::uint32_t> pages = type == PageType::Media      ? probe.mediaPages()
                                                 : type == PageType::Event    ? probe.eventPages()
                                                 : type == PageType::TextIn   ? probe.textInPages()
                                                 : type == PageType::Timeline ? probe.timelinePages()
                                                                              : probe.tablePages();
        ASSERT_GE(pages.size(), 5u) << type.text();
        // The media walk looks at the first page's successor only: a middle media page is not
        // looked for.
        std::vector<std::size_t> lostPages = {1, pages.size() - 1};
        if (type != PageType::Media) {
            lostPages.insert(lostPages.begin() + 1, pages.size() / 2);
        }
        // No case edits the image: the modes' opens all start from the one built here.
        RecoveryImage image(spec);
        const std::vector<std::uint8_t> disk = image.disk();
        for (const std::size_t lost : lostPages) {
            // What stays: every frame but those on the lost page and one whose payload runs on
            // into it, or whose entry the lost timeline page held; every item but the lost
            // page's three.
            std::vector<std::uint64_t> frames;
            for (std::uint64_t id = 1; id <= kFrames; ++id) {
                const strgimage::RecordPosition at = probe.framePosition(id);
                const bool runsOn =
                    at.page == pages[lost - 1] && at.offset + 64 + kRecoveryFrameLength > kRecoveryPageSize;
                const bool media = type != PageType::Media || (at.page != pages[lost] && !runsOn);
                const bool indexed =
                    type != PageType::Timeline || probe.timelinePosition(id).page != pages[lost];
                if (media && indexed) {
                    frames.push_back(id);
                }
            }
            std::vector<std::uint64_t> items;
            if (type == PageType::Event || type == PageType::TextIn) {
                items = concat(idRange(1, 3 * lost), idRange(3 * lost + 4, kItems));
            }
            std::vector<std::uint64_t> tableIds;
            const auto elements = probe.tableElements();
            for (std::size_t index = 0; index < elements.size(); ++index) {
                if (type != PageType::RecordingTable || index / 3 != lost) {
                    tableIds.push_back(elements[index].first);
                }
            }
            for (const int mode : {1, 2}) {
                SCOPED_TRACE(type.text() + ", page " + std::to_string(lost) + " of " +
                             std::to_string(pages.size()) + ", mode " + std::to_string(mode));
                const std::uint32_t after = lost + 1 < pages.size() ? pages[lost + 1] : 0;
                FaultyRepairingOpen open(disk, image.builder(), pages[lost], 0, mode);
                ASSERT_TRUE(open.opened()) << open.story();
                // The unreadable last page of a track whose load reads only its ends is the
                // last-page correction's, in its words; mode 2's recovery then indexes again the
                // frames after the timeline's new end.
                const bool lastPageCorrection =
                    after == 0 && type != PageType::Event && type != PageType::TextIn;
                const bool recovered = lastPageCorrection && mode == 2 && type != PageType::Media;
                const std::string line =
                    lastPageCorrection
                        ? type.text() + " <" + std::to_string(pages[lost]) + "> ECC Error"
                        : "[CORRECTION] " + type.text() + " pages " + std::to_string(pages[lost]) + " to " +
                              std::to_string(pages[lost]) +
                              " unreadable, cut out: " + std::to_string(pages[lost - 1]) + " -> " +
                              std::to_string(after);
                EXPECT_TRUE(open.logged(line)) << open.story();
                // What mode 1 wrote, not what a look shows of it as mode 2 would keep it.
                RecoveredView view(open.image(), mode == 1);
                ASSERT_TRUE(view.opened());
                EXPECT_EQ(view.playedIds(), recovered ? idRange(1, kFrames) : frames);
                if (type == PageType::Event || type == PageType::TextIn) {
                    EXPECT_EQ(itemIds(view.storage(), type), items);
                }
                if (type == PageType::Timeline || type == PageType::RecordingTable) {
                    std::vector<std::uint64_t> events;
                    for (std::uint64_t id = 1; id <= kFrames; id += 5) {
                        events.push_back(id);
                    }
                    EXPECT_EQ(itemIds(view.storage(), PageType::Event), events);
                    if (type == PageType::RecordingTable) {
                        std::vector<std::uint64_t> kept;
                        for (const auto& element :
                             view.items<RecordingTableElement>(PageType::RecordingTable)) {
                            kept.push_back(element.id());
                        }
                        EXPECT_EQ(kept, recovered ? concat(tableIds, {37, 40}) : tableIds);
                    }
                    expectNoPositionNamesALostPage(view);
                }
                EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[lost]));
                expectRepairConsistent(open);
            }
        }
    }
}

// Groups of four frames, six timeline entries to a page, the third page (entries 13-18)
// unreadable: the group of 17-20 began in the hole, so 19 and 20 cannot be decoded. A repair
// unlinks them with the hole's own entries, and playback in either direction goes past the
// hole to the ends of the recording instead of stopping at a group whose key frame is gone.
TEST(RecoveryReadErrorTest, ATimelineCutUnlinksTheGroupsTheHoleBroke) {
    RecoverySpec spec;
    spec.frames = 40;
    spec.indexed = 40;
    spec.tabled = 40;
    spec.timelinePerPage = 6;
    spec.tableRun = 4;
    spec.groupLength = 4;
    for (const int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        RecoveryImage image(spec);
        const std::vector<std::uint32_t> pages = image.timelinePages();
        FaultyRepairingOpen open(image.disk(), image.builder(), pages.at(2), 0, mode);
        ASSERT_TRUE(open.opened()) << open.story();
        for (const std::uint64_t id : {19, 20}) {
            EXPECT_TRUE(open.logged("[CORRECTION] TIML entry " + std::to_string(id) +
                                    " continues a group the lost TIML page " + std::to_string(pages[2]) +
                                    " began: unlinked"))
                << open.story();
        }
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        EXPECT_EQ(view.playedIds(), concat(idRange(1, 12), idRange(21, 40)));
        const std::vector<std::uint64_t> backward = deliveredIds(view.storage(), true, expectBuilderFrame);
        ASSERT_FALSE(backward.empty());
        // A step back delivers a frame's group from its key frame on: the last group comes first.
        const auto delivered = [&backward](std::uint64_t id) {
            return std::find(backward.begin(), backward.end(), id) != backward.end();
        };
        EXPECT_TRUE(delivered(40) && delivered(37));
        EXPECT_TRUE(delivered(1)) << "the backward play stopped before the start";
        EXPECT_FALSE(delivered(19) || delivered(20));
        expectNoPositionNamesALostPage(view);
        expectRepairConsistent(open);
    }
}

// Five pages of one item each, events on media IDs 1..5 or text-in lines (4, 8, 12, 16, 20
// unless given) that the timeline indexes (its other entries index frames 1..22).
RecoveryImage fivePageImage(PageType type, std::vector<std::uint64_t> textInIds = {4, 8, 12, 16, 20},
                            std::map<std::uint64_t, strgimage::RecordPosition> entryPositions = {}) {
    RecoverySpec spec;
    spec.frames = 22;
    spec.indexed = 22;
    spec.tabled = 22;
    if (type == PageType::Event) {
        spec.eventsPerPage = 1;
        for (std::uint64_t id = 1; id <= 5; ++id) {
            spec.events.push_back(recoveryEvent(id));
        }
    } else {
        spec.textInPerPage = 1;
        spec.textInIds = std::move(textInIds);
        spec.textInIndexed = true;
        spec.entryPositions = std::move(entryPositions);
    }
    return RecoveryImage(spec);
}

std::uint64_t unaccountedPages(const std::vector<std::uint8_t>& image) {
    return strgimage::inspectBytes(image, "disk").accounting.unaccounted;
}

// The timeline entry of that ID as the repaired medium holds it.
std::optional<TimelineElement> timelineEntry(RecoveredView& view, std::uint64_t id) {
    for (const TimelineElement& entry : view.items<TimelineElement>(PageType::Timeline)) {
        if (entry.id() == id) {
            return entry;
        }
    }
    return std::nullopt;
}

// The record an entry names read back: a text-in line or a frame.
void readRecord(ResultSet& set, const TimelineElement& entry) {
    TextInElement line;
    MediaElement media;
    const std::uint8_t* pieces[2] = {nullptr, nullptr};
    std::uint32_t lengths[2] = {0, 0};
    EXPECT_TRUE(entry.kind() == 3 ? set.readTextIn(entry, line)
                                  : set.readMedia(entry, media, pieces, lengths))
        << entry.id();
}

// Two unreadable pages of one chain with a readable one between them. The text-in page
// between is named by the timeline: the repair keeps it linked, and every page stays either
// in a chain or free. Nothing but its own links names an event page: the repair looks for a
// page of the track that claims the first hole as its predecessor, with IDs between the kept
// pages around the holes, whose links lead to the second hole, and keeps it.
TEST(RecoveryReadErrorTest, AReadablePageBetweenTwoUnreadableOnesIsKeptWhenTheTimelineNamesIt) {
    {
        SCOPED_TRACE("TEXT");
        RecoveryImage image = fivePageImage(PageType::TextIn);
        const std::vector<std::uint32_t> pages = image.textInPages();
        ASSERT_EQ(pages.size(), 5u);
        // The builder leaves the event page unused when there are no events.
        const std::uint64_t unaccounted = unaccountedPages(image.disk());
        FaultyRepairingOpen open(image.disk(), image.builder(), {pages[1], pages[3]}, 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        const std::vector<std::uint64_t> kept = {4, 12, 20};
        EXPECT_EQ(open.textIns(), kept);
        for (const std::size_t lost : {1, 3}) {
            EXPECT_TRUE(open.logged("[CORRECTION] TEXT pages " + std::to_string(pages[lost]) + " to " +
                                    std::to_string(pages[lost]) +
                                    " unreadable, cut out: " + std::to_string(pages[lost - 1]) + " -> " +
                                    std::to_string(pages[lost + 1])));
        }
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        EXPECT_EQ(itemIds(view.storage(), PageType::TextIn), kept);
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[1]));
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[3]));
        EXPECT_EQ(unaccountedPages(open.image()), unaccounted);
        expectRepairConsistent(open);
    }
    {
        SCOPED_TRACE("EVNT");
        RecoveryImage image = fivePageImage(PageType::Event);
        const std::vector<std::uint32_t> pages = image.eventPages();
        ASSERT_EQ(pages.size(), 5u);
        const std::uint64_t unaccounted = unaccountedPages(image.disk());
        FaultyRepairingOpen open(image.disk(), image.builder(), {pages[1], pages[3]}, 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        const std::vector<std::uint64_t> kept = {1, 3, 5};
        EXPECT_EQ(open.events(), kept);
        for (const std::size_t lost : {1, 3}) {
            EXPECT_TRUE(open.logged("[CORRECTION] EVNT pages " + std::to_string(pages[lost]) + " to " +
                                    std::to_string(pages[lost]) +
                                    " unreadable, cut out: " + std::to_string(pages[lost - 1]) + " -> " +
                                    std::to_string(pages[lost + 1])))
                << open.story();
        }
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        EXPECT_EQ(itemIds(view.storage(), PageType::Event), kept);
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[1]));
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[3]));
        EXPECT_EQ(unaccountedPages(open.image()), unaccounted);
        expectRepairConsistent(open);
    }
}

// An event page between two holes that cannot be verified (it claims another predecessor,
// holds IDs outside the gap, or its links lead elsewhere than the second hole) is not taken
// into the chain: the loss is logged with the holes' page numbers, and the rest kept.
TEST(RecoveryReadErrorTest, AnEventPageBetweenTwoHolesThatCannotBeVerifiedIsNotKept) {
    struct Case {
        std::string name;
        std::function<void(strgimage::PageHeader&, const std::vector<std::uint32_t>&)> edit;
    };
    const std::vector<Case> cases = {
        {"another predecessor", [](strgimage::PageHeader& h, const auto& pages) { h.previous = pages[0]; }},
        {"IDs outside the gap", [](strgimage::PageHeader& h, const auto&) { h.lastItemId = 9; }},
        {"links elsewhere", [](strgimage::PageHeader& h, const auto& pages) { h.next = pages[4]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryImage image = fivePageImage(PageType::Event);
        const std::vector<std::uint32_t> pages = image.eventPages();
        image.builder().editHeader(pages[2], [&](strgimage::PageHeader& h) { c.edit(h, pages); });
        FaultyRepairingOpen open(image.disk(), image.builder(), {pages[1], pages[3]}, 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        EXPECT_EQ(open.events(), (std::vector<std::uint64_t>{1, 5}));
        EXPECT_TRUE(open.logged("[CORRECTION] EVNT pages between " + std::to_string(pages[1]) + " and " +
                                std::to_string(pages[3]) +
                                ", if any, cannot be found: neither kept nor freed"))
            << open.story();
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[1]));
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[3]));
        expectRepairConsistent(open);
    }
}

// An entry that names the page between the holes at an offset outside it, or at another
// line, proves nothing: that page is not kept, and the repair goes on as when nothing names
// it.
TEST(RecoveryReadErrorTest, ASuccessorNamedAtABadOffsetIsNotTrustedAndCostsNotTheRepair) {
    const std::vector<std::uint32_t> pages = fivePageImage(PageType::TextIn).textInPages();
    for (const std::uint32_t offset : {kRecoveryPageSize - 16, 64u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        RecoveryImage image = fivePageImage(PageType::TextIn, {4, 8, 12, 16, 20}, {{12, {pages[2], offset}}});
        FaultyRepairingOpen open(image.disk(), image.builder(), {pages[1], pages[3]}, 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        EXPECT_EQ(open.textIns(), (std::vector<std::uint64_t>{4, 20}));
        EXPECT_TRUE(open.logged("[CORRECTION] TEXT pages between " + std::to_string(pages[1]) + " and " +
                                std::to_string(pages[3]) +
                                ", if any, cannot be found: neither kept nor freed"));
        expectRepairConsistent(open);
    }
}

// A text-in page that leaves the chain, cut out as unreadable or freed as a torn last page,
// takes the timeline entries of its lines with it: each is left naming no record, so that
// when the page is handed out again no entry names someone else's data. The entries of the
// lines kept are untouched.
TEST(RecoveryReadErrorTest, TimelineEntriesIntoATextInPageThatLeftTheChainAreUnlinked) {
    struct Case {
        std::string name;
        std::size_t lost;
        bool unreadable;  // else the last page is torn: its header names a line it does not hold
    };
    for (const Case& c : {Case{"cut out", 1, true}, Case{"cut out first", 0, true},
                          Case{"cut out last", 4, true}, Case{"torn last", 4, false}}) {
        SCOPED_TRACE(c.name);
        RecoveryImage image = fivePageImage(PageType::TextIn);
        const std::vector<std::uint32_t> pages = image.textInPages();
        const std::uint64_t lostId = 4 * (c.lost + 1);
        std::vector<std::uint32_t> unreadable;
        if (c.unreadable) {
            unreadable.push_back(pages[c.lost]);
        } else {
            image.builder().editHeader(pages[c.lost], [](strgimage::PageHeader& h) { h.lastItemId = 21; });
        }
        FaultyRepairingOpen open(image.disk(), image.builder(), unreadable, 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        EXPECT_TRUE(open.logged("[CORRECTION] TIML entry " + std::to_string(lostId) + " named TEXT page " +
                                std::to_string(pages[c.lost]) + ", no longer in the track: unlinked"));
        RecoveredView view(open.image());
        ASSERT_TRUE(view.opened());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::uint64_t id = 4 * (i + 1);
            const std::optional<TimelineElement> entry = timelineEntry(view, id);
            ASSERT_TRUE(entry.has_value()) << id;
            const strgimage::RecordPosition named = image.textInPosition(id);
            const PagePosition expected =
                i == c.lost ? PagePosition{} : PagePosition{named.page, named.offset};
            EXPECT_EQ(entry->mediaPosition(), expected) << id;
        }
        EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[c.lost]));
        // Playback passes over the unlinked entry both ways and reads every other one back.
        std::vector<std::uint64_t> played = idRange(1, 22);
        std::erase(played, lostId);
        EXPECT_EQ(deliveredIds(view.storage(), false, readRecord), played);
        std::reverse(played.begin(), played.end());
        EXPECT_EQ(deliveredIds(view.storage(), true, readRecord), played);
        expectRepairConsistent(open);
    }
}

// The write points a sweep stops a repair after: every one in the default tree and the full
// tier; in the address sanitizer's CI pass, the first of the same seeded shuffle, as the default
// tree's pass has checked them all.
void chooseWritePoints(strgio::CrashHarness& harness) {
    constexpr std::size_t kSanitizedPoints = 3;
    constexpr std::uint32_t kSeed = 0x5EED;
    harness.sample(testing_tier::addressSanitizerCount(SIZE_MAX, kSanitizedPoints), kSeed);
}

// A repair that frees a text-in page unlinks the entries naming it before the page is free:
// stopped after any of its writes, the next repair leaves no entry naming a free page, cuts a
// timeline left opening or closing on an unlinked entry, and ends where an uninterrupted one
// does.
TEST(RecoveryReadErrorTest, ARepairStoppedAfterAnyWriteLeavesNoEntryNamingAFreedTextInPage) {
    struct Case {
        std::string name;
        std::size_t lost;
        bool unreadable;  // else the last page is torn
        std::vector<std::uint64_t> lines;
    };
    const std::vector<std::uint64_t> inside = {4, 8, 12, 16, 20};
    const std::vector<std::uint64_t> atTheEnds = {1, 6, 11, 16, 22};
    for (const Case& c : {Case{"cut out", 1, true, inside}, Case{"cut out first", 0, true, inside},
                          Case{"cut out last", 4, true, inside}, Case{"torn last", 4, false, inside},
                          Case{"timeline's first line cut out", 0, true, atTheEnds},
                          Case{"timeline's last line cut out", 4, true, atTheEnds}}) {
        SCOPED_TRACE(c.name);
        RecoveryImage image = fivePageImage(PageType::TextIn, c.lines);
        const std::vector<std::uint32_t> pages = image.textInPages();
        std::vector<std::uint32_t> unreadable;
        if (c.unreadable) {
            unreadable.push_back(pages[c.lost]);
        } else {
            image.builder().editHeader(pages[c.lost], [](strgimage::PageHeader& h) { h.lastItemId = 21; });
        }
        const std::uint64_t lostAt =
            image.builder().diskLayout().regionOffset() + image.builder().pageOffset(pages[c.lost]);
        strgio::CrashHarness harness(c.name, image.disk(), [&](IoBackend& io) {
            strgio::FaultIo faults(io);
            if (c.unreadable) {
                faults.failReads(lostAt, kRecoveryPageSize);
            }
            DiskStorage storage("disk", openerFor(faults));
            storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
            ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
            storage.close(true);
        });
        const auto entriesOf = [](RecoveredView& view) {
            std::vector<std::pair<std::uint64_t, PagePosition>> entries;
            for (const TimelineElement& entry : view.items<TimelineElement>(PageType::Timeline)) {
                entries.emplace_back(entry.id(), entry.mediaPosition());
            }
            return entries;
        };
        chooseWritePoints(harness);
        harness.record();
        RecoveredView whole(harness.finalImage());
        ASSERT_TRUE(whole.opened());
        const auto expected = entriesOf(whole);
        ASSERT_FALSE(expected.empty());
        const std::vector<std::uint8_t>& intact = harness.base();
        harness.runInPlace([&](std::size_t k, std::size_t writes, const std::vector<std::uint8_t>& stopped) {
            SCOPED_TRACE(::testing::Message() << "stopped after write " << k << " of " << writes);
            FaultyRepairingOpen next(InPlace{}, stopped, image.builder(), unreadable, 0, 1);
            ASSERT_TRUE(next.opened()) << next.story();
            RecoveredView view(next.release());
            const std::vector<std::uint8_t>& repaired = view.disk();
            ASSERT_TRUE(view.opened());
            const std::vector<std::uint32_t> chain = chainPages(view.storage(), PageType::TextIn);
            for (const TimelineElement& entry : view.items<TimelineElement>(PageType::Timeline)) {
                if (entry.kind() == 3 && !entry.mediaPosition().isNull()) {
                    EXPECT_NE(std::find(chain.begin(), chain.end(), entry.mediaPosition().page), chain.end())
                        << "entry " << entry.id() << " names page " << entry.mediaPosition().page
                        << ", not in the text-in track";
                }
            }
            EXPECT_EQ(entriesOf(view), expected);
            // Judged against the image before the first repair: a stop between the new link and
            // the free list must not leave the cut page in neither.
            expectRecoveredConsistent(repaired, intact, next.log());
        });
    }
}

// A cut of an unreadable media, event, text-in, timeline or table page stopped after any of its
// writes (the first, a middle or the last page of the chain) is completed by the next repair:
// the cut page ends free, no page is left in no chain, nothing names the cut page, and what
// stays is what an uninterrupted cut keeps.
TEST(RecoveryReadErrorTest, ACutStoppedAfterAnyWriteLeavesNoPageInNoChain) {
    std::size_t checks = 0;
    for (const PageType& type : {PageType::Event, PageType::TextIn, PageType::Media, PageType::Timeline,
                                 PageType::RecordingTable, PageType::Info}) {
        RecoverySpec mediaSpec;
        mediaSpec.frames = 20;
        mediaSpec.indexed = 20;
        mediaSpec.tabled = 20;
        // The recorder description's earlier pages: nothing reads their pairs, but the first-page
        // correction reads the first page's successor.
        mediaSpec.infoPages = type == PageType::Info ? 3 : 0;
        const bool index = type == PageType::Timeline || type == PageType::RecordingTable;
        if (index) {
            mediaSpec.timelinePerPage = 6;
            mediaSpec.tableRun = 4;
            for (std::uint64_t id = 1; id <= 20; id += 5) {
                mediaSpec.events.push_back(recoveryEvent(id));
            }
        }
        for (const std::size_t lost : {0u, 1u, 2u}) {
            if (type == PageType::Media && lost == 2) {
                continue;  // a middle media page is not looked for
            }
            SCOPED_TRACE(type.text() + ", page " + std::to_string(lost));
            RecoveryImage image = type == PageType::Media || type == PageType::Info || index
                                      ? RecoveryImage(mediaSpec)
                                      : threePageImage(type);
            const std::vector<std::uint32_t> pages = type == PageType::Media      ? image.mediaPages()
                                                     : type == PageType::Event    ? image.eventPages()
                                                     : type == PageType::TextIn   ? image.textInPages()
                                                     : type == PageType::Timeline ? image.timelinePages()
                                                     : type == PageType::RecordingTable ? image.tablePages()
                                                                                        : image.infoPages();
            const std::uint32_t cut = pages.at(lost);
            const std::uint64_t cutAt =
                image.builder().diskLayout().regionOffset() + image.builder().pageOffset(cut);
            strgio::CrashHarness harness(type.text(), image.disk(), [&](IoBackend& io) {
                strgio::FaultIo faults(io);
                faults.failReads(cutAt, kRecoveryPageSize);
                DiskStorage storage("disk", openerFor(faults));
                storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
                ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
                storage.close(true);
            });
            // The items walked, and the frames played.
            const auto keptBy = [&type](const FaultyRepairingOpen& open, RecoveredView& view) {
                EXPECT_TRUE(view.opened());
                return std::make_pair(type == PageType::Event ? open.events() : open.textIns(),
                                      view.opened() ? view.playedIds() : std::vector<std::uint64_t>{});
            };
            chooseWritePoints(harness);
            harness.record();
            FaultyRepairingOpen whole(harness.finalImage(), image.builder(), cut, 0, 1);
            ASSERT_TRUE(whole.opened()) << whole.story();
            // What mode 1 wrote, not what a look shows of it as mode 2 would keep it.
            RecoveredView wholeView(whole.release(), true);
            const auto kept = keptBy(whole, wholeView);
            const std::vector<std::uint8_t>& intact = harness.base();
            checks += harness.runInPlace(
                [&](std::size_t k, std::size_t writes, const std::vector<std::uint8_t>& stopped) {
                    SCOPED_TRACE(::testing::Message() << "stopped after write " << k << " of " << writes);
                    FaultyRepairingOpen next(InPlace{}, stopped, image.builder(), cut, 0, 1);
                    ASSERT_TRUE(next.opened()) << next.story();
                    RecoveredView view(next.release(), true);
                    const std::vector<std::uint8_t>& repaired = view.disk();
                    EXPECT_EQ(keptBy(next, view), kept);
                    ASSERT_TRUE(view.opened());
                    EXPECT_TRUE(view.storage().freePageAllocator().isFree(cut));
                    if (index) {
                        expectNoPositionNamesALostPage(view);
                    }
                    expectRecoveredConsistent(repaired, intact, next.log());
                });
        }
    }
    RecordProperty("checks", static_cast<int>(checks));
}

// The cut that keeps an event page between two holes, stopped after any of its writes, is
// completed by the next repair: the page stays in the chain, both holes end free, and no page
// is left in no chain.
TEST(RecoveryReadErrorTest, AnEventPageKeptBetweenTwoHolesSurvivesARepairStoppedAfterAnyWrite) {
    RecoveryImage image = fivePageImage(PageType::Event);
    const std::vector<std::uint32_t> pages = image.eventPages();
    const auto offsetOf = [&image](std::uint32_t page) {
        return image.builder().diskLayout().regionOffset() + image.builder().pageOffset(page);
    };
    strgio::CrashHarness harness("EVNT two holes", image.disk(), [&](IoBackend& io) {
        strgio::FaultIo first(io);
        first.failReads(offsetOf(pages[1]), kRecoveryPageSize);
        strgio::FaultIo second(static_cast<IoBackend&>(first));
        second.failReads(offsetOf(pages[3]), kRecoveryPageSize);
        DiskStorage storage("disk", openerFor(second));
        storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, 1));
        storage.close(true);
    });
    chooseWritePoints(harness);
    harness.record();
    const std::vector<std::uint64_t> kept = {1, 3, 5};
    const std::vector<std::uint8_t>& intact = harness.base();
    const std::size_t checks =
        harness.runInPlace([&](std::size_t k, std::size_t writes, const std::vector<std::uint8_t>& stopped) {
            SCOPED_TRACE(::testing::Message() << "stopped after write " << k << " of " << writes);
            FaultyRepairingOpen next(InPlace{}, stopped, image.builder(),
                                     std::vector<std::uint32_t>{pages[1], pages[3]}, 0, 1);
            ASSERT_TRUE(next.opened()) << next.story();
            EXPECT_EQ(next.events(), kept);
            RecoveredView view(next.release());
            const std::vector<std::uint8_t>& repaired = view.disk();
            ASSERT_TRUE(view.opened());
            EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[1]));
            EXPECT_TRUE(view.storage().freePageAllocator().isFree(pages[3]));
            expectRecoveredConsistent(repaired, intact, next.log());
        });
    RecordProperty("checks", static_cast<int>(checks));
}

// One byte flipped in a word a first page must hold (its previous link, that link's checksum,
// the superblock's checksum) of a track of several pages: the successor still links back to the
// page by number and checksum, so the repair keeps the page, writes the word again and logs it;
// every frame plays after it, and a look-only open shows them as well, saying it needs the
// repair. strginspect finds the damaged image faulty and the repaired one consistent.
TEST(RecoveryReadErrorTest, AFlippedWordOfAFirstPageHeaderIsMendedFromItsSuccessorsLink) {
    constexpr std::uint64_t kFrames = 40;
    RecoverySpec spec;
    spec.frames = kFrames;
    spec.indexed = kFrames;
    spec.tabled = kFrames;
    spec.timelinePerPage = 6;
    spec.tableRun = 4;
    spec.eventsPerPage = 3;
    for (std::uint64_t id = 1; id <= kFrames; id += 5) {
        spec.events.push_back(recoveryEvent(id));
    }
    RecoveryImage image(spec);
    const std::vector<std::uint8_t> intact = image.disk();
    struct Word {
        const char* name;
        std::size_t at;
    };
    for (const PageType& type :
         {PageType::Media, PageType::Timeline, PageType::RecordingTable, PageType::Event}) {
        const std::vector<std::uint32_t> pages = type == PageType::Media      ? image.mediaPages()
                                                 : type == PageType::Timeline ? image.timelinePages()
                                                 : type == PageType::Event    ? image.eventPages()
                                                                              : image.tablePages();
        ASSERT_GE(pages.size(), 2u) << type.text();
        for (const Word& word : {Word{"previous link", page_layout::kPreviousAt},
                                 Word{"previous checksum", page_layout::kPreviousChecksumAt},
                                 Word{"super checksum", page_layout::kSuperChecksumAt}}) {
            SCOPED_TRACE(type.text() + " first page " + std::to_string(pages.front()) + ", " + word.name);
            std::vector<std::uint8_t> damaged = intact;
            damaged.at(image.builder().diskLayout().regionOffset() +
                       image.builder().pageOffset(pages.front()) + word.at) ^= 0x01;
            EXPECT_NE(strgimage::inspectBytes(damaged, "disk").verdict, strgimage::Verdict::Consistent);
            {
                RecoveredView looked(damaged);
                ASSERT_TRUE(looked.opened());
                EXPECT_TRUE(looked.storage().needsRepair());
                EXPECT_EQ(looked.playedIds(), idRange(1, kFrames));
            }
            FaultyRepairingOpen open(damaged, image.builder(), std::vector<std::uint32_t>{}, 0, 2);
            ASSERT_TRUE(open.opened()) << open.story();
            EXPECT_TRUE(open.loggedContaining(type.text() + " first page " + std::to_string(pages.front()) +
                                              " confirmed by its successor " + std::to_string(pages[1])))
                << open.story();
            RecoveredView view(open.image());
            ASSERT_TRUE(view.opened());
            EXPECT_FALSE(view.storage().needsRepair());
            EXPECT_EQ(view.playedIds(), idRange(1, kFrames));
            const strgimage::Report report = strgimage::inspectBytes(open.image(), "disk");
            EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent) << strgimage::renderText(report);
            expectRepairConsistent(open);
        }
    }
}

// A timeline whose first or last entry is unlinked would fail the check of every later open,
// which reads those two: the repair cuts it to the entries that still name a record.
TEST(RecoveryReadErrorTest, ATimelineOpeningOrClosingOnALostLineIsCutToTheLinkedEntries) {
    struct Case {
        std::size_t lost;
        std::uint64_t first;
        std::uint64_t last;
    };
    for (const Case& c : {Case{0, 2, 22}, Case{4, 1, 21}}) {
        SCOPED_TRACE("page " + std::to_string(c.lost));
        RecoveryImage image = fivePageImage(PageType::TextIn, {1, 6, 11, 16, 22});
        const std::vector<std::uint32_t> pages = image.textInPages();
        FaultyRepairingOpen open(image.disk(), image.builder(), pages[c.lost], 0, 1);
        ASSERT_TRUE(open.opened()) << open.story();
        RecoveredView view(open.image(), true);
        ASSERT_TRUE(view.opened());
        const std::vector<TimelineElement> entries = view.items<TimelineElement>(PageType::Timeline);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().id(), c.first);
        EXPECT_EQ(entries.back().id(), c.last);
        for (const TimelineElement& entry : entries) {
            EXPECT_FALSE(entry.mediaPosition().isNull()) << entry.id();
        }
        expectRepairConsistent(open);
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
        expectRepairConsistent(open);
    }
}

// An open that only looks mends nothing: as for an unreadable end of any track, it refuses
// the storage when the chain's first or last page cannot be read, and leaves the medium as it
// was, for a repairing open to cut the page out. A middle page costs its own items only: the
// track is indexed around it, and the open goes on (writing nothing either).
TEST(RecoveryReadErrorTest, ALookOnlyOpenRefusesAnUnreadableEventOrTextInPageAndWritesNothing) {
    for (const PageType& type : {PageType::Event, PageType::TextIn}) {
        for (std::size_t lost = 0; lost < 3; ++lost) {
            SCOPED_TRACE(type.text() + ", page " + std::to_string(lost));
            RecoveryImage image = threePageImage(type);
            const std::vector<std::uint32_t> pages =
                type == PageType::Event ? image.eventPages() : image.textInPages();
            FaultyRepairingOpen open(image.disk(), image.builder(), pages.at(lost), 0, 0);
            EXPECT_EQ(open.opened(), lost == 1) << open.story();
            if (lost == 1) {
                // Opened writable, the storage's close writes its header: that is no mending.
                EXPECT_TRUE(open.loggedContaining("page " + std::to_string(pages[1]) + " cannot be read"));
                EXPECT_FALSE(open.loggedContaining("cut out"));
                continue;
            }
            // Any cut is the one of the repair run in memory to tell a repair from a loss.
            EXPECT_TRUE(!open.loggedContaining("cut out") ||
                        open.logged("[OPEN] needs repair: the repair runs in memory only"));
            EXPECT_EQ(open.image(), image.disk());
        }
    }
}

// A recorder-description or bad-page register page whose header reads but whose items do not
// (a bad sector past its first block), or an earlier description page that cannot be read at
// all: the repair goes on, and its log names the page it gave up. The sector reads again once
// written, as a disk remaps it.
TEST(RecoveryReadErrorTest, AnUnreadableRegisterPageIsLoggedAndCostsNotTheRepair) {
    struct Case {
        std::string name;
        std::uint32_t infoPages;
        bool bad;                                   // the register's page, else an info page
        std::size_t lost;                           // of the info pages
        std::uint32_t from;                         // the first unreadable byte of the page
        std::string line;                           // what the log says, after the page number
        std::map<std::string, std::string> values;  // the description kept
    };
    const std::map<std::string, std::string> lastPairs = {{"KEY 5", "VALUE 5"}, {"KEY 6", "VALUE 6"}};
    const std::string replaced = " unreadable, replaced by an empty page";
    const std::vector<Case> cases = {
        {"bad-page register's items",
         1,
         true,
         0,
         4096,
         replaced,
         {{"KEY 1", "VALUE 1"}, {"KEY 2", "VALUE 2"}}},
        {"lone description page's items", 1, false, 0, 4096, replaced, {}},
        {"first of three description pages", 3, false, 0, 0, " to ", lastPairs},
        {"second of three description pages", 3, false, 1, 0, " to ", lastPairs},
        // The load's page: the page before it becomes the last, and its pairs the description.
        {"last of three description pages",
         3,
         false,
         2,
         0,
         " to ",
         {{"KEY 3", "VALUE 3"}, {"KEY 4", "VALUE 4"}}},
    };
    for (const Case& c : cases) {
        for (const int mode : {1, 2}) {
            SCOPED_TRACE(c.name + ", mode " + std::to_string(mode));
            RecoverySpec spec;
            spec.frames = 20;
            spec.indexed = 20;
            spec.tabled = 20;
            spec.infoPages = c.infoPages;
            spec.badRegister = true;
            RecoveryImage image(spec);
            const std::uint32_t page = c.bad ? image.badPage() : image.infoPages().at(c.lost);
            strgio::MemoryIo memory(image.disk());
            strgio::FaultIo faults(memory);
            // Every try of the repair fails; a page replaced in place reads again once written,
            // as a disk remaps the sector; a page cut out is never read again.
            const bool inPlace = c.line == replaced;
            faults.failReads(
                image.builder().diskLayout().regionOffset() + image.builder().pageOffset(page) + c.from,
                kRecoveryPageSize - c.from, inPlace ? 3 : 0);
            TraceLines trace;
            std::map<std::string, std::string> values;
            bool opened = false;
            {
                DiskStorage storage("disk", openerFor(faults));
                storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
                ASSERT_NO_THROW(opened = storage.open("disk", StorageAccess::Writable, mode));
                if (opened) {
                    storage.readRecorderDescription(values);
                }
                storage.close(true);
            }
            const std::vector<std::string> log = trace.storageLog();
            ASSERT_TRUE(opened) << ::testing::PrintToString(log);
            const std::string named = "[CORRECTION] " + std::string(c.bad ? "BAD" : "INFO") +
                                      (c.line == replaced ? " page " : " pages ") + std::to_string(page) +
                                      c.line;
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [&named](const std::string& line) { return line.starts_with(named); }))
                << named << "\n"
                << ::testing::PrintToString(log);
            EXPECT_EQ(values, c.values);
            RecoveredView view(memory.image());
            ASSERT_TRUE(view.opened());
            EXPECT_EQ(view.playedIds(), idRange(1, 20));
            if (c.bad) {
                // What the register named is not known any more; the page it named is still
                // never handed out.
                EXPECT_FALSE(view.storage().freePageAllocator().isFree(image.registeredPage()));
            } else {
                EXPECT_EQ(view.storage().freePageAllocator().isFree(page), c.infoPages > 1);
                expectRecoveredConsistent(memory.image(), image.disk(), log);
            }
        }
    }
}

}  // namespace
}  // namespace storage::testing
