/*
 * Compares the newest recording table elements with the ID ranges of the timeline's last one or
 * two pages and rewrites those that name a different page. correct() works in two phases:
 * loadTimelineTail() and collect() read and gather a list of rewrites plus an optional cut ID,
 * then write() saves each rewrite that lies within the cut. The page members are shared state: the
 * headers must be loaded before collect() and pageHolding() use them, and releasePages() drops
 * them before the first write. Cutting the table is left to the caller, who receives the ID.
 */
#include "storage/util/RecordingTableTailCorrector.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/Exception.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/TrackIterator.h"

namespace storage {

RecordingTableTailCorrector::RecordingTableTailCorrector(Storage& storage)
    : _storage(storage),
      _utility(storage),
      _last(storage.superBlock(), storage.pageCache()),
      _beforeLast(storage.superBlock(), storage.pageCache()),
      _wholeLast(storage.superBlock(), storage.pageCache()),
      _wholeBeforeLast(storage.superBlock(), storage.pageCache()) {}

// Text beyond 255 characters is cut off by vsnprintf, which still ends the buffer with a zero.
void RecordingTableTailCorrector::log(const char* format, ...) {
    std::array<char, 256> text{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    correctionLog(_storage, std::string("[CORRECTION] ") + text.data());
}

bool RecordingTableTailCorrector::loadTimelineTail() {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem timeline;
    if (!superBlock.findTrack(PageType::Timeline, timeline) ||
        !superBlock.isValidPageNumber(timeline.lastPage())) {
        return false;
    }
    // Headers only: an element is read against its page's entries only when it names another.
    _last.loadHeader(timeline.lastPage(), true);
    // Without entries on the last page there is no range to judge the elements by.
    if (_last.type() != PageType::Timeline || _last.checksum() != timeline.lastPageChecksum() ||
        _last.superChecksum() != superBlock.checksum() || _last.itemCount() == 0) {
        // Released on refusal because isLoaded() is what later steps take as the sign that a tail
        // page may be used.
        _last.release();
        return false;
    }
    const PageLinks lastLinks(_last);
    // A missing or mismatched previous page is no failure: the check then covers the last page
    // alone.
    if (superBlock.isValidPageNumber(lastLinks.previous())) {
        _beforeLast.loadHeader(lastLinks.previous(), true);
        if (_beforeLast.superChecksum() != superBlock.checksum() || !lastLinks.isPreviousPage(_beforeLast) ||
            _beforeLast.itemCount() == 0) {
            _beforeLast.release();
        }
    }
    return true;
}

// Both ends of a range count as inside. With pages holding 150 to 198 and 200 to 250, ID 198 gives
// the earlier page, while 199 and 251 give null, which collect() turns into a cut.
const Page* RecordingTableTailCorrector::pageHolding(std::uint64_t id) const {
    for (const Page* page : {&_last, &_beforeLast}) {
        if (page->isLoaded() && page->itemCount() != 0 && page->firstItemID() <= id &&
            id <= page->lastItemID()) {
            return page;
        }
    }
    return nullptr;
}

// The lower bound is tested before the subtraction, so the distance into the items cannot wrap,
// and the item's end is summed in 64 bits, so an offset near the 32-bit limit cannot wrap to a
// small value and pass.
bool RecordingTableTailCorrector::holdsEntryAt(const Page& page, std::uint32_t offset,
                                               std::uint64_t id) const {
    // The offset comes from the medium: only an item's own place inside the page is read.
    if (offset < page.firstItemOffset() || offset > page.lastItemOffset() ||
        (offset - page.firstItemOffset()) % TimelineElement::kSize != 0 ||
        std::uint64_t{offset} + TimelineElement::kSize > page.pageSize()) {
        return false;
    }
    TimelineElement entry;
    entry.readAt(page.buffer(), offset);
    return entry.id() == id;
}

std::optional<std::uint32_t> RecordingTableTailCorrector::entryOffset(const Page& page, std::uint64_t id,
                                                                      std::uint32_t hint) const {
    if (holdsEntryAt(page, hint, id)) {
        return hint;
    }
    // Capping at the capacity keeps a damaged item count from stretching the scan.
    const std::uint32_t count = std::min(page.itemCount(), page.capacity());
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint32_t offset = page.itemOffset(index);
        if (holdsEntryAt(page, offset, id)) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RecordingTableTailCorrector::correct() {
    std::vector<Repoint> repoints;
    std::optional<std::uint64_t> cutAfter;
    try {
        if (!_storage.superBlock().hasTrack(PageType::RecordingTable) ||
            _utility.isEmpty(PageType::RecordingTable) || !loadTimelineTail()) {
            return std::nullopt;
        }
        collect(repoints, cutAfter);
    } catch (const foundation::Exception& error) {
        // A table or timeline this check cannot read is left as it is: the other steps judge
        // them, and a storage the check alone would refuse still opens.
        correctionLog(_storage, error);
        // Rewrites gathered before the exception are dropped unwritten, and the empty answer asks
        // the caller for no cut.
        releasePages();
        return std::nullopt;
    }
    releasePages();
    // Writing waits until the walk is over because an older element can still lower the cut. These
    // writes lie outside the try block, so a failure here reaches the caller, with earlier
    // rewrites already saved.
    for (const Repoint& repoint : repoints) {
        // Elements past the cut go with it.
        if (!cutAfter || repoint.element.id() <= *cutAfter) {
            const PagePosition& to = repoint.element.position();
            log("RTBL %llu (%u, %u) -> (%u, %u)", static_cast<unsigned long long>(repoint.element.id()),
                repoint.named.page, repoint.named.offset, to.page, to.offset);
            write(repoint);
        }
    }
    if (cutAfter) {
        log("RTBL elements after %llu name no timeline entry", static_cast<unsigned long long>(*cutAfter));
    }
    return cutAfter;
}

void RecordingTableTailCorrector::collect(std::vector<Repoint>& repoints,
                                          std::optional<std::uint64_t>& cutAfter) {
    // Elements below this ID belong to earlier timeline pages, so the backward walk ends at the
    // first one it meets.
    const std::uint64_t floor = (_beforeLast.isLoaded() ? _beforeLast : _last).firstItemID();
    TrackIterator table(_storage, PageType::RecordingTable);
    RecordingTableElement element;
    for (table.toLast(); table.isValid(); table.previous()) {
        table.read(element);
        if (element.id() < floor) {
            break;
        }
        const PagePosition named = element.position();
        const Page* holder = pageHolding(element.id());
        // A matching page number settles it; the offset is not compared.
        if (holder != nullptr && named.page == holder->pageNumber()) {
            continue;
        }
        std::optional<std::uint32_t> offset;
        if (holder != nullptr) {
            // The whole page is loaded at the first element that needs a lookup and kept for the
            // following ones.
            Page& whole = holder == &_last ? _wholeLast : _wholeBeforeLast;
            if (!whole.isLoaded()) {
                _utility.loadPage(whole, PageType::Timeline, holder->pageNumber(), holder->checksum(), true);
            }
            offset = entryOffset(whole, element.id(), named.offset);
        }
        // If 120 and 118 have no entry but 119 does, the cut moves from 119 to 117, and correct()
        // then skips the rewrite queued for 119.
        if (!offset) {
            // Walking back, IDs only fall: the last one found is the oldest.
            cutAfter = element.id() != 0 ? element.id() - 1 : 0;
            continue;
        }
        element.setPosition(PagePosition{holder->pageNumber(), *offset});
        repoints.push_back(Repoint{table.position(), named, element});
    }
}

void RecordingTableTailCorrector::releasePages() {
    for (Page* page : {&_last, &_beforeLast, &_wholeLast, &_wholeBeforeLast}) {
        page->release();
    }
}

// Several rewrites may fall on one table page, so each loads it anew after the previous one was
// saved, and the span is checked before the element is written into the buffer.
void RecordingTableTailCorrector::write(const Repoint& repoint) {
    Page page(_storage.superBlock(), _storage.pageCache());
    page.load(repoint.at.page, false);
    page.checkItemSpan(repoint.at.offset, RecordingTableElement::kSize);
    repoint.element.writeAt(page.buffer(), repoint.at.offset);
    // Written whole and at once: the repair goes round the journal.
    page.saveAll();
    page.release();
}

}  // namespace storage
