#pragma once

// ImageBuilder: storage images for tests, made without the engine.
//
// A builder holds a superblock (every field editable, versions 1-4, either byte order of
// page headers, both track areas with their stamps) and the pages written so far, each a
// whole page image. It writes well-formed structures (linked chains of any page type with
// items and ID ranges, the "FREE" ring, the "JNAL" page) and then damages them on request
// (links, checksums, super checksums, cycles, counts, offsets), so that a test can build
// exactly the storage it needs, broken in exactly one way.
//
// Output is the storage region as bytes in memory, a sparse file holding only the
// superblock and the written pages, or a disk image whose MBR puts the region in partition 3
// (type 0x20) behind two Linux partitions, aligned at 2048 sectors as sfdisk places them.
//
// Everything random (page checksums, the super checksum, the storage ID) comes from a
// generator seeded by ImageOptions::seed, and the stored times are fixed, so equal calls
// give equal bytes. The builder is not thread-safe; use one per thread.
//
// This header is a contract that later tests build on: extend it, do not change the
// meaning of what is here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/strgimage/Layout.h"

namespace strgimage {

struct ImageOptions {
    std::uint32_t pageSize = 0x80000;
    std::uint32_t pageCount = 16;
    Order order = Order::Little;  // of page headers, items and journal entries
    std::uint32_t version = superblock::kNewestVersion;
    std::uint32_t seed = 1;
};

// Where a disk image puts its three partitions, in 512-byte sectors.
struct DiskLayout {
    std::uint32_t p1Start = mbr::kAlignmentSectors;
    std::uint32_t p1Sectors = mbr::kAlignmentSectors;
    std::uint32_t p2Start = 2 * mbr::kAlignmentSectors;
    std::uint32_t p2Sectors = mbr::kAlignmentSectors;
    std::uint32_t p3Start = 3 * mbr::kAlignmentSectors;  // the storage region
    std::uint32_t p3Sectors = 0;                         // the region's size, rounded up
    std::uint32_t diskSignature = 0;

    std::uint64_t regionOffset() const { return std::uint64_t{p3Start} * mbr::kSectorSize; }
    std::uint64_t diskSize() const { return (std::uint64_t{p3Start} + p3Sectors) * mbr::kSectorSize; }
};

// One page of a chain: its number and how many items it holds. IDs run from firstId up by
// one per item; firstId 0 continues from the previous page's last ID (from 1 on the first).
struct ChainPage {
    std::uint32_t number = 0;
    std::uint32_t itemCount = 0;
    std::uint64_t firstId = 0;
};

// Writes one fixed-size item (its bytes are zero on entry) with the given ID.
using ItemWriter = std::function<void(std::span<std::uint8_t> item, std::uint64_t id, Order order)>;

struct ChainSpec {
    std::string type{};                      // a page type code, e.g. "TIML"
    std::uint32_t itemSize = 64;             // every item of the chain
    std::vector<ChainPage> pages{};          // in chain order, first to last
    std::uint32_t channelMask = 0xFFFFFFFF;  // of the track entry
    std::uint32_t pageChannelMask = 0;       // header offset 48 of every page
    std::uint32_t timeStampBasis = 0;        // header offset 72
    std::uint32_t sectionId = 0;             // header offset 80
    bool addTrack = true;                    // put the track entry into area A
    ItemWriter writeItem{};                  // empty: the ID at the record's ID offset (idOffset)
};

// One media frame of a media chain: the fields of its 64-byte header that the builder sets
// and a payload of dataLength + extensionLength bytes, each byte payloadByte(id, index).
struct MediaItem {
    std::uint64_t id = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t extensionLength = 0;
    std::uint16_t kind = 0;  // 0 video, 1 audio
    std::uint16_t frameIndex = 0;
    std::uint32_t group = 0;
    std::uint32_t channelMask = 1;
};

// The payload byte at index of the frame with that ID: tests recompute it to check reads.
inline std::uint8_t payloadByte(std::uint64_t id, std::uint32_t index) {
    return static_cast<std::uint8_t>(id * 31 + index * 7 + 1);
}

// Byte offset of the u64 item ID inside the records of a page type (timeline 24, media 16,
// text-in 16, event 8, recording table 24); nothing for other types.
std::optional<std::size_t> idOffset(std::string_view type);

class ImageBuilder {
public:
    explicit ImageBuilder(const ImageOptions& options = {});

    // The superblock as it will be written. Page size, page count and the byte-order word
    // are taken from here, so changing them changes the geometry of what follows.
    SuperBlockFields& superBlock() { return _superBlock; }
    const SuperBlockFields& superBlock() const { return _superBlock; }
    Order order() const { return _superBlock.storageOrder(); }
    std::uint32_t pageSize() const { return _superBlock.pageSize; }
    std::uint32_t pageCount() const { return _superBlock.pageCount; }
    // Raw bytes laid over the encoded superblock at output (damage beyond the fields).
    void patchSuperBlock(std::size_t at, std::span<const std::uint8_t> bytes);
    // The 4096 bytes as they will be written, patches included.
    std::vector<std::uint8_t> superBlockBytes() const;

    // Track area A: replaces the entry of the same type or appends; keeps the count equal
    // to the number of entries (edit superBlock().areaA.count afterwards to break it).
    void putTrack(const TrackEntry& entry);
    void removeTrack(std::string_view type);
    std::optional<TrackEntry> track(std::string_view type) const;

    // A new non-zero pseudo-random value, as page checksums are.
    std::uint32_t newChecksum();
    // A fresh header: type, item size, new checksum, the super checksum, offsets 128.
    PageHeader newHeader(std::string_view type, std::uint32_t itemSize);

    // Page images. A page is created all zero on first use; page numbers outside
    // 1..pageCount are accepted on purpose (the output then covers them) so long as they
    // are not 0.
    std::span<std::uint8_t> pageBytes(std::uint32_t page);
    bool hasPage(std::uint32_t page) const { return _pages.contains(page); }
    std::vector<std::uint32_t> writtenPages() const;
    void writeHeader(std::uint32_t page, const PageHeader& header);
    PageHeader header(std::uint32_t page) const;
    void editHeader(std::uint32_t page, const std::function<void(PageHeader&)>& edit);
    void writeBytes(std::uint32_t page, std::uint32_t offset, std::span<const std::uint8_t> bytes);

    // A chain of linked pages with its items; adds its track entry unless told not to.
    // Answers the headers written, in chain order.
    std::vector<PageHeader> addChain(const ChainSpec& spec);

    // A chain of media pages written as the media track writes them: each 64-byte header
    // goes where the current page still has room for it (else on the next page), its payload
    // right after it; a payload that does not fit continues at offset 128 of the next page,
    // whose first item offset then follows the rest of the payload. Pages are taken from
    // pageNumbers in order; it throws when they run out. Adds the track entry.
    // Answers the headers written, in chain order.
    std::vector<PageHeader> addMediaChain(std::span<const std::uint32_t> pageNumbers,
                                          std::span<const MediaItem> items,
                                          std::string_view type = pagetype::kMedia,
                                          std::uint32_t timeStampBasis = 0);

    // A "FREE" ring page (8-byte items in the storage's order) holding the intervals in
    // index order from slot firstSlot on, with its track entry (first = last = page).
    PageHeader writeFreeRing(std::uint32_t page, std::span<const FreeInterval> intervals,
                             std::uint32_t firstSlot = 0, bool addTrack = true);
    // A "JNAL" page holding the entries back to back from offset 128: count = entries,
    // last item offset = the last entry's start, with its track entry.
    PageHeader writeJournal(std::uint32_t page, const std::vector<JournalEntry>& entries,
                            bool addTrack = true);
    // The same with raw entry bytes and a count of the caller's choice.
    PageHeader writeJournalBytes(std::uint32_t page, std::span<const std::uint8_t> entries,
                                 std::uint32_t count, std::uint32_t lastItemOffset, bool addTrack = true);

    // Damage.
    enum class Link { Previous, Next, PreviousChecksum, NextChecksum };
    // The link field gets a value that no longer names the neighbour.
    void breakLink(std::uint32_t page, Link link);
    // The page's own checksum changes, so that its neighbours and the track entry no longer
    // name it.
    void breakChecksum(std::uint32_t page);
    // The page's copy of the super checksum no longer equals the superblock's.
    void breakSuperChecksum(std::uint32_t page);
    // from's next link names to and to's previous link names from, checksums consistent both
    // ways, so the chain closes a loop that every link check passes.
    void makeCycle(std::uint32_t from, std::uint32_t to);
    // The type's track entry records page (with its checksum) as the last page, as a
    // recorder that stopped before writing the superblock leaves a track that grew past it.
    void recordLastPage(std::string_view type, std::uint32_t page);
    // The whole page reads as zeros, header included.
    void zeroPage(std::uint32_t page);
    void setItemCount(std::uint32_t page, std::uint32_t count);
    void setItemOffsets(std::uint32_t page, std::uint32_t first, std::uint32_t last);
    void setItemSize(std::uint32_t page, std::uint32_t size);

    // Output. The region is the superblock, the data offset's gap and the pages; its size is
    // dataOffset + pageCount * pageSize + 4096 unless set (format sizes a region of S bytes
    // to (S - 8192) / P pages).
    std::uint64_t regionSize() const;
    void setRegionSize(std::uint64_t size) { _regionSize = size; }
    std::uint64_t pageOffset(std::uint32_t page) const;  // from the region's start
    std::vector<std::uint8_t> bytes() const;
    // Only the superblock and written pages reach the file; then it is truncated to size.
    void writeSparseFile(const std::string& path) const;

    DiskLayout diskLayout() const;
    static std::vector<std::uint8_t> masterBootRecord(const DiskLayout& layout);
    std::vector<std::uint8_t> diskBytes() const;
    void writeSparseDisk(const std::string& path) const;

private:
    PageHeader writeRingOrJournal(std::uint32_t page, std::string_view type, std::uint32_t itemSize,
                                  bool addTrack, const std::function<void(PageHeader&)>& fill);

    SuperBlockFields _superBlock;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> _patches;
    std::map<std::uint32_t, std::vector<std::uint8_t>> _pages;
    std::optional<std::uint64_t> _regionSize;
    std::uint32_t _random;
};

// Failures of the builder's own work: a file that cannot be written, a layout that does not
// fit (a superblock patch outside 4096 bytes, page 0).
class ImageError : public foundation::Exception {
public:
    explicit ImageError(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept
        : Exception("ImageError", 0, message, where) {}
};

}  // namespace strgimage
