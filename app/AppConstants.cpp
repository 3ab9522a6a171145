/*
 * Holds parallel tables of date and time patterns and picks from them by a settings index,
 * replacing an unusable index instead of failing. It also reads the system's version once, when
 * the constants object is constructed, and rewrites picker patterns for Qt's edits.
 */
#include "app/AppConstants.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace app {

namespace {

constexpr const char* kDateFormats[AppConstants::kDateFormatCount] = {"%Y-%m-%d", "%Y.%m.%d", "%Y/%m/%d",
                                                                      "%m-%d-%Y", "%m.%d.%Y", "%m/%d/%Y",
                                                                      "%d-%m-%Y", "%d.%m.%Y", "%d/%m/%Y"};
// Each entry is the date format of the same index without its day, so 3 to 5 and 6 to 8 hold the
// same patterns. Reordering one date table means reordering all three.
constexpr const char* kMonthYearFormats[AppConstants::kDateFormatCount] = {
    "%Y-%m", "%Y.%m", "%Y/%m", "%m-%Y", "%m.%Y", "%m/%Y", "%m-%Y", "%m.%Y", "%m/%Y"};
constexpr const char* kDatePickerFormats[AppConstants::kDateFormatCount] = {
    "yyyy'-'MM'-'dd", "yyyy'.'MM'.'dd", "yyyy'/'MM'/'dd", "MM'-'dd'-'yyyy", "MM'.'dd'.'yyyy",
    "MM'/'dd'/'yyyy", "dd'-'MM'-'yyyy", "dd'.'MM'.'yyyy", "dd'/'MM'/'yyyy"};
constexpr const char* kTimeFormats[AppConstants::kTimeFormatCount] = {"%I:%M:%S %p", "%H:%M:%S"};

bool inDateRange(int index) {
    return index >= 0 && index < AppConstants::kDateFormatCount;
}

// When uname fails, the default version is answered: empty texts and 0.0.
OsVersion readOsVersion() {
    OsVersion version;
    utsname names{};
    if (::uname(&names) != 0) {
        return version;
    }
    version.systemName = names.sysname;
    version.release = names.release;
    version.machine = names.machine;
    char* rest = nullptr;
    // For "6.1.0-18-amd64" this reads 6 and leaves rest at ".1.0-18-amd64"; the next step reads 1
    // after the dot. A release without leading digits gives 0.
    version.major = static_cast<int>(std::strtol(names.release, &rest, 10));
    if (rest != nullptr && *rest == '.') {
        version.minor = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
    }
    return version;
}

}  // namespace

AppConstants::AppConstants() : _osVersion(readOsVersion()) {}

AppConstants& AppConstants::getInstance() {
    return foundation::getInstance<AppConstants>();
}

const char* AppConstants::getDateFormat(int index) {
    return kDateFormats[inDateRange(index) ? index : 0];
}

const char* AppConstants::getMonthYearFormat(int index) {
    return kMonthYearFormats[inDateRange(index) ? index : 0];
}

const char* AppConstants::getTimeFormat(int index) {
    return index == 1 ? kTimeFormats[1] : kTimeFormats[0];
}

const char* AppConstants::getDatePickerFormat(int index) {
    return kDatePickerFormats[inDateRange(index) ? index : 0];
}

// Only index 0 gives the 12-hour form.
const char* AppConstants::getTimePickerFormat(int index) {
    return index == 0 ? "hh':'mm':'ss tt" : "HH':'mm':'ss";
}

// "hh':'mm':'ss tt" becomes "hh':'mm':'ss AP". Quote marks are copied as well as toggling the
// state, so a "tt" inside a literal is kept.
std::string toQtPickerFormat(std::string_view pattern) {
    std::string converted;
    bool quoted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\'') {
            quoted = !quoted;
        } else if (!quoted && pattern.substr(i, 2) == "tt") {
            converted += "AP";
            // Together with the loop's own step this skips both letters.
            ++i;
            continue;
        }
        converted += pattern[i];
    }
    return converted;
}

}  // namespace app
