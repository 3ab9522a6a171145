#include "storage/util/StorageCorrector.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/BadTrack.h"
#include "storage/EventElement.h"
#include "storage/InfoTrack.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/TextInElement.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/transaction/ITransactionHandler.h"
#include "storage/transaction/JournalingTransactionHandler.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/FirstPageCorrector.h"
#include "storage/util/LastPageCorrector.h"
#include "storage/util/LonePageCorrector.h"
#include "storage/util/RecordingTableTailCorrector.h"
#include "storage/util/StorageValidator.h"
#include "storage/util/TrackIterator.h"
#include "storage/util/UnreadablePageCorrector.h"
#include "storage/util/internal/RecoveryStep.h"
#include "storage/util/internal/StorageRecoverer.h"

namespace storage {

namespace {

constexpr std::size_t kCorrectionLineSize = 256;
constexpr std::uint64_t kAllIds = std::numeric_limits<std::uint64_t>::max();

unsigned long long wideId(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

std::string textOfError(const foundation::Exception& error) {
    foundation::FormatableString text;
    error.toString(text);
    return text.str();
}

}  // namespace

StorageCorrector::StorageCorrector(Storage& storage)
    : _storage(storage),
      _workPage(storage.superBlock(), storage.pageCache()),
      _mediaPage(storage.superBlock(), storage.pageCache()),
      _textInPage(storage.superBlock(), storage.pageCache()),
      _recordingTablePage(storage.superBlock(), storage.pageCache()),
      _eventPage(storage.superBlock(), storage.pageCache()),
      _preEventPage(storage.superBlock(), storage.pageCache()),
      _utility(storage),
      _trackCorrector(storage) {}

StorageCorrector::~StorageCorrector() {
    releasePages();
}

void StorageCorrector::releasePages() {
    for (Page* page :
         {&_workPage, &_mediaPage, &_textInPage, &_recordingTablePage, &_eventPage, &_preEventPage}) {
        page->release();
    }
}

void StorageCorrector::log(std::string_view text) {
    foundation::FormatableBuffer<kCorrectionLineSize> line("[CORRECTION] %.*s", static_cast<int>(text.size()),
                                                           text.data());
    _storage.logInfo(line.text(), true);
}

void StorageCorrector::logError(std::string_view text) {
    foundation::FormatableBuffer<kCorrectionLineSize> line("[CORRECTION] %.*s", static_cast<int>(text.size()),
                                                           text.data());
    _storage.logError(line.text(), true);
}

void StorageCorrector::checkAt(bool holds, int line, const char* condition) {
    if (assertionsEnabled && !holds) {
        throw foundation::AssertionFailException(std::source_location::current().file_name(), line,
                                                 "StorageCorrector::truncatePreEventItemAtOnePageTimeline",
                                                 condition);
    }
}

// ---- what the open calls ----

bool StorageCorrector::check() {
    return StorageValidator(_storage).isValid();
}

bool StorageCorrector::holdsUnindexedRecords() {
    try {
        StorageRecoverer recoverer(_storage);
        if (recoverer.wouldRecoverTimeline()) {
            log("media frames follow the timeline's last entry");
            return true;
        }
        // A storage written without a table (by a writer that keeps none) is not a crash's.
        if (!_utility.isEmpty(PageType::RecordingTable) && recoverer.isRecordingTableRecoverable()) {
            log("timeline entries follow the recording table's last element");
            return true;
        }
        EventElement lastEvent;
        TimelineElement lastEntry;
        if (_storage.superBlock().hasTrack(PageType::Event) &&
            _utility.readLastElement(PageType::Event, lastEvent) &&
            _utility.readLastElement(PageType::Timeline, lastEntry) && lastEvent.mediaID() > lastEntry.id()) {
            log("an event names a frame after the timeline's end");
            return true;
        }
    } catch (const foundation::Exception& error) {
        // What the recovery cannot judge, a look cannot show as it would be kept.
        logError(textOfError(error));
        return true;
    }
    return false;
}

bool StorageCorrector::correct(bool recoverToo) {
    if (!correction()) {
        return false;
    }
    return recoverToo ? recover() : true;
}

bool StorageCorrector::recover() {
    // The events past the newest one the timeline still backs go by this corrector's own cut.
    return correction::recover(_storage, [this](std::uint64_t validEventId) {
        EventElement scratch;
        _trackCorrector.truncateAfter(_eventPage, PageType::Event, validEventId, scratch, 0);
    });
}

std::uint64_t StorageCorrector::nextTimelineId() {
    TimelineElement last;
    if (_storage.superBlock().hasTrack(PageType::Timeline) &&
        _utility.readLastElement(PageType::Timeline, last)) {
        return last.id() + 1;
    }
    return _storage.superBlock().firstTimelineId();
}

bool StorageCorrector::isDataTrack(PageType type) {
    return type != PageType::FreePageList && type != PageType::Journal && type != PageType::Log &&
           type != PageType::Info;
}

bool StorageCorrector::isEmpty() {
    // Text-in lines are recordings of their own: a storage holding only them is not empty.
    return _utility.isEmpty(PageType::Media) && _utility.isEmpty(PageType::PreEvent) &&
           _utility.isEmpty(PageType::TextIn);
}

// ---- the repair ----

bool StorageCorrector::correction() {
    bool done = false;
    try {
        rollbackTransaction();
        {
            // The load reads both registers whole, recorded or empty storage alike.
            UnreadablePageCorrector unreadable(_storage);
            // The description's earlier pages hold nothing an open reads, but the first-page
            // correction does: an unreadable one would fail the repair.
            unreadable.correct(PageType::Info);
            unreadable.replaceLonePage(PageType::Info, static_cast<std::uint32_t>(InfoElement::kSize));
            unreadable.replaceLonePage(PageType::Bad, static_cast<std::uint32_t>(BadElement().size()));
        }
        dropTracksPastTheEnd();
        if (isEmpty()) {
            deleteDataTracks();
            log("empty");
            done = true;
        } else {
            AssertionsEnabledScope flag;
            std::optional<IdWindow> textInLoss;
            {
                // Before the end correctors: an unreadable page next to a track's first page
                // would make that page look stale to them.
                UnreadablePageCorrector unreadable(_storage);
                // The table and the events before the timeline, the timeline before the tracks
                // it indexes: a timeline cut rewrites the table and the events, whose walks a
                // hole would end, and the media and text-in cuts rewrite the timeline.
                unreadable.correct(PageType::RecordingTable);
                unreadable.correct(PageType::Event);
                unreadable.correct(PageType::Timeline);
                unreadable.correct(PageType::Media);
                unreadable.correct(PageType::PreEvent);
                unreadable.correct(PageType::TextIn);
                textInLoss = unreadable.textInLoss();
            }
            {
                FirstPageCorrector firstPages(_storage);
                firstPages.correct();
            }
            {
                LonePageCorrector lonePages(_storage);
                lonePages.correct();
            }
            {
                LastPageCorrector lastPages(_storage);
                lastPages.correct();
                widenWindow(textInLoss, lastPages.textInLoss());
            }
            // Before the cuts that follow the timeline's ends.
            if (textInLoss) {
                unlinkLostTextInEntries(*textInLoss);
            }
            // Also when this repair unlinked nothing: one stopped after its unlinks left them.
            trimUnlinkedTimelineEnds();
            correctPreEvent();
            correctMedia();
            done = true;
        }
    } catch (const OndrelException& error) {
        try {
            logError("Correction OndrelException");
            logError(textOfError(error));
        } catch (...) {
            // The log itself failed: the false result still tells the open.
        }
    } catch (const foundation::Exception& error) {
        try {
            logError("Correction Exception");
            logError(textOfError(error));
        } catch (...) {
            // As above.
        }
    } catch (...) {
        try {
            logError("Correction unknownException");
        } catch (...) {
            // As above.
        }
    }
    releasePages();
    return done;
}

void StorageCorrector::rollbackTransaction() {
    auto* journal = dynamic_cast<JournalingTransactionHandler*>(&_storage.transactionHandler());
    const bool hadEntries = journal != nullptr && journal->hasEntries();
    _storage.transactionHandler().rollback();
    if (hadEntries) {
        // The roll-back changed the free list after it was tidied at init: tidy it again, so
        // that the next open finds nothing left to rewrite.
        _storage.freePageAllocator().init(_storage);
    }
}

// A container cut right after the superblock first named a track's page, before that page was
// written, names a page that lies past the medium's end or was never written (a header of
// zeros, which no written page has: its checksum is never 0): the track holds nothing yet.
bool StorageCorrector::isUnwrittenLonePage(const TrackListItem& entry) {
    SuperBlock& superBlock = _storage.superBlock();
    if (!isDataTrack(entry.type()) || !entry.isSinglePage() ||
        !superBlock.isValidPageNumber(entry.firstPage())) {
        return false;
    }
    if (superBlock.pageOffset(entry.firstPage()) >= _storage.mediumSize()) {
        return true;
    }
    Page page(superBlock, _storage.pageCache());
    try {
        page.loadHeader(entry.firstPage(), true);
    } catch (const foundation::Exception& error) {
        // An unreadable page is the unreadable-page repair's.
        logError(textOfError(error));
        return false;
    }
    constexpr std::string_view kNoType("\0\0\0\0", 4);
    return page.type() == PageType(kNoType) && page.checksum() == 0 && page.next() == 0 &&
           page.itemCount() == 0;
}

void StorageCorrector::dropTracksPastTheEnd() {
    SuperBlock& superBlock = _storage.superBlock();
    std::vector<TrackListItem> unwritten;
    for (std::uint32_t index = 0; index < superBlock.trackCount(); ++index) {
        TrackListItem entry;
        if (superBlock.readTrack(index, entry) && isUnwrittenLonePage(entry)) {
            unwritten.push_back(entry);
        }
    }
    for (const TrackListItem& entry : unwritten) {
        foundation::FormatableBuffer<kCorrectionLineSize> line(
            "%s names page %u, never written: the track holds nothing", entry.type().text().c_str(),
            entry.firstPage());
        log(line.text());
        superBlock.removeTrack(entry.type());
        superBlock.flush();
        _storage.removeTrack(entry.type());
    }
}

void StorageCorrector::deleteDataTracks() {
    SuperBlock& superBlock = _storage.superBlock();
    std::vector<PageType> types;
    for (std::uint32_t index = 0; index < superBlock.trackCount(); ++index) {
        TrackListItem entry;
        if (superBlock.readTrack(index, entry)) {
            types.push_back(entry.type());
        }
    }
    for (const PageType& type : types) {
        // The register of failed pages outlives the recordings: without it those pages would
        // be handed out again.
        if (isDataTrack(type) && type != PageType::Bad && superBlock.hasTrack(type)) {
            _trackCorrector.deleteWholeTrack(type);
        }
    }
}

void StorageCorrector::loadTrackLastPage(PageType type, Page& page) {
    page.release();
    _utility.loadLastPage(page, type, false);
    foundation::FormatableBuffer<kCorrectionLineSize> line(
        "load last page:%s last position:(%u, %u) last id:%llu", type.text().c_str(), page.pageNumber(),
        page.lastItemOffset(), wideId(page.lastItemID()));
    log(line.text());
}

void StorageCorrector::correctPreEvent() {
    correctPreEventLastPage();
    truncateBeforeTimeline();
}

void StorageCorrector::correctPreEventLastPage() {
    _lastPreEventRead = false;
    if (_utility.isEmpty(PageType::PreEvent)) {
        return;
    }
    loadTrackLastPage(PageType::PreEvent, _workPage);
    _lastPreEventRead = !_workPage.isEmpty();
    _trackCorrector.truncateLastOverflowedFrame(_workPage, _lastPreEventElement);
    _workPage.release();
}

std::uint64_t StorageCorrector::recordingTableCut(std::uint64_t before) {
    if (_utility.isEmpty(PageType::RecordingTable)) {
        return before;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    _utility.loadFirstPage(page, PageType::RecordingTable, true);
    for (std::uint32_t steps = 0; !RecordingTable::cutPastStops(page, before) && page.next() != 0; ++steps) {
        if (steps > _storage.superBlock().pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        _utility.loadNextPage(page);
    }
    return before;
}

void StorageCorrector::unlinkLostTextInEntries(const IdWindow& window) {
    TimelineTextInEntries(_storage).unlinkOutsideChain(window);
}

void StorageCorrector::trimUnlinkedTimelineEnds() {
    if (!_storage.superBlock().hasTrack(PageType::Timeline)) {
        return;
    }
    TimelineElement entry;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    bool firstUnlinked = false;
    bool lastUnlinked = false;
    try {
        TrackIterator walk(_storage, PageType::Timeline);
        for (walk.toFirst(); walk.isValid() && !first; walk.next()) {
            walk.read(entry);
            if (entry.mediaPosition().isNull()) {
                firstUnlinked = true;
            } else {
                first = entry.id();
            }
        }
        for (walk.toLast(); walk.isValid() && !last; walk.previous()) {
            walk.read(entry);
            if (entry.mediaPosition().isNull()) {
                lastUnlinked = true;
            } else {
                last = entry.id();
            }
        }
    } catch (const foundation::Exception& error) {
        // The cuts that follow judge a timeline that cannot be walked.
        logError(textOfError(error));
        return;
    }
    if (!firstUnlinked && !lastUnlinked) {
        return;
    }
    if (!first || !last) {
        log("no timeline entry names a record: timeline left as it is");
        return;
    }
    if (firstUnlinked) {
        _trackCorrector.truncateBefore(_workPage, PageType::Timeline, *first, entry, 0);
    }
    if (lastUnlinked) {
        _trackCorrector.truncateAfter(_workPage, PageType::Timeline, *last, entry, 0);
    }
}

void StorageCorrector::truncateBeforeTimeline() {
    if (_storage.superBlock().hasTrack(PageType::Timeline) &&
        _utility.readFirstElement(PageType::Timeline, _firstTimelineElement)) {
        const std::uint64_t before = _firstTimelineElement.id();
        foundation::FormatableBuffer<kCorrectionLineSize> line("truncate before %llu", wideId(before));
        log(line.text());
        RecordingTableElement tableElement;
        EventElement eventElement;
        MediaElement mediaElement;
        TextInElement textInElement;
        _trackCorrector.truncateBefore(_recordingTablePage, PageType::RecordingTable,
                                       recordingTableCut(before), tableElement, 0);
        _trackCorrector.truncateBefore(_eventPage, PageType::Event, before, eventElement, 0);
        _trackCorrector.truncateBefore(_mediaPage, PageType::Media, before, mediaElement, 0);
        // A media track wholly before the cut keeps its last page held; nothing reads it here.
        _mediaPage.release();
        _trackCorrector.truncateBefore(_preEventPage, PageType::PreEvent, before, mediaElement, 0);
        _trackCorrector.truncateBefore(_textInPage, PageType::TextIn, before, textInElement, 0);
        return;
    }
    if (!_utility.isEmpty(PageType::PreEvent)) {
        log("delete pre-event track");
        MediaElement mediaElement;
        _trackCorrector.truncateBefore(_preEventPage, PageType::PreEvent, kAllIds, mediaElement, 0);
    }
}

void StorageCorrector::correctMedia() {
    correctMediaLastPage();
    truncateTimelineAfterMedia();
    truncateAfterTimeline();
}

void StorageCorrector::correctMediaLastPage() {
    if (_utility.isEmpty(PageType::Media)) {
        return;
    }
    loadTrackLastPage(PageType::Media, _workPage);
    _trackCorrector.truncateLastOverflowedFrame(_workPage, _lastMediaElement);
    _workPage.release();
}

void StorageCorrector::truncateTimelineAfterMedia() {
    truncatePreEventItemAtOnePageTimeline();
    if (_storage.superBlock().hasTrack(PageType::Media) &&
        _utility.readLastElement(PageType::Media, _lastMediaElement)) {
        _trackCorrector.truncateAfter(_workPage, PageType::Timeline,
                                      timelineEndAfterMedia(_lastMediaElement.id()), _lastTimelineElement, 0);
    }
}

// Text-in lines recorded after the last frame are indexed by the timeline under later IDs, so a
// cut right after the last frame, and the text-in cut after the timeline that follows it, would
// drop them even from a storage closed cleanly. The entries past the last frame are kept when
// every one of them, on the timeline's last page, indexes a text-in line the text-in track still
// holds; an entry of a frame that did not survive (or a run reaching into an earlier page) keeps
// the cut right after the last frame.
std::uint64_t StorageCorrector::timelineEndAfterMedia(std::uint64_t lastMediaId) {
    constexpr std::uint32_t kTextInKind = 3;
    TextInElement lastLine;
    if (!_storage.superBlock().hasTrack(PageType::TextIn) ||
        !_utility.readLastElement(PageType::TextIn, lastLine) || lastLine.id() <= lastMediaId ||
        _utility.isEmpty(PageType::Timeline)) {
        return lastMediaId;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    _utility.loadLastPage(page, PageType::Timeline);
    TimelineElement entry;
    std::uint64_t keptEnd = lastMediaId;
    for (std::uint32_t index = page.checkedItemCount(); index-- > 0;) {
        const std::uint32_t offset = page.itemOffset(index);
        page.checkItemSpan(offset, entry.headerSize());
        entry.readAt(page.buffer(), offset);
        if (entry.id() <= lastMediaId) {
            return keptEnd;
        }
        if (entry.kind() != kTextInKind || entry.id() > lastLine.id() || entry.mediaPosition().isNull()) {
            return lastMediaId;
        }
        keptEnd = std::max(keptEnd, entry.id());
    }
    return lastMediaId;
}

void StorageCorrector::truncateAfterTimeline() {
    if (!_storage.superBlock().hasTrack(PageType::Timeline) ||
        !_utility.readLastElement(PageType::Timeline, _lastTimelineElement)) {
        return;
    }
    const std::uint64_t after = _lastTimelineElement.id();
    foundation::FormatableBuffer<kCorrectionLineSize> line("truncate after %llu", wideId(after));
    log(line.text());
    RecordingTableElement tableElement;
    MediaElement mediaElement;
    TextInElement textInElement;
    _trackCorrector.truncateAfter(_recordingTablePage, PageType::RecordingTable, after, tableElement, 0);
    correctRecordingTableTail();
    _trackCorrector.truncateAfter(_preEventPage, PageType::PreEvent, after, mediaElement, 0);
    _trackCorrector.truncateAfter(_textInPage, PageType::TextIn, after, textInElement, 0);
}

void StorageCorrector::correctRecordingTableTail() {
    _recordingTablePage.release();
    const std::optional<std::uint64_t> cutAfter = RecordingTableTailCorrector(_storage).correct();
    if (cutAfter) {
        RecordingTableElement tableElement;
        _trackCorrector.truncateAfter(_recordingTablePage, PageType::RecordingTable, *cutAfter, tableElement,
                                      0);
    }
}

std::uint64_t StorageCorrector::lastPreEventId() {
    if (_lastPreEventRead) {
        return _lastPreEventElement.id();
    }
    MediaElement last;
    if (_storage.superBlock().hasTrack(PageType::PreEvent) &&
        _utility.readLastElement(PageType::PreEvent, last)) {
        return last.id();
    }
    log("no pre-event item: timeline cut after 0");
    return 0;
}

void StorageCorrector::truncatePreEventItemAtOnePageTimeline() {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem timeline;
    TrackListItem preEvent;
    if (!superBlock.findTrack(PageType::Timeline, timeline) || !timeline.isSinglePage() ||
        !superBlock.findTrack(PageType::PreEvent, preEvent)) {
        return;
    }
    checkAt(timeline.type() == PageType::Timeline, kTimelineEntryLine, "item.type() == PageType::Timeline");
    checkAt(preEvent.type() == PageType::PreEvent, kPreEventEntryLine, "item.type() == PageType::PreEvent");
    // Without a media item there is nothing the timeline could lie behind; the literal test
    // would fail the whole repair of a storage that holds only kept pre-event frames.
    if (_utility.isEmpty(PageType::Media)) {
        return;
    }
    TimelineElement lastEntry;
    const bool timelineFound = _utility.readLastElement(PageType::Timeline, lastEntry);
    checkAt(timelineFound, kLastTimelineFoundLine, "found");
    MediaElement firstMedia;
    const bool mediaFound = _utility.readFirstElement(PageType::Media, firstMedia);
    checkAt(mediaFound, kFirstMediaFoundLine, "found");
    if (!timelineFound || !mediaFound) {
        // Nothing to compare: the case does not apply.
        return;
    }
    foundation::FormatableBuffer<kCorrectionLineSize> ids("te.lastItemID : %llu, media.firstItemID : %llu",
                                                          wideId(lastEntry.id()), wideId(firstMedia.id()));
    log(ids.text());
    if (!(lastEntry.id() < firstMedia.id())) {
        return;
    }
    log("truncate start timeline, PreEvent");
    {
        TrackIterator walk(_storage, PageType::Timeline);
        TimelineElement entry;
        std::uint32_t count = 0;
        for (walk.toFirst(); walk.isValid(); walk.next()) {
            walk.read(entry);
            const PagePosition& position = entry.mediaPosition();
            // An entry a cut left naming no record indexes nothing: playback passes it over.
            if (position.isNull()) {
                continue;
            }
            // The position comes from the medium: page 0 and pages past the count are never read.
            if (!superBlock.isValidPageNumber(position.page)) {
                throw OndrelException(OndrelException::kStorageCorrupted);
            }
            Page header(superBlock, _storage.pageCache());
            header.loadHeader(position.page, true);
            checkAt(header.type() == PageType::PreEvent, kPreEventPageLine,
                    "page.type() == PageType::PreEvent");
            ++count;
            checkAt(count <= kMaximumPreEventEntries, kEntryCountLine, "count <= 8190");
        }
    }
    _trackCorrector.truncateAfter(_workPage, PageType::Timeline, lastPreEventId(), _lastTimelineElement, 0);
    log("truncate end Timeline, PreEvent");
}

}  // namespace storage
