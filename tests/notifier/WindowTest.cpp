// The notification window on the offscreen platform: arrival per batch, the list's cap, sound,
// notifications, the commands with their confirmations, the launch, settings changes, the
// error state, the frame and the end. The boxes, the launcher, the sound and the tray answer
// through their seams; the receiver runs on 127.0.0.1 and is fed real datagrams.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include "app/AppConstants.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/ui/Buttons.h"
#include "app/ui/Lists.h"

#include "foundation/DatabaseException.h"
#include "foundation/thread/Clock.h"
#include "notifier/CallbackLogSearch.h"
#include "notifier/CallbackLogger.h"
#include "notifier/InstanceLock.h"
#include "notifier/qt/LogDlg.h"
#include "notifier/qt/QtNotifierTray.h"
#include "notifier/qt/TorvoCallback2App.h"
#include "notifier/qt/TorvoCallback2Dlg.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/ProgramChannel.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/app/ControlsTestSupport.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/eventsend/EventSender.h"

namespace notifier {
namespace {

// Drives the notification window from start to end, with recorders standing in for the parts that
// reach outside it, and checks those records next to the window's rows, title and buttons. A test
// calls open(), brings events in with push() or as datagrams, and then pumps the event loop with
// waitFor(), since rows appear only on the window's own thread. Requests from a second program go
// through request(). Further down, ProgramStart runs the start-up in an environment of its own,
// and the last tests use the real launcher, the desktop's notifications and a real question box.
class ScriptedPrompts : public NotifierPrompts {
public:
    bool askYesNo(QWidget*, const QString&, const QString& text) override {
        asked.push_back(text);
        // Runs while the question counts as open, before the answer is given, so a test can call
        // back into the window at that moment. The check is needed because calling an empty
        // std::function throws.
        if (whileAsking) {
            whileAsking();
        }
        return answer;
    }
    void warn(QWidget*, const QString&, const QString& text) override { warned.push_back(text); }
    void critical(QWidget*, const QString& caption, const QString& text) override {
        // An empty caption leaves the bar at the very start of the string, which the start-up
        // tests rely on.
        criticals.push_back(caption + "|" + text);
    }

    // No is the default, so a command that asks goes no further until a test sets this to true.
    bool answer = false;
    std::function<void()> whileAsking;
    std::vector<QString> asked;
    std::vector<QString> warned;
    std::vector<QString> criticals;
};

// Keeps the details of the last start only, while starts counts them all. An empty failure means
// the program started; a text in it is the reason the start is reported to have failed.
class RecordingLauncher : public ProgramLauncher {
public:
    std::optional<QString> start(const QString& path, const QStringList& list,
                                 const QString& workingFolder) override {
        program = path;
        arguments = list;
        folder = workingFolder;
        ++starts;
        return failure;
    }
    QString program;
    QStringList arguments;
    QString folder;
    int starts = 0;
    std::optional<QString> failure;
};

class CountingSound : public EventSound {
public:
    void play() override { ++plays; }
    int plays = 0;
};

class RecordingTray : public NotifierTray {
public:
    // Reads the field on each call, so a test can take the tray away while the window lives.
    bool available() const override { return hasTray; }
    void setTip(const QString& text) override { tip = text; }
    void showBalloon(const QString& title, const QString& text) override {
        balloons.push_back({title, text});
    }
    void remove() override { removed = true; }

    bool hasTray = true;
    QString tip;
    std::vector<std::pair<QString, QString>> balloons;
    bool removed = false;
};

// A free UDP port of 127.0.0.1 while the holder lives, and after (when released first).
class PortHolder {
public:
    PortHolder() {
        _socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays 0 here, which asks the kernel to pick a free one. getsockname below then
        // tells which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~PortHolder() { release(); }
    // May be called more than once: the descriptor becomes -1 after the first close, so the
    // destructor does nothing after an explicit release. The port number stays readable.
    void release() {
        if (_socket >= 0) {
            ::close(_socket);
            _socket = -1;
        }
    }
    std::uint16_t port = 0;

private:
    int _socket = -1;
};

// A look-and-feel folder with the window's ids: a design of 800 by 600, the title buttons at
// the right, the command buttons at the bottom, a frame with a 28-pixel top band.
void writeLookAndFeel(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::string images;
    // Writes a picture in one colour and adds its element to the list in the same step, so the
    // files in the folder and the ids in Lnf.xml cannot drift apart.
    const auto image = [&](int id, int width, int height, QRgb color) {
        const std::string file = "i" + std::to_string(id) + ".png";
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(color);
        picture.save(QString::fromStdString((folder / file).string()));
        images += "<image id=\"" + std::to_string(id) + "\" file=\"" + file + "\"/>\n";
    };
    image(1, 16, 16, 0xFF2060A0);
    image(10, 20, 28, 0xFF404040);
    image(11, 4, 28, 0xFF505050);
    image(12, 20, 28, 0xFF404040);
    image(13, 6, 4, 0xFF404040);
    image(14, 6, 4, 0xFF404040);
    image(15, 20, 16, 0xFF404040);
    image(16, 4, 16, 0xFF505050);
    image(17, 16, 16, 0xFF606060);
    for (int id = 400; id <= 415; ++id) {
        image(id, 20, 20, 0xFF808080);
    }
    for (int id = 100; id <= 119; ++id) {
        image(id, 60, 30, 0xFF3070C0);
    }
    // Positions are those of the 800 by 600 design, and align names the edges a button keeps its
    // distance to. Layout 100 starts at x 772, 28 pixels from the right edge, so in a window 1000
    // wide it belongs at 972. The frame test counts on these numbers.
    std::ofstream(folder / "Lnf.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lnf oem=\"BLANK11\" version=\"1.0.0\">\n"
           "<constants/>\n<colors><color id=\"1\" argb=\"0xFF202020\"/><color id=\"2\" argb=\"0xFFE0E0E0\"/>"
           "<color id=\"3\" argb=\"0xFF2F6FB0\"/><color id=\"4\" argb=\"0xFFFFFFFF\"/>"
           "<color id=\"5\" argb=\"0xFF808080\"/><color id=\"6\" argb=\"0xFF404040\"/>"
           "<color id=\"10\" argb=\"0xFF101010\"/></colors>\n<layouts>\n"
           "<layout id=\"1\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" align=\"left top\"/>\n"
           "<layout id=\"100\" x=\"772\" y=\"4\" width=\"20\" height=\"20\" align=\"right top\"/>\n"
           "<layout id=\"101\" x=\"748\" y=\"4\" width=\"20\" height=\"20\" align=\"right top\"/>\n"
           "<layout id=\"103\" x=\"748\" y=\"4\" width=\"20\" height=\"20\" align=\"right top\"/>\n"
           "<layout id=\"102\" x=\"724\" y=\"4\" width=\"20\" height=\"20\" align=\"right top\"/>\n"
           "<layout id=\"200\" x=\"9\" y=\"560\" width=\"60\" height=\"30\" align=\"left bottom\"/>\n"
           "<layout id=\"201\" x=\"75\" y=\"560\" width=\"60\" height=\"30\" align=\"left bottom\"/>\n"
           "<layout id=\"202\" x=\"141\" y=\"560\" width=\"60\" height=\"30\" align=\"left bottom\"/>\n"
           "<layout id=\"203\" x=\"207\" y=\"560\" width=\"60\" height=\"30\" align=\"left bottom\"/>\n"
           "<layout id=\"204\" x=\"731\" y=\"560\" width=\"60\" height=\"30\" align=\"right bottom\"/>\n"
           "</layouts>\n<images>\n"
        << images << "</images>\n<imageLists/>\n</lnf>\n";
}

// Makes one event as text, with its fields separated by commas. Nothing is escaped, so a comma in
// the name or the title would shift the fields after it.
std::string datagram(const std::string& name, int type, const std::string& title, const std::string& address,
                     int port) {
    // name, type, id, unused, title, channel, date (2011-01-16), time (09:05:03), address, port, MAC
    const int date = (2011 << 16) | (1 << 8) | 16;
    // Date and time are each packed into one number, the largest unit from bit 16 up, the next
    // from bit 8 and the smallest in the low byte. 09:05:03 becomes 589824 + 1280 + 3 = 591107,
    // and 2011-01-16 becomes 131793168.
    const int time = (9 << 16) | (5 << 8) | 3;
    return name + "," + std::to_string(type) + ",7,x," + title + ",1," + std::to_string(date) + "," +
           std::to_string(time) + "," + address + "," + std::to_string(port) + ",00:11:22:33:44:55";
}

// An event as it looks after parsing, for tests that do not need the network. Port and time are
// fixed because the launch test compares them with the arguments it expects.
CallbackEventInfo event(int type, const std::string& title, const std::string& address = "10.0.0.1") {
    CallbackEventInfo info;
    info.dvrName = "Recorder";
    info.siteAddress = address;
    info.sitePort = 10101;
    info.eventType = type;
    info.eventTitle = title;
    info.dateTime = foundation::DateTime(2011, 1, 16, 9, 5, 3);
    return info;
}

// An upper limit for waits, not a delay. A wait ends as soon as its condition holds, so the size
// of this number costs a passing test nothing.
constexpr int kHangGuardMs = 60000;

// The window is declared after the objects it is given, and the channel after the loop it is
// given, so destruction in reverse order would not leave either with a dead reference. TearDown
// takes them down in the same order explicitly, because the log has to be closed and the folder
// removed after them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-window-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(texts.load(TORVO_SOURCE_DIR + std::string("/app/lang/English.lng")));
        writeLookAndFeel(folder / "lnf");
        lnf = std::make_unique<app::Lnf>(folder / "lnf");
        setup.open((folder / "setup.db").string());
        // The settings must be in the table before open(), because the window reads them while it
        // starts.
        setup.table().setInt("callback/Port", port.port);
        setup.table().setInt("display/DateFormat", 0);
        setup.table().setInt("display/TimeFormat", 1);
        logger.open((folder / "callback.log").string());
        // Lets the port go at the end of the set-up, so that the window's receiver can bind it.
        port.release();
    }
    void TearDown() override {
        // The channel hands its requests to the loop, so it stops before the window and the loop
        // go away.
        if (channel != nullptr) {
            channel->stop();
        }
        // The window holds a reference to the loop and goes first. The logger is closed after the
        // window and before its file is removed with the folder.
        window.reset();
        loop.reset();
        logger.close();
        std::filesystem::remove_all(folder);
    }

    // Builds a window on a fresh loop and, unless told otherwise, takes it through the start-up
    // steps in order: settings, design size, receiver, display. With false the test does the steps
    // itself. Replacing the loop destroys the previous one, so a test that opens a second window
    // must first destroy the first.
    TorvoCallback2Dlg& open(bool initialise = true) {
        loop = std::make_unique<platform::QtUiLoop>();
        TorvoCallback2Parts parts{
            setup,
            [this]() -> foundation::Logger& {
                // Stands for a full disk. The logger is fetched through this function again for
                // later batches, so setting logFails takes effect on a window that is already
                // open.
                if (logFails) {
                    throw foundation::DatabaseException(SQLITE_FULL, "database or disk is full");
                }
                return logger;
            },
            texts,
            lnf.get(),
            prompts,
            launcher,
            sound,
            &tray,
            folder,
            "Notifier",
            "/opt/torvo/torvo2",
            [this](bool on) { autoRuns.push_back(on); },
            [this](int lcid) {
                languages.push_back(lcid);
                // Asking with contains first matters, because operator[] would add an empty file
                // name for a language without an entry and then try to load it.
                if (languageFiles.contains(lcid)) {
                    texts.load(languageFiles[lcid]);
                }
            },
            {},
            {},
            htonl(INADDR_LOOPBACK),
            [this] { return startTime; },
        };
        window = std::make_unique<TorvoCallback2Dlg>(std::move(parts), *loop);
        // Only counts the wish to close. The window stays alive, so a test can go on examining it
        // afterwards.
        window->closeRequested = [this] { ++closes; };
        if (initialise) {
            window->initDialog();
            // Brings the window to the size its look and feel was drawn for, so that the layout's
            // positions apply without any shift.
            window->resize(window->designSize());
            window->startReceiver();
            // Mode 0 puts the window on screen. Mode 4, used further down, starts it in the tray.
            window->applyWindowMode(0);
        }
        return *window;
    }

    // One request through the real message channel, whose server hands it to the window's
    // thread; the client waits on its own thread while this one pumps.
    std::string request(const std::string& line) {
        // The server is given the current loop, so open() must come before the first request. A
        // test that opens a new window has to drop the channel too, or it would go on using the
        // old loop.
        if (channel == nullptr) {
            channel = std::make_unique<platform::ProgramChannelServer>(
                channelFolder.path() / "callback2.sock", *loop);
            channel->start();
        }
        std::string reply;
        std::atomic<bool> done{false};
        std::thread client([&] {
            try {
                reply = platform::ProgramChannelClient::request(channelFolder.path() / "callback2.sock", line,
                                                                kHangGuardMs);
            } catch (const platform::ProgramChannelException& error) {
                // An exception that left the thread's function would end the whole process. Its
                // text becomes the reply instead, and since it starts with "no reply" it matches
                // neither OK nor ERR.
                reply = std::string("no reply: ") + error.getMessage();
            }
            // Set after the reply is written, so the pumping thread does not see the end before
            // there is an answer.
            done = true;
        });
        const bool answered = waitFor([&] { return done.load(); });
        // The thread writes to locals of this method, so it is joined before the method returns,
        // whether or not the wait succeeded.
        client.join();
        EXPECT_TRUE(answered) << line;
        return reply;
    }

    // Pumps the event loop until the condition holds (or the hang guard ends the wait).
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kHangGuardMs);
    }

    // Events pushed as the receiver's thread would.
    void push(const std::vector<CallbackEventInfo>& events) {
        std::thread receiver([&] {
            for (const CallbackEventInfo& info : events) {
                window->onCallback(info);
            }
        });
        receiver.join();
    }

    // Counts the log through the search the viewer uses: a first page without time limits, then
    // further pages while there are more. An empty page ends the loop too, so a search that kept
    // promising more could not hang the test.
    int logged() {
        CallbackLogSearch search(logger);
        int count = search.search(std::nullopt, std::nullopt);
        for (int page = count; search.moreEnabled() && page > 0; count += page) {
            page = search.more();
        }
        return count;
    }

    // Column 0 holds the address, 1 the recorder's name, 2 the date and time, 3 the name of the
    // event type and 4 the title. Row 0 is the newest event.
    QString rowText(int row, int column) const { return window->list()->itemText(row, column); }

    std::filesystem::path folder;
    // The channel's socket, apart from the folder named after the test: a socket's path has to
    // fit in about a hundred bytes, which a long test name under a long TMPDIR passes.
    foundation::testing::TemporaryFolder channelFolder{"torvo-channel"};
    PortHolder port;
    app::StringTable texts;
    std::unique_ptr<app::Lnf> lnf;
    app::SetupDefaults defaults;
    app::Setup setup{defaults};
    CallbackLogger logger;
    bool logFails = false;
    ScriptedPrompts prompts;
    RecordingLauncher launcher;
    CountingSound sound;
    RecordingTray tray;
    std::vector<bool> autoRuns;
    std::vector<int> languages;
    std::map<int, std::string> languageFiles;  // what a language change loads into texts
    int closes = 0;
    foundation::DateTime startTime{2011, 1, 16, 9, 30, 15};  // what the window's clock says at start
    std::unique_ptr<platform::QtUiLoop> loop;
    std::unique_ptr<TorvoCallback2Dlg> window;
    std::unique_ptr<platform::ProgramChannelServer> channel;  // made by the first request
};

TEST_F(WindowTest, StartsWithTheSettingsTheButtonsAndTheReceiver) {
    TorvoCallback2Dlg& dlg = open();
    EXPECT_TRUE(dlg.initialised());
    EXPECT_TRUE(dlg.server().isBound());
    EXPECT_EQ(dlg.server().boundPort(), setup.getInt("callback/Port", 0));
    // The auto-run setting is applied exactly once at the start, and is off because the fixture
    // stores no value for it.
    EXPECT_EQ(autoRuns, std::vector<bool>{false});
    EXPECT_EQ(languages, std::vector<int>{1033});
    // This is the value the fixture stored. It lives in a singleton, so it shows that the window
    // passes its settings on to the rest of the program.
    EXPECT_EQ(app::AppConstants::getInstance().timeFormat, 1);
    // Live and Playback need a selected row, and the list is still empty.
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kLive)->isEnabled());
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kPlayback)->isEnabled());
    EXPECT_TRUE(dlg.button(TorvoCallback2Dlg::kClear)->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Notifier"));
    EXPECT_EQ(tray.tip, QStringLiteral("Notifier"));
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.list()->headerItem()->text(2), QStringLiteral("Date/Time"));
    EXPECT_EQ(dlg.list()->headerItem()->text(0), QString::fromStdString(texts.getString("IDS_ADDRESS")));
}

TEST_F(WindowTest, DatagramsBecomeRowsNewestFirstAndAreLoggedOnce) {
    TorvoCallback2Dlg& dlg = open();
    eventsend::EventSender sender(dlg.server().boundPort());
    // Type 100 is neither shown nor logged, while type 17 is kept although no name exists for it.
    // The odd one is sent last on purpose: once its row is there, the one to be ignored has
    // already been dealt with.
    sender.send(datagram("Front", 1, "first", "10.0.0.5", 10101));
    sender.send(datagram("Front", 100, "not an event", "10.0.0.5", 10101));
    sender.send(datagram("Back", 17, "odd type", "10.0.0.6", 10101));
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    EXPECT_EQ(rowText(0, 4), QStringLiteral("odd type"));
    EXPECT_EQ(rowText(0, 3), QString());  // type 17 has no name
    EXPECT_EQ(dlg.list()->itemImage(0), 0);
    EXPECT_EQ(rowText(1, 0), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(rowText(1, 1), QStringLiteral("Front"));
    EXPECT_EQ(rowText(1, 3), QString::fromStdString(texts.getString("IDS_MOTION")));
    EXPECT_EQ(logged(), 2);
}

TEST_F(WindowTest, TheListKeepsTheLatestThousandAndABatchSoundsOnce) {
    TorvoCallback2Dlg& dlg = open();
    std::vector<CallbackEventInfo> events;
    for (int i = 0; i < 1500; ++i) {
        events.push_back(event(2, std::to_string(i)));
    }
    push(events);
    // A thousand rows alone would not do as the condition, since the list is full long before the
    // last events have been taken out of the inbox.
    ASSERT_TRUE(waitFor([&] { return dlg.inbox().size() == 0 && dlg.rows().size() == 1000; }));
    EXPECT_EQ(dlg.list()->itemCount(), 1000);
    // The titles run from 0 to 1499 and the newest is on top, so row 0 is 1499 and row 999 is 1499
    // - 999 = 500.
    EXPECT_EQ(rowText(0, 4), QStringLiteral("1499"));
    EXPECT_EQ(rowText(999, 4), QStringLiteral("500"));
    // The cap applies to the list and not to the log.
    EXPECT_EQ(logged(), 1500);
    // Two turns of the inbox, less than 2 s apart on any clock a test runs under: one sound.
    EXPECT_EQ(sound.plays, 1);
}

TEST_F(WindowTest, TheSoundWaitsTwoSecondsOnTheInjectedClock) {
    // The clock stands still unless advanced, so the intervals below are exact. It is installed
    // before open(), so the window never sees the real time.
    foundation::FakeClock clock(1000);
    foundation::ScopedClock scoped(clock);
    TorvoCallback2Dlg& dlg = open();
    const auto arrive = [&](const std::string& title) {
        // Waiting for one more row keeps each arrival a batch of its own, which is what the sound
        // goes by.
        const std::size_t before = dlg.rows().size();
        push({event(1, title)});
        ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == before + 1; }));
    };
    arrive("a");
    EXPECT_EQ(sound.plays, 1);
    clock.advance(1500);
    // The time is now 2500, only 1500 ms after the sound at 1000.
    arrive("b");
    EXPECT_EQ(sound.plays, 1);
    clock.advance(1000);
    // At 3500 it is 2500 ms since the last sound but only 1000 ms since the last event, so a
    // silent event does not restart the interval.
    arrive("c");
    EXPECT_EQ(sound.plays, 2);
}

TEST_F(WindowTest, ANotificationWhileNotOnScreenWithTheNewestAddress) {
    TorvoCallback2Dlg& dlg = open();
    push({event(1, "seen", "10.0.0.1")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 1; }));
    EXPECT_TRUE(tray.balloons.empty());

    // Minimised, as a window manager's button does it, the window is not on screen either.
    dlg.showMinimized();
    push({event(1, "minimised", "10.0.0.2")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_TRUE(tray.balloons[0].second.contains(QStringLiteral("10.0.0.2")));

    dlg.onCommand(TorvoCallback2Dlg::kToTray);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.visibilityFlag());
    // Two events in one batch give a single balloon, and it names the address of the later one.
    push({event(1, "older", "10.0.0.3"), event(1, "hidden", "10.0.0.4")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 4; }));
    ASSERT_EQ(tray.balloons.size(), 2u);
    const QString expected = QString::fromStdString(texts.getString("IDS_CALLBACK_ARRIVED_FROM"))
                                 .replace(QStringLiteral("%s"), "10.0.0.4");
    EXPECT_EQ(tray.balloons[1].second, expected);
    EXPECT_EQ(tray.balloons[1].first, QString::fromStdString(texts.getString("IDS_CALLBACK")));

    // Shown again, the list has every row, and arrivals are seen on screen.
    dlg.open();
    // Rows were added while the window was hidden, so nothing has to be fetched again.
    EXPECT_EQ(dlg.list()->itemCount(), 4);
    EXPECT_EQ(rowText(0, 4), QStringLiteral("hidden"));
    EXPECT_EQ(rowText(3, 4), QStringLiteral("seen"));
    push({event(1, "shown", "10.0.0.5")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 5; }));
    // Still two: the event that arrived with the window on screen raised no balloon.
    EXPECT_EQ(tray.balloons.size(), 2u);
}

// To tray hides the window only where a tray icon can bring it back, else minimises it; either
// way arrivals are announced, and a second start of the program brings the window back.
TEST_F(WindowTest, ToTrayLeavesAWayBackAndASecondStartAlwaysShowsTheWindow) {
    struct Case {
        const char* name;
        bool hasTray;
        bool staysVisible;  // in the task list, minimised
    };
    for (const Case& c : {Case{"with a tray", true, false}, Case{"without a tray", false, true}}) {
        SCOPED_TRACE(c.name);
        // Each case its own window, channel and loop, as each start of the program has.
        if (channel != nullptr) {
            // The same order as in TearDown: first the channel, then the window, then the loop
            // they both use. request() makes a new channel on the new loop.
            channel->stop();
            channel.reset();
        }
        window.reset();
        loop.reset();
        tray.hasTray = c.hasTray;
        // The tray recorder is shared by both cases, so the balloons of the first must not count
        // in the second.
        tray.balloons.clear();
        TorvoCallback2Dlg& dlg = open();
        dlg.onCommand(TorvoCallback2Dlg::kToTray);
        EXPECT_EQ(dlg.isVisible(), c.staysVisible);
        // An implication: a window that stays visible must be minimised. Qt counts a minimised
        // window as visible, so isVisible() alone would not tell the two apart.
        EXPECT_TRUE(!c.staysVisible || dlg.isMinimized());
        EXPECT_EQ(dlg.visibilityFlag(), c.staysVisible);

        push({event(1, "away", "10.0.0.7")});
        ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 1; }));
        ASSERT_EQ(tray.balloons.size(), 1u);
        EXPECT_TRUE(tray.balloons[0].second.contains(QStringLiteral("10.0.0.7")));

        // SHOW stands for the second start, and must undo a hidden window as well as a minimised
        // one.
        EXPECT_EQ(request("SHOW"), "OK");
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.isMinimized());
        EXPECT_TRUE(dlg.visibilityFlag());
        push({event(1, "back", "10.0.0.8")});
        ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
        EXPECT_EQ(tray.balloons.size(), 1u) << "on screen, nothing is announced";
    }
}

TEST_F(WindowTest, TheSelectionFollowsItsEventDownTheListAndLeavesWithIt) {
    TorvoCallback2Dlg& dlg = open();
    push({event(1, "a", "10.0.0.1"), event(1, "b", "10.0.0.2")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    // The newest is on top, so row 1 is a, the older of the two.
    dlg.list()->selectRow(1);
    ASSERT_EQ(rowText(1, 0), QStringLiteral("10.0.0.1"));

    // Newer rows arrive above it: the list's selected row is still a's, and Live launches a.
    push({event(1, "c", "10.0.0.3"), event(1, "d", "10.0.0.4")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 4; }));
    // Two new rows on top move a from row 1 to row 3. getNextItem looks for the first selected row
    // from the start and gives -1 if there is none.
    EXPECT_EQ(dlg.list()->getNextItem(-1, true), 3);
    EXPECT_EQ(rowText(3, 0), QStringLiteral("10.0.0.1"));
    dlg.onCommand(TorvoCallback2Dlg::kLive);
    ASSERT_EQ(launcher.starts, 1);
    EXPECT_TRUE(launcher.arguments.contains(QStringLiteral("/siteaddr:10.0.0.1")))
        << launcher.arguments.join(' ').toStdString();

    // Pushed out at the bottom, it leaves nothing selected and nothing to launch.
    push(std::vector<CallbackEventInfo>(CallbackEventList::kMaxRows - 1, event(1, "e", "10.0.0.5")));
    // Four rows and 999 new ones make 1003, so the oldest three, a, b and c, drop out and d ends
    // up last. The size alone reaches 1000 after 996 of them, while a is still in the list, hence
    // the second half of the condition.
    ASSERT_TRUE(
        waitFor([&] { return dlg.rows().size() == 1000 && dlg.rows().at(999).siteAddress == "10.0.0.4"; }));
    EXPECT_EQ(rowText(999, 0), QStringLiteral("10.0.0.4"));
    EXPECT_EQ(dlg.list()->getNextItem(-1, true), -1);
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kLive)->isEnabled());
    // The command is sent directly, past the disabled button, so it has to check for a selection
    // itself.
    dlg.onCommand(TorvoCallback2Dlg::kLive);
    EXPECT_EQ(launcher.starts, 1);
}

TEST_F(WindowTest, ASettingsChangeWordsOnlyTheRowsAfterIt) {
    // Loading another language into texts is left to the callback in open(), which looks its file
    // up here.
    languageFiles[1041] = TORVO_SOURCE_DIR + std::string("/app/lang/Japanese.lng");
    TorvoCallback2Dlg& dlg = open();
    push({event(1, "before")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 1; }));
    const QString motion = rowText(0, 3);
    const QString time = rowText(0, 2);
    ASSERT_EQ(motion, QStringLiteral("Motion"));

    setup.table().setInt("display/TimeFormat", 0);
    setup.table().setInt("display/Language", 1041);
    // All 32 flag bits are set, so the time format and the language are both read again.
    EXPECT_EQ(request("SETTINGS 4294967295"), "OK");
    push({event(1, "after")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    // A row keeps the words it was made with: the type's name and the time are turned into text
    // when the event arrives, not when the list is drawn.
    EXPECT_EQ(rowText(1, 3), motion);
    EXPECT_EQ(rowText(1, 2), time);
    EXPECT_EQ(rowText(0, 3), QString::fromStdString(texts.getString("IDS_MOTION")));
    // Guards against a language file that did not load. Without this, the comparison before it
    // would hold with the old words too.
    EXPECT_NE(rowText(0, 3), motion);
    EXPECT_NE(rowText(0, 2), time);
}

TEST_F(WindowTest, AWindowInTheTrayStaysHiddenUntilItIsOpened) {
    TorvoCallback2Dlg& dlg = open(false);
    dlg.initDialog();
    dlg.applyWindowMode(4);
    EXPECT_FALSE(dlg.isVisible());
    // The ordinary ways to show a widget have no effect while the window belongs in the tray. Only
    // open() brings it out.
    dlg.show();
    dlg.setVisible(true);
    EXPECT_FALSE(dlg.isVisible());
    dlg.open();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.visibilityFlag());

    // Without a tray nothing could bring a hidden window back: it is minimised instead.
    tray.hasTray = false;
    // The same mode as before, now without a tray, so the outcome depends on whether an icon
    // exists at that moment.
    dlg.applyWindowMode(4);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_EQ(request("SHOW"), "OK");
    EXPECT_FALSE(dlg.isMinimized());
}

TEST_F(WindowTest, TheLogViewerFirstOpensFromTodaysMidnightToTheStartTime) {
    // The bounds are a singleton shared by the whole process, so values from an earlier test would
    // otherwise decide what the viewer shows.
    LogSearchBounds& bounds = LogSearchBounds::getInstance();
    bounds.from.reset();
    bounds.to.reset();
    // Has to be set before open(), as the window asks for the time while it starts.
    startTime = foundation::DateTime(2026, 12, 15, 23, 58, 7);
    TorvoCallback2Dlg& dlg = open();
    // The clock moves on; the bounds keep the start.
    startTime = foundation::DateTime(2026, 12, 16, 1, 0, 0);
    QtExportFileChooser chooser;
    QtLogDlgMessages messages;
    LogDlg viewer(logger, setup, texts, "Notifier", nullptr, nullptr, chooser, messages, &dlg);
    EXPECT_FALSE(viewer.firstBox()->isChecked());
    EXPECT_FALSE(viewer.lastBox()->isChecked());
    // Both dates are those of the start. Had the time been read when the viewer opened, they would
    // say the 16th.
    EXPECT_EQ(viewer.fromDate()->date(), QDate(2026, 12, 15));
    EXPECT_EQ(viewer.fromTime()->time(), QTime(0, 0, 0));
    EXPECT_EQ(viewer.toDate()->date(), QDate(2026, 12, 15));
    EXPECT_EQ(viewer.toTime()->time(), QTime(23, 58, 7));
}

TEST_F(WindowTest, MaximiseAndRestoreSwapTheirButtons) {
    TorvoCallback2Dlg& dlg = open();
    // The two buttons take turns, so exactly one of them is visible in either state.
    EXPECT_TRUE(dlg.button(TorvoCallback2Dlg::kMaximise)->isVisible());
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kRestore)->isVisible());
    dlg.onCommand(TorvoCallback2Dlg::kMaximise);
    EXPECT_TRUE(dlg.isMaximized());
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kMaximise)->isVisible());
    EXPECT_TRUE(dlg.button(TorvoCallback2Dlg::kRestore)->isVisible());
    dlg.onCommand(TorvoCallback2Dlg::kRestore);
    EXPECT_FALSE(dlg.isMaximized());
    EXPECT_TRUE(dlg.button(TorvoCallback2Dlg::kMaximise)->isVisible());
}

TEST_F(WindowTest, CloseAsksOnceAndNoMenuWhileItAsks) {
    TorvoCallback2Dlg& dlg = open();
    bool menuDuringQuestion = true;
    // Calls back into the window while its first question is open. If the window did not notice
    // that it is already asking, this function would be called again from within itself.
    prompts.whileAsking = [&] {
        menuDuringQuestion = tray.menuAllowed();
        dlg.onCommand(TorvoCallback2Dlg::kMenuClose);  // a second Close while asking asks nothing
    };
    dlg.onCommand(TorvoCallback2Dlg::kClose);
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0], QString::fromStdString(texts.getString("IDS_CONFIRM_CLOSE")));
    EXPECT_FALSE(menuDuringQuestion);
    EXPECT_EQ(closes, 0);
    // After No the flag is down again, so a later Close can ask anew.
    EXPECT_FALSE(dlg.closingFlag());
    EXPECT_TRUE(tray.menuAllowed());

    // Removes the nested call, so that the next question is a plain one answered with Yes.
    prompts.whileAsking = nullptr;
    prompts.answer = true;
    dlg.close();  // the window manager's close asks as well
    EXPECT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(closes, 1);
}

TEST_F(WindowTest, ClearAsksOnlyWithRowsAndDisablesTheLaunchButtons) {
    TorvoCallback2Dlg& dlg = open();
    // With nothing to clear there is nothing to confirm.
    dlg.onCommand(TorvoCallback2Dlg::kClear);
    EXPECT_TRUE(prompts.asked.empty());

    push({event(1, "one"), event(1, "two")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    dlg.list()->selectRow(1);
    EXPECT_TRUE(dlg.button(TorvoCallback2Dlg::kLive)->isEnabled());
    dlg.onCommand(TorvoCallback2Dlg::kClear);
    EXPECT_EQ(dlg.rows().size(), 2u);  // answered No
    prompts.answer = true;
    dlg.onCommand(TorvoCallback2Dlg::kClear);
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1], QString::fromStdString(texts.getString("IDS_CONFIRM_CLEAR")));
    EXPECT_EQ(dlg.rows().size(), 0u);
    EXPECT_EQ(dlg.list()->itemCount(), 0);
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kLive)->isEnabled());
    EXPECT_FALSE(dlg.button(TorvoCallback2Dlg::kPlayback)->isEnabled());
    // Clear empties the list on screen, not the record of events on disk.
    EXPECT_EQ(logged(), 2);  // the log keeps them
}

TEST_F(WindowTest, LaunchesTheMonitoringProgramForTheSelectedRow) {
    TorvoCallback2Dlg& dlg = open();
    CallbackEventInfo unnamed = event(1, "t");
    // An event without a recorder name, to show that the launched program is given the name
    // Callback in its place.
    unnamed.dvrName.clear();
    push({unnamed, event(2, "u")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    dlg.onCommand(TorvoCallback2Dlg::kPlayback);
    EXPECT_EQ(launcher.starts, 0);  // nothing selected

    // The unnamed event was pushed first and is therefore row 1, below the newer one.
    dlg.list()->selectRow(1);
    dlg.onCommand(TorvoCallback2Dlg::kPlayback);
    EXPECT_EQ(launcher.program, QStringLiteral("/opt/torvo/torvo2"));
    EXPECT_EQ(launcher.folder, QString::fromStdString(folder.string()));
    // The port is 10102, one above the event's own 10101, and the time is the event's own, not the
    // time of the click.
    const QStringList expected = {"/run:slave",         "/service:playback", "/sitename:Callback",
                                  "/siteaddr:10.0.0.1", "/siteport:10102",   "/time:2011-01-16 09:05:03"};
    EXPECT_EQ(launcher.arguments, expected);
    EXPECT_TRUE(prompts.warned.empty());

    // From here on the launcher reports an error. The warning has to name both the program and the
    // reason, since the reason alone would not say what was being started.
    launcher.failure = QStringLiteral("No such file or directory");
    dlg.onCommand(TorvoCallback2Dlg::kLive);
    ASSERT_EQ(prompts.warned.size(), 1u);
    EXPECT_TRUE(prompts.warned[0].contains(QStringLiteral("/opt/torvo/torvo2")));
    EXPECT_TRUE(prompts.warned[0].contains(QStringLiteral("No such file or directory")));
}

TEST_F(WindowTest, SettingsRequestsRereadWhatTheirFlagsSay) {
    TorvoCallback2Dlg& dlg = open();
    const std::uint16_t before = dlg.server().boundPort();
    // The receiver is still bound to its own port while this one is picked, so the kernel cannot
    // hand out the same number twice. It is released at once because the window has to bind it
    // next.
    PortHolder next;
    next.release();
    setup.table().setInt("callback/Port", next.port);
    setup.table().setInt("callback/AutoRunnable", 1);
    setup.table().setInt("display/TimeFormat", 0);
    setup.table().setInt("display/Language", 1041);

    // 65536 is bit 16 alone.
    EXPECT_EQ(request("SETTINGS 65536"), "OK");  // audio: port and auto-run only
    EXPECT_EQ(autoRuns, (std::vector<bool>{false, true}));
    EXPECT_EQ(dlg.server().boundPort(), next.port);
    EXPECT_NE(dlg.server().boundPort(), before);
    // The table already holds 0, yet the window keeps 1, because the request did not ask for the
    // display settings.
    EXPECT_EQ(dlg.settings().timeFormat, 1);
    EXPECT_EQ(languages.size(), 1u);

    EXPECT_EQ(request("SETTINGS 4294967295"), "OK");  // -1: everything
    EXPECT_EQ(dlg.settings().timeFormat, 0);
    EXPECT_EQ(languages, (std::vector<int>{1033, 1041}));

    // In turn: no number, an empty one, a sign, one more than 32 bits can hold, a letter after the
    // digits, a second space, the wrong case and an unknown word.
    for (const char* bad : {"SETTINGS", "SETTINGS ", "SETTINGS -1", "SETTINGS 4294967296", "SETTINGS 1x",
                            "SETTINGS  1", "show", "HELLO"}) {
        EXPECT_TRUE(request(bad).starts_with("ERR")) << bad;
    }
    // One entry from the start and one from each of the two accepted requests.
    EXPECT_EQ(autoRuns.size(), 3u);  // no bad request read anything
}

TEST_F(WindowTest, APortInUseIsShownUntilTheRetriedBindSucceeds) {
    foundation::FakeClock clock(5000);
    foundation::ScopedClock scoped(clock);
    // Holds the port through the start, so the first attempt to bind must fail. The clock stands
    // still, so no retry comes due until the test advances it.
    PortHolder busy;
    setup.table().setInt("callback/Port", busy.port);
    TorvoCallback2Dlg& dlg = open();
    ASSERT_TRUE(waitFor([&] { return dlg.errorState().notBound(); }));
    EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("Notifier - ")));
    EXPECT_TRUE(dlg.windowTitle().contains(QString::number(busy.port)));
    EXPECT_EQ(tray.tip, dlg.windowTitle());
    EXPECT_EQ(tray.balloons.size(), 1u);

    // The port is freed before the time moves on. The other way round, the retry could come while
    // the port is still taken.
    busy.release();
    clock.advance(CallbackServer::kBindRetryMs);
    ASSERT_TRUE(waitFor([&] { return !dlg.errorState().notBound(); }));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Notifier"));
    // The recovery shows in the title but gets no balloon of its own.
    EXPECT_EQ(tray.balloons.size(), 1u);
}

TEST_F(WindowTest, APortNoRecorderCanUseIsAnErrorNotAWrappedPort) {
    // 75646 cut to 16 bits would be 10110, a port that can be bound, so the window would listen in
    // the wrong place without a word. It must refuse the number and show it unshortened.
    setup.table().setInt("callback/Port", 65536 + 10110);
    TorvoCallback2Dlg& dlg = open();
    EXPECT_TRUE(dlg.errorState().notBound());
    EXPECT_FALSE(dlg.server().isBound());
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("75646")));
}

TEST_F(WindowTest, AFailingLogKeepsTheRowsAndSaysSoOncePerStreak) {
    TorvoCallback2Dlg& dlg = open();
    logFails = true;
    push({event(1, "a")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 1; }));
    // A second failing batch after the first has been handled, so that a repeated announcement
    // would show up as a second balloon.
    push({event(1, "b")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 2; }));
    EXPECT_TRUE(dlg.errorState().logFailing());
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("full")));
    EXPECT_EQ(tray.balloons.size(), 1u);

    logFails = false;
    // One batch that is written ends the error state, and the title returns to its plain form.
    push({event(1, "c")});
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 3; }));
    EXPECT_FALSE(dlg.errorState().any());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Notifier"));
}

TEST_F(WindowTest, ALogFailingInBurstsIsAnnouncedOnceUntilItWorkedForAMinute) {
    foundation::FakeClock clock(1000);
    foundation::ScopedClock scoped(clock);
    TorvoCallback2Dlg& dlg = open();
    const auto arrive = [&](bool fails) {
        logFails = fails;
        const std::size_t before = dlg.rows().size();
        push({event(1, "e")});
        ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == before + 1; }));
        EXPECT_EQ(dlg.errorState().logFailing(), fails);
    };
    // A nearly full disk: bursts that fail, a one-row batch that still fits between them.
    for (int burst = 0; burst < 6; ++burst) {
        arrive(true);
        arrive(true);
        clock.advance(5000);
        arrive(false);
        clock.advance(5000);
    }
    EXPECT_EQ(tray.balloons.size(), 1u);

    // Working for a minute, then failing anew: a new streak.
    arrive(false);
    clock.advance(NotifierErrorState::kLogRecoveryMs);
    arrive(false);
    arrive(true);
    EXPECT_EQ(tray.balloons.size(), 2u);
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("full")));
}

TEST_F(WindowTest, EventsPastTheInboxBoundAreCountedAndShown) {
    TorvoCallback2Dlg& dlg = open();
    // The window's thread is not pumped meanwhile, so nothing drains.
    std::vector<CallbackEventInfo> flood(EventInbox::kCapacity + 3, event(1, "f"));
    push(flood);
    // The three events too many are counted while they are pushed, before the window has run at
    // all.
    EXPECT_EQ(dlg.inbox().lost(), 3u);
    ASSERT_TRUE(waitFor([&] { return dlg.inbox().size() == 0 && dlg.errorState().lost() == 3; }));
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral("3")));
    EXPECT_EQ(tray.balloons.size(), 1u);
    // What fitted into the inbox was processed as usual, so the list is filled up to its cap.
    EXPECT_EQ(dlg.rows().size(), 1000u);
}

TEST_F(WindowTest, TheEndLogsWhatTheInboxStillHeld) {
    TorvoCallback2Dlg& dlg = open();
    push({event(1, "a"), event(2, "b"), event(100, "skipped")});
    // Nothing pumped: the events wait in the inbox when the end begins.
    dlg.stopReceiver();
    EXPECT_FALSE(dlg.server().isBound());
    // The receiver is stopped first, so no event can slip in behind this last emptying. The one of
    // type 100 is left out here too, hence two entries.
    dlg.flushInbox();
    EXPECT_EQ(logged(), 2);
    dlg.removeTray();
    EXPECT_TRUE(tray.removed);
}

TEST_F(WindowTest, TheFrameKeepsItsDesignSizeAndPlacesButtonsByAlignment) {
    TorvoCallback2Dlg& dlg = open();
    EXPECT_EQ(dlg.size(), QSize(800, 600));
    EXPECT_EQ(dlg.minimumSize(), QSize(800, 600));
    dlg.resize(1000, 700);
    // Delivers the resize and the new layout, so the positions read below are the current ones.
    QApplication::processEvents();
    // The window grew by 200 and 100 pixels. Close moves from 772 to 972 and stays at the top,
    // Live moves down from 560 to 660, and Setup moves both ways, from 731 to 931 and from 560 to
    // 660.
    EXPECT_EQ(dlg.button(TorvoCallback2Dlg::kClose)->pos(), QPoint(972, 4));    // right top
    EXPECT_EQ(dlg.button(TorvoCallback2Dlg::kLive)->pos(), QPoint(9, 660));     // left bottom
    EXPECT_EQ(dlg.button(TorvoCallback2Dlg::kSetup)->pos(), QPoint(931, 660));  // right bottom
    // A size below the design is raised to the minimum, not taken over.
    dlg.resize(300, 200);
    EXPECT_EQ(dlg.size(), QSize(800, 600));
}

TEST_F(WindowTest, EnterEscapeAndSpaceDoNothing) {
    TorvoCallback2Dlg& dlg = open();
    // Qt's own dialogs close on Escape and press their default button on Return, which would end
    // or trigger something here by accident. The list gets the keys as well, since it may hold the
    // focus.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(&dlg, key);
        QTest::keyClick(dlg.list(), key);
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(prompts.asked.empty());
}

// The window under a real X server (ctest notifier.window_screenshot), with the test's frame.
TEST_F(WindowTest, ScreenshotUnderX) {
    const char* shotPath = std::getenv("TORVO_SHOT_PATH");
    if (shotPath == nullptr) {
        GTEST_SKIP() << "no TORVO_SHOT_PATH";
    }
    TorvoCallback2Dlg& dlg = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    std::vector<CallbackEventInfo> events;
    // Twenty events with types 0 to 16, so three types come twice. Every third recorder name has
    // characters outside ASCII to show how the font copes, and the minutes rise with i so the rows
    // are in order of time.
    for (int i = 0; i < 20; ++i) {
        CallbackEventInfo info =
            event(i % 17, "Camera " + std::to_string(1 + i % 4), "192.168.0." + std::to_string(10 + i % 3));
        info.dvrName =
            i % 3 == 0 ? "Entrance \xE5\x85\xA5\xE5\x8F\xA3" : "Recorder " + std::to_string(1 + i % 4);
        info.dateTime = foundation::DateTime(2011, 1, 16, 11, i, 7 * i % 60);
        events.push_back(info);
    }
    push(events);
    ASSERT_TRUE(waitFor([&] { return dlg.rows().size() == 20; }));
    dlg.list()->selectRow(0);
    std::filesystem::create_directories(std::filesystem::path(shotPath).parent_path());
    ASSERT_TRUE(dlg.grab().save(QString::fromUtf8(shotPath), "PNG"));
}

// The program's start-up up to its fatal box, in a folder of its own (TORVO_APP_DIR) with its own
// runtime folder.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-start-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const char* inherited = std::getenv("XDG_RUNTIME_DIR");
        // Copied at once, because setenv may make the pointer from getenv invalid. An empty
        // optional stands for a variable that was not set, which is different from one set to an
        // empty text.
        savedRuntime = inherited != nullptr ? std::optional<std::string>(inherited) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        const char* inheritedFolder = std::getenv("TORVO_APP_DIR");
        savedAppDir = inheritedFolder != nullptr ? std::optional<std::string>(inheritedFolder) : std::nullopt;
        // The folder is named, not entered: the program never takes its working folder for it.
        ::setenv("TORVO_APP_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        // Goes back to the old working folder before the test's folder is removed, in case the
        // program changed it.
        std::filesystem::current_path(previous);
        // A variable that did not exist before is removed again instead of being left empty, so
        // later tests find the environment as it was.
        if (savedRuntime) {
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        if (savedAppDir) {
            ::setenv("TORVO_APP_DIR", savedAppDir->c_str(), 1);
        } else {
            ::unsetenv("TORVO_APP_DIR");
        }
        std::filesystem::remove_all(folder);
    }
    // A complete start with no command-line options. Fatal errors land in prompts, so no box waits
    // for a click, and the result is the exit status.
    int run() {
        TorvoCallback2App program(CommandLineInfo{}, &prompts);
        return program.run();
    }

    std::filesystem::path previous;
    std::filesystem::path folder;
    // Apart from the folder named after the test: the channel's socket in it has to fit in about a
    // hundred bytes, which a long test name under a long TMPDIR passes.
    foundation::testing::TemporaryFolder runtime{"torvo-runtime"};
    std::optional<std::string> savedRuntime;
    std::optional<std::string> savedAppDir;
    ScriptedPrompts prompts;
};

TEST_F(ProgramStart, WithoutAppIniTheFatalBoxAndStatusOne) {
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(prompts.criticals.size(), 1u);
    EXPECT_EQ(prompts.criticals[0],
              QStringLiteral("|A fatal error has occurred during initialization.\r\n"
                             "Please reinstall this product if this problem persists.\r\n\r\n"
                             "ERROR: No system file found or may be corrupted."));
}

TEST_F(ProgramStart, AMissingLookAndFeelNamesItsErrorAfterTheFixedLines) {
    // The folder now has its system file, so the start gets past the first check and fails at the
    // look and feel instead.
    std::ofstream(folder / "app.ini") << "[TORVOCallback2]\nLanguage=lang\nLnf=lnf/none\n";
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(prompts.criticals.size(), 1u);
    EXPECT_TRUE(prompts.criticals[0].contains(QStringLiteral("\r\n\r\nERROR: ")))
        << prompts.criticals[0].toStdString();
    // The system's own error text closes the message, with nothing after it.
    EXPECT_TRUE(prompts.criticals[0].endsWith(QStringLiteral("ERROR: No such file or directory")))
        << prompts.criticals[0].toStdString();
}

// A second start finds the lock held, asks the running instance (here a channel server on a
// loop that a thread pumps) to show itself, and ends with 0.
TEST_F(ProgramStart, ASecondStartAsksTheRunningOneToShowAndEndsWithZero) {
    std::filesystem::create_directory(runtime.path() / "torvo");
    std::filesystem::permissions(runtime.path() / "torvo", std::filesystem::perms::owner_all);
    // Taken in this process before run(), which makes the start below the second one.
    const InstanceLock first(runtime.path() / "torvo" / "torvo-callback2.lock");
    ASSERT_TRUE(first.held());

    // The second start returns once it has sent the request; the running one reads it later, on
    // its own thread, so the test waits for it to arrive before it stops the pump.
    struct Recorder : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage& message) override {
            // Messages arrive on the pump's thread while the test reads on its own, so the list is
            // touched only under the mutex.
            const std::lock_guard lock(mutex);
            ids.push_back(message.id);
            arrived.notify_all();
        }
        std::vector<std::uint32_t> waitForOne() {
            std::unique_lock lock(mutex);
            // The condition is checked before waiting too, so a message that came early is not
            // missed. After the guard time the list comes back empty, and the test fails on the
            // comparison and does not hang.
            arrived.wait_for(lock, std::chrono::milliseconds(kHangGuardMs), [&] { return !ids.empty(); });
            return ids;
        }
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::uint32_t> ids;
    } recorder;
    platform::HeadlessUiLoop loop;
    loop.setHandler(&recorder);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            // Waits at most 20 ms for a message, so the thread soon notices that it should stop.
            loop.pumpOne(std::chrono::milliseconds(20));
        }
    });
    platform::ProgramChannelServer running(runtime.path() / "torvo" / "callback2.sock", loop);
    running.start();

    // From here to the join only non-fatal checks may be used. An ASSERT would leave the test with
    // the pump still running, and destroying a joinable thread ends the process.
    EXPECT_EQ(run(), 0);
    const auto received = recorder.waitForOne();
    // The server stops while the loop is still being pumped, and only then is the pump told to
    // end.
    running.stop();
    stop = true;
    pump.join();
    EXPECT_EQ(received, std::vector<std::uint32_t>{platform::kShowProgramMessage});
    EXPECT_TRUE(prompts.criticals.empty());
}

// The real launcher: a stand-in program records its folder, the application folder it was told
// and its arguments, each as it arrived.
TEST(DetachedLauncher, StartsTheProgramInTheFolderWithEachArgumentWhole) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("notifier-launch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto program = folder / "monitor.sh";
    // The script writes to a temporary name and renames it as its last step, so once the .out file
    // exists its content is complete.
    std::ofstream(program) << "#!/bin/sh\npwd > \"$0.tmp\"\nprintf '%s\\n' \"$TORVO_APP_DIR\" >> "
                              "\"$0.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; "
                              "done\nmv \"$0.tmp\" \"$0.out\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    DetachedLauncher launcher;
    // Spaces, a semicolon and a command substitution: a shell in between would split or run them,
    // so they arrive unchanged only if each argument is passed on as it is.
    const QStringList arguments = {"/sitename:Front; rm -rf / $(x)", "/time:2011-01-16 09:05:03"};
    EXPECT_EQ(launcher.start(QString::fromStdString(program.string()), arguments,
                             QString::fromStdString(folder.string())),
              std::nullopt);
    const auto out = folder / "monitor.sh.out";
    // The program runs detached and start() does not wait for it, so its output file is the sign
    // that it has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, kHangGuardMs));
    std::ifstream in(out);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The folder is there twice, first as the working folder and then as the value of
    // TORVO_APP_DIR.
    EXPECT_EQ(content, folder.string() + "\n" + folder.string() +
                           "\n/sitename:Front; rm -rf / $(x)\n/time:2011-01-16 09:05:03\n");

    // A program that cannot be started has to come back as a text the warning can show.
    const std::optional<QString> failure = launcher.start(
        QString::fromStdString((folder / "missing").string()), {}, QString::fromStdString(folder.string()));
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    std::filesystem::remove_all(folder);
}

// Where no tray exists, events are announced through the desktop's notification service; the
// fake desktop stands in for it on a private bus (ctest notifier.desktop_notifications runs this
// under dbus-run-session).
TEST(DesktopNotifications, OneNotificationReplacesTheLastAndItsDefaultActionOpens) {
    if (std::getenv("TORVO_PRIVATE_BUS") == nullptr) {
        GTEST_SKIP() << "needs a private session bus: ctest -R notifier.desktop_notifications";
    }
    QProcess service;
    service.start(QString::fromUtf8(FAKEDESKTOP_PATH), {});
    // Pumps the loop while it waits, so that replies from the bus are handled too. Without a line
    // it returns a marker that fits none of the expectations, and the test fails with a readable
    // text.
    const auto readLine = [&service]() -> QString {
        if (!QTest::qWaitFor([&] { return service.canReadLine(); }, kHangGuardMs)) {
            return QStringLiteral("(no line)");
        }
        return QString::fromUtf8(service.readLine()).trimmed();
    };
    ASSERT_EQ(readLine(), QStringLiteral("ready"));

    QtNotifierTray tray(QIcon(), QStringLiteral("Notifier"), QStringLiteral("Notifier"));
    ASSERT_FALSE(tray.available());  // the offscreen platform has no tray
    int opens = 0;
    tray.onOpen = [&] { ++opens; };
    tray.showBalloon(QStringLiteral("Event notification"),
                     QStringLiteral("An event has arrived from 10.0.0.1."));
    EXPECT_EQ(readLine(),
              QStringLiteral("{\"actions\":[\"default\",\"Open\"],\"app_name\":\"Notifier\","
                             "\"body\":\"An event has arrived from 10.0.0.1.\",\"expire_timeout\":10000,"
                             "\"id\":1,\"replaces_id\":0,\"summary\":\"Event notification\"}"));
    // The id comes back from the service asynchronously. The second balloon has to wait for it, or
    // it would not know which notification to replace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.notificationId() == 1; }, kHangGuardMs));
    tray.showBalloon(QStringLiteral("T"), QStringLiteral("second"));
    const QJsonObject second = QJsonDocument::fromJson(readLine().toUtf8()).object();
    EXPECT_EQ(second.value(QStringLiteral("id")).toInt(), 2);
    // Replacing the last notification keeps a series of events from piling up on the desktop.
    EXPECT_EQ(second.value(QStringLiteral("replaces_id")).toInt(), 1);
    EXPECT_EQ(second.value(QStringLiteral("body")).toString(), QStringLiteral("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.notificationId() == 2; }, kHangGuardMs));

    // Signals arrive in order: an old notification's and another action's change nothing.
    service.write("invoke 1 default\n");
    EXPECT_EQ(readLine(), QStringLiteral("invoked 1"));
    // The right notification but an action other than the default, so it must not open the window.
    service.write("invoke 2 other\n");
    EXPECT_EQ(readLine(), QStringLiteral("invoked 2"));
    service.write("invoke 2 default\n");
    EXPECT_EQ(readLine(), QStringLiteral("invoked 2"));
    // By the time the valid click counts, the two before it have been handled, so a total of
    // exactly one shows that they did nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens > 0; }, kHangGuardMs));
    EXPECT_EQ(opens, 1);
    service.closeWriteChannel();
    service.waitForFinished(kHangGuardMs);
}

// The one test of a real box: the question is answered by clicking its Yes button.
TEST(NotifierPrompts, ARealQuestionAnswersYesWhenYesIsClicked) {
    QtNotifierPrompts prompts;
    QTimer clicker;
    // The box exists only after askYesNo() has started to block, so the timer looks for it every
    // 10 ms from within the box's event loop. It stops before the click, so no later tick goes
    // looking for another box.
    QObject::connect(&clicker, &QTimer::timeout, [&clicker] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            clicker.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    clicker.start(10);
    EXPECT_TRUE(prompts.askYesNo(nullptr, QStringLiteral("Notifier"), QStringLiteral("Close?")));
}

}  // namespace
}  // namespace notifier
