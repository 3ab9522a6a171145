#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Exception.h"

#include "storage/pager/FreePageList.h"
#include "storage/pager/FreePageListPage.h"
#include "storage/pager/IFreePageAllocator.h"

namespace storage {

// The allocator of a raw disk: the free pages in memory as a FreePageList and on disk in the
// "FREE" ring page. Only intervals the in-memory list accepts reach the ring, so the ring never
// records a page the list rejected; a ring that is full is compacted, and when it stays full
// the append is refused with a log line (the page leaks, the list stays intact). An unreadable
// ring page costs nothing to an open that only looks (it allocates nothing); a repairing open
// rebuilds the ring from the track chains.
class FixedSizeFreePageAllocator final : public IFreePageAllocator {
public:
    static constexpr std::uint32_t kMinimumThreshold = 10;

    FixedSizeFreePageAllocator();
    ~FixedSizeFreePageAllocator() override;

    void init(Storage& storage) override;
    void close() override;
    void flush() override;
    void format(Storage& storage) override;
    std::uint32_t freePageCount() const override { return _list.pageCount(); }
    bool isFree(std::uint32_t page) const override { return _list.contains(page); }
    bool isRecordedFree(std::uint32_t page) const override;
    bool isRecordedFree(std::uint32_t first, std::uint32_t last) const override;
    void dump() const override { _list.dump(); }
    std::uint32_t allocate() override { return _list.take(); }
    void extract(std::uint32_t page) override;
    void reserve(std::uint32_t page) override;
    void appendInterval(std::uint32_t first, std::uint32_t last) override;
    void append(std::uint32_t page) override;
    void compact() override;

    const FreePageList& list() const { return _list; }
    std::uint32_t threshold() const { return _threshold; }
    void setThreshold(std::uint32_t threshold) { _threshold = threshold; }
    bool hasListPage() const { return _page && _page->isLoaded(); }
    std::uint32_t listPageNumber() const { return hasListPage() ? _page->pageNumber() : 0; }
    FreePageListPage* listPage() { return hasListPage() ? _page.get() : nullptr; }

private:
    bool makeRoomOnRing();
    // The ring page cannot be read: the free pages are those no track's chain holds (nor the
    // bad-page register names), written to a new ring page in its place. Throws code 1 when a
    // chain cannot be walked to its end, since its pages would be given away.
    void rebuild(Storage& storage, std::uint32_t number);
    static void logUnreadable(Storage& storage, std::uint32_t number, const foundation::Exception& error,
                              const char* outcome);

    Storage* _storage = nullptr;
    std::unique_ptr<FreePageListPage> _page;
    FreePageList _list;
    std::uint32_t _threshold = kMinimumThreshold;
};

}  // namespace storage
