#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace notifier {

// The notification program's switches. The monitoring program has a record of the same name
// in its own namespace.
class CommandLineInfo {
public:
    enum RunMode : std::int32_t { kRunNone = 0, kRunMaster = 1, kRunSlave = 2 };
    enum WindowMode : std::int32_t {
        kWindowNormal = 0,
        kWindowFull = 1,
        kWindowMax = 2,
        kWindowMin = 3,
        kWindowHide = 4,
        kWindowCustom = 5,
    };

    // One argument after the program name: text is the argument without its one leading '/' or
    // '-', and isFlag tells whether it had one. Plain arguments are ignored. The switch names
    // "run:", "window:" and "monitor:" match as prefixes and their values whole, both without
    // regard to case; a later flag overwrites an earlier one.
    void parseParam(std::string_view text, bool isFlag, bool isLast);
    // Every argument after argv[0]. Called on the program's own copy of argv, before Qt sees
    // (and takes away) any "-" argument.
    void parse(std::span<const char* const> arguments);

    // Parsed and never read, as the program has no master or slave role of its own.
    std::int32_t runMode() const { return _runMode; }
    std::int32_t windowMode() const { return _windowMode; }
    bool secondaryMonitor() const { return _secondaryMonitor != 0; }

private:
    std::int32_t _runMode = 0;
    std::int32_t _windowMode = 0;
    std::int32_t _secondaryMonitor = 0;
};

}  // namespace notifier
