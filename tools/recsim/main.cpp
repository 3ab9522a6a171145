// recsim: simulated recorders on 127.0.0.1 for tests and demonstrations.
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recsim/CommandLine.h"
#include "tools/recsim/EventEmitter.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace {

// Waits for SIGTERM or SIGINT (blocked in every thread) until the duration has passed.
void waitForEnd(int durationSeconds, const sigset_t& endSignals) {
    // A fixed deadline on the steady clock: neither a change of the wall clock nor an interrupted
    // wait alters how long the run lasts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(durationSeconds);
    while (true) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        // timespec wants its nanoseconds below one second, so 2.5 seconds is split into 2 and
        // 500000000.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
        const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
        // A result of zero or more is the signal taken. Both a timeout and an interruption by
        // another signal return -1 and go round again, where the deadline decides.
        if (::sigtimedwait(&endSignals, nullptr, &wait) >= 0) {
            return;
        }
    }
}

// The folder of the checkout's shared fixtures, or the one TORVO_FIXTURES_DIR names, as for
// tools/fixtures/make-fixtures.sh, so that a run beside a folder of its own finds what was made there.
std::string fixturePath(std::string_view file) {
    const char* named = std::getenv("TORVO_FIXTURES_DIR");
    // An empty variable counts as unset and falls back to the folder compiled in.
    std::string path = named != nullptr && *named != '\0' ? named : RECSIM_FIXTURES_DIR;
    path += '/';
    path += file;
    return path;
}

// One line on stderr for a fixture the run goes without: what is missing and the command that
// makes it.
void sayMissing(const std::string& path, std::string_view consequence, std::string_view variant) {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "recsim: no %s, so %.*s; make it with tools/fixtures/make-fixtures.sh %.*s\n",
                 path.c_str(), static_cast<int>(consequence.size()), consequence.data(),
                 static_cast<int>(variant.size()), variant.data());
}

}  // namespace

// Returns 0 after help or a finished run, 2 for a command line or password that is refused, and 1
// when setting up or running the simulator throws. Stdout carries the port lines, "ready", the
// logs and the session counts; complaints go to stderr, so a script can read the one without the
// other.
int main(int argc, char** argv) {
    recsim::CommandLine commandLine;
    std::string password;
    try {
        commandLine = recsim::parseCommandLine(
            std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
        // Help is answered before the password is read, so it works without one.
        if (commandLine.help) {
            std::fputs(recsim::usageText().data(), stdout);
            return 0;
        }
        password = recsim::readPassword(commandLine, std::getenv("TORVO_PASSWORD"));
    } catch (const recsim::UsageException& error) {
        std::fprintf(stderr, "recsim: %s\n%s", error.getMessage(), recsim::usageText().data());
        return 2;
    }

    // Blocked before any thread starts, so that every thread inherits the mask and only the
    // main thread's sigtimedwait takes the signals.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    recsim::SimulatorOptions options;
    options.recorders = commandLine.recorders;
    options.basePort = commandLine.basePort;
    options.user = commandLine.user;
    options.password = password;
    // options.password already has its copy. explicit_bzero is used because the compiler may drop
    // a plain memset of memory it sees no later use for. From here on the local string holds only
    // zero bytes.
    explicit_bzero(password.data(), password.size());
    if (commandLine.trace) {
        options.trace = [](std::string_view line) {
            std::fprintf(stdout, "%.*s\n", static_cast<int>(line.size()), line.data());
            // Stdout is fully buffered when it is a pipe or a file, so each line is flushed to
            // reach its reader at once.
            std::fflush(stdout);
        };
    }
    options.live.emplace();
    options.live->cameras = commandLine.cameras;
    options.live->paced = !commandLine.unpaced;
    const std::string defaultStream = fixturePath("cam704.264");
    const std::string defaultPlaybackStream = fixturePath("cam352.264");
    const std::string defaultSetupTiles = fixturePath("setup-tiles.pngs");
    // A stream named on the command line is taken without a look at the file; the default is taken
    // only if it can be read, and otherwise streamPath keeps its initial value.
    if (commandLine.stream) {
        options.live->streamPath = *commandLine.stream;
    } else if (::access(defaultStream.c_str(), R_OK) == 0) {
        options.live->streamPath = defaultStream;
    }
    options.live->cameraStreamPrefix = commandLine.cameraStreamPrefix;
    // Worked out here because options is moved into the simulator below and must not be read after
    // that. A prefix for streams per camera counts as video too.
    const bool withoutVideo = options.live->streamPath.empty() && options.live->cameraStreamPrefix.empty();
    options.playback.emplace();
    options.playback->pace = commandLine.pace;
    if (commandLine.playbackStream) {
        options.playback->streamPath = *commandLine.playbackStream;
    } else if (::access(defaultPlaybackStream.c_str(), R_OK) == 0) {
        options.playback->streamPath = defaultPlaybackStream;
    }
    const bool playbackWithoutVideo = options.playback->streamPath.empty();
    // The order of declarations in this block matters: setupRecorders comes before the simulator
    // and so is destroyed after it, which keeps the recorders alive for the services that refer to
    // them.
    try {
        // The setup port: one setup recorder each, its log on stdout, the default tiles when
        // they exist (else the screen has no tiles).
        std::vector<std::unique_ptr<recsim::SetupRecorder>> setupRecorders;
        // Asked once, so that the loading of the tiles and the message about them after "ready"
        // agree.
        const bool withTiles = ::access(defaultSetupTiles.c_str(), R_OK) == 0;
        for (int i = 0; i < options.recorders; ++i) {
            recsim::SetupOptions setup;
            if (withTiles) {
                setup.tiles = recsim::loadScreenTiles(defaultSetupTiles, 160, 120, 4);
            }
            // The index is captured by value, since the log callback outlives the loop variable.
            setup.logged = [i](std::string_view line) {
                std::fprintf(stdout, "recorder %d setup: %.*s\n", i, static_cast<int>(line.size()),
                             line.data());
                std::fflush(stdout);
            };
            // Held by pointer, so that a recorder keeps its address while the vector grows.
            setupRecorders.push_back(std::make_unique<recsim::SetupRecorder>(std::move(setup)));
        }
        // Returns a service only for the setup port and null for the other kinds. Each call wraps
        // the same recorder in a new SetupService, so what the recorder holds is shared by all
        // services made for it. The vector is captured by reference and must be filled before the
        // simulator starts.
        options.services = [&setupRecorders](int recorder,
                                             recsim::PortKind port) -> std::unique_ptr<recsim::IService> {
            if (port != recsim::PortKind::kSetup) {
                return nullptr;
            }
            return std::make_unique<recsim::SetupService>(
                *setupRecorders[static_cast<std::size_t>(recorder)]);
        };
        recsim::Simulator simulator(std::move(options));
        // Scenarios are set before the start, so that they are in place for the first connection.
        for (const auto& [recorder, switches] : commandLine.scenarios) {
            simulator.setScenario(recorder, switches);
        }
        simulator.start();
        // The ports are asked of the simulator after its start rather than computed from basePort,
        // so the lines show what it reports.
        for (int i = 0; i < simulator.recorders(); ++i) {
            std::printf("recorder %d live=%u playback=%u setup=%u\n", i, simulator.livePort(i),
                        simulator.playbackPort(i), simulator.setupPort(i));
        }
        std::printf("ready\n");
        // Without the flush a script waiting for "ready" on a pipe could wait until the run ends.
        std::fflush(stdout);
        // After "ready", so that a script reading the port lines is not disturbed.
        if (withoutVideo) {
            sayMissing("stream at " + defaultStream, "the cameras send no video", "cam704");
        }
        if (playbackWithoutVideo) {
            sayMissing("stream at " + defaultPlaybackStream, "the recordings play no video", "cam352");
        }
        if (!withTiles) {
            sayMissing("screen tiles at " + defaultSetupTiles, "the setup screen is blank and shows no menu",
                       "setup-tiles");
        }
        std::unique_ptr<recsim::EventEmitter> events;
        // The emitter is made only now because it needs the live ports of the started simulator.
        // Without an events port the pointer stays null and the reset below does nothing.
        if (commandLine.eventsTo) {
            recsim::EventEmitter::Options eventOptions;
            eventOptions.port = *commandLine.eventsTo;
            for (int i = 0; i < simulator.recorders(); ++i) {
                eventOptions.livePorts.push_back(simulator.livePort(i));
            }
            eventOptions.cameras = commandLine.cameras;
            eventOptions.intervalMs = commandLine.eventIntervalMs;
            eventOptions.count = commandLine.eventCount;
            events = std::make_unique<recsim::EventEmitter>(std::move(eventOptions));
            events->start();
        }
        waitForEnd(commandLine.durationSeconds, endSignals);
        // The emitter goes first, while the simulator whose live ports it was given is still
        // running.
        events.reset();
        simulator.stop();
        // After the stop, so that every session the recorders saw is counted.
        for (int i = 0; i < simulator.recorders(); ++i) {
            std::printf("recorder %d sessions live=%d playback=%d setup=%d\n", i,
                        simulator.sessions(i, recsim::PortKind::kLive).total,
                        simulator.sessions(i, recsim::PortKind::kPlayback).total,
                        simulator.sessions(i, recsim::PortKind::kSetup).total);
        }
        std::fflush(stdout);
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "recsim: %s\n", error.getMessage());
        return 1;
    }
    return 0;
}
