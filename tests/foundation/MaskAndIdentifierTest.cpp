/*
 * Pins down the text form, bit numbering and comparison of the bit masks, then the parsing, byte
 * layout, order and generation of UniqueID. Expected values are spelled out by hand, so a change
 * of byte order or index rule shows up as a wrong literal. Both types go through the one text
 * helper, which checks formatTo apart from a type's own accessors.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/BitMask.h"
#include "foundation/UniqueID.h"

namespace foundation {
namespace {

template <class T>
std::string text(const T& value) {
    // The longest text here is a 64-bit mask, "0b" and 64 digits, so 66 characters fit. The result
    // becomes a std::string before this local sink is gone.
    FormatableBuffer<128> sink;
    return value.formatTo(sink);
}

TEST(BitMask32, TextIsBit31First) {
    EXPECT_EQ(text(BitMask32(5)), "0b" + std::string(29, '0') + "101");
    EXPECT_EQ(text(BitMask32(0x80000000)), "0b1" + std::string(31, '0'));
    EXPECT_EQ(text(BitMask32::allChannels()), "0b" + std::string(32, '1'));
}

TEST(BitMask32, ComparesAsUnsigned) {
    BitMask32 high;
    high.set(31);
    EXPECT_TRUE(high.greaterThan(BitMask32(1)));
    EXPECT_TRUE(BitMask32(1) < high);
    EXPECT_TRUE(BitMask32(7) == BitMask32(7));
}

TEST(BitMask32, IndexesWrapAtThirtyTwo) {
    BitMask32 mask;
    // Index 33 wraps to 33 - 32 = 1, giving the value 2; 65 wraps to 1 as well, so the clear below
    // undoes it.
    mask.set(33);
    EXPECT_EQ(mask.value(), 2u);
    EXPECT_TRUE(mask.isSet(1) && mask.isSet(33));
    mask.clear(65);
    EXPECT_TRUE(mask.isEmpty());
}

TEST(BitMask32, MatchesCountsAndCombines) {
    EXPECT_TRUE(BitMask32(0b0110).matches(BitMask32(0b0100)));
    EXPECT_FALSE(BitMask32(0b0110).matches(BitMask32(0b1001)));
    // An empty argument asks for nothing and so matches even an empty mask.
    EXPECT_TRUE(BitMask32(0b0110).matches(BitMask32()));
    EXPECT_TRUE(BitMask32().matches(BitMask32()));
    EXPECT_EQ(BitMask32(0xF0F0).count(), 8);
    EXPECT_EQ(BitMask32::allChannels().count(), 32);
    BitMask32 combined(1);
    combined |= BitMask32(4);
    EXPECT_EQ(combined.value(), 5u);
    EXPECT_EQ((BitMask32(8) | BitMask32(1)).value(), 9u);
}

TEST(BitMask64, BitsLiveInByteIndexOverEight) {
    BitMask<8> mask;
    EXPECT_TRUE(mask.isEmpty());
    mask.set(0);
    // Bit 9 is byte 9 / 8 = 1, bit 9 % 8 = 1, hence 0x02; bit 63 is the top bit of byte 7.
    mask.set(9);
    mask.set(63);
    EXPECT_EQ(mask.bytes()[0], 0x01);
    EXPECT_EQ(mask.bytes()[1], 0x02);
    EXPECT_EQ(mask.bytes()[7], 0x80);
    EXPECT_TRUE(mask.isSet(9));
    EXPECT_FALSE(mask.isSet(8));
    EXPECT_EQ(text(mask), "0b1" + std::string(53, '0') + "1" + std::string(8, '0') + "1");
    mask.clear(63);
    EXPECT_FALSE(mask.isSet(63));
}

TEST(BitMask64, IndexesOutsideTheMaskAreNotPartOfIt) {
    BitMask<8> mask;
    // Unlike BitMask32 this width does not wrap: wrapping would turn 64 into bit 0 and 1000 into
    // bit 40.
    mask.set(64);
    mask.set(1000);
    EXPECT_TRUE(mask.isEmpty());
    EXPECT_FALSE(mask.isSet(64));
    EXPECT_FALSE(mask.isSet(static_cast<std::size_t>(-1)));
}

TEST(BitMask64, EqualityAndLowThirtyTwoBits) {
    BitMask<8> a;
    BitMask<8> b;
    a.set(3);
    a.set(31);
    a.set(40);
    b.set(3);
    EXPECT_FALSE(a == b);
    b.set(31);
    b.set(40);
    EXPECT_TRUE(a == b);
    // Bits 3 and 31 give 0x8 + 0x80000000; bit 40 lies above the low half and drops out.
    EXPECT_EQ(a.low32().value(), 0x80000008u);
}

// ---- UniqueID

TEST(UniqueID, ParsedTextPrintsInLowerCase) {
    const char* texts[] = {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "00000000-0000-0000-0000-000000000001",
                           "a0b1C2d3-E4f5-0617-8899-aAbBcCdDeEfF"};
    for (const char* input : texts) {
        std::string lower(input);
        for (char& c : lower) {
            // tolower is undefined for negative values, which a plain char may hold, hence the
            // cast.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(UniqueID(input).text(), lower);
        EXPECT_EQ(text(UniqueID::parse(input)), lower);
    }
}

TEST(UniqueID, LeadingFieldsAreStoredLittleEndian) {
    const UniqueID id("00112233-4455-6677-8899-aabbccddeeff");
    // The first three groups are byte-reversed, the last eight bytes keep their text order.
    const std::array<std::uint8_t, 16> expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(id.bytes(), expected);
    EXPECT_EQ(UniqueID::fromBytes(expected), id);
}

TEST(UniqueID, OrderFollowsTheBytesNotTheText) {
    // As bytes, a starts 00 00 00 01 and b starts 02 00 00 00, so a is smaller although its text
    // sorts later.
    const UniqueID a("01000000-0000-0000-0000-000000000000");
    const UniqueID b("00000002-0000-0000-0000-000000000000");
    EXPECT_TRUE(a.lessThan(b));
    EXPECT_TRUE(b.greaterThan(a));
    std::set<UniqueID> ordered{b, a};
    EXPECT_EQ(*ordered.begin(), a);
}

TEST(UniqueID, TextsThatDoNotParseGiveTheZeroIdentifier) {
    const char* bad[] = {"",
                         "6F9619FF-8B86-D011-B42D-00C04FC964F",
                         "6F9619FF-8B86-D011-B42D-00C04FC964FFF",
                         "{6F9619FF-8B86-D011-B42D-00C04FC964F}",
                         "6F9619FF8B86-D011-B42D-00C04FC964FF0",
                         "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                         "6F9619FF-8B86-D011-B42D_00C04FC964FF",
                         "6F9619FF-8B86-D011-B42D-00C04FC964F\xff"};
    for (const char* input : bad) {
        EXPECT_FALSE(UniqueID::tryParse(input).has_value()) << input;
        EXPECT_TRUE(UniqueID(input).isZero()) << input;
        EXPECT_EQ(UniqueID::parse(input), UniqueID::zero()) << input;
    }
}

TEST(UniqueID, GeneratedIdentifiersAreVersionFourAndDistinct) {
    std::set<UniqueID> seen;
    for (int i = 0; i < 1000; ++i) {
        const UniqueID id = UniqueID::generate();
        const std::string t = id.text();
        ASSERT_EQ(t.size(), 36u);
        // Index 14 opens the third group and holds the version; index 19 opens the fourth, whose
        // top bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(t[14], '4') << t;
        EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos) << t;
        EXPECT_FALSE(id.isZero());
        EXPECT_EQ(UniqueID::parse(t), id);
        seen.insert(id);
    }
    // The set drops equal identifiers, so a single repeat would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace foundation
