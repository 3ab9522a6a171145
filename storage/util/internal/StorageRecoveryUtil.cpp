/*
 * Ends the media track at a given frame by rewriting the header of the page that holds it and
 * freeing the pages behind that page. fix() first walks the frames of the page and the chain from
 * the recorded last page, and refuses before anything is written if either does not lead to the
 * position. The order of the writes matters: the shortened page is saved, then the pages behind it
 * are freed, and only then do the superblock and the storage name the new last page, because the
 * walk that collects the pages starts from the last page the superblock still records.
 */
#include "storage/util/internal/StorageRecoveryUtil.h"

#include "foundation/Exception.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/internal/RecoveryLog.h"

namespace storage {

namespace {

// Lowest offset at which the walk accepts a frame, and the last-item offset written to a page that
// keeps no frame.
constexpr std::uint32_t kRecoveryItemArea = 128;

// What the walk over a page's frames up to a position found.
struct FrameWalk {
    // Frames that start before the position; after a cut this becomes the page's item count.
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    // The same, without the last frame walked.
    std::uint32_t maskBeforeLast = 0;
    std::uint64_t lastId = 0;
    std::uint64_t lastOffset = 0;
    // One step behind lastId and lastOffset, so that the last frame can be dropped without a
    // second walk.
    std::uint64_t idBeforeLast = 0;
    std::uint64_t offsetBeforeLast = 0;
    // End of the last frame walked; it may lie past the page size when the frame runs on.
    std::uint64_t lastEnd = 0;
    std::uint64_t offset = 0;
};

}  // namespace

StorageRecoveryUtil::StorageRecoveryUtil(Storage& storage)
    : _storage(storage), _utility(storage), _page(storage.superBlock(), storage.pageCache()) {}

// With frames of 500 bytes from offset 128, a cut at 1128 walks the frames at 128 and 628, so the
// page keeps a count of 2 and a last offset of 628. A cut at 128 walks none and leaves the page
// empty.
bool StorageRecoveryUtil::fix(const PagePosition& position) {
    SuperBlock& superBlock = _storage.superBlock();
    if (position.isNull() || !superBlock.isValidPosition(position)) {
        recoveryLog(_storage, 2, "[RECOVERY] no media cut at (%u, %u)", position.page, position.offset);
        return false;
    }
    // A successful cut leaves its page loaded here, so a second call has to let go of it first.
    _page.release();
    _page.load(position.page, false);
    correctionCheck(_page.type() == PageType::Media, "_page.type() == PageType::Media");
    // Checked whatever the flag says: a cut on another track's page, or in the middle of a
    // frame, would destroy what it was meant to keep.
    if (_page.type() != PageType::Media || _page.superChecksum() != superBlock.checksum()) {
        recoveryLog(_storage, 2, "[RECOVERY] (%u, %u) is no media page: not cut", position.page,
                    position.offset);
        _page.release();
        return false;
    }
    const std::uint64_t pageSize = superBlock.pageSize();
    FrameWalk walk;
    walk.offset = _page.firstItemOffset();
    MediaElement frame;
    while (walk.offset < position.offset) {
        // The header has to fit in the page before it is read. The limit on the count also ends
        // the walk when a frame reports size 0 and the offset stands still. Leaving here keeps the
        // offset below the position, which the comparison after the loop refuses.
        if (walk.offset < kRecoveryItemArea || walk.offset + MediaElement::kHeaderSize > pageSize ||
            walk.offset > _page.lastItemOffset() || walk.count >= _page.itemCount()) {
            break;
        }
        frame.readAt(_page.buffer(), walk.offset);
        ++walk.count;
        // A bit cannot simply be taken out of the mask again, since two frames may share a
        // channel; so the mask without this frame is set aside.
        walk.maskBeforeLast = walk.mask;
        if (frame.marksPageChannels()) {
            walk.mask |= frame.channelMask();
        }
        walk.idBeforeLast = walk.lastId;
        walk.offsetBeforeLast = walk.lastOffset;
        walk.lastId = frame.id();
        walk.lastOffset = walk.offset;
        walk.lastEnd = walk.offset + frame.size();
        walk.offset = walk.lastEnd;
    }
    correctionCheck(walk.offset == position.offset, "offset == position.offset");
    // An offset beyond the position means the position lies inside a frame: with frames at 128 and
    // 628, position 400 ends the walk at 628.
    if (walk.offset != position.offset) {
        recoveryLog(_storage, 2, "[RECOVERY] (%u, %u) is no frame of its page: not cut", position.page,
                    position.offset);
        _page.release();
        return false;
    }
    // Just the yes or no counts here, asked before the first write; the list is collected again
    // when the pages are freed.
    std::vector<std::uint32_t> behind;
    if (!pagesBehind(position.page, behind)) {
        recoveryLog(_storage, 2, "[RECOVERY] page %u is not in the media track: not cut", position.page);
        _page.release();
        return false;
    }
    std::uint32_t count = walk.count;
    if (count > 0 && walk.lastEnd > pageSize) {
        correctionCheck(false, "false || !\"Overflow Case\"");
        // The frame's rest lay on a page that is freed now: the frame goes too.
        --count;
        // If this was the sole frame walked, the count is 0 now and the page is written as empty
        // below.
        walk.mask = walk.maskBeforeLast;
        walk.lastId = walk.idBeforeLast;
        walk.lastOffset = walk.offsetBeforeLast;
    }
    if (count > 0) {
        _page.setItemCount(count);
        _page.setChannelMask(walk.mask);
        _page.setLastItemID(walk.lastId);
        _page.setLastItemOffset(static_cast<std::uint32_t>(walk.lastOffset));
    } else {
        // The page stays in the track as its last page even without frames.
        _page.setItemCount(0);
        _page.setChannelMask(0);
        _page.setLastItemID(0);
        _page.setLastItemOffset(kRecoveryItemArea);
    }
    // The old link would lead into pages that are about to be freed.
    _page.setNext(0);
    _page.setNextChecksum(0);
    _page.syncSaveDirty();
    // Has to come before setTrackLast(): from the new last page the walk would start at the fixed
    // page itself and find nothing to free.
    makeFreePageFromTrackLast(position);
    superBlock.setTrackLast(PageType::Media, _page.pageNumber(), _page.checksum());
    superBlock.flush();
    _storage.setTrackLast(PageType::Media, _page.pageNumber(), _page.checksum());
    recoveryLog(_storage, 2, "<%s> %u setTrackLast", _page.type().text().c_str(), _page.pageNumber());
    return true;
}

// For a chain 4, 7, 9, 12 with 12 recorded as last, fixed page 7 gives 12 and 9. If the fixed page
// is itself the recorded last page, the list is empty and the answer true. A missing media track
// or an invalid last page number answers false.
bool StorageRecoveryUtil::pagesBehind(std::uint32_t fixedPage, std::vector<std::uint32_t>& pages) {
    pages.clear();
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem item;
    if (!superBlock.findTrack(PageType::Media, item) || !superBlock.isValidPageNumber(item.lastPage())) {
        return false;
    }
    Page page(superBlock, _storage.pageCache());
    try {
        page.loadHeader(item.lastPage(), true);
        correctionCheck(item.lastPageChecksum() == page.checksum(),
                        "item.lastPageChecksum() == page.checksum()");
        correctionCheck(page.superChecksum() == superBlock.checksum(),
                        "page.superChecksum() == page.superChecksum()");
        // A recorded last page that is not this track's end leads the walk nowhere it may free.
        if (page.type() != PageType::Media || page.checksum() != item.lastPageChecksum() ||
            page.superChecksum() != superBlock.checksum()) {
            return true;
        }
        while (page.pageNumber() != fixedPage) {
            // A previous page of 0 marks the start of the track. The size limit ends a walk round
            // links that form a loop, as a chain cannot hold more pages than the storage has.
            if (page.previous() == 0 || pages.size() >= superBlock.pageCount()) {
                // The fixed page is not behind the recorded last page: freeing would end the
                // track somewhere else.
                pages.clear();
                return false;
            }
            // This page has passed its checks, so it stays in the list even if its predecessor
            // fails them.
            pages.push_back(page.pageNumber());
            // Taken before the page object moves on to the predecessor, whose header is then
            // compared with these links.
            const PageLinks links(page);
            if (!superBlock.isValidPageNumber(links.previous())) {
                return true;
            }
            page.loadHeader(links.previous(), true);
            if (!links.isPreviousPage(page)) {
                return true;
            }
        }
    } catch (const foundation::Exception&) {
        // A page that cannot be read ends the pages to free there.
    }
    return true;
}

void StorageRecoveryUtil::makeFreePageFromTrackLast(const PagePosition& position) {
    std::vector<std::uint32_t> pages;
    // The answer can be ignored: a false one comes with an empty list, so nothing is freed.
    pagesBehind(position.page, pages);
    Page page(_storage.superBlock(), _storage.pageCache());
    MediaElement first;
    MediaElement last;
    try {
        for (const std::uint32_t number : pages) {
            if (assertionsEnabled) {
                page.load(number, true);
                const std::uint32_t frames = page.itemCount();
                if (frames == 0) {
                    correctionCheck(page.itemCount() == 0, "page.itemCount() == 0");
                } else {
                    page.checkItemSpan(page.firstItemOffset(), MediaElement::kHeaderSize);
                    page.checkItemSpan(page.lastItemOffset(), MediaElement::kHeaderSize);
                    first.readAt(page.buffer(), page.firstItemOffset());
                    last.readAt(page.buffer(), page.lastItemOffset());
                    correctionCheck(first.id() == page.firstItemID(),
                                    "firstFrame.mediaID() == page.firstItemID()");
                    correctionCheck(last.id() == page.lastItemID(),
                                    "lastFrame.mediaID() == page.lastItemID()");
                    // IDs rise within a page, so two or more frames need different ends; a single
                    // frame is both first and last and must have a nonzero ID.
                    if (frames >= 2) {
                        correctionCheck(first.id() < last.id(), "firstFrame.mediaID() < lastFrame.mediaID()");
                    } else {
                        correctionCheck(first.id() == last.id(),
                                        "firstFrame.mediaID() == lastFrame.mediaID()");
                        correctionCheck(last.id() > 0, "lastFrame.mediaID() > 0");
                    }
                }
                page.release();
            }
            addToFreePage(number);
        }
    } catch (const foundation::Exception&) {
        // The walk ends silently at its first failure; what it freed stays free.
    }
}

// An invalid number is ignored, and a page that is already free is not appended a second time.
void StorageRecoveryUtil::addToFreePage(std::uint32_t pageNumber) {
    if (!_storage.superBlock().isValidPageNumber(pageNumber)) {
        return;
    }
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    if (freePage.isFree(pageNumber)) {
        recoveryLog(_storage, 2, "%u already add to Free page list", pageNumber);
        correctionCheck(freePage.isRecordedFree(pageNumber), "freePage->consumable(pageNumber)");
    } else {
        freePage.append(pageNumber);
        recoveryLog(_storage, 2, "%u add to Free page list", pageNumber);
    }
    // Flushed page by page, so what was freed before a failure stays recorded.
    freePage.flush();
}

}  // namespace storage
