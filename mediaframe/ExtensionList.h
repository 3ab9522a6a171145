#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/Buffer.h"

namespace codec {

// Item types of the extension area that rides behind a media frame's coded data.
constexpr std::uint16_t kTitleItem = 1;        // camera title, zero-terminated UTF-8
constexpr std::uint16_t kCodecInfoItem = 2;    // CodecInfo, 20 bytes
constexpr std::uint16_t kSharedAudioItem = 4;  // presence only: audio for the cameras of the second mask
constexpr std::uint16_t kGpsItem = 6;          // GPS sentence, zero-terminated
constexpr std::uint16_t kWordsItem = 7;        // three u32 values in the area's byte order
constexpr std::uint16_t kTextItem = 8;         // zero-terminated text

// One item found in an extension area: its type, its length and a pointer to its value inside
// the area (null when the length is 0). The pointer borrows the area's memory and is valid as
// long as that memory is.
class ExtensionItem {
public:
    ExtensionItem() = default;
    ExtensionItem(std::uint16_t type, std::uint16_t length, const std::uint8_t* value)
        : _type(type), _length(length), _value(length > 0 ? value : nullptr) {}

    std::uint16_t type() const { return _type; }
    std::uint16_t length() const { return _length; }
    const std::uint8_t* value() const { return _value; }
    std::span<const std::uint8_t> bytes() const { return {_value, _value != nullptr ? _length : 0u}; }
    // The value as text: up to its first zero byte, cut at the item's length when the sender
    // left the zero out.
    std::string text() const;

    void clear() { *this = ExtensionItem(); }

private:
    std::uint16_t _type = 0;
    std::uint16_t _length = 0;
    const std::uint8_t* _value = nullptr;
};

// Reads and edits an extension area: a u16 byte-order mark (0xFFFF little-endian, 0x0000
// big-endian), a u16 item count, then the items back to back, each a u16 type, a u16 length and
// that many value bytes. The area has its own byte order, independent of the stream around it.
//
// The list borrows the area; it must stay valid while the list is used. The area's bytes come
// from recorders, so no reading operation trusts them: the walk stops at the end of the area,
// an item whose head or value would run past it ends the walk and counts as absent, and a
// count larger than the items present ends at the area's end. Reading never throws.
//
// Editing (begin, attach, add, remove, replace) needs writable memory: an area given to open()
// is read only, and editing it throws foundation::AssertionFailException. An edit that would
// not fit the area throws foundation::BufferBoundsException and changes nothing.
class ExtensionList {
public:
    static constexpr std::size_t kHeadSize = 4;
    static constexpr std::size_t kItemHeadSize = 4;
    static constexpr std::uint16_t kLittleEndianMark = 0xFFFF;

    ExtensionList() = default;
    ExtensionList(const ExtensionList&) = delete;
    ExtensionList& operator=(const ExtensionList&) = delete;

    // Reads an area of length bytes: a non-zero first word means little-endian, zero
    // big-endian. An area shorter than its head holds no items.
    void open(const void* area, std::size_t length);
    // Starts an empty area of size bytes (at least the 4-byte head): mark 0xFFFF, count 0, in
    // little-endian order; the position follows the head.
    void begin(void* area, std::size_t size);
    // Takes over an existing area for appending: its order from its mark, the position after
    // its last whole item.
    void attach(void* area, std::size_t size);

    // The count the area declares (the u16 at offset 2); 0 for an area shorter than its head.
    std::uint16_t count() const;
    // The first item of that type among the whole items of the area. Fills item and answers
    // true, or clears item and answers false.
    bool find(std::uint16_t type, ExtensionItem& item) const;

    // Appends one item at the position, stores the new count and moves past the item.
    void add(std::uint16_t type, std::uint16_t length, const void* value);
    // Drops the first item of that type; the others keep their order and the bytes after the
    // last one are zeroed. Answers the position after the last item (the area's new used
    // length), or the current position, untouched, when no item has that type.
    std::size_t remove(std::uint16_t type);
    // Replaces the value of the first item of that type (the length may change); otherwise as
    // remove. value may point into the area itself.
    std::size_t replace(std::uint16_t type, std::uint16_t length, const void* value);

    // foundation::kLittleEndian or foundation::kBigEndian.
    int byteOrder() const { return _area.byteOrder(); }
    // Where the next add writes; after an edit, the used length of the area.
    std::size_t position() const { return _area.position(); }
    std::size_t size() const { return _area.size(); }

private:
    // One whole item at offset, or false when its head or value would pass the area's end.
    bool itemAt(std::size_t offset, ExtensionItem& item) const;
    // The offset after the last whole item and how many whole items precede it.
    std::size_t endOfItems(std::uint16_t& items) const;
    void requireWritable() const;
    // Rebuilds the area with the first item of type dropped (value null, length 0 and drop
    // true) or given a new value; answers false and changes nothing when no item has the type.
    bool rebuild(std::uint16_t type, bool drop, std::uint16_t length, const void* value);

    foundation::Buffer _area;
    bool _writable = false;
    // Whole items before the position; add stores one more as the new count.
    std::uint16_t _items = 0;
};

}  // namespace codec
