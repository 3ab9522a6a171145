// The notification window under a flood, beside the work it cannot avoid: 20,000 events pushed
// into its inbox from another thread, drained in turns of 1000 into the list (capped at 1000
// rows), logged in one transaction a turn; the peer builds the same row texts and logs the same
// batches through the same logger without a window. --smoke pushes 2000 and asserts no speed.
// Runs on the offscreen platform.
#include <netinet/in.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "foundation/Exception.h"
#include "notifier/CallbackEventRow.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackLogger.h"
#include "notifier/qt/TorvoCallback2Dlg.h"
#include "platform/qt/QtUiLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::filesystem::path kFolder = TORVO_BENCH_DIR;

notifier::CallbackEventInfo eventNumbered(int i) {
    notifier::CallbackEventInfo event;
    event.dvrName = "Recorder " + std::to_string(i % 8 + 1);
    event.fromIP = "127.0.0.1";
    event.siteAddress = "10.0.0." + std::to_string(i % 200 + 1);
    event.siteMACAddress = "00-1C-7E-00-00-01";
    event.eventTitle = "Camera " + std::to_string(i % 4 + 1);
    event.eventType = i % 17;
    event.eventID = i + 1;
    event.sitePort = 10101;
    event.dateTime = foundation::DateTime(2011, 1, 1 + i / 1440 % 28, i / 60 % 24, i % 60, 0);
    return event;
}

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

double windowRun(const std::vector<notifier::CallbackEventInfo>& events, app::Setup& setup,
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
                                        {},      htonl(INADDR_LOOPBACK)};
    notifier::TorvoCallback2Dlg window(std::move(parts), loop);
    window.initDialog();
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    const Clock::time_point start = Clock::now();
    std::thread receiver([&] {
        for (const notifier::CallbackEventInfo& event : events) {
            window.onCallback(event);
        }
    });
    receiver.join();
    const bool done = QTest::qWaitFor(
        [&] {
            return window.inbox().size() == 0 &&
                   window.rows().size() == std::min<std::size_t>(events.size(), 1000);
        },
        600000);
    const double seconds = secondsSince(start);
    if (!done) {
        throw foundation::Exception("the window did not drain its inbox");
    }
    window.stopReceiver();
    logger.close();
    return seconds;
}

double peerRun(const std::vector<notifier::CallbackEventInfo>& events, const app::StringTable& texts) {
    const auto file = kFolder / "peer.log";
    removeLog(file);
    notifier::CallbackLogger logger;
    logger.open(file.string());
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < events.size(); at += 1000) {
        const std::size_t end = std::min(events.size(), at + 1000);
        std::vector<notifier::CallbackLog> logs;
        std::vector<const foundation::ILoggable*> records;
        for (std::size_t i = at; i < end; ++i) {
            const notifier::CallbackEventRow row = notifier::makeCallbackEventRow(events[i], texts, 0, 1);
            benchmark::DoNotOptimize(row);
            logs.emplace_back(events[i]);
        }
        for (const notifier::CallbackLog& log : logs) {
            records.push_back(&log);
        }
        logger.log(records);
    }
    const double seconds = secondsSince(start);
    logger.close();
    return seconds;
}

int runAll(bool smoke) {
    std::filesystem::create_directories(kFolder);
    app::StringTable texts;
    texts.load(TORVO_SOURCE_DIR "/app/lang/English.lng");
    app::SetupDefaults defaults;
    app::Setup setup(defaults);
    removeLog(kFolder / "setup.db");
    setup.open((kFolder / "setup.db").string());
    // No receiver (port 0 is none a recorder can use): the flood comes through the inbox.
    setup.table().setInt("callback/Port", 0);

    const int count = smoke ? 2000 : 20000;
    std::vector<notifier::CallbackEventInfo> events;
    events.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        events.push_back(eventNumbered(i));
    }
    const double window = windowRun(events, setup, texts);
    const double peer = peerRun(events, texts);
    std::printf(
        "notifier_window: %d events through the inbox into the window (list capped at 1000, one log\n"
        "transaction a turn of 1000)\n",
        count);
    std::printf(
        "  window: %.0f events/s\n  peer (row texts and the same log batches, no window): %.0f events/s\n"
        "  ratio: %.2fx\n",
        count / window, count / peer, peer / window);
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
