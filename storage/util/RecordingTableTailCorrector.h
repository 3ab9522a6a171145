#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/PagePosition.h"
#include "storage/RecordingTableElement.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class Storage;

// Brings the recording table's newest elements back onto the timeline's pages. A timeline page
// that fails to write is replaced by a copy under another number, and only afterwards are the
// table's pages that name it rewritten: a crash in between leaves elements pointing into the
// replaced page, which no chain holds any more (it may be handed out again), and the table's
// last element then leads nowhere.
//
// Only the timeline's last page and the one before it are ever replaced while a recording
// grows the track, so only the elements whose IDs fall on those two pages are looked at, and
// their headers' ID ranges say which page each belongs on. An element naming another page is
// pointed at the entry with its ID there, in its own page, written at once and round the
// journal like the rest of the repair; from the oldest element whose entry is found nowhere
// on, the table is to be cut, and a recovering open rebuilds it from the timeline. The frames
// themselves are indexed by the timeline and are not touched.
//
// Runs inside the correction, on the opening thread, after the table has been cut to the
// timeline's end.
class RecordingTableTailCorrector {
public:
    explicit RecordingTableTailCorrector(Storage& storage);
    RecordingTableTailCorrector(const RecordingTableTailCorrector&) = delete;
    RecordingTableTailCorrector& operator=(const RecordingTableTailCorrector&) = delete;

    // Repoints the elements it can; answers the ID after which the table must be cut, when an
    // element's entry is found on neither page.
    std::optional<std::uint64_t> correct();

private:
    struct Repoint {
        PagePosition at;     // the element's own place in the table
        PagePosition named;  // the timeline position it held
        RecordingTableElement element;
    };

    // Walks the elements on the two pages; what is to be rewritten, and where to cut.
    void collect(std::vector<Repoint>& repoints, std::optional<std::uint64_t>& cutAfter);
    // Loads the headers of the timeline's last page and the one before it; false when the
    // recorded last page is not the timeline's.
    bool loadTimelineTail();
    // The tail page whose item IDs enclose id; null when neither does.
    const Page* pageHolding(std::uint64_t id) const;
    // The offset of the entry with that ID in the page, trying the given offset first (a
    // replacement keeps the layout of the page it copies).
    std::optional<std::uint32_t> entryOffset(const Page& page, std::uint64_t id, std::uint32_t hint) const;
    bool holdsEntryAt(const Page& page, std::uint32_t offset, std::uint64_t id) const;
    void write(const Repoint& repoint);
    void releasePages();
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Storage& _storage;
    StorageUtility _utility;
    // The headers of the timeline's last two pages, and the pages themselves once an element
    // must be looked up in one.
    Page _last;
    Page _beforeLast;
    Page _wholeLast;
    Page _wholeBeforeLast;
};

}  // namespace storage
