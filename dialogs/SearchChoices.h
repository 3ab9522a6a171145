#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "seams/SearchPanels.h"

// The event and text-in search panels' rules without a window: which boxes and buttons a state
// enables, the masks the main window asks with, and the result rows' texts.
namespace dialogs {

constexpr int kEventCameraBoxes = 16;

// The event type boxes in the panel's order (ids 529 to 534) and the bit of each in the event
// mask.
enum class EventType { sensor, motion, videoLoss, textIn, gSensor, panic };
constexpr int kEventTypes = 6;
constexpr std::array<std::uint32_t, kEventTypes> kEventTypeBits = {0x2, 0x1, 0x4, 0x8, 0x20, 0x10};

// What the event panel's date box decides after each change of its selection.
struct EventBoxesEnabled {
    std::array<bool, kEventTypes> types{};
    std::array<bool, kEventCameraBoxes> cameras{};
    bool all = false;
    bool operator==(const EventBoxesEnabled&) const = default;
};

// Types with a date (the G-sensor box only where the edition shows it); camera n with a date and
// n <= cameraCount; the all box with a date and at least one camera.
EventBoxesEnabled eventBoxesEnabled(bool dateSelected, int cameraCount, bool gSensorShown);

// The search button: a date, a camera and a type chosen.
bool eventSearchEnabled(bool dateSelected, std::span<const bool, kEventCameraBoxes> cameras,
                        std::span<const bool, kEventTypes> types);

// Bit n - 1 for each checked camera box n.
std::uint32_t channelMaskOf(std::span<const bool, kEventCameraBoxes> cameras);
// The bits of the checked type boxes.
std::uint32_t eventMaskOf(std::span<const bool, kEventTypes> types);

// "  %02d   " of id + 1, the date and the time in the display patterns of the format indexes.
// The number is counted in 64 bits: the largest id shows 4294967296.
std::string eventRowText(const monitor::EventEntry& entry, int dateFormat, int timeFormat);
// The time in the display pattern, two spaces and the text: the day is the date box's.
std::string textInRowText(const monitor::TextInEntry& entry, int timeFormat);

// ---- The text-in panel's buttons

constexpr int kMaxSearchTexts = 5;
// UTF-16 units, as the control counts a text-in text.
constexpr int kMaxSearchTextUnits = 63;

struct TextInButtons {
    bool textBox = false;
    bool add = false;
    bool remove = false;
    bool search = false;
    bool operator==(const TextInButtons&) const = default;
};

TextInButtons textInButtons(int textCount, int typedLength, bool textSelected, bool dateSelected);

}  // namespace dialogs
