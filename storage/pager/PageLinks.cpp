/*
 * Copies a page's links by value so that they survive a reload of the same Page object, then
 * compares them with the neighbour loaded next.
 */
#include "storage/pager/PageLinks.h"

#include "storage/pager/Page.h"

namespace storage {

PageLinks::PageLinks(const Page& page)
    : _type(page.type()),
      _number(page.pageNumber()),
      _previous(page.previous()),
      _next(page.next()),
      _checksum(page.checksum()),
      _previousChecksum(page.previousChecksum()),
      _nextChecksum(page.nextChecksum()) {}

// Both directions must agree: from page 7 with next 8, the loaded page must be 8, name 7 as
// previous, and match both checksums.
bool PageLinks::isNextPage(const Page& page) const {
    return page.type() == _type && page.previous() == _number && page.pageNumber() == _next &&
           page.previousChecksum() == _checksum && page.checksum() == _nextChecksum;
}

bool PageLinks::isPreviousPage(const Page& page) const {
    return page.type() == _type && page.next() == _number && page.pageNumber() == _previous &&
           page.nextChecksum() == _checksum && page.checksum() == _previousChecksum;
}

}  // namespace storage
