/*
 * Walks the timeline page by page along its forward links, testing each header against the page
 * before it, and hands the matching entries inside an ID window to a callback. The named() call
 * only collects what the callback sees; the unlink methods share one writing walk, in which
 * unlinkWhere() asks a predicate whether an entry's position is lost and then blanks it. Read
 * errors are logged and end the walk without reaching the caller, so a result may cover just the
 * front of the timeline.
 */
#include "storage/util/TimelineTextInEntries.h"

#include <algorithm>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"

namespace storage {

namespace {

constexpr std::size_t kEntryLineSize = 256;

// The header of the next page of a walk, when it is of the type, of this storage and links
// back to the page before it (0: none).
bool loadLinkedHeader(Page& page, const SuperBlock& superBlock, PageType type, std::uint32_t number,
                      std::uint32_t previous, std::uint32_t previousChecksum) {
    if (!superBlock.isValidPageNumber(number)) {
        return false;
    }
    // One Page object moves along the whole chain, so the caller must have copied the next link
    // and checksum of the page held so far before it calls again.
    page.release();
    page.loadHeader(number, true);
    // With previous 0, at the first page of a walk, the back link is not looked at: a first page
    // that still names a predecessor is accepted here.
    return page.type() == type && page.superChecksum() == superBlock.checksum() &&
           (previous == 0 || (page.previous() == previous && page.previousChecksum() == previousChecksum));
}

}  // namespace

// The result is one span over both windows, the gap between them included: (10, 20) widened by
// (30, 40) becomes (10, 40), so ID 25 is inside it afterwards.
void IdWindow::widen(const IdWindow& other) {
    after = std::min(after, other.after);
    before = std::max(before, other.before);
}

void widenWindow(std::optional<IdWindow>& kept, const std::optional<IdWindow>& other) {
    if (!other) {
        return;
    }
    if (kept) {
        kept->widen(*other);
    } else {
        kept = other;
    }
}

template <typename Visit>
void TimelineTextInEntries::walk(const IdWindow& window, bool write, Visit visit) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem track;
    if (!superBlock.findTrack(PageType::Timeline, track)) {
        return;
    }
    Page page(superBlock, _storage.pageCache());
    std::uint32_t number = track.firstPage();
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    TimelineElement entry;
    try {
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            if (!loadLinkedHeader(page, superBlock, PageType::Timeline, number, previous, previousChecksum)) {
                return;
            }
            // Both are copied from the header as it was read, before the page may be loaded whole,
            // changed and saved below; the next page has to link back with this checksum.
            const std::uint32_t next = page.next();
            const std::uint32_t checksum = page.checksum();
            // Entries follow each other in ID order: a page starting past the window ends it.
            if (page.itemCount() > 0 && page.firstItemID() >= window.before) {
                return;
            }
            if (page.itemCount() > 0 && window.meets(page.firstItemID(), page.lastItemID())) {
                if (write) {
                    page.load(number, false);
                } else {
                    // Header and item blocks only: the entries are all the walk reads.
                    const std::uint64_t items = std::uint64_t{page.itemCount()} * entry.headerSize();
                    // The product is formed in 64 bits and capped at the page size, so a damaged
                    // item count cannot wrap around or ask for more than one page.
                    page.readItemBlocks(
                        page.firstItemOffset(),
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(items, page.pageSize())));
                }
                bool changed = false;
                const std::uint32_t count = page.checkedItemCount();
                for (std::uint32_t index = 0; index < count; ++index) {
                    const std::uint32_t offset = page.itemOffset(index);
                    page.checkItemSpan(offset, entry.headerSize());
                    entry.readAt(page.buffer(), offset);
                    // The visitor must come last in this condition, because it changes and counts
                    // the entries it is given. The write goes to the page buffer alone; one
                    // saveAll() after the loop stores all changes of the page.
                    if (isOurs(entry.kind()) && window.contains(entry.id()) && visit(entry)) {
                        entry.writeAt(page.buffer(), offset);
                        changed = true;
                    }
                }
                if (changed) {
                    page.saveAll();
                }
            }
            // Tested after the entries are handled, so the recorded last page is still part of the
            // walk.
            if (number == track.lastPage()) {
                return;
            }
            previous = number;
            previousChecksum = checksum;
            number = next;
        }
    } catch (const foundation::Exception& error) {
        // Pages saved before the error keep their changes, and the caller gets the lines or the
        // count reached so far.
        correctionLog(_storage, error);
    }
}

std::vector<TimelineTextInEntries::NamedLine> TimelineTextInEntries::named(const IdWindow& window) {
    std::vector<NamedLine> lines;
    walk(window, false, [&lines](const TimelineElement& entry) {
        lines.push_back({entry.id(), entry.mediaPosition()});
        return false;
    });
    return lines;
}

std::uint32_t TimelineTextInEntries::unlinkOutsideChain(const IdWindow& window) {
    const std::optional<std::set<std::uint32_t>> chain = textInChain();
    // No value means a broken chain, and nothing is touched. An empty set means there is no
    // text-in track, and then each entry of the window that has a position is unlinked.
    if (!chain) {
        correctionLog(_storage, "[CORRECTION] TEXT chain broken: its timeline entries left as they are");
        return 0;
    }
    return unlinkWhere(window, [&chain](const PagePosition& named) { return !chain->contains(named.page); });
}

std::uint32_t TimelineTextInEntries::unlinkNaming(const IdWindow& window,
                                                  const std::set<std::uint32_t>& pages) {
    return unlinkNaming(window, pages, {});
}

std::uint32_t TimelineTextInEntries::unlinkNaming(const IdWindow& window,
                                                  const std::set<std::uint32_t>& pages,
                                                  const std::vector<PagePosition>& records) {
    if (pages.empty() && records.empty()) {
        return 0;
    }
    // A listed page matches whatever the position inside it, while a record matches only when the
    // whole position is equal.
    return unlinkWhere(window, [&](const PagePosition& named) {
        return pages.contains(named.page) ||
               std::find(records.begin(), records.end(), named) != records.end();
    });
}

template <typename Lost>
std::uint32_t TimelineTextInEntries::unlinkWhere(const IdWindow& window, Lost lost) {
    std::uint32_t unlinked = 0;
    walk(window, true, [&](TimelineElement& entry) {
        const PagePosition named = entry.mediaPosition();
        // An entry without a position is passed over, so a second run over the same window does
        // not count or log it again.
        if (named.isNull() || !lost(named)) {
            return false;
        }
        // The old position was copied above because the log line still needs its page number.
        entry.setMediaPosition(PagePosition{});
        ++unlinked;
        foundation::FormatableBuffer<kEntryLineSize> line(
            "[CORRECTION] TIML entry %llu named %s page %u, no longer in the track: unlinked",
            static_cast<unsigned long long>(entry.id()), _track.text().c_str(), named.page);
        correctionLog(_storage, line.text());
        return true;
    });
    return unlinked;
}

std::optional<std::set<std::uint32_t>> TimelineTextInEntries::textInChain() {
    SuperBlock& superBlock = _storage.superBlock();
    std::set<std::uint32_t> pages;
    TrackListItem track;
    if (!superBlock.findTrack(PageType::TextIn, track)) {
        return pages;
    }
    Page page(superBlock, _storage.pageCache());
    std::uint32_t number = track.firstPage();
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    try {
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            if (!loadLinkedHeader(page, superBlock, PageType::TextIn, number, previous, previousChecksum)) {
                return std::nullopt;
            }
            pages.insert(number);
            if (number == track.lastPage()) {
                return pages;
            }
            previous = number;
            previousChecksum = page.checksum();
            number = page.next();
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
    // Reached after a read error or when the step bound ran out before the recorded last page; the
    // pages gathered so far are not handed out, since a partial set would make sound entries look
    // lost.
    return std::nullopt;
}

}  // namespace storage
