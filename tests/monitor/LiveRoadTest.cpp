// The main window's live road on the fake control: each connection request gives the control's
// calls in their exact order (the call log compared line by line), with the logins, questions
// and refusals it must; and the live sessions' events change the site records as they must,
// read back from the real site table's file through a second SQLite connection.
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

const std::filesystem::path kRoadKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// A second connection to the window's data file: its data_version moves only when another
// connection wrote.
class SecondConnection {
public:
    explicit SecondConnection(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~SecondConnection() { sqlite3_close(_db); }
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;

    std::int64_t dataVersion() const { return integer("PRAGMA data_version;"); }
    std::string text(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return value;
    }

private:
    std::int64_t integer(const char* sql) const { return std::stoll(text(sql)); }
    sqlite3* _db = nullptr;
};

class LiveRoadTest : public ::testing::Test, protected testing::FakeControlWindow {
protected:
    LiveRoadTest() : testing::FakeControlWindow(kRoadKit) {}

    // The window on the fake control, the administrator logged in from a password file.
    Torvo2Dlg& make() {
        startWindow();
        control.clearCalls();
        return *window;
    }

    // A stored site with its own login.
    app::Site store(std::string name, int livePort = 9000, bool autoLogin = false) {
        app::Site site;
        site.setName(name);
        site.setAddress("127.0.0.1");
        site.setPorts(livePort, livePort + 1, livePort + 2);
        site.setAccount("owner", "owned", autoLogin);
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        return site;
    }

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

TEST_F(LiveRoadTest, ASiteConnectsItsSixteenCamerasWithTheLoginAndAHighPortAsItsSixteenBitPattern) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 40000);
    login.answer(LoginAnswer{"admin", "secret"});
    connectSite(site, ConnectPurpose::live);

    ASSERT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(login.requests()[0].title, "Gate");
    EXPECT_FALSE(login.requests()[0].names.empty());
    const std::int16_t pattern = -25536;
    ASSERT_EQ(static_cast<std::uint16_t>(pattern), 40000);
    std::vector<std::string> expected{"InitLiveCamera()"};
    for (int tile = 0; tile < 16; ++tile) {
        expected.push_back(setLive(tile, site, pattern, "admin", "secret", tile, 0));
    }
    expected.emplace_back("ConnectLive()");
    EXPECT_EQ(actions(), expected);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connecting);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LiveRoadTest, AFavoriteAsksEachSiteOnceAndACancelDropsOnlyThatSitesSlots) {
    Torvo2Dlg& dlg = make();
    const app::Site gate = store("Gate", 9000);
    const app::Site yard = store("Yard", 9100);
    app::ConnectionFavoriteItem item;
    item._favorite.setTile(0, gate.getId(), 1);
    item._favorite.setTile(1, yard.getId(), 0);
    item._favorite.setTile(2, gate.getId(), 3);
    item._favorite.setTile(3, foundation::UniqueID(), 0);  // a site no longer stored
    item._favorite.setTile(4, yard.getId(), 2);
    login.answer(LoginAnswer{"a", "1"});
    login.answer(std::nullopt);
    send(MainMessage::connectFavorite, &item, 0);

    ASSERT_EQ(login.requests().size(), 2u);
    EXPECT_EQ(login.requests()[0].title, "Gate");
    EXPECT_EQ(login.requests()[1].title, "Yard");
    EXPECT_EQ(actions(), (std::vector<std::string>{"InitLiveCamera()", setLive(0, gate, 9000, "a", "1", 1, 2),
                                                   setLive(2, gate, 9000, "a", "1", 3, 2), "ConnectLive()"}));
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connecting);
}

TEST_F(LiveRoadTest, AFavoriteOfNoStoredSiteSaysSoAndLeavesTheStateAlone) {
    Torvo2Dlg& dlg = make();
    app::ConnectionFavoriteItem item;
    item._favorite.setTile(0, foundation::UniqueID(), 0);
    send(MainMessage::connectFavorite, &item, 0);
    const std::string notFound = text("IDS_REMOTE_SITE_NOT_FOUND");
    EXPECT_EQ(actions(), (std::vector<std::string>{"InitLiveCamera()",
                                                   "ShowMessage(\"" + notFound + "\", " +
                                                       std::to_string(messageDurationMs(notFound)) + ")"}));
    EXPECT_EQ(messageDurationMs(notFound), 3500);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::disconnected);
    EXPECT_TRUE(login.requests().empty());
}

TEST_F(LiveRoadTest, ACameraOfAConnectedSiteJoinsWithoutALoginAndBothObjectsAreReleased) {
    Torvo2Dlg& dlg = make();
    app::ConnectionSiteCameraItem item;
    item._site = store("Gate", 40000);
    item._site._cameraMask = foundation::BitMask32(0x1);
    item._site.setCameraName(5, "Door");
    item._site._cameraStatus[5] = 2;
    item._site._covertLevel[5] = 1;
    item._site._ptzAvailable[5] = true;
    item._siteCamera = 5;
    item._screenCamera = 7;
    send(MainMessage::connectSiteCamera, &item, 0);

    EXPECT_TRUE(login.requests().empty());
    EXPECT_EQ(actions(), std::vector<std::string>{"LiveCameraDragDropped(object, object)"});
    EXPECT_EQ(control.droppedObjects(),
              (std::vector<std::string>{"connection 1=7 2=Gate 3=127.0.0.1 4=-25536 5=owner 6=owned 7=5 8=" +
                                            item._site.getId().text() + " 9=4",
                                        "camera 1=Door 2=2 3=1 4=-1 5=0"}));
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connecting);
    // No data object of the library is left alive.
    EXPECT_EQ(VelmoraCanUnloadNow(), 1);

    // A camera of a site not connected yet asks its login; Cancel sends nothing.
    control.clearCalls();
    item._site._cameraMask = foundation::BitMask32(0);
    login.answer(std::nullopt);
    send(MainMessage::connectSiteCamera, &item, 0);
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_TRUE(actions().empty());
}

TEST_F(LiveRoadTest, PlaybackWithAMomentLeavesTheJumpAndConnectsOnThePlaybackPort) {
    Torvo2Dlg& dlg = make();
    app::ConnectionSiteItem item;
    item._site = store("Gate", 9000, true);
    item._dateTime = foundation::DateTime(2026, 3, 4, 5, 6, 7);
    send(MainMessage::connectSite, &item, static_cast<std::intptr_t>(ConnectPurpose::playback));

    EXPECT_TRUE(dlg.playbackContext().hasPendingJump());
    EXPECT_EQ(dlg.playbackContext().pendingTime(), item._dateTime);
    const std::vector<std::string> calls = actions();
    ASSERT_EQ(calls.size(), 18u);
    EXPECT_EQ(calls.front(), "InitPlaybackCamera()");
    EXPECT_EQ(calls[1], "SetPlaybackCamera(0, \"Gate\", \"127.0.0.1\", 9001, \"owner\", \"owned\", 0, \"" +
                            item._site.getId().text() + "\", 0)");
    EXPECT_EQ(calls.back(), "ConnectPlayback()");
    EXPECT_TRUE(login.requests().empty());
}

// The notification program's Playback for a recorder's event, as that program launches this
// one: its argument vector, with the user and password-file switches a launcher adds, parsed as
// the program parses it. Once logged in, the window takes the stored site's login by the
// recorder's address and playback port (the event names it otherwise), connects on that port
// and leaves the event's moment for the jump.
TEST_F(LiveRoadTest, ANotifiedPlaybackLaunchTakesTheStoredLoginByAddressAndPortAndKeepsItsMoment) {
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    ASSERT_TRUE(sites.open((folder.path() / "app.db").string()));
    app::Site stored;
    stored.setName("Recorder B");
    stored.setAddress("127.0.0.1");
    stored.setPorts(9100, 9101, 9102);
    stored.setAccount("admin", "recorder-secret", true);
    ASSERT_TRUE(sites.add(std::make_unique<app::Site>(stored)));
    sites.close();

    notifier::CallbackEventInfo event;
    event.dvrName = "Lobby";
    event.siteAddress = "127.0.0.1";
    event.sitePort = 9100;
    event.dateTime = foundation::DateTime(2013, 5, 1, 10, 0, 30);
    testing::parseAdministratorLogin(commandLine, folder.path(),
                                     notifier::makeLaunchArguments(event, notifier::LaunchService::Playback));
    window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
    window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
    ASSERT_TRUE(window->initDialog());
    while (loop.pumpOne(std::chrono::milliseconds(0))) {
    }

    EXPECT_TRUE(window->playbackContext().hasPendingJump());
    EXPECT_EQ(window->playbackContext().pendingTime(), event.dateTime);
    const std::vector<std::string> connects = control.callsStartingWith("SetPlaybackCamera(0, ");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(
        connects.front().rfind(
            "SetPlaybackCamera(0, \"Lobby\", \"127.0.0.1\", 9101, \"admin\", \"recorder-secret\", 0, ", 0),
        0u)
        << connects.front();
    EXPECT_EQ(control.callsStartingWith("ConnectPlayback(").size(), 1u);
    EXPECT_TRUE(login.requests().empty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LiveRoadTest, LocalStoragesShareOneIdentifierAndPassThePathAsItIs) {
    make();
    std::vector<std::string> identifiers;
    for (const std::string path : {"/backups/one.tbk", "\\\\.\\PHYSICALDRIVE1"}) {
        control.clearCalls();
        send(MainMessage::openStorage, &path, 1);
        const std::vector<std::string> calls = actions();
        ASSERT_EQ(calls.size(), 18u) << path;
        EXPECT_EQ(calls.front(), "InitPlaybackCamera()");
        const std::string prefix =
            "SetPlaybackCamera(15, \"Storage\", \"" + path + "\", 0, \"\", \"\", 15, \"";
        ASSERT_TRUE(calls[16].starts_with(prefix)) << calls[16];
        identifiers.push_back(calls[16].substr(prefix.size(), 36));
        EXPECT_EQ(calls.back(), "ConnectPlayback()");
    }
    EXPECT_EQ(identifiers[0], identifiers[1]);
    // Another lParam opens nothing.
    control.clearCalls();
    const std::string path = "/backups/one.tbk";
    send(MainMessage::openStorage, &path, 0);
    EXPECT_TRUE(control.calls().empty());
}

TEST_F(LiveRoadTest, RemoteSetupOfAStoredOrDiscoveredSiteAsksNoQuestionAndConnectsOnTheSetupPort) {
    Torvo2Dlg& dlg = make();
    control.setResult("ConnectedAny", 1);
    const app::Site site = store("Gate", 9000, true);
    connectSite(site, ConnectPurpose::remoteSetup);
    const std::string loading = "ShowLoading(\"" + text("IDS_LOADING") + "\")";
    const std::string setup =
        "ConnectSetup(\"Gate\", \"127.0.0.1\", 9002, \"owner\", \"owned\", \"" + site.getId().text() + "\")";
    EXPECT_EQ(actions(), (std::vector<std::string>{loading, setup}));
    // The entry stays offered: choosing it again ends the session.
    EXPECT_EQ(dlg.setupMenu()->getItem(1, true)->flags & app::PopupMenuItem::disabled, 0);
    EXPECT_TRUE(dlg.remoteSetupOpen());

    // A discovered recorder always asks its login.
    control.clearCalls();
    app::ConnectionAutoSiteItem found;
    found._site = site;
    login.answer(LoginAnswer{"admin", "pw"});
    send(MainMessage::connectDiscoveredSite, &found, static_cast<std::intptr_t>(ConnectPurpose::remoteSetup));
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(actions(), (std::vector<std::string>{loading,
                                                   "ConnectSetup(\"Gate\", \"127.0.0.1\", 9002, "
                                                   "\"admin\", \"pw\", \"" +
                                                       site.getId().text() + "\")"}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LiveRoadTest, TheLayoutFieldChoosesTheLayoutAndZeroKeepsIt) {
    Torvo2Dlg& dlg = make();
    struct Case {
        int field;
        int layout;
    };
    dlg.setLayout(1);
    for (const Case& c : {Case{0, 1}, Case{3, 2}, Case{8, 7}, Case{9, 7}, Case{-1, 7}}) {
        SCOPED_TRACE(c.field);
        app::Site site = store("Gate", 9000, true);
        site.setLayout(c.field);
        control.clearCalls();
        connectSite(site, ConnectPurpose::live);
        EXPECT_EQ(dlg.layoutIndex(), c.layout);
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
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "DisconnectLiveAll(true, 5000)");
    EXPECT_EQ(calls[1], "DisconnectPlaybackAll(true, 5000)");
    EXPECT_EQ(calls.back(), "ConnectLive()");

    // While the sequencer runs only the sequencer's question is asked.
    EXPECT_TRUE(app::SequenceContainer::getInstance().setAll({{app::Sequence::kSite, site.getId()}}));
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_TRUE(dlg.sequencerRunning());
    control.clearCalls();
    boxes.answer(MessageAnswer::no);
    connectSite(site, ConnectPurpose::live);
    EXPECT_EQ(boxes.shown().back().text, text("IDS_CONFIRM_STOP_SEQUENCE"));
    EXPECT_EQ(boxes.shown().size(), 3u);
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(dlg.sequencerRunning());
}

TEST_F(LiveRoadTest, AStoredPortNoRecorderListensOnIsRefusedWithTheSitesName) {
    make();
    for (const int port : {0, 70000}) {
        SCOPED_TRACE(port);
        control.clearCalls();
        connectSite(store("Gate", port, true), ConnectPurpose::live);
        const std::string message = "Gate: " + text("IDS_REMOTE_SITE_NOT_FOUND");
        EXPECT_EQ(actions(), std::vector<std::string>{"ShowMessage(\"" + message + "\", " +
                                                      std::to_string(messageDurationMs(message)) + ")"});
    }
}

TEST_F(LiveRoadTest, AMissingSequencedSiteMovesOnAfterItsPauseOnlyWhileTheSequencerRuns) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    EXPECT_TRUE(app::SequenceContainer::getInstance().setAll({{app::Sequence::kSite, site.getId()}}));
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_TRUE(dlg.sequencerRunning());
    const foundation::UniqueID missing;
    send(MainMessage::sequenceSite, &missing, 0);
    app::testing::FakeTimer* pause = nullptr;
    for (app::testing::FakeTimer* made : timers.made) {
        if (made->id() == 260) {
            pause = made;
        }
    }
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->interval, 100);
    const std::size_t pending = loop.pending();
    ASSERT_TRUE(pause->tick());
    EXPECT_EQ(loop.pending(), pending + 1);
    // Stopped meanwhile: nothing is posted.
    send(MainMessage::sequenceSite, &missing, 0);
    dlg.onCommand(commandId(Command::sequence));
    ASSERT_FALSE(dlg.sequencerRunning());
    ASSERT_TRUE(pause->tick());
    EXPECT_EQ(loop.pending(), pending + 1);
}

// ---- the live sessions' events

TEST_F(LiveRoadTest, TheMaskGoesIntoTheCacheAndTheTitleIsWrittenOnlyWhenItChanged) {
    Torvo2Dlg& dlg = make();
    const app::Site site = store("Gate", 9000, true);
    const std::string id = site.getId().text();
    SecondConnection reader(dataFile());
    const std::int64_t before = reader.dataVersion();

    control.fireLiveConnected("Gate", "127.0.0.1", id, 0, 0xF);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connected);
    {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        EXPECT_EQ(sites.find(site.getId())->_cameraMask.value(), 0xFu);
    }
    EXPECT_EQ(reader.dataVersion(), before);

    // The same title: no write; another: the row rewritten.
    control.fireLiveCameraTitleReceived("Gate", "127.0.0.1", id, 0, site.getCameraName(0));
    EXPECT_EQ(reader.dataVersion(), before);
    control.fireLiveCameraTitleReceived("Gate", "127.0.0.1", id, 0, "Lobby");
    EXPECT_NE(reader.dataVersion(), before);
    const std::int64_t written = reader.dataVersion();
    // Out of range: nothing changes, nothing is written.
    control.fireLiveCameraTitleReceived("Gate", "127.0.0.1", id, 40, "Roof");
    control.fireLiveCameraStatusReceived("Gate", "127.0.0.1", id, -1, 2);
    EXPECT_EQ(reader.dataVersion(), written);
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    foundation::MutexLock lock(sites._cacheMutex);
    EXPECT_EQ(sites.find(site.getId())->getCameraName(0), "Lobby");
}

TEST_F(LiveRoadTest, CameraInformationBeyondSixteenElementsIsIgnored) {
    make();
    const app::Site site = store("Gate", 9000, true);
    std::vector<velmora::Variant> elements;
    for (int i = 0; i < 20; ++i) {
        velmora::ComObject* info = VelmoraCreateObject("Velmora.ComCameraInfo.1");
        ASSERT_NE(info, nullptr);
        info->put(1, velmora::Variant::str("Cam" + std::to_string(i)));
        info->put(2, velmora::Variant::i4(1));
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(info)));
        info->release();
    }
    control.fireLiveCameraInfoReceived(
        "Gate", "127.0.0.1", site.getId().text(),
        velmora::Variant::array(velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, elements)));
    elements.clear();
    SecondConnection reader(dataFile());
    EXPECT_EQ(reader.text("SELECT count(*) FROM sites;"), "1");
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    foundation::MutexLock lock(sites._cacheMutex);
    const app::Site* stored = sites.find(site.getId());
    EXPECT_EQ(stored->getCameraName(15), "Cam15");
    EXPECT_EQ(stored->_cameraStatus[15], 1);
}

TEST_F(LiveRoadTest, OneOfTwoSitesDisconnectingKeepsTheStateAndSaysWhy) {
    Torvo2Dlg& dlg = make();
    const app::Site gate = store("Gate", 9000, true);
    control.fireLiveConnected("Gate", "127.0.0.1", gate.getId().text(), 0, 0xF);
    control.setResult("ConnectedAny", 1);
    control.clearCalls();
    control.fireLiveDisconnected("Gate", "127.0.0.1", gate.getId().text(), 0, 9, 0);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connected);
    EXPECT_TRUE(control.callsStartingWith("InitLiveCamera").empty());
    EXPECT_EQ(text("IDS_REMOTE_SITE_RESET_CONNECTION"), "The remote site reset the connection.");
    const std::string message = "Gate: " + text("IDS_REMOTE_SITE_RESET_CONNECTION");
    EXPECT_EQ(control.callsStartingWith("ShowMessage"),
              std::vector<std::string>{"ShowMessage(\"" + message + "\", " +
                                       std::to_string(messageDurationMs(message)) + ")"});
    // The user's own disconnection says nothing; the last one resets the control.
    control.setResult("ConnectedAny", 0);
    control.clearCalls();
    control.fireLiveDisconnected("Gate", "127.0.0.1", gate.getId().text(), 0, 14, 0);
    EXPECT_TRUE(control.callsStartingWith("ShowMessage").empty());
    EXPECT_EQ(control.callsStartingWith("InitLiveCamera").size(), 1u);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::disconnected);
}

TEST_F(LiveRoadTest, AStoppedVoiceShowsItsBoxItsSignBoardOrNothing) {
    make();
    struct Case {
        std::int32_t reason;
        std::size_t boxes;
        bool signBoard;
    };
    for (const Case& c :
         {Case{1, 1, false}, Case{2, 1, false}, Case{3, 1, false}, Case{4, 1, false}, Case{5, 0, true},
          Case{6, 1, false}, Case{7, 1, false}, Case{100, 1, false}, Case{0, 0, false}, Case{8, 0, false}}) {
        SCOPED_TRACE(c.reason);
        const std::size_t before = boxes.shown().size();
        if (c.boxes != 0) {
            boxes.answer(MessageAnswer::ok);
        }
        control.clearCalls();
        control.fireLiveVoiceTransmissionStopped(c.reason);
        ASSERT_EQ(boxes.shown().size() - before, c.boxes);
        if (c.boxes != 0) {
            const VoiceStopNotice stop = voiceStopNotice(c.reason);
            EXPECT_EQ(boxes.shown().back().icon, stop.icon);
            EXPECT_TRUE(boxes.shown().back().text.starts_with("Voice transmission "));
            EXPECT_EQ(boxes.shown().back().text,
                      voiceStopText(stop, app::LanguageIdentifier::getInstance().getStringTable()));
        }
        EXPECT_EQ(control.callsStartingWith("ShowSignBoard").size(), c.signBoard ? 1u : 0u);
        EXPECT_EQ(control.callsStartingWith("HideLoading").size(), 1u);
    }
}

}  // namespace monitor::live_road_test
