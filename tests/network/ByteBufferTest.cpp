/*
 * Exercises a byte buffer from plain memory, with no sockets or threads. Most tests put values,
 * compare the raw bytes as hex, then flip the buffer so that the written stretch becomes the
 * readable one and read the values back. Refused operations are told apart by the number their
 * exception carries, and several tests also check that contents or position survived the refusal.
 * The last test derives a growing buffer to show that the typed puts go through the overridable
 * ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/socket/ByteBuffer.h"
#include "tests/support/Hex.h"

namespace network {
namespace {

// The length is an int because positions are; a negative one would become a huge size in the cast.
std::string hex(const std::uint8_t* bytes, int length) {
    return testsupport::toHex({bytes, static_cast<std::size_t>(length)});
}

// Returns -1 when nothing was thrown, since 0 is itself a real code. An exception of another type
// passes through and fails the test.
int codeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ByteBufferException& e) {
        return e.code();
    }
    return -1;
}

// Expected bytes from:
//   python3 -c "import struct; print(struct.pack('>HIQ', 0x1234, 0x89ABCDEF, 0x0102030405060708).hex())"
//   python3 -c "import struct; print(struct.pack('<HIQ', 0x1234, 0x89ABCDEF, 0x0102030405060708).hex())"
//   python3 -c "import struct; print(struct.pack('>H3sB', 3, b'abc', 0).hex())"
//   python3 -c "import struct; print(struct.pack('<H5sB', 5, b'hello', 0).hex())"
TEST(ByteBuffer, TypedValuesInBothOrdersMatchPythonStruct) {
    struct Case {
        int order;
        const char* values;
        const char* abc;
        const char* hello;
    };
    // Order 1 puts the high byte first, order 2 the low byte. A string is a two-byte length in
    // that order, the characters, then a zero the length does not count: "abc" takes 2 + 3 + 1 = 6
    // bytes.
    const Case cases[] = {{1, "123489abcdef0102030405060708", "000361626300", "000568656c6c6f00"},
                          {2, "3412efcdab890807060504030201", "030061626300", "050068656c6c6f00"}};
    for (const Case& c : cases) {
        ByteBuffer buffer(64);
        buffer.order(c.order);
        buffer.putShort(0x1234);
        buffer.putInt(0x89ABCDEF);
        buffer.putLong(0x0102030405060708);
        EXPECT_EQ(hex(buffer.data(), buffer.position()), c.values) << "order " << c.order;
        // 2 + 4 + 8 = 14 here, so "abc" fills bytes 14 to 19 and "hello" the eight from 20.
        const int stringsAt = buffer.position();
        buffer.putString("abc");
        EXPECT_EQ(hex(buffer.data() + stringsAt, 6), c.abc);
        buffer.putString("hello");
        EXPECT_EQ(hex(buffer.data() + stringsAt + 6, 8), c.hello);

        buffer.flip();
        EXPECT_EQ(buffer.getShort(), 0x1234);
        EXPECT_EQ(buffer.getInt(), 0x89ABCDEFu);
        EXPECT_EQ(buffer.getLong(), 0x0102030405060708u);
        EXPECT_STREQ(buffer.getString(), "abc");
        // Room for three characters and the closing zero, so "hello" is cut to "hel". The whole
        // string is consumed all the same, which is why nothing remains afterwards.
        char copied[4];
        buffer.getString(copied, sizeof copied);
        EXPECT_STREQ(copied, "hel");
        EXPECT_EQ(buffer.remaining(), 0);
    }
}

TEST(ByteBuffer, IndexedValuesKeepThePosition) {
    ByteBuffer buffer(16);
    buffer.order(1);
    buffer.putInt(0);
    buffer.putInt(0);
    // Overwrites bytes 2 and 3 of the zeros already written; the position stays at 8, so the hex
    // below covers both indexed values.
    buffer.putShort(2, 0xBEEF);
    buffer.putInt(4, 0xCAFEBABE);
    EXPECT_EQ(buffer.position(), 8);
    EXPECT_EQ(hex(buffer.data(), 8), "0000beefcafebabe");
    buffer.flip();
    EXPECT_EQ(buffer.getShort(2), 0xBEEF);
    EXPECT_EQ(buffer.getInt(4), 0xCAFEBABEu);
    EXPECT_EQ(buffer.getByte(3), 0xEF);
    EXPECT_EQ(buffer.position(), 0);
    // A failing indexed read leaves the position where it was.
    buffer.position(1);
    // Index 7 is inside the limit of 8, but a short needs bytes 7 and 8, so this is an underflow.
    // Starting from position 1 shows a cursor left at 7 or reset to 0.
    EXPECT_EQ(codeOf([&] { (void)buffer.getShort(7); }), ByteBufferException::kUnderflow);
    EXPECT_EQ(buffer.position(), 1);
}

TEST(ByteBuffer, BooleansAndEmptyStrings) {
    ByteBuffer buffer(8);
    buffer.putBool(true);
    buffer.putBool(false);
    buffer.putString("");
    // True is stored as ff, not 01. The empty string still takes three bytes: a zero length and
    // the closing zero.
    EXPECT_EQ(hex(buffer.data(), buffer.position()), "ff00000000");
    buffer.flip();
    EXPECT_TRUE(buffer.getBool());
    EXPECT_FALSE(buffer.getBool());
    EXPECT_STREQ(buffer.getString(), "");
}

TEST(ByteBuffer, FailuresCarryTheirCodeAndChangeNothing) {
    struct Case {
        const char* what;
        int code;
        std::function<void(ByteBuffer&)> operation;
    };
    // Zeros, so that a partly done put would show against the 0x77 fill. The lambdas hold it by
    // reference, so it must outlive the table.
    std::uint8_t outside[4] = {};
    const std::vector<Case> cases = {
        {"second putLong into 8 bytes", 0,
         [](ByteBuffer& b) {
             b.position(0);
             b.putLong(1);
             b.putLong(2);
         }},
        {"put beyond remaining", 0,
         [&](ByteBuffer& b) {
             b.position(6);
             b.put(outside, 4);
         }},
        {"getInt with three left", 1,
         [](ByteBuffer& b) {
             b.position(5);
             (void)b.getInt();
         }},
        {"getByte with nothing left", 1,
         [](ByteBuffer& b) {
             b.position(8);
             (void)b.getByte();
         }},
        {"get beyond remaining", 1,
         [&](ByteBuffer& b) {
             b.position(6);
             b.get(outside, 3);
         }},
        {"position past the limit", 2,
         [](ByteBuffer& b) {
             // Position 7 would fit the capacity of 8; it is the lowered limit that refuses it.
             b.limit(6);
             b.position(7);
         }},
        {"limit past the capacity", 2, [](ByteBuffer& b) { b.limit(9); }},
        {"limit below the position", 2,
         [](ByteBuffer& b) {
             // A limit below the position is refused rather than pulling the position back.
             b.position(4);
             b.limit(3);
         }},
        {"put of itself", 2, [](ByteBuffer& b) { b.put(b); }},
        {"getInt index past the limit", 2, [](ByteBuffer& b) { (void)b.getInt(9); }},
        {"getInt negative index", 2, [](ByteBuffer& b) { (void)b.getInt(-1); }},
        {"getShort index at the limit", 3, [](ByteBuffer& b) { (void)b.getShort(8); }},
        {"getByte index at the limit", 3, [](ByteBuffer& b) { (void)b.getByte(8); }},
        {"getByte negative index", 3, [](ByteBuffer& b) { (void)b.getByte(-1); }},
        {"putByte index at the limit", 3, [](ByteBuffer& b) { b.putByte(8, 1); }},
        {"put negative offset", 3, [&](ByteBuffer& b) { b.put(outside, -1, 1); }},
        {"get negative length", 3, [&](ByteBuffer& b) { b.get(outside, 0, -1); }},
        {"reset without a mark", 4, [](ByteBuffer& b) { b.reset(); }},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer(8);
        std::memset(buffer.data(), 0x77, 8);
        try {
            c.operation(buffer);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ByteBufferException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
        // Compared by text with the label in the table: rename both together, or the byte check
        // runs on a buffer that the first putLong has rightly changed.
        if (std::string(c.what) != "second putLong into 8 bytes") {  // its first put is legitimate
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(buffer.data()[i], 0x77) << c.what << " changed byte " << i;
            }
        }
    }
}

TEST(ByteBuffer, OverflowLeavesThePosition) {
    ByteBuffer buffer(8);
    buffer.putLong(1);
    EXPECT_EQ(codeOf([&] { buffer.putLong(2); }), 0);
    EXPECT_EQ(buffer.position(), 8);
}

TEST(ByteBuffer, StringsWithoutTheirZeroAreRefused) {
    // The length says 3, but an 'A' stands where the closing zero belongs.
    std::uint8_t bytes[] = {0x00, 0x03, 'a', 'b', 'c', 'A'};
    ByteBuffer buffer(bytes, 0, sizeof bytes);
    buffer.order(1);
    EXPECT_EQ(codeOf([&] { (void)buffer.getString(); }), 2);

    std::uint8_t longer[] = {0x00, 0x09, 'a', 'b', 'c', 0};  // length runs past the limit
    ByteBuffer shortBuffer(longer, 0, sizeof longer);
    shortBuffer.order(1);
    EXPECT_EQ(codeOf([&] { (void)shortBuffer.getString(); }), 2);
    // The two length bytes stay consumed after the refusal, unlike a failed indexed read, which
    // restores the position.
    EXPECT_EQ(shortBuffer.position(), 2);
}

TEST(ByteBuffer, PutOfAnotherBufferCopiesItsRemainingBytesOnly) {
    ByteBuffer source(4);
    // No order is set, so this also pins the default: low byte first, giving 01 02 03 04 in
    // memory.
    source.putInt(0x04030201);
    source.flip();
    source.position(1);
    ByteBuffer target(8);
    target.put(source);
    EXPECT_EQ(target.position(), 3);
    // The source's cursor does not move, so the same bytes could be put again without rewinding.
    EXPECT_EQ(source.position(), 1);
    EXPECT_EQ(hex(target.data(), 3), "020304");
}

TEST(ByteBuffer, ConstructionAndWrapping) {
    EXPECT_EQ(codeOf([] { ByteBuffer b(-1); }), 2);
    std::uint8_t bytes[16] = {};
    EXPECT_EQ(codeOf([&] { ByteBuffer b(bytes, -1, 4); }), 3);
    EXPECT_EQ(codeOf([&] { ByteBuffer b(bytes, 0, -4); }), 3);

    ByteBuffer none;
    EXPECT_TRUE(none.isWrapped());
    EXPECT_EQ(none.capacity(), 0);
    // Here the length comes second, whereas the constructor takes the offset first. A zero length
    // is refused; 16 becomes the limit.
    EXPECT_EQ(codeOf([&] { none.wrap(bytes, 0, 0); }), 3);
    none.wrap(bytes, 16, 0);
    EXPECT_EQ(none.limit(), 16);
    EXPECT_TRUE(none.isWrapped());

    // A window on bytes 4 to 11 of the caller's array: position 0 is bytes[4], and writes land in
    // the array itself.
    ByteBuffer windowed(bytes, 4, 8);
    windowed.putByte(0xAB);
    EXPECT_EQ(bytes[4], 0xAB);
    EXPECT_EQ(windowed.capacity(), 8);

    // Zero capacity alone does not make a buffer wrapped; this one owns its storage, unlike the
    // default-constructed one.
    ByteBuffer owned(0);
    EXPECT_FALSE(owned.isWrapped());
}

TEST(ByteBuffer, CursorOperations) {
    ByteBuffer buffer(10);
    buffer.putInt(1);
    buffer.flip();
    EXPECT_EQ(buffer.limit(), 4);
    buffer.skip(2);
    EXPECT_EQ(buffer.remaining(), 2);
    EXPECT_EQ(buffer.current(), buffer.data() + 2);
    // Clear brings the limit back from 4 to the full capacity, as well as the position to 0.
    buffer.clear();
    EXPECT_EQ(buffer.position(), 0);
    EXPECT_EQ(buffer.limit(), 10);
}

// A buffer that grows on demand, as the protocol's packets do: every typed put reaches it
// through the virtual put(bytes, offset, length).
class GrowingBuffer : public ByteBuffer {
public:
    explicit GrowingBuffer(int capacity) : ByteBuffer(capacity) {}
    using ByteBuffer::put;
    void put(const void* bytes, int offset, int length) override {
        if (remaining() < length) {
            // Grows by just the shortage: with 2 bytes free and 4 to put, by 2.
            grow(length - remaining());
        }
        // The qualified call reaches the base copy; an unqualified one would call this override
        // again without end.
        ByteBuffer::put(bytes, offset, length);
    }
    void putByte(std::uint8_t value) override { put(&value, 0, 1); }
};

TEST(ByteBuffer, GrowthServesEveryTypedPut) {
    GrowingBuffer buffer(2);
    buffer.order(1);
    buffer.putShort(0x0102);
    buffer.putInt(0x03040506);
    buffer.putLong(0x0708090A0B0C0D0E);
    buffer.putBool(true);
    buffer.putString("xy");
    EXPECT_EQ(buffer.position(), 2 + 4 + 8 + 1 + 5);
    EXPECT_EQ(hex(buffer.data(), buffer.position()), "0102030405060708090a0b0c0d0eff0002787900");
    // Equality holds because growth adds no spare room: 2 bytes at first, then 6, 14, 15 and
    // finally 20.
    EXPECT_EQ(buffer.capacity(), buffer.position());
}

}  // namespace
}  // namespace network
