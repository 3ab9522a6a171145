#pragma once

#include <cstdint>

namespace storage {

class Storage;

// The bookkeeping of a storage's free pages. Page numbers are u32; page 1 is the first page
// after the superblock and 0 names no page. The allocator has no lock: the storage calls it on
// its writer's thread.
class IFreePageAllocator {
public:
    virtual ~IFreePageAllocator() = default;

    // Binds to an opened storage and loads the free list. During an open that only looks
    // (Storage::isCheckOnlyOpen) nothing is written.
    virtual void init(Storage& storage) = 0;
    virtual void close() = 0;
    // Writes pending free-list changes.
    virtual void flush() = 0;
    // Writes the initial free list of a freshly formatted storage.
    virtual void format(Storage& storage) = 0;
    virtual std::uint32_t freePageCount() const = 0;
    // Free in the working list.
    virtual bool isFree(std::uint32_t page) const = 0;
    // Free by the record of committed pages: a page handed out but not yet written is still
    // recorded free.
    virtual bool isRecordedFree(std::uint32_t page) const = 0;
    // Every page of first..last is recorded free.
    virtual bool isRecordedFree(std::uint32_t first, std::uint32_t last) const;
    virtual void dump() const = 0;
    // A free page, or 0 when none is left.
    virtual std::uint32_t allocate() = 0;
    virtual void extract(std::uint32_t page) = 0;
    // Takes the page out of the working list only: it is not handed out, and stays recorded
    // free until a journaled extract writes the list, as a page handed out but not yet written.
    virtual void reserve(std::uint32_t page) = 0;
    virtual void appendInterval(std::uint32_t first, std::uint32_t last) = 0;
    virtual void append(std::uint32_t page) = 0;
    virtual void compact() = 0;
};

}  // namespace storage
