#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/PagePosition.h"
#include "storage/StorageTrack.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/IPageInitializer.h"
#include "storage/pager/Page.h"

namespace storage {

class FreePageList;
class IRecordable;
class Storage;

// Puts the part of a record's payload that did not fit its first page at the start of the
// next page, and makes that page's first item start after it.
class OverflowRemainingWriter final : public IPageInitializer {
public:
    OverflowRemainingWriter(const IRecordable& record, std::size_t from, std::size_t length)
        : _record(record), _from(from), _length(length) {}
    void initialize(Page& page) override;

private:
    const IRecordable& _record;
    std::size_t _from;
    std::size_t _length;
};

// The chain of pages of one page type in one storage, linked both ways with checksums:
// appended at the end, walked in both directions, cut at either end.
//
// Two pages take turns as the current page; a third holds the page the next overwrite works
// on, so a track holds at most three page images. Walks detect pages that were freed and
// reused under a reader by the link checksums and report a lost position (false, status 2),
// never an exception. Header fields read from disk are checked before they are used: a page
// whose count and offsets do not fit the page throws OndrelException code 4 when it is opened.
//
// The storage serialises calls on one track; readers on other threads walk private copies of
// the writer's pages, which `write` changes only under the page's mutex.
class Track : public StorageTrack {
public:
    // Status of the cursor walks.
    static constexpr int kEndOfTrack = 1;
    static constexpr int kPositionLost = 2;

    explicit Track(Storage& storage);
    ~Track() override;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // StorageTrack: opens at the track list's last page, for writing when the storage may write.
    void init(std::uint32_t lastPage) final;
    bool isLoaded() const final { return _opened; }
    void clear() override;
    void overwrite(std::uint64_t id) override;
    bool close(bool flush) override;
    bool flushCurrentPage() override;
    bool fits(const IRecordable& record) override;
    void dropFirstPage() override;
    std::uint64_t firstItemID() override;
    std::uint32_t firstPageTimeStampBasis() override;
    Page* currentPage() override { return _currentPage; }

    virtual Page& appendPage(IPageInitializer* initializer);
    virtual std::uint32_t allocatePageNumber();
    virtual void loadCurrentPage(std::uint32_t pageNumber);
    virtual PageType pageType() const = 0;
    virtual std::uint32_t itemSize() const = 0;
    // Opens the track at page pageNumber (0: the track does not exist yet).
    virtual void init(Storage& storage, bool write, std::uint32_t pageNumber);
    // Removes every record with an ID above id.
    virtual void truncateAfter(std::uint64_t id, IRecordable& scratch);
    // Appends the record (its payload may run on into one new page) and answers where its
    // fixed part lies. A payload above the free bytes after the header plus one page's item
    // area is refused with code 1 before anything is written; so is a write when no page is
    // left. A track opened without the write flag throws code 3.
    virtual PagePosition write(const IRecordable& record);
    virtual bool storesMedia() const { return false; }
    virtual bool isEmpty();
    virtual bool readCurrent(IRecordable& record, int& status);
    virtual bool read(Page& page, PagePosition& position, IRecordable& record);
    virtual bool next(IRecordable& record, int& status);
    virtual bool next(Page& page, PagePosition& position, IRecordable& record);
    virtual bool previous(IRecordable& record, int& status);
    virtual bool previous(Page& page, PagePosition& position, IRecordable& record);
    virtual bool seek(const PagePosition& position);
    virtual bool seek(Page& page, const PagePosition& position);
    virtual bool seekPageFirst();
    virtual bool seekPageLast();

    void startNewPage();
    Page& overwritePage() { return _overwritePage; }
    // False only when the page holds the position's page, has records and the offset lies
    // between its first and last item offsets (also between records).
    bool isInvalidPosition(const Page& page, const PagePosition& position) const;

    // Cutting.
    void removeAfter(Page& page, std::uint64_t id, IRecordable& scratch);
    Page& loadPageToOverwrite(std::uint32_t pageNumber);
    Page& loadFirstPage();
    bool overwriteBefore(std::uint64_t id, IRecordable& scratch);
    void truncateBefore(Page& page, std::uint64_t id, IRecordable& scratch);
    void deleteTrack(const FreePageList& freePages);

    const PagePosition& cursor() const { return _cursor; }
    bool isWritable() const { return _write; }
    Storage& storage() const { return *_storage; }

protected:
    Page& otherPage() { return _currentPage == &_pageA ? _pageB : _pageA; }
    bool hasCurrentPage() const { return _currentPage != nullptr && _currentPage->isLoaded(); }
    // Code 4 unless the header's count and offsets fit the page.
    void checkHeader(const Page& page) const;
    // The header fits the page; what a walk asks before it trusts a loaded page.
    bool isHeaderSound(const Page& page) const;
    // Reads the record at offset when its fixed part lies inside the page.
    bool readAt(const Page& page, std::uint32_t offset, IRecordable& record) const;
    // Where writing resumes on a page of media elements (the media and pre-event tracks):
    // after the last record's payload, or at the first item offset of a page without records.
    // Code 4 when the last payload runs past what one next page can hold.
    std::uint32_t mediaResumeOffset(const Page& page) const;
    void setWritePosition(std::uint32_t offset);
    // Loads a page read-only, answering false (nothing thrown) when it is no page of the
    // storage or not of the track's type.
    bool loadForReading(Page& page, std::uint32_t number);

private:
    Page _pageA;
    Page _pageB;
    Page _overwritePage;
    Page* _currentPage = nullptr;
    Storage* _storage;
    PagePosition _cursor;
    bool _write = false;
    bool _opened = false;
};

}  // namespace storage
