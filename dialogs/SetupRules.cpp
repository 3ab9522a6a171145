/*
 * Decides what the setup pages accept, show and store, as functions of their arguments without
 * kept state. Typed numbers pass through signedInteger and then the range check. The two list
 * moves clean the selection with selectedRows, start from the identity order of unmoved, and swap
 * neighbours in it.
 */
#include "dialogs/SetupRules.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>

#include "app/AppConstants.h"
#include "app/StringTable.h"
#include "foundation/DateFormat.h"

namespace dialogs {

namespace {

std::optional<int> signedInteger(std::string_view text) {
    if (text.empty())
        return 0;
    // std::from_chars reads a minus but no plus, so "+12" loses its sign here. A lone "+" becomes
    // empty and fails below.
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12a" stops at the a and gives no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // Reading 64 bits first lets 3000000000 parse and then be turned down here, instead of being
    // cut to 32 bits.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// The selected indexes that name rows, once each, ascending.
std::vector<int> selectedRows(std::span<const int> selected, int rowCount) {
    std::vector<int> rows;
    for (int index : selected) {
        if (index >= 0 && index < rowCount)
            rows.push_back(index);
    }
    // std::unique removes neighbouring repeats, so the sort must come first. The moves also rely
    // on the ascending order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

RowMove unmoved(int rowCount) {
    RowMove move;
    // A negative count gives an empty order.
    move.order.resize(static_cast<std::size_t>(std::max(rowCount, 0)));
    std::iota(move.order.begin(), move.order.end(), 0);
    return move;
}

}  // namespace

std::string RangeChecked::message(const app::StringTable& texts) const {
    return app::substituteToken(texts.getString("IDS_ENTER_INTEGER_BETWEEN"),
                                {std::to_string(min), std::to_string(max)});
}

RangeChecked rangeChecked(std::string_view text, int min, int max) {
    RangeChecked checked;
    checked.min = min;
    checked.max = max;
    const std::optional<int> value = signedInteger(text);
    if (value && *value >= min && *value <= max)
        checked.value = value;
    return checked;
}

bool secondaryMonitorSelectable(std::size_t monitorCount) {
    return monitorCount > 1;
}

int secondaryMonitorSelection(std::size_t monitorCount, int stored) {
    if (!secondaryMonitorSelectable(monitorCount) || stored < 0 || stored >= kSecondaryMonitorChoices)
        return 0;
    return stored;
}

bool displayNeedsRestart(bool storedAcceleration, bool storedOverlay, bool acceleration, bool overlay) {
    return storedAcceleration != acceleration || storedOverlay != overlay;
}

std::string dateTimePreview(const foundation::DateTime& at, int dateIndex, int timeIndex) {
    return foundation::formatDateTime(app::AppConstants::getDateFormat(dateIndex), at) + "  " +
           foundation::formatDateTime(app::AppConstants::getTimeFormat(timeIndex), at);
}

int languageToStore(std::optional<std::uint32_t> chosen, int stored) {
    return chosen ? static_cast<int>(*chosen) : stored;
}

// With five rows and 0, 1 and 3 selected, rows 0 and 1 stay and push the barrier to 2. Row 3 then
// swaps with row 2, giving the order 0, 1, 3, 2, 4 and the selection 0, 1, 2.
RowMove moveUp(std::span<const int> selected, int rowCount) {
    RowMove move = unmoved(rowCount);
    int barrier = 0;
    for (int index : selectedRows(selected, rowCount)) {
        if (index > barrier) {
            std::swap(move.order[index], move.order[index - 1]);
            move.selected.push_back(index - 1);
            move.moved = true;
            // The place just left now holds an unselected row, so a selected row right below may
            // move into it.
            barrier = index;
        } else {
            move.selected.push_back(index);
            barrier = index + 1;
        }
    }
    return move;
}

// With four rows and 1 and 2 selected, row 2 moves first and makes room for row 1, giving the
// order 0, 3, 1, 2.
RowMove moveDown(std::span<const int> selected, int rowCount) {
    RowMove move = unmoved(rowCount);
    const std::vector<int> rows = selectedRows(selected, rowCount);
    int barrier = rowCount - 1;
    for (auto index = rows.rbegin(); index != rows.rend(); ++index) {
        if (*index < barrier) {
            std::swap(move.order[*index], move.order[*index + 1]);
            move.selected.push_back(*index + 1);
            move.moved = true;
            barrier = *index;
        } else {
            move.selected.push_back(*index);
            barrier = *index - 1;
        }
    }
    // The walk ran from the bottom, so the new indexes were gathered in descending order.
    std::reverse(move.selected.begin(), move.selected.end());
    return move;
}

}  // namespace dialogs
