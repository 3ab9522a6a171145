#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/Track.h"

namespace storage {

// What the pre-event track knows of one of its pages while the page is in play.
struct PreEventPageInfo {
    std::uint64_t firstID = 0;  // 0: no record yet
    std::uint64_t lastID = 0;
    std::uint32_t checksum = 0;
    std::uint32_t previousPage = 0;
    std::uint32_t nextPage = 0;
    std::uint32_t previousChecksum = 0;
    std::uint32_t nextChecksum = 0;
    bool kept = false;       // a record of the page was kept
    bool continues = false;  // the last record runs on into the next page
    bool settled = false;    // the last record was handed back
    bool full = false;       // under 64 bytes free, or a next page was started
};

// The media frames of the seconds before an event ("PEVT"). Every frame is written at once;
// the recorder hands each back as kept (an event took it into the timeline) or released. A
// page whose last record is released while nothing of it was kept is dropped and reused at
// once; pages with kept records become part of the track, in one journaled transaction, when
// the timeline page covering them is saved.
//
// The page table lives in memory only: after a reopen only the last page is described, and a
// hand-back for a page without an entry does nothing. The overwrite frees only pages that are
// no longer in play, never the current page. All calls come from the recording thread.
class PreEventTrack final : public Track {
public:
    explicit PreEventTrack(Storage& storage) : Track(storage) {}
    ~PreEventTrack() override;

    using Track::init;
    void overwrite(std::uint64_t id) override;
    Page& appendPage(IPageInitializer* initializer) override;
    std::uint32_t allocatePageNumber() override;
    PageType pageType() const override { return PageType::PreEvent; }
    std::uint32_t itemSize() const override { return MediaElement::kHeaderSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    PagePosition write(const IRecordable& record) override;
    // Pre-event pages reach the disk when the storage saves them or a commit flushes them.
    bool flushCurrentPage() override { return true; }
    bool storesMedia() const override { return true; }
    bool isEmpty() override;

    void keepRecord(const IRecordable& record, std::uint32_t page);
    void releaseRecord(const IRecordable& record, std::uint32_t page);
    // Makes the kept pages up to the timeline ID part of the track.
    void commitKeptPages(std::uint64_t id);

    const std::map<std::uint32_t, PreEventPageInfo>& pageTable() const { return _pages; }
    const std::vector<std::uint32_t>& sparePages() const { return _spares; }

private:
    static bool isLastRecordOfFullPage(const PreEventPageInfo& info, const IRecordable& record);
    void dropPage(std::uint32_t number);
    // Points the neighbour's link (its previous link when previous is true) at page/checksum.
    void relink(std::uint32_t neighbour, bool previous, std::uint32_t page, std::uint32_t checksum);

    std::vector<std::uint32_t> _spares;
    std::map<std::uint32_t, PreEventPageInfo> _pages;
};

}  // namespace storage
