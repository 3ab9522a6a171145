// netprobe: talks to recorders from the command line, without windows. Subcommands:
//   live      connect to live ports and report frames per camera
//   playback  list a recorder's storages and recordings and play an interval of one camera
//   local     the same for a storage of this machine: a container, a ".strgx" file or a raw disk
//   setup     show a recorder's setup screen, send keys, upgrade, export and import settings
// Passwords come from --password-file (mode 0600) or $TORVO_PASSWORD, never from the arguments.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/PasswordFile.h"
#include "tools/netprobe/LiveProbe.h"
#include "tools/netprobe/PlaybackProbe.h"
#include "tools/netprobe/SetupProbe.h"

namespace {

// Turns the command line into an options object for one of four probes and passes the probe's
// result back as the exit code. main picks a parser by the first word, and each parser walks its
// arguments with one index that the value helpers move forward, so an option and its value are
// consumed together. Checks that tie several options together wait until the walk is over, and a
// password is read only after them. Bad input is thrown as Usage from any depth and ends in main
// as exit code 2, before a probe has started.
constexpr const char* kUsage =
    "usage: netprobe live --target HOST:PORT [--target HOST:PORT]... [--user NAME]\n"
    "                     [--password-file FILE] [--seconds N]\n"
    "       netprobe playback --target HOST:PORT --from \"YYYY-MM-DD hh:mm:ss\"\n"
    "                     --to \"YYYY-MM-DD hh:mm:ss\" [--camera N] [--storage NAME]\n"
    "                     [--dump FILE] [--user NAME] [--password-file FILE] [--seconds N]\n"
    "       netprobe local --path PATH [--drives PATH[,PATH...]] [--camera N --from\n"
    "                     \"YYYY-MM-DD hh:mm:ss\" --to \"YYYY-MM-DD hh:mm:ss\" --dump FILE]\n"
    "                     [--events MASK] [--text TEXT [--case]] [--seconds N]\n"
    "       netprobe setup --target HOST:PORT [--input KEYS] [--upgrade PKG]\n"
    "                     [--export KIND FILE] [--import FILE] [--user NAME]\n"
    "                     [--password-file FILE] [--seconds N]\n"
    "       netprobe --help\n"
    "\n"
    "live      connects to the recorders' live ports (up to 64), asks for all their cameras and\n"
    "          prints frames per second, kbit/s and key frames per second per camera each\n"
    "          second, then a summary; exits 1 when a camera delivered nothing or a session\n"
    "          closed, 2 on a usage error.\n"
    "playback  logs in to a recorder's playback port, prints its storages, its recording\n"
    "          calendar and the time table of the interval, plays the interval on the camera\n"
    "          and prints the play type, the frame count, frames per second, the first and\n"
    "          last position and the stop reason; exits 1 when the session failed, no stop\n"
    "          came in time, the play ended with an error reason, the camera delivered no\n"
    "          frame or the dump could not be written, 2 on a usage error.\n"
    "local     opens a storage of this machine with the local playback client and prints\n"
    "          every message it posts, the calendars, the time table and the sections, one\n"
    "          event page and one text-in page; with --from and --to it then plays the interval\n"
    "          on the camera as playback does; exits 1 when the open failed, no stop came in\n"
    "          time or the play ended badly, 2 on a usage error. A storage has no password.\n"
    "--path    local: a container file, a \".strgx\" storage-group file, or a raw recorder\n"
    "          disk \"\\\\.\\PHYSICALDRIVEn\", the n-th drive of the drive list\n"
    "--drives  local: the drive list, in place of the machine's disks (disk images allowed)\n"
    "--events  local: the event types of the event page (Motion 1, Sensor 2, VideoLoss 4,\n"
    "          TextIn 8, Panic 16, GravitySensor 32; default 63)\n"
    "--text    local: the text the text-in page searches for (default: every line)\n"
    "--case    local: the text matches only in its case\n"
    "setup     logs in to a recorder's setup port and prints every message: the screen size\n"
    "          and tiles, then the exchanges asked for; exits 1 when one failed, 2 on a usage\n"
    "          error. The recorder starts an exchange by its own key: U upgrade, E/C/X export\n"
    "          of kind 0/1/2, I import (the probe presses them).\n"
    "--input   setup: sends each character as a key press\n"
    "--upgrade setup: sends the package file as the control does and waits for the result\n"
    "--export  setup: KIND 0, 1 or 2; writes the recorder's settings file to FILE\n"
    "--import  setup: sends FILE as the recorder's settings\n"
    "--target  a recorder's port (live: repeatable; playback, setup: once)\n"
    "--user    the login name (default admin)\n"
    "--password-file  a file (mode 0600) whose first line is the password; without it the\n"
    "          password comes from the environment variable TORVO_PASSWORD, else it is empty.\n"
    "          Passwords are never taken from the command line.\n"
    "--seconds live: how long to watch (default 10); playback: the longest the probe may\n"
    "          take (default 120)\n"
    "--camera  the camera to play, 0 to 31 (default 0)\n"
    "--storage the storage to play from (default the first the recorder lists)\n"
    "--dump    writes the camera's coded video frames back to back into FILE\n";

// Thrown by value and caught by type in main. It does not derive from std::exception, so a handler
// for that class would miss it.
struct Usage {
    std::string message;
};

// Splits at the last colon, so the host may hold colons itself: "::1:8000" gives host "::1" and
// port 8000. Brackets are not removed, and an empty host (colon at 0) is refused.
std::pair<std::string, std::uint16_t> parseTarget(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        throw Usage{"--target wants HOST:PORT, not '" + std::string(text) + "'"};
    }
    int port = 0;
    for (char c : text.substr(colon + 1)) {
        // The bound is tested before the next digit is added, so port is at most 65535 when it is
        // multiplied and the int cannot overflow however many digits follow. In "999999" the fifth
        // digit makes 99999 and the sixth is refused.
        if (c < '0' || c > '9' || port > 65535) {
            throw Usage{"bad port in --target '" + std::string(text) + "'"};
        }
        port = port * 10 + (c - '0');
    }
    // Catches what the loop lets through: an empty port, where the loop never runs and port stays
    // 0, a plain "0", and a value that passes the limit on its last digit, such as 65536.
    if (port < 1 || port > 65535) {
        throw Usage{"bad port in --target '" + std::string(text) + "'"};
    }
    return {std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

// The options both subcommands take.
struct CommonOptions {
    // Kept in command-line order, duplicates included. How many are allowed differs by subcommand,
    // so the parsers check the count after their walk.
    std::vector<std::pair<std::string, std::uint16_t>> targets;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    // Stays empty when the option is absent, so that value_or in the parsers can keep the default
    // of the probe's own options.
    std::optional<int> seconds;

    // Takes the option at arguments[i] when it is a common one, moving i past its value.
    bool take(const std::vector<std::string_view>& arguments, std::size_t& i) {
        // A view of the text, not a reference to the position, so it still names the option in an
        // error after valueOf has moved i on to the value.
        const std::string_view option = arguments[i];
        if (option == "--target") {
            targets.push_back(parseTarget(valueOf(arguments, i)));
        } else if (option == "--user") {
            user = std::string(valueOf(arguments, i));
        } else if (option == "--password-file") {
            passwordFile = std::string(valueOf(arguments, i));
        } else if (option == "--password") {
            // Has its own branch so that the user is pointed to the other two ways instead of
            // reading "unknown option". The value that follows is neither read nor printed.
            throw Usage{
                "passwords are not taken from the command line: use --password-file or TORVO_PASSWORD"};
        } else if (option == "--seconds") {
            seconds = number(option, valueOf(arguments, i), 1, 86400);
        } else {
            // i has not moved here, so the caller can compare the same argument with its own
            // options.
            return false;
        }
        return true;
    }

    // A null pointer tells the reader that no file was named. The caller gets a string of its own
    // and has to wipe it after use; a PasswordFileException passes through the parsers up to main.
    std::string password() const {
        return tools::readPassword(passwordFile ? &*passwordFile : nullptr, "TORVO_PASSWORD", "");
    }

    // Leaves i on the value, and the caller's ++i then steps to the next option. The next argument
    // is taken whatever it looks like: "--user --seconds" makes "--seconds" the user name. An
    // option at the very end throws.
    static std::string_view valueOf(const std::vector<std::string_view>& arguments, std::size_t& i) {
        if (i + 1 >= arguments.size()) {
            throw Usage{std::string(arguments[i]) + " needs a value"};
        }
        return arguments[++i];
    }

    // Both limits are inclusive. from_chars skips no blanks and takes no plus sign, and the end
    // test demands that the whole text was used, so "10s" is refused although it starts with a
    // number. Empty text and a number too large for int come back as an error code and give the
    // same message.
    static int number(std::string_view option, std::string_view text, int low, int high) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
            throw Usage{std::string(option) + " wants " + std::to_string(low) + " to " +
                        std::to_string(high)};
        }
        return value;
    }
};

foundation::DateTime parseDateTime(std::string_view option, std::string_view text) {
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    char tail = 0;
    // sscanf needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    // The final %c detects trailing text: a right value converts 6 fields, "2013-05-01 10:00:00x"
    // converts 7, and a bare date stops at 3. The widths are upper limits only, so "2013-5-1
    // 9:0:0" is accepted too.
    const int fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour,
                                   &minute, &second, &tail);
    if (fields != 6 || year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        throw Usage{std::string(option) + " wants \"YYYY-MM-DD hh:mm:ss\", not '" + copy + "'"};
    }
    return foundation::DateTime(year, month, day, hour, minute, second);
}

// Live has no options of its own, so an argument that take declines is an error at once.
int runLive(const std::vector<std::string_view>& arguments) {
    CommonOptions common;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!common.take(arguments, i)) {
            throw Usage{"unknown option " + std::string(arguments[i])};
        }
    }
    if (common.targets.empty() || common.targets.size() > 64) {
        throw Usage{"live needs 1 to 64 --target options"};
    }
    netprobe::LiveOptions options;
    options.seconds = common.seconds.value_or(options.seconds);
    std::string password = common.password();
    for (const auto& [host, port] : common.targets) {
        // One login serves all targets; there is no way to give a user or password per recorder.
        options.targets.emplace_back(host, port, common.user, password);
    }
    // Has to stand after the last use of password and before the probe, which may run for a long
    // time. Unlike a plain memset, explicit_bzero is not dropped by the optimizer when the string
    // is not read again.
    explicit_bzero(password.data(), password.size());
    return netprobe::runLiveProbe(options, stdout);
}

// Offers each argument to the common options first and then tries its own. A repeated option other
// than --target replaces the earlier value.
int runPlayback(const std::vector<std::string_view>& arguments) {
    CommonOptions common;
    netprobe::PlaybackOptions options;
    std::optional<foundation::DateTime> from;
    std::optional<foundation::DateTime> to;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (common.take(arguments, i)) {
            continue;
        }
        const std::string_view option = arguments[i];
        if (option == "--from") {
            from = parseDateTime(option, CommonOptions::valueOf(arguments, i));
        } else if (option == "--to") {
            to = parseDateTime(option, CommonOptions::valueOf(arguments, i));
        } else if (option == "--camera") {
            options.camera = CommonOptions::number(option, CommonOptions::valueOf(arguments, i), 0, 31);
        } else if (option == "--storage") {
            options.storage = std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--dump") {
            options.dumpPath = std::string(CommonOptions::valueOf(arguments, i));
        } else {
            throw Usage{"unknown option " + std::string(option)};
        }
    }
    if (common.targets.size() != 1) {
        throw Usage{"playback needs one --target"};
    }
    // The two presence tests come first, so the dereferences are reached only when both times
    // exist. Equal times pass; only an end before the start is refused.
    if (!from || !to || to->lessThan(*from)) {
        throw Usage{"playback needs --from and --to, --from not after --to"};
    }
    options.interval = foundation::Interval(*from, *to);
    options.seconds = common.seconds.value_or(options.seconds);
    std::string password = common.password();
    // Index 0 is valid because the count was checked to be exactly one above.
    options.target =
        network::SessionTarget(common.targets[0].first, common.targets[0].second, common.user, password);
    explicit_bzero(password.data(), password.size());
    return netprobe::runPlaybackProbe(options, stdout);
}

// Uses only the static helpers of CommonOptions, not its take, because that would accept login
// options. This is why --seconds is parsed here again, with the same range of 1 to 86400; keep the
// two in step.
int runLocal(const std::vector<std::string_view>& arguments) {
    netprobe::LocalOptions options;
    std::optional<foundation::DateTime> from;
    std::optional<foundation::DateTime> to;
    std::optional<std::string> path;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        if (option == "--path") {
            path = std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--drives") {
            std::vector<std::string> drives;
            const std::string_view list = CommonOptions::valueOf(arguments, i);
            std::size_t at = 0;
            // Splits at commas and drops empty parts. find gives npos when no comma is left, and
            // min turns that into the list's size. For "a,b" the parts run from 0 to 1 and from 2
            // to 3, then at becomes 4 and the loop ends; "a,,b" gives the same two drives.
            while (at <= list.size()) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at) {
                    drives.emplace_back(list.substr(at, comma - at));
                }
                at = comma + 1;
            }
            // Assigns rather than appends, so a second --drives replaces the first list.
            options.drives = std::move(drives);
        } else if (option == "--from") {
            from = parseDateTime(option, CommonOptions::valueOf(arguments, i));
        } else if (option == "--to") {
            to = parseDateTime(option, CommonOptions::valueOf(arguments, i));
        } else if (option == "--camera") {
            options.camera = CommonOptions::number(option, CommonOptions::valueOf(arguments, i), 0, 31);
        } else if (option == "--dump") {
            options.dumpPath = std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--events") {
            // The mask is the sum of the event values in the usage text: 3 asks for Motion and
            // Sensor, 63 for all six. The range check keeps it from being negative before the
            // cast.
            options.eventMask = static_cast<std::uint32_t>(
                CommonOptions::number(option, CommonOptions::valueOf(arguments, i), 0, 63));
        } else if (option == "--text") {
            options.text = std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--case") {
            // A bare flag: it must not call valueOf, or it would swallow the next option.
            options.caseSensitive = true;
        } else if (option == "--seconds") {
            options.seconds = CommonOptions::number(option, CommonOptions::valueOf(arguments, i), 1, 86400);
        } else if (option == "--target" || option == "--user" || option == "--password-file" ||
                   option == "--password") {
            // Named here only for a clearer message than "unknown option"; the throw comes before
            // a value is looked at.
            throw Usage{std::string(option) + " belongs to the recorder subcommands: a storage has no login"};
        } else {
            throw Usage{"unknown option " + std::string(option)};
        }
    }
    if (!path) {
        throw Usage{"local needs --path"};
    }
    options.path = *path;
    // Either both times or neither. Once the first test has passed, a present from means a present
    // to, so *to can be read here and below.
    if (from.has_value() != to.has_value() || (from && to->lessThan(*from))) {
        throw Usage{"local plays with both --from and --to, --from not after --to"};
    }
    // Without times options.interval is left as it was, and --dump is refused because the dumped
    // frames come from playing an interval.
    if (from) {
        options.interval = foundation::Interval(*from, *to);
    } else if (options.dumpPath) {
        throw Usage{"--dump needs --from and --to"};
    }
    return netprobe::runLocalProbe(options, stdout);
}

int runSetup(const std::vector<std::string_view>& arguments) {
    CommonOptions common;
    netprobe::SetupOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (common.take(arguments, i)) {
            continue;
        }
        const std::string_view option = arguments[i];
        if (option == "--input") {
            // Appends, so "--input U --input E" sends "UE". The other options of this subcommand
            // keep one value, the last given.
            options.inputs += std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--upgrade") {
            options.upgradePath = std::string(CommonOptions::valueOf(arguments, i));
        } else if (option == "--export") {
            // The kind is read in a statement of its own because both reads move i. As two
            // arguments of one make_pair call their order would be unspecified, and the file name
            // could be taken for the kind.
            const int kind = CommonOptions::number(option, CommonOptions::valueOf(arguments, i), 0, 2);
            options.exportTo = std::make_pair(kind, std::string(CommonOptions::valueOf(arguments, i)));
        } else if (option == "--import") {
            options.importPath = std::string(CommonOptions::valueOf(arguments, i));
        } else {
            throw Usage{"unknown option " + std::string(option)};
        }
    }
    if (common.targets.size() != 1) {
        throw Usage{"setup needs one --target"};
    }
    options.seconds = common.seconds.value_or(options.seconds);
    std::string password = common.password();
    options.target =
        network::SessionTarget(common.targets[0].first, common.targets[0].second, common.user, password);
    // The target was built from password just above, so the wipe cannot move any earlier.
    explicit_bzero(password.data(), password.size());
    return netprobe::runSetupProbe(options, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lives as long as the process, so the parsers can pass them
    // around freely.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // The empty test must come first, since arguments[0] is read next. Help that was asked for
    // goes to stdout with 0; a missing subcommand gets the same text on stderr with 2. Help counts
    // only as the first word: after a subcommand it is an unknown option.
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(kUsage, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    try {
        if (arguments[0] == "live") {
            // The parser gets the arguments without the subcommand, so its index 0 is the first
            // option.
            return runLive(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        }
        if (arguments[0] == "playback") {
            return runPlayback(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        }
        if (arguments[0] == "local") {
            return runLocal(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        }
        if (arguments[0] == "setup") {
            return runSetup(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        }
        throw Usage{"unknown subcommand " + std::string(arguments[0])};
    } catch (const Usage& usage) {
        std::fprintf(stderr, "netprobe: %s\n%s", usage.message.c_str(), kUsage);
        return 2;
    } catch (const tools::PasswordFileException& e) {
        // Only the message is printed, without the usage text, because the options themselves were
        // accepted by then. The exit code is still 2, apart from the 1 of a failed probe.
        std::fprintf(stderr, "netprobe: %s\n", e.getMessage());
        return 2;
    }
}
