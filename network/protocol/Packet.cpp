/*
 * Builds and reads protocol messages in one growable buffer. A sender calls begin, puts the
 * payload and calls finish, which fills in the length that begin left at 0. A receiver calls
 * prepareHeader, lets the header arrive, and then calls preparePayload, which relies on the length
 * bytes already being in place. The overridden puts make room before handing over to ByteBuffer,
 * and the date and time forms are built on them, so they grow the packet too.
 */
#include "network/protocol/Packet.h"

namespace network {

using foundation::Date;
using foundation::DateTime;
using foundation::Time;

Packet::Packet() : ByteBuffer(kInitialCapacity) {
    order(kBigEndian);
}

void Packet::begin(std::uint16_t type) {
    clear();
    position(0);
    ByteBuffer::putShort(kMagic);
    ByteBuffer::putShort(type);
    ByteBuffer::putInt(0u);
}

void Packet::finish(bool pad) {
    // The position must stand at the end of the payload here. A payload of 5 bytes gives 5 % 4 =
    // 1, so 3 zeros follow and the header's length becomes 8, padding included.
    const int length = position() - kHeaderSize;
    if (pad && length % 4 != 0) {
        static constexpr std::uint8_t kZeros[3] = {};
        put(kZeros, 4 - length % 4);
    }
    flip();
    ByteBuffer::putInt(4, static_cast<std::uint32_t>(limit() - kHeaderSize));
}

void Packet::prepareHeader() {
    position(0);
    limit(kHeaderSize);
}

void Packet::preparePayload() {
    const int length = payloadLength();
    // Room is measured from the capacity, because prepareHeader has left the limit at 8.
    if (capacity() - kHeaderSize < length) {
        grow(length - (capacity() - kHeaderSize));
    }
    limit(kHeaderSize + length);
    position(kHeaderSize);
}

std::int32_t Packet::payloadLength() const {
    // Widening to unsigned first keeps a top byte of 0x80 or more from being shifted into the sign
    // bit of an int. Bytes 0, 0, 1, 4 give 260.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(byteAt(4)) << 24 |
                                     static_cast<std::uint32_t>(byteAt(5)) << 16 |
                                     static_cast<std::uint32_t>(byteAt(6)) << 8 | byteAt(7));
}

void Packet::put(ByteBuffer& source) {
    if (&source == this) {
        throw ByteBufferException(ByteBufferException::kIllegalArgument);
    }
    if (source.remaining() > remaining()) {
        grow(source.remaining() - remaining());
    }
    ByteBuffer::put(source);
}

void Packet::put(const void* bytes, int offset, int length) {
    if (offset < 0 || length < 0) {
        throw ByteBufferException(ByteBufferException::kIndexOutOfBounds);
    }
    if (remaining() < length) {
        grow(length - remaining());
    }
    ByteBuffer::put(bytes, offset, length);
}

void Packet::reserveValue(int size) {
    // At position 81919 of 81920 a short needs 81921 bytes, so the packet grows by a whole 81920
    // and many small puts follow without growing again.
    if (capacity() < position() + size) {
        grow(kInitialCapacity);
    }
}

void Packet::putByte(std::uint8_t value) {
    reserveValue(1);
    ByteBuffer::putByte(value);
}

void Packet::putShort(std::uint16_t value) {
    reserveValue(2);
    ByteBuffer::putShort(value);
}

void Packet::putInt(std::uint32_t value) {
    reserveValue(4);
    ByteBuffer::putInt(value);
}

void Packet::putLong(std::uint64_t value) {
    reserveValue(8);
    ByteBuffer::putLong(value);
}

void Packet::putDate(const Date& date) {
    putShort(static_cast<std::uint16_t>(date.getYear()));
    putByte(static_cast<std::uint8_t>(date.getMonth()));
    putByte(static_cast<std::uint8_t>(date.getDay()));
}

void Packet::putTime(const Time& time) {
    putByte(static_cast<std::uint8_t>(time.getHour()));
    putByte(static_cast<std::uint8_t>(time.getMinute()));
    putByte(static_cast<std::uint8_t>(time.getSecond()));
    putByte(0);
}

void Packet::putDateTime(const DateTime& dateTime) {
    putDate(dateTime.date());
    putTime(dateTime.time());
}

Date Packet::getDate() {
    const int year = getShort();
    const int month = getByte();
    const int day = getByte();
    return Date(year, month, day);
}

Time Packet::getTime() {
    const int hour = getByte();
    const int minute = getByte();
    const int second = getByte();
    // Consumes the trailing zero that putTime writes, so the next read starts on the following
    // field.
    getByte();
    return Time(hour, minute, second, 0);
}

DateTime Packet::getDateTime() {
    // The date is read in its own statement because the order in which call arguments are
    // evaluated is unspecified, and the time bytes could otherwise be read first.
    const Date date = getDate();
    return DateTime(date, getTime());
}

void Packet::putOffsetFirstTime(const Time& time) {
    putByte(0);
    putByte(static_cast<std::uint8_t>(time.getHour()));
    putByte(static_cast<std::uint8_t>(time.getMinute()));
    putByte(static_cast<std::uint8_t>(time.getSecond()));
}

Time Packet::getOffsetFirstTime() {
    getByte();
    const int hour = getByte();
    const int minute = getByte();
    const int second = getByte();
    return Time(hour, minute, second, 0);
}

void Packet::putOffsetFirstDateTime(const DateTime& dateTime) {
    putDate(dateTime.date());
    putOffsetFirstTime(dateTime.time());
}

DateTime Packet::getOffsetFirstDateTime() {
    const Date date = getDate();
    return DateTime(date, getOffsetFirstTime());
}

}  // namespace network
