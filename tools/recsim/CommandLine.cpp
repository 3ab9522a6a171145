/*
 * Reads the simulator's command line into one CommandLine value and finds the login password.
 * parseCommandLine goes over the arguments once, checks each value as it meets it, and leaves the
 * rules that tie options together to the end, so options may come in any order. Values that break
 * a rule, switches refused by applySwitches and a refused password file all surface as
 * UsageException. The password is not read while parsing: readPassword does that from the parsed
 * result and an environment value its caller supplies.
 */
#include "tools/recsim/CommandLine.h"

#include <charconv>

#include "tools/common/PasswordFile.h"

namespace recsim {

// Hands where on unchanged; taking the location in here would name this constructor for every
// throw.
UsageException::UsageException(std::string_view message, std::source_location where) noexcept
    : Exception("UsageException", 0, message, where) {}

namespace {

// Accepts the text only if all of it is one decimal number within the inclusive limits; "12x",
// "+5" and a number too large for long are refused. The callers narrow the result to int or
// uint16_t, so limits passed here must fit the target type.
long parseNumber(std::string_view option, std::string_view text, long lowest, long highest) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw UsageException(std::string(option) + " takes a whole number from " + std::to_string(lowest) +
                             " to " + std::to_string(highest) + ", not '" + std::string(text) + "'");
    }
    return value;
}

// A factor from 0 to 64, with a fraction if need be.
double parsePace(std::string_view option, std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range is written as a negated "inside" test because from_chars also reads "nan". Each
    // comparison with NaN is false, so this form refuses it, while "value < 0 || value > 64" would
    // let it through. "inf" fails the upper limit; "0.5" and "1e1" are accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(value >= 0 && value <= 64)) {
        throw UsageException(std::string(option) + " takes a factor from 0 to 64, not '" + std::string(text) +
                             "'");
    }
    return value;
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view usageText() {
    return "usage: recsim [--recorders R] [--base-port P] [--duration S] [--user NAME]\n"
           "              [--password-file FILE] [--scenario I:SWITCH[=VALUE][,...]]... [--trace]\n"
           "              [--cameras N] [--stream FILE] [--camera-streams PREFIX] [--unpaced]\n"
           "              [--playback-stream FILE] [--pace F]\n"
           "              [--events-to PORT [--event-interval MS] [--event-count N]]\n"
           "Serves R simulated recorders (default 1, at most 256) on 127.0.0.1, each on the ports\n"
           "p, p+1, p+2 (live, playback, setup). --base-port 0 (the default) lets the system choose\n"
           "three consecutive free ports per recorder; otherwise recorder i uses P+3i to P+3i+2.\n"
           "Prints 'recorder <i> live=<p> playback=<p+1> setup=<p+2>' per recorder, then 'ready'.\n"
           "Ends after --duration seconds (default 600, at most 3600) or on SIGTERM/SIGINT.\n"
           "The user is 'admin' unless --user says otherwise; the password is the first line of\n"
           "--password-file (mode 0600), else $TORVO_PASSWORD, else '1234'. It is never taken from\n"
           "the command line. --trace prints every connection's transcript as it happens.\n"
           "The live port streams N cameras (default 4, at most 16) of the Annex-B stream FILE\n"
           "with its .info sidecar (default build/fixtures/cam704.264 of the checkout, made by\n"
           "tools/fixtures/make-fixtures.sh cam704), paced at the stream's frame rate unless\n"
           "--unpaced. --camera-streams PREFIX gives every camera a stream of its own instead:\n"
           "camera c of recorder r sends PREFIX<r*N+c+1>.264; for PREFIX build/fixtures/cam-solid,\n"
           "16 streams are made by tools/fixtures/make-fixtures.sh cam-solid{1..16}.\n"
           "The playback port serves the default recordings (storages REC0, RO1, ARC2 over\n"
           "2013-05-01/02) with sections of the stream FILE (default build/fixtures/cam352.264,\n"
           "made by tools/fixtures/make-fixtures.sh cam352), played at speed x F times real time\n"
           "(default 1); --pace 0 sends as fast as the socket takes.\n"
           "The setup port shows the recorder's menu from build/fixtures/setup-tiles.pngs (made by\n"
           "tools/fixtures/make-fixtures.sh setup-tiles); without it the screen is blank.\n"
           "TORVO_FIXTURES_DIR in the environment names another folder than build/fixtures.\n"
           "A default fixture that is missing is named at start with the command that makes it.\n"
           "--events-to PORT sends each recorder's events (motion on each camera in turn, a sensor,\n"
           "a video loss) as datagrams to 127.0.0.1:PORT every --event-interval MS (default 2000),\n"
           "--event-count N per recorder (default: until the simulator stops).\n"
           "Switches: docs/recorder-simulator.md.\n";
}

// Expects the arguments without the program name, since the first entry is already treated as an
// option. A repeated option replaces the earlier value, except --scenario, which collects.
CommandLine parseCommandLine(std::span<const char* const> arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Captures i by reference and moves it, so each call consumes one argument. A branch must
        // call it exactly once if its option takes a value, and not at all for a flag such as
        // --trace.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= arguments.size()) {
                throw UsageException(std::string(option) + " needs a value");
            }
            return arguments[++i];
        };
        if (option == "--recorders") {
            result.recorders = static_cast<int>(parseNumber(option, value(), 1, kMostCommandLineRecorders));
        } else if (option == "--base-port") {
            result.basePort = static_cast<std::uint16_t>(parseNumber(option, value(), 0, 65535));
        } else if (option == "--duration") {
            result.durationSeconds = static_cast<int>(parseNumber(option, value(), 1, kLongestDuration));
        } else if (option == "--user") {
            // Held in a local because it is used twice; a second value() would take the next
            // argument.
            const std::string_view user = value();
            if (user.empty()) {
                throw UsageException("--user needs a name");
            }
            result.user = std::string(user);
        } else if (option == "--password-file") {
            // Only the path is kept; the file is first opened by readPassword.
            result.passwordFile = std::string(value());
        } else if (option == "--password") {
            throw UsageException(
                "passwords are not taken from the command line: use --password-file or TORVO_PASSWORD");
        } else if (option == "--scenario") {
            const std::string_view text = value();
            // The first colon separates the recorder, so the switches may contain further colons.
            const std::size_t colon = text.find(':');
            if (colon == std::string_view::npos) {
                throw UsageException("--scenario takes I:SWITCHES, not '" + std::string(text) + "'");
            }
            // The limit is the highest index possible at all, because --recorders may still
            // follow. The comparison with the real count comes after the loop.
            const int recorder = static_cast<int>(
                parseNumber("--scenario", text.substr(0, colon), 0, kMostCommandLineRecorders - 1));
            const std::string switches(text.substr(colon + 1));
            // A throwaway Scenario: the switches are applied to it only to have mistakes reported
            // now, together with the option's text. What is stored is the text itself.
            Scenario check;
            try {
                applySwitches(check, switches);
            } catch (const ScenarioException& error) {
                throw UsageException(std::string("--scenario ") + std::string(text) + ": " +
                                     error.getMessage());
            }
            result.scenarios.emplace_back(recorder, switches);
        } else if (option == "--cameras") {
            result.cameras = static_cast<int>(parseNumber(option, value(), 1, kMostCameras));
        } else if (option == "--stream") {
            const std::string_view stream = value();
            if (stream.empty()) {
                throw UsageException("--stream needs a file");
            }
            result.stream = std::string(stream);
        } else if (option == "--camera-streams") {
            const std::string_view prefix = value();
            if (prefix.empty()) {
                throw UsageException("--camera-streams needs a file prefix");
            }
            result.cameraStreamPrefix = std::string(prefix);
        } else if (option == "--playback-stream") {
            const std::string_view stream = value();
            if (stream.empty()) {
                throw UsageException("--playback-stream needs a file");
            }
            result.playbackStream = std::string(stream);
        } else if (option == "--pace") {
            result.pace = parsePace(option, value());
        } else if (option == "--unpaced") {
            result.unpaced = true;
        } else if (option == "--events-to") {
            // Unlike --base-port, 0 is refused: a datagram needs a real port to go to.
            result.eventsTo = static_cast<std::uint16_t>(parseNumber(option, value(), 1, 65535));
        } else if (option == "--event-interval") {
            result.eventIntervalMs = static_cast<int>(parseNumber(option, value(), 1, 3600000));
        } else if (option == "--event-count") {
            result.eventCount = static_cast<int>(parseNumber(option, value(), 0, 100000000));
        } else if (option == "--trace") {
            result.trace = true;
        } else if (option == "--help" || option == "-h") {
            // Does not end the loop, so a mistake elsewhere on the line still throws even when
            // help was asked for.
            result.help = true;
        } else {
            throw UsageException("unknown option '" + std::string(option) + "'");
        }
    }
    // Each recorder takes three ports, so the last one used is P+3R-1: base 65530 with 2 recorders
    // ends at 65535 and fits, with 3 it would end at 65538. The sum is computed as int and does
    // not wrap at 16 bits. Base 0 is exempt because the system then picks the ports.
    if (result.basePort != 0 && result.basePort + 3 * result.recorders - 1 > 65535) {
        throw UsageException("--base-port " + std::to_string(result.basePort) + " leaves no room for " +
                             std::to_string(result.recorders) + " recorders below port 65536");
    }
    for (const auto& [recorder, switches] : result.scenarios) {
        // Recorders count from 0, so with --recorders 2 the numbers 0 and 1 pass and 2 is refused.
        if (recorder >= result.recorders) {
            throw UsageException("--scenario names recorder " + std::to_string(recorder) +
                                 ", but there are only " + std::to_string(result.recorders));
        }
    }
    return result;
}

std::string readPasswordFile(const std::string& path) {
    // The tools' one reader, so that the mode check and the wiping live in one place; its refusal
    // is a usage error of this program.
    try {
        return tools::readPasswordFile(path);
    } catch (const tools::PasswordFileException& refused) {
        // Carries the reader's message over, so a caller has one exception type to handle for a
        // bad option and a refused file.
        throw UsageException(refused.getMessage());
    }
}

// The file wins over the environment, and the environment over the default. A named file that is
// refused throws instead of falling back to the next source.
std::string readPassword(const CommandLine& commandLine, const char* environmentValue) {
    if (commandLine.passwordFile) {
        return readPasswordFile(*commandLine.passwordFile);
    }
    // Only null means "not set". A variable that is set but empty gives an empty password, not the
    // default.
    if (environmentValue != nullptr) {
        return environmentValue;
    }
    return std::string(kDefaultPassword);
}

}  // namespace recsim
