// The main window's wiring of its live road on the fake control (the road itself is
// MainLiveRoadTest's): a launch's command line, the setup menu, the layout, the real sequencer's
// question, stop and pause timer, and the control's events through the window's sink, with the
// site records read back from the real site table's file through a second SQLite connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/Sequence.h"
#include "app/SequenceContainer.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/ui/Buttons.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/LiveNotices.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/LiveSequencer.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "notifier/CallbackEventInfo.h"
#include "notifier/LaunchCommand.h"
#include "platform/qt/QtUiLoop.h"
#include "seams/MainMessages.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeControlWindow.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor::live_road_test {

// A real main window runs against a fake control that records its calls, and both directions are
// checked: messages and commands given to the window become calls on the control, and events fired
// by the control change the window, its sequencer and the stored sites. The fixture starts the
// window from a kit folder, and the tests then read the call log, the scripted boxes and the fake
// timers. The call log grows until it is cleared, so a test clears it just before the step it
// examines. Messages go straight to the window, so it must exist before one is sent.
const std::filesystem::path kRoadKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// A second connection to the window's data file: its data_version moves only when another
// connection wrote.
class SecondConnection {
public:
    // Opened read-only, so this connection cannot change the file it watches. SQLite can hand back
    // a handle even when the open fails, which is why the destructor closes it in either case;
    // closing a null handle does nothing.
    explicit SecondConnection(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~SecondConnection() { sqlite3_close(_db); }
    // Two copies would close the same handle twice.
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;

    std::int64_t dataVersion() const { return integer("PRAGMA data_version;"); }
    // Gives the first column of the first row. A statement that does not compile, a result without
    // rows and a NULL value all come back as an empty string.
    std::string text(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            // The characters belong to the statement and are gone once it is finalized, so they
            // are copied into the string first.
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // Reached on each path, as a statement left open would keep the connection from closing.
        // Finalizing a null statement does nothing.
        sqlite3_finalize(statement);
        return value;
    }

private:
    // An empty text makes stoll throw, so a failed query ends the test instead of passing as
    // version 0.
    std::int64_t integer(const char* sql) const { return std::stoll(text(sql)); }
    sqlite3* _db = nullptr;
};

class LiveRoadTest : public ::testing::Test, protected testing::FakeControlWindow {
protected:
    LiveRoadTest() : testing::FakeControlWindow(kRoadKit) {}

    // The window on the fake control, the administrator logged in from a password file.
    Torvo2Dlg& make() {
        startWindow();
        // Starting the window may already call the control; clearing here lets the log begin with
        // the test's own steps.
        control.clearCalls();
        return *window;
    }

    // A stored site with its own login.
    app::Site store(std::string name, int livePort = 9000, bool autoLogin = false) {
        app::Site site;
        site.setName(name);
        site.setAddress("127.0.0.1");
        // The ports follow each other in the order live, playback, setup. With the default 9000 a
        // remote setup goes to 9002.
        site.setPorts(livePort, livePort + 1, livePort + 2);
        site.setAccount("owner", "owned", autoLogin);
        // The container gets a copy and the caller keeps this one. Both carry the same id, which
        // is how a test finds the stored record again.
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        return site;
    }

    // Hands the message to the window directly instead of queuing it, so its effects can be
    // checked on return. connectSite passes the address of a local item, which would dangle if the
    // message waited in the loop.
    void send(MainMessage id, const void* wParam, std::intptr_t lParam) {
        platform::UiMessage message{messageId(id), reinterpret_cast<std::intptr_t>(wParam), lParam, nullptr};
        window->handleMessage(message);
    }
    void connectSite(const app::Site& site, ConnectPurpose purpose) {
        app::ConnectionSiteItem item;
        item._site = site;
        send(MainMessage::connectSite, &item, static_cast<std::intptr_t>(purpose));
    }

    // The calls that change something: the questions the road asks the control left out.
    std::vector<std::string> actions() const {
        std::vector<std::string> kept;
        for (const std::string& line : control.calls()) {
            if (line != "ConnectingAny()" && line != "ConnectedAny()") {
                kept.push_back(line);
            }
        }
        return kept;
    }
    static std::string setLive(int tile, const app::Site& site, std::int16_t port, const std::string& user,
                               const std::string& password, int siteCamera, int kind) {
        return "SetLiveCamera(" + std::to_string(tile) + ", \"" + site.getName() + "\", \"127.0.0.1\", " +
               std::to_string(port) + ", \"" + user + "\", \"" + password + "\", " +
               std::to_string(siteCamera) + ", \"" + site.getId().text() + "\", " + std::to_string(kind) +
               ")";
    }
    std::string text(std::string_view key) const {
        return app::LanguageIdentifier::getInstance().getStringTable().getString(key);
    }
    std::filesystem::path dataFile() const { return folder.path() / "app.db"; }
};

// ---- the connect operations

TEST_F(LiveRoadTest, ANotifiedPlaybackLaunchTakesTheStoredLoginByAddressAndPortAndKeepsItsMoment) {
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    // The site is written before the window exists and the container is closed again, so the
    // window starts with a file that already holds the login.
    ASSERT_TRUE(sites.open((folder.path() / "app.db").string()));
    app::Site stored;
    stored.setName("Recorder B");
    stored.setAddress("127.0.0.1");
    stored.setPorts(9100, 9101, 9102);
    stored.setAccount("admin", "recorder-secret", true);
    ASSERT_TRUE(sites.add(std::make_unique<app::Site>(stored)));
    sites.close();

    notifier::CallbackEventInfo event;
    // The event names the site "Lobby" while the stored one is "Recorder B". Only the address and
    // port 9100 agree, so finding the login proves that the name is not what is matched.
    event.dvrName = "Lobby";
    event.siteAddress = "127.0.0.1";
    event.sitePort = 9100;
    event.dateTime = foundation::DateTime(2013, 5, 1, 10, 0, 30);
    // The arguments come from the notifier's own function, so the test also fails when the writer
    // and the reader of the command line drift apart. They must be parsed before the window is
    // built, since its constructor takes the result.
    testing::parseAdministratorLogin(commandLine, folder.path(),
                                     notifier::makeLaunchArguments(event, notifier::LaunchService::Playback));
    window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
    // Has to be set between construction and initDialog for the window to take the fake control
    // instead of making its own.
    window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
    ASSERT_TRUE(window->initDialog());
    // Runs what the start left in the queue, without waiting, until nothing is pending.
    while (loop.pumpOne(std::chrono::milliseconds(0))) {
    }

    // No connected event has been fired, so the jump is still waiting and holds the event's time.
    EXPECT_TRUE(window->playbackContext().hasPendingJump());
    EXPECT_EQ(window->playbackContext().pendingTime(), event.dateTime);
    const std::vector<std::string> connects = control.callsStartingWith("SetPlaybackCamera(0, ");
    ASSERT_EQ(connects.size(), 1u);
    // rfind with position 0 tests for a prefix; the text stops before the rest of the call, which
    // this test does not fix. The launch named live port 9100, but the call must use the stored
    // playback port 9101, together with the notified name and the stored account.
    EXPECT_EQ(
        connects.front().rfind(
            "SetPlaybackCamera(0, \"Lobby\", \"127.0.0.1\", 9101, \"admin\", \"recorder-secret\", 0, ", 0),
        0u)
        << connects.front();
    EXPECT_EQ(control.callsStartingWith("ConnectPlayback(").size(), 1u);
    EXPECT_TRUE(login.requests().empty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LiveRoadTest, ARemoteSetupThroughTheWindowKeepsItsMenuEntryAndMarksTheSessionOpen) {
    Torvo2Dlg& dlg = make();
    // Something counts as connected, yet a remote setup asks no question and disconnects nothing
    // first: the call list below has no disconnect in it and no box was shown.
    control.setResult("ConnectedAny", 1);
    const app::Site site = store("Gate", 9000, true);
    connectSite(site, ConnectPurpose::remoteSetup);
    const std::string loading = "ShowLoading(\"" + text("IDS_LOADING") + "\")";
    const std::string setup =
        "ConnectSetup(\"Gate\", \"127.0.0.1\", 9002, \"owner\", \"owned\", \"" + site.getId().text() + "\")";
    // The whole list is compared, so the loading notice must come before the connection and
    // nothing else may be called.
    EXPECT_EQ(actions(), (std::vector<std::string>{loading, setup}));
    // The entry stays offered: choosing it again ends the session.
    EXPECT_EQ(dlg.setupMenu()->getItem(1, true)->flags & app::PopupMenuItem::disabled, 0);
    EXPECT_TRUE(dlg.remoteSetupOpen());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LiveRoadTest, TheLayoutFieldChoosesTheLayoutAndZeroKeepsIt) {
    Torvo2Dlg& dlg = make();
    struct Case {
        int field;
        int layout;
    };
    dlg.setLayout(1);
    // The field counts from one and the layout index from zero, so 3 gives 2 and 8 gives 7. The
    // cases build on each other: 0 keeps the layout 1 set above, while 9 and -1 are out of range
    // and keep the 7 left by the case before them.
    for (const Case& c : {Case{0, 1}, Case{3, 2}, Case{8, 7}, Case{9, 7}, Case{-1, 7}}) {
        SCOPED_TRACE(c.field);
        app::Site site = store("Gate", 9000, true);
        // The site has already been stored, so this layout travels only in the copy carried by the
        // message.
        site.setLayout(c.field);
        control.clearCalls();
        connectSite(site, ConnectPurpose::live);
        EXPECT_EQ(dlg.layoutIndex(), c.layout);
        // A field other than zero resets the camera once, even when it is out of range and the
        // layout stays; zero leaves the camera alone.
        EXPECT_EQ(control.callsStartingWith("setCamera(0)").size(), c.field == 0 ? 0u : 1u);
    }
}

TEST_F(LiveRoadTest, TheQuestionsBeforeANewConnection) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    // Something connected: a new connection is asked about; No sends nothing.
    control.setResult("ConnectedAny", 1);
    boxes.answer(MessageAnswer::no);
    connectSite(site, ConnectPurpose::live);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_CONFIRM_NEW_CONNECTION"));
    EXPECT_TRUE(actions().empty());
    // Yes disconnects live and playback, waiting at most five seconds, then connects.
    boxes.answer(MessageAnswer::yes);
    connectSite(site, ConnectPurpose::live);
    std::vector<std::string> calls = actions();
    // Only the two disconnects at the start and the connect at the end are fixed; the calls
    // between them are left open.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "DisconnectLiveAll(true, 5000)");
    EXPECT_EQ(calls[1], "DisconnectPlaybackAll(true, 5000)");
    EXPECT_EQ(calls.back(), "ConnectLive()");

    // While the sequencer runs only the sequencer's question is asked.
    EXPECT_TRUE(app::SequenceContainer::getInstance().setAll({{app::Sequence::kSite, site.getId()}}));
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_TRUE(dlg.sequencerRunning());
    // Starting the sequencer may call the control itself, so those calls are cleared before the
    // refusal is checked.
    control.clearCalls();
    boxes.answer(MessageAnswer::no);
    connectSite(site, ConnectPurpose::live);
    EXPECT_EQ(boxes.shown().back().text, text("IDS_CONFIRM_STOP_SEQUENCE"));
    // ConnectedAny still answers 1, so the question about a new connection would be due as well.
    // Two boxes came before, and a total of three proves that only one more was asked.
    EXPECT_EQ(boxes.shown().size(), 3u);
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(dlg.sequencerRunning());
}

TEST_F(LiveRoadTest, AMissingSequencedSiteMovesOnAfterItsPauseOnlyWhileTheSequencerRuns) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    EXPECT_TRUE(app::SequenceContainer::getInstance().setAll({{app::Sequence::kSite, site.getId()}}));
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_TRUE(dlg.sequencerRunning());
    // A newly made id that no stored site carries.
    const foundation::UniqueID missing;
    send(MainMessage::sequenceSite, &missing, 0);
    app::testing::FakeTimer* pause = nullptr;
    // The fake timers are listed as they are made. The last one with the id is kept, so if the
    // window made the timer again the newer one is used.
    for (app::testing::FakeTimer* made : timers.made) {
        if (made->id() == 260) {
            pause = made;
        }
    }
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->interval, 100);
    // The tick is judged by the length of the queue: moving on means exactly one more message. The
    // loop is not run here, so that message stays queued and the count is still valid for the
    // second half.
    const std::size_t pending = loop.pending();
    ASSERT_TRUE(pause->tick());
    EXPECT_EQ(loop.pending(), pending + 1);
    // Stopped meanwhile: nothing is posted.
    send(MainMessage::sequenceSite, &missing, 0);
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_FALSE(dlg.sequencerRunning());
    // The pause still fires after the stop, so whether the sequencer runs has to be checked when
    // the timer fires, not when it is started.
    ASSERT_TRUE(pause->tick());
    EXPECT_EQ(loop.pending(), pending + 1);
}

// ---- the live sessions' events

// The control's events reach the road through the window's sink, and the road's answers reach
// the window's state and the control again.
TEST_F(LiveRoadTest, TheControlsLiveEventsReachTheRoadAndItsAnswersTheWindow) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    const std::string id = site.getId().text();
    SecondConnection reader(dataFile());
    // SQLite's data_version can only be compared with earlier values from the same connection, so
    // one reader is kept open over both events.
    const std::int64_t before = reader.dataVersion();

    control.fireLiveConnected("Gate", "127.0.0.1", id, 0, 0xF);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connected);
    {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        // The pointer from find is read while the cache is locked. The inner block frees the lock
        // before the next event is fired, which could otherwise run into it.
        foundation::MutexLock lock(sites._cacheMutex);
        EXPECT_EQ(sites.find(site.getId())->_cameraMask.value(), 0xFu);
    }
    // The camera mask 0xF, with bits 0 to 3 set, has reached only the cached record so far; the
    // file is first written when the title arrives.
    EXPECT_EQ(reader.dataVersion(), before);
    control.fireLiveCameraTitleReceived("Gate", "127.0.0.1", id, 0, "Lobby");
    // Only a difference is checked, because the size of the step in data_version has no meaning.
    EXPECT_NE(reader.dataVersion(), before);

    // The last site gone: the control is reset and the window shows nothing connected.
    control.clearCalls();
    control.fireLiveDisconnected("Gate", "127.0.0.1", id, 0, 14, 0);
    EXPECT_EQ(control.callsStartingWith("InitLiveCamera").size(), 1u);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::disconnected);
}

// The road's seams as the window answers them: the real sequencer's dwell after a connection
// and its step after the last loss, the voice button released, the event pop-up of the tile.
TEST_F(LiveRoadTest, TheRoadsSeamsReachTheSequencerTheVoiceButtonAndTheEventPopup) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    const std::string id = site.getId().text();
    EXPECT_TRUE(app::SequenceContainer::getInstance().setAll({{app::Sequence::kSite, site.getId()}}));
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_TRUE(dlg.sequencerRunning());
    app::testing::FakeTimer* dwell = nullptr;
    for (app::testing::FakeTimer* made : timers.made) {
        if (made->id() == static_cast<int>(MainTimer::sequencer)) {
            dwell = made;
        }
    }
    ASSERT_NE(dwell, nullptr);
    // With the timer stopped and its starts counted, a running timer and one more start can only
    // come from the connection that follows.
    dwell->stop();
    const int starts = dwell->starts;
    control.fireLiveConnected("Gate", "127.0.0.1", id, 0, 0x1);
    EXPECT_TRUE(dwell->isActive());
    EXPECT_EQ(dwell->starts, starts + 1);
    EXPECT_GT(dwell->interval, 0);
    // The dwell must be a whole number of seconds above zero, in milliseconds; its configured
    // length is left open.
    EXPECT_EQ(dwell->interval % 1000, 0);
    // The last loss steps the sequencer at once: its next site is connected.
    control.clearCalls();
    control.fireLiveDisconnected("Gate", "127.0.0.1", id, 0, 14, 0);
    // The sequence holds a single site, so the next site after the loss is the same one again.
    EXPECT_EQ(control.callsStartingWith("ConnectLive(").size(), 1u);
    // The same command starts and stops the sequencer. It is stopped here so that it cannot
    // interfere with the voice and pop-up checks below.
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_FALSE(dlg.sequencerRunning());

    auto* voice = dynamic_cast<app::ImageCheckButton*>(dlg.button(commandId(Command::voiceTransmission)));
    ASSERT_NE(voice, nullptr);
    // The button is pressed by hand first; otherwise its released state after the event would
    // prove nothing.
    voice->setChecked(true);
    control.fireLiveVoiceTransmissionStopped(0);
    EXPECT_FALSE(voice->isChecked());

    // The pop-up is switched on first, with 1 as the message's first parameter.
    platform::UiMessage enable{messageId(MainMessage::eventPopupEnable), 1, 0, nullptr};
    dlg.handleMessage(enable);
    control.setResult("Connected", 1);
    control.setMaxCameraCount(4);
    control.setCamera(1);
    // Each of the four tiles shows its own camera of the same site, tile 3 showing camera 3, so
    // the window can find what the pop-up asks for.
    for (std::int16_t tile = 0; tile < 4; ++tile) {
        control.setSiteInfo(tile, {"Gate", "127.0.0.1", 9000, tile, "", id});
    }
    ASSERT_FALSE(dlg.eventPopuper()->showing());
    // The 3 is a plain number carried in the pointer argument; send() only turns it back into an
    // integer and does not read through it.
    send(MainMessage::eventPopupSiteCamera, reinterpret_cast<const void*>(3), 0);
    EXPECT_TRUE(dlg.eventPopuper()->showing());
}

}  // namespace monitor::live_road_test
