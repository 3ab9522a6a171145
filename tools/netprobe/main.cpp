// netprobe: talks to recorders from the command line, without windows. Subcommands:
//   live     connect to live ports and report frames per camera
// Passwords come from --password-file (mode 0600) or $TORVO_PASSWORD, never from the arguments.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/PasswordFile.h"
#include "tools/netprobe/LiveProbe.h"

namespace {

constexpr const char* kUsage =
    "usage: netprobe live --target HOST:PORT [--target HOST:PORT]... [--user NAME]\n"
    "                     [--password-file FILE] [--seconds N]\n"
    "       netprobe --help\n"
    "\n"
    "live      connects to the recorders' live ports (up to 64), asks for all their cameras and\n"
    "          prints frames per second, kbit/s and key frames per second per camera each\n"
    "          second, then a summary; exits 1 when a camera delivered nothing or a session\n"
    "          closed, 2 on a usage error.\n"
    "--target  a recorder's live port, repeatable\n"
    "--user    the login name (default admin)\n"
    "--password-file  a file (mode 0600) whose first line is the password; without it the\n"
    "          password comes from the environment variable TORVO_PASSWORD, else it is empty.\n"
    "          Passwords are never taken from the command line.\n"
    "--seconds how long to watch (default 10)\n";

struct Usage {
    std::string message;
};

std::pair<std::string, std::uint16_t> parseTarget(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        throw Usage{"--target wants HOST:PORT, not '" + std::string(text) + "'"};
    }
    int port = 0;
    for (char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) {
            throw Usage{"bad port in --target '" + std::string(text) + "'"};
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        throw Usage{"bad port in --target '" + std::string(text) + "'"};
    }
    return {std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

int runLive(const std::vector<std::string_view>& arguments) {
    std::vector<std::pair<std::string, std::uint16_t>> targets;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    netprobe::LiveOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= arguments.size()) {
                throw Usage{std::string(option) + " needs a value"};
            }
            return arguments[++i];
        };
        if (option == "--target") {
            targets.push_back(parseTarget(value()));
        } else if (option == "--user") {
            user = std::string(value());
        } else if (option == "--password-file") {
            passwordFile = std::string(value());
        } else if (option == "--password") {
            throw Usage{
                "passwords are not taken from the command line: use --password-file or TORVO_PASSWORD"};
        } else if (option == "--seconds") {
            const std::string text(value());
            options.seconds = std::atoi(text.c_str());
            if (options.seconds < 1 || options.seconds > 86400) {
                throw Usage{"--seconds wants 1 to 86400"};
            }
        } else {
            throw Usage{"unknown option " + std::string(option)};
        }
    }
    if (targets.empty() || targets.size() > 64) {
        throw Usage{"live needs 1 to 64 --target options"};
    }
    std::string password = tools::readPassword(passwordFile ? &*passwordFile : nullptr, "TORVO_PASSWORD", "");
    for (const auto& [host, port] : targets) {
        options.targets.emplace_back(host, port, user, password);
    }
    explicit_bzero(password.data(), password.size());
    return netprobe::runLiveProbe(options, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(kUsage, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    try {
        if (arguments[0] == "live") {
            return runLive(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
        }
        throw Usage{"unknown subcommand " + std::string(arguments[0])};
    } catch (const Usage& usage) {
        std::fprintf(stderr, "netprobe: %s\n%s", usage.message.c_str(), kUsage);
        return 2;
    } catch (const tools::PasswordFileException& e) {
        std::fprintf(stderr, "netprobe: %s\n", e.getMessage());
        return 2;
    }
}
