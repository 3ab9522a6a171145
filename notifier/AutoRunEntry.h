#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Exception.h"

namespace notifier {

// A log-in start that could not be made or removed; the message names the file and the reason.
class AutoRunException : public foundation::Exception {
public:
    AutoRunException(int code, std::string_view message,
                     std::source_location where = std::source_location::current()) noexcept;
};

// The program's start at log-in: an XDG autostart desktop entry named after the program,
// "<name>.desktop" in the autostart folder, that starts our own executable with "/window:hide"
// in the application folder, named to it as TORVO_APP_DIR (the program takes its folder from
// that variable, else from its executable's folder, never from the working folder).
//
//     [Desktop Entry]
//     Type=Application
//     Name=<program name>
//     Comment=<title>
//     Exec=env "TORVO_APP_DIR=<application folder>" "<executable>" /window:hide
//     Path=<application folder>
//     Terminal=false
//
// The file is written to a temporary file beside it and renamed over it, mode 0644, so a desktop
// never reads half a file; removing a file that is not there is no error. Renaming the edition
// leaves the file of the old name behind.
class AutoRunEntry {
public:
    // autostartFolder: defaultAutostartFolder() for the program. executable and
    // applicationFolder are absolute paths.
    AutoRunEntry(std::filesystem::path autostartFolder, std::string programName, std::string title,
                 std::filesystem::path executable, std::filesystem::path applicationFolder);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or not an
    // absolute path (the Base Directory rule).
    static std::filesystem::path defaultAutostartFolder();
    // Our executable as the system knows it (/proc/self/exe).
    static std::filesystem::path ownExecutable();

    std::filesystem::path path() const;
    std::string contents() const;

    // Makes the folder when missing and writes the file; throws AutoRunException, also when the
    // executable's path is not absolute (ownExecutable could not read it).
    void make();
    // Removes the file; throws AutoRunException unless it is gone.
    void remove();

    // Makes the file when enabled, removes it when not. Answers the failure's text when the
    // operator should hear of it: the first failure after the setting changed (or the first at
    // all), not again while the setting and the failure stay, so a SETTINGS message that
    // arrives every minute does not bring a box every minute. A success ends the streak.
    std::optional<std::string> apply(bool enabled);

private:
    const std::filesystem::path _folder;
    const std::string _programName;
    const std::string _title;
    const std::filesystem::path _executable;
    const std::filesystem::path _applicationFolder;
    std::optional<bool> _lastEnabled;
    bool _failureReported = false;
};

// A value of type string of a desktop entry: "\" and the control characters escaped.
std::string desktopEntryString(std::string_view value);
// One argument of an Exec key, quoted: '"', '`', '$' and '\' escaped inside the quotes, '%'
// doubled (a field code otherwise). The string escaping of the whole value comes on top.
std::string desktopEntryQuotedArgument(std::string_view argument);

}  // namespace notifier
