#pragma once

#include <cstdint>

#include "storage/pager/FourCharacterCode.h"

namespace storage {

class Page;

// A snapshot of a loaded page's identity and links, taken before the same Page object is
// reloaded with a neighbour, to check that the neighbour links back.
class PageLinks {
public:
    explicit PageLinks(const Page& page);

    // The page loaded from the snapshot's next link names it as its previous page.
    bool isNextPage(const Page& page) const;
    // The page loaded from the snapshot's previous link names it as its next page.
    bool isPreviousPage(const Page& page) const;

    PageType type() const { return _type; }
    std::uint32_t pageNumber() const { return _number; }
    std::uint32_t previous() const { return _previous; }
    std::uint32_t next() const { return _next; }
    std::uint32_t checksum() const { return _checksum; }
    std::uint32_t previousChecksum() const { return _previousChecksum; }
    std::uint32_t nextChecksum() const { return _nextChecksum; }

private:
    PageType _type;
    std::uint32_t _number;
    std::uint32_t _previous;
    std::uint32_t _next;
    std::uint32_t _checksum;
    std::uint32_t _previousChecksum;
    std::uint32_t _nextChecksum;
};

}  // namespace storage
