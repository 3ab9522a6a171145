/*
 * Tracks page-size buffers by page number through three places: live with a holder count,
 * overwritten while earlier holders still use them, or released and kept for reuse. Loads enter
 * through fetch and new pages through allocate, makeLive registers the image that becomes current,
 * and release looks a returned buffer up by its address. A registered buffer sits in just one of
 * the three places, so it is freed once; private copies are in none of them. The superblock must
 * be set before the first load, because page size, offsets and handles come from it.
 */
#include "storage/pager/PageCache.h"

#include <algorithm>
#include <cstring>

#include "foundation/Trace.h"
#include "storage/aio/AIOContext.h"
#include "storage/pager/IPageCacheMonitor.h"
#include "storage/pager/MemoryPool.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

namespace {

constexpr std::size_t kSpareLiveNodes = 32;

}  // namespace

// Reserving both vectors up to their limits means that later push_backs, which stay within those
// limits, never reallocate.
PageCache::PageCache() {
    _spareLive.reserve(kSpareLiveNodes);
    _released.reserve(kReleasedLimit);
}

PageCache::~PageCache() {
    clear();
}

std::uint8_t* PageCache::allocateBuffer(std::size_t size) {
    return MemoryPool::instance().allocate(size);
}

// The image given up leaves the released list, so a later load of its number reads the disk again.
// The buffer still holds that page's old bytes. With four or fewer released images nothing is
// given up and the pool supplies the block.
std::uint8_t* PageCache::allocateNewPageBuffer(std::size_t size) {
    {
        foundation::MutexLock lock(_mutex);
        if (_released.size() >= kReleasedLimit && size == _superBlock->pageSize()) {
            std::uint8_t* buffer = _released.back().second;
            _released.pop_back();
            return buffer;
        }
    }
    return allocateBuffer(size);
}

void PageCache::freeBuffer(std::uint8_t* buffer) {
    MemoryPool::instance().release(buffer);
}

// The caller owns the returned buffer. No map is touched here, so a failed read only has to give
// the block back.
std::uint8_t* PageCache::readPage(std::uint32_t page, bool forWrite) {
    std::uint8_t* buffer = allocateBuffer(_superBlock->pageSize());
    try {
        AIOContext::getInstance().read(forWrite ? _superBlock->writeHandle() : _superBlock->readHandle(),
                                       buffer, _superBlock->pageOffset(page), _superBlock->pageSize());
    } catch (...) {
        freeBuffer(buffer);
        throw;
    }
    return buffer;
}

std::uint8_t* PageCache::copyOfWriter(const Entry& entry) {
    std::uint8_t* copy = allocateBuffer(_superBlock->pageSize());
    copyWriterInto(entry, copy);
    return copy;
}

// The writer's mutex keeps the bytes still during the copy. With a page size of 65536 and
// zeroedUpTo() at 8192, the first 8192 bytes are copied and the other 57344 cleared.
void PageCache::copyWriterInto(const Entry& entry, std::uint8_t* copy) {
    const std::size_t size = _superBlock->pageSize();
    foundation::MutexLock writerLock(entry.writer->mutex());
    // A new page's bytes past its writes may still be an earlier page's; the copy shows zeros.
    const std::size_t written = std::min(size, entry.writer->buffer().zeroedUpTo());
    std::memcpy(copy, entry.buffer, written);
    std::memset(copy + written, 0, size - written);
}

void PageCache::makeLive(std::uint32_t page, std::uint8_t* buffer, Page* writer) {
    Entry entry;
    entry.buffer = buffer;
    entry.holders = 1;
    entry.writer = writer;
    if (writer != nullptr) {
        entry.writerThread = std::this_thread::get_id();
    }
    // An entry already under this number is replaced without freeing its buffer, so callers move
    // it aside with overwrite() first.
    if (auto live = _live.find(page); live != _live.end()) {
        live->second = entry;
        return;
    }
    if (_spareLive.empty()) {
        _live.emplace(page, entry);
        return;
    }
    auto node = std::move(_spareLive.back());
    _spareLive.pop_back();
    // A node outside the map may have its key changed, so a spare one is relabelled and inserted
    // without an allocation.
    node.key() = page;
    node.mapped() = entry;
    _live.insert(std::move(node));
}

// Takes the entry out but leaves its buffer alone: the caller must already have kept the pointer.
// Beyond 32 spares the node is destroyed with its handle.
void PageCache::eraseLive(std::map<std::uint32_t, Entry>::iterator live) {
    auto node = _live.extract(live);
    if (_spareLive.size() < kSpareLiveNodes) {
        _spareLive.push_back(std::move(node));
    }
}

// The page must be live, as the lookup is not checked. The entry keeps its holder count, so the
// remaining holders can still give the buffer back through release().
void PageCache::overwrite(std::uint32_t page) {
    auto live = _live.find(page);
    _overwritten[page].push_back(live->second);
    eraseLive(live);
}

// Ownership of the buffer passes to the caller, who must make it live or free it; null means no
// released image has this number.
std::uint8_t* PageCache::takeReleased(std::uint32_t page) {
    auto released = std::find_if(_released.begin(), _released.end(),
                                 [page](const auto& candidate) { return candidate.first == page; });
    if (released == _released.end()) {
        return nullptr;
    }
    std::uint8_t* buffer = released->second;
    _released.erase(released);
    return buffer;
}

// The read in the middle gives the lock up and takes it again when it ends, however it ends,
// which the analysis cannot follow; everything else runs under the lock taken first.
std::uint8_t* PageCache::fetch(std::uint32_t page, bool* copied, Page* writer) NO_THREAD_SAFETY_ANALYSIS {
    *copied = false;
    foundation::MutexLock lock(_mutex);
    if (auto live = _live.find(page); live != _live.end()) {
        if (writer != nullptr) {
            // The writer's reload runs under the cache mutex; a failure leaves the maps alone.
            std::uint8_t* buffer = readPage(page, true);
            overwrite(page);
            makeLive(page, buffer, writer);
            return buffer;
        }
        // The copy is not counted in holders, which is why its release must pass copied and goes
        // straight to the pool.
        if (live->second.writer != nullptr) {
            *copied = true;
            return copyOfWriter(live->second);
        }
        ++live->second.holders;
        return live->second.buffer;
    }
    if (std::uint8_t* buffer = takeReleased(page)) {
        makeLive(page, buffer, writer);
        return buffer;
    }
    std::uint8_t* buffer;
    {
        // Other threads can use the cache during the disk read. Relock takes the mutex back even
        // when readPage throws, because the outer MutexLock unlocks it on leaving.
        _mutex.unlock();
        struct Relock {
            foundation::Mutex& mutex;
            ~Relock() { mutex.lock(); }
        } relock{_mutex};
        buffer = readPage(page, writer != nullptr);
    }
    // The maps may have changed while the mutex was free, so the page is looked up again before
    // the buffer just read is used.
    if (auto live = _live.find(page); live != _live.end()) {
        if (writer != nullptr) {
            overwrite(page);
            makeLive(page, buffer, writer);
            return buffer;
        }
        if (live->second.writer != nullptr) {
            // The bytes read from disk may lack the writer's changes, so its image replaces them
            // in the same buffer.
            copyWriterInto(live->second, buffer);
            *copied = true;
            return buffer;
        }
        freeBuffer(buffer);
        ++live->second.holders;
        return live->second.buffer;
    }
    // Another thread may have loaded, changed and released the page during the read; its image is
    // then preferred, as ours may be older.
    if (std::uint8_t* released = takeReleased(page)) {
        freeBuffer(buffer);
        buffer = released;
    }
    makeLive(page, buffer, writer);
    return buffer;
}

// Takes over ownership of the buffer. A released image of the number is dropped first, since it
// would otherwise be served once the new page is gone.
void PageCache::allocate(std::uint32_t page, std::uint8_t* buffer, Page& writer) {
    foundation::MutexLock lock(_mutex);
    if (std::uint8_t* released = takeReleased(page)) {
        freeBuffer(released);
    }
    if (_live.contains(page)) {
        foundation::tracePrintf("PageCache::allocate() OVERWRITE #%u", page);
        overwrite(page);
    }
    makeLive(page, buffer, &writer);
}

void PageCache::releaseLive(std::uint32_t page, std::uint8_t* buffer) {
    auto live = _live.find(page);
    // A buffer that is not the live one is ignored, for example one that clear() has already
    // returned to the pool.
    if (live == _live.end() || live->second.buffer != buffer) {
        return;
    }
    if (--live->second.holders > 0) {
        return;
    }
    eraseLive(live);
    // Dropping the oldest before adding keeps the list at five: with pages 1 to 5 released,
    // releasing 6 frees the buffer of 1.
    if (_released.size() >= kReleasedLimit) {
        freeBuffer(_released.front().second);
        _released.erase(_released.begin());
    }
    _released.emplace_back(page, buffer);
}

void PageCache::release(std::uint32_t page, std::uint8_t* buffer, bool copied) {
    if (copied) {
        freeBuffer(buffer);
        return;
    }
    foundation::MutexLock lock(_mutex);
    if (auto overwritten = _overwritten.find(page); overwritten != _overwritten.end()) {
        auto& entries = overwritten->second;
        // One number can have several overwritten entries, so the buffer's address decides which
        // holder count goes down. Without a match the buffer is tried as the live one.
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [buffer](const Entry& candidate) { return candidate.buffer == buffer; });
        if (entry != entries.end()) {
            if (--entry->holders == 0) {
                entries.erase(entry);
                if (entries.empty()) {
                    _overwritten.erase(overwritten);
                }
                // This image has been superseded, so it goes to the pool and not to the released
                // list, where a later load could pick it up.
                freeBuffer(buffer);
                foundation::tracePrintf("PageCache::release() OVERWRITE CACHED page #%u released", page);
            }
            return;
        }
    }
    releaseLive(page, buffer);
}

void PageCache::forgetImage(std::uint32_t page, std::span<const std::uint8_t> written) {
    foundation::MutexLock lock(_mutex);
    if (std::uint8_t* released = takeReleased(page)) {
        freeBuffer(released);
    }
    auto live = _live.find(page);
    if (live == _live.end()) {
        return;
    }
    Page* writer = live->second.writer;
    if (writer == nullptr) {
        // Readers keep their buffer, while the next load finds no live entry and reads the page
        // from disk.
        overwrite(page);
        return;
    }
    // A clean header block of the writer is the medium's as it was read: the written block
    // replaces it, so that the writer's readers, its later saves and the image it leaves here
    // all carry the new header.
    foundation::MutexLock writerLock(writer->mutex());
    if (!written.empty() && written.size() <= _superBlock->pageSize() && !writer->buffer().mask().test(0)) {
        std::memcpy(live->second.buffer, written.data(), written.size());
    }
}

bool PageCache::isOverwritten(std::uint32_t page) {
    foundation::MutexLock lock(_mutex);
    return _overwritten.contains(page);
}

void PageCache::notifyPageWriting(Page& page, bool headerOnly) {
    if (_monitor != nullptr) {
        _monitor->pageSaving(page, headerOnly);
    }
}

void PageCache::notifyPageWritten(Page& page, bool headerOnly) {
    if (_monitor != nullptr) {
        _monitor->pageSaved(page, headerOnly);
    }
}

// Frees buffers whatever their holder count, so pages still holding one must not use it
// afterwards. Private copies are not reached; their own release frees them.
void PageCache::clear() {
    foundation::MutexLock lock(_mutex);
    for (auto& [page, entry] : _live) {
        freeBuffer(entry.buffer);
    }
    for (auto& [page, entries] : _overwritten) {
        for (Entry& entry : entries) {
            freeBuffer(entry.buffer);
        }
    }
    for (auto& [page, buffer] : _released) {
        freeBuffer(buffer);
    }
    _live.clear();
    _overwritten.clear();
    _released.clear();
}

std::size_t PageCache::releasedCount() {
    foundation::MutexLock lock(_mutex);
    return _released.size();
}

// Counts buffers, not page numbers: one number taken over twice while readers hold both images
// counts as 2.
std::size_t PageCache::overwrittenCount() {
    foundation::MutexLock lock(_mutex);
    std::size_t count = 0;
    for (const auto& [page, entries] : _overwritten) {
        count += entries.size();
    }
    return count;
}

}  // namespace storage
