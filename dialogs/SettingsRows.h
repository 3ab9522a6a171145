#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dialogs {

// A key a settings file from elsewhere may set, with the integer range its value must lie in.
struct SettingsKeyRange {
    std::string_view key;
    std::int64_t min;
    std::int64_t max;
};

// The store's keys but "Magic" and "Version", which stay this installation's own.
std::span<const SettingsKeyRange> importableSettingsKeys();

// One row as a settings file holds it: its key, and its value when that is an integer.
struct SettingsFileRow {
    std::string key;
    std::optional<std::int64_t> value;
};

// The rows a file may set, under the store's spelling of their keys, and the keys refused.
struct CheckedSettingsRows {
    std::vector<std::pair<std::string_view, int>> accepted;
    std::vector<std::string> refused;
};

// Accepts a row whose key is importable (compared without regard to ASCII case, as the store's
// table compares keys) and whose value is an integer in the key's range; passes over "Magic"
// and "Version"; refuses every other.
CheckedSettingsRows checkSettingsRows(std::span<const SettingsFileRow> rows);

}  // namespace dialogs
