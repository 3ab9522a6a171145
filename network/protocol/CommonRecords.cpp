/*
 * Converts the protocol's records between their fields and their wire bytes. Each record reads and
 * writes its fields in the same fixed order, so deserialize() and serialize() have to change
 * together, and length() with them where a record has one. Values outside a known range are mostly
 * turned into 0 on reading instead of being rejected, and later code treats 0 as unknown. The
 * login digest is also computed here, from the password and the key the recorder sent.
 */
#include "network/protocol/CommonRecords.h"

#include <algorithm>
#include <cstring>

#include "network/protocol/Md5.h"
#include "network/protocol/WireFormat.h"

namespace network {

using wire::keepIfWithin;
using wire::readString;

namespace {

std::uint8_t readProfileByte(ByteBuffer& buffer) {
    // A profile byte of 7, for example, becomes 0.
    return static_cast<std::uint8_t>(keepIfWithin(buffer.getByte(), 1, 3));
}

int stringLength(const char* text) {
    return static_cast<int>(std::strlen(text));
}

}  // namespace

// ---- Protocol

const Protocol& Protocol::local() {
    // Built once, on the first call; C++ makes the initialization of a local static thread-safe.
    static const Protocol record = [] {
        Protocol protocol;
        protocol.name = {'Q', 'B', 'N', 'P'};
        protocol.version = 1;
        protocol.compatible = false;
        protocol.firstProfile = 1;
        protocol.secondProfile = 1;
        return protocol;
    }();
    return record;
}

void Protocol::deserialize(ByteBuffer& buffer) {
    buffer.get(name.data(), static_cast<int>(name.size()));
    // The byte is signed, so 200 reads as -56; readHandshakeReply() compares it as a signed
    // number.
    version = static_cast<std::int8_t>(buffer.getByte());
    compatible = buffer.getBool();
    firstProfile = readProfileByte(buffer);
    secondProfile = readProfileByte(buffer);
}

void Protocol::serialize(ByteBuffer& buffer) const {
    buffer.put(name.data(), static_cast<int>(name.size()));
    buffer.putByte(static_cast<std::uint8_t>(version));
    buffer.putBool(compatible);
    buffer.putByte(firstProfile);
    buffer.putByte(secondProfile);
}

// ---- ProfileList

bool ProfileList::contains(std::uint8_t profile) const {
    // The search stops at count, since entries beyond it are not part of the list.
    return std::any_of(entries.begin(), entries.begin() + count,
                       [profile](const Entry& entry) { return entry.profile == profile; });
}

void ProfileList::deserialize(ByteBuffer& buffer) {
    // The count byte is signed: 127 is the largest count, and 200 reads as -56, which is raised to
    // 0 and gives an empty list.
    const int announced = std::max(0, static_cast<int>(static_cast<std::int8_t>(buffer.getByte())));
    // Starting from zero makes a repeated profile option replace the earlier list instead of
    // adding to it.
    count = 0;
    for (int i = 0; i < announced; ++i) {
        Entry entry;
        entry.profile = readProfileByte(buffer);
        entry.second = buffer.getByte();
        entry.flag = buffer.getBool();
        // Entries past the 16 the client holds are read and dropped.
        if (count < kMaxEntries) {
            // With 20 entries announced, 60 bytes are read and count stops at 16.
            entries[static_cast<std::size_t>(count++)] = entry;
        }
    }
}

void ProfileList::serialize(ByteBuffer& buffer) const {
    buffer.putByte(static_cast<std::uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        const Entry& entry = entries[static_cast<std::size_t>(i)];
        buffer.putByte(entry.profile);
        buffer.putByte(entry.second);
        buffer.putBool(entry.flag);
    }
}

// ---- ProductInfo

bool ProductInfo::isKnownCode(std::uint32_t value) {
    return std::find(kKnownCodes.begin(), kKnownCodes.end(), value) != kKnownCodes.end();
}

void ProductInfo::deserialize(ByteBuffer& buffer) {
    kind = static_cast<std::uint8_t>(keepIfWithin(buffer.getByte(), 1, 5));
    const std::uint32_t received = buffer.getInt();
    // A code outside the table, such as 212, becomes 0. It then cannot match kFixedModel, so a
    // recorder that does not describe itself gets the larger default counts.
    code = isKnownCode(received) ? received : 0;
    readString(buffer, first, kTextLength);
    readString(buffer, second, kTextLength);
}

void ProductInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(kind);
    buffer.putInt(code);
    buffer.putString(first);
    buffer.putString(second);
}

int ProductInfo::length() const {
    // The 11 is 1 byte of kind, 4 of code and 3 for each string beyond its characters; texts of 2
    // and 5 characters give 18.
    return 11 + stringLength(first) + stringLength(second);
}

// ---- RemoteOemInfo

void RemoteOemInfo::deserialize(ByteBuffer& buffer) {
    // A wire value of 2 reads as false and would be written back as 0.
    flag = buffer.getInt() == 1;
    readString(buffer, text, kTextLength);
}

void RemoteOemInfo::serialize(ByteBuffer& buffer) const {
    buffer.putInt(flag ? 1 : 0);
    buffer.putString(text);
}

int RemoteOemInfo::length() const {
    // Four bytes for the flag, which travels as an int, and 3 for the string beyond its
    // characters.
    return 7 + stringLength(text);
}

// ---- EncryptionKey

void EncryptionKey::deserialize(ByteBuffer& buffer) {
    // Copied byte by byte with no change of order, because digestOf() hashes the key exactly as
    // received.
    buffer.get(key.data(), static_cast<int>(key.size()));
}

void EncryptionKey::serialize(ByteBuffer& buffer) const {
    buffer.put(key.data(), static_cast<int>(key.size()));
}

// ---- RemoteSystemInfo

void RemoteSystemInfo::deserialize(ByteBuffer& buffer) {
    buffer.get(mac.data(), static_cast<int>(mac.size()));
    // A value turned into 0 here makes ClientSession replace the whole record with defaults.
    signalType = static_cast<std::uint8_t>(keepIfWithin(buffer.getByte(), 1, 3));
    cameraCount = buffer.getByte();
    audioCount = buffer.getByte();
    thirdCount = buffer.getByte();
    sensorCount = buffer.getByte();
    alarmCount = buffer.getByte();
    readString(buffer, text, kTextLength);
}

void RemoteSystemInfo::serialize(ByteBuffer& buffer) const {
    buffer.put(mac.data(), static_cast<int>(mac.size()));
    // The order of this list is the wire order and must match the reads in deserialize().
    for (std::uint8_t value : {signalType, cameraCount, audioCount, thirdCount, sensorCount, alarmCount}) {
        buffer.putByte(value);
    }
    buffer.putString(text);
}

int RemoteSystemInfo::length() const {
    // Six bytes of mac, six single-byte values and 3 for the string beyond its characters.
    return 15 + stringLength(text);
}

// ---- NewAliveCheckOption

const NewAliveCheckOption& NewAliveCheckOption::instance() {
    static const NewAliveCheckOption option;
    return option;
}

// ---- LoginResult

void LoginResult::deserialize(ByteBuffer& buffer) {
    code = keepIfWithin(buffer.getByte(), 1, 5);
    firstValue = buffer.getInt();
    // The second value is optional: a 9-byte reply carries it, while one with fewer than 4 bytes
    // left after the first value yields -1.
    secondValue = buffer.remaining() >= 4 ? static_cast<std::int32_t>(buffer.getInt()) : -1;
}

void LoginResult::serialize(ByteBuffer& buffer) const {
    buffer.putByte(static_cast<std::uint8_t>(code));
    buffer.putInt(firstValue);
    // -1 stands for absent and is left out, so the 5-byte record reads back as -1.
    if (secondValue != -1) {
        buffer.putInt(static_cast<std::uint32_t>(secondValue));
    }
}

// ---- FinOption

void FinOption::deserialize(ByteBuffer& buffer) {
    // The sign is kept: a byte of 254 becomes -2.
    reason = static_cast<std::int8_t>(buffer.getByte());
    readString(buffer, text, kTextLength);
    value = buffer.getShort();
}

void FinOption::serialize(ByteBuffer& buffer) const {
    buffer.putByte(static_cast<std::uint8_t>(reason));
    buffer.putString(text);
    buffer.putShort(value);
}

// ---- LoginRequest

std::array<std::uint8_t, 16> LoginRequest::digestOf(const char* password,
                                                    std::span<const std::uint8_t, 4> key) {
    // The input of the digest: the password characters, then the key as received.
    std::uint8_t input[kUserLength + 4];
    // Only the first 16 characters count, so the input never exceeds its 20 bytes. A 6-character
    // password gives 10 hashed bytes; a null or empty one leaves just the 4 key bytes.
    const std::size_t length = password == nullptr ? 0 : strnlen(password, kUserLength);
    // A null password must not reach memcpy, which does not allow a null source even for zero
    // bytes.
    if (length > 0) {
        std::memcpy(input, password, length);
    }
    std::memcpy(input + length, key.data(), key.size());
    const Md5::Digest digest = Md5::of(std::span(input, length + key.size()));
    // The buffer held the password in clear, so it is wiped before the stack space is reused.
    explicit_bzero(input, sizeof input);
    return digest;
}

void LoginRequest::deserialize(ByteBuffer& buffer) {
    readString(buffer, user, kUserLength);
    const int digestLength = buffer.getByte();
    // The digest array has a fixed size, so any announced length other than 16 is rejected before
    // the copy.
    if (digestLength != static_cast<int>(digest.size())) {
        throw ByteBufferException(ByteBufferException::kIllegalArgument);
    }
    buffer.get(digest.data(), static_cast<int>(digest.size()));
    char method[8];
    readString(buffer, method, sizeof method - 1);
}

void LoginRequest::serialize(ByteBuffer& buffer) const {
    buffer.putString(user);
    buffer.putByte(static_cast<std::uint8_t>(digest.size()));
    buffer.put(digest.data(), static_cast<int>(digest.size()));
    buffer.putString("md5");
}

}  // namespace network
