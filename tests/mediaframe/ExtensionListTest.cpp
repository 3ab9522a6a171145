/*
 * Tests reading and editing of an extension area: a four-byte head with a byte-order mark and an
 * item count, then items made of type, length and value. The walk tests open areas whose declared
 * counts and lengths may be false and check that lookups stay inside the bytes. The editing tests
 * start with begin or attach, change the area through add, remove and replace, and mostly re-read
 * the raw bytes with itemsOf, a separate walker that does not rely on ExtensionList. The position
 * they check is the offset just behind the last whole item.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mediaframe/ExtensionList.h"
#include "mediaframe/MediaFrame.h"
#include "tests/mediaframe/AreaBytes.h"

namespace codec {
namespace {

using test::AreaBytes;
using test::hex;

// One query against an area and its expected answer. A zero-length item is found with an empty
// value, which is a different answer from an item that is not found.
struct Lookup {
    std::uint16_t type;
    bool found;
    std::string value;  // the value bytes when found
};

// Areas whose counts and lengths the bytes do not back. Each area sits in memory of exactly its
// own size, so a read past it is an ASan error.
TEST(ExtensionWalk, StopsAtTheEndOfTheArea) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> area;
        // The count as the head declares it, not the number of items that can be reached: 60000 is
        // reported for an area that holds two. It is 0 when the area is shorter than the four-byte
        // head.
        std::uint16_t count;
        std::vector<Lookup> lookups;
    };
    // An item is found only if its four-byte head and its whole value lie inside the area. An item
    // that does not fit ends the walk, because the start of the next one is reckoned from its
    // length; that is why type 6 is not found behind the item of length 0xFFFF, although its bytes
    // are there. With duplicate types the first one wins.
    const Case cases[] = {
        {"empty", {}, 0, {{1, false, ""}}},
        {"mark only", AreaBytes().u16(0xFFFF).bytes(), 0, {{1, false, ""}}},
        {"three bytes", {0xFF, 0xFF, 0x05}, 0, {{1, false, ""}}},
        {"head only, count 5", AreaBytes().head(5).bytes(), 5, {{1, false, ""}}},
        {"item head past the end",
         AreaBytes().head(2).item(1, "CAM1").u16(6).bytes(),
         2,
         {{1, true, "CAM1"}, {6, false, ""}}},
        {"value past the end",
         AreaBytes().head(2).item(1, "CAM1").itemHead(6, 10).raw("$GPGG").bytes(),
         2,
         {{1, true, "CAM1"}, {6, false, ""}}},
        {"value one byte short", AreaBytes().head(1).itemHead(1, 5).raw("CAM1").bytes(), 1, {{1, false, ""}}},
        {"count larger than the items",
         AreaBytes().head(60000).item(1, "A").item(6, "B").bytes(),
         60000,
         {{1, true, "A"}, {6, true, "B"}, {8, false, ""}}},
        {"length 0xFFFF ends the walk",
         AreaBytes().head(3).item(1, "A").itemHead(2, 0xFFFF).raw("HiSi3511").item(6, "B").bytes(),
         3,
         {{1, true, "A"}, {2, false, ""}, {6, false, ""}}},
        {"count smaller than the items hides the rest",
         AreaBytes().head(1).item(1, "A").item(6, "B").bytes(),
         1,
         {{1, true, "A"}, {6, false, ""}}},
        {"zero-length item; the next starts four bytes later",
         AreaBytes().head(3).item(4, "").item(6, "$GP").item(4, "x").bytes(),
         3,
         {{4, true, ""}, {6, true, "$GP"}}},
        {"first of two items of one type",
         AreaBytes().head(2).item(1, "one").item(1, "two").bytes(),
         2,
         {{1, true, "one"}}},
        {"big-endian head and items",
         AreaBytes(true).head(2).item(0x0102, "be").item(6, "$GP").bytes(),
         2,
         {{0x0102, true, "be"}, {6, true, "$GP"}, {0x0201, false, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the area's size on the heap.
        std::vector<std::uint8_t> memory(c.area);
        // Spare capacity behind the last byte could let a read past the area go unnoticed.
        memory.shrink_to_fit();
        ExtensionList list;
        list.open(memory.data(), memory.size());
        EXPECT_EQ(list.count(), c.count);
        for (const Lookup& lookup : c.lookups) {
            // The item starts with values that no case expects, so the checks after a miss prove
            // that find cleared it and did not merely leave it alone.
            ExtensionItem item(99, 1, memory.data());
            EXPECT_EQ(list.find(lookup.type, item), lookup.found) << "type " << lookup.type;
            if (lookup.found) {
                EXPECT_EQ(item.type(), lookup.type);
                EXPECT_EQ(item.length(), lookup.value.size());
                EXPECT_EQ(std::string(item.bytes().begin(), item.bytes().end()), lookup.value);
                // The value pointer is null exactly when the length is 0, so a found item may have
                // no pointer. Callers must go by the result of find, not by the pointer.
                EXPECT_EQ(item.value() == nullptr, lookup.value.empty());
            } else {
                EXPECT_EQ(item.type(), 0);
                EXPECT_EQ(item.length(), 0);
                EXPECT_EQ(item.value(), nullptr);
            }
        }
    }
}

TEST(ExtensionWalk, FirstWordSetsTheOrder) {
    struct Case {
        std::vector<std::uint8_t> area;
        int order;
        std::uint16_t count;
    };
    // The counts confirm the order as well: the bytes 02 00 give 2 in little-endian order but
    // would give 512 in big-endian order.
    const Case cases[] = {
        {{0xFF, 0xFF, 0x02, 0x00}, foundation::kLittleEndian, 2},
        {{0x00, 0x00, 0x00, 0x02}, foundation::kBigEndian, 2},
        // Any non-zero mark reads as little-endian.
        {{0x01, 0x00, 0x02, 0x00}, foundation::kLittleEndian, 2},
    };
    for (const Case& c : cases) {
        ExtensionList list;
        list.open(c.area.data(), c.area.size());
        EXPECT_EQ(list.byteOrder(), c.order);
        EXPECT_EQ(list.count(), c.count);
    }
}

// Random areas of random sizes, some with a plausible head: every lookup through the list and
// the frame must stay inside the area and answer items that lie inside it.
TEST(ExtensionWalk, RandomAreasAreReadOnlyInside) {
    // The fixed seed makes every run produce the same areas, so a failure can be repeated.
    std::mt19937 random(20240229);
    constexpr int kIterations = 20000;
    for (int i = 0; i < kIterations; ++i) {
        const std::size_t size = random() % 48;
        std::vector<std::uint8_t> payload(size);
        for (std::uint8_t& byte : payload) {
            // Small values make plausible types and lengths more often.
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 12);
        }
        // Half of the areas that can hold a head get one of the two regular marks, so both byte
        // orders are walked often. Areas under four bytes are left as they are, since they have no
        // complete head.
        if (size >= 4 && random() % 2 == 0) {
            payload[0] = payload[1] = random() % 2 == 0 ? 0xFF : 0x00;
        }
        payload.shrink_to_fit();
        // Taken after shrink_to_fit, which may move the bytes and would leave an earlier pointer
        // dangling.
        const std::uint8_t* begin = payload.data();
        const std::uint8_t* end = begin + size;

        ExtensionList list;
        list.open(begin, size);
        for (std::uint16_t type = 0; type < 10; ++type) {
            ExtensionItem item;
            if (list.find(type, item) && item.value() != nullptr) {
                // The earliest possible value lies behind the area's head and one item head, 4 + 4
                // = 8 bytes in.
                ASSERT_GE(item.value(), begin + 8);
                ASSERT_LE(item.value() + item.length(), end);
            }
        }
        MediaFrame frame;
        // The data size stays 0, so the whole payload is the extension area and the frame walks
        // the same bytes as the list above.
        frame.setExtensionLength(static_cast<std::uint32_t>(size));
        ASSERT_TRUE(frame.setData(payload));
        EXPECT_LE(frame.titleText().size(), size);
        EXPECT_LE(frame.gpsSentence().size(), size);
        EXPECT_LE(frame.itemText().size(), size);
        CodecInfo info;
        // The results of codecInfo and itemWords are not compared, because random bytes have no
        // expected answer. The calls are here for the reads they make.
        frame.codecInfo(info);
        std::array<std::uint32_t, 3> words{};
        frame.itemWords(words);
    }
}

// ---- Editing

// The items of a little- or big-endian area, walked by the test itself.
std::vector<std::pair<std::uint16_t, std::string>> itemsOf(const std::vector<std::uint8_t>& area,
                                                           bool bigEndian) {
    // Nothing here is checked against the size of the area, so itemsOf may only be given areas
    // whose count and lengths are true. A false count would make the test itself read out of
    // bounds.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(bigEndian ? area[at] << 8 | area[at + 1]
                                                    : area[at + 1] << 8 | area[at]);
    };
    std::vector<std::pair<std::uint16_t, std::string>> items;
    std::size_t at = 4;
    for (std::uint16_t i = 0; i < u16(2); ++i) {
        const std::uint16_t length = u16(at + 2);
        items.emplace_back(u16(at), std::string(area.begin() + static_cast<long>(at) + 4,
                                                area.begin() + static_cast<long>(at + 4 + length)));
        // Steps over the item head and the value: an item at 4 with a four-byte value puts the
        // next one at 12.
        at += 4 + length;
    }
    return items;
}

using Items = std::vector<std::pair<std::uint16_t, std::string>>;

// Expected bytes from:
//   python3 -c "import struct; print(struct.pack('<HHHH5sHHHH7s', 0xFFFF, 3, 1, 5, b'CAM1', 4, 0, 6, 7,
//     b'\$GPRMC').hex())"
TEST(ExtensionEditing, BeginAndAddWriteALittleEndianArea) {
    // The filler shows which bytes the list wrote; begin and add must leave everything behind the
    // last item alone.
    std::vector<std::uint8_t> area(40, 0xEE);
    ExtensionList list;
    list.begin(area.data(), area.size());
    EXPECT_EQ(list.position(), 4u);
    // The length 5 takes in the literal's closing zero. The items need 9, 4 and 11 bytes behind
    // the head, hence 4 + 24 = 28.
    list.add(kTitleItem, 5, "CAM1");
    list.add(kSharedAudioItem, 0, nullptr);
    list.add(kGpsItem, 7, "$GPRMC");
    EXPECT_EQ(list.position(), 28u);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(hex(area.data(), 28), "ffff03000100050043414d31000400000006000700244750524d4300");
    EXPECT_EQ(area[28], 0xEE);

    // Not enough room: nothing is written.
    const std::vector<std::uint8_t> before = area;
    // The item needs 4 + 9 = 13 bytes and only 40 - 28 = 12 are left. One value byte fewer fills
    // the area exactly, which is allowed.
    EXPECT_THROW(list.add(8, 9, "123456789"), foundation::BufferBoundsException);
    EXPECT_EQ(area, before);
    EXPECT_EQ(list.position(), 28u);
    list.add(8, 8, "12345678");
    EXPECT_EQ(list.position(), 40u);
    EXPECT_EQ(list.count(), 4);
}

TEST(ExtensionEditing, AttachAppendsAfterTheLastItem) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::vector<std::uint8_t> area =
            AreaBytes(bigEndian).head(2).item(1, "CAM1").item(2, "T.I.816x").bytes();
        const std::size_t used = area.size();
        // The zeroed room would itself read as items of type 0 and length 0, so the count of 2 has
        // to stop the walk for the position to come out at the end of the real items.
        area.resize(used + 12, 0);
        ExtensionList list;
        list.attach(area.data(), area.size());
        EXPECT_EQ(list.position(), used);
        list.add(7, 4, "wxyz");
        EXPECT_EQ(itemsOf(area, bigEndian), (Items{{1, "CAM1"}, {2, "T.I.816x"}, {7, "wxyz"}}));
    }
}

TEST(ExtensionEditing, AttachToAnAreaThatClaimsMoreItemsAppendsAfterTheWholeOnes) {
    std::vector<std::uint8_t> area = AreaBytes().head(9).item(1, "CAM1").itemHead(6, 200).bytes();
    area.resize(area.size() + 8, 0);
    ExtensionList list;
    list.attach(area.data(), area.size());
    // The first item ends at 4 + 8 = 12, and the second declares 200 bytes that the area does not
    // have. The append therefore overwrites that item's head, and the count is corrected from 9 to
    // 2 instead of growing to 10.
    EXPECT_EQ(list.position(), 12u);
    list.add(8, 1, "n");
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(itemsOf(area, false), (Items{{1, "CAM1"}, {8, "n"}}));
}

TEST(ExtensionEditing, RemoveAndReplaceKeepTheOrder) {
    struct Case {
        const char* name;
        bool remove;
        std::uint16_t type;
        std::string value;
        Items after;
        std::size_t position;
    };
    // The starting area is 4 + 8 + 12 + 7 = 31 bytes, and each position follows from it: removing
    // type 2 gives 31 - 12 = 19, and growing CAM1 from four to eight bytes gives 35. Editing a
    // type that is not there changes nothing, and replace does not add it.
    const Case cases[] = {
        {"remove the middle", true, 2, "", {{1, "CAM1"}, {6, "$GP"}}, 19},
        {"remove the first", true, 1, "", {{2, "HiSi3511"}, {6, "$GP"}}, 23},
        {"remove the last", true, 6, "", {{1, "CAM1"}, {2, "HiSi3511"}}, 24},
        {"remove an absent type", true, 7, "", {{1, "CAM1"}, {2, "HiSi3511"}, {6, "$GP"}}, 31},
        {"replace with a longer value",
         false,
         1,
         "CAMERA-1",
         {{1, "CAMERA-1"}, {2, "HiSi3511"}, {6, "$GP"}},
         35},
        {"replace with a shorter value", false, 2, "T.I.", {{1, "CAM1"}, {2, "T.I."}, {6, "$GP"}}, 27},
        {"replace with nothing", false, 6, "", {{1, "CAM1"}, {2, "HiSi3511"}, {6, ""}}, 28},
        {"replace an absent type", false, 8, "x", {{1, "CAM1"}, {2, "HiSi3511"}, {6, "$GP"}}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> area(40, 0);
        ExtensionList list;
        list.begin(area.data(), area.size());
        list.add(1, 4, "CAM1");
        list.add(2, 8, "HiSi3511");
        list.add(6, 3, "$GP");
        ASSERT_EQ(list.position(), 31u);
        const std::size_t answer =
            c.remove ? list.remove(c.type)
                     : list.replace(c.type, static_cast<std::uint16_t>(c.value.size()), c.value.data());
        EXPECT_EQ(answer, c.position);
        EXPECT_EQ(list.position(), c.position);
        EXPECT_EQ(itemsOf(area, false), c.after);
        // The bytes an edit frees at the end must be zeroed, so that no remains of old items are
        // left behind the position.
        for (std::size_t i = c.position; i < area.size(); ++i) {
            ASSERT_EQ(area[i], 0) << "stale byte at " << i;
        }
        // An append after an edit lands after the last item.
        if (c.position + 5 <= area.size()) {
            list.add(9, 1, "z");
            Items expected = c.after;
            expected.emplace_back(9, "z");
            EXPECT_EQ(itemsOf(area, false), expected);
        }
    }
}

TEST(ExtensionEditing, ReplaceTakesAValueFromInsideTheArea) {
    std::vector<std::uint8_t> area(32, 0);
    ExtensionList list;
    list.begin(area.data(), area.size());
    list.add(1, 4, "CAM1");
    list.add(6, 6, "$GPGGA");
    ExtensionItem gps;
    ASSERT_TRUE(list.find(6, gps));
    // The replacement value lies in the very bytes that the edit moves. Type 6 has its value at
    // 16, and growing type 1 by two bytes shifts it to 18, so a copy made from 16 after the move
    // would begin with the item's length field. The found item also still points at 16 afterwards
    // and must be looked up again before further use.
    list.replace(1, gps.length(), gps.value());
    EXPECT_EQ(itemsOf(area, false), (Items{{1, "$GPGGA"}, {6, "$GPGGA"}}));
}

TEST(ExtensionEditing, BigEndianAreaStaysBigEndian) {
    std::vector<std::uint8_t> area = AreaBytes(true).head(2).item(1, "CAM1").item(6, "$GP").bytes();
    area.resize(32, 0);
    ExtensionList list;
    list.attach(area.data(), area.size());
    list.replace(1, 2, "C1");
    list.remove(6);
    // The two bytes of this type differ, so writing it in the wrong order would read back as
    // 0x0201.
    list.add(0x0102, 1, "q");
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[1], 0);
    EXPECT_EQ(itemsOf(area, true), (Items{{1, "C1"}, {0x0102, "q"}}));
}

TEST(ExtensionEditing, FailedEditsChangeNothing) {
    std::vector<std::uint8_t> area(20, 0);
    ExtensionList list;
    list.begin(area.data(), area.size());
    list.add(1, 4, "CAM1");
    list.add(6, 4, "$GPx");
    const std::vector<std::uint8_t> before = area;

    const std::string tooLong(20, 'x');
    // The area is exactly full at 4 + 8 + 8 = 20 bytes, so a longer value cannot fit. The edit has
    // to find this out before it moves any item.
    EXPECT_THROW(list.replace(1, static_cast<std::uint16_t>(tooLong.size()), tooLong.data()),
                 foundation::BufferBoundsException);
    EXPECT_EQ(area, before);
    EXPECT_EQ(list.position(), 20u);
    // A null value is accepted only together with length 0.
    EXPECT_THROW(list.add(8, 3, nullptr), foundation::AssertionFailException);
    EXPECT_EQ(area, before);

    // An area opened for reading is never written.
    ExtensionList reader;
    reader.open(area.data(), area.size());
    EXPECT_THROW(reader.add(8, 0, nullptr), foundation::AssertionFailException);
    // Type 1 is present and both edits would shrink the area, so the refusal comes from how the
    // area was opened and not from a missing item or lack of room.
    EXPECT_THROW(reader.remove(1), foundation::AssertionFailException);
    EXPECT_THROW(reader.replace(1, 1, "x"), foundation::AssertionFailException);
    EXPECT_EQ(area, before);

    std::uint8_t tiny[3] = {};
    // Editing needs room for the four-byte head and throws without it, whereas open takes three
    // bytes and reports a count of 0.
    EXPECT_THROW(list.begin(tiny, sizeof tiny), foundation::BufferBoundsException);
    EXPECT_THROW(list.attach(tiny, sizeof tiny), foundation::BufferBoundsException);
}

}  // namespace
}  // namespace codec
