#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "storage/Track.h"
#include "storage/transaction/IOverwritePreparer.h"

namespace storage {

class FreePageList;

// The media chain as this writer built it, first page to last, so that freeing the front of
// the chain on a wrap reads no page header. Known only from a first page this writer made, and
// while every change of the chain came through here; anything else forgets it, and the caller
// walks the links on the medium instead. Bounded: a longer chain is forgotten too.
class WrittenMediaChain {
public:
    static constexpr std::size_t kMostPages = 65536;

    // A page appended after previous (0: the chain's new first page).
    void appended(std::uint32_t previous, std::uint32_t page);
    void forget();
    // The record is the chain from first to last.
    bool holds(std::uint32_t first, std::uint32_t last) const;
    // Adds the pages before stop to freePages; false, adding nothing, when stop is not in it.
    bool addPagesBefore(std::uint32_t stop, FreePageList& freePages) const;
    void addAll(FreePageList& freePages) const;
    // The chain now starts at page; forgotten when page is not in it.
    void cutFrontAt(std::uint32_t page);

private:
    std::deque<std::uint32_t> _pages;
    bool _known = false;
};

// The recorded audio and video frames ("MDEA"): a 64-byte header per frame followed by its
// payload, which may run on into the next page. On a full storage the overwrite preparer
// names the new first page; when it cannot, the timeline's oldest entries name it.
class MediaTrack final : public Track {
public:
    explicit MediaTrack(Storage& storage) : Track(storage) {}
    ~MediaTrack() override;

    using Track::init;
    using Track::truncateAfter;
    PageType pageType() const override { return PageType::Media; }
    std::uint32_t itemSize() const override { return 64; }
    bool storesMedia() const override { return true; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    Page& appendPage(IPageInitializer* initializer) override;
    void clear() override;
    // Frees the pages holding only frames older than before; code 4 when neither the preparer
    // nor the timeline names a media page to keep. Asked from this track's own append (a frame
    // runs on from the current page, whose header is written), the current page is kept.
    void overwrite(std::uint64_t before) override;

    // Cuts the track after the record at position (no caller in the engine).
    void truncateAfter(const PagePosition& position);
    void removeAfter(Page& page, const PagePosition& position);

    IOverwritePreparer* preparer() const { return _preparer.get(); }

private:
    void attachPreparer();
    void detachPreparer();
    // Adds the track's pages from its first page up to stop (not included) to freePages.
    void collectPagesBefore(std::uint32_t stop, FreePageList& freePages);
    // Frees every page of the track, from the first to the current one.
    void deleteWholeTrack();
    void cutFrontAt(std::uint32_t page, const FreePageList& freePages);
    // The first media page a timeline entry points at; 0 when none.
    std::uint32_t firstPageByTimeline();

    std::unique_ptr<IOverwritePreparer> _preparer;
    WrittenMediaChain _written;
    // Set while appendPage runs: an overwrite it causes must not free the page being written.
    bool _appending = false;
};

}  // namespace storage
