/*
 * Walks the superblock's track list and, for entries that count as single-page, compares the page
 * header with what the entry says, rewriting the two back-link words and the superblock checksum
 * copy when they are wrong. The decision is made on the header alone; the page is loaded again
 * before anything is changed. Each entry is handled on its own, so a failure on one track does not
 * stop the rest.
 */
#include "storage/util/LonePageCorrector.h"

#include <cstddef>
#include <cstdint>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/Storage.h"
#include "storage/pager/Page.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"

namespace storage {

namespace {

constexpr std::size_t kLonePageLineSize = 256;

}  // namespace

void LonePageCorrector::correct() {
    SuperBlock& superBlock = _storage.superBlock();
    for (std::uint32_t index = 0; index < superBlock.trackCount(); ++index) {
        TrackListItem entry;
        if (!superBlock.readTrack(index, entry)) {
            break;
        }
        if (entry.isSinglePage()) {
            mend(entry);
        }
    }
}

bool LonePageCorrector::hasLinkingPredecessor(const Page& page) {
    SuperBlock& superBlock = _storage.superBlock();
    const PageLinks links(page);
    // Zero means no link, and a number the superblock rejects cannot be loaded, so neither can
    // name a predecessor.
    if (links.previous() == 0 || !superBlock.isValidPageNumber(links.previous())) {
        return false;
    }
    Page previous(superBlock, _storage.pageCache());
    // A failed read here throws through to the handler in mend, so the page stays unmended when
    // its predecessor cannot be examined.
    previous.loadHeader(links.previous(), true);
    return links.isPreviousPage(previous);
}

void LonePageCorrector::mend(const TrackListItem& entry) {
    SuperBlock& superBlock = _storage.superBlock();
    if (!superBlock.isValidPageNumber(entry.firstPage())) {
        return;
    }
    try {
        Page page(superBlock, _storage.pageCache());
        page.loadHeader(entry.firstPage(), true);
        // The predecessor test comes last because it reads a second page; a wrong identity or an
        // already correct first-page header returns before it.
        if (page.type() != entry.type() || page.checksum() != entry.firstPageChecksum() ||
            (page.previous() == 0 && page.previousChecksum() == 0x00 &&
             page.superChecksum() == superBlock.checksum()) ||
            hasLinkingPredecessor(page)) {
            return;
        }
        foundation::FormatableBuffer<kLonePageLineSize> line(
            "[CORRECTION] %s lone page %u named by its entry: header mended (previous %u:0x%08x, super "
            "checksum 0x%08x)",
            entry.type().text().c_str(), page.pageNumber(), page.previous(), page.previousChecksum(),
            page.superChecksum());
        // Logged before the setters run, so the line shows the damaged values.
        correctionLog(_storage, line.text());
        page.release();
        page.load(entry.firstPage(), false);
        page.setPrevious(0);
        page.setPreviousChecksum(0x00);
        page.setSuperChecksum(superBlock.checksum());
        page.saveHeader();
        page.release();
        // The log's track may hold its page from before the repair, and would write the old
        // header back with its next line.
        StorageTrack& log = _storage.track(TrackSlot::Log);
        if (entry.type() == PageType::Log && log.isLoaded()) {
            log.init(entry.lastPage());
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
}

}  // namespace storage
