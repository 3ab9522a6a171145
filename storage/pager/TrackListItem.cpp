/*
 * Moves one track entry between memory and its 24-byte slot, field by field at fixed offsets from
 * the start of the slot. The reader and the writer must use the same offsets, or stored track
 * lists can no longer be read.
 */
#include "storage/pager/TrackListItem.h"

namespace storage {

void TrackListItem::readFrom(const foundation::Buffer& buffer, std::size_t offset) {
    _type.readAt(buffer, offset);
    // Integers follow the byte order the buffer is bound to, which is little-endian for the
    // superblock.
    _channelMask = static_cast<std::uint32_t>(buffer.readInt32At(offset + 4));
    _firstPage = static_cast<std::uint32_t>(buffer.readInt32At(offset + 8));
    _lastPage = static_cast<std::uint32_t>(buffer.readInt32At(offset + 12));
    _firstChecksum = static_cast<std::uint32_t>(buffer.readInt32At(offset + 16));
    _lastChecksum = static_cast<std::uint32_t>(buffer.readInt32At(offset + 20));
}

void TrackListItem::writeTo(foundation::Buffer& buffer, std::size_t offset) const {
    _type.writeAt(buffer, offset);
    buffer.writeInt32At(offset + 4, static_cast<std::int32_t>(_channelMask));
    buffer.writeInt32At(offset + 8, static_cast<std::int32_t>(_firstPage));
    buffer.writeInt32At(offset + 12, static_cast<std::int32_t>(_lastPage));
    buffer.writeInt32At(offset + 16, static_cast<std::int32_t>(_firstChecksum));
    buffer.writeInt32At(offset + 20, static_cast<std::int32_t>(_lastChecksum));
}

}  // namespace storage
