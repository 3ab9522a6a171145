#pragma once

#include <cstdint>
#include <set>

#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/IntervalSet.h"

namespace storage {

// The allocator of a container file, which grows as pages are added. Its state lives in
// memory only and is rebuilt from the file's size at open: every page the file holds is taken
// to be committed, every page above the high-water mark up to the limit is free.
//
// The limit never exceeds the superblock's page count (format and init clamp it), so no page
// beyond what a reader accepts is handed out.
class AutoIncreasingFreePageAllocator final : public IFreePageAllocator {
public:
    static constexpr std::uint32_t kTrackedLimit = 268435455;

    void init(Storage& storage) override;
    void close() override;
    void flush() override {}
    void format(Storage& storage) override;
    std::uint32_t freePageCount() const override;
    bool isFree(std::uint32_t page) const override;
    bool isRecordedFree(std::uint32_t page) const override;
    bool isRecordedFree(std::uint32_t first, std::uint32_t last) const override;
    void dump() const override;
    std::uint32_t allocate() override;
    void extract(std::uint32_t page) override;
    void reserve(std::uint32_t page) override { _freed.erase(page); }
    void appendInterval(std::uint32_t first, std::uint32_t last) override;
    void append(std::uint32_t page) override;
    void compact() override {}

    void setLimit(std::uint32_t limit) { _limit = limit; }
    std::uint32_t limit() const { return _limit; }
    std::uint32_t highWaterMark() const { return _highWaterMark; }

private:
    void clampLimit(const Storage& storage);

    std::uint32_t _limit = 0;
    std::uint32_t _highWaterMark = 0;
    std::set<std::uint32_t> _freed;
    IntervalSet _committed;
};

}  // namespace storage
