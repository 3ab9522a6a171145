#include "storage/util/UnreadablePageCorrector.h"

#include <set>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/MediaElement.h"
#include "storage/Storage.h"
#include "storage/TextInElement.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/CutPageReferences.h"
#include "storage/util/StorageUtility.h"

namespace storage {

namespace {

// A read that fails is tried again this many times in all before the page counts as lost.
constexpr int kReadTries = 3;

constexpr std::size_t kLineSize = 256;

// The media chain's first page and its successor.
constexpr std::uint32_t kMediaPagesWalked = 2;

}  // namespace

UnreadablePageCorrector::UnreadablePageCorrector(Storage& storage) : _storage(storage) {}

void UnreadablePageCorrector::correct(PageType type) {
    // Each cut shortens the chain; more cuts than pages would mean the walk is going round.
    for (std::uint32_t cuts = 0; cuts < _storage.superBlock().pageCount(); ++cuts) {
        Hole hole;
        if (!findHole(type, hole)) {
            return;
        }
        cutOut(type, hole);
    }
}

void UnreadablePageCorrector::replaceLonePage(PageType type, std::uint32_t itemSize) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem entry;
    if (!superBlock.findTrack(type, entry) || !entry.isSinglePage() ||
        !superBlock.isValidPageNumber(entry.firstPage())) {
        return;
    }
    Page page(superBlock, _storage.pageCache());
    // Whole, as the load reads it: a page whose header reads and whose items do not fails it.
    if (readHeader(page, entry.firstPage(), true)) {
        return;
    }
    page.release();
    StorageUtility(_storage).writeEmptyPage(type, entry.firstPage(), itemSize, entry.firstPageChecksum());
    foundation::FormatableBuffer<kLineSize> line(
        "[CORRECTION] %s page %u unreadable, replaced by an empty page", type.text().c_str(),
        entry.firstPage());
    correctionLog(_storage, line.text());
}

bool UnreadablePageCorrector::readHeader(Page& page, std::uint32_t number, bool whole,
                                         std::uint32_t trackLast) {
    StorageUtility utility(_storage);
    if (!utility.mediumHoldsHeader(number)) {
        foundation::FormatableBuffer<kLineSize> line("[CORRECTION] page %u lies past the end of the medium",
                                                     number);
        correctionLog(_storage, line.text());
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        try {
            if (whole) {
                page.load(number, true);
            } else {
                page.loadHeader(number, true);
            }
            if (StorageUtility::isUnwritten(page)) {
                page.release();
                foundation::FormatableBuffer<kLineSize> line("[CORRECTION] page %u was never written",
                                                             number);
                correctionLog(_storage, line.text());
                return false;
            }
            if (number != trackLast && !utility.mediumHoldsItems(page)) {
                page.release();
                foundation::FormatableBuffer<kLineSize> line(
                    "[CORRECTION] page %u ends past the end of the medium", number);
                correctionLog(_storage, line.text());
                return false;
            }
            return true;
        } catch (const foundation::SystemException& error) {
            page.release();
            if (attempt == kReadTries) {
                correctionLog(_storage, error);
                return false;
            }
        }
    }
}

bool UnreadablePageCorrector::findHole(PageType type, Hole& hole) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem entry;
    if (!superBlock.findTrack(type, entry) || entry.isSinglePage() ||
        !superBlock.isValidPageNumber(entry.firstPage()) || !superBlock.isValidPageNumber(entry.lastPage())) {
        return false;
    }
    Page page(superBlock, _storage.pageCache());
    std::uint32_t number = entry.firstPage();
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
        // A walk of the whole media chain would read a header of every page of a full disk at
        // every repair: only the first page's successor, which fails the first-page correction,
        // is looked at, unless the medium ends before the storage does (a copy cut short), where
        // a page past an overwrite may lie beyond the end while the last page does not.
        if (type == PageType::Media && steps == kMediaPagesWalked &&
            StorageUtility(_storage).mediumHoldsEveryPage()) {
            return false;
        }
        if (!readHeader(page, number, false, entry.lastPage())) {
            // The last-page correction gives a track whose load reads only its ends a new last
            // page, and writes the old one over. The description's load reads its last page
            // alone, and no correction after this one mends it: the page before ends the chain.
            if (number == entry.lastPage() && type != PageType::Event && type != PageType::TextIn &&
                type != PageType::Info) {
                return false;
            }
            hole.before = previous;
            hole.firstLost = number;
            if (!findHoleEnd(type, entry.lastPage(), hole)) {
                return false;
            }
            if (hole.lastLost != hole.firstLost && !findNamedSuccessor(type, hole)) {
                foundation::FormatableBuffer<kLineSize> line(
                    "[CORRECTION] %s pages between %u and %u, if any, cannot be found: neither kept nor "
                    "freed",
                    type.text().c_str(), hole.firstLost, hole.lastLost);
                correctionLog(_storage, line.text());
            }
            return true;
        }
        // Only a chain that links up both ways is this corrector's to mend; the first page's own
        // predecessor is the first-page corrector's business.
        if (page.type() != type ||
            (previous != 0 && (page.previous() != previous || page.previousChecksum() != previousChecksum))) {
            return false;
        }
        if (number != entry.lastPage() && page.next() == 0 && type == PageType::Info) {
            // A cut of the description's last page stopped after this page became the last and
            // before the superblock said so: the recorded last page is still the lost one.
            return endsBeforeLostLast(entry.lastPage(), number, hole);
        }
        if (number == entry.lastPage() || !superBlock.isValidPageNumber(page.next())) {
            return false;
        }
        previous = number;
        previousChecksum = page.checksum();
        number = page.next();
    }
    return false;
}

bool UnreadablePageCorrector::endsBeforeLostLast(std::uint32_t last, std::uint32_t end, Hole& hole) {
    Page page(_storage.superBlock(), _storage.pageCache());
    if (!_storage.superBlock().isValidPageNumber(last) || readHeader(page, last)) {
        return false;
    }
    hole.before = end;
    hole.firstLost = last;
    hole.lastLost = last;
    hole.after = 0;
    return true;
}

bool UnreadablePageCorrector::findHoleEnd(PageType type, std::uint32_t last, Hole& hole) {
    SuperBlock& superBlock = _storage.superBlock();
    hole.lastLost = hole.firstLost;
    if (last == hole.firstLost) {
        // The chain ends in the hole; the page before it, when there is one, ends it now.
        return hole.before != 0;
    }
    Page page(superBlock, _storage.pageCache());
    Page predecessor(superBlock, _storage.pageCache());
    std::uint32_t number = last;
    // A chain that runs off the medium's end is the last-page correction's: it keeps the whole
    // frames of the page the end cuts.
    if (!StorageUtility(_storage).mediumHoldsHeader(last)) {
        return false;
    }
    if (!readHeader(page, number, false, last)) {
        // A second hole at the end: everything from the first one on is out of reach.
        hole.lastLost = last;
        return true;
    }
    for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
        // The lost page reads now (a weak sector): there is no hole, and a cut would free a page
        // the chain still holds.
        if (page.type() != type || number == hole.firstLost) {
            return false;
        }
        const std::uint32_t previous = page.previous();
        // A page already linked past the hole (a cut interrupted after its later page was
        // written) or already standing first ends the walk as well.
        if (previous == 0 || previous == hole.before) {
            if (previous == 0 && hole.before != 0) {
                return false;
            }
            hole.after = number;
            return true;
        }
        if (!superBlock.isValidPageNumber(previous)) {
            return false;
        }
        if (!readHeader(predecessor, previous)) {
            hole.lastLost = previous;
            hole.after = number;
            return true;
        }
        if (predecessor.type() != type || predecessor.next() != number ||
            predecessor.nextChecksum() != page.checksum()) {
            return false;
        }
        number = previous;
        page.loadHeader(number, true);
    }
    return false;
}

std::optional<IdWindow> UnreadablePageCorrector::windowAround(const Hole& hole) {
    IdWindow window;
    try {
        Page page(_storage.superBlock(), _storage.pageCache());
        if (hole.before != 0) {
            page.loadHeader(hole.before, true);
            window.after = page.lastItemID();
            page.release();
        }
        if (hole.after != 0) {
            page.loadHeader(hole.after, true);
            window.before = page.firstItemID();
        }
    } catch (const foundation::SystemException& error) {
        correctionLog(_storage, error);
        return std::nullopt;
    }
    return window;
}

bool UnreadablePageCorrector::findScannedSuccessor(Hole& hole) {
    const std::optional<IdWindow> around = windowAround(hole);
    if (!around) {
        return false;
    }
    const IdWindow& window = *around;
    SuperBlock& superBlock = _storage.superBlock();
    const std::optional<std::uint32_t> beforeChecksum = checksumBefore(hole);
    if (!beforeChecksum) {
        return false;
    }
    IFreePageAllocator& free = _storage.freePageAllocator();
    std::set<std::uint32_t> found;
    Page page(superBlock, _storage.pageCache());
    for (std::uint32_t number = 1; number <= superBlock.pageCount(); ++number) {
        if (number == hole.before || number == hole.firstLost || number == hole.lastLost ||
            number == hole.after || free.isFree(number)) {
            continue;
        }
        try {
            page.release();
            page.loadHeader(number, true);
        } catch (const foundation::SystemException&) {
            // A page that cannot be read is no successor; the scan goes on.
            continue;
        }
        if (page.type() == PageType::Event && claimsHole(page, hole, *beforeChecksum) &&
            leadsToSecondHole(hole, window, number)) {
            found.insert(number);
        }
    }
    return linkSoleSuccessor(hole, found);
}

std::optional<std::uint32_t> UnreadablePageCorrector::checksumBefore(const Hole& hole) {
    if (hole.before == 0) {
        return 0;
    }
    Page before(_storage.superBlock(), _storage.pageCache());
    if (!readHeader(before, hole.before)) {
        return std::nullopt;
    }
    return before.checksum();
}

bool UnreadablePageCorrector::claimsHole(const Page& page, const Hole& hole, std::uint32_t beforeChecksum) {
    // Its predecessor is the first hole; or the page before the hole, when a cut that linked
    // them was interrupted before that page was written.
    return page.previous() == hole.firstLost ||
           (hole.before != 0 && page.previous() == hole.before && page.previousChecksum() == beforeChecksum);
}

bool UnreadablePageCorrector::linkSoleSuccessor(Hole& hole, const std::set<std::uint32_t>& found) {
    if (found.size() != 1) {
        return false;
    }
    hole.lastLost = hole.firstLost;
    hole.after = *found.begin();
    return true;
}

bool UnreadablePageCorrector::leadsToSecondHole(const Hole& hole, const IdWindow& window,
                                                std::uint32_t start) {
    SuperBlock& superBlock = _storage.superBlock();
    Page page(superBlock, _storage.pageCache());
    Page next(superBlock, _storage.pageCache());
    if (!readHeader(page, start)) {
        return false;
    }
    for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
        if (page.type() != PageType::Event || page.superChecksum() != superBlock.checksum() ||
            page.itemCount() == 0 || !window.contains(page.firstItemID()) ||
            !window.contains(page.lastItemID())) {
            return false;
        }
        if (page.next() == hole.lastLost) {
            return true;
        }
        if (!superBlock.isValidPageNumber(page.next()) || page.next() == hole.firstLost ||
            !readHeader(next, page.next()) || next.previous() != page.pageNumber() ||
            next.previousChecksum() != page.checksum() || page.nextChecksum() != next.checksum() ||
            page.lastItemID() >= next.firstItemID()) {
            return false;
        }
        const std::uint32_t number = next.pageNumber();
        next.release();
        page.release();
        page.loadHeader(number, true);
    }
    return false;
}

bool UnreadablePageCorrector::findNamedSuccessor(PageType type, Hole& hole) {
    if (type == PageType::Event) {
        return findScannedSuccessor(hole);
    }
    if (type != PageType::TextIn) {
        return false;
    }
    const std::optional<IdWindow> around = windowAround(hole);
    if (!around) {
        return false;
    }
    const IdWindow& window = *around;
    IFreePageAllocator& free = _storage.freePageAllocator();
    std::set<std::uint32_t> looked;
    std::set<std::uint32_t> found;
    for (const TimelineTextInEntries::NamedLine& line : TimelineTextInEntries(_storage).named(window)) {
        const std::uint32_t number = line.position.page;
        // A page already looked at is not read again for each of its lines; one that held
        // another line than named is judged by the first line.
        if (!_storage.superBlock().isValidPageNumber(number) || !looked.insert(number).second ||
            number == hole.before || number == hole.firstLost || number == hole.lastLost ||
            number == hole.after || free.isFree(number)) {
            continue;
        }
        if (isNamedSuccessor(hole, window, line)) {
            found.insert(number);
        }
    }
    return linkSoleSuccessor(hole, found);
}

bool UnreadablePageCorrector::isNamedSuccessor(const Hole& hole, const IdWindow& window,
                                               const TimelineTextInEntries::NamedLine& line) {
    SuperBlock& superBlock = _storage.superBlock();
    // Header and named line only: the line is all the check reads.
    Page page(superBlock, _storage.pageCache());
    if (!readHeader(page, line.position.page)) {
        return false;
    }
    if (page.type() != PageType::TextIn || page.superChecksum() != superBlock.checksum() ||
        page.itemCount() == 0 || !window.contains(page.firstItemID()) ||
        !window.contains(page.lastItemID())) {
        return false;
    }
    const std::optional<std::uint32_t> beforeChecksum = checksumBefore(hole);
    if (!beforeChecksum || !claimsHole(page, hole, *beforeChecksum)) {
        return false;
    }
    // The offset comes from the medium: one outside the page names nothing.
    TextInElement named;
    try {
        page.readItemBlocks(line.position.offset, static_cast<std::uint32_t>(named.headerSize()));
        page.checkItemSpan(line.position.offset, named.headerSize());
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
        return false;
    }
    named.readAt(page.buffer(), line.position.offset);
    return named.id() == line.id;
}

void UnreadablePageCorrector::cutOut(PageType type, const Hole& hole) {
    SuperBlock& superBlock = _storage.superBlock();
    // Before the pages around the hole are held: the later page's header block holds its first
    // items, which the rewrites may change, and its header write would put them back.
    if (type == PageType::Timeline) {
        CutPageReferences(_storage).beforeTimelineCut(hole.before, hole.after,
                                                      {hole.firstLost, hole.lastLost});
    }
    if (type == PageType::RecordingTable) {
        CutPageReferences(_storage).beforeTableCut(hole.after, {hole.firstLost, hole.lastLost});
    }
    Page later(superBlock, _storage.pageCache());
    Page earlier(superBlock, _storage.pageCache());
    if (hole.before != 0) {
        earlier.loadHeader(hole.before, false);
    }
    if (hole.after != 0) {
        later.loadHeader(hole.after, false);
    }
    std::optional<IdWindow> lost;
    if (type == PageType::TextIn) {
        lost.emplace();
        lost->after = hole.before != 0 ? earlier.lastItemID() : 0;
        if (hole.after != 0) {
            lost->before = later.firstItemID();
        }
        // Before anything changes: a repair stopped after the cut finds no hole, and would
        // leave the entries naming the pages it freed.
        TimelineTextInEntries(_storage).unlinkNaming(*lost, {hole.firstLost, hole.lastLost});
    }
    if (type == PageType::Media || type == PageType::PreEvent) {
        unlinkLostFrames(type, hole, hole.after != 0 ? later.firstItemID() : 0);
    }
    // The later page first, then the free list, then the earlier page and the superblock: until
    // the earlier page is written the chain still leads into the hole, so a repair stopped in
    // between finds it again and completes the cut, and a lost page is never left in no chain
    // and not free.
    if (hole.after != 0) {
        if (hole.before == 0) {
            StorageUtility::clearPreviousLink(later);
        } else {
            later.setPrevious(hole.before);
            later.setPreviousChecksum(earlier.checksum());
        }
        later.saveHeader();
    }
    foundation::FormatableBuffer<kLineSize> line(
        "[CORRECTION] %s pages %u to %u unreadable, cut out: %u -> %u", type.text().c_str(), hole.firstLost,
        hole.lastLost, hole.before, hole.after);
    correctionLog(_storage, line.text());
    freePage(hole.firstLost);
    if (hole.lastLost != hole.firstLost) {
        freePage(hole.lastLost);
    }
    if (hole.before != 0) {
        if (hole.after == 0) {
            StorageUtility::clearNextLink(earlier);
        } else {
            earlier.setNext(hole.after);
            earlier.setNextChecksum(later.checksum());
        }
        earlier.saveHeader();
    }
    widenWindow(_textInLoss, lost);
    if (hole.before == 0 && hole.after == 0) {
        superBlock.removeTrack(type);
        superBlock.flush();
        _storage.removeTrack(type);
    } else {
        if (hole.before == 0) {
            superBlock.setTrackFirst(type, hole.after, later.checksum());
            _storage.setTrackFirst(type, hole.after, later.checksum());
        }
        if (hole.after == 0) {
            superBlock.setTrackLast(type, hole.before, earlier.checksum());
            _storage.setTrackLast(type, hole.before, earlier.checksum());
        }
        superBlock.flush();
    }
}

void UnreadablePageCorrector::unlinkLostFrames(PageType type, const Hole& hole, std::uint64_t firstAfter) {
    IdWindow window;
    if (firstAfter != 0) {
        window.before = firstAfter;
    }
    std::vector<PagePosition> records;
    if (hole.before != 0) {
        Page earlier(_storage.superBlock(), _storage.pageCache());
        earlier.loadHeader(hole.before, true);
        window.after = earlier.lastItemID();
        if (earlier.itemCount() > 0) {
            // The page's last frame whose payload runs on past its end went on in the hole: the
            // page after it would hand another frame's bytes in its place.
            MediaElement last;
            const std::uint32_t offset = earlier.lastItemOffset();
            earlier.readItemBlocks(offset, static_cast<std::uint32_t>(last.headerSize()));
            earlier.checkItemSpan(offset, last.headerSize());
            last.readAt(earlier.buffer(), offset);
            if (std::uint64_t{offset} + last.headerSize() + last.payloadSize() > earlier.pageSize() &&
                last.id() != 0) {
                records.push_back(PagePosition{hole.before, offset});
                window.after = last.id() - 1;
            }
        }
    }
    TimelineTextInEntries(_storage, type).unlinkNaming(window, {hole.firstLost, hole.lastLost}, records);
}

void UnreadablePageCorrector::freePage(std::uint32_t number) {
    IFreePageAllocator& free = _storage.freePageAllocator();
    if (free.isFree(number)) {
        return;
    }
    free.append(number);
    free.flush();
    foundation::FormatableBuffer<kLineSize> line("%u page add to Free page list", number);
    correctionLog(_storage, line.text());
}

}  // namespace storage
