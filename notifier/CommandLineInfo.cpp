/*
 * Turns command-line flags such as "/run:master" into numeric modes. parse strips the flag mark
 * and hands the arguments to parseParam, which picks a table by prefix and looks up the rest.
 * Names are compared without regard to case, and a flag with an unknown prefix changes nothing.
 */
#include "notifier/CommandLineInfo.h"

#include <array>

#include "foundation/AsciiCase.h"

namespace notifier {

namespace {

struct ValueName {
    std::string_view name;
    std::int32_t value;
};

// The value of name in the table, 0 for a name it does not hold.
template <std::size_t N>
std::int32_t valueOf(std::string_view name, const std::array<ValueName, N>& table) {
    for (const ValueName& entry : table) {
        if (foundation::equalsIgnoringCase(name, entry.name)) {
            return entry.value;
        }
    }
    return 0;
}

constexpr std::array<ValueName, 2> kRunModes{{{"master", 1}, {"slave", 2}}};
constexpr std::array<ValueName, 5> kWindowModes{
    {{"full", 1}, {"max", 2}, {"min", 3}, {"hide", 4}, {"custom", 5}}};
constexpr std::array<ValueName, 1> kMonitors{{{"secondary", 1}}};

}  // namespace

// A repeated flag overwrites the earlier one, even with 0: "/run:slave /run:x" ends at 0, while
// "/Window:MAX" gives 2.
void CommandLineInfo::parseParam(std::string_view text, bool isFlag, bool /*isLast*/) {
    if (!isFlag) {
        return;
    }
    constexpr std::string_view kRun = "run:";
    constexpr std::string_view kWindow = "window:";
    constexpr std::string_view kMonitor = "monitor:";
    if (foundation::startsWithIgnoringCase(text, kRun)) {
        _runMode = valueOf(text.substr(kRun.size()), kRunModes);
    } else if (foundation::startsWithIgnoringCase(text, kWindow)) {
        _windowMode = valueOf(text.substr(kWindow.size()), kWindowModes);
    } else if (foundation::startsWithIgnoringCase(text, kMonitor)) {
        _secondaryMonitor = valueOf(text.substr(kMonitor.size()), kMonitors);
    }
}

void CommandLineInfo::parse(std::span<const char* const> arguments) {
    // Argument 0 is by convention the program's own name, so it is skipped.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == nullptr) {
            continue;
        }
        std::string_view argument = arguments[i];
        const bool isFlag = !argument.empty() && (argument.front() == '/' || argument.front() == '-');
        // Only one mark is removed: "--run:master" arrives as "-run:master" and matches no prefix.
        if (isFlag) {
            argument.remove_prefix(1);
        }
        parseParam(argument, isFlag, i + 1 == arguments.size());
    }
}

}  // namespace notifier
