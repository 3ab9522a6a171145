#pragma once

#include <cstdint>
#include <vector>

#include "storage/PagePosition.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class Storage;

// Ends the media track at a position: the frame there and every frame after it leave the
// track, the page holding the position becomes the track's last page and the pages that
// followed it go back to the free pages. Every write is direct (the page's dirty blocks, the
// free list, the superblock); none goes through the journal.
//
// Whatever assertionsEnabled says, the position must name a frame of a "MDEA" page that lies
// on the media chain behind the recorded last page, reached exactly by walking the page's
// frames: otherwise nothing changes (a line is logged). A cleared position changes nothing.
// When the last frame kept would run past the page end, it is dropped too: the pages after
// the fixed page, where its rest lay, are freed.
//
// Runs on the opening thread after the correction; the storage must outlive it.
class StorageRecoveryUtil {
public:
    explicit StorageRecoveryUtil(Storage& storage);
    StorageRecoveryUtil(const StorageRecoveryUtil&) = delete;
    StorageRecoveryUtil& operator=(const StorageRecoveryUtil&) = delete;

    // True when the track was ended at the position.
    bool fix(const PagePosition& position);
    // Frees the pages from the track's recorded last page back to the fixed page (excluded).
    void makeFreePageFromTrackLast(const PagePosition& position);
    void addToFreePage(std::uint32_t pageNumber);

private:
    // The pages from the recorded last page back to the fixed page, newest first; false when
    // the walk met the track's first page without reaching it. A broken link ends the list.
    bool pagesBehind(std::uint32_t fixedPage, std::vector<std::uint32_t>& pages);

    Storage& _storage;
    StorageUtility _utility;
    Page _page;
};

}  // namespace storage
