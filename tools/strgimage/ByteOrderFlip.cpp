/*
 * Swaps the integers of a storage image in place, one page at a time. flipByteOrder reads the
 * superblock, picks a track area and follows each page chain, handing swapPage a zero-padded copy
 * of every page it reaches. swapPage picks the field table for the page type and swaps the records
 * first and the page header last. The header is decoded once, before any swap, and that decoded
 * copy steers both the page and the step to the next one. A set of page numbers shared by all
 * tracks keeps any page from being swapped twice.
 */
#include "tools/strgimage/ByteOrderFlip.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "tools/strgimage/Layout.h"

namespace strgimage {

namespace {

// An integer field of a header or a record: offset and width in bytes.
using Field = std::pair<std::size_t, std::size_t>;
using Fields = std::initializer_list<Field>;

// The year of a stored date is the only multi-byte part of its eight bytes.
constexpr std::size_t kYearWidth = 2;

// Widths matter as much as offsets: the two item ids are eight-byte values and are reversed whole,
// not as two words. The page type is left out because its four characters read the same in both
// orders.
const Fields kPageHeader = {
    {page::kWord4At, 4},          {page::kPreviousAt, 4},       {page::kNextAt, 4},
    {page::kItemSizeAt, 4},       {page::kItemCountAt, 4},      {page::kFirstItemOffsetAt, 4},
    {page::kLastItemOffsetAt, 4}, {page::kFirstItemIdAt, 8},    {page::kLastItemIdAt, 8},
    {page::kChannelMaskAt, 4},    {page::kChecksumAt, 4},       {page::kPreviousChecksumAt, 4},
    {page::kNextChecksumAt, 4},   {page::kTimeStampBasisAt, 4}, {page::kSuperChecksumAt, 4},
    {page::kSectionIdAt, 4}};
// Offsets in the record tables count from the start of the record, and bytes between the listed
// fields are left alone. The eight-byte fields at 24 here and in the recording table, 8 in events
// and 16 in text and media records are the record ids, in step with idOffset in ImageBuilder.cpp.
const Fields kTimelineItem = {{0, 2},  {2, 2},  {4, 4},  {8, 4},  {12, 4}, {16, kYearWidth},
                              {24, 8}, {32, 4}, {36, 4}, {40, 4}, {44, 4}, {48, 4}};
const Fields kRecordingTableItem = {{0, kYearWidth}, {8, 4},  {12, 4}, {16, 4}, {20, 4},
                                    {24, 8},         {32, 4}, {36, 4}, {40, 4}};
const Fields kEventItem = {{4, 4}, {8, 8}, {16, kYearWidth}, {24, 4}, {28, 4}, {32, 4}};
const Fields kTextInItem = {{0, 2},  {2, 2},  {4, 4},  {8, 4},  {16, 8}, {24, kYearWidth},
                            {32, 4}, {36, 4}, {48, 4}, {52, 4}, {56, 4}};
// Covers the two lengths at 12 and 52 that swapMediaItems needs to find the next record.
const Fields kMediaHeader = {{0, 2},  {2, 2},  {4, 4},  {8, 4},  {12, 4}, {16, 8}, {24, kYearWidth},
                             {32, 2}, {34, 2}, {36, 4}, {40, 8}, {48, 4}, {52, 4}};
const Fields kLogItem = {{0, 4}, {4, kYearWidth}, {12, 2}, {14, 2}};
constexpr std::size_t kMediaHeaderSize = 64;
constexpr std::size_t kMediaDataLengthAt = 12;
constexpr std::size_t kMediaExtensionLengthAt = 52;

// Reverses each field where it stands, relative to at. Doing it twice restores the bytes, so a
// field must be listed once and a record visited once.
void swapFields(std::span<std::uint8_t> bytes, std::size_t at, const Fields& fields) {
    for (const auto& [offset, width] : fields) {
        if (at + offset + width > bytes.size()) {
            throw LayoutError("a field past the end of its page");
        }
        // For example 78 56 34 12 becomes 12 34 56 78.
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at + offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + offset + width));
    }
}

// Fixed-size items, in slot order from the first; a page kept as a ring wraps to offset 128.
void swapFixedItems(std::span<std::uint8_t> bytes, const PageHeader& header, std::size_t size,
                    const Fields& fields) {
    // The page must be at least as long as its header, or this subtraction wraps. A tail too short
    // for another item belongs to no slot.
    const std::size_t area = bytes.size() - page::kHeaderSize;
    const std::size_t slots = area / size;
    // Zero slots would divide by zero in the remainder below, and an offset inside the header
    // would wrap in the subtraction.
    if (slots == 0 || header.firstItemOffset < page::kHeaderSize) {
        return;
    }
    const std::size_t firstSlot = (header.firstItemOffset - page::kHeaderSize) / size;
    // The count is capped at the slots there are: a larger one would come round to a slot already
    // swapped and turn it back.
    for (std::size_t i = 0; i < std::min<std::size_t>(header.itemCount, slots); ++i) {
        // With four slots of 64 bytes, three items and the first in slot 3, this visits slots 3, 0
        // and 1, at offsets 320, 128 and 192.
        swapFields(bytes, page::kHeaderSize + (firstSlot + i) % slots * size, fields);
    }
}

// Every 32-bit word of the item area: the free-page ring and the bad-page list hold only those,
// in slots whether used or not.
void swapAllWords(std::span<std::uint8_t> bytes, std::size_t itemSize) {
    // Rounded down to whole items, so that a tail shorter than one item stays as it is.
    const std::size_t area = (bytes.size() - page::kHeaderSize) / itemSize * itemSize;
    for (std::size_t at = page::kHeaderSize; at + 4 <= page::kHeaderSize + area; at += 4) {
        swapFields(bytes, at, {{0, 4}});
    }
}

// Media records one after another from the first item offset; a payload running past the page
// end continues in the next page, whose first item offset lies behind it.
void swapMediaItems(std::span<std::uint8_t> bytes, const PageHeader& header, Order from) {
    std::size_t at = header.firstItemOffset;
    for (std::uint32_t i = 0; i < header.itemCount; ++i) {
        // Also the normal way out when the last payload reaches the page end or runs past it.
        if (at < page::kHeaderSize || at + kMediaHeaderSize > bytes.size()) {
            return;
        }
        // Both lengths are read before the header is swapped, while they are still in the old
        // order. The sum is taken in 64 bits because two 32-bit lengths can exceed 32.
        const std::uint64_t length = std::uint64_t{get32(bytes, at + kMediaDataLengthAt, from)} +
                                     get32(bytes, at + kMediaExtensionLengthAt, from);
        swapFields(bytes, at, kMediaHeader);
        // Payload bytes are stepped over untouched: a record at 128 with lengths 1000 and 24 puts
        // the next one at 128 + 64 + 1024 = 1216.
        at += kMediaHeaderSize + length;
    }
}

// Item sizes are fixed here by page type; the size stored in the page header is not consulted. A
// type without a branch gets only its header swapped.
void swapPage(std::span<std::uint8_t> bytes, const PageHeader& header, Order from) {
    const Code type = header.type;
    if (type == code(pagetype::kTimeline)) {
        swapFixedItems(bytes, header, 64, kTimelineItem);
    } else if (type == code(pagetype::kRecordingTable)) {
        swapFixedItems(bytes, header, 64, kRecordingTableItem);
    } else if (type == code(pagetype::kEvent)) {
        swapFixedItems(bytes, header, 64, kEventItem);
    } else if (type == code(pagetype::kTextIn)) {
        swapFixedItems(bytes, header, 128, kTextInItem);
    } else if (type == code(pagetype::kLog)) {
        swapFixedItems(bytes, header, 64, kLogItem);
    } else if (type == code(pagetype::kMedia) || type == code(pagetype::kPreEvent)) {
        swapMediaItems(bytes, header, from);
    } else if (type == code(pagetype::kFreePageList)) {
        swapAllWords(bytes, kFreeItemSize);
    } else if (type == code(pagetype::kBad)) {
        swapAllWords(bytes, 4);
    } else if (type == code(pagetype::kJournal)) {
        // An empty journal is let through and has only its header swapped.
        if (header.itemCount != 0) {
            throw LayoutError("a journal holding entries cannot be flipped");
        }
    }
    // INFO pages hold texts only.
    swapFields(bytes, 0, kPageHeader);
}

}  // namespace

void flipByteOrder(std::span<std::uint8_t> image, std::uint64_t regionOffset) {
    if (regionOffset + superblock::kSize > image.size()) {
        throw LayoutError("no superblock in the image");
    }
    const auto superBlock = image.subspan(static_cast<std::size_t>(regionOffset), superblock::kSize);
    const SuperBlockFields fields = SuperBlockFields::decode(superBlock);
    const Order from = fields.storageOrder();
    // Area B counts only before version 3 and only with the greater stamp; equal stamps choose
    // area A.
    const TrackArea& area =
        fields.version < 3 && fields.areaB.stamp > fields.areaA.stamp ? fields.areaB : fields.areaA;
    // Without this set, a page reached by two tracks or by a chain that loops would be swapped
    // back, and a loop would not end.
    std::set<std::uint32_t> flipped;
    for (const TrackEntry& entry : area.entries) {
        std::uint32_t number = entry.firstPage;
        // Page numbers start at 1, and 0 ends a chain.
        while (number != 0 && number <= fields.pageCount && !flipped.contains(number)) {
            const std::uint64_t at =
                regionOffset + fields.dataOffset + std::uint64_t{number - 1} * fields.pageSize;
            // Too little is left even for a page header, so the chain ends here and the next track
            // follows.
            if (at + page::kHeaderSize > image.size()) {
                break;
            }
            // A container's last page may end with the file: its missing bytes read as zeros,
            // as the engine reads them, and stay missing.
            const std::size_t available =
                static_cast<std::size_t>(std::min<std::uint64_t>(fields.pageSize, image.size() - at));
            const auto stored = image.subspan(static_cast<std::size_t>(at), available);
            std::vector<std::uint8_t> bytes(fields.pageSize, 0);
            std::copy(stored.begin(), stored.end(), bytes.begin());
            // Decoded in the old order before swapPage runs, because next is still needed after
            // the bytes have changed.
            const PageHeader header = PageHeader::decode(bytes, from);
            swapPage(bytes, header, from);
            // Only the bytes the image had are copied back; the zeros added as padding are
            // dropped.
            std::copy_n(bytes.begin(), available, stored.begin());
            flipped.insert(number);
            number = header.next;
        }
    }
    // A little-endian image gets 0 and any other gets the little-endian mark. The word itself is
    // stored little-endian either way.
    put32(superBlock, superblock::kByteOrderAt, from == Order::Little ? 0 : superblock::kLittleEndianWord,
          Order::Little);
}

}  // namespace strgimage
