#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The stub's record: one JSON object per line, appended to the file named by TORVO_STUB_RECORD,
// so that a test reads what each start of the stub saw.
namespace monitorstub {

// A JSON string literal of text (quotes included), with every byte outside printable ASCII
// escaped; bytes of 0x80 and above are written as \u00XX, so any input stays valid JSON.
std::string jsonString(std::string_view text);
// ["a", "b", ...]
std::string jsonArray(const std::vector<std::string>& items);

// {"argv": [...], "cwd": "...", "env": [names], "appDir": "..."}: the argument vector (the
// program's own name excluded), the current folder, the names of the environment variables,
// sorted, and the value of TORVO_APP_DIR (null when unset), the one value a test needs to see:
// the folder the starting program handed on.
std::string startRecord(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const char* const* environment);

// {"drop": {...}}: a dropped connection-item block decoded by ConnectionItem::readFrom, as
// kind, name, address, the three ports, the time ("YYYY-MM-DD HH:MM:SS", empty when unset) and
// whether the password is empty; {"drop": null, "bytes": N} for a block readFrom refuses.
std::string dropRecord(std::span<const std::uint8_t> block);

// Appends line and "\n" to the file named by TORVO_STUB_RECORD; nothing when it is unset.
// False when the file cannot be written.
bool appendRecord(std::string_view line);

}  // namespace monitorstub
