/*
 * Declares the entries of a transaction journal, one class for each kind of storage change, with a
 * common set of operations. An entry is made for a live change or filled from a buffer by
 * readBodyAt; writeBody puts its fixed-size body into one. hasValidPages tests the page numbers it
 * holds against a page count, which matters for numbers read from a buffer. isApplied, apply and
 * rollback then query, make or undo the change, and the entries that add or take free pages keep a
 * pointer to the allocator for this.
 */
#pragma once

#include <array>
#include <cstdint>

#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/Page.h"
#include "storage/transaction/TransactionLog.h"

namespace storage {

class IFreePageAllocator;

// Kinds 2 and 3: one page leaves or joins the free pages.
class FreePageTransactionLog : public TransactionLog {
public:
    FreePageTransactionLog(std::uint32_t kind, Storage& storage, std::uint32_t page);

    std::uint32_t page() const { return _page; }
    // One 32-bit page number fills the body, so the kind that tells an extract from an append has
    // to be kept outside it.
    std::uint32_t bodySize() const override { return 4; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    bool hasValidPages(std::uint32_t pageCount) const override { return isPage(_page, pageCount); }

protected:
    // Dereferences the pointer untested, so the constructor has to leave _allocator set before a
    // subclass uses this.
    IFreePageAllocator& allocator() const { return *_allocator; }

private:
    std::uint32_t _page;
    IFreePageAllocator* _allocator;
};

class ExtractFreePageTransactionLog final : public FreePageTransactionLog {
public:
    ExtractFreePageTransactionLog(Storage& storage, std::uint32_t page)
        : FreePageTransactionLog(kExtractFreePage, storage, page) {}
    void toString(foundation::IFormatable& sink) const override;
    bool isApplied() override;
    void apply() override;
    void rollback() override;
};

class AppendFreePageTransactionLog final : public FreePageTransactionLog {
public:
    AppendFreePageTransactionLog(Storage& storage, std::uint32_t page)
        : FreePageTransactionLog(kAppendFreePage, storage, page) {}
    void toString(foundation::IFormatable& sink) const override;
    bool isApplied() override;
    void apply() override;
    void rollback() override;
};

// Kinds 4 and 5: one end of a track moves; the previous end is captured from the superblock
// when the entry is made (0 and 0 when the track does not exist).
class UpdateTrackTransactionLog : public TransactionLog {
public:
    UpdateTrackTransactionLog(std::uint32_t kind, Storage& storage, PageType type, std::uint32_t page,
                              std::uint32_t checksum);

    PageType pageType() const { return _type; }
    std::uint32_t previousPage() const { return _previousPage; }
    std::uint32_t previousChecksum() const { return _previousChecksum; }
    std::uint32_t newPage() const { return _newPage; }
    std::uint32_t newChecksum() const { return _newChecksum; }

    // Five 32-bit words: the type, the previous page and checksum, the new page and checksum, 5 x
    // 4 = 20. readBodyAt and writeBody have to agree on this layout.
    std::uint32_t bodySize() const override { return 20; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    // Two page numbers count here, and the previous one may rightly be 0 when the track did not
    // exist.
    bool hasValidPages(std::uint32_t pageCount) const override;

protected:
    void formatText(foundation::IFormatable& sink, const char* name) const;
    // Page and checksum are set together so that the pair describes one page. This is for the
    // subclass, which knows which end of the track it moves; without a call both stay 0, the mark
    // of a missing track.
    void setPrevious(std::uint32_t page, std::uint32_t checksum) {
        _previousPage = page;
        _previousChecksum = checksum;
    }

private:
    PageType _type;
    std::uint32_t _previousPage = 0;
    std::uint32_t _previousChecksum = 0;
    std::uint32_t _newPage;
    std::uint32_t _newChecksum;
};

class UpdateTrackLastTransactionLog final : public UpdateTrackTransactionLog {
public:
    UpdateTrackLastTransactionLog(Storage& storage, PageType type, std::uint32_t page,
                                  std::uint32_t checksum);
    void toString(foundation::IFormatable& sink) const override { formatText(sink, "UpdateTrackLast "); }
    bool isApplied() override;
    void apply() override;
    void rollback() override;
};

class UpdateTrackFirstTransactionLog final : public UpdateTrackTransactionLog {
public:
    UpdateTrackFirstTransactionLog(Storage& storage, PageType type, std::uint32_t page,
                                   std::uint32_t checksum);
    void toString(foundation::IFormatable& sink) const override { formatText(sink, "UpdateTrackFirst "); }
    bool isApplied() override;
    void apply() override;
    // Changes only the superblock; the open reloads the track list from it.
    void rollback() override;
};

// Kind 1: a page write. Made live it points to the page; read back it keeps the header the
// write was to put on disk.
class FlushPageTransactionLog final : public TransactionLog {
public:
    FlushPageTransactionLog(Storage& storage, Page* page, bool headerOnly = false, bool wholePage = false);

    std::uint32_t pageNumber() const { return _number; }
    const std::array<std::uint8_t, 128>& header() const { return _header; }
    void toString(foundation::IFormatable& sink) const override;
    // The page number and the header, 4 + 128 = 132 bytes. The two flags have no room in the body,
    // so an entry read back cannot recover them from it.
    std::uint32_t bodySize() const override { return 132; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    bool isApplied() override;
    void apply() override;
    void rollback() override;
    // Of the entries declared here, this is the one that overrides the staging pair: its page
    // write can be handed over as control blocks in the caller's vector, and unstageWrites is the
    // counterpart.
    void stageWrites(std::vector<AIOControlBlock>& into) override;
    void unstageWrites() override;
    bool hasValidPages(std::uint32_t pageCount) const override { return isPage(_number, pageCount); }

private:
    // Held without ownership and meant for an entry made live; code that also serves an entry read
    // back has to work from _number and _header.
    Page* _page;
    std::uint32_t _number;
    std::array<std::uint8_t, 128> _header{};
    bool _headerOnly;
    bool _wholePage;
};

// Kind 6: a track leaves the track list.
class DeleteTrackTransactionLog final : public TransactionLog {
public:
    DeleteTrackTransactionLog(Storage& storage, PageType type);

    PageType pageType() const { return _type; }
    void toString(foundation::IFormatable& sink) const override;
    std::uint32_t bodySize() const override { return 4; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    bool isApplied() override;
    void apply() override;
    // Nothing is undone here: the entry holds the track's type but not its pages and checksums, so
    // it has no data to put the track back from.
    void rollback() override {}
    // The entry names no page, so there is nothing to compare with the count.
    bool hasValidPages(std::uint32_t) const override { return true; }

private:
    PageType _type;
};

// Kind 7: first..last join the free pages.
class AppendFreePageIntervalTransactionLog final : public TransactionLog {
public:
    AppendFreePageIntervalTransactionLog(Storage& storage, std::uint32_t first, std::uint32_t last);

    std::uint32_t first() const { return _first; }
    std::uint32_t last() const { return _last; }
    void toString(foundation::IFormatable& sink) const override;
    std::uint32_t bodySize() const override { return 8; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    bool isApplied() override;
    void apply() override;
    void rollback() override;
    // Both ends must be pages and in order, which also bounds the pages between them. An interval
    // of one page, such as 5..5, passes the order test; 7..5 does not.
    bool hasValidPages(std::uint32_t pageCount) const override {
        return isPage(_first, pageCount) && isPage(_last, pageCount) && _first <= _last;
    }

private:
    std::uint32_t _first;
    std::uint32_t _last;
    IFreePageAllocator* _allocator;
};

// Kind 8: the current page is linked in between the previous and next pages (either may be
// absent). Its body carries the current page's new header.
class ChangePageLinkTransactionLog final : public TransactionLog {
public:
    ChangePageLinkTransactionLog(Storage& storage, Page* previous, Page* current, Page* next);

    PageType pageType() const { return _type; }
    std::uint32_t previousPage() const { return _previousPage; }
    std::uint32_t currentPage() const { return _currentPage; }
    std::uint32_t nextPage() const { return _nextPage; }
    void toString(foundation::IFormatable& sink) const override;
    // Seven 32-bit words, the type and three pairs of page and checksum, then the header: 7 x 4 +
    // 128 = 156.
    std::uint32_t bodySize() const override { return 156; }
    void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeBody(foundation::Buffer& buffer) const override;
    bool isApplied() override;
    void apply() override;
    void rollback() override;
    bool hasValidPages(std::uint32_t pageCount) const override;
    // A neighbour on disk already links to the current page: the apply began.
    bool isPartlyApplied();

private:
    PageType _type;
    // The pointers are of use while the pages are live. The numbers and checksums below identify
    // the same three pages in a form that can be stored.
    Page* _previous;
    Page* _current;
    Page* _next;
    std::uint32_t _previousPage = 0;
    std::uint32_t _previousChecksum = 0;
    std::uint32_t _currentPage = 0;
    std::uint32_t _currentChecksum = 0;
    std::uint32_t _nextPage = 0;
    std::uint32_t _nextChecksum = 0;
    std::array<std::uint8_t, 128> _header{};
};

}  // namespace storage
