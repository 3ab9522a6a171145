/*
 * Converts the storage's fixed on-disk structures to and from plain structs, and renders some of
 * them as text. Integers pass through putBytes or getBytes, which check the range with need and
 * place each byte by the requested order; codes, identifiers and single-byte fields are copied
 * raw. SuperBlockFields builds on TrackArea, TrackEntry and StoredDateTime, while PageHeader and
 * JournalEntry stand alone and take the storage's order from the caller. Checksums are carried as
 * plain fields and are not computed here. No state is shared between calls, so a caller mainly has
 * to know the order before it touches a page header or a journal entry.
 */
#include "tools/strgimage/Layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace strgimage {

namespace {

// Throws unless width bytes starting at at lie inside size. The test subtracts instead of adding,
// because at + width could wrap round for a huge at and pass. With size 10, at 8 and width 4, only
// 2 bytes remain, so it throws; at equal to size passes only for width 0.
void need(std::size_t size, std::size_t at, std::size_t width) {
    if (at > size || width > size - at) {
        throw LayoutError("layout access of " + std::to_string(width) + " bytes at " + std::to_string(at) +
                          " outside " + std::to_string(size) + " bytes");
    }
}

// Writes the low width bytes of value. Each byte is picked by a shift, so the result does not
// depend on the byte order of the machine running the tool. The range check comes before the first
// write, so a put that throws leaves the buffer as it was. The width must be at most 8, or the
// shift would exceed 64 bits.
void putBytes(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value, std::size_t width,
              Order order) {
    need(bytes.size(), at, width);
    for (std::size_t i = 0; i < width; ++i) {
        // 0x1234 with width 2 gives 34 12 in little order (shifts 0, 8) and 12 34 in big order
        // (shifts 8, 0).
        const std::size_t shift = order == Order::Little ? i : width - 1 - i;
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * shift));
    }
}

// The inverse of putBytes, using the same shift for each position. The two must change together,
// or values would no longer survive a round trip.
std::uint64_t getBytes(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width, Order order) {
    need(bytes.size(), at, width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = order == Order::Little ? i : width - 1 - i;
        // The byte is widened before the shift, since it would otherwise be promoted to int, and
        // shifting an int by 32 or more is undefined.
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * shift);
    }
    return value;
}

void putCode(std::span<std::uint8_t> bytes, std::size_t at, const Code& value) {
    need(bytes.size(), at, value.size());
    std::memcpy(bytes.data() + at, value.data(), value.size());
}

Code getCode(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The literal 4 is the size of Code; checking it first keeps the memcpy below inside the span.
    need(bytes.size(), at, 4);
    Code value;
    std::memcpy(value.data(), bytes.data() + at, value.size());
    return value;
}

// Reads one track area starting at the absolute index at. The stored count is kept even when it is
// out of range, so count and entries.size() can differ: a stored count of 100 yields count 100 and
// 74 entries.
TrackArea decodeArea(std::span<const std::uint8_t> bytes, std::size_t at) {
    using namespace superblock;
    TrackArea area;
    area.stamp = get64(bytes, at + kAreaStampAt, Order::Little);
    area.count = get32(bytes, at + kAreaCountAt, Order::Little);
    // Without this cap a damaged count would run the loop past the area. 74 entries fill it
    // exactly: 16 + 74 * 24 = 1792, which is kAreaSize.
    const std::uint32_t stored = std::min(area.count, kMaxTracks);
    for (std::uint32_t i = 0; i < stored; ++i) {
        area.entries.push_back(TrackEntry::decode(bytes, at + kAreaEntriesAt + kTrackEntrySize * i));
    }
    return area;
}

// Writes count and entries independently, so the caller keeps them in step, or lets them differ on
// purpose. Slots after the last entry are left untouched: in a zeroed block, a count of 3 with one
// entry decodes as that entry followed by two all-zero ones.
void encodeArea(std::span<std::uint8_t> bytes, std::size_t at, const TrackArea& area) {
    using namespace superblock;
    // One entry more would run over the end of the area: out of area A into area B at 2304, or out
    // of area B past the 4096-byte block. The check precedes the writes, so a refused area changes
    // nothing.
    if (area.entries.size() > kMaxTracks) {
        throw LayoutError("a track area holds at most 74 entries");
    }
    put64(bytes, at + kAreaStampAt, area.stamp, Order::Little);
    put32(bytes, at + kAreaCountAt, area.count, Order::Little);
    for (std::size_t i = 0; i < area.entries.size(); ++i) {
        area.entries[i].encode(bytes, at + kAreaEntriesAt + kTrackEntrySize * i);
    }
}

}  // namespace

void put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value, Order order) {
    putBytes(bytes, at, value, 2, order);
}
void put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value, Order order) {
    putBytes(bytes, at, value, 4, order);
}
void put64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value, Order order) {
    putBytes(bytes, at, value, 8, order);
}
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at, Order order) {
    // The narrowing loses nothing, because getBytes sets only the low 16 bits for width 2; get32
    // relies on the same for width 4.
    return static_cast<std::uint16_t>(getBytes(bytes, at, 2, order));
}
std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at, Order order) {
    return static_cast<std::uint32_t>(getBytes(bytes, at, 4, order));
}
std::uint64_t get64(std::span<const std::uint8_t> bytes, std::size_t at, Order order) {
    return getBytes(bytes, at, 8, order);
}

Code code(std::string_view text) {
    // Zeroed first, so that a text shorter than four characters is padded; a longer one is cut to
    // four without an error.
    Code value{};
    std::copy_n(text.begin(), std::min(text.size(), value.size()), value.begin());
    return value;
}

std::string codeText(const Code& value) {
    std::string text;
    for (char c : value) {
        // Plain char may be signed. Without the cast, 0x80 could compare as negative and print as
        // ffffff80 instead of 80.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            text += "\\0";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Holds the four characters of an escape such as \x80 and the terminating zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// Writes eight bytes at at. Only the year takes part in the byte order, the other fields being one
// byte each. A default value comes out as eight 0xFF bytes in either order.
void StoredDateTime::encode(std::span<std::uint8_t> bytes, std::size_t at, Order order) const {
    put16(bytes, at, static_cast<std::uint16_t>(year), order);
    // put16 has checked only the two year bytes; the direct writes below need the whole eight.
    need(bytes.size(), at, 8);
    bytes[at + 2] = month;
    bytes[at + 3] = day;
    // A negative offset is stored in two's complement: -20 quarters, five hours behind UTC,
    // becomes 0xEC, and decode casts it back to -20.
    bytes[at + 4] = static_cast<std::uint8_t>(offsetQuarters);
    bytes[at + 5] = hour;
    bytes[at + 6] = minute;
    bytes[at + 7] = second;
}

StoredDateTime StoredDateTime::decode(std::span<const std::uint8_t> bytes, std::size_t at, Order order) {
    StoredDateTime value;
    value.year = static_cast<std::int16_t>(get16(bytes, at, order));
    need(bytes.size(), at, 8);
    value.month = bytes[at + 2];
    value.day = bytes[at + 3];
    value.offsetQuarters = static_cast<std::int8_t>(bytes[at + 4]);
    value.hour = bytes[at + 5];
    value.minute = bytes[at + 6];
    value.second = bytes[at + 7];
    return value;
}

std::string StoredDateTime::text() const {
    // Only a value with every field at its default counts as unset; one with a single field filled
    // in is printed as numbers. Without this test the unset value would read "-001-255-255
    // 255:255:255 q=-1".
    if (*this == StoredDateTime{}) {
        return "unset";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u q=%d", year, month, day, hour, minute,
                  second, offsetQuarters);
    return text;
}

// The fields lie back to back and add up to kTrackEntrySize, 4 + 5 * 4 = 24, which is the stride
// encodeArea and decodeArea use. The order is fixed to little because these entries belong to the
// superblock.
void TrackEntry::encode(std::span<std::uint8_t> bytes, std::size_t at) const {
    putCode(bytes, at, type);
    put32(bytes, at + 4, channelMask, Order::Little);
    put32(bytes, at + 8, firstPage, Order::Little);
    put32(bytes, at + 12, lastPage, Order::Little);
    put32(bytes, at + 16, firstChecksum, Order::Little);
    put32(bytes, at + 20, lastChecksum, Order::Little);
}

// Mirrors encode offset by offset. Any type code is accepted, including one that is not among the
// pagetype names.
TrackEntry TrackEntry::decode(std::span<const std::uint8_t> bytes, std::size_t at) {
    TrackEntry entry;
    entry.type = getCode(bytes, at);
    entry.channelMask = get32(bytes, at + 4, Order::Little);
    entry.firstPage = get32(bytes, at + 8, Order::Little);
    entry.lastPage = get32(bytes, at + 12, Order::Little);
    entry.firstChecksum = get32(bytes, at + 16, Order::Little);
    entry.lastChecksum = get32(bytes, at + 20, Order::Little);
    return entry;
}

// Gives a fresh superblock its magic, while the other fields take their defaults. kMagic has
// exactly the 16 characters of the array, so there is no room for a terminating zero and magic
// must not be used as a C string. decode overwrites it with whatever is stored.
SuperBlockFields::SuperBlockFields() {
    std::copy(superblock::kMagic.begin(), superblock::kMagic.end(), magic.begin());
}

std::string SuperBlockFields::descriptionText() const {
    // When no zero is found, end is the end of the array and all 32 bytes are returned, so a full
    // field is not read past.
    const auto end = std::find(description.begin(), description.end(), '\0');
    return std::string(description.begin(), end);
}

void SuperBlockFields::setDescription(std::string_view text) {
    // Clears the tail of an earlier, longer text, which would otherwise stay in the field and be
    // written to disk after the new text's zero.
    description.fill('\0');
    // The last byte is held back for the zero: a 40-character text keeps its first 31.
    std::copy_n(text.begin(), std::min(text.size(), description.size() - 1), description.begin());
}

// Builds the whole block in memory. superChecksum is written as it stands, so the caller sets it
// beforehand. Throws LayoutError when either area has more than 74 entries.
std::array<std::uint8_t, superblock::kSize> SuperBlockFields::encode() const {
    using namespace superblock;
    // Zero-filled, so the ranges no field covers, such as bytes 144 to 511 and the unused word in
    // each area, come out as zero.
    std::array<std::uint8_t, kSize> block{};
    const std::span<std::uint8_t> bytes(block);
    std::memcpy(block.data() + kMagicAt, magic.data(), magic.size());
    put32(bytes, kVersionAt, version, Order::Little);
    std::memcpy(block.data() + kRepositoryIdAt, repositoryId.data(), repositoryId.size());
    std::memcpy(block.data() + kStorageIdAt, storageId.data(), storageId.size());
    put32(bytes, kPageSizeAt, pageSize, Order::Little);
    put32(bytes, kPageCountAt, pageCount, Order::Little);
    // Packed little like the rest. storageOrder only asks whether the word is zero, so its answer
    // would be the same whichever way the bytes were read.
    put32(bytes, kByteOrderAt, byteOrderWord, Order::Little);
    put32(bytes, kDataOffsetAt, dataOffset, Order::Little);
    put32(bytes, kFreePageNumberAt, freePageNumber, Order::Little);
    formattedTime.encode(bytes, kFormattedTimeAt, Order::Little);
    std::memcpy(block.data() + kDescriptionAt, description.data(), description.size());
    put64(bytes, kFirstTimelineIdAt, firstTimelineId, Order::Little);
    bootTime.encode(bytes, kBootTimeAt, Order::Little);
    put32(bytes, kTimeStampBasisAt, timeStampBasis, Order::Little);
    put32(bytes, kSuperChecksumAt, superChecksum, Order::Little);
    put32(bytes, kFlagsAt, flags, Order::Little);
    putCode(bytes, kRecorderTypeAt, recorderType);
    // The areas are adjacent and end with the block: 512 + 1792 = 2304 and 2304 + 1792 = 4096.
    encodeArea(bytes, kAreaAAt, areaA);
    encodeArea(bytes, kAreaBAt, areaB);
    return block;
}

// Reads the first 4096 bytes of the span and ignores the rest. The magic and version are not
// compared with the expected ones, so a successful decode does not show that the bytes were a
// superblock.
SuperBlockFields SuperBlockFields::decode(std::span<const std::uint8_t> bytes) {
    using namespace superblock;
    // The memcpy calls below do no checking of their own and depend on this one.
    need(bytes.size(), 0, kSize);
    SuperBlockFields fields;
    std::memcpy(fields.magic.data(), bytes.data() + kMagicAt, fields.magic.size());
    fields.version = get32(bytes, kVersionAt, Order::Little);
    std::memcpy(fields.repositoryId.data(), bytes.data() + kRepositoryIdAt, fields.repositoryId.size());
    std::memcpy(fields.storageId.data(), bytes.data() + kStorageIdAt, fields.storageId.size());
    fields.pageSize = get32(bytes, kPageSizeAt, Order::Little);
    fields.pageCount = get32(bytes, kPageCountAt, Order::Little);
    fields.byteOrderWord = get32(bytes, kByteOrderAt, Order::Little);
    fields.dataOffset = get32(bytes, kDataOffsetAt, Order::Little);
    fields.freePageNumber = get32(bytes, kFreePageNumberAt, Order::Little);
    fields.formattedTime = StoredDateTime::decode(bytes, kFormattedTimeAt, Order::Little);
    std::memcpy(fields.description.data(), bytes.data() + kDescriptionAt, fields.description.size());
    fields.firstTimelineId = get64(bytes, kFirstTimelineIdAt, Order::Little);
    fields.bootTime = StoredDateTime::decode(bytes, kBootTimeAt, Order::Little);
    fields.timeStampBasis = get32(bytes, kTimeStampBasisAt, Order::Little);
    fields.superChecksum = get32(bytes, kSuperChecksumAt, Order::Little);
    fields.flags = get32(bytes, kFlagsAt, Order::Little);
    fields.recorderType = getCode(bytes, kRecorderTypeAt);
    fields.areaA = decodeArea(bytes, kAreaAAt);
    fields.areaB = decodeArea(bytes, kAreaBAt);
    return fields;
}

// Bytes 0-3, 4-5 and 6-7 are printed in reverse, the rest as stored: the bytes 00 to 0f give
// "03020100-0504-0706-0809-0a0b0c0d0e0f". That is 36 characters and a zero, within the buffer of
// 40.
std::string uuidText(std::span<const std::uint8_t, 16> b) {
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

void PageHeader::encode(std::span<std::uint8_t> bytes, Order order) const {
    using namespace page;
    need(bytes.size(), 0, kHeaderSize);
    // The buffer may hold an older page. Without this, its bytes at 52-59 and 84-127, which no
    // field below writes, would survive. Bytes from 128 on are left alone.
    std::fill_n(bytes.begin(), kHeaderSize, std::uint8_t{0});
    putCode(bytes, kTypeAt, type);
    put32(bytes, kWord4At, word4, order);
    put32(bytes, kPreviousAt, previous, order);
    put32(bytes, kNextAt, next, order);
    put32(bytes, kItemSizeAt, itemSize, order);
    put32(bytes, kItemCountAt, itemCount, order);
    put32(bytes, kFirstItemOffsetAt, firstItemOffset, order);
    put32(bytes, kLastItemOffsetAt, lastItemOffset, order);
    put64(bytes, kFirstItemIdAt, firstItemId, order);
    put64(bytes, kLastItemIdAt, lastItemId, order);
    put32(bytes, kChannelMaskAt, channelMask, order);
    put32(bytes, kChecksumAt, checksum, order);
    put32(bytes, kPreviousChecksumAt, previousChecksum, order);
    put32(bytes, kNextChecksumAt, nextChecksum, order);
    put32(bytes, kTimeStampBasisAt, timeStampBasis, order);
    put32(bytes, kSuperChecksumAt, superChecksum, order);
    put32(bytes, kSectionIdAt, sectionId, order);
}

// Reads the fields that encode writes and drops the unused ranges, so encoding a decoded header
// gives zeros there even if the source held something else. The type comes out the same for either
// order; the numbers do not.
PageHeader PageHeader::decode(std::span<const std::uint8_t> bytes, Order order) {
    using namespace page;
    need(bytes.size(), 0, kHeaderSize);
    PageHeader header;
    header.type = getCode(bytes, kTypeAt);
    header.word4 = get32(bytes, kWord4At, order);
    header.previous = get32(bytes, kPreviousAt, order);
    header.next = get32(bytes, kNextAt, order);
    header.itemSize = get32(bytes, kItemSizeAt, order);
    header.itemCount = get32(bytes, kItemCountAt, order);
    header.firstItemOffset = get32(bytes, kFirstItemOffsetAt, order);
    header.lastItemOffset = get32(bytes, kLastItemOffsetAt, order);
    header.firstItemId = get64(bytes, kFirstItemIdAt, order);
    header.lastItemId = get64(bytes, kLastItemIdAt, order);
    header.channelMask = get32(bytes, kChannelMaskAt, order);
    header.checksum = get32(bytes, kChecksumAt, order);
    header.previousChecksum = get32(bytes, kPreviousChecksumAt, order);
    header.nextChecksum = get32(bytes, kNextChecksumAt, order);
    header.timeStampBasis = get32(bytes, kTimeStampBasisAt, order);
    header.superChecksum = get32(bytes, kSuperChecksumAt, order);
    header.sectionId = get32(bytes, kSectionIdAt, order);
    return header;
}

// Must agree with the field offsets in JournalEntry::encode and decode, which size their buffer
// and their range check by it.
std::optional<std::uint32_t> journal::bodySize(std::uint16_t type) {
    switch (type) {
        case kFlushPage:
            // A page number and a copy of a page header: 4 + 128.
            return 132;
        case kExtractFreePage:
        case kAppendFreePage:
        case kDeleteTrack:
            return 4;
        case kUpdateTrackLast:
        case kUpdateTrackFirst:
            // A type code, then two pairs of page and checksum: 4 + 2 * 8.
            return 20;
        case kAppendFreePageInterval:
            return 8;
        case kChangePageLink:
            // A type code, three pairs of page and checksum, and a page header: 4 + 3 * 8 + 128.
            return 156;
        default:
            return std::nullopt;
    }
}

// Counts the 16-bit type in front of the body, so an entry decoded at an index ends size() bytes
// later; a FlushPage takes 134. Throws for an unknown type, including the 0 of an entry whose type
// was not set.
std::uint32_t JournalEntry::size() const {
    const auto body = journal::bodySize(type);
    if (!body) {
        throw LayoutError("journal entry type " + std::to_string(type) + " is unknown");
    }
    return 2 + *body;
}

std::vector<std::uint8_t> JournalEntry::encode(Order order) const {
    using namespace journal;
    // size() throws for an unknown type before anything is written, so the default case below is
    // not reached. The buffer starts out as zeros.
    std::vector<std::uint8_t> bytes(size());
    const std::span<std::uint8_t> out(bytes);
    put16(out, 0, type, order);
    const std::size_t body = 2;
    switch (type) {
        case kFlushPage:
            put32(out, body, pages[0], order);
            // The header is copied as raw bytes, here and in ChangePageLink. order does not apply
            // to it, so it must already be packed in the order wanted.
            std::copy(header.begin(), header.end(), bytes.begin() + body + 4);
            break;
        case kExtractFreePage:
        case kAppendFreePage:
            put32(out, body, pages[0], order);
            break;
        case kUpdateTrackLast:
        case kUpdateTrackFirst:
            putCode(out, body, pageType);
            put32(out, body + 4, pages[0], order);
            put32(out, body + 8, checksums[0], order);
            put32(out, body + 12, pages[1], order);
            put32(out, body + 16, checksums[1], order);
            break;
        case kDeleteTrack:
            putCode(out, body, pageType);
            break;
        case kAppendFreePageInterval:
            put32(out, body, pages[0], order);
            put32(out, body + 4, pages[1], order);
            break;
        case kChangePageLink:
            putCode(out, body, pageType);
            for (std::size_t i = 0; i < 3; ++i) {
                // Page and checksum alternate: pages at 4, 12 and 20 of the body, checksums at 8,
                // 16 and 24. The last pair ends at 28, where the header begins.
                put32(out, body + 4 + 8 * i, pages[i], order);
                put32(out, body + 8 + 8 * i, checksums[i], order);
            }
            std::copy(header.begin(), header.end(), bytes.begin() + body + 28);
            break;
        default:
            break;
    }
    return bytes;
}

// Decodes the entry that starts at at. The type has to be read first, since it alone tells how
// many bytes follow; the entry may end exactly at the end of the span.
JournalEntry JournalEntry::decode(std::span<const std::uint8_t> bytes, std::size_t at, Order order) {
    using namespace journal;
    JournalEntry entry;
    entry.type = get16(bytes, at, order);
    const auto body = bodySize(entry.type);
    if (!body) {
        throw LayoutError("journal entry type " + std::to_string(entry.type) + " is unknown");
    }
    // Covers the whole entry at once. The get calls check for themselves, but the header copies do
    // not and rely on this line.
    need(bytes.size(), at, 2 + *body);
    const std::size_t b = at + 2;
    switch (entry.type) {
        case kFlushPage:
            entry.pages[0] = get32(bytes, b, order);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(b + 4), page::kHeaderSize,
                        entry.header.begin());
            break;
        case kExtractFreePage:
        case kAppendFreePage:
            entry.pages[0] = get32(bytes, b, order);
            break;
        case kUpdateTrackLast:
        case kUpdateTrackFirst:
            entry.pageType = getCode(bytes, b);
            entry.pages[0] = get32(bytes, b + 4, order);
            entry.checksums[0] = get32(bytes, b + 8, order);
            entry.pages[1] = get32(bytes, b + 12, order);
            entry.checksums[1] = get32(bytes, b + 16, order);
            break;
        case kDeleteTrack:
            entry.pageType = getCode(bytes, b);
            break;
        case kAppendFreePageInterval:
            entry.pages[0] = get32(bytes, b, order);
            entry.pages[1] = get32(bytes, b + 4, order);
            break;
        case kChangePageLink:
            entry.pageType = getCode(bytes, b);
            for (std::size_t i = 0; i < 3; ++i) {
                entry.pages[i] = get32(bytes, b + 4 + 8 * i, order);
                entry.checksums[i] = get32(bytes, b + 8 + 8 * i, order);
            }
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(b + 28), page::kHeaderSize,
                        entry.header.begin());
            break;
        default:
            break;
    }
    return entry;
}

// Unlike size and encode, this accepts an unknown type and names its number, so it can describe an
// entry that cannot be encoded.
std::string JournalEntry::text() const {
    using namespace journal;
    char text[160];
    switch (type) {
        case kFlushPage:
            // Read back from a journal, the header-only flag is never known: it is not stored.
            std::snprintf(text, sizeof text, "FlushPage %u", pages[0]);
            return text;
        case kExtractFreePage:
            std::snprintf(text, sizeof text, "ExtractFreePage %u", pages[0]);
            return text;
        case kAppendFreePage:
            std::snprintf(text, sizeof text, "AppendFreePage %u", pages[0]);
            return text;
        case kUpdateTrackLast:
        case kUpdateTrackFirst:
            // The new page is printed before the previous one, the reverse of the stored order:
            // pages {2, 3} with checksums {9, 17} give " 3:17, prev 2:9". The leading space
            // separates it from the type code put in front below.
            std::snprintf(text, sizeof text, " %u:%u, prev %u:%u", pages[1], checksums[1], pages[0],
                          checksums[0]);
            return std::string(type == kUpdateTrackLast ? "UpdateTrackLast " : "UpdateTrackFirst ") +
                   codeText(pageType) + text;
        case kDeleteTrack:
            // The wording differs from the constant's name, so a search of log text has to look
            // for RemoveTrack.
            return "RemoveTrack " + codeText(pageType);
        case kAppendFreePageInterval:
            std::snprintf(text, sizeof text, "AppendFreePageInterval %u~%u", pages[0], pages[1]);
            return text;
        case kChangePageLink:
            std::snprintf(text, sizeof text, "ChangePageLinkTransactionLog pre(%u), cur(%u), next(%u)",
                          pages[0], pages[1], pages[2]);
            return text;
        default:
            return "unknown entry type " + std::to_string(type);
    }
}

JournalEntry JournalEntry::flushPage(std::uint32_t pageNumber, std::span<const std::uint8_t> pageHeader) {
    JournalEntry entry;
    entry.type = journal::kFlushPage;
    entry.pages[0] = pageNumber;
    // Accepts a whole page as well as a bare header, keeping at most the first 128 bytes. A
    // shorter span leaves the rest of the header zero.
    std::copy_n(pageHeader.begin(), std::min(pageHeader.size(), page::kHeaderSize), entry.header.begin());
    return entry;
}

JournalEntry JournalEntry::extractFreePage(std::uint32_t pageNumber) {
    JournalEntry entry;
    entry.type = journal::kExtractFreePage;
    entry.pages[0] = pageNumber;
    return entry;
}

JournalEntry JournalEntry::appendFreePage(std::uint32_t pageNumber) {
    JournalEntry entry;
    entry.type = journal::kAppendFreePage;
    entry.pages[0] = pageNumber;
    return entry;
}

JournalEntry JournalEntry::updateTrackLast(std::string_view pageType, std::uint32_t previousPage,
                                           std::uint32_t previousChecksum, std::uint32_t newPage,
                                           std::uint32_t newChecksum) {
    JournalEntry entry;
    entry.type = journal::kUpdateTrackLast;
    entry.pageType = code(pageType);
    // Index 0 is the previous page and index 1 the new one; encode, decode and text all depend on
    // this. The third element is not stored for this type.
    entry.pages = {previousPage, newPage, 0};
    entry.checksums = {previousChecksum, newChecksum, 0};
    return entry;
}

JournalEntry JournalEntry::updateTrackFirst(std::string_view pageType, std::uint32_t previousPage,
                                            std::uint32_t previousChecksum, std::uint32_t newPage,
                                            std::uint32_t newChecksum) {
    // Both update types share one body layout, so only the type number is replaced.
    JournalEntry entry = updateTrackLast(pageType, previousPage, previousChecksum, newPage, newChecksum);
    entry.type = journal::kUpdateTrackFirst;
    return entry;
}

JournalEntry JournalEntry::deleteTrack(std::string_view pageType) {
    JournalEntry entry;
    entry.type = journal::kDeleteTrack;
    entry.pageType = code(pageType);
    return entry;
}

JournalEntry JournalEntry::appendFreePageInterval(std::uint32_t first, std::uint32_t last) {
    JournalEntry entry;
    entry.type = journal::kAppendFreePageInterval;
    entry.pages = {first, last, 0};
    return entry;
}

// Both arrays run previous, current, next, and element i of one belongs to element i of the other.
// The header is kept as raw bytes, cut or zero-padded to 128 as in flushPage.
JournalEntry JournalEntry::changePageLink(std::string_view pageType, std::array<std::uint32_t, 3> pageNumbers,
                                          std::array<std::uint32_t, 3> checksums,
                                          std::span<const std::uint8_t> currentHeader) {
    JournalEntry entry;
    entry.type = journal::kChangePageLink;
    entry.pageType = code(pageType);
    entry.pages = pageNumbers;
    entry.checksums = checksums;
    std::copy_n(currentHeader.begin(), std::min(currentHeader.size(), page::kHeaderSize),
                entry.header.begin());
    return entry;
}

std::optional<PartitionEntry> storagePartition(std::span<const std::uint8_t> firstSector) {
    using namespace mbr;
    // The length is tested first, so that the signature bytes are not read from a short span. A
    // sector that does not qualify gives an empty result rather than a LayoutError.
    if (firstSector.size() < kSectorSize || firstSector[kSignatureAt] != 0x55 ||
        firstSector[kSignatureAt + 1] != 0xAA) {
        return std::nullopt;
    }
    // The third entry, counting from zero: 446 + 2 * 16 = 478, which puts its type at 482, its
    // start at 486 and its length at 490.
    const std::size_t at = kEntriesAt + 2 * kEntrySize;
    PartitionEntry entry;
    entry.type = firstSector[at + 4];
    // MBR fields are little-endian whatever order the storage itself uses. Both values are in
    // sectors and are returned without comparing them with the size of the disk.
    entry.startSector = get32(firstSector, at + 8, Order::Little);
    entry.sectorCount = get32(firstSector, at + 12, Order::Little);
    if (entry.type != kStorageType) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace strgimage
