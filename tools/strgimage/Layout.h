#pragma once

// The storage layout as the test tools see it: the superblock, the track area, the 128-byte
// page header, the free-list ring items, the journal entries and the MBR of a recorder disk.
//
// This codec is written from the format tables alone and shares no code with the engine
// (a ctest checks that nothing here includes an engine header), so that the image builder
// and the inspector stay independent oracles: a misreading in the engine cannot pass through
// its own reader unnoticed. It has its own little- and big-endian packing for that reason.
//
// Every decode bounds-checks against the span it is given and throws LayoutError rather
// than read past it; the values decoded are taken as they stand, unchecked, because judging
// them is the inspector's job.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"

namespace strgimage {

// A span too short for what a decode or encode needed.
class LayoutError : public foundation::Exception {
public:
    explicit LayoutError(std::string_view message,
                         std::source_location where = std::source_location::current()) noexcept
        : Exception("LayoutError", 0, message, where) {}
};

// The order of page headers, records and journal entries; the superblock is always little.
enum class Order { Little, Big };

// Packing of unsigned integers at an absolute index of a span.
void put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value, Order order);
void put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value, Order order);
void put64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value, Order order);
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at, Order order);
std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at, Order order);
std::uint64_t get64(std::span<const std::uint8_t> bytes, std::size_t at, Order order);

// A four-character code (page types, recorder types): four raw bytes, never swapped.
using Code = std::array<char, 4>;
// The first four bytes of the text, zero-padded: "BAD" is 'B', 'A', 'D', 0.
Code code(std::string_view text);
// The four characters, a zero byte shown as "\0" so that "BAD\0" stays visible.
std::string codeText(const Code& value);

namespace pagetype {
inline constexpr std::string_view kNull = "NULL";
inline constexpr std::string_view kFreePageList = "FREE";
inline constexpr std::string_view kTimeline = "TIML";
inline constexpr std::string_view kRecordingTable = "RTBL";
inline constexpr std::string_view kMedia = "MDEA";
inline constexpr std::string_view kEvent = "EVNT";
inline constexpr std::string_view kPreEvent = "PEVT";
inline constexpr std::string_view kVideo = "VIDE";
inline constexpr std::string_view kAudio = "AUDI";
inline constexpr std::string_view kTextIn = "TEXT";
inline constexpr std::string_view kLog = "LOG ";
inline constexpr std::string_view kJournal = "JNAL";
inline constexpr std::string_view kInfo = "INFO";
inline constexpr std::string_view kBad = std::string_view("BAD\0", 4);
}  // namespace pagetype

// A DateTime in its 8-byte form: year (16 bits, in the order of the buffer), month, day, then
// the UTC offset in quarter hours (signed), hour, minute, second.
struct StoredDateTime {
    std::int16_t year = -1;
    std::uint8_t month = 0xFF;
    std::uint8_t day = 0xFF;
    std::int8_t offsetQuarters = -1;
    std::uint8_t hour = 0xFF;
    std::uint8_t minute = 0xFF;
    std::uint8_t second = 0xFF;

    void encode(std::span<std::uint8_t> bytes, std::size_t at, Order order) const;
    static StoredDateTime decode(std::span<const std::uint8_t> bytes, std::size_t at, Order order);
    // "YYYY-MM-DD hh:mm:ss q=N", or "unset" for the all -1 value.
    std::string text() const;
    bool operator==(const StoredDateTime&) const = default;
};

namespace superblock {
inline constexpr std::size_t kSize = 4096;
inline constexpr std::string_view kMagic = "Ondrel Storage 1";
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kVersionAt = 16;
inline constexpr std::size_t kRepositoryIdAt = 20;
inline constexpr std::size_t kStorageIdAt = 36;
inline constexpr std::size_t kPageSizeAt = 52;
inline constexpr std::size_t kPageCountAt = 56;
inline constexpr std::size_t kByteOrderAt = 60;
inline constexpr std::size_t kDataOffsetAt = 64;
inline constexpr std::size_t kFreePageNumberAt = 68;
inline constexpr std::size_t kFormattedTimeAt = 72;
inline constexpr std::size_t kDescriptionAt = 80;
inline constexpr std::size_t kDescriptionSize = 32;
inline constexpr std::size_t kFirstTimelineIdAt = 112;
inline constexpr std::size_t kBootTimeAt = 120;
inline constexpr std::size_t kTimeStampBasisAt = 128;
inline constexpr std::size_t kSuperChecksumAt = 132;
inline constexpr std::size_t kFlagsAt = 136;
inline constexpr std::size_t kRecorderTypeAt = 140;
inline constexpr std::size_t kAreaAAt = 512;
inline constexpr std::size_t kAreaBAt = 2304;
inline constexpr std::size_t kAreaSize = 1792;
// Inside an area: stamp (u64), entry count (u32), 4 unused bytes, then the entries.
inline constexpr std::size_t kAreaStampAt = 0;
inline constexpr std::size_t kAreaCountAt = 8;
inline constexpr std::size_t kAreaEntriesAt = 16;
inline constexpr std::size_t kTrackEntrySize = 24;
inline constexpr std::uint32_t kMaxTracks = 74;
inline constexpr std::uint32_t kLittleEndianWord = 0xFFFFFFFF;
inline constexpr std::uint32_t kDataOffset = 4096;
inline constexpr std::uint32_t kNewestVersion = 4;
}  // namespace superblock

// One 24-byte track entry: type, channel mask, first and last page, their checksums.
struct TrackEntry {
    Code type = code(pagetype::kNull);
    std::uint32_t channelMask = 0xFFFFFFFF;
    std::uint32_t firstPage = 0;
    std::uint32_t lastPage = 0;
    std::uint32_t firstChecksum = 0;
    std::uint32_t lastChecksum = 0;

    void encode(std::span<std::uint8_t> bytes, std::size_t at) const;
    static TrackEntry decode(std::span<const std::uint8_t> bytes, std::size_t at);
    bool operator==(const TrackEntry&) const = default;
};

// Area A or B: a stamp, the stored count (kept as stored, even above 74) and the entries.
struct TrackArea {
    std::uint64_t stamp = 0;
    std::uint32_t count = 0;
    std::vector<TrackEntry> entries;  // min(count, 74) of them when decoded
};

// Every field of the 4096-byte superblock (all little-endian).
struct SuperBlockFields {
    std::array<char, 16> magic{};
    std::uint32_t version = superblock::kNewestVersion;
    std::array<std::uint8_t, 16> repositoryId{};
    std::array<std::uint8_t, 16> storageId{};
    std::uint32_t pageSize = 0x80000;
    std::uint32_t pageCount = 0;
    std::uint32_t byteOrderWord = superblock::kLittleEndianWord;
    std::uint32_t dataOffset = superblock::kDataOffset;
    std::uint32_t freePageNumber = 0;
    StoredDateTime formattedTime;
    std::array<char, superblock::kDescriptionSize> description{};
    std::uint64_t firstTimelineId = 1;
    StoredDateTime bootTime;
    std::uint32_t timeStampBasis = 0;
    std::uint32_t superChecksum = 0;
    std::uint32_t flags = 0;
    Code recorderType{};
    TrackArea areaA;
    TrackArea areaB;

    SuperBlockFields();
    // Any non-zero byte-order word means little-endian.
    Order storageOrder() const { return byteOrderWord != 0 ? Order::Little : Order::Big; }
    // Up to 32 bytes, stopping at the first zero.
    std::string descriptionText() const;
    void setDescription(std::string_view text);  // at most 31 characters and a zero

    std::array<std::uint8_t, superblock::kSize> encode() const;
    static SuperBlockFields decode(std::span<const std::uint8_t> bytes);
};

// The GUID text of 16 stored identifier bytes (the first three fields little-endian).
std::string uuidText(std::span<const std::uint8_t, 16> bytes);

namespace page {
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kTypeAt = 0;
inline constexpr std::size_t kWord4At = 4;
inline constexpr std::size_t kPreviousAt = 8;
inline constexpr std::size_t kNextAt = 12;
inline constexpr std::size_t kItemSizeAt = 16;
inline constexpr std::size_t kItemCountAt = 20;
inline constexpr std::size_t kFirstItemOffsetAt = 24;
inline constexpr std::size_t kLastItemOffsetAt = 28;
inline constexpr std::size_t kFirstItemIdAt = 32;
inline constexpr std::size_t kLastItemIdAt = 40;
inline constexpr std::size_t kChannelMaskAt = 48;
inline constexpr std::size_t kChecksumAt = 60;
inline constexpr std::size_t kPreviousChecksumAt = 64;
inline constexpr std::size_t kNextChecksumAt = 68;
inline constexpr std::size_t kTimeStampBasisAt = 72;
inline constexpr std::size_t kSuperChecksumAt = 76;
inline constexpr std::size_t kSectionIdAt = 80;
}  // namespace page

// Every field of the 128-byte page header, in the storage's order. Bytes 52-59 and 84-127
// carry nothing and are written as zero.
struct PageHeader {
    Code type = code(pagetype::kNull);
    std::uint32_t word4 = 0;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t itemSize = 0;
    std::uint32_t itemCount = 0;
    std::uint32_t firstItemOffset = page::kHeaderSize;
    std::uint32_t lastItemOffset = page::kHeaderSize;
    std::uint64_t firstItemId = 0;
    std::uint64_t lastItemId = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t checksum = 0;
    std::uint32_t previousChecksum = 0;
    std::uint32_t nextChecksum = 0;
    std::uint32_t timeStampBasis = 0;
    std::uint32_t superChecksum = 0;
    std::uint32_t sectionId = 0;

    void encode(std::span<std::uint8_t> bytes, Order order) const;  // the first 128 bytes
    static PageHeader decode(std::span<const std::uint8_t> bytes, Order order);
    bool operator==(const PageHeader&) const = default;
};

// One item of a "FREE" ring: an inclusive interval of free pages, 8 bytes.
struct FreeInterval {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const FreeInterval&) const = default;
};
inline constexpr std::uint32_t kFreeItemSize = 8;

// Geometry of a ring of fixed-size slots in a page of size pageSize.
struct RingGeometry {
    std::uint32_t pageSize;
    std::uint32_t itemSize;
    std::uint32_t capacity() const { return (pageSize - page::kHeaderSize) / itemSize; }
    std::uint32_t slack() const {
        return pageSize - capacity() * itemSize - static_cast<std::uint32_t>(page::kHeaderSize);
    }
    std::uint32_t slotOffset(std::uint32_t slot) const {
        return slot * itemSize + static_cast<std::uint32_t>(page::kHeaderSize);
    }
    std::uint32_t slotOf(std::uint32_t offset) const {
        return (offset - static_cast<std::uint32_t>(page::kHeaderSize)) / itemSize;
    }
    // The slot after the one at offset, wrapping to the first when the next would not fit.
    std::uint32_t nextOffset(std::uint32_t offset) const {
        return offset + itemSize + slack() < pageSize ? offset + itemSize
                                                      : static_cast<std::uint32_t>(page::kHeaderSize);
    }
};

namespace journal {
inline constexpr std::uint16_t kFlushPage = 1;
inline constexpr std::uint16_t kExtractFreePage = 2;
inline constexpr std::uint16_t kAppendFreePage = 3;
inline constexpr std::uint16_t kUpdateTrackLast = 4;
inline constexpr std::uint16_t kUpdateTrackFirst = 5;
inline constexpr std::uint16_t kDeleteTrack = 6;
inline constexpr std::uint16_t kAppendFreePageInterval = 7;
inline constexpr std::uint16_t kChangePageLink = 8;
// Body size of an entry type, nothing for a type outside 1..8.
std::optional<std::uint32_t> bodySize(std::uint16_t type);
}  // namespace journal

// A decoded journal entry: its type and the fields of its body (unused ones stay zero).
struct JournalEntry {
    std::uint16_t type = 0;
    Code pageType = code(pagetype::kNull);
    // FlushPage, Extract/AppendFreePage: pages[0]. UpdateTrack*: previous, new as
    // pages[0], pages[1] with checksums[0], checksums[1]. AppendFreePageInterval: first,
    // last. ChangePageLink: previous, current, next with their checksums.
    std::array<std::uint32_t, 3> pages{};
    std::array<std::uint32_t, 3> checksums{};
    std::array<std::uint8_t, page::kHeaderSize> header{};  // FlushPage, ChangePageLink

    std::uint32_t size() const;  // 2 + body size
    std::vector<std::uint8_t> encode(Order order) const;
    // Throws LayoutError for an unknown type or an entry running past the span.
    static JournalEntry decode(std::span<const std::uint8_t> bytes, std::size_t at, Order order);
    // The entry's log text ("FlushPage 5", "UpdateTrackLast TIML 3:17, prev 2:9", ...).
    std::string text() const;

    static JournalEntry flushPage(std::uint32_t page, std::span<const std::uint8_t> header);
    static JournalEntry extractFreePage(std::uint32_t page);
    static JournalEntry appendFreePage(std::uint32_t page);
    static JournalEntry updateTrackLast(std::string_view type, std::uint32_t previousPage,
                                        std::uint32_t previousChecksum, std::uint32_t newPage,
                                        std::uint32_t newChecksum);
    static JournalEntry updateTrackFirst(std::string_view type, std::uint32_t previousPage,
                                         std::uint32_t previousChecksum, std::uint32_t newPage,
                                         std::uint32_t newChecksum);
    static JournalEntry deleteTrack(std::string_view type);
    static JournalEntry appendFreePageInterval(std::uint32_t first, std::uint32_t last);
    static JournalEntry changePageLink(std::string_view type, std::array<std::uint32_t, 3> pages,
                                       std::array<std::uint32_t, 3> checksums,
                                       std::span<const std::uint8_t> header);
};

namespace mbr {
inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kEntriesAt = 446;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kSignatureAt = 510;
inline constexpr std::uint8_t kLinuxType = 0x83;
inline constexpr std::uint8_t kStorageType = 0x20;
inline constexpr std::uint32_t kAlignmentSectors = 2048;
}  // namespace mbr

// One primary partition entry of an MBR.
struct PartitionEntry {
    std::uint8_t type = 0;
    std::uint32_t startSector = 0;
    std::uint32_t sectorCount = 0;
};

// The storage region of a disk image: partition 3 of an MBR with the 0x55 0xAA signature
// whose third entry has type 0x20; nothing otherwise.
std::optional<PartitionEntry> storagePartition(std::span<const std::uint8_t> firstSector);

}  // namespace strgimage
