/*
 * Turns sizes, recorded periods, folders and disk indexes into the texts and paths for listing
 * local storage. The functions share no changing state: formatSize walks a constant unit table,
 * and formatPeriod writes both ends through endText.
 */
#include "dialogs/LocalStorageListing.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "app/AppConstants.h"
#include "foundation/DateFormat.h"

namespace dialogs {

namespace {

struct SizeUnit {
    std::uint64_t scale;
    const char* suffix;
};

// Largest first, because formatSize stops at the first unit that fits; with KB in front, 2000000
// bytes would stop there.
constexpr std::array<SizeUnit, 4> kUnits{{
    {1'000'000'000'000ULL, "TB"},
    {1'000'000'000ULL, "GB"},
    {1'000'000ULL, "MB"},
    {1'000ULL, "KB"},
}};

std::string endText(const foundation::DateTime& end, const char* datePattern, const char* timePattern) {
    if (end.isUnset())
        return "-";
    return foundation::formatDate(datePattern, end.date()) + " " +
           foundation::formatTime(timePattern, end.time());
}

}  // namespace

std::string formatSize(std::uint64_t bytes, SizeForm form) {
    char text[48];
    for (const SizeUnit& unit : kUnits) {
        if (bytes < unit.scale)
            continue;
        // The unit is chosen before rounding, so 999999 bytes give "1000.0KB" with one decimal;
        // whole units drop the remainder and give "999KB".
        if (form == SizeForm::oneDecimal)
            std::snprintf(text, sizeof text, "%.1f%s",
                          static_cast<double>(bytes) / static_cast<double>(unit.scale), unit.suffix);
        else
            std::snprintf(text, sizeof text, "%" PRIu64 "%s", bytes / unit.scale, unit.suffix);
        return text;
    }
    std::snprintf(text, sizeof text, "%" PRIu64 "B", bytes);
    return text;
}

std::string formatPeriod(const foundation::DateTime& from, const foundation::DateTime& to, int dateFormat,
                         int timeFormat) {
    const char* datePattern = app::AppConstants::getDateFormat(dateFormat);
    const char* timePattern = app::AppConstants::getTimeFormat(timeFormat);
    return endText(from, datePattern, timePattern) + " ~ " + endText(to, datePattern, timePattern);
}

std::string backupPattern(std::string_view folder, std::string_view extension) {
    // An empty folder must leave here, since back() below needs at least one character.
    if (folder.empty())
        return {};
    std::string pattern;
    pattern.reserve(folder.size() + extension.size() + 8);
    for (const char c : folder) {
        if (c == '\\' || c == '*' || c == '?' || c == '[')
            pattern += '\\';
        pattern += c;
    }
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "*.";
    pattern += extension;
    return pattern;
}

std::string backupFilePath(std::string_view folder, std::string_view fileName) {
    // The path operator adds a separator only where one is needed; an absolute fileName would
    // replace the folder.
    return (std::filesystem::path(folder) / std::filesystem::path(fileName)).string();
}

std::string drivePath(int driveIndex) {
    return "\\\\.\\PHYSICALDRIVE" + std::to_string(driveIndex);
}

}  // namespace dialogs
