#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "storage/pager/FourCharacterCode.h"
#include "storage/util/TimelineTextInEntries.h"

namespace storage {

class Page;
class Storage;

// Cuts the pages of a track that cannot be read out of its chain, so that a bad sector under
// one page costs that page's items, not the track or the open. The event and text-in tracks
// read every page of their chain when they are loaded; one unreadable page among them would
// fail every later open. An unreadable media page next to the first one would make the
// first-page correction fail the repair; so would an unreadable earlier page of the recorder
// description ("INFO"), whose pairs no open reads, but whose first page and that page's
// successor the first-page correction reads. The media walk stops there, since a walk of the whole
// chain would read every page of a full disk at each repair, unless the medium ends before the
// storage's last page. The pre-event chain is walked whole: it takes a page it dropped before a
// new one, so a copy cut short can lack a middle page and hold the last. A page the medium ends
// before the end of its items, or holds as zeros (never written), is as lost as one that cannot
// be read; a chain that runs off the medium's end is the last-page correction's. The timeline
// entries of a lost page's frames, and of a frame whose payload ran on into it, are unlinked before anything
// changes, as are those of a lost page's text-in lines. A lost timeline or recording-table page costs its own
// entries or elements: what names it (table elements, events, later entries and elements linking back) is
// rewritten first by CutPageReferences. The timeline and table chains are walked whole (their pages are few
// beside the media's); their unreadable last page stays the last-page correction's.
//
// The chain is walked from the recorded first page towards the recorded last one, reading
// headers, each read tried again before it counts as failed. At the first page that cannot
// be read the walk turns round: from the recorded last page it follows the previous links
// back to the page whose predecessor cannot be read, and links that page to the last
// readable page before the hole (or makes it the first page, or makes the page before the
// hole the last one). The lost pages go to the free pages, and a "[CORRECTION]" line names
// each cut.
//
// Readable pages between two holes cannot be reached along the links from either side. The
// text-in lines are indexed by the timeline, which names their pages: a page it names that
// links back to the first hole, lies in the IDs between the holes and holds the named line
// is that hole's successor, and the first hole alone is cut, keeping the pages after it;
// the next walk meets the second hole. Nothing but its own links names an event page: the
// headers of every page not free are read (only when an event chain has two holes) for the
// one page that claims the first hole as its predecessor and whose links, each checked both
// ways with IDs between the kept pages around the holes, lead to the second hole; it is kept
// the same way. Without such a successor the pages between the holes stay out of the chain
// and out of the free pages, and a line names the holes.
//
// Anything else the walk meets (a page of another type, a link that does not lead back, a
// number outside the storage) is left as it is for the first- and last-page correctors. A
// track of one page, or whose recorded last page alone cannot be read, is theirs too; but the
// description's load reads its last page alone and nothing after this corrects it, so an
// unreadable last page of a description of several pages is cut here, and the page before it
// (whose pairs become the description) ends the chain.
//
// Runs inside the storage's correction, on the opening thread; changes are written at once
// (the timeline entries naming lost text-in pages first, then the later page of a new link,
// the free pages, the earlier page, the superblock), so that a walk after an interrupted cut
// still meets the hole, finds the half-made link and completes it: no lost page is ever left
// in no chain and not free.
class UnreadablePageCorrector {
public:
    explicit UnreadablePageCorrector(Storage& storage);
    UnreadablePageCorrector(const UnreadablePageCorrector&) = delete;
    UnreadablePageCorrector& operator=(const UnreadablePageCorrector&) = delete;

    void correct(PageType type);
    // A track of one page that cannot be read whole (the info and bad-page registers, which the
    // load reads whole) gets an empty page of its type in its place, under the recorded checksum:
    // what the page held is lost, the storage opens. A disk remaps a failing sector when it is
    // written, so the page reads again.
    void replaceLonePage(PageType type, std::uint32_t itemSize);
    // The IDs of the text-in lines the cuts lost (between the kept pages around each hole),
    // for their timeline entries; nothing when no text-in page was cut.
    const std::optional<IdWindow>& textInLoss() const { return _textInLoss; }

private:
    // A hole in the chain: the readable pages on each side (0: none) and the unreadable pages
    // at its two ends (the same page when it is one).
    struct Hole {
        std::uint32_t before = 0;
        std::uint32_t firstLost = 0;
        std::uint32_t lastLost = 0;
        std::uint32_t after = 0;
    };

    // Finds the first hole and where the chain goes on after it; false when the chain holds
    // none, or one this corrector leaves alone.
    bool findHole(PageType type, Hole& hole);
    bool findHoleEnd(PageType type, std::uint32_t last, Hole& hole);
    // The chain ends at end before the recorded last page, which cannot be read: a cut of
    // that page stopped before the superblock was written, completed as the same cut.
    bool endsBeforeLostLast(std::uint32_t last, std::uint32_t end, Hole& hole);
    // Between two holes: the page the timeline names that follows the first one, which the
    // cut then links to; false when there is none, or more than one.
    bool findNamedSuccessor(PageType type, Hole& hole);
    bool isNamedSuccessor(const Hole& hole, const IdWindow& window,
                          const TimelineTextInEntries::NamedLine& line);
    // Nothing names an event page: the pages of the storage, free ones aside, are read for the
    // one whose predecessor is the first hole and whose links lead to the second.
    bool findScannedSuccessor(Hole& hole);
    // From start, event pages with IDs in the window, each linking up both ways with the next,
    // until one whose successor is the second hole.
    bool leadsToSecondHole(const Hole& hole, const IdWindow& window, std::uint32_t start);
    // The checksum of the page before the hole (0: none); nothing when it cannot be read.
    std::optional<std::uint32_t> checksumBefore(const Hole& hole);
    // The page names the first hole as its predecessor, or the page before the hole (a cut
    // interrupted after writing its later page).
    static bool claimsHole(const Page& page, const Hole& hole, std::uint32_t beforeChecksum);
    // The one page found becomes the first hole's successor; false when none or several.
    static bool linkSoleSuccessor(Hole& hole, const std::set<std::uint32_t>& found);
    // The IDs between the readable pages on each side of the hole; none, logged, when a side
    // read a moment ago fails now, since then no successor can be trusted.
    std::optional<IdWindow> windowAround(const Hole& hole);
    void cutOut(PageType type, const Hole& hole);
    // Before a media or pre-event cut: the timeline entries of the frames on the lost pages, and of a frame
    // whose payload ran on into them, are unlinked (firstAfter: the first frame after the hole).
    void unlinkLostFrames(PageType type, const Hole& hole, std::uint64_t firstAfter);
    // Loads the header (or the whole page) read-only; false when every try fails, and for a page
    // the medium ends before the end of its items, or holds as zeros: as lost as one that cannot
    // be read. Of the track's last page (trackLast) the header is enough: its frames past the end
    // are the last-page correction's.
    bool readHeader(Page& page, std::uint32_t number, bool whole = false, std::uint32_t trackLast = 0);
    void freePage(std::uint32_t number);

    Storage& _storage;
    std::optional<IdWindow> _textInLoss;
};

}  // namespace storage
