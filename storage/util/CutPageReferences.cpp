/*
 * Rewrites stored positions that name pages about to be cut from the timeline or the recording
 * table. Both public calls rest on rewrite, which walks a track's chain, hands each element to one
 * callback and asks a second after each page whether to go on. A timeline cut makes up to three
 * walks: the recording table, the events, then the timeline entries behind the hole. A table cut
 * makes one, behind its hole. Flags and maps captured by the callbacks carry what one element or
 * page showed to the next.
 */
#include "storage/util/CutPageReferences.h"

#include <cstdarg>
#include <map>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/EventElement.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"

namespace storage {

namespace {

constexpr std::size_t kReferenceLineSize = 256;
// Only video entries make groups, a key frame and the frames that continue it.
constexpr std::uint32_t kGroupedEntryKind = 0;

}  // namespace

template <typename Element, typename Visit, typename VisitPage>
void CutPageReferences::rewrite(PageType type, std::uint32_t start, Visit visit, VisitPage visitPage) {
    SuperBlock& superBlock = _storage.superBlock();
    TrackListItem track;
    if (!superBlock.findTrack(type, track)) {
        return;
    }
    Page page(superBlock, _storage.pageCache());
    std::uint32_t number = start != 0 ? start : track.firstPage();
    // 0 means no page has been visited yet, so the back link of the starting page is not tested. A
    // walk that starts right after the hole needs this, because that page still links back to a
    // lost one.
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    Element element;
    try {
        // The bound ends the walk even if the links form a loop: with 3 pages it takes at most 4
        // steps.
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            if (!superBlock.isValidPageNumber(number)) {
                return;
            }
            page.release();
            // Loaded writable, since a visit may change elements on the page.
            page.load(number, false);
            // A page of another type, or one that does not link back by both number and checksum,
            // is not part of this chain. The walk ends before any of its elements is touched.
            if (page.type() != type || (previous != 0 && (page.previous() != previous ||
                                                          page.previousChecksum() != previousChecksum))) {
                return;
            }
            bool changed = false;
            const std::uint32_t count = page.checkedItemCount();
            for (std::uint32_t index = 0; index < count; ++index) {
                const std::uint32_t offset = page.itemOffset(index);
                page.checkItemSpan(offset, element.headerSize());
                element.readAt(page.buffer(), offset);
                if (visit(element)) {
                    // Written back at the offset it was read from, so a visit may change values in
                    // the element but not its size or place.
                    element.writeAt(page.buffer(), offset);
                    changed = true;
                }
            }
            if (changed) {
                page.saveAll();
            }
            // visitPage is asked first so that it also runs for the last page and can reset its
            // per-page state. The track's recorded last page ends the walk whatever its next link
            // says.
            if (!visitPage() || number == track.lastPage()) {
                return;
            }
            previous = number;
            // Taken after a possible save, so that the next page's back link is compared with this
            // page as it now stands.
            previousChecksum = page.checksum();
            number = page.next();
        }
    } catch (const foundation::Exception& error) {
        // The error stops here and not at the caller, so pages already saved keep their changes
        // and the walks that follow still run.
        correctionLog(_storage, error);
    }
}

void CutPageReferences::log(const char* pattern, ...) {
    foundation::FormatableBuffer<kReferenceLineSize> line;
    va_list args;
    va_start(args, pattern);
    line.vformat(pattern, args);
    va_end(args);
    correctionLog(_storage, line.text());
}

void CutPageReferences::beforeTimelineCut(std::uint32_t before, std::uint32_t after,
                                          const std::set<std::uint32_t>& lost) {
    // With no readable page on either side there is no entry to point at, so the positions stay as
    // they are.
    if (before == 0 && after == 0) {
        return;
    }
    PagePosition resume;
    std::uint64_t resumeId = 0;
    {
        // The block ends this page's use before the walks load pages for writing; just the
        // position and ID are kept. With after = 9 they are those of the first entry on page 9;
        // with before = 6 and after = 0, those of the last entry on page 6.
        Page page(_storage.superBlock(), _storage.pageCache());
        page.loadHeader(after != 0 ? after : before, true);
        resume = PagePosition{page.pageNumber(), after != 0 ? page.firstItemOffset() : page.lastItemOffset()};
        resumeId = after != 0 ? page.firstItemID() : page.lastItemID();
    }
    const auto names = [&lost](const PagePosition& position) {
        return !position.isNull() && lost.contains(position.page);
    };
    rewrite<RecordingTableElement>(
        PageType::RecordingTable, 0,
        [&](RecordingTableElement& element) {
            if (!names(element.position())) {
                return false;
            }
            // Logged before the setters run, because the line reports the old ID and the lost
            // page.
            log("[CORRECTION] RTBL element %llu named lost TIML page %u: now names the next entry kept, "
                "%llu",
                static_cast<unsigned long long>(element.id()), element.position().page,
                static_cast<unsigned long long>(resumeId));
            // An element's ID is the ID of the entry it names.
            element.setPosition(resume);
            element.setId(resumeId);
            return true;
        },
        [] { return true; });
    rewrite<EventElement>(
        PageType::Event, 0,
        [&](EventElement& event) {
            if (!names(event.timelinePosition())) {
                return false;
            }
            log("[CORRECTION] EVNT %llu named lost TIML page %u: now names the next entry kept",
                static_cast<unsigned long long>(event.mediaID()), event.timelinePosition().page);
            event.setTimelinePosition(resume);
            return true;
        },
        [] { return true; });
    // The hole ends the chain, so no later entry is left that could link back into it.
    if (after == 0) {
        return;
    }
    // Groups (by channel mask) whose earlier frames the hole took, with the group number.
    std::map<std::uint32_t, std::uint32_t> broken;
    bool named = false;
    rewrite<TimelineElement>(
        PageType::Timeline, after,
        [&](TimelineElement& entry) {
            const bool linksIntoHole = names(entry.previousPosition());
            named = named || linksIntoHole;
            if (entry.kind() != kGroupedEntryKind) {
                // Sound and text-in lines stand alone (a text-in entry's frame index is no
                // group's): only a link into the hole goes, never the record it names.
                if (!linksIntoHole) {
                    return false;
                }
                log("[CORRECTION] TIML entry %llu linked back to lost TIML page %u: link dropped",
                    static_cast<unsigned long long>(entry.id()), entry.previousPosition().page);
                entry.setPreviousPosition(PagePosition{});
                return true;
            }
            const auto group = broken.find(entry.channelMask());
            if (entry.frameIndex() == 0 && group != broken.end()) {
                broken.erase(group);
            }
            // The iterator may have been erased just above, but only for frame index 0, and this
            // test stops at the index first. Example: with group 7 broken on a channel mask, frame
            // 3 of group 7 is unlinked even if its own back link is good, while frame 2 of group 8
            // is left alone unless it links into the hole.
            const bool continuesBroken =
                entry.frameIndex() > 0 && group != broken.end() && group->second == entry.group();
            if (!linksIntoHole && !continuesBroken) {
                return false;
            }
            if (entry.frameIndex() > 0) {
                broken[entry.channelMask()] = entry.group();
                if (!entry.mediaPosition().isNull()) {
                    // The entry's own back link need not name the hole, so the line gives the
                    // lowest lost page. The set is not empty here: a group becomes broken only
                    // through a link into it.
                    log("[CORRECTION] TIML entry %llu continues a group the lost TIML page %u began: "
                        "unlinked",
                        static_cast<unsigned long long>(entry.id()), *lost.begin());
                }
                entry.setMediaPosition(PagePosition{});
            } else {
                log("[CORRECTION] TIML entry %llu linked back to lost TIML page %u: link dropped",
                    static_cast<unsigned long long>(entry.id()), entry.previousPosition().page);
            }
            entry.setPreviousPosition(PagePosition{});
            return true;
        },
        // A group reaches back one page at most past the hole unless it is still broken.
        [&] {
            // named covers one page and is cleared for the next, while broken lasts across pages
            // until a key frame on the same channel mask removes its group.
            const bool goOn = named || !broken.empty();
            named = false;
            return goOn;
        });
}

void CutPageReferences::beforeTableCut(std::uint32_t after, const std::set<std::uint32_t>& lost) {
    if (after == 0) {
        return;
    }
    bool named = false;
    rewrite<RecordingTableElement>(
        PageType::RecordingTable, after,
        [&](RecordingTableElement& element) {
            const PagePosition link = element.prevPosition();
            if (link.isNull() || !lost.contains(link.page)) {
                return false;
            }
            named = true;
            log("[CORRECTION] RTBL element %llu linked back to lost RTBL page %u: link dropped",
                static_cast<unsigned long long>(element.id()), link.page);
            element.setPrevPosition(PagePosition{});
            return true;
        },
        [&] {
            // The first page without a link into the hole ends the walk, and the pages behind it
            // are not read.
            const bool goOn = named;
            named = false;
            return goOn;
        });
}

}  // namespace storage
