// The firmware upgrade path: a package made by the package writer goes through UpgradeSender,
// the setup client and its session to the simulator's setup service on 127.0.0.1, which checks
// it and answers 781. Reports wall time, MB/s, the 100 ms room waits and the bound that applied
// for the recorder's pacing (50 ms after each full chunk), unpaced, and unpaced behind a recorder
// that reads at 2 MB/s; then an unpaced import through FileTransferSender and the rate of screen
// images sent to the window.
//
//   network_setup_upgrade [--size BYTES] [--import-size BYTES] [--smoke]
//
// --smoke runs each part once on small sizes and checks only that every exchange completes
// (for CTest); it asserts no speed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/File.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/mkupgrade/PackageWriter.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace network;

// Decimal megabytes, while the default sizes are powers of two: the 4 MiB package is 4.19 MB in
// the reports.
constexpr double kMB = 1e6;

// Counts the messages the bench waits for; the test UI loop's thread is the bench's.
struct Window final : platform::IUiMessageHandler {
    void handleMessage(platform::UiMessage& message) override {
        ++counts[message.id];
        if (message.id == kSetupUpgradeReady) {
            infoLength = message.payloadAs<UpgradeReady>()->value;
        }
        // Keeps the lParam of the latest feedback or failure. import() reads it after its wait and
        // takes anything but zero as a failed transfer.
        if (message.id == kSetupRecorderFeedback || message.id == kSetupUpgradeFailed) {
            last = message.lParam;
        }
    }
    // Counts are never reset. Callers note the value before they start something and wait for it
    // to rise, so messages from earlier runs can't satisfy a later wait. Looking up an id not seen
    // yet inserts a zero, which is why this isn't const.
    int count(std::uint32_t id) { return counts[id]; }
    std::map<std::uint32_t, int> counts;
    std::uint32_t infoLength = 0;
    std::intptr_t last = 0;
};

// Owns both ends of the exchange: the simulated recorder and the client that talks to it. One
// Bench serves all the runs, and connect() swaps the recorder's behaviour between them. Messages
// reach the window only while a method here pumps the loop.
class Bench {
public:
    // Builds from the far end inwards. The simulator is running before the client exists, and the
    // window is attached to the loop before the client starts, so no early message goes uncounted.
    explicit Bench(recsim::SetupOptions options) : _recorder(std::move(options)) {
        recsim::SimulatorOptions simulator;
        simulator.services = _recorder.factory();
        _simulator = std::make_unique<recsim::Simulator>(std::move(simulator));
        _simulator->start();
        _dispatcher = std::make_unique<SelectDispatcher>(64, 0, "Setup Dispatcher", 1);
        _loop.setHandler(&_window);
        _client = std::make_unique<SetupClient>(_loop, *_dispatcher);
        _client->start();
    }
    // Tears down in the order of use: the client first, since it holds references to the
    // dispatcher and the loop. The handler is detached because _window is declared after _loop and
    // so is destroyed before it.
    ~Bench() {
        _client.reset();
        _dispatcher.reset();
        _simulator.reset();
        _loop.setHandler(nullptr);
    }

    void connect(const recsim::SetupSwitches& switches) {
        // An existing session is ended first, and the wait covers both the message to the window
        // and the release of the client's slot 0. The new switches are set in between, so the old
        // session doesn't run under them.
        if (_client->handleOf(0) >= 0) {
            const int before = _window.count(kSetupDisconnected);
            _client->disconnectAll();
            pumpUntil([&] { return _window.count(kSetupDisconnected) > before && _client->handleOf(0) < 0; });
        }
        _recorder.setSwitches(switches);
        // Both baselines are read before connecting. The login is complete when the window has
        // been told and the recorder's log has a new line, which may happen in either order.
        const int before = _window.count(kSetupLoggedIn);
        const std::size_t logins = _recorder.logLines("login").size();
        const SessionTarget target("127.0.0.1", _simulator->setupPort(0), std::string(recsim::kDefaultUser),
                                   std::string(recsim::kDefaultPassword));
        // The recorder takes triggers once its side of the login is done.
        if (_client->connect(target, nullptr) < 0 || !pumpUntil([&] {
                return _window.count(kSetupLoggedIn) > before && _recorder.logLines("login").size() > logins;
            })) {
            fail("no login");
        }
    }

    // The result of one transfer. import() returns it too, with the same meaning for its file.
    struct Upgrade {
        double seconds = 0;
        std::uint64_t roomWaits = 0;
        std::uint32_t chunks = 0;
    };
    Upgrade upgrade(const std::string& path, bool paced) {
        // Read before the trigger, so a ready message that arrives quickly still counts as new.
        const int ready = _window.count(kSetupUpgradeReady);
        _recorder.trigger('U');
        if (!pumpUntil([&] { return _window.count(kSetupUpgradeReady) > ready; })) {
            fail("no 777");
        }
        foundation::File package(path.c_str(), foundation::File::kRead);
        const int done = _window.count(kSetupUpgradeSucceeded);
        const std::uint64_t waits = _client->roomWaits();
        // The clock runs from the first send until the window has handled the success message, so
        // the time includes the recorder's reading and checking and not just the sending.
        const auto start = Clock::now();
        Upgrade result;
        result.chunks = UpgradeSender(*_client, _loop, paced).send(package, _window.infoLength);
        // The 300 s limit starts when send() returns, so time spent inside the sender doesn't use
        // it up.
        if (!pumpUntil([&] { return _window.count(kSetupUpgradeSucceeded) > done; }, 300s)) {
            fail("the upgrade did not succeed");
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The client's counter runs on over its whole life, so this run's share is the difference.
        result.roomWaits = _client->roomWaits() - waits;
        return result;
    }

    // Follows the same steps as upgrade(), but the recorder asks for the file with another message
    // and reports the end through a feedback message, whose lParam must be zero for success.
    Upgrade import(const std::string& path) {
        const int requests = _window.count(kSetupImportRequest);
        _recorder.trigger('I');
        if (!pumpUntil([&] { return _window.count(kSetupImportRequest) > requests; })) {
            fail("no 1024");
        }
        foundation::File file(path.c_str(), foundation::File::kRead);
        const int feedbacks = _window.count(kSetupRecorderFeedback);
        const std::uint64_t waits = _client->roomWaits();
        const auto start = Clock::now();
        Upgrade result;
        result.chunks = FileTransferSender(*_client).send(file);
        if (!pumpUntil([&] { return _window.count(kSetupRecorderFeedback) > feedbacks; }, 300s) ||
            _window.last != 0) {
            fail("the import did not complete");
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.roomWaits = _client->roomWaits() - waits;
        return result;
    }

    // Sent screen images handled by the window per second while the recorder floods.
    double imageRate(std::chrono::milliseconds span) {
        recsim::SetupSwitches flood;
        flood.floodEveryMs = 0;
        connect(flood);
        // Taken after connect() returns, so images that arrived during the login are left out of
        // the rate.
        const int before = _window.count(kSetupScreenImage);
        const auto start = Clock::now();
        while (Clock::now() - start < span) {
            _loop.pumpOne(10ms);
        }
        // The last pump can run past the span, so the rate uses the measured time.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = (_window.count(kSetupScreenImage) - before) / seconds;
        // Returns the recorder to its default switches, which also ends the flood for whatever
        // runs next.
        connect({});
        return rate;
    }

private:
    // Pumps instead of sleeping, because the counts the conditions look at change only when the
    // loop delivers messages on this thread. The condition is tested before the deadline, so one
    // that becomes true in the last pump still succeeds.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            _loop.pumpOne(10ms);
        }
        return true;
    }
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "network_setup_upgrade: %s\n", what);
        // _Exit skips destructors and the usual flushing of streams, so the report lines printed
        // so far are written out here. Without this they would be lost when stdout is a pipe or a
        // file.
        std::fflush(nullptr);
        std::_Exit(1);
    }

    // Declared before the simulator, whose services come from this recorder's factory, so it is
    // destroyed after it.
    recsim::SetupRecorder _recorder;
    std::unique_ptr<recsim::Simulator> _simulator;
    std::unique_ptr<SelectDispatcher> _dispatcher;
    platform::HeadlessUiLoop _loop;
    Window _window;
    std::unique_ptr<SetupClient> _client;
};

// The process id keeps two runs at the same time, such as a CTest run beside a manual one, from
// using each other's files.
std::string tempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("network_setup_upgrade_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

void report(const char* run, std::uint64_t bytes, const Bench::Upgrade& result, const char* bound) {
    std::printf("%-26s %9.3f s %8.2f MB/s %6llu room waits  %4u chunks  bound: %s\n", run, result.seconds,
                bytes / kMB / result.seconds, static_cast<unsigned long long>(result.roomWaits),
                result.chunks, bound);
}

const char* check(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t size = 4u << 20;
    std::uint64_t importSize = 8u << 20;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // An option with its value missing fails this test and falls through to the usage text and
        // exit code 2.
        if (option == "--size" && i + 1 < argc) {
            size = std::strtoull(argv[++i], nullptr, 10);
        } else if (option == "--import-size" && i + 1 < argc) {
            importSize = std::strtoull(argv[++i], nullptr, 10);
        } else if (option == "--smoke") {
            smoke = true;
        } else {
            std::fprintf(stderr,
                         "usage: network_setup_upgrade [--size BYTES] [--import-size BYTES] [--smoke]\n");
            return 2;
        }
    }
    // Applied after all options are read, so --smoke overrides the sizes wherever it stands on the
    // command line.
    if (smoke) {
        size = 300'000;
        importSize = 300'000;
    }
    recsim::SetupOptions options;
    const std::string tiles = std::string(TORVO_FIXTURES_DIR) + "/setup-tiles.pngs";
    // The screen tiles are optional: if the fixture can't be read, the options keep their default
    // and the run goes on.
    if (::access(tiles.c_str(), R_OK) == 0) {
        options.tiles = recsim::loadScreenTiles(tiles, 160, 120, 4);
    }
    const std::string package = tempFile("package.bin");
    mkupgrade::writePackage(package, mkupgrade::PackageSpec::sized(size));
    const std::string importFile = tempFile("import.cfg");
    {
        std::vector<std::uint8_t> bytes(importSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // i * 29 alone repeats every 256 bytes as a byte value. The shift adds one every 8192
            // bytes, so neighbouring blocks differ: byte 0 is 0 and byte 8192 is 1. A misplaced
            // block would change the content.
            bytes[i] = static_cast<std::uint8_t>(i * 29 + (i >> 13));
        }
        foundation::File out(importFile.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        out.write(bytes.data(), bytes.size());
    }

    int status = 0;
    {
        Bench bench(std::move(options));
        bench.connect({});
        const auto plan = UpgradeSender::plan(size);
        // The pauses a paced run makes. A final chunk that is itself full isn't counted: a size of
        // exactly three chunks gives 2, and one byte more gives 3.
        const std::uint64_t fullChunks =
            size / UpgradeSender::kChunkBytes - (size % UpgradeSender::kChunkBytes == 0 ? 1 : 0);
        // The cap is one chunk divided by one pause. It ignores the time spent sending, so a paced
        // run can approach it over many chunks but is expected to stay under it.
        std::printf("package %llu bytes: %zu chunks, %llu paced pauses; derived cap %.2f MB/s\n",
                    static_cast<unsigned long long>(size), plan.chunks.size(),
                    static_cast<unsigned long long>(fullChunks),
                    UpgradeSender::kChunkBytes / kMB / (UpgradeSender::kChunkPauseMs / 1000.0));

        const auto paced = bench.upgrade(package, true);
        report("the recorder's pacing", size, paced, "the 50 ms pause after each full chunk");
        const auto unpaced = bench.upgrade(package, false);
        // Names the bound from what was observed: if the sender had to wait for room, the
        // recorder's reading held it back, otherwise the client's own sending did.
        report("unpaced", size, unpaced,
               unpaced.roomWaits > 0 ? "the recorder's reading (queue full)" : "the client's sending");

        // Switches are given at connect(), so the slow reader needs a new session, and the connect
        // after the run restores full speed before the import is timed.
        recsim::SetupSwitches slow;
        slow.slowReaderBps = 2'000'000;
        bench.connect(slow);
        const auto behindSlow = bench.upgrade(package, false);
        report("slow reader 2 MB/s", size, behindSlow, "the recorder's reading");
        bench.connect({});

        const auto imported = bench.import(importFile);
        report("import (unpaced)", importSize, imported,
               imported.roomWaits > 0 ? "the recorder's reading (queue full)" : "the client's sending");
        const double images = bench.imageRate(smoke ? 200ms : 2s);
        std::printf("%-26s %9.0f sent 4006 messages/s through the test UI loop\n", "screen images", images);

        if (!smoke) {
            // Allows the pauses 10 % of slack plus half a second for everything else. With 60
            // pauses that is 1.1 x 3 s + 0.5 s = 3.8 s.
            const double pacedBar = 1.1 * fullChunks * 0.050 + 0.5;
            std::printf("\nbars:\n");
            std::printf("  pacing: %.3f s <= %.3f s (1.1 x %llu x 50 ms + 0.5 s): %s\n", paced.seconds,
                        pacedBar, static_cast<unsigned long long>(fullChunks),
                        check(paced.seconds <= pacedBar));
            std::printf("  unpaced: %.2f MB/s >= 10: %s\n", size / kMB / unpaced.seconds,
                        check(size / kMB / unpaced.seconds >= 10));
            // 80 % of the reader's rate. At the default 4 MiB this means finishing within about
            // 2.6 s.
            std::printf("  slow reader: %.2f MB/s >= 1.6 (0.8 x 2 MB/s): %s\n",
                        size / kMB / behindSlow.seconds, check(size / kMB / behindSlow.seconds >= 1.6));
            std::printf("  import: %.2f MB/s >= 10: %s\n", importSize / kMB / imported.seconds,
                        check(importSize / kMB / imported.seconds >= 10));
        } else {
            std::printf("smoke: every upgrade succeeded and the import completed\n");
        }
    }
    std::filesystem::remove(package);
    std::filesystem::remove(importFile);
    return status;
}
