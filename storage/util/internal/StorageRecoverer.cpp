/*
 * Brings a storage's two indexes back in line with its media track after a crash: first the
 * timeline gets entries for the media frames behind its last one, then the recording table is
 * extended from the timeline. The start of each pass is found by comparing what the index last
 * recorded with the track it is built from, so an index that is already complete is left alone.
 * Frames that cannot be indexed, because they are cut short, fail on the way or find no free page,
 * are removed from the media track instead. The timeline pass leaves two things for the table
 * pass: whether it started from an empty timeline, and the section of each entry it wrote. That,
 * and the table being read from timeline entries, fixes the order of the two.
 */
#include "storage/util/internal/StorageRecoverer.h"

#include <cinttypes>

#include "foundation/Exception.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/TrackIterator.h"
#include "storage/util/internal/RecoveryLog.h"

namespace storage {

namespace {

// How far back the timeline's recovery looks for a camera's last entry: a frame after the
// crash continues a group whose key frame is that close or is not indexed.
constexpr std::size_t kContinuityLookBack = 4096;

constexpr int kRecoveryLogInfo = 2;
constexpr int kRecoveryLogWarning = 1;

// The page fills the upper 32 bits and the offset the lower 32, so two positions never share a
// key: page 3, offset 128 gives 3 * 4294967296 + 128 = 12884902016. The page must be widened
// before the shift, or it would be shifted out of a 32-bit value.
std::uint64_t positionKey(const PagePosition& position) {
    return (std::uint64_t{position.page} << 32) | position.offset;
}

// A track that is not in the track list yields 0, which the callers pass on to init as the last
// page.
std::uint32_t lastPageOf(Storage& storage, PageType type) {
    TrackListItem item;
    return storage.findTrack(type, item) ? item.lastPage() : 0;
}

}  // namespace

StorageRecoverer::StorageRecoverer(Storage& storage)
    : _storage(storage), _utility(storage), _recoveryUtil(storage) {}

StorageRecoverer::~StorageRecoverer() = default;

void StorageRecoverer::recover() {
    recoverTimeline();
    recoverRecordingTable();
    // The section followed the pages only while they were read back.
    _storage.setRecordingSectionID(0);
}

// Answers 0 for a track without a readable last element, so callers can compare the result as an
// ID that lies before the others.
std::uint64_t StorageRecoverer::lastItemID(PageType type, IRecordable& record) {
    return _utility.readLastElement(type, record) ? record.id() : 0;
}

// The number is tested before the header is loaded, because it comes from a timeline entry and may
// lie outside the storage. An invalid number counts as not media, which sends the callers to a
// search by ID.
bool StorageRecoverer::isNotMediaPage(std::uint32_t pageNumber) {
    if (!_storage.superBlock().isValidPageNumber(pageNumber)) {
        return true;
    }
    Page header(_storage.superBlock(), _storage.pageCache());
    header.loadHeader(pageNumber, true);
    return header.type() != PageType::Media;
}

// Walks back from the newest entry, so the result is either 0 or an ID above floor. With floor 500
// and entries 498, 501 (kind 3) and 503 on a media page the answer is 503; were 503 of kind 3 as
// well, the walk would reach 498 and answer 0.
std::uint64_t StorageRecoverer::lastIndexedMediaID(std::uint64_t floor) {
    TrackIterator timeline(_storage, PageType::Timeline);
    TimelineElement entry;
    timeline.toLast();
    while (timeline.isValid()) {
        timeline.read(entry);
        if (entry.id() <= floor) {
            return 0;
        }
        if (entry.kind() != 3 && !isNotMediaPage(entry.mediaPosition().page)) {
            return entry.id();
        }
        timeline.previous();
    }
    return 0;
}

// Compares the last IDs of both tracks. Media 120 against timeline 115 means frames 116 to 120 may
// lack entries, so true; equal IDs mean nothing is left to index. A timeline that is ahead is
// accepted only if none of its entries past the last frame points into a media page.
bool StorageRecoverer::isTimelineRecoverable() {
    if (_utility.isEmpty(PageType::Media)) {
        return false;
    }
    if (_utility.isEmpty(PageType::Timeline)) {
        return true;
    }
    MediaElement frame;
    TimelineElement entry;
    const std::uint64_t media = lastItemID(PageType::Media, frame);
    const std::uint64_t timeline = lastItemID(PageType::Timeline, entry);
    if (media >= timeline) {
        return media > timeline;
    }
    // Text-in lines and kept pre-event frames take IDs after the last media frame: only an
    // entry that indexes a frame of the media track may not pass it.
    if (lastIndexedMediaID(media) > media) {
        recoveryLog(_storage, kRecoveryLogInfo, "Timeline Page Item is Invalid");
        // recoverTimeline makes this test before its try block, so the exception leaves recover()
        // and does not lead to a cut of the media track.
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return false;
}

// Finds the first frame the timeline does not index yet. If the last entry's position still holds
// the frame with that entry's ID, the start is simply the position after it; otherwise the frame
// is searched by ID. The result is null when the search finds no later frame.
PagePosition StorageRecoverer::timelineRecoveryStart() {
    if (_utility.isEmpty(PageType::Timeline)) {
        return _utility.firstPosition(PageType::Media);
    }
    TimelineElement last;
    _utility.readLastElement(PageType::Timeline, last);
    const PagePosition indexed = last.mediaPosition();
    if (isNotMediaPage(indexed.page)) {
        return findMediaPositionAfter(last.id());
    }
    // A page freed and reused by the media track since holds other frames at that offset.
    Page page(_storage.superBlock(), _storage.pageCache());
    page.load(indexed.page, true);
    MediaElement frame;
    // The offset comes from the timeline and is not known to fit this page, so it must lie between
    // the first and last item and leave room for a whole frame header before readAt touches the
    // buffer. The sum is taken in 64 bits so that a large offset cannot wrap.
    const bool holdsFrame = page.itemCount() != 0 && indexed.offset >= page.firstItemOffset() &&
                            indexed.offset <= page.lastItemOffset() &&
                            std::uint64_t{indexed.offset} + MediaElement::kHeaderSize <= page.pageSize();
    if (holdsFrame) {
        frame.readAt(page.buffer(), indexed.offset);
    }
    page.release();
    if (!holdsFrame || frame.id() != last.id()) {
        return findMediaPositionAfter(last.id());
    }
    return _utility.nextPosition(indexed, &frame);
}

// Goes back from the last media page to one that starts at or before the ID, and steps one page
// forward if the ID falls in the gap behind it. With pages holding 41-80 and 90-120, ID 60 gives
// the first page, and ID 85 goes back to the first and then forward to the second. The page
// returned may end exactly at the ID, so the caller must be ready to look at the next one. 0 means
// there is no such page.
std::uint32_t StorageRecoverer::findMediaPageAfter(std::uint64_t id) {
    Page page(_storage.superBlock(), _storage.pageCache());
    // The header's type and checksum do not stop the search: the links are tested as it goes.
    _utility.isLastPageValid(page, PageType::Media);
    if (!page.isLoaded()) {
        return 0;
    }
    std::uint32_t steps = 0;
    while (page.firstItemID() > id && page.previous() != 0) {
        // A chain longer than the number of pages must have visited one twice, so damaged links
        // that form a loop end in an exception and not in an endless search.
        if (++steps > _storage.superBlock().pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        _utility.loadPreviousPage(page);
    }
    if (page.lastItemID() < id) {
        if (page.next() == 0) {
            return 0;
        }
        _utility.loadNextPage(page);
    }
    return page.pageNumber();
}

// Gives the position of the first frame whose ID is greater than id, or null when there is none.
// If the media track itself starts after id, the whole track follows and its first position is the
// answer.
PagePosition StorageRecoverer::findMediaPositionAfter(std::uint64_t id) {
    MediaElement frame;
    if (!_utility.readFirstElement(PageType::Media, frame)) {
        return {};
    }
    const std::uint64_t first = frame.id();
    if (first > id) {
        const PagePosition position = _utility.firstPosition(PageType::Media);
        recoveryLog(_storage, kRecoveryLogInfo, "findMediaPositionAfter(%" PRIu64 ")", id);
        recoveryLog(_storage, kRecoveryLogInfo, "MediaTrackFirstItemID(%" PRIu64 ")", first);
        recoveryLog(_storage, kRecoveryLogInfo, "MediaTrackFirstPosition((%u,%u)", position.page,
                    position.offset);
        return position;
    }
    const std::uint32_t number = findMediaPageAfter(id);
    if (number == 0) {
        return {};
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    page.load(number, true);
    if (page.type() != PageType::Media) {
        return {};
    }
    const std::uint64_t pageSize = page.pageSize();
    std::uint64_t offset = page.firstItemOffset();
    // Three limits hold the walk inside the page, since each step relies on a size read from the
    // frame itself: the item count, the last item's offset and room for a full header. The 64-bit
    // offset keeps a huge size from wrapping round to a small one.
    for (std::uint32_t walked = 0; walked < page.itemCount() && offset <= page.lastItemOffset() &&
                                   offset + MediaElement::kHeaderSize <= pageSize;
         ++walked) {
        frame.readAt(page.buffer(), offset);
        if (frame.id() > id) {
            return {number, static_cast<std::uint32_t>(offset)};
        }
        offset += frame.size();
    }
    // Every frame of the page is at or before the ID: the next one starts the following page.
    if (page.next() == 0) {
        return {};
    }
    _utility.loadNextPage(page);
    // An empty page, or one that does not continue with higher IDs, gives no start.
    if (page.itemCount() == 0 || page.firstItemID() <= id) {
        return {};
    }
    return {page.pageNumber(), page.firstItemOffset()};
}

// Writes an entry for each frame from the recovery start on, until the media track ends, a frame
// is not wholly on the medium, or an exception stops it. Entries written before a stop are kept
// and flushed.
void StorageRecoverer::recoverTimeline() {
    if (!isTimelineRecoverable()) {
        recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] no need to recover timeline");
        return;
    }
    Timeline timeline(_storage);
    timeline.init(_storage, true, lastPageOf(_storage, PageType::Timeline));
    // Without a free page the timeline is not extended. The media track is cut at the first
    // unindexed frame instead, which makes both tracks end together again.
    if (_storage.freePageCount() == 0) {
        const PagePosition start = timelineRecoveryStart();
        _recoveryUtil.fix(start);
        timeline.close(true);
        recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] timeline throw away media pages from (%u, %u)",
                    start.page, start.offset);
        return;
    }
    // Must be taken before the first write, after which the timeline is no longer empty.
    // dropTableOfLostTimeline relies on it.
    _timelineRebuiltWhole = _utility.isEmpty(PageType::Timeline);
    timeline.scanEarlierEntries(kContinuityLookBack);
    MediaTrackIterator media(_storage);
    int recovered = 0;
    PagePosition last;
    try {
        const PagePosition start = timelineRecoveryStart();
        recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] recovery timeline from media (%u, %u)",
                    start.page, start.offset);
        media.seek(start);
        MediaElement frame;
        TimelineElement entry;
        while (media.isValid()) {
            const std::uint32_t section = media.pageSectionID();
            _storage.setRecordingSectionID(section);
            media.read(frame);
            const PagePosition at = media.position();
            if (!mediumHoldsFrame(at, frame)) {
                // Bytes past the medium's end read as zeros: the frame was cut, and the ones
                // after it were never on the medium.
                recoveryLog(_storage, kRecoveryLogWarning,
                            "[RECOVERY] frame at (%u, %u) runs past the end of the medium", at.page,
                            at.offset);
                _recoveryUtil.fix(at);
                break;
            }
            // A timeline that would need a page when none is free must not make the storage
            // overwrite its own tracks in the middle of the open.
            if (!timeline.fits(entry) && _storage.freePageCount() == 0) {
                throw OndrelException(OndrelException::kNotEnoughSpace);
            }
            last = timeline.write(frame, at, entry);
            // Section 0 need not be stored, as sectionOf answers 0 for a position it does not
            // find. A null position stands for no entry and would give a useless key.
            if (section != 0 && !last.isNull()) {
                _rebuiltSections[positionKey(last)] = section;
            }
            if (recovered == 0) {
                recoveryLog(_storage, kRecoveryLogInfo,
                            "[RECOVERY] timeline recovery start position (%u, %u)", last.page, last.offset);
            }
            ++recovered;
            media.next();
        }
    } catch (const foundation::Exception& error) {
        recoveryLog(_storage, kRecoveryLogWarning, "[RECOVERY] exception when timeline recovery: %s",
                    error.getMessage());
        // The frame that failed and all after it leave the media track.
        _recoveryUtil.fix(media.position());
    }
    timeline.flushCurrentPage();
    timeline.close(true);
    recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] timeline %d items recovered. last position (%u, %u)",
                recovered, last.page, last.offset);
}

// Dry run of recoverTimeline: frames are put to admit in place of write, and the timeline is
// closed without being flushed. The loop ends at the first frame that would change the storage, be
// it by a new entry or by a cut.
bool StorageRecoverer::wouldRecoverTimeline() {
    if (!isTimelineRecoverable()) {
        return false;
    }
    if (_storage.freePageCount() == 0) {
        // The frames after the timeline's end are cut instead.
        return true;
    }
    Timeline timeline(_storage);
    timeline.init(_storage, false, lastPageOf(_storage, PageType::Timeline));
    timeline.scanLastPage();
    timeline.scanEarlierEntries(kContinuityLookBack);
    MediaTrackIterator media(_storage);
    media.seek(timelineRecoveryStart());
    MediaElement frame;
    bool changes = false;
    while (media.isValid() && !changes) {
        media.read(frame);
        changes = !mediumHoldsFrame(media.position(), frame) || timeline.admit(frame);
        media.next();
    }
    timeline.close(false);
    return changes;
}

// Tests by size alone whether the frame's bytes can all be on the medium. With a page size of
// 65536, a frame at offset 65000 with 1000 bytes of payload ends at 65000 + 64 + 1000 = 66064, so
// 528 bytes run on. The next page must then be present up to its byte 128 + 528 = 656.
bool StorageRecoverer::mediumHoldsFrame(const PagePosition& at, const MediaElement& frame) {
    constexpr std::uint64_t kMediaHeader = 64;
    constexpr std::uint64_t kItemArea = 128;
    SuperBlock& superBlock = _storage.superBlock();
    const std::uint64_t medium = _storage.mediumSize();
    const std::uint64_t pageSize = superBlock.pageSize();
    const std::uint64_t end = std::uint64_t{at.offset} + kMediaHeader + frame.payloadSize();
    // A frame that ends within its page needs the medium to reach only to the frame's end; the
    // rest of the page may be missing.
    if (end <= pageSize) {
        return superBlock.pageOffset(at.page) + end <= medium;
    }
    if (superBlock.pageOffset(at.page) + pageSize > medium) {
        return false;
    }
    // The payload runs on into the next page.
    Page page(superBlock, _storage.pageCache());
    page.loadHeader(at.page, _storage.isReadOnly());
    const std::uint32_t next = page.next();
    return superBlock.isValidPageNumber(next) &&
           superBlock.pageOffset(next) + kItemArea + (end - pageSize) <= medium;
}

// Looks for the first kind 0 timeline entry whose time differs from that of the table's last
// element. If the table ends at 10:00:00 and the entries from there read 10:00:00, 10:00:00 and
// 10:00:05, the third is the start, and previous and time describe the second. Entries of other
// kinds are passed over. With an empty table both output arguments stay as the caller set them.
PagePosition StorageRecoverer::recordingTableRecoveryStart(PagePosition& previous,
                                                           foundation::DateTime& time) {
    if (_utility.isEmpty(PageType::RecordingTable)) {
        return _utility.firstPosition(PageType::Timeline);
    }
    RecordingTableElement element;
    _utility.readLastElement(PageType::RecordingTable, element);
    previous = element.position();
    time = element.dateTime();
    TrackIterator timeline(_storage, PageType::Timeline);
    TimelineElement entry;
    timeline.seek(element.position());
    while (timeline.isValid()) {
        timeline.read(entry);
        if (entry.kind() == 0) {
            if (!entry.dateTime().equals(element.dateTime())) {
                break;
            }
            previous = timeline.position();
            time = entry.dateTime();
        }
        timeline.next();
    }
    // Past the timeline's end, or a position the timeline no longer holds: nothing follows.
    return timeline.isValid() ? timeline.position() : PagePosition{};
}

// The previous position and time found here are discarded; recoverRecordingTable works them out
// again for its own use.
bool StorageRecoverer::isRecordingTableRecoverable() {
    if (_utility.isEmpty(PageType::Timeline)) {
        return false;
    }
    if (_utility.isEmpty(PageType::RecordingTable)) {
        return true;
    }
    PagePosition previous;
    foundation::DateTime time = foundation::DateTime::unset();
    return _storage.superBlock().isValidPosition(recordingTableRecoveryStart(previous, time));
}

// The section named by the timeline page wins; the one noted while the entry was rebuilt is used
// only when the page has none.
std::uint32_t StorageRecoverer::sectionOf(const PagePosition& timelinePosition,
                                          std::uint32_t pageSection) const {
    if (pageSection != 0) {
        return pageSection;
    }
    const auto found = _rebuiltSections.find(positionKey(timelinePosition));
    return found != _rebuiltSections.end() ? found->second : 0;
}

// Has to run before the table is tested: once emptied, the table counts as recoverable and is
// rebuilt from the timeline's first position. Otherwise its last element would be looked up at a
// position in a timeline that has since been written anew.
void StorageRecoverer::dropTableOfLostTimeline() {
    if (!_timelineRebuiltWhole || _utility.isEmpty(PageType::Timeline) ||
        _utility.isEmpty(PageType::RecordingTable)) {
        return;
    }
    recoveryLog(_storage, kRecoveryLogWarning,
                "[RECOVERY] the recording table indexes a timeline that was lost: rebuilt whole");
    RecordingTable table(_storage);
    table.init(_storage, true, lastPageOf(_storage, PageType::RecordingTable));
    RecordingTableElement scratch;
    table.truncateAfter(0, scratch);
    table.close(true);
}

void StorageRecoverer::recoverRecordingTable() {
    dropTableOfLostTimeline();
    if (!isRecordingTableRecoverable()) {
        recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] no need to recover recording table");
        return;
    }
    PagePosition previous;
    foundation::DateTime time = foundation::DateTime::unset();
    const PagePosition start = recordingTableRecoveryStart(previous, time);
    recoveryLog(_storage, kRecoveryLogInfo,
                "[RECOVERY] recovery recording table from timeline (%u, %u) prev (%u, %u)", start.page,
                start.offset, previous.page, previous.offset);
    RecordingTable table(_storage);
    // The table resumes from the last entry it already covers, or from a null position and an
    // unset time when it is empty.
    table.reinit(_storage, time, previous);
    TrackIterator timeline(_storage, PageType::Timeline);
    TimelineElement entry;
    int updated = 0;
    timeline.seek(start);
    while (timeline.isValid()) {
        // Set before the entry is handed to the table, so that the storage's current section
        // belongs to this entry and not to the one before.
        _storage.setRecordingSectionID(sectionOf(timeline.position(), timeline.pageSectionID()));
        timeline.read(entry);
        table.noteItem(entry);
        if (entry.kind() == 0) {
            table.recordItem(entry, timeline.position());
        }
        // Counts the timeline entries gone through, of whatever kind, so the logged number can
        // exceed the number of kind 0 entries recorded.
        ++updated;
        timeline.next();
    }
    table.finishRecording();
    table.flushCurrentPage();
    table.close(true);
    recoveryLog(_storage, kRecoveryLogInfo, "[RECOVERY] recording table %d items updated", updated);
}

}  // namespace storage
