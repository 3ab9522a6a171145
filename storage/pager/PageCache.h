#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "foundation/thread/Mutex.h"

namespace storage {

class IPageCacheMonitor;
class Page;
class SuperBlock;

// The page images of one storage, shared between the Page objects that look at the same page
// number: readers share one buffer, a writer gets a buffer of its own, and a reader of a page
// a writer holds gets a private copy taken under the writer page's mutex. A page number taken
// over (by a new page of that number, or by a writer loading it) while readers hold its buffer
// keeps that buffer alive in the overwritten entries until its last reader lets go; each take-
// over keeps its own entry, so no buffer is lost when a number is taken over twice.
// At most 5 buffers that nobody holds stay cached, the oldest release dropped first.
//
// The cache never writes and keeps no dirty state. Buffers are MemoryPool blocks of the page
// size. Any thread may call it. Lock order: the cache mutex, then a page's mutex; a page must
// not call the cache while it holds its own mutex. The superblock and monitor must outlive the
// cache's use of them.
class PageCache {
public:
    static constexpr std::size_t kReleasedLimit = 5;

    PageCache();
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    void setSuperBlock(SuperBlock* superBlock) { _superBlock = superBlock; }
    void setMonitor(IPageCacheMonitor* monitor) { _monitor = monitor; }
    SuperBlock* superBlock() const { return _superBlock; }

    // Registers a new page image as the live buffer of the number, with the page as writer.
    void allocate(std::uint32_t page, std::uint8_t* buffer, Page& writer);
    // The buffer for a load: shared, private copy (*copied set) or freshly read. A failed
    // read throws IOException and leaves the maps as they were.
    std::uint8_t* fetch(std::uint32_t page, bool* copied, Page* writer);
    // Gives back a buffer from fetch or allocate.
    void release(std::uint32_t page, std::uint8_t* buffer, bool copied);
    // A new pool buffer filled with the page from disk (write handle when forWrite).
    std::uint8_t* readPage(std::uint32_t page, bool forWrite);
    std::uint8_t* allocateBuffer(std::size_t size);
    // The buffer of a page made new, whose bytes it overwrites: when the cache holds its most
    // released images, the one released last gives up its buffer, whose memory the processor
    // touched last; a pool block would be the one that waited behind all of them, out of the
    // processor's caches by now (a recorder copying frames into it ran at half the speed).
    std::uint8_t* allocateNewPageBuffer(std::size_t size);
    void freeBuffer(std::uint8_t* buffer);
    bool isOverwritten(std::uint32_t page);
    // After a header written from a header-only page, which bypasses the cache: no whole image
    // read before it serves a later load. A released image is dropped; one that readers hold
    // stays theirs and is freed when the last lets go. A writer's image takes the block written
    // (the header block, as the medium now holds it) unless the writer has changed that block
    // itself, in which case its own save writes it whole. Without a block (the write failed and
    // the medium's header is unknown) only the shared images are dropped.
    void forgetImage(std::uint32_t page, std::span<const std::uint8_t> written = {});
    void notifyPageWriting(Page& page, bool headerOnly);
    void notifyPageWritten(Page& page, bool headerOnly);
    // Returns every buffer to the pool.
    void clear();

    // For checks: buffers kept for reuse, and overwritten buffers still held.
    std::size_t releasedCount();
    std::size_t overwrittenCount();

private:
    struct Entry {
        std::uint8_t* buffer = nullptr;
        std::uint32_t holders = 0;
        Page* writer = nullptr;
        std::thread::id writerThread;
    };

    std::uint8_t* copyOfWriter(const Entry& entry) REQUIRES(_mutex);
    void copyWriterInto(const Entry& entry, std::uint8_t* copy) REQUIRES(_mutex);
    void makeLive(std::uint32_t page, std::uint8_t* buffer, Page* writer) REQUIRES(_mutex);
    void overwrite(std::uint32_t page) REQUIRES(_mutex);
    void releaseLive(std::uint32_t page, std::uint8_t* buffer) REQUIRES(_mutex);
    std::uint8_t* takeReleased(std::uint32_t page) REQUIRES(_mutex);
    void eraseLive(std::map<std::uint32_t, Entry>::iterator live) REQUIRES(_mutex);

    SuperBlock* _superBlock = nullptr;
    std::map<std::uint32_t, Entry> _live GUARDED_BY(_mutex);
    // Nodes of _live kept for the next page made live: loading and releasing pages in steady
    // state allocates nothing.
    std::vector<std::map<std::uint32_t, Entry>::node_type> _spareLive GUARDED_BY(_mutex);
    std::map<std::uint32_t, std::vector<Entry>> _overwritten GUARDED_BY(_mutex);
    // Page number and buffer, the oldest release first; never above kReleasedLimit.
    std::vector<std::pair<std::uint32_t, std::uint8_t*>> _released GUARDED_BY(_mutex);
    foundation::Mutex _mutex;
    IPageCacheMonitor* _monitor = nullptr;
};

}  // namespace storage
