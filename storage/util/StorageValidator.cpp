#include "storage/util/StorageValidator.h"

#include <algorithm>

#include "foundation/Exception.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTableElement.h"
#include "storage/TextInElement.h"
#include "storage/aio/IOException.h"
#include "storage/aio/IoBackend.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/IPagedStorage.h"

namespace storage {

namespace {

// Timeline entry kinds: 0 and 1 index media frames, 3 text-in lines.
constexpr std::uint32_t kVideoEntry = 0;
constexpr std::uint32_t kAudioEntry = 1;
constexpr std::uint32_t kTextInEntry = 3;

bool hasNoPreviousLink(const Page& page) {
    return page.previous() == 0 && page.previousChecksum() == 0;
}

bool hasNoNextLink(const Page& page) {
    return page.next() == 0 && page.nextChecksum() == 0;
}

// Loads a page named by an item read from the storage, read-only; false when the number is
// outside the storage.
bool loadNamedPage(IPagedStorage& storage, Page& page, std::uint32_t number) {
    if (!storage.superBlock().isValidPageNumber(number)) {
        return false;
    }
    page.load(number, true);
    return true;
}

}  // namespace

StorageValidator::StorageValidator(IPagedStorage& storage) : _storage(storage), _utility(storage) {}

bool StorageValidator::isValid() {
    try {
        return isJournalEmpty() && allTrackEndsValid() && chainsOnMedium() && lastFramesWhole() &&
               isTimelineValid() && isRecordingTableValid();
    } catch (const OndrelException&) {
        return false;
    } catch (const foundation::SystemException&) {
        return false;
    }
}

bool StorageValidator::isJournalEmpty() {
    return _utility.isEmpty(PageType::Journal);
}

bool StorageValidator::allTrackEndsValid() {
    SuperBlock& superBlock = _storage.superBlock();
    const std::uint32_t count = superBlock.trackCount();
    for (std::uint32_t index = 0; index < count; ++index) {
        TrackListItem entry;
        if (!superBlock.readTrack(index, entry)) {
            return false;
        }
        if (entry.type() == PageType::FreePageList && _storage.isReadOnly()) {
            // A storage that cannot write never allocates: its open goes on without a free
            // list it cannot read.
            try {
                if (!trackEndsValid(entry)) {
                    return false;
                }
            } catch (const IOException&) {
            }
            continue;
        }
        if (!trackEndsValid(entry)) {
            return false;
        }
    }
    return true;
}

bool StorageValidator::trackEndsValid(const TrackListItem& entry) {
    if (!firstPageUnlinked(entry.firstPage(), entry.type())) {
        return false;
    }
    if (entry.isSinglePage()) {
        Page page(_storage.superBlock(), _storage.pageCache());
        loadTrackEnd(page, entry.type(), entry.firstPage(), entry.firstPageChecksum());
        return hasNoNextLink(page);
    }
    return lastPageUnlinked(entry.lastPage(), entry.type());
}

void StorageValidator::loadTrackEnd(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum) {
    _utility.loadPage(page, type, number, checksum, true);
}

bool StorageValidator::firstPageUnlinked(std::uint32_t page, PageType type) {
    TrackListItem entry;
    if (!_storage.superBlock().findTrack(type, entry) || entry.firstPage() != page) {
        return false;
    }
    Page first(_storage.superBlock(), _storage.pageCache());
    loadTrackEnd(first, type, page, entry.firstPageChecksum());
    return hasNoPreviousLink(first);
}

bool StorageValidator::lastPageUnlinked(std::uint32_t page, PageType type) {
    TrackListItem entry;
    if (!_storage.superBlock().findTrack(type, entry) || entry.lastPage() != page) {
        return false;
    }
    Page last(_storage.superBlock(), _storage.pageCache());
    loadTrackEnd(last, type, page, entry.lastPageChecksum());
    return hasNoNextLink(last);
}

bool StorageValidator::chainsOnMedium() {
    if (_utility.mediumHoldsEveryPage()) {
        return true;
    }
    const std::uint32_t steps = mediumEndsWhole() ? kRecentPages : _storage.superBlock().pageCount();
    for (const PageType& type : {PageType::PreEvent, PageType::Media, PageType::Timeline,
                                 PageType::RecordingTable, PageType::Event, PageType::TextIn}) {
        if (!chainOnMedium(type, steps)) {
            return false;
        }
    }
    return true;
}

bool StorageValidator::mediumEndsWhole() {
    SuperBlock& superBlock = _storage.superBlock();
    const std::uint64_t size = superBlock.readHandle()->size();
    const std::uint64_t firstHeaderEnd = superBlock.pageOffset(1) + page_layout::kHeaderSize;
    if (size < firstHeaderEnd) {
        return true;
    }
    const std::uint64_t held = (size - firstHeaderEnd) / superBlock.pageSize() + 1;
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(held, superBlock.pageCount()));
    Page page(superBlock, _storage.pageCache());
    page.loadHeader(last, true);
    if (StorageUtility::isUnwritten(page)) {
        return false;
    }
    for (const std::uint32_t link : {page.previous(), page.next()}) {
        if (link != 0 && (!superBlock.isValidPageNumber(link) || !_utility.mediumHoldsHeader(link))) {
            return false;
        }
    }
    return true;
}

bool StorageValidator::chainOnMedium(PageType type, std::uint32_t steps) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem entry;
    if (!superBlock.findTrack(type, entry)) {
        return true;
    }
    std::uint32_t number = entry.lastPage();
    if (!superBlock.isValidPageNumber(number) || !_utility.mediumHoldsHeader(number)) {
        return false;
    }
    Page page(superBlock, _storage.pageCache());
    page.loadHeader(number, true);
    if (StorageUtility::isUnwritten(page)) {
        return false;
    }
    // The last page's frames past the end are the last-frame test's.
    for (std::uint32_t step = 0; step < steps && number != entry.firstPage(); ++step) {
        const std::uint32_t next = number;
        const std::uint32_t nextChecksum = page.checksum();
        number = page.previous();
        if (number == 0) {
            return true;
        }
        if (!superBlock.isValidPageNumber(number) || !_utility.mediumHoldsHeader(number)) {
            return false;
        }
        page.release();
        page.loadHeader(number, true);
        if (StorageUtility::isUnwritten(page)) {
            return false;
        }
        // A link that does not lead back ends the walk: the links of the chain are not this
        // test's, only whether the medium holds what they name.
        if (page.type() != type || page.next() != next || page.nextChecksum() != nextChecksum) {
            return true;
        }
        if (!_utility.mediumHoldsItems(page)) {
            return false;
        }
    }
    return true;
}

bool StorageValidator::lastFramesWhole() {
    return lastFrameWhole(PageType::Media) && lastFrameWhole(PageType::PreEvent);
}

bool StorageValidator::lastFrameWhole(PageType type) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem entry;
    if (!superBlock.findTrack(type, entry)) {
        return true;
    }
    Page page(superBlock, _storage.pageCache());
    loadTrackEnd(page, type, entry.lastPage(), entry.lastPageChecksum());
    // A page just begun holds no frame to judge; the links of the chain are not this test's.
    if (page.itemCount() == 0) {
        return true;
    }
    MediaElement frame;
    page.checkItemSpan(page.lastItemOffset(), frame.headerSize());
    frame.readAt(page.buffer(), page.lastItemOffset());
    // Only the part of the frame this page holds: a frame running on into a next page is the
    // repair's to judge, not the medium's end.
    const std::uint64_t inPage =
        std::clamp<std::uint64_t>(frame.size(), frame.headerSize(), page.pageSize() - page.lastItemOffset());
    const std::uint64_t frameEnd = superBlock.pageOffset(page.pageNumber()) + page.lastItemOffset() + inPage;
    return frameEnd <= superBlock.readHandle()->size();
}

bool StorageValidator::isTimelineValid() {
    if (!_utility.readFirstElement(PageType::Timeline, _timelineEntry)) {
        return true;
    }
    if (!timelineEntryMatches(_timelineEntry)) {
        return false;
    }
    if (!_utility.readLastElement(PageType::Timeline, _timelineEntry)) {
        return false;
    }
    return timelineEntryMatches(_timelineEntry);
}

bool StorageValidator::timelineEntryMatches(const TimelineElement& entry) {
    const PagePosition& at = entry.mediaPosition();
    Page page(_storage.superBlock(), _storage.pageCache());
    if (!loadNamedPage(_storage, page, at.page)) {
        return false;
    }
    const PageType type = page.type();
    if (entry.kind() == kTextInEntry) {
        if (type != PageType::TextIn) {
            return false;
        }
        TextInElement line;
        page.checkItemSpan(at.offset, line.headerSize());
        line.readAt(page.buffer(), at.offset);
        return line.id() == entry.id();
    }
    if (entry.kind() == kVideoEntry || entry.kind() == kAudioEntry) {
        if (type != PageType::Media && type != PageType::PreEvent) {
            return false;
        }
        MediaElement frame;
        page.checkItemSpan(at.offset, frame.headerSize());
        frame.readAt(page.buffer(), at.offset);
        return frame.id() == entry.id();
    }
    return false;
}

bool StorageValidator::isRecordingTableValid() {
    if (_utility.isEmpty(PageType::RecordingTable)) {
        return true;
    }
    return firstRecordingEntryMatches() && lastRecordingEntryMatches();
}

bool StorageValidator::firstRecordingEntryMatches() {
    RecordingTableElement first;
    if (!_utility.readFirstElement(PageType::RecordingTable, first) || first.mask() == 0) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    if (!loadNamedPage(_storage, page, first.position().page) || page.type() != PageType::Timeline) {
        return false;
    }
    page.checkItemSpan(first.position().offset, _timelineEntry.headerSize());
    _timelineEntry.readAt(page.buffer(), first.position().offset);
    return _timelineEntry.id() == first.id();
}

bool StorageValidator::lastRecordingEntryMatches() {
    RecordingTableElement last;
    if (!_utility.readLastElement(PageType::RecordingTable, last)) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    if (!loadNamedPage(_storage, page, last.position().page) || page.type() != PageType::Timeline) {
        return false;
    }
    page.checkItemSpan(last.position().offset, _timelineEntry.headerSize());
    _timelineEntry.readAt(page.buffer(), last.position().offset);
    if (last.mask() != 0) {
        return _timelineEntry.id() == last.id();
    }
    // A stop closes a stretch: it points at the last video entry of its timeline page.
    const std::uint32_t count = page.itemCount();
    if (count == 0) {
        return last.position().offset == 0;
    }
    // The count comes from the medium: never walk past what the page can hold.
    std::uint32_t index = std::min(count, page.capacity());
    std::uint32_t compared = page.itemOffset(0);
    while (index > 0) {
        --index;
        TimelineElement candidate;
        page.readItem(index, candidate);
        if (candidate.kind() == kVideoEntry) {
            compared = page.itemOffset(index);
            break;
        }
    }
    return last.position().offset == compared;
}

}  // namespace storage
