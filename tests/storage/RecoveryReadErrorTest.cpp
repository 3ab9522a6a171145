// The recovery of a mode-2 open when a page that events point into cannot be read: a bad
// sector under an old timeline page must cost the events that lead only there, not the open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// The image whose events point into its own last page (a free one: no chain holds it).
RecoveryImage unreadableReferenceImage() {
    const std::uint32_t last = RecoveryImage(unreadableReferenceSpec(1)).pageCount();
    return RecoveryImage(unreadableReferenceSpec(last));
}

// A writable mode-2 open over a backend whose reads of one page fail (times 0: every time).
class FaultyRepairingOpen {
public:
    FaultyRepairingOpen(std::vector<std::uint8_t> disk, const strgimage::ImageBuilder& builder,
                        std::uint32_t page, std::uint64_t times = 0)
        : _memory(std::move(disk)), _faults(_memory) {
        _faults.failReads(builder.diskLayout().regionOffset() + builder.pageOffset(page), kRecoveryPageSize,
                          times);
        DiskStorage storage("disk", openerFor(_faults));
        storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
        try {
            _opened = storage.open("disk", StorageAccess::Writable, 2);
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

private:
    strgio::MemoryIo _memory;
    strgio::FaultIo _faults;
    TraceLines _trace;
    bool _opened = false;
    std::string _error;
    std::vector<std::string> _log;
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

}  // namespace
}  // namespace storage::testing
