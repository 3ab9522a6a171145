/*
 * Holds the list of settings that may come from a file and sorts a file's rows by it. Each row is
 * passed over, accepted or refused on its own, so one bad row does not stop the others.
 */
#include "dialogs/SettingsRows.h"

#include <algorithm>
#include <climits>

namespace dialogs {
namespace {

constexpr SettingsKeyRange kKeys[] = {
    {"Initialized", 0, 1},
    {"system/LiveReconnectable", 0, 1},
    {"system/SecondaryMonitor", 0, 3},
    {"system/EventPopupDuration", 5, 3600},
    {"display/Language", 1, 65535},
    {"display/Font", INT_MIN, INT_MAX},
    {"display/DateFormat", 0, 8},
    {"display/TimeFormat", 0, 1},
    {"display/AlphaBlending", 0, 1},
    {"display/VideoAcceleration", 0, 1},
    {"display/VideoOverlay", 0, 1},
    {"display/AspectRatio", 0, 1},
    {"sequence/Duration", 5, 3600},
    {"callback/Port", 1500, 32000},
    {"callback/AutoRunnable", 0, 1},
    {"app/AudioVolume", 0, 100},
    {"app/AudioMuted", 0, 1},
    {"app/SitePanelVisible", 0, 1},
    {"app/ToolPanelVisible", 0, 1},
};

// Folds A to Z alone, so "DISPLAY/font" matches "display/Font". The sizes are compared first
// because std::equal reads as many characters from b as a holds.
bool sameKey(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::span<const SettingsKeyRange> importableSettingsKeys() {
    return kKeys;
}

CheckedSettingsRows checkSettingsRows(std::span<const SettingsFileRow> rows) {
    CheckedSettingsRows checked;
    for (const SettingsFileRow& row : rows) {
        if (sameKey(row.key, "Magic") || sameKey(row.key, "Version")) {
            continue;  // this installation's own, never taken from a file
        }
        const auto known =
            std::find_if(std::begin(kKeys), std::end(kKeys),
                         [&](const SettingsKeyRange& range) { return sameKey(range.key, row.key); });
        // Both bounds belong to the range: an "app/AudioVolume" of 100 is accepted, 101 is
        // refused.
        if (known != std::end(kKeys) && row.value && *row.value >= known->min && *row.value <= known->max) {
            // The key is a view into kKeys and so outlives the file's rows. The cast loses
            // nothing, since the ranges in kKeys lie within int.
            checked.accepted.emplace_back(known->key, static_cast<int>(*row.value));
        } else {
            checked.refused.push_back(row.key);
        }
    }
    return checked;
}

}  // namespace dialogs
