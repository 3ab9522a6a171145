#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Exception.h"
#include "tools/recsim/Simulator.h"

namespace recsim {

// A command line or password source the recsim program cannot use; the message says why.
class UsageException : public foundation::Exception {
public:
    explicit UsageException(std::string_view message,
                            std::source_location where = std::source_location::current()) noexcept;
};

inline constexpr int kDefaultDuration = 600;
inline constexpr int kLongestDuration = 3600;
inline constexpr int kMostCommandLineRecorders = 256;

// The recsim program's options. Passwords never come from here: see readPassword.
struct CommandLine {
    int recorders = 1;
    std::uint16_t basePort = 0;
    int durationSeconds = kDefaultDuration;
    bool trace = false;
    bool help = false;
    std::string user{kDefaultUser};
    std::optional<std::string> passwordFile;
    // The live service: cameras per recorder, the stream they send (nullopt: the default
    // stream when it exists), and pacing.
    int cameras = kDefaultCameras;
    std::optional<std::string> stream;
    std::string cameraStreamPrefix;  // empty: every camera sends the one stream
    bool unpaced = false;
    // The playback service: the stream of the default recordings' sections (nullopt: the default
    // stream when it exists) and the pace of its streams (0: as fast as the socket takes them).
    std::optional<std::string> playbackStream;
    double pace = 1.0;
    // (recorder, switches) in the order given; each text has been checked.
    std::vector<std::pair<int, std::string>> scenarios;
    // Event datagrams to 127.0.0.1:eventsTo (EventEmitter.h): every interval, up to a count per
    // recorder (nullopt: until the simulator stops).
    std::optional<std::uint16_t> eventsTo;
    int eventIntervalMs = 2000;
    std::optional<int> eventCount;
};

// Parses the arguments after the program name; UsageException on anything it cannot use.
CommandLine parseCommandLine(std::span<const char* const> arguments);

// The recorders' password: the first line of --password-file (a regular file that only its
// owner may read or write, such as mode 0600), else the value of TORVO_PASSWORD (passed in as
// environmentValue, nullptr when unset), else kDefaultPassword.
std::string readPassword(const CommandLine& commandLine, const char* environmentValue);
// tools::readPasswordFile (tools/common/PasswordFile.h), refusing with UsageException.
std::string readPasswordFile(const std::string& path);

// The --help text.
std::string_view usageText();

}  // namespace recsim
