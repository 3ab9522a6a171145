/*
 * Walks the items of an extension area by their length fields and edits them in place. Reading
 * goes through itemAt(), which yields only items lying whole inside the area; find(), endOfItems()
 * and rebuild() step from item to item with it. open() gives a read-only view, while begin() and
 * attach() set the flag that add(), remove() and replace() demand. For editing, _items and the
 * area's position belong together: add() writes at the position and stores _items plus one as the
 * count.
 */
#include "mediaframe/ExtensionList.h"

#include <cstring>
#include <vector>

#include "foundation/Exception.h"

namespace codec {

std::string ExtensionItem::text() const {
    if (_value == nullptr) {
        return {};
    }
    // The search is bounded by _length, so a value without a zero byte is returned whole and
    // nothing past it is read.
    const void* zero = std::memchr(_value, 0, _length);
    const std::size_t n =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - _value) : _length;
    return std::string(reinterpret_cast<const char*>(_value), n);
}

void ExtensionList::open(const void* area, std::size_t length) {
    // The memory is never written through this list: every editing operation checks
    // _writable first.
    _area.wrap(const_cast<void*>(area), length, foundation::kLittleEndian);
    _writable = false;
    _items = 0;
    // Zero reads the same in both byte orders, so the mark can be tested before the order is
    // known.
    if (length >= 2 && _area.readInt16At(0) == 0) {
        _area.setByteOrder(foundation::kBigEndian);
    }
    _area.setPosition(length >= kHeadSize ? kHeadSize : length);
}

void ExtensionList::begin(void* area, std::size_t size) {
    if (size < kHeadSize) {
        throw foundation::BufferBoundsException(0, kHeadSize, size);
    }
    _area.wrap(area, size, foundation::kLittleEndian);
    _writable = true;
    _area.writeInt16At(0, static_cast<std::int16_t>(kLittleEndianMark));
    _area.writeInt16At(2, 0);
    _area.setPosition(kHeadSize);
    _items = 0;
}

void ExtensionList::attach(void* area, std::size_t size) {
    if (size < kHeadSize) {
        throw foundation::BufferBoundsException(0, kHeadSize, size);
    }
    _area.wrap(area, size, foundation::kLittleEndian);
    _writable = true;
    if (_area.readInt16At(0) == 0) {
        _area.setByteOrder(foundation::kBigEndian);
    }
    // Appending right after the head would overwrite the items already there.
    _area.setPosition(endOfItems(_items));
}

std::uint16_t ExtensionList::count() const {
    if (_area.size() < kHeadSize) {
        return 0;
    }
    return static_cast<std::uint16_t>(_area.readInt16At(2));
}

// Compares against the bytes that remain instead of adding to offset; the first test keeps the
// subtractions from going below zero. With size 20 and offset 12, 8 bytes remain and 4 follow the
// item head, so a length of 4 is accepted and 5 is refused.
bool ExtensionList::itemAt(std::size_t offset, ExtensionItem& item) const {
    const std::size_t size = _area.size();
    if (offset > size || size - offset < kItemHeadSize) {
        return false;
    }
    const auto type = static_cast<std::uint16_t>(_area.readInt16At(offset));
    const auto length = static_cast<std::uint16_t>(_area.readInt16At(offset + 2));
    if (size - offset - kItemHeadSize < length) {
        return false;
    }
    item = ExtensionItem(type, length, _area.data() + offset + kItemHeadSize);
    return true;
}

std::size_t ExtensionList::endOfItems(std::uint16_t& items) const {
    const std::uint16_t declared = count();
    std::size_t offset = kHeadSize;
    items = 0;
    ExtensionItem item;
    while (items < declared && itemAt(offset, item)) {
        // Items follow one another without padding: lengths 3 and 8 put the items at offsets 4 and
        // 11 and the end at 23.
        offset += kItemHeadSize + item.length();
        ++items;
    }
    return _area.size() < kHeadSize ? _area.size() : offset;
}

bool ExtensionList::find(std::uint16_t type, ExtensionItem& item) const {
    const std::uint16_t declared = count();
    std::size_t offset = kHeadSize;
    ExtensionItem walked;
    for (std::uint16_t i = 0; i < declared && itemAt(offset, walked); ++i) {
        if (walked.type() == type) {
            item = walked;
            return true;
        }
        offset += kItemHeadSize + walked.length();
    }
    item.clear();
    return false;
}

void ExtensionList::requireWritable() const {
    if (!_writable) {
        throw foundation::AssertionFailException("extension area is writable (begin or attach)");
    }
}

void ExtensionList::add(std::uint16_t type, std::uint16_t length, const void* value) {
    requireWritable();
    if (length > 0 && value == nullptr) {
        throw foundation::AssertionFailException("an item with a length has a value");
    }
    const std::size_t at = _area.position();
    // Checked whole before anything is written, so a failed add leaves the area as it was.
    _area.pointerAt(at, kItemHeadSize + length);
    _area.writeInt16At(at, static_cast<std::int16_t>(type));
    _area.writeInt16At(at + 2, static_cast<std::int16_t>(length));
    _area.writeAt(at + kItemHeadSize, value, length);
    _area.setPosition(at + kItemHeadSize + length);
    // After attach(), _items holds the whole items found, not the declared count: an area that
    // declares 5 but holds 3 gets the count 4 here.
    ++_items;
    _area.writeInt16At(2, static_cast<std::int16_t>(_items));
}

std::size_t ExtensionList::remove(std::uint16_t type) {
    requireWritable();
    rebuild(type, true, 0, nullptr);
    return _area.position();
}

std::size_t ExtensionList::replace(std::uint16_t type, std::uint16_t length, const void* value) {
    requireWritable();
    if (length > 0 && value == nullptr) {
        throw foundation::AssertionFailException("an item with a length has a value");
    }
    rebuild(type, false, length, value);
    return _area.position();
}

// Copies the whole items one by one into a scratch area, changing only the first match, and copies
// the result back once it is complete. Later items of the same type pass through unchanged.
bool ExtensionList::rebuild(std::uint16_t type, bool drop, std::uint16_t length, const void* value) {
    const std::size_t size = _area.size();
    if (size < kHeadSize) {
        return false;
    }
    // The scratch copy lets value point into the area, and keeps the area untouched until the
    // new layout is known to fit.
    std::vector<std::uint8_t> scratch(size, 0);
    // It has the area's size, so a layout too long for the area already fails here, and the area's
    // byte order, because the mark is copied as it stands.
    foundation::Buffer out(scratch.data(), size, _area.byteOrder());
    out.writeAt(0, _area.data(), 2);
    out.setPosition(kHeadSize);

    const std::uint16_t declared = count();
    std::uint16_t written = 0;
    bool matched = false;
    std::size_t offset = kHeadSize;
    ExtensionItem item;
    for (std::uint16_t i = 0; i < declared && itemAt(offset, item); ++i) {
        // Steps by the stored length before item may be swapped for the replacement, whose length
        // says nothing about where the next old item begins.
        offset += kItemHeadSize + item.length();
        if (!matched && item.type() == type) {
            matched = true;
            if (drop) {
                continue;
            }
            item = ExtensionItem(type, length, static_cast<const std::uint8_t*>(value));
        }
        // A replacement longer than the free room throws here, before the area is touched.
        out.writeInt16(static_cast<std::int16_t>(item.type()));
        out.writeInt16(static_cast<std::int16_t>(item.length()));
        out.write(item.value(), item.length());
        ++written;
    }
    if (!matched) {
        return false;
    }
    // Stores the number of items copied, so a declared count larger than the whole items present
    // is corrected by the edit.
    out.writeInt16At(2, static_cast<std::int16_t>(written));
    // Copying the full size also carries over the scratch area's zeros, which clear what the old
    // layout left behind the last item.
    _area.writeAt(0, scratch.data(), size);
    _area.setPosition(out.position());
    _items = written;
    return true;
}

}  // namespace codec
