// The backup dialogs' Start rule and camera caption, and the camera mask selector's model.
#include <gtest/gtest.h>

#include "dialogs/BackupChoices.h"
#include "dialogs/CameraMaskModel.h"

namespace monitor {
namespace {

using foundation::BitMask;
using foundation::DateTime;

// Camera numbers start at 1 and mask bits at 0, so cameras({1, 3}) sets bits 0 and 2. A number of
// 0 must not be passed: the cast would turn -1 into a huge index.
BitMask<8> cameras(std::initializer_list<int> numbers) {
    BitMask<8> mask;
    for (int number : numbers)
        mask.set(static_cast<std::size_t>(number - 1));
    return mask;
}

BitMask<8> cameraRange(int first, int last) {
    BitMask<8> mask;
    for (int number = first; number <= last; ++number)
        mask.set(static_cast<std::size_t>(number - 1));
    return mask;
}

TEST(BackupChoices, StartNeedsAPathACameraAndFromNotAfterTo) {
    const DateTime from(2024, 3, 9, 10, 0, 0);
    const DateTime to(2024, 3, 9, 10, 1, 0);
    struct Case {
        dialogs::BackupFields fields;
        bool start;
    };
    // With the flag true the drop index decides the camera, so index -1 fails even though the mask
    // is 0x4. With it false the mask decides and index -1 is accepted. Equal times pass, and whole
    // date-times are compared: 23:00 on the 9th to 01:00 on the 10th is in order.
    const Case cases[] = {
        {{"out.mp4", true, 2, from, to, 0x4}, true},
        {{"", true, 2, from, to, 0x4}, false},
        {{"", false, -1, from, from, 0xFFFFFFFF}, false},
        {{"out.mp4", true, -1, from, to, 0x4}, false},
        {{"out.strg", false, -1, from, to, 0x3}, true},
        {{"out.strg", false, -1, from, to, 0}, false},
        {{"out.mp4", true, 0, from, from, 0x1}, true},
        {{"out.mp4", true, 0, to, from, 0x1}, false},
        {{"out.mp4", true, 0, DateTime(2024, 3, 10, 0, 0, 0), DateTime(2024, 3, 9, 23, 59, 59), 0x1}, false},
        {{"out.mp4", true, 0, DateTime(2024, 3, 9, 23, 0, 0), DateTime(2024, 3, 10, 1, 0, 0), 0x1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::validateBackup(c.fields), c.start) << c.fields.path << " " << c.fields.dropIndex;
}

// The index is a bit position, 2 giving 1 << 2 = 0x4. Index 31 is the last that fits, and anything
// outside 0 to 31 gives an empty mask.
TEST(BackupChoices, TheMp4DialogsCameraIsOneBit) {
    EXPECT_EQ(dialogs::mp4ChannelMask(0), 0x1u);
    EXPECT_EQ(dialogs::mp4ChannelMask(2), 0x4u);
    EXPECT_EQ(dialogs::mp4ChannelMask(31), 0x80000000u);
    EXPECT_EQ(dialogs::mp4ChannelMask(-1), 0u);
    EXPECT_EQ(dialogs::mp4ChannelMask(32), 0u);
}

TEST(BackupChoices, CameraListTextWritesRuns) {
    struct Case {
        BitMask<8> mask;
        const char* text;
    };
    // Three or more neighbours are joined with a tilde, while two stay a plain pair: {4, 5} gives
    // "4,5". The rows ending at 64 check that a run is closed when the mask ends, with no clear
    // bit after it.
    const Case cases[] = {
        {cameras({1, 2, 3, 5}), "1~3,5"}, {cameras({4, 5}), "4,5"},     {cameraRange(1, 16), "1~16"},
        {cameraRange(9, 16), "9~16"},     {cameras({64}), "64"},        {cameras({1, 3, 64}), "1,3,64"},
        {cameras({63, 64}), "63,64"},     {cameraRange(1, 64), "1~64"}, {BitMask<8>(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::cameraListText(c.mask), c.text);
}

TEST(CameraMaskModel, AllTicksEveryCameraAndOneCameraOnlyItsBit) {
    dialogs::CameraMaskModel model(9, BitMask<8>());
    EXPECT_TRUE(model.setTicked(0, true));
    EXPECT_EQ(model.mask(), cameraRange(1, 9));
    for (int item = 0; item <= 9; ++item)
        EXPECT_TRUE(model.isTicked(item)) << item;
    // Item 0 keeps a tick of its own: clearing camera 4 drops bit 3 but leaves All ticked.
    // Unticking All then clears the eight cameras that remain.
    EXPECT_TRUE(model.setTicked(4, false));
    EXPECT_EQ(model.mask(), cameras({1, 2, 3, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(model.isTicked(0));
    EXPECT_TRUE(model.setTicked(0, false));
    EXPECT_TRUE(model.mask().isEmpty());
    // False means that nothing changed, here because All is already unticked, and next because
    // nine cameras end at item 9.
    EXPECT_FALSE(model.setTicked(0, false));
    EXPECT_FALSE(model.setTicked(10, true));
    EXPECT_TRUE(model.mask().isEmpty());
}

TEST(CameraMaskModel, StartsFromTheGivenMaskWithAllUnticked) {
    dialogs::CameraMaskModel model(4, cameras({2, 4, 40}));
    EXPECT_FALSE(model.isTicked(0));
    EXPECT_TRUE(model.isTicked(2));
    EXPECT_TRUE(model.isTicked(4));
    EXPECT_FALSE(model.isTicked(3));
    // The count is held between 0 and 64. With -3 no camera is left, only the All item, hence one
    // item.
    EXPECT_EQ(dialogs::CameraMaskModel(100, BitMask<8>()).cameraCount(), 64);
    EXPECT_EQ(dialogs::CameraMaskModel(-3, BitMask<8>()).itemCount(), 1);
}

TEST(CameraMaskModel, ItemsStandInTwoColumnsLevelWithTheFirstCamera) {
    constexpr int kWidth = 200;
    struct Case {
        int cameras;
        int lastLeftItem;
    };
    // The left column ends at item cameras / 2, rounded down. For nine cameras that is 4, so
    // camera 5 starts the right column at (100, 16), level with camera 1. A single camera goes
    // straight to the right column.
    for (const Case c : {Case{16, 8}, Case{9, 4}, Case{1, 0}, Case{64, 32}}) {
        for (int item = 0; item <= c.cameras; ++item) {
            const dialogs::ItemPlace expected =
                item <= c.lastLeftItem ? dialogs::ItemPlace{0, 16 * item}
                                       : dialogs::ItemPlace{kWidth / 2, 16 * (item - c.lastLeftItem)};
            EXPECT_EQ(dialogs::cameraItemPlace(item, c.cameras, kWidth), expected)
                << c.cameras << " item " << item;
        }
    }
}

}  // namespace
}  // namespace monitor
