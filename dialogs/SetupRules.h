#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"

namespace app {
class StringTable;
}

// The rules of the setup dialog's system, display and sequence pages, without a window.
namespace dialogs {

// A number typed into one of the pages' digits-only edits, read against its bounds.
struct RangeChecked {
    std::optional<int> value;  // none when the text is out of range or no number
    int min = 0;
    int max = 0;

    // "IDS_ENTER_INTEGER_BETWEEN" with the bounds filled in.
    std::string message(const app::StringTable& texts) const;
};

// The text as a signed decimal integer, an empty text as 0, checked to lie in min..max. A text
// that is no number, or one beyond 32 bits, is out of range: no value.
RangeChecked rangeChecked(std::string_view text, int min, int max);

// The bounds of the pop-up and sequence durations, in seconds.
inline constexpr int kMinDurationSeconds = 5;
inline constexpr int kMaxDurationSeconds = 3600;
inline constexpr int kDefaultDurationSeconds = 10;

// The secondary-monitor list's entries: nothing, a live copy, a playback copy, the notification
// program.
inline constexpr int kSecondaryMonitorChoices = 4;

// Whether the secondary-monitor list may be chosen from: only with two monitors or more.
bool secondaryMonitorSelectable(std::size_t monitorCount);
// The list's selection for a stored value: 0 with fewer than two monitors, and 0 for a value
// the list has no entry for (a file from elsewhere), so that a save never stores what the list
// cannot show.
int secondaryMonitorSelection(std::size_t monitorCount, int stored);

// The screen control takes acceleration and overlay only at start-up: a change of either needs
// a restart to show.
bool displayNeedsRestart(bool storedAcceleration, bool storedOverlay, bool acceleration, bool overlay);

// The preview of the display page: at with the date pattern of dateIndex, two spaces, and the
// time pattern of timeIndex (an index without an entry gives the first pattern of its table).
std::string dateTimePreview(const foundation::DateTime& at, int dateIndex, int timeIndex);

// The language to store: the chosen entry's, or the stored one written back when no entry is
// chosen (its file is gone).
int languageToStore(std::optional<std::uint32_t> chosen, int stored);

// The rows from which the sequence list leaves room for a scroll bar.
inline constexpr int kSequenceScrollRows = 26;

// A move of the selected rows of a list by one place. order[n] is the old index of the row now
// at n; selected holds the new indexes of the selected rows, ascending; moved says whether any
// row changed place.
struct RowMove {
    std::vector<int> order;
    std::vector<int> selected;
    bool moved = false;
};

// Moves every selected row up by one, walking them in ascending order behind a barrier: a row
// directly below the barrier (the top, or a selected row that could not move) stays and moves
// the barrier below itself. So a selected block moves as a block and rows already at the top
// stay with the selected rows right under them. Indexes outside 0..rowCount-1 and repeats are
// ignored.
RowMove moveUp(std::span<const int> selected, int rowCount);
// The mirror image: rows move down by one, walked in descending order from the last row.
RowMove moveDown(std::span<const int> selected, int rowCount);

}  // namespace dialogs
