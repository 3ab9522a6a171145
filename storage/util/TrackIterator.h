#pragma once

#include <cstdint>

#include "storage/PagePosition.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class IPagedStorage;
class IRecordable;
class SuperBlock;

// A reader over one track's fixed-size items, page by page along the links, with its own
// read-only Page and a current position. Links are checked by the storage utility (a broken
// one throws OndrelException code 4). A walk counts the pages it enters since toFirst, toLast
// or seek: passing the storage's page count means a cycle, and throws code 4. An item size of
// 0 never advances and throws code 4 too.
//
// One thread uses an iterator at a time; the storage must outlive it.
class TrackIterator {
public:
    TrackIterator(IPagedStorage& storage, PageType type);
    virtual ~TrackIterator() = default;
    TrackIterator(const TrackIterator&) = delete;
    TrackIterator& operator=(const TrackIterator&) = delete;

    virtual std::uint32_t previousItemSize();
    virtual std::uint32_t currentItemSize();
    void toFirst();
    void toLast();
    virtual void seek(const PagePosition& position);
    void previous();
    virtual void next();
    // The position lies in the storage, its page is held and has items, and the position is
    // not past the page's last item.
    bool isValid() const;
    // Reads the record at the position; code 4 when it does not lie in the held page.
    virtual std::uint32_t read(IRecordable& record);

    const PagePosition& position() const { return _position; }
    PageType type() const { return _type; }
    // The recording section the held page was written in (header offset 80).
    std::uint32_t pageSectionID() const { return _page.recordingSectionID(); }

protected:
    const Page& page() const { return _page; }
    SuperBlock& superBlock() const { return _superBlock; }

private:
    void loadPosition();
    void enterPage();
    // Keeps the held page's header fields: the page is the iterator's own read-only image,
    // which nobody changes while it is held.
    void noteHeader();

    struct HeldHeader {
        std::uint32_t firstItemOffset = 0;
        std::uint32_t lastItemOffset = 0;
        std::uint32_t itemSize = 0;
        std::uint32_t itemCount = 0;
        std::uint32_t next = 0;
        std::uint32_t previous = 0;
    };

    SuperBlock& _superBlock;
    StorageUtility _utility;
    Page _page;
    PageType _type;
    PagePosition _position;
    std::uint32_t _pagesEntered = 0;
    HeldHeader _held;
};

// The media track's iterator: forward over items of any size, each item's size read from its
// header. Stepping backward uses the base's fixed-size step and is not offered for items of
// different sizes. A media item's payload may run into the following page, never further.
class MediaTrackIterator final : public TrackIterator {
public:
    explicit MediaTrackIterator(IPagedStorage& storage);

    std::uint32_t currentItemSize() override;
    void seek(const PagePosition& position) override;
    void next() override;
    std::uint32_t read(IRecordable& record) override;

private:
    std::uint32_t _itemSize = 0;
};

}  // namespace storage
