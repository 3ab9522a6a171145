/*
 * Reads the program's arguments into plain fields that the start-up queries later. Each argument
 * is matched against one table of switch names; a match goes on with the rest of its text as the
 * value, and everything else is tested as a storage file name. Bad input does not stop the parse:
 * unknown words fall back to a default, numbers without digits become 0 and out-of-range ones are
 * clamped. Fields are overwritten in place and not reset between calls, so the order of the
 * arguments matters.
 */
#include "monitor/CommandLineInfo.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string>

#include "foundation/AsciiCase.h"
#include "foundation/CalendarMath.h"

namespace monitor {

namespace {

// The switch names in the order they are matched.
enum class Switch {
    run,
    service,
    window,
    monitor,
    user,
    passwd,
    passwdFile,
    siteId,
    siteMac,
    siteName,
    siteAddress,
    siteUser,
    sitePasswd,
    sitePasswdFile,
    sitePort,
    x,
    y,
    cx,
    cy,
    camera,
    layout,
    time,
    loginFd,
};

struct SwitchName {
    std::string_view name;
    Switch which;
};

// The colon belongs to each name and keeps names with a common start apart: "passwd:" does not
// match "passwd-file:a.txt". A name added without it could hide a longer one further down.
constexpr std::array<SwitchName, 23> kSwitches{{
    {"run:", Switch::run},
    {"service:", Switch::service},
    {"window:", Switch::window},
    {"monitor:", Switch::monitor},
    {"user:", Switch::user},
    {"passwd:", Switch::passwd},
    {"passwd-file:", Switch::passwdFile},
    {"siteid:", Switch::siteId},
    {"sitemac:", Switch::siteMac},
    {"sitename:", Switch::siteName},
    {"siteaddr:", Switch::siteAddress},
    {"siteuser:", Switch::siteUser},
    {"sitepasswd:", Switch::sitePasswd},
    {"sitepasswd-file:", Switch::sitePasswdFile},
    {"siteport:", Switch::sitePort},
    {"x:", Switch::x},
    {"y:", Switch::y},
    {"cx:", Switch::cx},
    {"cy:", Switch::cy},
    {"camera:", Switch::camera},
    {"layout:", Switch::layout},
    {"time:", Switch::time},
    {"login-fd:", Switch::loginFd},
}};

template <class Value>
struct ValueName {
    std::string_view name;
    Value value;
};

// The value the table gives name (compared whole, without regard to case), else fallback.
template <class Value, std::size_t N>
Value valueOf(std::string_view name, const std::array<ValueName<Value>, N>& table, Value fallback) {
    for (const auto& entry : table) {
        if (foundation::equalsIgnoringCase(name, entry.name)) {
            return entry.value;
        }
    }
    return fallback;
}

using RunMode = CommandLineInfo::RunMode;
using ServiceMode = CommandLineInfo::ServiceMode;
using WindowMode = CommandLineInfo::WindowMode;

constexpr std::array<ValueName<RunMode>, 2> kRunModes{
    {{"master", RunMode::master}, {"slave", RunMode::slave}}};
// storageFile has no word here; that mode is set by a plain argument in parsePlain.
constexpr std::array<ValueName<ServiceMode>, 2> kServiceModes{
    {{"live", ServiceMode::live}, {"playback", ServiceMode::playback}}};
// "normal" needs no entry, because parseSwitch passes it as the fallback for words not listed.
constexpr std::array<ValueName<WindowMode>, 5> kWindowModes{{{"full", WindowMode::full},
                                                             {"max", WindowMode::max},
                                                             {"min", WindowMode::min},
                                                             {"hide", WindowMode::hide},
                                                             {"custom", WindowMode::custom}}};

// The index in kSwitches of the switch text begins with, or kSwitches.size().
std::size_t switchIndex(std::string_view text) {
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        if (foundation::startsWithIgnoringCase(text, kSwitches[i].name)) {
            return i;
        }
    }
    // The size stands for "no match", so a caller must compare before it indexes kSwitches.
    return kSwitches.size();
}

std::int32_t clampToInt(long long value) {
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < low ? low : value > high ? high : value);
}

bool isValidMoment(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1 || year > 65535 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    // The ranges above let through days that a month does not have. Converting to a day count and
    // back exposes them: 2023-02-30 comes back as 2 March, so month and day differ and the moment
    // is refused.
    const auto civil = foundation::calendar::civilFromDays(
        foundation::calendar::daysFromCivil(year, static_cast<unsigned>(month), day));
    return civil.year == year && civil.month == static_cast<unsigned>(month) &&
           civil.day == static_cast<unsigned>(day);
}

}  // namespace

std::int32_t parseLeadingInt(std::string_view text) {
    std::size_t at = 0;
    // Space and the range from tab to carriage return are the blanks isspace knows in the C
    // locale, tested here without depending on the current locale.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Past this the value no longer fits an int whatever follows; stop growing it there.
    constexpr long long kCeiling = 1LL << 40;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Digits past the ceiling are still consumed but no longer added, so value stays far below
        // the long long limit. Fourteen nines stop growing after the thirteenth, and clampToInt
        // then gives 2147483647.
        if (value < kCeiling) {
            value = value * 10 + (text[at] - '0');
        }
    }
    // The sign is applied while the value is still a long long, so "-2147483648" comes out
    // exactly.
    return clampToInt(negative ? -value : value);
}

foundation::DateTime parseCommandLineTime(std::string_view value) {
    // A lone quote is both front and back; the length test keeps it from passing as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    // sscanf needs a terminating null, which a view cut before its closing quote does not have at
    // its end.
    const std::string text(value);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // NOLINTNEXTLINE(cert-err34-c): the switch's documented reading is the C runtime's scanf.
    const int read = std::sscanf(text.c_str(), "%4d-%02d-%02d %02d:%02d:%02d", &year, &month, &day, &hour,
                                 &minute, &second);
    // "2024-05-01 10:20" yields five numbers and is refused. Text after the seconds is not looked
    // at, since the count is already six.
    if (read != 6 || !isValidMoment(year, month, day, hour, minute, second)) {
        return foundation::DateTime::unset();
    }
    return foundation::DateTime(year, month, day, hour, minute, second);
}

void CommandLineInfo::parse(std::span<const char* const> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != nullptr) {
            parseArgument(arguments[i]);
        }
    }
}

void CommandLineInfo::parseArgument(std::string_view argument) {
    if (!argument.empty() && (argument.front() == '/' || argument.front() == '-')) {
        const std::string_view text = argument.substr(1);
        // "/siteport:8000" loses its slash, matches entry 14 and leaves "8000" as the value.
        // Without a match the whole argument, slash included, goes to parsePlain.
        const std::size_t index = switchIndex(text);
        if (index < kSwitches.size()) {
            parseSwitch(index, text.substr(kSwitches[index].name.size()));
            return;
        }
    }
    parsePlain(argument);
}

void CommandLineInfo::parseSwitch(std::size_t index, std::string_view value) {
    switch (kSwitches[index].which) {
        case Switch::run:
            // An unknown word is not ignored: it sets the fallback, so "/run:other" after
            // "/run:master" ends with none. The service and window switches behave alike.
            _runMode = valueOf(value, kRunModes, RunMode::none);
            break;
        case Switch::service:
            _serviceMode = valueOf(value, kServiceModes, ServiceMode::none);
            break;
        case Switch::window:
            _windowMode = valueOf(value, kWindowModes, WindowMode::normal);
            break;
        case Switch::monitor:
            _secondaryMonitor = foundation::equalsIgnoringCase(value, "secondary");
            break;
        case Switch::user:
            _user = value;
            break;
        case Switch::passwd:
        case Switch::sitePasswd:
            // The value is neither stored nor repeated in the warning. Both switches share one
            // text, so warnOnce records it a single time.
            warnOnce(kPasswordSwitchWarning);
            break;
        case Switch::passwdFile:
            _passwordFile = value;
            break;
        case Switch::siteId:
            _siteId = value;
            break;
        case Switch::siteMac:
            _siteMac = value;
            break;
        case Switch::siteName:
            _siteName = value;
            break;
        case Switch::siteAddress:
            _siteAddress = value;
            break;
        case Switch::siteUser:
            _siteUser = value;
            break;
        case Switch::sitePasswdFile:
            _sitePasswordFile = value;
            break;
        case Switch::sitePort:
            _sitePort = parseLeadingInt(value);
            break;
        case Switch::x:
            _x = parseLeadingInt(value);
            break;
        case Switch::y:
            _y = parseLeadingInt(value);
            break;
        case Switch::cx:
            _cx = parseLeadingInt(value);
            break;
        case Switch::cy:
            _cy = parseLeadingInt(value);
            break;
        case Switch::camera:
            // The subtraction is done in long long because parseLeadingInt can return the lowest
            // int, where taking 1 away would overflow. "/camera:1" gives 0.
            _camera = clampToInt(static_cast<long long>(parseLeadingInt(value)) - 1);
            break;
        case Switch::layout:
            _layout = parseLeadingInt(value);
            break;
        case Switch::time:
            if (const foundation::DateTime moment = parseCommandLineTime(value); !moment.isUnset()) {
                _time = moment;
            }
            break;
        case Switch::loginFd:
            _loginDescriptor = value;
            break;
    }
}

bool isStorageFileName(std::string_view path) {
    return foundation::endsWithIgnoringCase(path, "strg") || foundation::endsWithIgnoringCase(path, "strgx");
}

void CommandLineInfo::parsePlain(std::string_view argument) {
    if (isStorageFileName(argument)) {
        _storageFile = argument;
        // This field is shared with "/service:", so the later argument decides: "day.strg
        // /service:live" ends in live mode with the file name still set.
        _serviceMode = ServiceMode::storageFile;
    }
}

void CommandLineInfo::warnOnce(std::string_view text) {
    for (const std::string& warning : _warnings) {
        if (warning == text) {
            return;
        }
    }
    _warnings.emplace_back(text);
}

void CommandLineInfo::forgetCredentials() {
    // The site's user and password file are left alone, because CommandLineConnect still reads
    // them after the program's own login.
    _user.clear();
    _passwordFile.clear();
    _handedLogin.reset();
}

}  // namespace monitor
