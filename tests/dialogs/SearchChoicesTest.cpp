// The event and text-in panels' rules without a window: enabling, masks and row texts.
#include <gtest/gtest.h>

#include "dialogs/SearchChoices.h"

namespace monitor {
namespace {

using foundation::DateTime;

std::array<bool, dialogs::kEventCameraBoxes> camerasTicked(std::initializer_list<int> cameras) {
    std::array<bool, dialogs::kEventCameraBoxes> boxes{};
    for (int camera : cameras)
        boxes[static_cast<std::size_t>(camera - 1)] = true;
    return boxes;
}

std::array<bool, dialogs::kEventTypes> typesTicked(std::initializer_list<dialogs::EventType> types) {
    std::array<bool, dialogs::kEventTypes> boxes{};
    for (dialogs::EventType type : types)
        boxes[static_cast<std::size_t>(type)] = true;
    return boxes;
}

TEST(EventChoices, ADateEnablesTheTypesAndTheCamerasUpToTheCount) {
    const dialogs::EventBoxesEnabled four = dialogs::eventBoxesEnabled(true, 4, true);
    EXPECT_EQ(four.cameras, camerasTicked({1, 2, 3, 4}));
    EXPECT_TRUE(four.all);
    EXPECT_EQ(four.types, typesTicked({dialogs::EventType::sensor, dialogs::EventType::motion,
                                       dialogs::EventType::videoLoss, dialogs::EventType::textIn,
                                       dialogs::EventType::gSensor, dialogs::EventType::panic}));

    EXPECT_EQ(dialogs::eventBoxesEnabled(false, 16, true), dialogs::EventBoxesEnabled{});
    const dialogs::EventBoxesEnabled none = dialogs::eventBoxesEnabled(true, 0, true);
    EXPECT_FALSE(none.all);
    EXPECT_EQ(none.cameras, camerasTicked({}));
    EXPECT_EQ(dialogs::eventBoxesEnabled(true, 40, true).cameras,
              camerasTicked({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_FALSE(dialogs::eventBoxesEnabled(true, 4, false)
                     .types[static_cast<std::size_t>(dialogs::EventType::gSensor)]);
}

TEST(EventChoices, SearchNeedsADateACameraAndAType) {
    struct Case {
        bool date;
        std::array<bool, dialogs::kEventCameraBoxes> cameras;
        std::array<bool, dialogs::kEventTypes> types;
        bool search;
    };
    const Case cases[] = {
        {true, camerasTicked({3}), typesTicked({dialogs::EventType::motion}), true},
        {false, camerasTicked({3}), typesTicked({dialogs::EventType::motion}), false},
        {true, camerasTicked({}), typesTicked({dialogs::EventType::motion}), false},
        {true, camerasTicked({16}), typesTicked({}), false},
        {true, camerasTicked({1, 16}), typesTicked({dialogs::EventType::panic, dialogs::EventType::gSensor}),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::eventSearchEnabled(c.date, c.cameras, c.types), c.search);
}

TEST(EventChoices, TheMasksTheWindowAsksWith) {
    EXPECT_EQ(dialogs::channelMaskOf(camerasTicked({3})), 0x4u);
    EXPECT_EQ(dialogs::channelMaskOf(camerasTicked({1, 16})), 0x8001u);
    EXPECT_EQ(dialogs::channelMaskOf(camerasTicked({})), 0u);
    const struct {
        dialogs::EventType type;
        std::uint32_t bit;
    } bits[] = {{dialogs::EventType::motion, 0x1},    {dialogs::EventType::sensor, 0x2},
                {dialogs::EventType::videoLoss, 0x4}, {dialogs::EventType::textIn, 0x8},
                {dialogs::EventType::panic, 0x10},    {dialogs::EventType::gSensor, 0x20}};
    for (const auto& [type, bit] : bits)
        EXPECT_EQ(dialogs::eventMaskOf(typesTicked({type})), bit);
    EXPECT_EQ(dialogs::eventMaskOf(typesTicked({dialogs::EventType::sensor, dialogs::EventType::motion,
                                                dialogs::EventType::videoLoss, dialogs::EventType::textIn,
                                                dialogs::EventType::gSensor, dialogs::EventType::panic})),
              0x3Fu);
}

TEST(EventChoices, RowTextsCountTheIdInSixtyFourBits) {
    const DateTime time(2024, 3, 9, 14, 5, 7);
    struct Case {
        std::uint32_t id;
        std::string text;
    };
    const Case cases[] = {
        {0, "  01   2024-03-09 14:05:07"},
        {98, "  99   2024-03-09 14:05:07"},
        {99, "  100   2024-03-09 14:05:07"},
        {0x7FFFFFFF, "  2147483648   2024-03-09 14:05:07"},
        {0xFFFFFFFF, "  4294967296   2024-03-09 14:05:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::eventRowText(EventEntry{2, time, c.id}, 0, 1), c.text);
    EXPECT_EQ(dialogs::eventRowText(EventEntry{2, time, 0}, 7, 0), "  01   09.03.2024 02:05:07 PM");
}

TEST(TextInChoices, RowsShowTheTimeAndTheTextOnly) {
    const TextInEntry entry{foundation::BitMask32(1), DateTime(2024, 3, 9, 9, 0, 59), " TOTAL 12.50 "};
    EXPECT_EQ(dialogs::textInRowText(entry, 1), "09:00:59   TOTAL 12.50 ");
    EXPECT_EQ(dialogs::textInRowText(entry, 0), "09:00:59 AM   TOTAL 12.50 ");
}

TEST(TextInChoices, TheButtonTable) {
    struct Case {
        int texts;
        int typed;
        bool selected;
        bool date;
        dialogs::TextInButtons buttons;
    };
    const Case cases[] = {
        {0, 0, false, false, {true, false, false, false}}, {0, 1, false, true, {true, true, false, false}},
        {1, 0, false, true, {true, false, false, true}},   {1, 0, false, false, {true, false, false, false}},
        {4, 3, true, true, {true, true, true, true}},      {5, 0, true, true, {false, false, true, true}},
        {5, 3, false, true, {false, false, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::textInButtons(c.texts, c.typed, c.selected, c.date), c.buttons)
            << c.texts << " texts, " << c.typed << " typed";
}

}  // namespace
}  // namespace monitor
