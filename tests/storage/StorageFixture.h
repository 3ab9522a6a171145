/*
 * Builds a formatted storage in memory for tests, so that pages can be created and chained without
 * a file on disk. The constructor formats through the recording wrapper, stretches the image to
 * its full length and then empties the recording, which leaves a test with just its own traffic.
 * The superblock and page cache are shared by the pages newPage() makes, and writeChain() uses
 * such pages to lay down a linked track and register it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/TimelineElement.h"
#include "storage/pager/FormatParameters.h"
#include "storage/pager/Page.h"
#include "storage/pager/PageCache.h"
#include "storage/pager/StorageEnvironment.h"
#include "storage/pager/SuperBlock.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {

// A storage formatted by the engine in a MemoryIo image, seen through a RecordingIo, with a
// pinned environment: the superblock and page cache that pages and walkers need.
class EngineImage {
public:
    explicit EngineImage(std::uint32_t pageSize = 4096, std::uint32_t pageCount = 8,
                         std::uint32_t ioBlock = 512, int byteOrder = foundation::kLittleEndian)
        : _scope(_environment), _recording(_memory) {
        _superBlock.read(&_recording, &_recording, 0, ioBlock);
        FormatParameters parameters;
        parameters.pageSize = pageSize;
        parameters.description = "engine test";
        _superBlock.format(parameters, pageCount, 1);
        if (byteOrder != foundation::kLittleEndian) {
            // Whatever other value byteOrder holds, 0 is what gets stored; load() then runs over
            // the patched field before the flush.
            _superBlock.writeInt32At(superblock_layout::kByteOrderAt, 0);
            _superBlock.load();
        }
        // With the defaults the byte written below lands at kReservedBytes + 32767, the last of
        // the region; pageSize is widened first so that a large product does not wrap at 32 bits.
        _superBlock.flush();
        // The region is the superblock, the pages and the reserve.
        _memory.write(
            std::uint64_t{superblock_layout::kReservedBytes} + std::uint64_t{pageSize} * pageCount - 1,
            std::vector<std::uint8_t>(1, 0));
        _cache.setSuperBlock(&_superBlock);
        _recording.clear();
    }
    // The body runs before the member destructors, so the cache is emptied while the superblock
    // and both Io objects are still alive.
    ~EngineImage() { _cache.clear(); }

    SuperBlock& superBlock() { return _superBlock; }
    PageCache& cache() { return _cache; }
    strgio::MemoryIo& memory() { return _memory; }
    strgio::RecordingIo& recording() { return _recording; }
    std::unique_ptr<Page> newPage() { return std::make_unique<Page>(_superBlock, _cache); }

    // Writes a chain of pages of one type, linked both ways, each holding itemsPerPage timeline
    // elements whose IDs run on from firstId; registers the track. Answers the page checksums.
    std::vector<std::uint32_t> writeChain(PageType type, const std::vector<std::uint32_t>& pages,
                                          std::uint32_t itemsPerPage, std::uint64_t firstId = 1);

private:
    // Order matters: members are built from top to bottom, and _scope takes _environment just as
    // _recording takes _memory.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope;
    strgio::MemoryIo _memory;
    strgio::RecordingIo _recording;
    SuperBlock _superBlock;
    PageCache _cache;
};

// Needs at least one page, as front() and back() are taken at the end. The first pass creates and
// fills pages with backward links; the second adds forward links, which need the next page's
// checksum. For pages {2, 5}, page 5 is created with previous 2, then page 2 gets next 5.
inline std::vector<std::uint32_t> EngineImage::writeChain(PageType type,
                                                          const std::vector<std::uint32_t>& pages,
                                                          std::uint32_t itemsPerPage, std::uint64_t firstId) {
    constexpr std::uint32_t itemSize = TimelineElement::kSize;
    std::vector<std::uint32_t> checksums(pages.size());
    std::vector<std::unique_ptr<Page>> held;
    std::uint64_t id = firstId;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page = newPage();
        page->create(type, pages[i], itemSize, i > 0 ? pages[i - 1] : 0, i > 0 ? checksums[i - 1] : 0);
        // Taken before the items go in; this early value is what the neighbours and the superblock
        // entry carry.
        checksums[i] = page->checksum();
        for (std::uint32_t item = 0; item < itemsPerPage; ++item) {
            const std::uint32_t offset = 128 + item * itemSize;
            TimelineElement element;
            element.setId(id);
            element.setMediaSize(item + 1);
            page->writeItem(item, element);
            if (item == 0) {
                page->setFirstItemID(id);
            }
            page->setLastItemID(id);
            page->setLastItemOffset(offset);
            ++id;
        }
        page->setItemCount(itemsPerPage);
        held.push_back(std::move(page));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i + 1 < pages.size()) {
            held[i]->setNext(pages[i + 1]);
            held[i]->setNextChecksum(checksums[i + 1]);
        }
        held[i]->saveAll();
    }
    _superBlock.addTrack(type, 0xFFFFFFFFu, pages.front(), checksums.front());
    _superBlock.setTrackLast(type, pages.back(), checksums.back());
    _superBlock.flush();
    return checksums;
}

}  // namespace storage::testing
