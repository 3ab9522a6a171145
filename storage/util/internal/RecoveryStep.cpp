#include "storage/util/internal/RecoveryStep.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/EventElement.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/Track.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"
#include "storage/util/internal/RecoveryLog.h"
#include "storage/util/internal/StorageRecoverer.h"

namespace storage {

void recoveryLog(Storage& storage, int level, const char* format, ...) {
    std::array<char, 256> line{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    storage.log(line.data(), level, true);
}

namespace correction {

namespace {

// The event pages as a plain chain, for the cut: the event track's page index and calendar
// belong to the loaded track, which the open builds after the repair.
class RecoveryEventPages final : public Track {
public:
    explicit RecoveryEventPages(Storage& storage) : Track(storage) {}
    PageType pageType() const override { return PageType::Event; }
    std::uint32_t itemSize() const override { return EventElement::kSize; }
};

void cutEventTrackAfter(Storage& storage, std::uint64_t validEventId) {
    TrackListItem item;
    if (!storage.findTrack(PageType::Event, item)) {
        return;
    }
    RecoveryEventPages events(storage);
    events.init(storage, true, item.lastPage());
    EventElement scratch;
    events.truncateAfter(validEventId, scratch);
    events.close(true);
}

// The ID of the timeline's last entry, read into entry; the first timeline ID when empty.
std::uint64_t lastTimelineId(Storage& storage, TimelineElement& entry) {
    StorageUtility utility(storage);
    if (storage.superBlock().hasTrack(PageType::Timeline) &&
        utility.readLastElement(PageType::Timeline, entry)) {
        return entry.id();
    }
    entry = TimelineElement();
    return storage.superBlock().firstTimelineId();
}

// The timeline entry stands for the event: the same ID and the same time.
bool backs(const TimelineElement& entry, const EventElement& event) {
    return entry.id() == event.mediaID() && entry.dateTime().equals(event.dateTime());
}

// The iterator stands on an entry of a timeline page whose items reach its offset.
bool isReadableEntry(const TrackIterator& timeline) {
    return timeline.isValid();
}

// A read that fails is tried again this many times in all before the page counts as lost.
constexpr int kReferenceReadTries = 3;

// Seeks the timeline iterator to the event's reference. A page that cannot be read is no
// timeline page the reference can be checked against: the iterator is left on no entry, so
// the event is looked for in the timeline instead, and the open loses at most the events that
// lead only there (the page may be an old timeline page a bad sector took with it).
void seekReference(Storage& storage, TrackIterator& timeline, const EventElement& event) {
    const PagePosition reference = event.timelinePosition();
    for (int attempt = 1;; ++attempt) {
        try {
            timeline.seek(reference);
            return;
        } catch (const foundation::SystemException& error) {
            if (attempt == kReferenceReadTries) {
                correctionLog(storage, error);
                foundation::FormatableBuffer<128> line(
                    "[CORRECTION] EVNT %llu timeline position (%u, %u) unreadable",
                    static_cast<unsigned long long>(event.mediaID()), reference.page, reference.offset);
                correctionLog(storage, line.text());
                timeline.seek({});
                return;
            }
        }
    }
}

}  // namespace

bool recover(Storage& storage, const EventTrackCut& cutEventsAfter) {
    TimelineElement last;
    const std::uint64_t before = lastTimelineId(storage, last);
    foundation::tracePrintf("BEFORE RECOVERY LAST TIMELINE ID : %" PRIu64 "  ", before);
    if (before != 0) {
        foundation::traceObject("BEFORE LAST TIMELINE DATE/TIME : ", &last.dateTime());
    }
    {
        StorageRecoverer recoverer(storage);
        recoverer.recover();
    }
    const std::uint64_t after = lastTimelineId(storage, last);
    foundation::tracePrintf("AFTER RECOVERY LAST TIMELINE ID : %" PRIu64 "  ", after);
    if (after != 0) {
        foundation::traceObject("AFTER LAST TIMELINE DATE/TIME : ", &last.dateTime());
    }
    const std::uint64_t valid = firstValidEventItemAfterRecovery(storage, before);
    if (cutEventsAfter) {
        cutEventsAfter(valid);
    } else {
        cutEventTrackAfter(storage, valid);
    }
    return true;
}

std::uint64_t firstValidEventItemAfterRecovery(Storage& storage, std::uint64_t startId) {
    StorageUtility utility(storage);
    if (utility.isEmpty(PageType::Event)) {
        foundation::tracePrintf("[%s,%s,%d] NO EVENT TRACK !! ", "..\\util\\StorageCorrector",
                                "StorageCorrector::firstValidEventItemAfterRecovery", 244);
        return 0;
    }
    std::uint64_t validEventId = startId;
    bool found = false;
    TrackIterator events(storage, PageType::Event);
    TrackIterator timeline(storage, PageType::Timeline);
    events.toLast();
    timeline.toLast();
    PagePosition resume = timeline.position();
    foundation::tracePrintf("\n\nstartID : %" PRIu64, startId);
    EventElement event;
    TimelineElement entry;
    Page eventPage(storage.superBlock(), storage.pageCache());
    while (events.isValid()) {
        events.read(event);
        const PagePosition reference = event.timelinePosition();
        foundation::tracePrintf("\nee.mediaID : %" PRIu64 ", ee.timelinePos(%u,%u)", event.mediaID(),
                                reference.page, reference.offset);
        if (event.mediaID() < startId) {
            foundation::tracePrintf("Break ee.mediaID() : %" PRIu64
                                    ", ee.timelinePos(%u,%u), startID : %" PRIu64,
                                    event.mediaID(), reference.page, reference.offset, startId);
            break;
        }
        seekReference(storage, timeline, event);
        if (isReadableEntry(timeline)) {
            timeline.read(entry);
            const bool sharesChannel =
                entry.channelMask() == 0 || (entry.channelMask() & event.channel()) != 0;
            if (backs(entry, event) && sharesChannel) {
                foundation::tracePrintf("match Event validEventID : %" PRIu64 ", ee.mediaID : %" PRIu64,
                                        validEventId, event.mediaID());
                foundation::tracePrintf("match Event timeline Pos.(%u,%u)", reference.page, reference.offset);
                foundation::traceObject("match Event DateTime : ", &event.dateTime());
                if (!found) {
                    foundation::tracePrintf("-validEventID : %" PRIu64 " => %" PRIu64, validEventId,
                                            event.mediaID());
                    validEventId = event.mediaID();
                    found = true;
                }
                break;
            }
            foundation::tracePrintf("Not Found last Event ee.mediaID : %" PRIu64, event.mediaID());
        } else {
            foundation::tracePrintf("NOT LOADABLE.. Search Previous Event Item, ee.mediaID : %" PRIu64
                                    ", timelinePos.(%u,%u)",
                                    event.mediaID(), reference.page, reference.offset);
            foundation::traceObject("  ", &event.dateTime());
            foundation::tracePrintf("timelinePos (%u,%u)", resume.page, resume.offset);
            timeline.seek(resume);
            while (timeline.isValid()) {
                timeline.read(entry);
                if (entry.id() < event.mediaID()) {
                    foundation::tracePrintf("BREAK te.mediaID() : %" PRIu64 ", ee.mediaID(): %" PRIu64
                                            " - will remove ee",
                                            entry.id(), event.mediaID());
                    break;
                }
                if (backs(entry, event)) {
                    const PagePosition at = events.position();
                    eventPage.load(at.page, false);
                    foundation::tracePrintf(
                        "Event Page : %u , Offset : %u - set TimelinePos. (%u,%u) -> (%u,%u)", at.page,
                        at.offset, reference.page, reference.offset, timeline.position().page,
                        timeline.position().offset);
                    event.setTimelinePosition(timeline.position());
                    eventPage.checkItemSpan(at.offset, EventElement::kSize);
                    event.writeAt(eventPage.buffer(), at.offset);
                    // Written whole and at once: the repair goes round the journal.
                    eventPage.saveAll();
                    eventPage.release();
                    resume = timeline.position();
                    if (!found) {
                        foundation::tracePrintf("validEventID : %" PRIu64 " => %" PRIu64, validEventId,
                                                event.mediaID());
                        validEventId = event.mediaID();
                        found = true;
                    }
                    break;
                }
                timeline.previous();
            }
        }
        events.previous();
    }
    return validEventId;
}

}  // namespace correction
}  // namespace storage
