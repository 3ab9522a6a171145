// controlhost all: one control in one window goes through every road a monitoring program takes
// with a recorder: live view, playback with its searches, an MP4 backup and a remote setup
// session, then Cleanup. Each road prints its events under a header line; a summary line per
// road and one for the run end the output.
#include "tools/controlhost/AllRoads.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "control/automation/OleDate.h"
#include "tools/controlhost/Backup.h"
#include "tools/controlhost/HostSupport.h"
#include "tools/controlhost/Live.h"
#include "tools/controlhost/PlaybackCommands.h"
#include "tools/controlhost/SetupCommand.h"

namespace controlhost {

namespace {

// The setup menu of a recorder (640 x 480 on the simulated one) fits over the control.
constexpr int kAllWidth = 800;
constexpr int kAllHeight = 600;

// What the command line gave. Numbers and the user name start at their defaults, while the
// optionals stay empty until an option sets them, so parseAllOptions can tell a missing value from
// a given one. Once it has returned 0, from, to and both ports hold values, and runRoads
// dereferences them without asking again.
struct AllOptions {
    std::string host;
    int livePort = 0;
    std::optional<int> playbackPort, setupPort;
    int cameras = 4;
    int seconds = 3;
    std::optional<foundation::DateTime> from, to;
    int speed = 1;
    std::string mp4;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    // Holds only the setup steps and the screenshot while parsing; runRoads adds host, port and
    // user to its own copy.
    SetupRoadOptions setup;
};

// Accepts a whole decimal number from 1 to 65535 and leaves port untouched otherwise. The end
// pointer catches text without digits and trailing characters: "8001x" stops at the x and is
// refused.
bool parsePort(const char* text, std::optional<int>& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// Returns 2 so that a caller can print and leave in one statement. A null value drops both the
// value and the space before it.
int allUsageError(const char* what, const char* value) {
    std::fprintf(stderr, "controlhost all: %s%s%s\n%s", what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", allUsage());
    return 2;
}

// 0, or 2 with the reason printed.
int parseAllOptions(int argc, char** argv, AllOptions& options) {
    // argv[0] is the program and argv[1] the command word, so options start at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but comes last matches no branch below and ends as "unknown
        // option".
        const bool hasValue = i + 1 < argc;
        if (option == "--window" || takeSetupStep(argc, argv, i, options.setup)) {
            // --window is the only way: the setup menu is a window over the control.
        } else if (option == "--target" && hasValue) {
            // The index moves on to the value here, so argv[i] in the error line names the bad
            // value, not the option.
            if (!parseHostPort(argv[++i], options.host, options.livePort))
                return allUsageError("bad target", argv[i]);
        } else if ((option == "--playback-port" || option == "--setup-port") && hasValue) {
            if (!parsePort(argv[++i], option == "--setup-port" ? options.setupPort : options.playbackPort))
                return allUsageError("bad port", argv[i]);
        } else if (option == "--cameras" && hasValue) {
            // atoi gives 0 for text that is no number, and the range check after the loop refuses
            // 0. The same holds for --seconds and --speed.
            options.cameras = std::atoi(argv[++i]);
        } else if (option == "--seconds" && hasValue) {
            options.seconds = std::atoi(argv[++i]);
        } else if ((option == "--from" || option == "--to") && hasValue) {
            auto& time = option == "--from" ? options.from : options.to;
            time = parseRecorderTime(argv[++i]);
            if (!time)
                return allUsageError("bad time", argv[i]);
        } else if (option == "--speed" && hasValue) {
            options.speed = std::atoi(argv[++i]);
        } else if (option == "--mp4" && hasValue) {
            options.mp4 = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            options.setup.screenshot = argv[++i];
        } else if (option == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else {
            return allUsageError("unknown option", option.c_str());
        }
    }
    // An empty host stands for a missing --target, since livePort alone can't show it.
    if (options.host.empty() || !options.from || !options.to || options.mp4.empty())
        return allUsageError("needs --target, --from, --to and --mp4", nullptr);
    // The limit of 16 also keeps the camera count well inside the 16-bit value that runAll passes
    // to the control.
    if (options.cameras < 1 || options.cameras > 16 || options.seconds < 1 || options.speed < 1 ||
        options.speed > 64)
        return allUsageError("needs --cameras 1..16, --seconds 1 or more and --speed 1..64", nullptr);
    // A recorder serves live, playback and setup on three ports in a row.
    if (!options.playbackPort && options.livePort + 1 <= 65535)
        options.playbackPort = options.livePort + 1;
    // Live port 8000 gives 8001 and 8002. With 65534 playback gets 65535 but setup would pass the
    // end of the range, so it stays empty and the next check asks for it.
    if (!options.setupPort && options.livePort + 2 <= 65535)
        options.setupPort = options.livePort + 2;
    if (!options.playbackPort || !options.setupPort)
        return allUsageError(
            "the playback and setup ports follow the live port: give --playback-port and "
            "--setup-port",
            nullptr);
    return 0;
}

// The name isn't copied; runRoads fills it with string literals, which outlive the results.
struct RoadResult {
    const char* name;
    bool succeeded;
};

// The flush puts the header out before the road starts, even when stdout is a buffered pipe.
void beginRoad(const char* name) {
    std::printf("ROAD %s\n", name);
    std::fflush(stdout);
}

// Runs the four roads in order on the same control and returns how many failed. A failed road
// doesn't stop the later ones. The host must already have a control and a successful init, as the
// pointer is dereferenced at once.
int runRoads(HostWindow& host, const AllOptions& options, const std::string& secret) {
    velmora::IVelmora& control = *host.control();
    std::vector<RoadResult> results;

    beginRoad("live");
    LiveRoadOptions live;
    live.targets.push_back({options.host, options.livePort});
    live.cameras = options.cameras;
    live.seconds = options.seconds;
    live.layout = pageLayoutFor(options.cameras);
    live.user = options.user;
    results.push_back({"live", runLiveRoad(host, live, secret) == 0});

    beginRoad("playback");
    PlaybackRoadOptions playback;
    playback.host = options.host;
    // The cast loses nothing: parsePort and the default both keep the port at 65535 or less.
    playback.port = static_cast<std::uint16_t>(*options.playbackPort);
    playback.cameras = options.cameras;
    playback.from = *velmora::toOleDate(*options.from);
    playback.to = *velmora::toOleDate(*options.to);
    playback.speed = options.speed;
    playback.user = options.user;
    // This road reports success as true, unlike the other three, which return 0 for it.
    results.push_back({"playback", runPlaybackRoad(host, playback, secret)});

    beginRoad("backup");
    BackupRoadOptions backup;
    backup.host = options.host;
    // The backup goes through the playback port; it has none of its own.
    backup.port = *options.playbackPort;
    backup.from = *options.from;
    backup.to = *options.to;
    backup.output = options.mp4;
    backup.user = options.user;
    results.push_back({"backup", runBackupRoad(host, backup, secret) == 0});

    beginRoad("setup");
    SetupRoadOptions setupOptions = options.setup;
    setupOptions.host = options.host;
    setupOptions.port = *options.setupPort;
    setupOptions.user = options.user;
    {
        // The control is given a pointer to the events of this local object, so advise(nullptr)
        // has to come before the block ends and destroys it. An early return between the two calls
        // would leave the pointer behind.
        SetupRoad setup(host, setupOptions);
        control.advise(&setup.events());
        results.push_back({"setup", setup.run(secret) == 0});
        control.advise(nullptr);
    }

    int failed = 0;
    for (const RoadResult& result : results) {
        std::printf("RESULT %s %s\n", result.name, result.succeeded ? "ok" : "FAILED");
        failed += result.succeeded ? 0 : 1;
    }
    return failed;
}

}  // namespace

// The defaults named in this text repeat the initial values in AllOptions and have to change with
// them.
const char* allUsage() {
    return "  all                  one control in a window through every road with one recorder: live\n"
           "                       view, playback with its searches, an MP4 backup, a setup session\n"
           "      --target H:P     the recorder's live port; playback and setup are the next two\n"
           "      --playback-port P, --setup-port P  ports of a recorder that numbers them otherwise\n"
           "      --from T --to T  the stretch played and saved, \"YYYY-MM-DD HH:MM:SS\"\n"
           "      --mp4 F          the backup's MP4 file\n"
           "      --cameras N      cameras shown live and played (default 4)\n"
           "      --seconds S      how long to watch live at least (default 3)\n"
           "      --speed S        the play speed, 1 .. 64 (default 1)\n"
           "      --keys, --titles, --upgrade, --export, --import, --screenshot  as for setup\n"
           "      --user NAME, --password-file F  as for live\n"
           "      prints \"RESULT <road> ok|FAILED\" per road and exits 0 when every road succeeded\n";
}

// Exits with 2 for bad options or no password, 1 when the control, a check or a road failed, and 0
// otherwise.
int runAll(int argc, char** argv) {
    AllOptions options;
    if (const int usage = parseAllOptions(argc, argv, options); usage != 0)
        return usage;
    // Fetched before the window is created, so a missing password ends the run with nothing to
    // take down.
    const std::optional<std::string> secret = hostPassword(options.passwordFile);
    if (!secret)
        return allUsageError("no password: set TORVO_PASSWORD or give --password-file", nullptr);

    Checks checks;
    HostWindow host({true, kAllWidth, kAllHeight, "controlhost all"});
    velmora::IVelmora* control = host.control();
    if (!checks.expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    host.show();
    control->setMaxCameraCount(static_cast<std::int16_t>(options.cameras));
    control->setLayout(pageLayoutFor(options.cameras));
    int failedRoads = 0;
    // Without a successful init no road runs and failedRoads stays 0, so the outcome then rests on
    // checks.failed alone.
    if (host.init(checks))
        failedRoads = runRoads(host, options, *secret);
    // finish also gets checks, so the failure count is read only after it.
    host.finish(checks);
    const bool succeeded = checks.failed == 0 && failedRoads == 0;
    std::printf("ALL %s\n", succeeded ? "every road succeeded" : "FAILED");
    return succeeded ? 0 : 1;
}

}  // namespace controlhost
