/*
 * Writes and reads the setup port's packets field by field, so the order of the calls is the wire
 * layout. A writer opens the packet with begin, puts its fields and closes it with finish(true),
 * leaving a finished packet in the caller's object. A reader takes its fields from the packet's
 * current position and returns them as a struct.
 */
#include "tools/recsim/SetupWire.h"

#include <algorithm>

namespace recsim::setupwire {

using network::ByteBufferException;
using network::Packet;

namespace {

void putBytes(Packet& packet, std::span<const std::uint8_t> bytes) {
    // An empty span may hold a null pointer, so it never reaches put.
    if (!bytes.empty()) {
        packet.put(bytes.data(), 0, static_cast<int>(bytes.size()));
    }
}

}  // namespace

void writeScreenInfo(Packet& packet, std::uint32_t width, std::uint32_t height) {
    packet.begin(kScreenInfo);
    for (std::uint32_t word : {0u, 0u, 0u, 0u, width, height}) {
        packet.putInt(word);
    }
    packet.finish(true);
}

void writeScreenImage(Packet& packet, std::uint32_t x, std::uint32_t y, std::string_view text,
                      std::span<const std::uint8_t> image, std::uint32_t declaredLength) {
    packet.begin(kScreenImage);
    packet.putInt(x);
    packet.putInt(y);
    // The count has 16 bits, so the text must stay within 65,535 characters.
    packet.putShort(static_cast<std::uint16_t>(text.size()));
    packet.put(text.data(), 0, static_cast<int>(text.size()));
    // The text's length does not count this zero byte.
    packet.putByte(0);
    packet.putInt(declaredLength);
    putBytes(packet, image);
    packet.finish(true);
}

void writeUpgradeReady(Packet& packet, std::uint32_t kind, std::string_view text, std::uint32_t value,
                       std::uint32_t further) {
    packet.begin(kUpgradeReady);
    packet.putInt(kind);
    // The count is a full word here, unlike in writeScreenImage, and no zero byte follows the
    // text.
    packet.putInt(static_cast<std::uint32_t>(text.size()));
    packet.put(text.data(), 0, static_cast<int>(text.size()));
    packet.putInt(value);
    packet.putInt(further);
    packet.finish(true);
}

void writeUpgradeResult(Packet& packet, std::uint32_t code, std::uint32_t extra) {
    packet.begin(kUpgradeResult);
    packet.putInt(code);
    packet.putInt(extra);
    packet.finish(true);
}

void writeTitles(Packet& packet, const Titles& titles) {
    packet.begin(kTitles);
    packet.put(titles.head.data(), 0, 4);
    for (const std::string& name : titles.names) {
        // Starts zeroed, so "CAM 1" goes out as 5 characters and 27 zeros. A name of 32 characters
        // or more is cut to 32 and carries no terminator.
        std::array<char, kTitleBytes> field{};
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kTitleBytes), field.begin());
        packet.put(field.data(), 0, kTitleBytes);
    }
    packet.finish(true);
}

void writeWord(Packet& packet, std::uint16_t type, std::uint32_t value) {
    packet.begin(type);
    packet.putInt(value);
    packet.finish(true);
}

void writeEmpty(Packet& packet, std::uint16_t type) {
    packet.begin(type);
    packet.finish(true);
}

void writeFileData(Packet& packet, std::span<const std::uint8_t> data, bool last) {
    packet.begin(kTransferData);
    packet.putInt(static_cast<std::uint32_t>(data.size()));
    packet.putInt(last ? 1 : 0);
    putBytes(packet, data);
    packet.finish(true);
}

Input readInput(Packet& packet) {
    Input input;
    // An empty payload answers kind 0 instead of raising an underflow.
    if (packet.remaining() == 0) {
        return input;
    }
    input.kind = packet.getByte();
    input.action = packet.getByte();
    if (input.kind == 1) {
        input.third = packet.getShort();
        input.keyCode = packet.getShort();
        input.character = packet.getShort();
    } else if (input.kind == 2) {
        input.button = packet.getByte();
        // Steps over one byte; without this read, x and y would start a byte early.
        packet.getByte();
        input.x = packet.getShort();
        input.y = packet.getShort();
    }
    return input;
}

Titles readTitles(Packet& packet) {
    Titles titles;
    packet.get(titles.head.data(), 4);
    for (std::string& name : titles.names) {
        std::array<char, kTitleBytes> field{};
        packet.get(field.data(), kTitleBytes);
        // A field without a zero gives end(), so a full 32-character name is kept whole.
        name.assign(field.data(), std::find(field.begin(), field.end(), '\0'));
    }
    return titles;
}

FileData readFileData(Packet& packet) {
    FileData data;
    data.size = packet.getInt();
    data.last = packet.getInt() != 0;
    // Must come before the span is made: a size of 100 with 60 bytes left throws here instead of
    // giving a view past the payload.
    if (data.size > static_cast<std::uint32_t>(packet.remaining())) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
    // A view into the packet's own buffer, not a copy, so it must be used or copied before the
    // packet is changed or destroyed.
    data.bytes = std::span<const std::uint8_t>(packet.current(), data.size);
    packet.skip(static_cast<int>(data.size));
    return data;
}

}  // namespace recsim::setupwire
