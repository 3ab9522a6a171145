#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "storage/pager/Page.h"
#include "storage/transaction/IOverwritePreparer.h"

namespace storage {

// A media page read ahead: its item ID range, section and number.
struct PreparedPage {
    std::uint64_t firstItemId = 0;
    std::uint64_t lastItemId = 0;
    std::uint32_t section = 0;
    std::uint32_t page = 0;
};

// A fixed-capacity ring of prepared pages, oldest at the front. Its slots are taken as pages
// arrive: every open of a raw disk begins a ring a thousand deep, and most opens never write.
class PreparedPageRing {
public:
    explicit PreparedPageRing(std::uint32_t capacity) : _capacity(capacity) {}
    bool isFull() const { return _count == _capacity; }
    bool isEmpty() const { return _count == 0; }
    std::uint32_t count() const { return _count; }
    void push(const PreparedPage& page);
    const PreparedPage& front() const { return _slots[_read]; }
    void pop();

private:
    std::uint32_t _capacity;
    std::vector<PreparedPage> _slots;
    std::uint32_t _count = 0;
    std::uint32_t _read = 0;
    std::uint32_t _write = 0;
};

// The raw disk's preparer: walks the media track ahead of the writer, header by header, so
// that when the storage is full the pages to free are already known. The walk only moves
// forward; a broken link stops it at the last good page.
class OverwritePreparer final : public IOverwritePreparer {
public:
    OverwritePreparer();
    ~OverwritePreparer() override;

    void begin(Storage& storage, std::uint32_t depth) override;
    void reset() override;
    void prefetch() override;
    std::uint32_t complete(std::uint64_t itemId, FreePageList& freePages) override;
    // Adds the ring's pages whose items all precede itemId.
    void drainPrepared(std::uint64_t itemId, FreePageList& freePages);
    // Reads on while the pages read precede itemId.
    void collectPages(std::uint64_t itemId, FreePageList& freePages);

    std::uint32_t preparedCount() const { return _ring ? _ring->count() : 0; }

private:
    std::optional<PreparedPage> readNextPage();
    bool advance();
    bool loadFirstPage();
    bool needsMorePages(std::uint64_t itemId) const;
    bool isTrackBefore(std::uint64_t itemId) const;
    std::uint32_t nextFirstPage() const;

    Storage* _storage = nullptr;
    std::unique_ptr<Page> _page;
    std::unique_ptr<PreparedPageRing> _ring;
};

}  // namespace storage
