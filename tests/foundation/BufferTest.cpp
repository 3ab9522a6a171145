/*
 * Exercises Buffer, a cursor over memory the caller owns, in byte order 1 (high byte first) and 2
 * (low byte first). The bounds checks are table driven: accesses() pairs each call with its width,
 * and one test runs every entry at the last offset that fits and then one byte later, inside
 * GuardedMemory. Calls without an offset share the buffer's position, so their table entries set
 * it first. RecordingBuffer overrides the virtual write and fill members and logs offsets, which
 * shows that the typed writes pass through them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Buffer.h"

namespace foundation {
namespace {

// Memory with guard bytes on both sides, so a stray access shows even without ASan.
class GuardedMemory {
public:
    // An unchecked access one byte too far spills a single byte past the data, so 16 on each side
    // is ample.
    static constexpr std::size_t kGuard = 16;
    // Must differ from 0xFF, the byte the table's writes store, and from 0; otherwise a stray
    // write could leave a guard looking unchanged.
    static constexpr std::uint8_t kGuardByte = 0xA5;

    // Fills everything with guard bytes, then clears only the middle. For size 40 the vector holds
    // 72 bytes: guards at 0 to 15, data at 16 to 55, guards at 56 to 71.
    explicit GuardedMemory(std::size_t size) : _bytes(size + 2 * kGuard, kGuardByte) {
        std::memset(data(), 0, size);
    }
    // The pointer stays valid for the life of the object because _bytes is never resized after
    // construction.
    std::uint8_t* data() { return _bytes.data() + kGuard; }
    // Walks both guards in one loop, the front one upwards and the back one downwards. With 72
    // bytes, i = 0 checks bytes 0 and 71, and i = 15 checks 15 and 56.
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (_bytes[i] != kGuardByte || _bytes[_bytes.size() - 1 - i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<std::uint8_t> _bytes;
};

TEST(Buffer, WritesInTheChosenByteOrder) {
    std::uint8_t bytes[64] = {};
    Buffer buffer(bytes, sizeof bytes, 2);
    buffer.writeInt16(0x1234);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(buffer.position(), 2u);

    // wrap() also has to return the position to 0: the second write is expected at bytes[0] again,
    // not at bytes[2].
    buffer.wrap(bytes, sizeof bytes, 1);
    buffer.writeInt16(0x1234);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    // The limit is the size of the wrapped region and does not shrink as the position moves on.
    EXPECT_EQ(buffer.limit(), 64u);
}

TEST(Buffer, SixtyFourBitValuesSwapWhole) {
    std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    Buffer big(bytes, sizeof bytes, 1);
    // The reader returns a signed value, so it is cast to compare with the unsigned literal.
    EXPECT_EQ(static_cast<std::uint64_t>(big.readInt64At(0)), 0x0102030405060708u);
    Buffer little(bytes, sizeof bytes, 2);
    EXPECT_EQ(static_cast<std::uint64_t>(little.readInt64At(0)), 0x0807060504030201u);
    EXPECT_EQ(byteSwap64(0x0102030405060708u), 0x0807060504030201u);
    EXPECT_EQ(orderInt32(1, 0x01020304), 0x04030201);
    EXPECT_EQ(orderInt32(2, 0x01020304), 0x01020304);
    EXPECT_EQ(orderInt16(3, 0x0102), 0x0201);  // any order but 2 swaps
}

TEST(Buffer, RoundTripsEveryTypedValueInBothOrders) {
    for (int order : {1, 2}) {
        std::uint8_t bytes[32] = {};
        Buffer buffer(bytes, sizeof bytes, order);
        // One leading byte puts the wider values at the odd offsets 1, 3, 7 and 11, so unaligned
        // access is covered as well.
        buffer.writeInt8(-5);
        buffer.writeInt16(-12345);
        buffer.writeInt32(-123456789);
        buffer.writeUInt32(0xDEADBEEF);
        buffer.writeInt64(-1234567890123456789);
        // Takes bytes 27 to 30, clear of the sequential values that end at 18, and must not move
        // the position.
        buffer.writeInt32At(27, 0x0A0B0C0D);
        buffer.setPosition(0);
        EXPECT_EQ(buffer.readInt8(), -5);
        EXPECT_EQ(buffer.readInt16(), -12345);
        EXPECT_EQ(buffer.readInt32(), -123456789);
        // The unsigned value comes back through the signed reader, where 0xDEADBEEF is negative;
        // the cast restores it.
        EXPECT_EQ(static_cast<std::uint32_t>(buffer.readInt32()), 0xDEADBEEF);
        EXPECT_EQ(buffer.readInt64(), -1234567890123456789);
        EXPECT_EQ(buffer.readInt32At(27), 0x0A0B0C0D);
        // 1 + 2 + 4 + 4 + 8 = 19. The read at 27 adds nothing.
        EXPECT_EQ(buffer.position(), 19u);
    }
}

TEST(Buffer, RawBytesAreNeverSwapped) {
    std::uint8_t bytes[8] = {};
    // Order 1 is the one that swaps typed values, so only here would a wrongly swapped raw copy
    // show.
    Buffer buffer(bytes, sizeof bytes, 1);
    const std::uint8_t raw[] = {1, 2, 3};
    buffer.write(raw, sizeof raw);
    std::uint8_t back[3] = {};
    buffer.readBytesAt(0, back, 3);
    EXPECT_EQ(std::memcmp(back, raw, 3), 0);
    // Absolute, so the position stays at 3 after the raw write. The fill() that follows therefore
    // lands on bytes[3] and leaves the position at 4, with 4 of 8 bytes remaining.
    buffer.fillAt(4, 0xEE, 2);
    buffer.fill(0x11, 1);
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(bytes[4], 0xEE);
    EXPECT_EQ(bytes[5], 0xEE);
    EXPECT_EQ(buffer.remaining(), 4u);
}

// Every typed access at the last offset that fits works; one byte further it throws, leaves
// the memory and the position alone, and never touches the guard bytes.
struct Access {
    // Used for more than messages: a name without "At" marks the entry as one that moves the
    // position, so new entries must follow that spelling.
    const char* name;
    // Bytes the call touches. It sets the last valid offset and must equal the length the
    // exception reports.
    std::size_t width;
    // Takes an offset even for sequential calls, which turn it into a position first, so one loop
    // can drive both kinds.
    std::function<void(Buffer&, std::size_t)> run;
};

// Writing entries store only 0xFF bytes, which stand out against the zeroed data and the 0xA5
// guards.
std::vector<Access> accesses() {
    return {
        {"readInt8At", 1, [](Buffer& b, std::size_t at) { (void)b.readInt8At(at); }},
        {"readInt16At", 2, [](Buffer& b, std::size_t at) { (void)b.readInt16At(at); }},
        {"readInt32At", 4, [](Buffer& b, std::size_t at) { (void)b.readInt32At(at); }},
        {"readInt64At", 8, [](Buffer& b, std::size_t at) { (void)b.readInt64At(at); }},
        {"writeInt8At", 1, [](Buffer& b, std::size_t at) { b.writeInt8At(at, -1); }},
        {"writeInt16At", 2, [](Buffer& b, std::size_t at) { b.writeInt16At(at, -1); }},
        {"writeInt32At", 4, [](Buffer& b, std::size_t at) { b.writeInt32At(at, -1); }},
        {"writeInt64At", 8, [](Buffer& b, std::size_t at) { b.writeInt64At(at, -1); }},
        {"readInt8", 1,
         [](Buffer& b, std::size_t at) {
             // This never throws itself, even in the failing run: widths are at least 1, so the
             // start is at most 40, and a position equal to the size is allowed. The exception
             // thus comes from the access under test.
             b.setPosition(at);
             (void)b.readInt8();
         }},
        {"readInt16", 2,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             (void)b.readInt16();
         }},
        {"readInt32", 4,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             (void)b.readInt32();
         }},
        {"readInt64", 8,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             (void)b.readInt64();
         }},
        {"writeInt8", 1,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.writeInt8(-1);
         }},
        {"writeInt16", 2,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.writeInt16(-1);
         }},
        {"writeInt32", 4,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.writeInt32(-1);
         }},
        {"writeUInt32", 4,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.writeUInt32(~0u);
         }},
        {"writeInt64", 8,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.writeInt64(-1);
         }},
        {"fillAt", 3, [](Buffer& b, std::size_t at) { b.fillAt(at, 0xFF, 3); }},
        {"fill", 3,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             b.fill(0xFF, 3);
         }},
        {"writeAt", 5,
         [](Buffer& b, std::size_t at) {
             const std::uint8_t x[5] = {255, 255, 255, 255, 255};
             b.writeAt(at, x, 5);
         }},
        {"write", 5,
         [](Buffer& b, std::size_t at) {
             const std::uint8_t x[5] = {255, 255, 255, 255, 255};
             b.setPosition(at);
             b.write(x, 5);
         }},
        {"readBytesAt", 5,
         [](Buffer& b, std::size_t at) {
             std::uint8_t x[5];
             b.readBytesAt(at, x, 5);
         }},
        {"readBytes", 5,
         [](Buffer& b, std::size_t at) {
             std::uint8_t x[5];
             b.setPosition(at);
             b.readBytes(x, 5);
         }},
        {"pointerAt", 6, [](Buffer& b, std::size_t at) { (void)b.pointerAt(at, 6); }},
        {"advance", 6,
         [](Buffer& b, std::size_t at) {
             b.setPosition(at);
             (void)b.advance(6);
         }},
    };
}

TEST(Buffer, EveryAccessIsBoundsChecked) {
    constexpr std::size_t kSize = 40;
    for (const Access& access : accesses()) {
        for (int order : {1, 2}) {
            // Fresh memory for each order, so no entry sees bytes left by another.
            GuardedMemory memory(kSize);
            Buffer buffer(memory.data(), kSize, order);
            // For width 8 this is 32, covering bytes 32 to 39; starting at 33 would need byte 40,
            // which is a guard.
            const std::size_t last = kSize - access.width;
            EXPECT_NO_THROW(access.run(buffer, last)) << access.name;

            // Copied after the valid run, because a writing entry has rightly changed the data by
            // then.
            std::vector<std::uint8_t> before(memory.data(), memory.data() + kSize);
            // A marker that cannot be mistaken for a failing start, since those lie between 33 and
            // 40. Absolute calls must leave it alone.
            buffer.setPosition(7);
            try {
                access.run(buffer, last + 1);
                ADD_FAILURE() << access.name << " one past the end did not throw";
            } catch (const BufferBoundsException& e) {
                // The exception describes the request, not the overrun: a failing readInt64
                // reports offset 33, length 8 and size 40.
                EXPECT_EQ(e.offset(), last + 1) << access.name;
                EXPECT_EQ(e.length(), access.width) << access.name;
                EXPECT_EQ(e.size(), kSize) << access.name;
            }
            // Sequential accesses moved the position to their start before failing.
            const bool sequential = std::string(access.name).find("At") == std::string::npos &&
                                    std::string(access.name) != "pointerAt";
            // A failing readInt32 leaves 37, where its entry put the position; a failing
            // readInt32At leaves the marker 7.
            EXPECT_EQ(buffer.position(), sequential ? last + 1 : 7u) << access.name;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), memory.data())) << access.name;
            EXPECT_TRUE(memory.guardsIntact()) << access.name;
        }
    }
}

TEST(Buffer, FailedSequentialAccessKeepsThePosition) {
    std::uint8_t bytes[10] = {};
    Buffer buffer(bytes, sizeof bytes);
    buffer.setPosition(7);
    // Only 3 of the 10 bytes remain from position 7, one fewer than the read needs.
    EXPECT_THROW(buffer.readInt32(), BufferBoundsException);
    EXPECT_EQ(buffer.position(), 7u);
    EXPECT_THROW(buffer.writeInt64(1), BufferBoundsException);
    EXPECT_EQ(buffer.position(), 7u);
    EXPECT_THROW(buffer.setPosition(11), BufferBoundsException);
    EXPECT_EQ(buffer.position(), 7u);
    // One past the last byte is a valid position: it means the buffer is used up, not that it is
    // out of range.
    EXPECT_NO_THROW(buffer.setPosition(10));
    EXPECT_EQ(buffer.remaining(), 0u);
}

TEST(Buffer, HugeOffsetsAndLengthsDoNotWrapAround) {
    std::uint8_t bytes[16] = {};
    Buffer buffer(bytes, sizeof bytes);
    // With the largest size_t, a check written as offset + length <= size would wrap and pass:
    // huge + 2 gives 1, and huge - 1 + 2 gives 0, both below 16.
    const std::size_t huge = static_cast<std::size_t>(-1);
    EXPECT_THROW((void)buffer.pointerAt(huge, 2), BufferBoundsException);
    EXPECT_THROW((void)buffer.pointerAt(2, huge), BufferBoundsException);
    EXPECT_THROW((void)buffer.pointerAt(huge - 1, 2), BufferBoundsException);
    EXPECT_THROW(buffer.fillAt(1, 0, huge), BufferBoundsException);
}

TEST(Buffer, EmptyBufferRefusesEveryAccess) {
    Buffer buffer;
    EXPECT_EQ(buffer.byteOrder(), 2);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_THROW(buffer.readInt8(), BufferBoundsException);
    // Zero bytes at offset 0 fit even in an empty buffer, so this is no bounds error.
    EXPECT_NO_THROW((void)buffer.pointerAt(0, 0));
}

// A subclass that overrides the write and fill slots sees every write the typed members make.
class RecordingBuffer : public Buffer {
public:
    using Buffer::Buffer;

    void writeAt(std::size_t offset, const void* source, std::size_t n) override {
        writes.push_back(offset);
        Buffer::writeAt(offset, source, n);
    }
    void write(const void* source, std::size_t n) override {
        // Has to be read before the base call, which moves the position past the written bytes.
        writes.push_back(position());
        Buffer::write(source, n);
    }
    void fillAt(std::size_t offset, std::uint8_t value, std::size_t n) override {
        writes.push_back(offset);
        Buffer::fillAt(offset, value, n);
    }
    void fill(std::uint8_t value, std::size_t n) override {
        writes.push_back(position());
        Buffer::fill(value, n);
    }

    // Start offset of each intercepted call in call order, repeats included.
    std::vector<std::size_t> writes;
};

TEST(Buffer, OverriddenSlotsSeeEveryTypedWrite) {
    std::uint8_t bytes[64] = {};
    RecordingBuffer buffer(bytes, sizeof bytes, 1);
    buffer.writeInt8(1);
    buffer.writeInt16(2);
    buffer.writeInt32(3);
    buffer.writeUInt32(4);
    buffer.writeInt64(5);
    buffer.writeInt8At(40, 1);
    buffer.writeInt16At(41, 2);
    buffer.writeInt32At(43, 3);
    buffer.writeInt64At(47, 4);
    // Lands at 19, the sum of the sequential widths 1 + 2 + 4 + 4 + 8, because the writes at 40 to
    // 47 in between did not move the position.
    buffer.fill(0, 1);
    buffer.fillAt(60, 0, 2);
    const std::vector<std::size_t> expected = {0, 1, 3, 7, 11, 40, 41, 43, 47, 19, 60};
    // write() and fill() of the base go through writeAt()/fillAt(), which record once more.
    std::vector<std::size_t> distinct;
    // Drops only neighbouring repeats, so 0, 0, 1, 1 becomes 0, 1. That needs successive calls in
    // this test to start at different offsets; two real writes to the same place would merge into
    // one.
    for (std::size_t at : buffer.writes) {
        if (distinct.empty() || distinct.back() != at) {
            distinct.push_back(at);
        }
    }
    EXPECT_EQ(distinct, expected);
}

}  // namespace
}  // namespace foundation
