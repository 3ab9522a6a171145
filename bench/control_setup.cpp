// The control's setup road against the setup client alone, in one run and on one simulator
// (recsim's setup service on 127.0.0.1):
// - a 4 MiB firmware package through VelmoraCtrl::Upgrade beside UpgradeSender alone, with the
//   recorder's pacing (50 ms after each full chunk) and unpaced (for the control, a clock that
//   skips exactly that pause; every other wait stays real);
// - an 8 MiB settings file through SetupImport beside FileTransferSender alone;
// - 64 x 64 PNG menu pieces decoded and drawn into the remote setup dialog's canvas under an
//   image flood, beside a bare QImage::loadFromData and QPainter::drawImage loop on the same
//   bytes. The flood is counted in pieces the control took from its recorder's dispatcher (a
//   recorder that outpaces the control fills the sockets' buffers first), while the control
//   waits in one of its waits and while the host's Qt event loop runs.
// Each pair runs in alternation; the bars read the medians of the rounds, the best is printed
// beside.
//
//   control_setup [--rounds N] [--smoke] [--pieces] [--threads]
//
// --smoke runs every part once on small sizes and checks only that each completes (for CTest);
// --pieces runs only the menu pieces; --threads prints, for each bare loop and flood, every
// busy thread's processor time, its time waiting for a processor, and how often it blocked or
// was preempted, in all and per piece.

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadCpu.h"
#include "control/HeadlessControl.h"
#include "control/VelmoraCtrl.h"
#include "control/qt/QtControlServices.h"
#include "control/qt/VelmoraView.h"
#include "foundation/File.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/protocol/setup/SetupRecords.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/qt/QtUiLoop.h"
#include "tools/mkupgrade/PackageWriter.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kMB = 1e6;
constexpr int kPiece = 64;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 448;
constexpr int kUnpacedRounds = 5;

// The run's scratch folder: fail() leaves through _Exit, past its owner's destructor.
std::string scratchPath;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "control_setup: %s\n", what);
    if (!scratchPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchPath, ignored);
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The real clock, less the chunk pause of the thread that sends the package: the control's
// unpaced run. The clock serves the whole process, and other threads sleep for the same time
// (the sessions' alive checker waits in 50 ms slices): skipped, they spun beside the upgrade.
class NoChunkPauseClock final : public foundation::IClock {
public:
    std::uint32_t tick() override { return _steady.tick(); }
    void sleep(std::uint32_t milliseconds) override {
        if (milliseconds != network::UpgradeSender::kChunkPauseMs || std::this_thread::get_id() != _sender)
            _steady.sleep(milliseconds);
    }

private:
    foundation::SteadyClock _steady;
    const std::thread::id _sender = std::this_thread::get_id();
};

// 64 x 64 pieces covering the screen, each its own PNG.
std::vector<recsim::ScreenTile> pieces() {
    std::vector<recsim::ScreenTile> tiles;
    for (int y = 0; y < kScreenHeight; y += kPiece) {
        for (int x = 0; x < kScreenWidth; x += kPiece) {
            QImage image(kPiece, kPiece, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((x * 7 + y * 3) % 360, 200, 220));
            QPainter painter(&image);
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), Qt::AlignCenter, QString::number(tiles.size()));
            painter.end();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            tiles.push_back(recsim::ScreenTile{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                               kPiece, kPiece,
                                               std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        }
    }
    return tiles;
}

// Every thread of the process: its scheduler times and how often it gave the processor away.
struct TaskTimes {
    std::string name;
    unsigned long long runNs = 0, waitNs = 0, slices = 0, voluntary = 0, involuntary = 0;
};
std::map<int, TaskTimes> taskTimes() {
    std::map<int, TaskTimes> tasks;
    bench::forEachThread([&](int tid, std::string_view name, const std::string& folder) {
        TaskTimes times;
        times.name = name;
        const bench::SchedStat stat = bench::schedStat(folder);
        times.runNs = stat.runNanoseconds;
        times.waitNs = stat.waitNanoseconds;
        times.slices = stat.slices;
        if (std::FILE* file = std::fopen((folder + "/status").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, file) != nullptr) {
                std::sscanf(line, "voluntary_ctxt_switches: %llu", &times.voluntary);
                std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &times.involuntary);
            }
            std::fclose(file);
        }
        tasks[tid] = times;
    });
    return tasks;
}
void printTaskTimes(const std::map<int, TaskTimes>& before, const std::map<int, TaskTimes>& after,
                    double seconds, std::uint64_t pieces) {
    std::printf("  %d pieces in %.3f s\n", static_cast<int>(pieces), seconds);
    for (const auto& [tid, end] : after) {
        const auto found = before.find(tid);
        if (found == before.end())
            continue;
        const TaskTimes& start = found->second;
        const double run = (end.runNs - start.runNs) / 1e6;
        if (run < 20)
            continue;
        std::printf(
            "  %6d %-16s run %7.1f ms (%4.0f%%) runnable-wait %7.1f ms  slices %7llu  blocked %7llu "
            "preempted %6llu  per piece: run %5.1f us, blocks %.2f\n",
            tid, end.name.c_str(), run, run / 10 / seconds, (end.waitNs - start.waitNs) / 1e6,
            end.slices - start.slices, end.voluntary - start.voluntary, end.involuntary - start.involuntary,
            run * 1000 / static_cast<double>(pieces),
            static_cast<double>(end.voluntary - start.voluntary) / static_cast<double>(pieces));
    }
}

// What a run waits for, in both roads.
bool waitUntil(const std::function<void()>& pump, const std::function<bool()>& condition,
               std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pump();
    }
    return true;
}

// The setup client alone on its own UI loop, as the setup issue's benchmark runs it.
class BareRoad final : public platform::IUiMessageHandler {
public:
    BareRoad(recsim::SetupRecorder& recorder, std::uint16_t port) : _recorder(recorder) {
        _loop.setHandler(this);
        _client = std::make_unique<network::SetupClient>(_loop, _dispatcher);
        _client->start();
        const network::SessionTarget target("127.0.0.1", port, std::string(recsim::kDefaultUser),
                                            std::string(recsim::kDefaultPassword));
        // The recorder takes triggers once its side of the login is done.
        const std::size_t logins = recorder.logLines("login").size();
        if (_client->connect(target, nullptr) < 0 || !waitUntil(pump(), [&] {
                return _client->isLoggedIn() && recorder.logLines("login").size() > logins;
            }))
            fail("bare: no login");
    }
    ~BareRoad() override {
        _client.reset();
        _loop.setHandler(nullptr);
    }

    void handleMessage(platform::UiMessage& message) override {
        if (message.id == network::kSetupUpgradeReady)
            _infoLength = message.payloadAs<network::UpgradeReady>()->value;
        if (message.id == network::kSetupUpgradeSucceeded)
            ++_completed;
        if (message.id == network::kSetupImportRequest)
            ++_importRequests;
    }

    double upgrade(const std::string& path, bool paced) {
        _infoLength = 0;
        _recorder.trigger('U');
        if (!waitUntil(pump(), [this] { return _infoLength != 0; }))
            fail("bare: no 777");
        foundation::File package(path.c_str(), foundation::File::kRead);
        const int before = _completed;
        const auto start = Clock::now();
        network::UpgradeSender(*_client, _loop, paced).send(package, _infoLength);
        if (!waitUntil(pump(), [&] { return _completed > before; }))
            fail("bare: the upgrade did not complete");
        return secondsSince(start);
    }

    double import(const std::string& path) {
        const int before = _importRequests;
        _recorder.trigger('I');
        if (!waitUntil(pump(), [&] { return _importRequests > before; }))
            fail("bare: no import request");
        foundation::File file(path.c_str(), foundation::File::kRead);
        const auto start = Clock::now();
        network::FileTransferSender(*_client).send(file);
        if (!waitUntil(pump(), [this] { return _recorder.importState() == "complete"; }))
            fail("bare: the import did not complete");
        return secondsSince(start);
    }

private:
    std::function<void()> pump() {
        return [this] { _loop.pumpOne(10ms); };
    }

    recsim::SetupRecorder& _recorder;
    network::SelectDispatcher _dispatcher{64, 0, "Setup Dispatcher", 1};
    platform::HeadlessUiLoop _loop;
    std::unique_ptr<network::SetupClient> _client;
    std::uint32_t _infoLength = 0;
    int _completed = 0;
    int _importRequests = 0;
};

class SetupEvents final : public velmora::IVelmoraEvents {
public:
    void SetupConnected(std::string_view, std::string_view, std::string_view) override { connected = true; }
    void UpgradeReadyReceived(std::string_view code, std::int32_t length, bool) override {
        packageCode = std::string(code);
        infoLength = length;
    }
    void UpgradeCompleted() override { ++completed; }
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override {
        std::fprintf(stderr, "control_setup: UpgradeFailed %d %d\n", reason, error);
        fail("the control's upgrade failed");
    }
    void ImportReceived(std::int16_t handle) override { importHandle = handle; }

    bool connected = false;
    std::string packageCode;
    std::int32_t infoLength = 0;
    int completed = 0;
    int importHandle = -1;
};

// The control on a host's headless loop, its setup session open.
class ControlRoad {
public:
    ControlRoad(recsim::SetupRecorder& recorder, std::uint16_t port)
        : _recorder(recorder),
          _control(
              std::make_unique<velmora::HeadlessControlServices>(_loop, QSize(kScreenWidth, kScreenHeight))) {
        _control.advise(&_events);
        if (!_control.Init(2))
            fail("control: no Init");
        const std::size_t logins = recorder.logLines("login").size();
        _control.ConnectSetup("bench", "127.0.0.1", static_cast<std::int16_t>(port),
                              std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                              "7d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a");
        if (!_control.pumpUntil(
                [&] { return _events.connected && recorder.logLines("login").size() > logins; }, 30'000))
            fail("control: no SetupConnected");
    }
    ~ControlRoad() { _control.Cleanup(); }

    double upgrade(const std::string& path, bool paced) {
        _events.infoLength = 0;
        _recorder.trigger('U');
        if (!_control.pumpUntil([this] { return _events.infoLength != 0; }, 30'000))
            fail("control: no UpgradeReadyReceived");
        NoChunkPauseClock unpaced;
        std::optional<foundation::ScopedClock> clock;
        if (!paced)
            clock.emplace(unpaced);
        const int before = _events.completed;
        const auto start = Clock::now();
        _control.Upgrade(path, _events.packageCode, _events.infoLength, true);
        if (!_control.pumpUntil([&] { return _events.completed > before; }, 60'000))
            fail("control: no UpgradeCompleted");
        return secondsSince(start);
    }

    double import(const std::string& path) {
        _events.importHandle = -1;
        _recorder.trigger('I');
        if (!_control.pumpUntil([this] { return _events.importHandle >= 0; }, 30'000))
            fail("control: no ImportReceived");
        const auto start = Clock::now();
        _control.SetupImport(static_cast<std::int16_t>(_events.importHandle), true, path);
        if (!_control.pumpUntil([this] { return _recorder.importState() == "complete"; }, 60'000))
            fail("control: the import did not complete");
        return secondsSince(start);
    }

private:
    recsim::SetupRecorder& _recorder;
    platform::HeadlessUiLoop _loop;
    SetupEvents _events;
    velmora::VelmoraCtrl _control;
};

bool showThreads = false;

// A Qt loop that counts the screen pieces its handler took.
class CountingLoop final : public platform::IUiLoop, public platform::IUiMessageHandler {
public:
    using IUiLoop::post;
    void post(platform::UiMessage message) override { _loop.post(std::move(message)); }
    using IUiLoop::send;
    bool send(platform::UiMessage message) override { return _loop.send(std::move(message)); }
    void closeSends() override { _loop.closeSends(); }
    void openSends() override { _loop.openSends(); }
    bool pumpOne(std::chrono::milliseconds timeout) override { return _loop.pumpOne(timeout); }
    void setHandler(platform::IUiMessageHandler* handler) override {
        _handler = handler;
        _loop.setHandler(handler != nullptr ? this : nullptr);
    }
    void handleMessage(platform::UiMessage& message) override {
        if (message.id == network::kSetupScreenImage)
            _pieces.fetch_add(1, std::memory_order_relaxed);
        _handler->handleMessage(message);
    }
    std::uint64_t pieces() const { return _pieces.load(std::memory_order_relaxed); }

private:
    platform::QtUiLoop _loop;
    platform::IUiMessageHandler* _handler = nullptr;
    std::atomic<std::uint64_t> _pieces{0};
};

struct PieceRates {
    double handler = 0;   // records handed to the control's handler on the UI thread
    double flood = 0;     // through the wire while the recorder floods, the control waiting
    double hostLoop = 0;  // the same, the host's Qt event loop running
};

// The control on its Qt view with the recorder's menu shown, for the piece rates: first its
// screen-image handler alone, fed the recorder's records on the UI thread (followed by Qt's
// events, which deliver the pieces it queued and make the repaints it asks for); then through
// the setup client while the recorder floods, where in steady state the recorder sends only as
// fast as the handler lets its dispatcher go.
class PiecesRig {
public:
    PiecesRig(recsim::SetupRecorder& recorder, std::uint16_t port)
        : PiecesRig(recorder, port, services(_loop)) {}
    ~PiecesRig() {
        _recorder.setSwitches({});
        _control.Cleanup();
        _view.setControl(nullptr);
    }
    PiecesRig(const PiecesRig&) = delete;
    PiecesRig& operator=(const PiecesRig&) = delete;

    // Each record handed to the handler as its sender would, then Qt's events: the piece the
    // handler queued, and the repaints when they are due.
    double handlerRate(std::chrono::milliseconds span) {
        connect();
        std::uint64_t handled = 0;
        const auto begun = Clock::now();
        while (Clock::now() - begun < span) {
            for (const network::ScreenImage& image : _records) {
                platform::UiMessage message;
                message.id = network::kSetupScreenImage;
                message.wParam = _control.setupTable().getHandle();
                message.lParam = reinterpret_cast<std::intptr_t>(&image);
                _control.handleMessage(message);
                // The host's event loop delivers the piece the handler queued.
                QCoreApplication::processEvents();
                ++handled;
            }
        }
        const double rate = static_cast<double>(handled) / secondsSince(begun);
        _control.DisconnectSetup(true, 30'000);
        return rate;
    }

    // The flood while the control pumps in one of its waits (pumpUntil), or while the host's
    // Qt event loop runs, as a program's main window does.
    double floodRate(std::chrono::milliseconds span, bool hostLoop = false) {
        // The flood starts with a login.
        recsim::SetupSwitches flood;
        flood.floodEveryMs = 0;
        _recorder.setSwitches(flood);
        connect();
        const std::uint64_t warm = _loop.pieces() + 4 * _recorder.options().tiles.size();
        if (!_control.pumpUntil([&] { return _loop.pieces() >= warm; }, 60'000))
            fail("screen: no flood");
        const std::uint64_t before = _recorder.tilesSent();
        const std::uint64_t handledBefore = _loop.pieces();
        const auto tasksBefore = showThreads ? taskTimes() : std::map<int, TaskTimes>{};
        const auto start = Clock::now();
        if (hostLoop) {
            QEventLoop loop;
            QTimer::singleShot(span, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            _control.pumpUntil([&] { return Clock::now() - start >= span; }, 0);
        }
        // Pieces the control took, not pieces the recorder wrote: a flood that outpaces the
        // control fills the sockets' buffers first.
        const double rate = static_cast<double>(_loop.pieces() - handledBefore) / secondsSince(start);
        if (showThreads) {
            const auto tasksAfter = taskTimes();
            std::printf("flood: sent %llu, handled %llu\n",
                        static_cast<unsigned long long>(_recorder.tilesSent() - before),
                        static_cast<unsigned long long>(_loop.pieces() - handledBefore));
            printTaskTimes(tasksBefore, tasksAfter, secondsSince(start), _loop.pieces() - handledBefore);
        }
        _recorder.setSwitches({});
        _control.DisconnectSetup(true, 30'000);
        return rate;
    }

private:
    PiecesRig(recsim::SetupRecorder& recorder, std::uint16_t port,
              std::unique_ptr<velmora::QtControlServices> services)
        : _recorder(recorder), _port(port), _view(services->qtView()), _control(std::move(services)) {
        _view.setControl(&_control);
        _view.show();
        _control.advise(&_events);
        if (!_control.Init(2))
            fail("screen: no Init");
        for (const recsim::ScreenTile& tile : recorder.options().tiles) {
            network::ScreenImage image;
            image.x = tile.x;
            image.y = tile.y;
            image.length = static_cast<std::uint32_t>(tile.png.size());
            image.data = tile.png.data();
            _records.push_back(image);
        }
    }

    static std::unique_ptr<velmora::QtControlServices> services(platform::IUiLoop& loop) {
        velmora::VelmoraHostEnv env;
        env.uiLoop = &loop;
        env.width = 800;
        env.height = 600;
        return std::make_unique<velmora::QtControlServices>(env);
    }

    void connect() {
        _events.connected = false;
        const std::uint64_t menu = _recorder.tilesSent() + _recorder.options().tiles.size();
        _control.ConnectSetup("bench", "127.0.0.1", static_cast<std::int16_t>(_port),
                              std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                              "7d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a");
        if (!_control.pumpUntil(
                [&] {
                    return _events.connected && _recorder.tilesSent() >= menu &&
                           _control.remoteSetupDialog()->isVisible();
                },
                60'000))
            fail("screen: no menu");
    }

    CountingLoop _loop;
    recsim::SetupRecorder& _recorder;
    std::uint16_t _port;
    SetupEvents _events;
    // The view belongs to the control's services: declared first, it is named before they move
    // into the control.
    velmora::VelmoraView& _view;
    velmora::VelmoraCtrl _control;
    std::vector<network::ScreenImage> _records;
};

double barePieceRate(const std::vector<recsim::ScreenTile>& tiles, std::chrono::milliseconds span) {
    QImage canvas(kScreenWidth, kScreenHeight, QImage::Format_ARGB32);
    canvas.fill(0xFFFF00FF);
    std::uint64_t drawn = 0;
    const auto tasksBefore = showThreads ? taskTimes() : std::map<int, TaskTimes>{};
    const auto start = Clock::now();
    const auto report = [&] {
        if (showThreads) {
            std::printf("bare:\n");
            printTaskTimes(tasksBefore, taskTimes(), secondsSince(start), drawn);
        }
    };
    while (Clock::now() - start < span) {
        for (const recsim::ScreenTile& tile : tiles) {
            QImage piece;
            piece.loadFromData(tile.png.data(), static_cast<int>(tile.png.size()));
            QPainter painter(&canvas);
            painter.drawImage(static_cast<int>(tile.x), static_cast<int>(tile.y), piece);
            ++drawn;
        }
    }
    const double rate = static_cast<double>(drawn) / secondsSince(start);
    report();
    return rate;
}

// The piece rates of the control and of the bare loop, in alternation, the best of each.
std::pair<double, PieceRates> bestPieceRates(recsim::SetupRecorder& recorder, std::uint16_t port,
                                             std::chrono::milliseconds span, int rounds) {
    double bare = 0;
    PieceRates best;
    PiecesRig rig(recorder, port);
    for (int round = 0; round < rounds; ++round) {
        bare = std::max(bare, barePieceRate(recorder.options().tiles, span));
        best.handler = std::max(best.handler, rig.handlerRate(span));
        bare = std::max(bare, barePieceRate(recorder.options().tiles, span));
        best.flood = std::max(best.flood, rig.floodRate(span));
        bare = std::max(bare, barePieceRate(recorder.options().tiles, span));
        best.hostLoop = std::max(best.hostLoop, rig.floodRate(span, true));
    }
    return {bare, best};
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool smoke = false;
    bool piecesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--smoke") {
            smoke = true;
        } else if (option == "--pieces") {
            piecesOnly = true;
        } else if (option == "--threads") {
            showThreads = true;
        } else {
            std::fprintf(stderr, "usage: control_setup [--rounds N] [--smoke] [--pieces]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    QApplication application(argc, argv);
    if (smoke)
        rounds = 1;
    const std::uint64_t packageSize = smoke ? 200'000 : 4u << 20;
    const std::uint64_t importSize = smoke ? 300'000 : 8u << 20;
    const auto span = smoke ? 200ms : 2000ms;

    bench::ScratchFolder scratch("control_setup");
    if (scratch.path.empty())
        fail("no scratch folder");
    scratchPath = scratch.path;
    const std::string package = scratch.file("package.bin");
    mkupgrade::writePackage(package, mkupgrade::PackageSpec::sized(packageSize));
    const std::string settings = scratch.file("import.cfg");
    {
        std::vector<std::uint8_t> bytes(importSize);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 29 + (i >> 13));
        foundation::File out(settings.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        out.write(bytes.data(), bytes.size());
    }

    recsim::SetupOptions options;
    options.width = kScreenWidth;
    options.height = kScreenHeight;
    options.tiles = pieces();
    recsim::SetupRecorder recorder(options);
    recsim::SimulatorOptions simulatorOptions;
    simulatorOptions.services = recorder.factory();
    recsim::Simulator simulator(std::move(simulatorOptions));
    simulator.start();
    const std::uint16_t port = simulator.setupPort(0);

    // The rounds of one pair of roads: the best and the median of each.
    struct Best {
        double bare = 1e9, control = 1e9;  // the best of the rounds
        std::vector<double> bareRuns, controlRuns;
        void take(double bareSeconds, double controlSeconds) {
            bare = std::min(bare, bareSeconds);
            control = std::min(control, controlSeconds);
            bareRuns.push_back(bareSeconds);
            controlRuns.push_back(controlSeconds);
        }
        static double median(std::vector<double> runs) {
            std::sort(runs.begin(), runs.end());
            const std::size_t n = runs.size();
            return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
        }
    };
    Best paced, unpaced, imported;
    // The unpaced runs last milliseconds on a loaded host: they get more rounds than the paced
    // ones, which last seconds.
    for (int round = 0; !piecesOnly && round < kUnpacedRounds * rounds; ++round) {
        const bool withPaced = round < rounds;
        double barePaced = 0, bareUnpaced = 0, bareImport = 0;
        {
            BareRoad bare(recorder, port);
            if (withPaced)
                barePaced = bare.upgrade(package, true);
            bareUnpaced = bare.upgrade(package, false);
            bareImport = bare.import(settings);
        }
        ControlRoad road(recorder, port);
        if (withPaced)
            paced.take(barePaced, road.upgrade(package, true));
        unpaced.take(bareUnpaced, road.upgrade(package, false));
        imported.take(bareImport, road.import(settings));
    }
    const auto [bareRate, controlRates] = bestPieceRates(recorder, port, span, rounds);

    const auto line = [](const char* what, std::uint64_t bytes, const Best& best) {
        const double bareMBs = bytes / kMB / best.bare;
        const double controlMBs = bytes / kMB / best.control;
        std::printf("%-30s bare %8.2f MB/s (%.4f s)  control %8.2f MB/s (%.4f s)  %.3fx\n", what, bareMBs,
                    best.bare, controlMBs, best.control, controlMBs / bareMBs);
        const double bareMedian = Best::median(best.bareRuns);
        const double controlMedian = Best::median(best.controlRuns);
        std::printf("%-30s bare %8.2f MB/s (%.4f s)  control %8.2f MB/s (%.4f s)  %.3fx (medians)\n", "",
                    bytes / kMB / bareMedian, bareMedian, bytes / kMB / controlMedian, controlMedian,
                    bareMedian / controlMedian);
        return bareMedian / controlMedian;
    };
    std::printf(
        "package %llu bytes, import %llu bytes, %d rounds (unpaced and import: x5), best and median; "
        "pieces: best of the rounds, alternating with the bare loop\n",
        static_cast<unsigned long long>(packageSize), static_cast<unsigned long long>(importSize), rounds);
    const double pacedRatio = piecesOnly ? 0 : line("upgrade, the recorder's pacing", packageSize, paced);
    const double unpacedRatio = piecesOnly ? 0 : line("upgrade, unpaced", packageSize, unpaced);
    const double importRatio = piecesOnly ? 0 : line("import", importSize, imported);
    std::printf("%-30s bare %8.0f pieces/s  control %8.0f pieces/s  %.3fx\n", "64x64 PNG pieces, handler",
                bareRate, controlRates.handler, controlRates.handler / bareRate);
    std::printf("%-30s bare %8.0f pieces/s  control %8.0f pieces/s  %.3fx\n", "64x64 PNG pieces, flood",
                bareRate, controlRates.flood, controlRates.flood / bareRate);
    std::printf("%-30s bare %8.0f pieces/s  control %8.0f pieces/s  %.3fx\n", "64x64 PNG pieces, host loop",
                bareRate, controlRates.hostLoop, controlRates.hostLoop / bareRate);
    if (smoke) {
        std::printf("smoke: every upgrade and import completed, pieces drawn\n");
        return 0;
    }
    // Runs of a few milliseconds on a shared host: the best of each road is one lucky round, and
    // the two bests need not come from the same moment. The medians of the rounds, each a pair
    // run back to back, are what the bars read.
    std::printf("\nbars (upgrade and import on the medians of the rounds):\n");
    if (!piecesOnly) {
        std::printf("  upgrade paced %.3fx >= 0.95: %s\n", pacedRatio, verdict(pacedRatio >= 0.95));
        std::printf("  upgrade unpaced %.3fx >= 0.95: %s\n", unpacedRatio, verdict(unpacedRatio >= 0.95));
        std::printf("  import %.3fx >= 0.95: %s\n", importRatio, verdict(importRatio >= 0.95));
    }
    std::printf("  menu pieces under a flood %.3fx >= 0.8: %s\n", controlRates.flood / bareRate,
                verdict(controlRates.flood / bareRate >= 0.8));
    std::printf("  menu pieces under a flood, the host's event loop running, %.3fx >= 0.8: %s\n",
                controlRates.hostLoop / bareRate, verdict(controlRates.hostLoop / bareRate >= 0.8));
    std::printf("  (the handler alone, without the hand-over from the dispatcher, %.3fx)\n",
                controlRates.handler / bareRate);
    return 0;
}
