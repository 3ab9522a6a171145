// The notification window under a flood, the whole path: event datagrams, each with a title of
// its own, from the event sender's library on 127.0.0.1 at 20,000/s, the real receiver, the
// inbox, the list capped at 1000 rows and the log batched a transaction a turn, on a file in the
// build tree. Beside it, in the same run: the bare recvmmsg loop at the same rate (if it drops,
// the machine cannot carry the flood now) and a bare SQLite insert loop (the least the log can
// cost). Prints the completeness bar, the arrival-to-row latency (to the list's rows, and to the
// list widget's paint of the row), the UI thread's time per event against the bare loop's time
// and processor time a row, and the resident memory the flood left. --smoke sends 2000 events
// and asserts no speed. Runs on the offscreen platform.
#include <netinet/in.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <time.h>

#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/ui/Lists.h"
#include "bench/support/BareEventLog.h"
#include "bench/support/EventFlood.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/ThreadCpu.h"
#include "foundation/Exception.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackListener.h"
#include "notifier/CallbackLogger.h"
#include "notifier/CallbackServer.h"
#include "notifier/qt/TorvoCallback2Dlg.h"
#include "platform/qt/QtUiLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::secondsSince;

const std::filesystem::path kFolder = TORVO_BENCH_DIR;

class NoPrompts : public notifier::NotifierPrompts {
public:
    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    void warn(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
};
class NoLauncher : public notifier::ProgramLauncher {
public:
    std::optional<QString> start(const QString&, const QStringList&, const QString&) override {
        return std::nullopt;
    }
};
class NoSound : public notifier::EventSound {
public:
    void play() override {}
};

void removeLog(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-journal");
}

// The receiver's listener in front of the window: stamps each event's arrival, then hands it
// over as the receiver would.
class StampingListener : public notifier::CallbackListener {
public:
    StampingListener(notifier::TorvoCallback2Dlg& window, std::vector<std::int64_t>& arrivals)
        : _window(window), _arrivals(arrivals) {}

    void onCallback(const notifier::CallbackEventInfo& event) override {
        if (event.eventID > 0 && static_cast<std::size_t>(event.eventID) < _arrivals.size()) {
            _arrivals[static_cast<std::size_t>(event.eventID)] = nowNs();
        }
        _window.onCallback(event);
    }
    void onError(const network::SocketException& error) override { _window.onError(error); }

    static std::int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

private:
    notifier::TorvoCallback2Dlg& _window;
    std::vector<std::int64_t>& _arrivals;
};

// Calls back with the region of each paint of the watched widget, before it paints.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void(const QRegion&)> onPaint) : _onPaint(std::move(onPaint)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            _onPaint(static_cast<QPaintEvent*>(event)->region());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QRegion&)> _onPaint;
};

double threadCpuSeconds() {
    return static_cast<double>(bench::callerCpuNanoseconds()) / 1e9;
}

struct FloodFigures {
    std::uint64_t delivered = 0;
    std::uint64_t kernelDrops = 0;
    std::uint64_t lost = 0;  // to the inbox bound
    long long logged = 0;
    long long firstId = 0;
    long long lastId = 0;
    long long outOfOrder = 0;  // log rows whose event number does not follow the row before
    std::size_t rows = 0;
    long long topRow = 0;  // event number of row 0
    double seconds = 0;
    double uiCpuSeconds = 0;
    std::vector<double> latenciesMs;
    std::vector<double> listedLatenciesMs;  // to the list widget's paint of the row
    long rssStartKiB = 0;
    long rssEndKiB = 0;
};

long long scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

FloodFigures windowFlood(const std::vector<std::string>& datagrams, double rate, app::Setup& setup,
                         const app::StringTable& texts) {
    const auto file = kFolder / "window.log";
    removeLog(file);
    notifier::CallbackLogger logger;
    logger.open(file.string());
    NoPrompts prompts;
    NoLauncher launcher;
    NoSound sound;
    platform::QtUiLoop loop;
    notifier::TorvoCallback2Parts parts{setup,   [&logger]() -> foundation::Logger& { return logger; },
                                        texts,   nullptr,
                                        prompts, launcher,
                                        sound,   nullptr,
                                        kFolder, "Notifier",
                                        "",      {},
                                        {},      {},
                                        {},      htonl(INADDR_LOOPBACK),
                                        {}};
    notifier::TorvoCallback2Dlg window(std::move(parts), loop);
    window.initDialog();
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    // The real receiver on 127.0.0.1, with a stamp of each arrival in front of the window.
    // Indexed by event number, which the receiver counts from 2 for the first datagram.
    std::vector<std::int64_t> arrivals(datagrams.size() + 2, 0);
    std::vector<std::int64_t> inserted(datagrams.size() + 2, 0);
    std::vector<std::int64_t> listed(datagrams.size() + 2, 0);
    StampingListener listener(window, arrivals);
    notifier::CallbackServer server(htonl(INADDR_LOOPBACK));
    server.setListener(&listener);
    server.open(0);
    server.start();

    // The UI thread runs its own event loop, as the program's does, until every datagram is
    // accounted for and the inbox is empty. Row insertion is seen from that thread: every
    // millisecond, the rows above the last top row seen are stamped; the drain runs between these
    // checks on the same thread.
    FloodFigures figures;
    std::atomic<bool> sent{false};
    QEventLoop events;
    bool done = false;
    std::int32_t lastTop = 0;
    std::int32_t lastListed = 0;
    // The event of the list widget's top row as it last painted that row: a row is on screen once
    // a paint of the list drew it.
    std::int32_t painted = 0;
    PaintWatch paints([&](const QRegion& region) {
        app::ListBox* list = window.list();
        if (list->itemCount() > 0 && !window.rows().empty() &&
            region.intersects(list->visualItemRect(list->topLevelItem(0)))) {
            painted = std::max(painted, window.rows().at(0).eventID);
        }
    });
    window.list()->viewport()->installEventFilter(&paints);
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window.rows().empty()) {
            const std::int32_t top = window.rows().at(0).eventID;
            const std::int64_t now = StampingListener::nowNs();
            for (std::int32_t id = lastTop + 1; id <= top && static_cast<std::size_t>(id) < inserted.size();
                 ++id) {
                inserted[static_cast<std::size_t>(id)] = now;
            }
            lastTop = std::max(lastTop, top);
            // The rows the list widget has painted since the last check.
            for (std::int32_t id = lastListed + 1;
                 id <= painted && static_cast<std::size_t>(id) < listed.size(); ++id) {
                listed[static_cast<std::size_t>(id)] = now;
            }
            lastListed = std::max(lastListed, painted);
        }
        // Done when every datagram is accounted for, the inbox is empty and the list painted the
        // newest row.
        if (sent.load(std::memory_order_acquire) &&
            server.delivered() + server.readKernelDrops() >= datagrams.size() && window.inbox().size() == 0 &&
            lastListed >= lastTop) {
            done = true;
            events.quit();
        }
    });
    QTimer guard;  // only against a hang
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &events, &QEventLoop::quit);
    watch.start(1);
    guard.start(600000);

    figures.rssStartKiB = bench::residentKiB();
    const double cpuStart = threadCpuSeconds();
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        eventsend::EventSender to(server.boundPort());
        to.sendPaced(datagrams, rate);
        sent.store(true, std::memory_order_release);
    });
    events.exec();
    sender.join();
    QApplication::processEvents();
    figures.seconds = secondsSince(start);
    figures.uiCpuSeconds = threadCpuSeconds() - cpuStart;
    watch.stop();
    if (!done) {
        throw foundation::Exception("the window did not take every event in 10 minutes");
    }
    server.stop();
    server.join();
    figures.delivered = server.delivered();
    figures.kernelDrops = server.readKernelDrops();
    server.close();
    figures.lost = window.inbox().lost();
    figures.rows = window.rows().size();
    figures.topRow = figures.rows == 0 ? 0 : window.rows().at(0).eventID;
    figures.rssEndKiB = bench::residentKiB();
    for (std::size_t id = 1; id < arrivals.size(); ++id) {
        if (arrivals[id] != 0 && inserted[id] != 0) {
            figures.latenciesMs.push_back(static_cast<double>(inserted[id] - arrivals[id]) / 1e6);
        }
    }
    for (std::size_t id = 1; id < arrivals.size(); ++id) {
        if (arrivals[id] != 0 && listed[id] != 0) {
            figures.listedLatenciesMs.push_back(static_cast<double>(listed[id] - arrivals[id]) / 1e6);
        }
    }
    std::sort(figures.latenciesMs.begin(), figures.latenciesMs.end());
    std::sort(figures.listedLatenciesMs.begin(), figures.listedLatenciesMs.end());
    logger.close();

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        figures.logged = scalar(db, "SELECT count(*) FROM logs;");
        figures.firstId = scalar(db, "SELECT min(eventID) FROM logs;");
        figures.lastId = scalar(db, "SELECT max(eventID) FROM logs;");
        figures.outOfOrder = scalar(
            db, "SELECT count(*) FROM logs a JOIN logs b ON b.id = a.id + 1 WHERE b.eventID <= a.eventID;");
    }
    sqlite3_close(db);
    return figures;
}

using bench::percentile;

// The events the datagrams carry, for the bare SQLite loop.
std::vector<notifier::CallbackEventInfo> parsedEvents(const std::vector<std::string>& datagrams) {
    std::vector<notifier::CallbackEventInfo> events;
    events.reserve(datagrams.size());
    for (const std::string& datagram : datagrams) {
        events.push_back(notifier::parseCallbackDatagram(datagram, "127.0.0.1"));
    }
    return events;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

int runAll(bool smoke) {
    std::filesystem::create_directories(kFolder);
    app::StringTable texts;
    texts.load(TORVO_SOURCE_DIR + std::string("/app/lang/English.lng"));
    app::SetupDefaults defaults;
    app::Setup setup(defaults);
    removeLog(kFolder / "setup.db");
    setup.open((kFolder / "setup.db").string());

    constexpr double kRate = 20000;
    const int count = smoke ? 2000 : 100000;
    const std::vector<std::string> datagrams = bench::sequenceDatagrams(count, true);
    const std::vector<notifier::CallbackEventInfo> events = parsedEvents(datagrams);
    const FloodFigures flood = windowFlood(datagrams, kRate, setup, texts);
    const bench::BareLoopOutcome bare =
        bench::bareReceiveLoop(datagrams, kRate, notifier::CallbackServer::kReceiveBufferBytes);
    removeLog(kFolder / "bare.log");
    const double bareCpuStart = threadCpuSeconds();
    const double bareSeconds = bench::bareEventInserts(kFolder / "bare.log", events, 1000);
    const double bareCpuSeconds = threadCpuSeconds() - bareCpuStart;

    std::printf(
        "notifier_window: %d events of 100 bytes at %.0f/s through the receiver, inbox, list and log\n",
        count, kRate);
    std::printf("  delivered %llu, kernel drops %llu, lost in the inbox %llu, %.1f s\n",
                static_cast<unsigned long long>(flood.delivered),
                static_cast<unsigned long long>(flood.kernelDrops),
                static_cast<unsigned long long>(flood.lost), flood.seconds);
    std::printf("  callback.log: %lld rows, event numbers %lld..%lld, %lld out of order\n", flood.logged,
                flood.firstId, flood.lastId, flood.outOfOrder);
    std::printf("  list: %zu rows, the newest %lld at the top\n", flood.rows, flood.topRow);
    std::printf("  bare recvmmsg loop at the same rate: received %llu, kernel drops %llu\n",
                static_cast<unsigned long long>(bare.received),
                static_cast<unsigned long long>(bare.kernelDrops));
    const bool complete = flood.delivered == static_cast<std::uint64_t>(count) && flood.kernelDrops == 0 &&
                          flood.lost == 0 && flood.logged == count &&
                          flood.firstId == events.front().eventID && flood.lastId == events.back().eventID &&
                          flood.outOfOrder == 0 && flood.rows == std::min<std::size_t>(count, 1000) &&
                          flood.topRow == events.back().eventID;
    if (bare.kernelDrops != 0) {
        std::printf(
            "  the bare loop dropped: this machine cannot carry the flood now; the run does not count\n");
    } else {
        std::printf("  bar (every event logged in order, the newest 1000 listed, none lost): %s\n",
                    verdict(complete));
    }

    const double p50 = percentile(flood.latenciesMs, 0.50);
    const double p99 = percentile(flood.latenciesMs, 0.99);
    std::printf("  arrival to row: p50 %.1f ms, p99 %.1f ms over %zu events (bar p99 <= 250 ms): %s\n", p50,
                p99, flood.latenciesMs.size(), verdict(p99 <= 250));

    const double shownP50 = percentile(flood.listedLatenciesMs, 0.50);
    const double shownP99 = percentile(flood.listedLatenciesMs, 0.99);
    std::printf(
        "  arrival to the row painted in the list widget: p50 %.1f ms, p99 %.1f ms over %zu events (bar p99 "
        "<= 250 ms): %s\n",
        shownP50, shownP99, flood.listedLatenciesMs.size(), verdict(shownP99 <= 250));

    const double uiPerEvent =
        flood.delivered == 0 ? 0 : flood.uiCpuSeconds / static_cast<double>(flood.delivered);
    const double barePerRow = bareSeconds / count;
    std::printf(
        "  UI thread: %.2f us an event; bare SQLite insert loop: %.2f us a row; ratio %.2fx (bar 2x): %s\n",
        uiPerEvent * 1e6, barePerRow * 1e6, uiPerEvent / barePerRow, verdict(uiPerEvent <= 2 * barePerRow));
    // The bare loop's time includes its waits for the disk's flush, which a loaded disk
    // stretches; its processor time alone is the steadier comparison on a busy host.
    const double bareCpuPerRow = bareCpuSeconds / count;
    std::printf("  bare SQLite insert loop's processor time: %.2f us a row; UI thread against it: %.2fx\n",
                bareCpuPerRow * 1e6, uiPerEvent / bareCpuPerRow);

    const double grownMiB = static_cast<double>(flood.rssEndKiB - flood.rssStartKiB) / 1024;
    std::printf(
        "  resident memory: %.1f MiB at the start, %.1f MiB after the flood, grown %.1f MiB (bar 16 MiB): "
        "%s\n",
        static_cast<double>(flood.rssStartKiB) / 1024, static_cast<double>(flood.rssEndKiB) / 1024, grownMiB,
        verdict(grownMiB <= 16));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    try {
        return runAll(argc == 2 && std::string(argv[1]) == "--smoke");
    } catch (const foundation::Exception& e) {
        std::fprintf(stderr, "notifier_window: %s\n", e.getMessage());
        return 1;
    }
}
