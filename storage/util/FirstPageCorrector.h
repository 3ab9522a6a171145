#pragma once

#include <cstdint>
#include <vector>

#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class Storage;
class TrackListItem;

// Brings each track's recorded first page back in step with its chain after an interrupted
// cut or a journal rollback: a predecessor that still links to the first page is freed, and
// a first page whose successor was already cut loose gives way to that successor, the old
// first page going to the free pages. One-page tracks are never examined (LonePageCorrector's).
//
// A verified first page whose successor is the recorded last page, when that successor cannot
// be read or is no cut-loose first page, is the track caught growing: the new last page never
// reached the medium whole. The first page stays, and the last-page correction, which runs
// next, cuts the unfinished page; failing the repair there would lose every flushed record.
//
// Runs inside the storage's correction, on the opening thread, with assertionsEnabled set;
// every change is written at once (superblock, free list, one whole page), none through the
// journal. A "LOG " track whose first page cannot be followed is deleted, every page its links
// reach from either end freed; any other such track fails the correction with OndrelException
// code 4.
class FirstPageCorrector {
public:
    explicit FirstPageCorrector(Storage& storage);
    FirstPageCorrector(const FirstPageCorrector&) = delete;
    FirstPageCorrector& operator=(const FirstPageCorrector&) = delete;

    void correct();

    bool checkFirstPage(const TrackListItem& entry);
    void validateJournalRollback(const TrackListItem& entry);
    void updateTrackFirst(const TrackListItem& entry);
    void updateToRealFirst(PageType type, std::uint32_t realFirstPageNumber, std::uint32_t checksum);
    void addToFreePage(std::uint32_t pageNumber);
    void deleteTrack(PageType type);
    std::uint32_t firstPageNumberInSuperBlock(PageType type);
    void logRecover(PageType type, std::uint32_t pageNumber);

private:
    // Loads the recorded first page into _page and tests its identity; the page stays held
    // as read when the test fails.
    void loadRecordedFirst(const TrackListItem& entry);
    // The successor links back to the held first page by number and by the checksum the entry
    // records, is linked to by the page's next checksum, carries the superblock's checksum and
    // continues its IDs.
    bool isConfirmedBySuccessor(const TrackListItem& entry);
    // Writes the held first page's type, checksum, previous link and super checksum as the
    // entry and a first page hold them when its successor confirms it; else OndrelException
    // code 4.
    void mendConfirmedFirst(const TrackListItem& entry);
    // The held first page's successor whose checksum word alone disagrees with what the first
    // page and its own successor (or the entry, when it is the last) record gets that checksum,
    // logged; false when the evidence does not hold.
    bool mendWitnessedSuccessorChecksum(const TrackListItem& entry);
    // The verified first page links to the recorded last page (one page before it grew).
    bool successorIsUnfinishedLast(const TrackListItem& entry) const;
    // The successor passes every test of a page that a cut made the track's first.
    bool isCutLooseFirst(const Page& nextPage) const;
    void leaveToLastPageCorrection(const TrackListItem& entry);
    // Every page of a track being deleted that its links reach from either end goes to the free
    // pages, with an unreadable one they name; pages past two of those are logged as lost.
    void freeTrackPages(const TrackListItem& entry);
    // Follows the links from start (next links forward, else previous ones) while each page is
    // of the track's type and links back, adding the pages to pages; answers the unreadable page
    // the walk ended on (0: none).
    std::uint32_t walkLinked(const TrackListItem& entry, std::uint32_t start, bool forward,
                             std::vector<std::uint32_t>& pages);

    Storage& _storage;
    StorageUtility _utility;
    Page _page;
    // The recorded first page passed its identity test in the last checkFirstPage.
    bool _firstVerified = false;
};

}  // namespace storage
