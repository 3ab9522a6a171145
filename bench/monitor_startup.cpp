// The monitoring program's main window, each figure beside its peer in the same run, offscreen:
//  - start-up to the first paint: Torvo2Dlg on a copy of the kit (app.ini, languages, the look,
//    fonts, the SQLite tables, 55 buttons, the real control's Init) beside a bare QWidget with 55
//    QPushButtons showing the look's images read by QImage, and the same SQLite files opened and
//    written durably through the sqlite3 C API;
//  - the UI thread's processor time during a disconnect-all that waits 2 s for a late control,
//    beside QtUiLoop::pumpOne idling as long;
//  - "SETTINGS n" round trips through the settings notice against an in-process channel server,
//    beside a bare Unix-socket client doing the same exchange a connection at a time.
//  - the frame's paint and relayout step (monitor_frame.cpp).
// --smoke runs each part briefly and asserts no speed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "app/Authorizer.h"
#include "app/ui/DisplayServices.h"
#include "bench/MonitorFrame.h"
#include "bench/MonitorLive.h"
#include "bench/MonitorPanels.h"
#include "bench/MonitorPlayback.h"
#include "bench/MonitorTrees.h"
#include "bench/support/Rounds.h"
#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadCpu.h"
#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "foundation/UniqueFd.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainButtons.h"
#include "monitor/MainShutdown.h"
#include "monitor/SettingsNotice.h"
#include "monitor/Wait.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/ProgramChannel.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/NotifierStandIn.h"
#include "tests/support/monitor/WindowSeams.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

std::string loadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// ---- Start-up to the first paint

// The time of a widget's first paint event.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !at) {
            at = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
    // Processes Qt's events until the paint came, under a hang guard.
    void await() {
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
        while (!at && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!at) {
            throw bench::BenchFailure("no paint within 60 s");
        }
    }
    std::optional<Clock::time_point> at;
};

// The window's table opens in its order: the two logs, the settings, then sites, favorites,
// sequences and users, the last four in one file (the default edition's names).
const std::vector<std::string> kTableOpens = {"system.log", "debug.log", "setup.db", "app.db",
                                              "app.db",     "app.db",    "app.db"};

// The window from construction through initDialog to its first paint on the application folder.
// It logs in from a password file, as a program started with "/user:" and "/passwd-file:" does,
// after the paint the figure ends at.
double startWindow(const std::filesystem::path& folder, const std::string& passwordSwitch) {
    monitor::CommandLineInfo commandLine;
    commandLine.parse(std::vector<const char*>{"torvo2", "/user:Administrator", passwordSwitch.c_str()});
    // One screen of 1280 x 1024.
    monitor::testing::WindowSeams scripted({QRect(0, 0, 1280, 1024)});
    {
        const Clock::time_point start = Clock::now();
        monitor::Torvo2Dlg window(commandLine, folder, scripted.seams(), scripted.loop);
        FirstPaint paint;
        window.installEventFilter(&paint);
        bool loggedIn = false;
        window.loggedIn = [&loggedIn] { loggedIn = true; };
        window.endProgram = [](int) {};
        if (!window.initDialog() || window.buttonCount() != monitor::mainButtons().size()) {
            throw bench::BenchFailure("the window did not start on the kit");
        }
        paint.await();
        const double milliseconds = std::chrono::duration<double, std::milli>(*paint.at - start).count();
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
        while (!loggedIn && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!loggedIn || !scripted.boxes.shown().empty() || !scripted.login.requests().empty()) {
            throw bench::BenchFailure("the window did not log in from the password file");
        }
        window.removeEventFilter(&paint);
        return milliseconds;
    }
}

// The look's images, as the peer reads them.
std::vector<std::filesystem::path> kitImages() {
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kKit)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".png" || extension == ".bmp" || extension == ".PNG" || extension == ".BMP") {
            images.push_back(entry.path());
        }
    }
    return images;
}

void execute(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "sqlite3_exec failed";
        sqlite3_free(error);
        throw bench::BenchFailure(message);
    }
}

// The durable transactions of the window before its first paint, as strace counts them (four
// fsyncs a transaction against the rollback journal): 11 on a fresh folder (44 fsyncs), 1 on a
// later start (4 fsyncs).
constexpr int kFirstStartWrites = 11;
constexpr int kLaterStartWrites = 1;

sqlite3* openBare(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw bench::BenchFailure("bare open of " + file);
    }
    execute(db, "PRAGMA synchronous=FULL");
    execute(db, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
    return db;
}

void writeDurably(sqlite3* db) {
    execute(db, "BEGIN; INSERT INTO t(v) VALUES('System started'); COMMIT");
}

// Each file opened as the window's tables open theirs, with a durable write after each open
// while writes last, the rest on the settings file.
void bareTables(const std::string& folder, int writes) {
    int written = 0;
    for (const std::string& name : kTableOpens) {
        sqlite3* db = openBare(folder + "/" + name);
        if (written < writes) {
            writeDurably(db);
            ++written;
        }
        sqlite3_close(db);
    }
    if (written < writes) {
        sqlite3* db = openBare(folder + "/setup.db");
        for (; written < writes; ++written) {
            writeDurably(db);
        }
        sqlite3_close(db);
    }
}

// later: the files exist, as before the window's later start, and take its writes; else the
// fresh folder's.
double startBare(const std::vector<std::filesystem::path>& images, bool later) {
    bench::ScratchFolder folder("monitor_bench");
    if (folder.path.empty()) {
        throw bench::BenchFailure("no scratch folder");
    }
    if (later) {
        bareTables(folder.path, kFirstStartWrites);
    }
    const Clock::time_point start = Clock::now();
    {
        bareTables(folder.path, later ? kLaterStartWrites : kFirstStartWrites);
        QWidget window;
        window.resize(1024, 768);
        for (std::size_t i = 0; i < monitor::mainButtons().size(); ++i) {
            auto* button = new QPushButton(&window);  // owned by the window
            button->setGeometry(static_cast<int>(i % 11) * 90, static_cast<int>(i / 11) * 40, 88, 38);
        }
        const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
        for (std::size_t i = 0; i < images.size(); ++i) {
            const QImage image(QString::fromStdString(images[i].string()));
            buttons[static_cast<qsizetype>(i % static_cast<std::size_t>(buttons.size()))]->setIcon(
                QPixmap::fromImage(image));
        }
        FirstPaint paint;
        window.installEventFilter(&paint);
        window.show();
        paint.await();
        window.removeEventFilter(&paint);
        return std::chrono::duration<double, std::milli>(*paint.at - start).count();
    }
}

void startUp(bool smoke) {
    const int rounds = smoke ? 1 : 7;
    const std::vector<std::filesystem::path> images = kitImages();
    // first: on a fresh copy of the kit (copied outside the timing), whose empty user table gets
    // the administrator, with the hash of its empty password; real: the next start on the same
    // folder, the ordinary one.
    std::vector<double> first, real, bareFirst, bare;
    for (int round = 0; round < rounds; ++round) {
        const monitor::testing::AppFolder folder(kKit);
        const std::string passwordSwitch =
            monitor::testing::passwordFileSwitch(folder.path(), "bench-secret");
        first.push_back(startWindow(folder.path(), passwordSwitch));
        // Each login hashes at the interactive cost: the smoke run keeps to the first start.
        if (!smoke) {
            real.push_back(startWindow(folder.path(), passwordSwitch));
        }
        bareFirst.push_back(startBare(images, false));
        bare.push_back(startBare(images, true));
    }
    if (smoke) {
        std::printf(
            "start-up to the first paint, once: Torvo2Dlg on a fresh folder %.1f ms, bare %.1f ms (fresh) "
            "and %.1f ms (later)\n",
            first.front(), bareFirst.front(), bare.front());
        return;
    }
    const double ratio = bench::median(real) / bench::median(bare);
    std::printf(
        "start-up to the first paint (%d rounds, median): Torvo2Dlg, a later start %.1f ms, bare QWidget + "
        "%zu images + "
        "%zu SQLite opens and %d durable writes %.1f ms: %.2fx (bar <= 3x): %s\n",
        rounds, bench::median(real), images.size(), kTableOpens.size(), kLaterStartWrites,
        bench::median(bare), ratio, ratio <= 3.0 ? "met" : "NOT MET");
    std::printf(
        "  the first start on a fresh folder (the administrator's empty password hashed): %.1f ms, its peer "
        "with %d durable writes %.1f ms: %.2fx\n",
        bench::median(first), kFirstStartWrites, bench::median(bareFirst),
        bench::median(first) / bench::median(bareFirst));
    std::printf(
        "  first round (Qt cold, the window first): %.1f ms and %.1f ms; fastest: %.1f ms and %.1f ms\n",
        first.front(), bareFirst.front(), *std::min_element(real.begin(), real.end()),
        *std::min_element(bare.begin(), bare.end()));
}

// ---- Waiting costs nothing

// The window as disconnect-all sees it; the late control's report arrives from its thread.
class LiveState final : public monitor::IDisconnectWindow, public velmora::IVelmoraEvents {
public:
    void beginBusy() override {}
    void endBusy() override {}
    monitor::ConnectionState connectionState() const override {
        return _disconnected ? monitor::ConnectionState::disconnected : monitor::ConnectionState::connected;
    }
    void LiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t, std::int32_t,
                          std::int32_t) override {
        _disconnected = true;
    }

private:
    std::atomic<bool> _disconnected{false};
};

void waiting(bool smoke) {
    const auto late = smoke ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000);
    platform::QtUiLoop loop;
    monitor::testing::FakeVelmora control;
    LiveState window;
    control.advise(&window);
    const monitor::HostedPanel<monitor::IGpsPanel> gps;
    const monitor::HostedPanel<monitor::ITextInPanel> textIn;
    monitor::Disconnector disconnector(
        control, window, gps, textIn,
        [&loop](const std::function<bool()>& condition, std::uint32_t timeoutMs) {
            return monitor::waitUntil(condition, timeoutMs, loop);
        });

    std::thread reporter([&control, late] {
        std::this_thread::sleep_for(late);
        control.fireLiveDisconnected("Gate", "127.0.0.1", "", 0, velmora::vlmDisconnectUserRequest, 0);
    });
    const std::uint64_t cpuBefore = bench::callerCpuNanoseconds();
    const Clock::time_point start = Clock::now();
    const bool done = disconnector.disconnectAll(monitor::kDisconnectLive, 0);
    const double waited = bench::secondsSince(start);
    const double waitCpu = static_cast<double>(bench::callerCpuNanoseconds() - cpuBefore) / 1e6;
    reporter.join();
    control.advise(nullptr);
    if (!done) {
        throw bench::BenchFailure("disconnect-all did not see the report");
    }

    const std::uint64_t idleBefore = bench::callerCpuNanoseconds();
    const Clock::time_point idleStart = Clock::now();
    while (bench::secondsSince(idleStart) < waited) {
        loop.pumpOne(monitor::kWaitPumpSlice);
    }
    const double idleCpu = static_cast<double>(bench::callerCpuNanoseconds() - idleBefore) / 1e6;
    const double ratio = waitCpu / std::max(idleCpu, 0.001);
    std::printf(
        "waiting: disconnect-all for %.2f s took %.2f ms of the UI thread's processor time, "
        "pumpOne idling as long %.2f ms: %.2fx (bar <= 1.5x): %s\n",
        waited, waitCpu, idleCpu, ratio, ratio <= 1.5 ? "met" : "NOT MET");
}

// ---- Message 101

// The notification program's window: counts the messages its loop delivers.
class CountingWindow final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& message) override {
        if (message.id == platform::kSettingsChangedMessage) {
            handled.fetch_add(1);
        }
    }
    std::atomic<std::uint64_t> handled{0};
};

// Connects, writes the line, reads the reply line and closes.
std::string bareRequest(const std::string& socket, const std::string& line) {
    foundation::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (!fd.valid() ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw bench::BenchFailure("bare connect failed");
    }
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        throw bench::BenchFailure("bare send failed");
    }
    std::string reply;
    char buffer[64];
    while (reply.find('\n') == std::string::npos) {
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            throw bench::BenchFailure("bare reply cut short");
        }
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply;
}

// The round trips of one client, gathered over batches interleaved with the other's, so that
// both meet the same load on a shared machine.
class RoundTrips {
public:
    template <typename Request>
    void batch(int first, int count, Request request) {
        for (int i = first; i < first + count; ++i) {
            const Clock::time_point one = Clock::now();
            request(i);
            const double seconds = bench::secondsSince(one);
            _seconds += seconds;
            _microseconds.push_back(seconds * 1e6);
        }
    }
    double perSecond() const { return static_cast<double>(_microseconds.size()) / _seconds; }
    double percentile(double fraction) const { return bench::percentile(_microseconds, fraction); }

private:
    double _seconds = 0;
    std::vector<double> _microseconds;
};

void settingsMessages(bool smoke) {
    const int batches = 10;
    const int perBatch = smoke ? 10 : 500;
    const int count = batches * perBatch;
    bench::ScratchFolder folder("monitor_bench");
    if (folder.path.empty()) {
        throw bench::BenchFailure("no scratch folder");
    }
    const std::string socket = folder.file("notifier.sock");
    CountingWindow window;
    monitor::testing::NotifierStandIn notifier(socket, window);
    monitor::ChannelSettingsNotice notice(socket);
    RoundTrips real, bare;
    for (int batch = 0; batch < batches; ++batch) {
        real.batch(batch * perBatch, perBatch, [&notice](int i) { notice.settingsChanged(i); });
        bare.batch(batch * perBatch, perBatch, [&socket](int i) {
            if (bareRequest(socket, "SETTINGS " + std::to_string(static_cast<std::uint32_t>(i)) + "\n") !=
                "OK\n") {
                throw bench::BenchFailure("the bare client was not answered OK");
            }
        });
    }
    if (window.handled.load() != 2u * static_cast<std::uint64_t>(count)) {
        throw bench::BenchFailure("the server handled " + std::to_string(window.handled.load()) + " of " +
                                  std::to_string(2 * count) + " requests");
    }
    const double ratio = real.perSecond() / bare.perSecond();
    std::printf(
        "SETTINGS n, %d round trips each in interleaved batches: settings notice %.0f/s (p50 %.0f us, "
        "p99 %.0f us), bare Unix-socket client %.0f/s (p50 %.0f us, p99 %.0f us): %.2fx (bar >= 0.5x): %s\n",
        count, real.perSecond(), real.percentile(0.5), real.percentile(0.99), bare.perSecond(),
        bare.percentile(0.5), bare.percentile(0.99), ratio, ratio >= 0.5 ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
    QApplication application(argc, argv);
    // Made before the user table, the authorizer leaves its listeners while the table still lives.
    app::Authorizer::getInstance();
    try {
        std::printf("monitor_bench%s, load average %s\n", smoke ? " --smoke" : "", loadAverage().c_str());
        // "--frame": the frame's figures alone.
        if (argc == 2 && std::strcmp(argv[1], "--frame") == 0) {
            bench::monitorFrame(false);
            return 0;
        }
        // "--live": the live reports' figures alone.
        if (argc == 2 && std::strcmp(argv[1], "--live") == 0) {
            bench::monitorLive(false);
            return 0;
        }
        // "--panels": the text-in and map panels' figures alone.
        if (argc == 2 && std::strcmp(argv[1], "--panels") == 0) {
            bench::monitorPanels(false);
            return 0;
        }
        // "--playback": the playback road's figures alone.
        if (argc == 2 && std::strcmp(argv[1], "--playback") == 0) {
            bench::monitorPlayback(false);
            return 0;
        }
        // "--trees": the trees' figures alone.
        if (argc == 2 && std::strcmp(argv[1], "--trees") == 0) {
            bench::monitorTrees(false);
            return 0;
        }
        startUp(smoke);
        waiting(smoke);
        settingsMessages(smoke);
        bench::monitorFrame(smoke);
        bench::monitorLive(smoke);
        bench::monitorTrees(smoke);
        bench::monitorPanels(smoke);
        bench::monitorPlayback(smoke);
        std::printf("load average after: %s\n", loadAverage().c_str());
    } catch (const foundation::Exception& failure) {
        std::fprintf(stderr, "monitor_bench: %s\n", failure.getMessage());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "monitor_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
