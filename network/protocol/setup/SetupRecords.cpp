/*
 * Reads and writes the setup records field by field in wire order, so serialize() and
 * deserialize() of a type must change together. Lengths that come from the wire pass
 * requireRemaining() before they are used to copy, skip or point. Image and file data are not
 * copied: the record points into the packet and is good only as long as the packet's bytes are.
 */
#include "network/protocol/setup/SetupRecords.h"

#include <algorithm>
#include <cstring>

#include "network/protocol/Packet.h"

namespace network {

namespace {

// Fails like any short read when the announced bytes do not all lie in the payload.
void requireRemaining(const Packet& packet, std::uint32_t length) {
    // Compared unsigned, so an announced 0xFFFFFFFF is refused here instead of becoming -1 in the
    // callers' casts to int.
    if (length > static_cast<std::uint32_t>(packet.remaining())) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
}

}  // namespace

// ---- NetworkInput

NetworkInput NetworkInput::key(std::uint8_t action, std::uint16_t keyCode, std::uint16_t character) {
    // Fields that do not belong to a key keep their defaults; serialize() does not write them for
    // this kind.
    NetworkInput input;
    input.kind = kKey;
    input.action = action;
    input.keyCode = keyCode;
    input.character = character;
    return input;
}

NetworkInput NetworkInput::mouse(std::uint8_t action, std::uint8_t button, std::uint16_t x, std::uint16_t y) {
    NetworkInput input;
    input.kind = kMouse;
    input.action = action;
    input.button = button;
    input.x = x;
    input.y = y;
    return input;
}

void NetworkInput::serialize(Packet& packet) const {
    // Both layouts take 8 bytes: two bytes and three shorts for a key, four bytes and two shorts
    // for the mouse. Any other kind writes nothing.
    if (kind == kKey) {
        packet.putByte(kind);
        packet.putByte(action);
        packet.putShort(third);
        packet.putShort(keyCode);
        packet.putShort(character);
    } else if (kind == kMouse) {
        packet.putByte(kind);
        packet.putByte(action);
        packet.putByte(button);
        packet.putByte(fourth);
        packet.putShort(x);
        packet.putShort(y);
    }
}

// ---- TitleInfo

std::string_view TitleInfo::title(int index) const {
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge unsigned value
    // and is caught as well.
    const auto& field = titles.at(static_cast<std::size_t>(index));
    return std::string_view(field.data(), ::strnlen(field.data(), kTitleBytes));
}

void TitleInfo::setTitle(int index, std::string_view text) {
    auto& field = titles.at(static_cast<std::size_t>(index));
    // Cleared first, so a shorter text leaves nothing of the old title behind it. A longer one is
    // cut to kTitleBytes.
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), kTitleBytes));
}

void TitleInfo::serialize(Packet& packet) const {
    packet.put(head.data(), 0, static_cast<int>(head.size()));
    for (const auto& field : titles) {
        packet.put(field.data(), 0, kTitleBytes);
    }
}

void TitleInfo::deserialize(Packet& packet) {
    // Checked for the whole record at once, so a short payload throws before any title is changed.
    requireRemaining(packet, kWireSize);
    packet.get(head.data(), static_cast<int>(head.size()));
    for (auto& field : titles) {
        packet.get(field.data(), kTitleBytes);
        // The terminator is not on the wire: the field has one more byte than is read, for a title
        // that fills all of kTitleBytes.
        field[kTitleBytes] = '\0';
    }
}

// ---- FileTransferData

void FileTransferData::serialize(Packet& packet) const {
    packet.putInt(size);
    // Any value but 0 goes out as 1, so a last of 7 is written as 1.
    packet.putInt(last != 0 ? 1 : 0);
    if (size > 0) {
        packet.put(data, 0, static_cast<int>(size));
    }
}

void FileTransferData::deserialize(Packet& packet) {
    size = packet.getInt();
    last = packet.getInt();
    // Must come before the pointer is taken: with a size of 10 and 6 bytes left, this throws and
    // data keeps its old value.
    requireRemaining(packet, size);
    data = packet.current();
    packet.skip(static_cast<int>(size));
}

// ---- replies

void ScreenImage::deserialize(Packet& packet) {
    x = packet.getInt();
    y = packet.getInt();
    packet.getString(protocol.data(), kProtocolField);
    length = packet.getInt();
    requireRemaining(packet, length);
    data = packet.current();
    packet.skip(static_cast<int>(length));
}

void ScreenInfo::deserialize(Packet& packet) {
    for (auto& value : values) {
        value = packet.getInt();
    }
}

void UpgradeReady::deserialize(Packet& packet) {
    kind = packet.getInt();
    textLength = packet.getInt();
    requireRemaining(packet, textLength);
    // One byte is kept back for the terminator that fill() leaves. A text of kTextField + 4 bytes
    // keeps kTextField - 1 and skips the other 5.
    const int kept = static_cast<int>(std::min<std::uint32_t>(textLength, kTextField - 1));
    text.fill('\0');
    packet.get(text.data(), kept);
    // Passes over the cut-off rest, or value and further would be read from the middle of the
    // text.
    packet.skip(static_cast<int>(textLength) - kept);
    value = packet.getInt();
    further = packet.getInt();
}

std::intptr_t UpgradeResult::lParam() const {
    // The code is cut to 16 bits so that it cannot spill into extra, which is widened before the
    // shift to keep its high bits. Code 5 with extra 1 gives 65,541.
    return static_cast<std::intptr_t>((static_cast<std::uint64_t>(extra) << 16) | (code & 0xFFFFu));
}

void UpgradeResult::deserialize(Packet& packet) {
    code = packet.getInt();
    extra = packet.getInt();
}

}  // namespace network
