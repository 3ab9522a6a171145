#pragma once

#include <span>
#include <string_view>

#include "monitor/MainLayout.h"

// The main window's 55 buttons as data: each command's button kind, look-and-feel layout, first of
// its four state images, tooltip and how it follows the window; the buttons that keep their
// pressed image and the radio rings. The window makes its buttons from this table.
namespace monitor {

enum class ButtonKind { Plain, Check, Radio };

enum class TooltipKind {
    Language,  // text is a language key, looked up at creation and on every language change
    Fixed,     // text is shown as it is ("1x1" to "8x8")
    None,      // registered with an empty tip
};

struct Tooltip {
    TooltipKind kind = TooltipKind::None;
    std::string_view text;
};

struct MainButton {
    int command = 0;
    ButtonKind kind = ButtonKind::Plain;
    ButtonPlacement placement = ButtonPlacement::ByAlignment;
    int layout = 0;      // look-and-feel layout id: position at creation and for the relayout
    int firstImage = 0;  // look-and-feel image ids firstImage .. firstImage + 3: normal, hover,
                         // pressed, disabled
    Tooltip tooltip;
};

inline constexpr int kButtonStateImages = 4;

// In command order; command 4145 has no button.
std::span<const MainButton> mainButtons();

// The button of command, or null.
const MainButton* findMainButton(int command);

// The buttons that keep their pressed image while the mouse leaves them pressed.
std::span<const int> keepPressedButtons();

// The five rings in which choosing one button unchecks the others, each in its ring order:
// live/playback mode, the eight screen layouts, the search panels, the tree tabs, the tool tabs.
std::span<const std::span<const int>> radioRings();

// The command of the layout button for a screen layout index (0 to 7).
int layoutButtonCommand(int layoutIndex);

}  // namespace monitor
