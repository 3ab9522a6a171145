// The event and text-in panels' rules without a window: enabling, masks and row texts.
#include <gtest/gtest.h>

#include "dialogs/SearchChoices.h"

namespace monitor {
namespace {

using foundation::DateTime;

std::array<bool, kEventCameraBoxes> camerasTicked(std::initializer_list<int> cameras) {
    std::array<bool, kEventCameraBoxes> boxes{};
    for (int camera : cameras)
        boxes[static_cast<std::size_t>(camera - 1)] = true;
    return boxes;
}

std::array<bool, kEventTypes> typesTicked(std::initializer_list<EventType> types) {
    std::array<bool, kEventTypes> boxes{};
    for (EventType type : types)
        boxes[static_cast<std::size_t>(type)] = true;
    return boxes;
}

TEST(EventChoices, ADateEnablesTheTypesAndTheCamerasUpToTheCount) {
    const EventBoxesEnabled four = eventBoxesEnabled(true, 4, true);
    EXPECT_EQ(four.cameras, camerasTicked({1, 2, 3, 4}));
    EXPECT_TRUE(four.all);
    EXPECT_EQ(four.types, typesTicked({EventType::sensor, EventType::motion, EventType::videoLoss,
                                       EventType::textIn, EventType::gSensor, EventType::panic}));

    EXPECT_EQ(eventBoxesEnabled(false, 16, true), EventBoxesEnabled{});
    const EventBoxesEnabled none = eventBoxesEnabled(true, 0, true);
    EXPECT_FALSE(none.all);
    EXPECT_EQ(none.cameras, camerasTicked({}));
    EXPECT_EQ(eventBoxesEnabled(true, 40, true).cameras,
              camerasTicked({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_FALSE(eventBoxesEnabled(true, 4, false).types[static_cast<std::size_t>(EventType::gSensor)]);
}

TEST(EventChoices, SearchNeedsADateACameraAndAType) {
    struct Case {
        bool date;
        std::array<bool, kEventCameraBoxes> cameras;
        std::array<bool, kEventTypes> types;
        bool search;
    };
    const Case cases[] = {
        {true, camerasTicked({3}), typesTicked({EventType::motion}), true},
        {false, camerasTicked({3}), typesTicked({EventType::motion}), false},
        {true, camerasTicked({}), typesTicked({EventType::motion}), false},
        {true, camerasTicked({16}), typesTicked({}), false},
        {true, camerasTicked({1, 16}), typesTicked({EventType::panic, EventType::gSensor}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eventSearchEnabled(c.date, c.cameras, c.types), c.search);
}

TEST(EventChoices, TheMasksTheWindowAsksWith) {
    EXPECT_EQ(channelMaskOf(camerasTicked({3})), 0x4u);
    EXPECT_EQ(channelMaskOf(camerasTicked({1, 16})), 0x8001u);
    EXPECT_EQ(channelMaskOf(camerasTicked({})), 0u);
    const struct {
        EventType type;
        std::uint32_t bit;
    } bits[] = {{EventType::motion, 0x1}, {EventType::sensor, 0x2}, {EventType::videoLoss, 0x4},
                {EventType::textIn, 0x8}, {EventType::panic, 0x10}, {EventType::gSensor, 0x20}};
    for (const auto& [type, bit] : bits)
        EXPECT_EQ(eventMaskOf(typesTicked({type})), bit);
    EXPECT_EQ(eventMaskOf(typesTicked({EventType::sensor, EventType::motion, EventType::videoLoss,
                                       EventType::textIn, EventType::gSensor, EventType::panic})),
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
        EXPECT_EQ(eventRowText(EventEntry{2, time, c.id}, 0, 1), c.text);
    EXPECT_EQ(eventRowText(EventEntry{2, time, 0}, 7, 0), "  01   09.03.2024 02:05:07 PM");
}

TEST(TextInChoices, RowsShowTheTimeAndTheTextOnly) {
    const TextInEntry entry{foundation::BitMask32(1), DateTime(2024, 3, 9, 9, 0, 59), " TOTAL 12.50 "};
    EXPECT_EQ(textInRowText(entry, 1), "09:00:59   TOTAL 12.50 ");
    EXPECT_EQ(textInRowText(entry, 0), "09:00:59 AM   TOTAL 12.50 ");
}

TEST(TextInChoices, TheButtonTable) {
    struct Case {
        int texts;
        int typed;
        bool selected;
        bool date;
        TextInButtons buttons;
    };
    const Case cases[] = {
        {0, 0, false, false, {true, false, false, false}}, {0, 1, false, true, {true, true, false, false}},
        {1, 0, false, true, {true, false, false, true}},   {1, 0, false, false, {true, false, false, false}},
        {4, 3, true, true, {true, true, true, true}},      {5, 0, true, true, {false, false, true, true}},
        {5, 3, false, true, {false, false, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textInButtons(c.texts, c.typed, c.selected, c.date), c.buttons)
            << c.texts << " texts, " << c.typed << " typed";
}

}  // namespace
}  // namespace monitor
