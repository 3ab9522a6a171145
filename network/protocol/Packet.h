#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "network/socket/ByteBuffer.h"

namespace network {

// Packet types of the common protocol layer; the services define their own above these.
enum PacketType : std::uint16_t {
    kPacketHandshake = 1,
    kPacketLogin = 2,
    kPacketLoginReply = 3,
    kPacketFin = 6,
    kPacketAlive = 7,
    kPacketChannelFull = 8,
    kPacketUnsupported = 9,
};

// One message of the recorder protocol: an 8-byte big-endian header (u16 magic 0x0617, u16 type,
// u32 payload length) and a payload padded with zeros to a multiple of 4 bytes. A packet is a
// big-endian ByteBuffer whose puts grow it instead of failing; it is never shrunk, so a kept
// packet settles at the size of the largest message it has carried.
class Packet : public ByteBuffer {
public:
    static constexpr std::uint16_t kMagic = 0x0617;
    static constexpr int kHeaderSize = 8;
    static constexpr int kInitialCapacity = 81920;

    Packet();

    // Clears the packet and writes a header of the type with payload length 0; the payload goes
    // after it.
    void begin(std::uint16_t type);
    // Pads the payload to a multiple of 4 when asked, flips the packet and writes the payload
    // length into the header.
    void finish(bool pad = true);
    // Position 0, limit 8: the receiver reads exactly the header.
    void prepareHeader();
    // Makes room for the header's payload length and frames it: position 8, limit 8 + length.
    // Every parser calls it first to read the payload from its start. The length must have been
    // checked (0 to the session's limit).
    void preparePayload();

    std::uint16_t magic() const { return static_cast<std::uint16_t>(byteAt(0) << 8 | byteAt(1)); }
    std::uint16_t type() const { return static_cast<std::uint16_t>(byteAt(2) << 8 | byteAt(3)); }
    // The u32 at offset 4 taken as signed: a negative length is a malformed packet.
    std::int32_t payloadLength() const;

    using ByteBuffer::put;
    void put(ByteBuffer& source) override;
    void put(const void* bytes, int offset, int length) override;
    void putByte(std::uint8_t value) override;
    using ByteBuffer::putByte;
    void putShort(std::uint16_t value) override;
    using ByteBuffer::putShort;
    void putInt(std::uint32_t value) override;
    using ByteBuffer::putInt;
    void putLong(std::uint64_t value) override;

    // Packet date (u16 year, u8 month, u8 day), packet time (u8 hour, minute, second, 0) and
    // their pair. A date-time read back has UTC offset 0.
    void putDate(const foundation::Date& date);
    void putTime(const foundation::Time& time);
    void putDateTime(const foundation::DateTime& dateTime);
    foundation::Date getDate();
    foundation::Time getTime();
    foundation::DateTime getDateTime();
    // The playback service's time form puts the (unused) offset byte first: u8 0, hour,
    // minute, second.
    void putOffsetFirstTime(const foundation::Time& time);
    foundation::Time getOffsetFirstTime();
    void putOffsetFirstDateTime(const foundation::DateTime& dateTime);
    foundation::DateTime getOffsetFirstDateTime();

private:
    std::uint8_t byteAt(int index) const { return data()[index]; }
    // Grows by a whole initial capacity when a value of size bytes would not fit.
    void reserveValue(int size);
};

}  // namespace network
