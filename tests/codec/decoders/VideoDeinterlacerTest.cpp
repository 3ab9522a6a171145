/*
 * Feeds hand-built picture fields to a VideoDeinterlacer and checks the woven frame byte by byte.
 * Field builds padded planes, and its record passes pointers to them into deinterlace, which
 * answers with pointers to planes the weaver keeps between calls. A full frame therefore takes two
 * calls on one weaver, flag 1 for the even rows and flag 2 for the odd ones. A change of size and
 * a refused field are judged by what those kept planes hold afterwards.
 */
#include "codec/VideoDeinterlacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A field whose every byte tells its plane, row and column: plane * 64 + row * 8 + column, with
// rows padded to a pitch wider than the row.
struct Field {
    Bytes y;
    Bytes u;
    Bytes v;
    // Points into the vectors above, so a Field has to outlive the use of its record, and a copied
    // Field would still point at the planes of the original.
    FieldRecord record;

    Field(int width, int height, int flag, std::uint8_t base) {
        // Width 8 gives a luma pitch of 11 and a chroma pitch of 9. A weaver that stepped by the
        // width instead would pick up the 0xEE padding and fail the comparison.
        const int pitch = width + 3;
        const int chromaPitch = width / 2 + 5;
        y.assign(static_cast<std::size_t>(pitch * height), 0xEE);
        u.assign(static_cast<std::size_t>(chromaPitch * height / 2), 0xEE);
        v.assign(u.size(), 0xEE);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                y[static_cast<std::size_t>(row * pitch + column)] =
                    static_cast<std::uint8_t>(base + row * 8 + column);
            }
        }
        // Chroma has half the rows and columns. With base 32, row 1 and column 3, V holds 32 + 128
        // + 8 + 3 = 171, which still fits a byte.
        for (int row = 0; row < height / 2; ++row) {
            for (int column = 0; column < width / 2; ++column) {
                u[static_cast<std::size_t>(row * chromaPitch + column)] =
                    static_cast<std::uint8_t>(base + 64 + row * 8 + column);
                v[static_cast<std::size_t>(row * chromaPitch + column)] =
                    static_cast<std::uint8_t>(base + 128 + row * 8 + column);
            }
        }
        record = {y.data(), u.data(), v.data(), width, height, pitch, chromaPitch, flag};
    }
};

// Copies width * height bytes in one run, so it relies on woven rows lying back to back, unlike
// the rows of a Field.
Bytes plane(const std::uint8_t* data, int width, int height) {
    return Bytes(data, data + width * height);
}

TEST(VideoDeinterlacer, WeavesTheFirstFieldIntoEvenRowsAndTheSecondIntoOddRows) {
    VideoDeinterlacer weaver;
    const Field first(8, 4, 1, 0);
    const WovenFrame afterFirst = weaver.deinterlace(first.record);
    ASSERT_EQ(afterFirst.width, 8);
    ASSERT_EQ(afterFirst.height, 8);
    for (const std::uint8_t* p : {afterFirst.y, afterFirst.u, afterFirst.v}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    }
    // Odd rows are still the zeros the planes were made with.
    const Bytes y = plane(afterFirst.y, 8, 8);
    for (int column = 0; column < 8; ++column) {
        // Row 1 of the field lands in row 2 of the frame, so the bytes there read 8 to 15.
        EXPECT_EQ(y[static_cast<std::size_t>(2 * 8 + column)], 1 * 8 + column);
        EXPECT_EQ(y[static_cast<std::size_t>(3 * 8 + column)], 0);
    }

    const Field second(8, 4, 2, 32);
    const WovenFrame woven = weaver.deinterlace(second.record);
    EXPECT_EQ(woven.y, afterFirst.y);  // the same planes
    Bytes expectedY;
    Bytes expectedU;
    Bytes expectedV;
    for (int row = 0; row < 8; ++row) {
        // The base tells the fields apart: frame row 5 is row 2 of the second field and must hold
        // 32 + 2 * 8 + column.
        const int base = row % 2 == 0 ? 0 : 32;
        for (int column = 0; column < 8; ++column) {
            expectedY.push_back(static_cast<std::uint8_t>(base + (row / 2) * 8 + column));
        }
    }
    for (int row = 0; row < 4; ++row) {
        const int base = row % 2 == 0 ? 0 : 32;
        for (int column = 0; column < 4; ++column) {
            expectedU.push_back(static_cast<std::uint8_t>(base + 64 + (row / 2) * 8 + column));
            expectedV.push_back(static_cast<std::uint8_t>(base + 128 + (row / 2) * 8 + column));
        }
    }
    EXPECT_EQ(plane(woven.y, 8, 8), expectedY);
    EXPECT_EQ(plane(woven.u, 4, 4), expectedU);
    EXPECT_EQ(plane(woven.v, 4, 4), expectedV);
    // One 8 x 8 luma plane and two 4 x 4 chroma planes.
    EXPECT_EQ(weaver.bytesHeld(), 64u + 16u + 16u);
}

TEST(VideoDeinterlacer, MakesItsPlanesAgainForAnotherSize) {
    VideoDeinterlacer weaver;
    // The temporary Field lives until the end of the full expression, so its planes still exist
    // while deinterlace reads them.
    weaver.deinterlace(Field(8, 4, 1, 0).record);
    weaver.deinterlace(Field(8, 4, 2, 0).record);
    // Starting the new size with flag 2 fills just the odd rows, which leaves the even ones to
    // show what the planes held before.
    const WovenFrame other = weaver.deinterlace(Field(16, 2, 2, 0).record);
    EXPECT_EQ(other.width, 16);
    EXPECT_EQ(other.height, 4);
    // The even rows of the new planes are zero: nothing of the old size is left.
    const Bytes y = plane(other.y, 16, 4);
    // Rows 0 and 2 of a plane 16 bytes wide start at bytes 0 and 32.
    EXPECT_EQ(std::count(y.begin(), y.begin() + 16, 0), 16);
    EXPECT_EQ(std::count(y.begin() + 32, y.begin() + 48, 0), 16);
}

TEST(VideoDeinterlacer, RefusesFieldsItCannotWeave) {
    const struct {
        const char* name;
        int width;
        int height;
        int flag;
        bool nullPlane;
        int code;
        const char* message;
    } cases[] = {
        {"flag 0", 8, 4, 0, false, -4, "What is input not the field flag."},
        {"flag 3", 8, 4, 3, false, -4, "What is input not the field flag."},
        {"a null plane", 8, 4, 1, true, -3, "The input pointer is null."},
        {"an odd width", 7, 4, 1, false, -2,
         "The width or the height of the input or output picture is invalid."},
        {"an odd field height", 8, 3, 1, false, -2,
         "The width or the height of the input or output picture is invalid."},
        {"width 0", 0, 4, 1, false, -2, "The width or the height of the input or output picture is invalid."},
        {"height 0", 8, 0, 1, false, -2,
         "The width or the height of the input or output picture is invalid."},
    };
    // Each case breaks a single rule, so the expected code belongs to one check whatever order the
    // checks run in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDeinterlacer weaver;
        // The planes are built at least 2 x 2 so that they exist even for width or height 0; the
        // record is then given the values under test.
        Field field(std::max(c.width, 2), std::max(c.height, 2), 1, 0);
        field.record.width = c.width;
        field.record.fieldHeight = c.height;
        field.record.fieldFlag = c.flag;
        if (c.nullPlane) {
            field.record.v = nullptr;
        }
        try {
            weaver.deinterlace(field.record);
            ADD_FAILURE() << "nothing thrown";
        } catch (const Hi3511VideoDeinterlacerException& exception) {
            EXPECT_EQ(exception.getCode(), c.code);
            EXPECT_STREQ(exception.getMessage(), c.message);
            EXPECT_STREQ(exception.getName(), "Hi3511VideoDeinterlacerException");
        }
        // The weaver is new in each round, so a null plane here means the refused field made it
        // allocate nothing.
        EXPECT_EQ(weaver.frame().y, nullptr);
    }
    // A pitch shorter than the row.
    VideoDeinterlacer weaver;
    // Seven bytes cannot hold a row of eight.
    Field field(8, 4, 1, 0);
    field.record.yPitch = 7;
    EXPECT_THROW(weaver.deinterlace(field.record), Hi3511VideoDeinterlacerException);
}

}  // namespace
}  // namespace codec
