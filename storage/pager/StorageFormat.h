#pragma once

#include <cstddef>
#include <cstdint>

// The byte layout of a storage region: the superblock, its track areas and the page header.
// Offsets of the superblock are from its first byte, offsets of a page header from the page's.
namespace storage {

// What a format version allows. Callers ask for an ability, never compare versions.
enum class OndrelAbility : std::uint32_t {
    TimeStampBasis = 1,
    StorageLog = 2,
    Journaling = 5,
    SingleTrackArea = 6,
};

// Ability 1 needs version 2; abilities 2 to 6 need version 3; any other is never granted.
constexpr bool isVersionAbleTo(std::uint32_t ability, std::uint32_t version) {
    if (ability == 1) {
        return version >= 2;
    }
    if (ability >= 2 && ability <= 6) {
        return version >= 3;
    }
    return false;
}
constexpr bool isVersionAbleTo(OndrelAbility ability, std::uint32_t version) {
    return isVersionAbleTo(static_cast<std::uint32_t>(ability), version);
}

namespace superblock_layout {
inline constexpr std::size_t kSize = 4096;
inline constexpr char kMagic[] = "Ondrel Storage 1";
inline constexpr std::size_t kMagicLength = 16;
inline constexpr std::uint32_t kFormatVersion = 4;
inline constexpr std::uint32_t kDataOffset = 4096;
inline constexpr std::uint32_t kLittleEndianWord = 0xFFFFFFFFu;
// Bytes of a region that hold no page: the superblock and the reserve after the pages.
inline constexpr std::uint64_t kReservedBytes = 8192;

inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kVersionAt = 16;
inline constexpr std::size_t kRepositoryIdAt = 20;
inline constexpr std::size_t kStorageIdAt = 36;
inline constexpr std::size_t kPageSizeAt = 52;
inline constexpr std::size_t kPageCountAt = 56;
inline constexpr std::size_t kByteOrderAt = 60;
inline constexpr std::size_t kDataOffsetAt = 64;
inline constexpr std::size_t kFreePageAt = 68;
inline constexpr std::size_t kFormattedTimeAt = 72;
inline constexpr std::size_t kDescriptionAt = 80;
inline constexpr std::size_t kDescriptionSize = 32;
inline constexpr std::size_t kFirstTimelineIdAt = 112;
inline constexpr std::size_t kBootTimeAt = 120;
inline constexpr std::size_t kTimeStampBasisAt = 128;
inline constexpr std::size_t kChecksumAt = 132;
inline constexpr std::size_t kFlagsAt = 136;
inline constexpr std::size_t kRecorderTypeAt = 140;
inline constexpr std::size_t kHeaderWriteSize = 512;

// Track areas: a u64 stamp, a u32 entry count, 4 unused bytes, then 24-byte entries.
inline constexpr std::size_t kTrackAreaA = 512;
inline constexpr std::size_t kTrackAreaB = 2304;
inline constexpr std::size_t kTrackAreaSize = 1792;
inline constexpr std::size_t kTrackStampAt = 0;
inline constexpr std::size_t kTrackCountAt = 8;
inline constexpr std::size_t kTrackEntriesAt = 16;
inline constexpr std::size_t kTrackEntrySize = 24;
inline constexpr std::uint32_t kMaxTracks = 74;
// The superblock's dirty pieces.
inline constexpr std::size_t kPieceSize = 512;
}  // namespace superblock_layout

namespace page_layout {
inline constexpr std::uint32_t kHeaderSize = 128;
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
inline constexpr std::size_t kRecordingSectionAt = 80;
// A page checksum is never 0; 0 names no page.
inline constexpr std::uint32_t kInvalidPageChecksum = 0;
}  // namespace page_layout

}  // namespace storage
