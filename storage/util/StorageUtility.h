#pragma once

#include <cstdint>
#include <string_view>

#include "storage/PagePosition.h"
#include "storage/pager/FourCharacterCode.h"

namespace storage {

class IPagedStorage;
class IRecordable;
class Page;

// The one place where page identity and links are checked. Tracks, walkers and repairs load
// pages through it; a page that is not what the track list or its neighbour says is reported
// as one line "%s %s:%d" (operation, storage path, page number) in the storage's log, flushed
// at once, and OndrelException code 4. I/O failures pass through unchanged.
//
// It holds no pages and no locks; callers own the Page objects it fills and whatever lock
// guards the track they walk. Page numbers and offsets from disk are checked before use.
class StorageUtility {
public:
    explicit StorageUtility(IPagedStorage& storage) : _storage(storage) {}

    // Loads the page and accepts it when its type, page checksum and super checksum are the
    // expected ones (tested in that order); otherwise it is released and reported.
    void loadPage(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum,
                  bool readOnly = true);
    void loadFirstPage(Page& page, PageType type, bool readOnly = true);
    void loadLastPage(Page& page, PageType type, bool readOnly = true);
    // Reloads the same Page with its neighbour, whole or header only as it was held and with
    // the same read-only flag, and checks that the neighbour links back. After a failure the
    // Page holds the page that failed (or nothing when the link named no page of the storage).
    void loadPreviousPage(Page& page);
    void loadNextPage(Page& page);

    bool isEmpty(PageType type);
    bool readFirstElement(PageType type, IRecordable& element);
    bool readLastElement(PageType type, IRecordable& element);
    PagePosition firstPosition(PageType type);
    PagePosition lastPosition(PageType type);
    // The item after the one at position; the element, when given, tells the item's size.
    PagePosition nextPosition(const PagePosition& position, IRecordable* element = nullptr);
    // Loads the header of the track's first (last) page into the page; true when its type and
    // checksum are the track list's. Nothing is thrown or logged for a mismatch.
    bool isFirstPageValid(Page& page, PageType type);
    bool isLastPageValid(Page& page, PageType type);
    // A copy cut short, or a file whose growth a crash lost, ends before pages its links name:
    // their bytes read as zeros. A disk holds every page of its storage; a container's file may
    // end inside its highest page, past what that page holds.
    bool mediumHoldsHeader(std::uint32_t number);
    bool mediumHoldsEveryPage();
    // The medium holds what the loaded page (its header at least) says it holds: up to the end
    // of its items, or of its last frame's bytes in the page.
    bool mediumHoldsItems(Page& page);
    // A page the medium holds as zeros was never written there: a header of zeros.
    static bool isUnwritten(const Page& page);
    static void clearPreviousLink(Page& page);
    static void clearNextLink(Page& page);
    // Writes a fresh empty page, whole, with no previous page and the given checksum.
    void writeEmptyPage(PageType type, std::uint32_t number, std::uint32_t itemSize, std::uint32_t checksum);
    void writeNullPage(std::uint32_t number);

private:
    [[noreturn]] void report(const char* operation, std::uint32_t number, std::string_view extra = {});
    bool headerMatches(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum);
    // Reads the element at offset of a held page after checking that it lies in the page.
    static void readElementAt(const Page& page, std::uint32_t offset, IRecordable& element);

    IPagedStorage& _storage;
};

}  // namespace storage
