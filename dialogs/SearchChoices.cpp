/*
 * Works out the search panels' enabled controls, request masks and result texts from the values
 * passed in. The two mask functions read the same kind of box arrays as eventSearchEnabled, so
 * boxes it accepts give at least one bit in each mask.
 */
#include "dialogs/SearchChoices.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/AppConstants.h"
#include "foundation/DateFormat.h"

namespace dialogs {

EventBoxesEnabled eventBoxesEnabled(bool dateSelected, int cameraCount, bool gSensorShown) {
    EventBoxesEnabled enabled;
    enabled.types.fill(dateSelected);
    // Must follow the fill, which has already set this box from the date alone.
    enabled.types[static_cast<std::size_t>(EventType::gSensor)] = dateSelected && gSensorShown;
    for (int n = 1; n <= kEventCameraBoxes; ++n) {
        // Box n sits at index n - 1: with a date and 4 cameras, indexes 0 to 3 are enabled and 4
        // to 15 stay off.
        enabled.cameras[static_cast<std::size_t>(n - 1)] = dateSelected && n <= cameraCount;
    }
    enabled.all = dateSelected && cameraCount > 0;
    return enabled;
}

bool eventSearchEnabled(bool dateSelected, std::span<const bool, kEventCameraBoxes> cameras,
                        std::span<const bool, kEventTypes> types) {
    const auto checked = [](bool box) { return box; };
    return dateSelected && std::ranges::any_of(cameras, checked) && std::ranges::any_of(types, checked);
}

std::uint32_t channelMaskOf(std::span<const bool, kEventCameraBoxes> cameras) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        mask |= cameras[i] ? std::uint32_t{1} << i : 0;
    }
    return mask;
}

std::uint32_t eventMaskOf(std::span<const bool, kEventTypes> types) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        // The bit comes from the table, not from the position: boxes 0 and 4 checked give 0x2 |
        // 0x20 = 0x22.
        mask |= types[i] ? kEventTypeBits[i] : 0;
    }
    return mask;
}

std::string eventRowText(const monitor::EventEntry& entry, int dateFormat, int timeFormat) {
    const std::uint64_t number = std::uint64_t{entry.id} + 1;
    // Two spaces, up to 20 digits, three spaces and the terminator need 26 characters, so 32
    // cannot truncate.
    std::array<char, 32> head{};
    std::snprintf(head.data(), head.size(), "  %02" PRIu64 "   ", number);
    return head.data() +
           foundation::formatDate(app::AppConstants::getDateFormat(dateFormat), entry.time.date()) + " " +
           foundation::formatTime(app::AppConstants::getTimeFormat(timeFormat), entry.time.time());
}

std::string textInRowText(const monitor::TextInEntry& entry, int timeFormat) {
    return foundation::formatTime(app::AppConstants::getTimeFormat(timeFormat), entry.time.time()) + "  " +
           entry.text;
}

TextInButtons textInButtons(int textCount, int typedLength, bool textSelected, bool dateSelected) {
    TextInButtons buttons;
    buttons.textBox = textCount < kMaxSearchTexts;
    buttons.add = typedLength > 0 && textCount < kMaxSearchTexts;
    buttons.remove = textSelected;
    buttons.search = dateSelected && textCount > 0;
    return buttons;
}

}  // namespace dialogs
