#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"
#include "monitor/LoginHandOver.h"

namespace monitor {

// The monitoring program's switches, parsed from its argv before any window exists. A switch
// is "/" or "-" followed by one of the known names below (matched without regard to case over
// the name's length; the first match in the table's order decides and the rest of the argument
// is the value); a later switch overwrites an earlier one. Any other argument is a plain one,
// so that a Linux path such as /home/u/day.strg is never taken for a switch: a plain argument
// ending in "strg" or "strgx" (any case, no dot needed) names a storage file to open, the last
// one winning. Passwords never travel on the command line: "/passwd:" and "/sitepasswd:" are
// ignored with a warning, and "/passwd-file:" and "/sitepasswd-file:" name files that the
// start-up reads. "/login-fd:" names the descriptor a copy started on a secondary monitor gets
// its login on (LoginHandOver.h); main reads it before any window exists.
class CommandLineInfo {
public:
    enum class RunMode : std::int32_t { none = 0, master = 1, slave = 2 };
    enum class ServiceMode : std::int32_t { none = 0, live = 1, playback = 2, storageFile = 3 };
    enum class WindowMode : std::int32_t { normal = 0, full = 1, max = 2, min = 3, hide = 4, custom = 5 };

    static constexpr std::string_view kPasswordSwitchWarning =
        "password switches are ignored; use /passwd-file:";
    static constexpr std::int32_t kDefaultLayout = 16;

    // Every argument after argv[0], in order; null entries are skipped.
    void parse(std::span<const char* const> arguments);
    // One argument as it stands on the command line, its "/" or "-" included.
    void parseArgument(std::string_view argument);

    RunMode runMode() const { return _runMode; }
    ServiceMode serviceMode() const { return _serviceMode; }
    WindowMode windowMode() const { return _windowMode; }
    bool secondaryMonitor() const { return _secondaryMonitor; }
    const std::string& user() const { return _user; }
    // The files holding the program's and the site's password; empty when not given.
    const std::string& passwordFile() const { return _passwordFile; }
    const std::string& sitePasswordFile() const { return _sitePasswordFile; }
    const std::string& siteId() const { return _siteId; }
    const std::string& siteMac() const { return _siteMac; }
    const std::string& siteName() const { return _siteName; }
    const std::string& siteAddress() const { return _siteAddress; }
    const std::string& siteUser() const { return _siteUser; }
    const std::string& storageFile() const { return _storageFile; }
    std::int32_t sitePort() const { return _sitePort; }
    std::int32_t x() const { return _x; }
    std::int32_t y() const { return _y; }
    std::int32_t cx() const { return _cx; }
    std::int32_t cy() const { return _cy; }
    // 0-based: the number given minus 1, so a missing number gives -1.
    std::int32_t camera() const { return _camera; }
    // The tile count as given, also one that is no layout of the screen.
    std::int32_t layout() const { return _layout; }
    // Unset unless a "/time:" value held six numbers making a real moment; a value that does
    // not leaves the moment as it was.
    const foundation::DateTime& time() const { return _time; }

    // "/login-fd:"'s value as given; empty when not given.
    const std::string& loginDescriptor() const { return _loginDescriptor; }
    // The login handed over on that descriptor, when main took one.
    const std::optional<HandedLogin>& handedLogin() const { return _handedLogin; }
    void setHandedLogin(HandedLogin login) { _handedLogin = std::move(login); }
    void forgetHandedLogin() { _handedLogin.reset(); }

    // The login uses the command line's credentials (the handed-over login included) once.
    void forgetCredentials();

    // What the parse refused, one text per refusal, for the debug log and stderr.
    const std::vector<std::string>& warnings() const { return _warnings; }

private:
    void parseSwitch(std::size_t index, std::string_view value);
    void parsePlain(std::string_view argument);
    void warnOnce(std::string_view text);

    RunMode _runMode = RunMode::none;
    ServiceMode _serviceMode = ServiceMode::none;
    WindowMode _windowMode = WindowMode::normal;
    bool _secondaryMonitor = false;
    std::string _user;
    std::string _passwordFile;
    std::string _siteId;
    std::string _siteMac;
    std::string _siteName;
    std::string _siteAddress;
    std::string _siteUser;
    std::string _sitePasswordFile;
    std::string _storageFile;
    std::string _loginDescriptor;
    std::optional<HandedLogin> _handedLogin;
    std::int32_t _sitePort = 0;
    std::int32_t _x = 0;
    std::int32_t _y = 0;
    std::int32_t _cx = 0;
    std::int32_t _cy = 0;
    std::int32_t _camera = 0;
    std::int32_t _layout = kDefaultLayout;
    foundation::DateTime _time;
    std::vector<std::string> _warnings;
};

// The moment of a "/time:" value: "%4d-%02d-%02d %02d:%02d:%02d" as the C runtime reads it,
// inside one pair of double quotes or none; unset unless all six numbers were read and make a
// valid local date and time (offset 0).
foundation::DateTime parseCommandLineTime(std::string_view value);

// Whether path names a storage file: it ends in "strg" or "strgx", in any case, with or without a
// dot before.
bool isStorageFileName(std::string_view path);

// The C runtime's decimal conversion (atoi): leading blanks, a sign, the leading digits; 0 when
// there are none. A number beyond the int range stops at its end instead of overflowing.
std::int32_t parseLeadingInt(std::string_view text);

}  // namespace monitor
