// The main window's live road without the window: each connection request gives the control's
// calls in their exact order (the call log compared line by line), with the logins, questions
// and refusals it must; and the live sessions' events, as the recorders word them, change the
// site records as they must, read back from the real site table's file through a second SQLite
// connection. The window is a stand-in that records what the road asks of it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/OemFactory.h"
#include "app/oem/OemIdentifier.h"
#include "control/DvrStatus.h"
#include "control/Velmora.h"
#include "monitor/LiveNotices.h"
#include "monitor/LiveRoadWindow.h"
#include "monitor/MainLiveRoad.h"
#include "monitor/MainTables.h"
#include "platform/HeadlessUiLoop.h"
#include "seams/MainMessages.h"
#include "seams/PanelSlots.h"
#include "tests/monitor/PanelRecords.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor::live_road_test {
namespace {

const std::filesystem::path kRoadKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// The process's tables and texts, opened in a private copy of the kit as the window opens them
// (the road reads the process's own), and closed again with the edition forgotten.
class ProcessTables {
public:
    // The edition must be initialised before the tables are built, because the MainTables
    // constructor call dereferences getOem(). The tables themselves are the process's singletons,
    // gathered into one TableSet; only the folder they are opened in belongs to this object.
    explicit ProcessTables(const std::filesystem::path& kitFolder) : folder(kitFolder) {
        app::LanguageIdentifier& language = app::LanguageIdentifier::getInstance();
        language.init((folder.path() / "lang").string());
        language.setLanguage(app::LanguageIdentifier::kFallbackLcid);
        app::OemFactory factory(app::Program::Monitoring);
        app::OemIdentifier::getInstance().init(factory, "BLANK11");
        _tables = std::make_unique<MainTables>(
            TableSet{app::SystemLogger::getInstance(), app::DebugLogger::getInstance(),
                     app::Setup::getInstance(), app::SiteContainer::getInstance(),
                     app::FavoriteContainer::getInstance(), app::SequenceContainer::getInstance(),
                     app::UserContainer::getInstance()},
            *app::OemIdentifier::getInstance().getOem(), folder.path());
        _tables->openLogs();
        _tables->openSettings();
        _tables->openData();
    }
    // The body runs before the members are destroyed, so the tables are closed while the copied
    // folder still exists. Without the close, the singletons would stay open on this test's folder
    // when the next test builds its own ProcessTables.
    ~ProcessTables() {
        _tables->close();
        app::OemIdentifier::getInstance().reset();
    }
    ProcessTables(const ProcessTables&) = delete;
    ProcessTables& operator=(const ProcessTables&) = delete;

    std::string file(const std::string& name) const { return (folder.path() / name).string(); }
    const app::StringTable& texts() const { return app::LanguageIdentifier::getInstance().getStringTable(); }
    // This refers to the same singleton the road reads, so a site added through it is one the road
    // can find by its identifier.
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    app::FavoriteContainer& favorites = app::FavoriteContainer::getInstance();

private:
    // Declared before _tables so that it is destroyed after it: members go in reverse order, and
    // the tables were given this folder's path.
    testing::AppFolder folder;
    std::unique_ptr<MainTables> _tables;
};

// A second connection to the window's data file: its data_version moves only when another
// connection wrote.
class SecondConnection {
public:
    // The connection is read-only, so reading here can never be the write that a test is watching
    // for. The check is an EXPECT because a fatal gtest assertion returns from its function and
    // cannot stand in a constructor.
    explicit SecondConnection(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~SecondConnection() { sqlite3_close(_db); }
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;

    std::int64_t dataVersion() const { return std::stoll(text("PRAGMA data_version;")); }
    // Gives the first column of the first row. A statement that fails to prepare, a result without
    // rows and an SQL NULL all come back as the same empty string, so a caller cannot tell them
    // apart.
    std::string text(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            // The bytes belong to the statement and are gone once it is finalized, so they are
            // copied into the string first.
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // Reached on each path, also when preparing failed: the statement is then null, and
        // finalizing null does nothing.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* _db = nullptr;
};

// The discovered-site tree: the recorders it knows by identifier, and each update kept.
class DiscoveredTree final : public IDiscoveredTree {
public:
    std::optional<app::Site> findSite(std::string_view siteId) override {
        const auto found = known.find(std::string(siteId));
        return found != known.end() ? std::optional<app::Site>(found->second) : std::nullopt;
    }
    // The entry is replaced in the map as well as appended to the list, so a second event in the
    // same test starts from what the first one left, while the list still shows each step in
    // order.
    void updateSiteState(const app::Site& site) override {
        known[site.getId().text()] = site;
        updated.push_back(site);
    }
    std::map<std::string, app::Site> known;
    std::vector<app::Site> updated;
};

class SiteTree final : public ISiteTree {
public:
    // Keeps the name and the camera mask in decimal: a site called Gate with mask 0xF is recorded
    // as "Gate 15".
    void showConnectionState(const app::Site& site) override {
        shown.push_back(site.getName() + " " + std::to_string(site._cameraMask.value()));
    }
    std::optional<TreeRecordItem> selectedSite() override { return std::nullopt; }
    std::vector<std::string> shown;
};

class FavoriteTree final : public IFavoriteTree {
public:
    void setFavoriteActive(const app::Favorite& favorite, bool active) override {
        log.push_back(favorite.getId().text() + (active ? " active" : " inactive"));
    }
    std::optional<TreeRecordItem> selectedFavorite() override { return std::nullopt; }
    std::vector<std::string> log;
};

// The window as the road sees it: its state kept, each request that is not state one line of
// its log ("startSequencePause(100)", "disconnectAll(3, 5000)", "popupEvent(4, 2)").
class RoadWindow final : public ILiveRoadWindow {
public:
    explicit RoadWindow(testing::FakeVelmora& control) : _control(control) {}

    // Turning hasControl off makes the road see a null control, which is how a test plays a
    // machine without one. The fake itself stays alive and still records, so its empty call log
    // proves that nothing reached it.
    velmora::IVelmora* control() override { return hasControl ? &_control : nullptr; }
    std::string_view programName() const override { return "Torvo2"; }
    MainMode mode() const override { return mainMode; }
    ISiteTree* siteTree() override { return &sites; }
    IFavoriteTree* favoriteTree() override { return &favorites; }
    IDiscoveredTree* discoveredTree() override { return &discovered; }
    IDvrPanel* dvrPanel() override { return &dvr; }
    void setEventCameraCount(int) override {}
    // Reports each state back to the road, whether the road or a test set it. That call is what
    // lets the road mark the favorite in view and forget it again; a test that writes the
    // connectionState field directly goes round it.
    void setConnectionState(ConnectionState state) override {
        connectionState = state;
        // The window is built before the road, so the pointer is null until the body of the
        // fixture's constructor sets it.
        if (road != nullptr) {
            road->connectionStateChanged(state);
        }
    }
    void setLayout(int index) override { layout = index; }
    void updatePtzPanel(bool available) override { log.push_back(flag("updatePtzPanel", available)); }
    void updateDvrPanel(bool connected) override { log.push_back(flag("updateDvrPanel", connected)); }
    void enableVoiceButton(bool allowed) override { log.push_back(flag("enableVoiceButton", allowed)); }
    void releaseVoiceButton() override { log.emplace_back("releaseVoiceButton"); }
    // Only records the request and answers true. The fake control is not touched, so a
    // ConnectedAny result set by a test still says "connected" afterwards, and a road that asked
    // its question a second time would be noticed.
    bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) override {
        log.push_back("disconnectAll(" + std::to_string(flags) + ", " + std::to_string(timeoutMs) + ")");
        return true;
    }
    bool sequencerRunning() const override { return sequencing; }
    // Clears the flag as well as logging, so that sequencerRunning() answers false for the rest of
    // the same request.
    void stopSequencer() override {
        sequencing = false;
        log.emplace_back("stopSequencer");
    }
    void startSequenceDwell() override { log.emplace_back("startSequenceDwell"); }
    void stepSequencer() override { log.emplace_back("stepSequencer"); }
    void startSequencePause(int milliseconds) override {
        log.push_back("startSequencePause(" + std::to_string(milliseconds) + ")");
    }
    bool eventPopupEnabled() const override { return popupEnabled; }
    void popupEvent(std::int16_t tile, std::int16_t current) override {
        log.push_back("popupEvent(" + std::to_string(tile) + ", " + std::to_string(current) + ")");
    }
    void openCalendarSearch() override { log.emplace_back("openCalendarSearch"); }
    void setPendingJump(const foundation::DateTime& moment) override { pendingJump = moment; }
    void remoteSetupOpening() override { log.emplace_back("remoteSetupOpening"); }
    // Keeps the work instead of running it, so a test can first check that nothing happened inside
    // the handler and then let it happen with runLaterWork().
    void runLater(std::function<void()> work) override { later.push_back(std::move(work)); }

    // Runs what was left for later, as the window's loop would after the handler returned.
    void runLaterWork() {
        // The queue is looked at again after each piece of work, so work that queues more work has
        // that run too, in the order it was added.
        while (!later.empty()) {
            // The work is moved out and its entry removed before it runs, because it may itself
            // call runLater() and change the queue.
            std::function<void()> work = std::move(later.front());
            later.pop_front();
            work();
        }
    }

    // The fields from here on are the starting state of each test: a control, live mode, nothing
    // connected, no sequencer, pop-ups on. A test sets them directly to stage its case, and the
    // road learns of them only when it next asks the window.
    bool hasControl = true;
    MainMode mainMode = MainMode::live;
    ConnectionState connectionState = ConnectionState::disconnected;
    int layout = 3;
    bool sequencing = false;
    bool popupEnabled = true;
    std::optional<foundation::DateTime> pendingJump;
    std::vector<std::string> log;
    std::deque<std::function<void()>> later;
    SiteTree sites;
    FavoriteTree favorites;
    DiscoveredTree discovered;
    testing::DvrPanelRecord dvr;
    // Not owned. The fixture sets it, and the road is the fixture's last member, so it is
    // destroyed before the window.
    MainLiveRoad* road = nullptr;

private:
    static std::string flag(std::string_view name, bool value) {
        return std::string(name) + "(" + (value ? "true" : "false") + ")";
    }
    testing::FakeVelmora& _control;
};

class MainLiveRoadTest : public ::testing::Test {
protected:
    // The window and the road need each other: the road takes the window in its constructor, and
    // the window gets the road here, once both exist.
    MainLiveRoadTest() { window.road = &road; }

    // A stored site with its own login.
    app::Site store(std::string name, int livePort = 9000, bool autoLogin = false) {
        app::Site site;
        site.setName(name);
        site.setAddress("127.0.0.1");
        // The three ports are live, playback and setup, in that order. With the default 9000, a
        // playback connection is expected on 9001 and remote setup on 9002.
        site.setPorts(livePort, livePort + 1, livePort + 2);
        // With autoLogin the road takes this login without a question; without it a connection
        // opens the login prompt, so the test has to script an answer.
        site.setAccount("owner", "owned", autoLogin);
        // The table gets its own copy, under the same identifier as the one returned. Changing the
        // returned site therefore does not change the record until the test calls
        // tables.sites.update().
        EXPECT_TRUE(tables.sites.add(std::make_unique<app::Site>(site)));
        return site;
    }

    // Runs one window message through the road at once, without the loop, and gives the road's
    // answer to whether the message was its own. wParam carries a pointer for most requests, which
    // only has to outlive this call, and a plain number for others, such as the camera number of
    // the event pop-up.
    bool send(MainMessage id, const void* wParam, std::intptr_t lParam) {
        platform::UiMessage message{messageId(id), reinterpret_cast<std::intptr_t>(wParam), lParam, nullptr};
        const std::optional<MessageOperation> operation = messageOperation(message.id);
        EXPECT_TRUE(operation.has_value());
        // EXPECT_TRUE does not end the function, so the operation is tested again before it is
        // dereferenced.
        return operation && road.runMessage(*operation, message);
    }
    void connectSite(const app::Site& site, ConnectPurpose purpose) {
        app::ConnectionSiteItem item;
        item._site = site;
        send(MainMessage::connectSite, &item, static_cast<std::intptr_t>(purpose));
    }

    // The calls that change something: the questions the road asks the control left out.
    std::vector<std::string> actions() const {
        std::vector<std::string> kept;
        // Only these two exact texts are left out; any other question to the control would show up
        // among the actions. Tests that want no contact at all with the control look at
        // control.calls() instead.
        for (const std::string& line : control.calls()) {
            if (line != "ConnectingAny()" && line != "ConnectedAny()") {
                kept.push_back(line);
            }
        }
        return kept;
    }
    // Words the call as the fake control logs it. The port is a signed 16-bit number, so a high
    // port appears negative. The kind comes last: the tests expect 0 for a single stored site, 1
    // for a discovered one, 2 for a favorite's tile and 3 for a notified recorder.
    static std::string setLive(int tile, const app::Site& site, std::int16_t port, const std::string& user,
                               const std::string& password, int siteCamera, int kind) {
        return "SetLiveCamera(" + std::to_string(tile) + ", \"" + site.getName() + "\", \"127.0.0.1\", " +
               std::to_string(port) + ", \"" + user + "\", \"" + password + "\", " +
               std::to_string(siteCamera) + ", \"" + site.getId().text() + "\", " + std::to_string(kind) +
               ")";
    }
    // The duration is worked out with the function under messageDurationMs, so the tests follow
    // the text's length or language without numbers of their own.
    static std::string timedMessage(const std::string& text) {
        return "ShowMessage(\"" + text + "\", " + std::to_string(messageDurationMs(text)) + ")";
    }
    std::string text(std::string_view key) const { return tables.texts().getString(key); }
    std::filesystem::path dataFile() const { return tables.file("app.db"); }
    // Reads the record in the table's cache, not in the file. It is copied while the lock is held,
    // so the caller keeps no pointer into the cache after the lock is gone. A missing record fails
    // the test and gives a blank site, so that the caller's next lines can still run.
    app::Site stored(const app::Site& site) {
        foundation::MutexLock lock(tables.sites._cacheMutex);
        const app::Site* found = tables.sites.find(site.getId());
        EXPECT_NE(found, nullptr);
        return found != nullptr ? *found : app::Site();
    }

    // The order of these members matters. The tables open first because the road reads the
    // process's singletons; the road comes last because it takes references to the window, the
    // boxes, the login prompt and the loop, and so it is also destroyed first.
    ProcessTables tables{kRoadKit};
    testing::FakeVelmora control;
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedLoginPrompt login;
    platform::HeadlessUiLoop loop;
    RoadWindow window{control};
    MainLiveRoad road{window, boxes, login, loop};
};

// ---- the connect operations

TEST_F(MainLiveRoadTest, ASiteConnectsItsSixteenCamerasWithTheLoginAndAHighPortAsItsSixteenBitPattern) {
    // Stored without an automatic login, so the prompt is expected, and the typed "admin" and
    // "secret" must stand in the calls in place of the stored "owner" and "owned".
    const app::Site site = store("Gate", 40000);
    login.answer(LoginAnswer{"admin", "secret"});
    connectSite(site, ConnectPurpose::live);

    // A fatal check, because the next lines index the first request.
    ASSERT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(login.requests()[0].title, "Gate");
    EXPECT_FALSE(login.requests()[0].names.empty());
    // 40000 does not fit a signed 16-bit port. Kept as a bit pattern it reads 40000 - 65536 =
    // -25536, and the line below confirms that the pattern turns back into 40000.
    const std::int16_t pattern = -25536;
    ASSERT_EQ(static_cast<std::uint16_t>(pattern), 40000);
    std::vector<std::string> expected{"InitLiveCamera()"};
    // For a single site, tile and site camera are the same number, 0 to 15.
    for (int tile = 0; tile < 16; ++tile) {
        expected.push_back(setLive(tile, site, pattern, "admin", "secret", tile, 0));
    }
    expected.emplace_back("ConnectLive()");
    EXPECT_EQ(actions(), expected);
    EXPECT_EQ(window.connectionState, ConnectionState::connecting);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainLiveRoadTest, AFavoriteAsksEachSiteOnceAndACancelDropsOnlyThatSitesSlots) {
    const app::Site gate = store("Gate", 9000);
    const app::Site yard = store("Yard", 9100);
    app::ConnectionFavoriteItem item;
    // Five tiles over two stored sites and one unknown one. Gate's answer serves tiles 0 and 2,
    // the cancel for Yard drops tiles 1 and 4, and tile 3 names no record. That leaves two
    // SetLiveCamera calls, and two questions in the order in which the sites first appear.
    item._favorite.setTile(0, gate.getId(), 1);
    item._favorite.setTile(1, yard.getId(), 0);
    item._favorite.setTile(2, gate.getId(), 3);
    item._favorite.setTile(3, foundation::UniqueID(), 0);  // a site no longer stored
    item._favorite.setTile(4, yard.getId(), 2);
    login.answer(LoginAnswer{"a", "1"});
    // An empty answer is the prompt's Cancel.
    login.answer(std::nullopt);
    send(MainMessage::connectFavorite, &item, 0);

    ASSERT_EQ(login.requests().size(), 2u);
    EXPECT_EQ(login.requests()[0].title, "Gate");
    EXPECT_EQ(login.requests()[1].title, "Yard");
    EXPECT_EQ(actions(), (std::vector<std::string>{"InitLiveCamera()", setLive(0, gate, 9000, "a", "1", 1, 2),
                                                   setLive(2, gate, 9000, "a", "1", 3, 2), "ConnectLive()"}));
    EXPECT_EQ(window.connectionState, ConnectionState::connecting);
}

TEST_F(MainLiveRoadTest, TheFavoriteInViewIsActiveWhileConnectedAndForgottenOnceDisconnected) {
    const app::Site gate = store("Gate", 9000, true);
    app::ConnectionFavoriteItem item;
    item._favorite.setTile(0, gate.getId(), 0);
    send(MainMessage::connectFavorite, &item, 0);
    // The favorite is in view as soon as its connection is asked for, before the state becomes
    // connected.
    ASSERT_NE(road.favoriteInView(), nullptr);
    EXPECT_EQ(road.favoriteInView()->getId(), item._favorite.getId());

    const std::string id = item._favorite.getId().text();
    // The state goes through the window's method rather than its field, because only the method
    // tells the road, and the road is what marks the favorite.
    window.setConnectionState(ConnectionState::connected);
    window.setConnectionState(ConnectionState::disconnected);
    EXPECT_EQ(window.favorites.log, (std::vector<std::string>{id + " active", id + " inactive"}));
    EXPECT_EQ(road.favoriteInView(), nullptr);
    // Forgotten: a later connection of a single site marks no favorite.
    window.setConnectionState(ConnectionState::connected);
    EXPECT_EQ(window.favorites.log.size(), 2u);
}

TEST_F(MainLiveRoadTest, AFavoriteOfNoStoredSiteSaysSoAndLeavesTheStateAlone) {
    app::ConnectionFavoriteItem item;
    item._favorite.setTile(0, foundation::UniqueID(), 0);
    send(MainMessage::connectFavorite, &item, 0);
    const std::string notFound = text("IDS_REMOTE_SITE_NOT_FOUND");
    // The control is reset before the tiles are looked up, so InitLiveCamera still appears. With
    // no tile left there is no ConnectLive, and the state never becomes connecting.
    EXPECT_EQ(actions(), (std::vector<std::string>{"InitLiveCamera()", timedMessage(notFound)}));
    // timedMessage() takes its duration from the same function as this line, so this is the place
    // where an actual number is fixed.
    EXPECT_EQ(messageDurationMs(notFound), 3500);
    EXPECT_EQ(window.connectionState, ConnectionState::disconnected);
    EXPECT_EQ(road.favoriteInView(), nullptr);
    EXPECT_TRUE(login.requests().empty());
}

TEST_F(MainLiveRoadTest, ACameraOfAConnectedSiteJoinsWithoutALoginAndBothObjectsAreReleased) {
    app::ConnectionSiteCameraItem item;
    item._site = store("Gate", 40000);
    // One bit is enough for the site to count as connected: camera 5 is asked for while only
    // camera 0 is in the mask. The site has no automatic login, so the missing question below is
    // due to this mask alone.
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
    // The objects are compared by their numbered properties. In the connection, 1 is the screen
    // tile, 4 the port 40000 as its signed pattern and 7 the site's camera. In the camera, 1 to 3
    // are the title, status and covert level set above, and 4=-1 is the PTZ flag, since true is -1
    // in a COM boolean.
    EXPECT_EQ(control.droppedObjects(),
              (std::vector<std::string>{"connection 1=7 2=Gate 3=127.0.0.1 4=-25536 5=owner 6=owned 7=5 8=" +
                                            item._site.getId().text() + " 9=4",
                                        "camera 1=Door 2=2 3=1 4=-1 5=0"}));
    EXPECT_EQ(window.connectionState, ConnectionState::connecting);
    // No data object of the library is left alive.
    EXPECT_EQ(VelmoraCanUnloadNow(), 1);

    // A camera of a site not connected yet asks its login; Cancel sends nothing.
    control.clearCalls();
    item._site._cameraMask = foundation::BitMask32(0);
    login.answer(std::nullopt);
    send(MainMessage::connectSiteCamera, &item, 0);
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_TRUE(actions().empty());

    // In playback, or out of the site's sixteen cameras, a camera connects nothing.
    struct Case {
        MainMode mode;
        int siteCamera;
        int screenCamera;
    };
    // The site counts as connected again, so no login question can be the reason why the cases
    // below send nothing.
    item._site._cameraMask = foundation::BitMask32(0x1);
    // One case for the wrong mode, then the two ends of the site's camera range, 16 being the
    // first number past 0 to 15, and last a negative screen tile.
    for (const Case& c : {Case{MainMode::playback, 5, 7}, Case{MainMode::live, 16, 7},
                          Case{MainMode::live, -1, 7}, Case{MainMode::live, 5, -1}}) {
        SCOPED_TRACE(c.siteCamera);
        window.mainMode = c.mode;
        item._siteCamera = c.siteCamera;
        item._screenCamera = c.screenCamera;
        control.clearCalls();
        send(MainMessage::connectSiteCamera, &item, 0);
        EXPECT_TRUE(actions().empty());
    }
}

TEST_F(MainLiveRoadTest, PlaybackWithAMomentLeavesTheJumpAndConnectsOnThePlaybackPort) {
    app::ConnectionSiteItem item;
    item._site = store("Gate", 9000, true);
    item._dateTime = foundation::DateTime(2026, 3, 4, 5, 6, 7);
    // The window stays in live mode here, and the request still connects: for a stored site the
    // purpose in lParam decides. A notified recorder's playback is stricter and needs the playback
    // mode.
    send(MainMessage::connectSite, &item, static_cast<std::intptr_t>(ConnectPurpose::playback));

    ASSERT_TRUE(window.pendingJump.has_value());
    EXPECT_EQ(*window.pendingJump, item._dateTime);
    const std::vector<std::string> calls = actions();
    // One InitPlaybackCamera, sixteen SetPlaybackCamera calls and one ConnectPlayback make 18.
    ASSERT_EQ(calls.size(), 18u);
    EXPECT_EQ(calls.front(), "InitPlaybackCamera()");
    EXPECT_EQ(calls[1], "SetPlaybackCamera(0, \"Gate\", \"127.0.0.1\", 9001, \"owner\", \"owned\", 0, \"" +
                            item._site.getId().text() + "\", 0)");
    EXPECT_EQ(calls.back(), "ConnectPlayback()");
    EXPECT_TRUE(login.requests().empty());
}

// A notified recorder is named by its address and port, and by a MAC address that anyone may
// put in a block: a stored site lends its login only when it is the recorder at that address
// and the mode's port too.
TEST_F(MainLiveRoadTest, ANotifiedRecorderTakesAStoredLoginOnlyByAddressAndPortBesideItsMac) {
    app::Site storedSite = store("Gate", 9000, true);
    storedSite.setMac("00:11:22:33:44:55");
    // store() has already put the record in the table without a MAC, so the change has to be
    // written back before the road can see it.
    ASSERT_TRUE(tables.sites.update(storedSite));
    struct Case {
        int livePort;
        bool takesStored;
    };
    // Both recorders give the stored MAC and address. The first also has the live port 9000 and
    // goes out as the stored site, with its name and identifier. The second is on 9100, so it
    // stays "Lobby" with an identifier of its own, and its login is asked.
    for (const Case& c : {Case{9000, true}, Case{9100, false}}) {
        SCOPED_TRACE(c.livePort);
        app::ConnectionCallbackItem item;
        item._site.setName("Lobby");
        item._site.setAddress("127.0.0.1");
        item._site.setPorts(c.livePort, c.livePort + 1, c.livePort + 2);
        item._site.setMac("00:11:22:33:44:55");
        // An answer is scripted only where a question is expected. The count after the loop, one
        // request for two cases, shows that the stored login was used without asking.
        if (!c.takesStored) {
            login.answer(LoginAnswer{"asked", "typed"});
        }
        control.clearCalls();
        send(MainMessage::connectNotifiedSite, &item, static_cast<std::intptr_t>(ConnectPurpose::live));
        const std::vector<std::string> calls = control.callsStartingWith("SetLiveCamera(0, ");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.takesStored ? setLive(0, storedSite, 9000, "owner", "owned", 0, 3)
                                          : setLive(0, item._site, static_cast<std::int16_t>(c.livePort),
                                                    "asked", "typed", 0, 3));
    }
    EXPECT_EQ(login.requests().size(), 1u);
}

TEST_F(MainLiveRoadTest, ANotifiedPlaybackOpensTheCalendarAndKeepsTheEventsMoment) {
    const app::Site site = store("Gate", 9000, true);
    app::ConnectionCallbackItem item;
    item._site = site;
    item._dateTime = foundation::DateTime(2013, 5, 1, 10, 0, 30);
    // Playback needs the playback mode.
    send(MainMessage::connectNotifiedSite, &item, static_cast<std::intptr_t>(ConnectPurpose::playback));
    EXPECT_TRUE(actions().empty());
    window.mainMode = MainMode::playback;
    send(MainMessage::connectNotifiedSite, &item, static_cast<std::intptr_t>(ConnectPurpose::playback));
    // The request was sent twice, but the log has a single entry: the one made in live mode opened
    // no calendar either.
    EXPECT_EQ(window.log, std::vector<std::string>{"openCalendarSearch"});
    ASSERT_TRUE(window.pendingJump.has_value());
    EXPECT_EQ(*window.pendingJump, item._dateTime);
    EXPECT_EQ(control.callsStartingWith("ConnectPlayback(").size(), 1u);
}

TEST_F(MainLiveRoadTest, LocalStoragesShareOneIdentifierAndPassThePathAsItIs) {
    std::vector<std::string> identifiers;
    // Here wParam points to a plain string, and lParam 1 is what asks for a storage. The path
    // travels in the argument where a site has its address, so a device path with backslashes must
    // arrive unchanged.
    for (const std::string path : {"/backups/one.tbk", "\\\\.\\PHYSICALDRIVE1"}) {
        control.clearCalls();
        send(MainMessage::openStorage, &path, 1);
        const std::vector<std::string> calls = actions();
        ASSERT_EQ(calls.size(), 18u) << path;
        EXPECT_EQ(calls.front(), "InitPlaybackCamera()");
        const std::string prefix =
            "SetPlaybackCamera(15, \"Storage\", \"" + path + "\", 0, \"\", \"\", 15, \"";
        // Index 16 is tile 15, because index 0 is InitPlaybackCamera. The prefix ends just before
        // the identifier, whose text is the next 36 characters.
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

TEST_F(MainLiveRoadTest, RemoteSetupOfAStoredOrDiscoveredSiteAsksNoQuestionAndConnectsOnTheSetupPort) {
    // Something is connected, which for a live connection would bring up the question about
    // replacing it. The empty list of boxes at the end of the test shows that remote setup does
    // not ask.
    control.setResult("ConnectedAny", 1);
    const app::Site site = store("Gate", 9000, true);
    connectSite(site, ConnectPurpose::remoteSetup);
    const std::string loading = "ShowLoading(\"" + text("IDS_LOADING") + "\")";
    const std::string setup =
        "ConnectSetup(\"Gate\", \"127.0.0.1\", 9002, \"owner\", \"owned\", \"" + site.getId().text() + "\")";
    EXPECT_EQ(actions(), (std::vector<std::string>{loading, setup}));
    EXPECT_EQ(window.log, std::vector<std::string>{"remoteSetupOpening"});

    // A discovered recorder always asks its login.
    control.clearCalls();
    app::ConnectionAutoSiteItem found;
    // The same site with its automatic login, so the only difference from the request above is
    // that it comes as a discovered one; the typed login must win over the stored.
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

TEST_F(MainLiveRoadTest, ADiscoveredRecordersLoginIsAskedAndKeptInItsEntry) {
    app::ConnectionAutoSiteItem found;
    found._site.setName("Found");
    found._site.setAddress("127.0.0.1");
    found._site.setPorts(9000, 9001, 9002);
    // Even with the automatic flag set, this login must not be used: the prompt is asked, and its
    // answer goes both to the control and into the entry of the discovered tree.
    found._site.setAccount("stale", "stale", true);
    login.answer(LoginAnswer{"admin", "fresh"});
    send(MainMessage::connectDiscoveredSite, &found, static_cast<std::intptr_t>(ConnectPurpose::live));
    ASSERT_EQ(login.requests().size(), 1u);
    ASSERT_EQ(window.discovered.updated.size(), 1u);
    EXPECT_EQ(window.discovered.updated[0].getUser(), "admin");
    EXPECT_EQ(window.discovered.updated[0].getPassword(), "fresh");
    EXPECT_EQ(control.callsStartingWith("SetLiveCamera(0, "),
              std::vector<std::string>{setLive(0, found._site, 9000, "admin", "fresh", 0, 1)});
}

TEST_F(MainLiveRoadTest, TheLayoutFieldChoosesTheLayoutAndZeroKeepsIt) {
    struct Case {
        int field;
        int layout;
    };
    window.layout = 1;
    // The cases build on each other, since the window's layout is carried over. The field counts
    // from one and the layout from zero: 3 gives 2 and 8 gives 7. Zero leaves the 1 set above, and
    // 9 and -1 end at 7, the value the case before them left.
    for (const Case& c : {Case{0, 1}, Case{3, 2}, Case{8, 7}, Case{9, 7}, Case{-1, 7}}) {
        SCOPED_TRACE(c.field);
        app::Site site = store("Gate", 9000, true);
        // Set on the returned copy only, not in the table: the road takes the layout from the site
        // in the request.
        site.setLayout(c.field);
        control.clearCalls();
        connectSite(site, ConnectPurpose::live);
        EXPECT_EQ(window.layout, c.layout);
        // The first camera is selected for each field other than zero, also for the out-of-range
        // ones that leave the layout as it was.
        EXPECT_EQ(control.callsStartingWith("setCamera(0)").size(), c.field == 0 ? 0u : 1u);
    }
}

TEST_F(MainLiveRoadTest, TheQuestionsBeforeANewConnection) {
    const app::Site site = store("Gate", 9000, true);
    // Something connected: a new connection is asked about; No sends nothing.
    control.setResult("ConnectedAny", 1);
    boxes.answer(MessageAnswer::no);
    connectSite(site, ConnectPurpose::live);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_CONFIRM_NEW_CONNECTION"));
    EXPECT_EQ(boxes.shown()[0].title, "Torvo2");
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(window.log.empty());
    // Yes disconnects live and playback, waiting at most five seconds, then connects.
    boxes.answer(MessageAnswer::yes);
    connectSite(site, ConnectPurpose::live);
    // The first number is a set of flags: 1 stands for the live sessions, and 3 adds playback. The
    // favorite below, and the sequencer's case at the end, close the live sessions only and so
    // expect 1.
    EXPECT_EQ(window.log, std::vector<std::string>{"disconnectAll(3, 5000)"});
    EXPECT_EQ(actions().back(), "ConnectLive()");

    // A favorite replaces the live sessions only.
    window.log.clear();
    boxes.answer(MessageAnswer::yes);
    app::ConnectionFavoriteItem favorite;
    favorite._favorite.setTile(0, site.getId(), 0);
    send(MainMessage::connectFavorite, &favorite, 0);
    EXPECT_EQ(window.log, std::vector<std::string>{"disconnectAll(1, 5000)"});

    // A camera joins what is connected without a question.
    control.clearCalls();
    app::ConnectionSiteCameraItem camera;
    camera._site = site;
    camera._siteCamera = 0;
    camera._screenCamera = 1;
    send(MainMessage::connectSiteCamera, &camera, 0);
    // Still three boxes, from the two site requests and the favorite, so the camera added none.
    EXPECT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(actions(), std::vector<std::string>{"LiveCameraDragDropped(object, object)"});

    // While the sequencer runs only the sequencer's question is asked: No leaves it running,
    // Yes stops it and closes the live sessions before connecting.
    window.sequencing = true;
    window.log.clear();
    control.clearCalls();
    boxes.answer(MessageAnswer::no);
    connectSite(site, ConnectPurpose::live);
    EXPECT_EQ(boxes.shown().back().text, text("IDS_CONFIRM_STOP_SEQUENCE"));
    // ConnectedAny still answers 1, so both questions would have a reason. The count rising by
    // just one, here and again after Yes, shows that the sequencer's question takes the place of
    // the other.
    EXPECT_EQ(boxes.shown().size(), 4u);
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(window.sequencing);
    boxes.answer(MessageAnswer::yes);
    connectSite(site, ConnectPurpose::live);
    EXPECT_EQ(boxes.shown().size(), 5u);
    EXPECT_EQ(window.log, (std::vector<std::string>{"stopSequencer", "disconnectAll(1, 5000)"}));
    EXPECT_EQ(actions().back(), "ConnectLive()");
}

TEST_F(MainLiveRoadTest, AStoredPortNoRecorderListensOnIsRefusedWithTheSitesName) {
    // 0 is no port to connect to, and 70000 is above 65535: cut to 16 bits it would become 70000 -
    // 65536 = 4464, a different port. The refusal comes before any other action, so not even
    // InitLiveCamera is logged.
    for (const int port : {0, 70000}) {
        SCOPED_TRACE(port);
        control.clearCalls();
        connectSite(store("Gate", port, true), ConnectPurpose::live);
        EXPECT_EQ(actions(),
                  std::vector<std::string>{timedMessage("Gate: " + text("IDS_REMOTE_SITE_NOT_FOUND"))});
    }
}

TEST_F(MainLiveRoadTest, WithoutAControlNoRequestIsTheRoadsAndNothingIsCalled) {
    window.hasControl = false;
    app::ConnectionSiteItem item;
    item._site = store("Gate", 9000, true);
    // False means that the road did not take the message. The site is a stored one with an
    // automatic login, so the missing control is the only thing that stops the request.
    EXPECT_FALSE(send(MainMessage::connectSite, &item, static_cast<std::intptr_t>(ConnectPurpose::live)));
    EXPECT_FALSE(send(MainMessage::dvrStatusRequest, nullptr, 0));
    EXPECT_TRUE(control.calls().empty());
    // The live sessions' events change nothing either.
    road.onLiveConnected("Gate", "127.0.0.1", item._site.getId().text(), 0, 0xF);
    EXPECT_EQ(window.connectionState, ConnectionState::disconnected);
    EXPECT_TRUE(control.calls().empty());
}

// ---- the sequencer's steps

TEST_F(MainLiveRoadTest, AMissingSequencedSiteMovesOnAfterItsPauseOnlyWhileTheSequencerRuns) {
    window.sequencing = true;
    // A new identifier that no stored site has. The sequencer's requests carry a pointer to an
    // identifier in wParam, not a connection item.
    const foundation::UniqueID missing;
    send(MainMessage::sequenceSite, &missing, 0);
    EXPECT_EQ(window.log, std::vector<std::string>{"startSequencePause(100)"});
    // The next step must not be posted yet: it waits for the end of the pause, which the test
    // plays itself by calling sequencePauseEnded().
    EXPECT_EQ(loop.pending(), 0u);
    road.sequencePauseEnded();
    ASSERT_EQ(loop.pending(), 1u);
    struct Catch final : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage& message) override { id = message.id; }
        std::uint32_t id = 0;
    } caught;
    loop.setHandler(&caught);
    // A zero wait takes the message already posted and does not block if there is none.
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    EXPECT_EQ(caught.id, messageId(MainMessage::sequenceNextStep));
    // Stopped meanwhile: nothing is posted, and a missing site waits no pause.
    window.sequencing = false;
    window.log.clear();
    send(MainMessage::sequenceSite, &missing, 0);
    road.sequencePauseEnded();
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(loop.pending(), 0u);
    // The handler is local to this test while the loop belongs to the fixture and outlives it, so
    // the loop must let go of it before the function returns.
    loop.setHandler(nullptr);
}

TEST_F(MainLiveRoadTest, ASequencedSiteOrFavoriteConnectsInLiveWithoutALoginWhileSequencing) {
    window.sequencing = true;
    // Stored without an automatic login, so a connection by hand would open the prompt. While
    // sequencing, the stored login is used as it is, because nobody may be there to answer.
    const app::Site site = store("Gate", 9000, false);
    const foundation::UniqueID id = site.getId();
    send(MainMessage::sequenceSite, &id, 0);
    EXPECT_TRUE(login.requests().empty());
    EXPECT_EQ(control.callsStartingWith("ConnectLive(").size(), 1u);
    // Not in live mode, or with an lParam: nothing.
    control.clearCalls();
    send(MainMessage::sequenceSite, &id, 1);
    window.mainMode = MainMode::playback;
    send(MainMessage::sequenceSite, &id, 0);
    // The whole call log is compared, not just the actions: a request that is turned away here
    // does not even ask the control whether something is connected.
    EXPECT_TRUE(control.calls().empty());

    window.mainMode = MainMode::live;
    app::Favorite favorite;
    favorite.setTile(0, site.getId(), 2);
    // The request carries only the favorite's identifier, so the favorite has to be in the table
    // for the road to find its tiles.
    ASSERT_TRUE(tables.favorites.add(std::make_unique<app::Favorite>(favorite)));
    const foundation::UniqueID favoriteId = favorite.getId();
    send(MainMessage::sequenceFavorite, &favoriteId, 0);
    EXPECT_EQ(control.callsStartingWith("SetLiveCamera(0, "),
              std::vector<std::string>{setLive(0, site, 9000, "owner", "owned", 2, 2)});
    EXPECT_TRUE(login.requests().empty());
}

// ---- the live sessions' events

TEST_F(MainLiveRoadTest, TheMaskGoesIntoTheCacheAndTheTitleIsWrittenOnlyWhenItChanged) {
    const app::Site site = store("Gate", 9000, true);
    const std::string id = site.getId().text();
    SecondConnection reader(dataFile());
    // Taken after the site was stored, so that the insert itself is not counted as a change.
    const std::int64_t before = reader.dataVersion();

    road.onLiveConnected("Gate", "127.0.0.1", id, 0, 0xF);
    EXPECT_EQ(window.connectionState, ConnectionState::connected);
    EXPECT_EQ(stored(site)._cameraMask.value(), 0xFu);
    EXPECT_EQ(window.sites.shown, std::vector<std::string>{"Gate 15"});
    // The mask reached the cache and the tree, but the unchanged version shows that it was not
    // written to the file.
    EXPECT_EQ(reader.dataVersion(), before);

    // The same title: no write; another: the row rewritten.
    road.onLiveCameraTitleReceived("Gate", "127.0.0.1", id, 0, site.getCameraName(0));
    EXPECT_EQ(reader.dataVersion(), before);
    road.onLiveCameraTitleReceived("Gate", "127.0.0.1", id, 0, "Lobby");
    EXPECT_NE(reader.dataVersion(), before);
    // A new starting point after the one expected write; each event below has to leave it as it
    // is.
    const std::int64_t written = reader.dataVersion();
    // Out of range: nothing changes, nothing is written.
    road.onLiveCameraTitleReceived("Gate", "127.0.0.1", id, 40, "Roof");
    road.onLiveCameraStatusReceived("Gate", "127.0.0.1", id, -1, 2);
    road.onLiveCameraCovertReceived("Gate", "127.0.0.1", id, 16, 1);
    road.onLiveCameraPtzAvailableReceived("Gate", "127.0.0.1", id, -3, true);
    road.onLiveCameraVoiceAvailableReceived("Gate", "127.0.0.1", id, 100, true);
    // A site identifier that is no identifier, or names no site, finds no record.
    road.onLiveCameraTitleReceived("Gate", "127.0.0.1", "not an id", 0, "Roof");
    road.onLiveCameraTitleReceived("Gate", "127.0.0.1", foundation::UniqueID().text(), 0, "Roof");
    EXPECT_EQ(reader.dataVersion(), written);
    EXPECT_EQ(stored(site).getCameraName(0), "Lobby");
}

TEST_F(MainLiveRoadTest, EachCameraNoticeChangesItsOwnFieldAndRefreshesWhatItConcerns) {
    const app::Site site = store("Gate", 9000, true);
    const std::string id = site.getId().text();
    // Each notice uses a camera of its own, 3 to 6, so a value put in the wrong field or under the
    // wrong camera would show. The window's log holds entries for PTZ and voice only: the status
    // and covert notices refresh neither control.
    road.onLiveCameraStatusReceived("Gate", "127.0.0.1", id, 3, 2);
    road.onLiveCameraCovertReceived("Gate", "127.0.0.1", id, 4, 1);
    road.onLiveCameraPtzAvailableReceived("Gate", "127.0.0.1", id, 5, true);
    road.onLiveCameraVoiceAvailableReceived("Gate", "127.0.0.1", id, 6, true);
    const app::Site after = stored(site);
    EXPECT_EQ(after._cameraStatus[3], 2);
    EXPECT_EQ(after._covertLevel[4], 1);
    EXPECT_TRUE(after._ptzAvailable[5]);
    EXPECT_TRUE(after._voiceAvailable[6]);
    EXPECT_EQ(window.log, (std::vector<std::string>{"updatePtzPanel(false)", "enableVoiceButton(false)"}));
}

TEST_F(MainLiveRoadTest, CameraInformationBeyondSixteenElementsIsIgnored) {
    const app::Site site = store("Gate", 9000, true);
    std::vector<velmora::Variant> elements;
    // Twenty elements for a site of sixteen cameras: Cam0 to Cam15 have a place, and Cam16 to
    // Cam19 must be dropped without touching anything past the end.
    for (int i = 0; i < 20; ++i) {
        velmora::ComObject* info = VelmoraCreateObject("Velmora.ComCameraInfo.1");
        ASSERT_NE(info, nullptr);
        info->put(1, velmora::Variant::str("Cam" + std::to_string(i)));
        info->put(2, velmora::Variant::i4(1));
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(info)));
        // The created object comes with one reference for the caller. The Variant now holds its
        // own, so the caller's is given back; kept, it would make the check for live objects at
        // the end fail.
        info->release();
    }
    // An element of another class, and one that is no object, are skipped.
    velmora::ComObject* other = VelmoraCreateObject("Velmora.ComDvrStatus.1");
    ASSERT_NE(other, nullptr);
    elements[2] = velmora::Variant::object(velmora::Ref<velmora::RefCounted>(other));
    other->release();
    elements[3] = velmora::Variant::i4(7);
    road.onLiveCameraInfoReceived(
        "Gate", "127.0.0.1", site.getId().text(),
        velmora::Variant::array(velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, elements)));
    // Drops the test's references to the objects, so that the last check counts only what the road
    // might still hold.
    elements.clear();
    SecondConnection reader(dataFile());
    EXPECT_EQ(reader.text("SELECT count(*) FROM sites;"), "1");
    const app::Site after = stored(site);
    EXPECT_EQ(after.getCameraName(15), "Cam15");
    EXPECT_EQ(after._cameraStatus[15], 1);
    EXPECT_EQ(after.getCameraName(1), "Cam1");
    // Cameras 2 and 3 had the elements that were replaced, so they keep their old titles while
    // their neighbour, camera 1, gets its new one: a bad element is skipped and does not end the
    // reading.
    EXPECT_EQ(after.getCameraName(2), site.getCameraName(2));
    EXPECT_EQ(after.getCameraName(3), site.getCameraName(3));
    // Not an array at all: nothing changes.
    road.onLiveCameraInfoReceived("Gate", "127.0.0.1", site.getId().text(), velmora::Variant::i4(1));
    EXPECT_EQ(stored(site).getCameraName(15), "Cam15");
    EXPECT_EQ(VelmoraCanUnloadNow(), 1);
}

// What a recorder says of itself in its handshake reaches the record only once its login
// succeeded: a refused login, or a wrong recorder at the address, changes nothing. (The face's
// system information is read-only: a fresh one says MAC 00:00:00:00:00:00 and no cameras.)
TEST_F(MainLiveRoadTest, TheRecordersSystemInformationIsKeptOnlyAfterItsLoginSucceeded) {
    app::Site site = store("Gate", 9000, true);
    site.setMac("00:11:22:33:44:55");
    site.setCounts(8, 1, 4, 2);
    site.setDescription("Operator's words");
    ASSERT_TRUE(tables.sites.update(site));
    const std::string id = site.getId().text();
    // Delivers one fresh system information, as a recorder does before its login is decided. The
    // test's reference is released as soon as the call returns, so the road has to hold for itself
    // whatever it wants to use later.
    const auto said = [&] {
        velmora::ComObject* info = VelmoraCreateObject("Velmora.ComRemoteSystemInfo.1");
        ASSERT_NE(info, nullptr);
        road.onLiveSystemInfoReceived("Gate", "127.0.0.1", id,
                                      static_cast<velmora::ComRemoteSystemInfo*>(info));
        info->release();
    };
    SecondConnection reader(dataFile());
    const std::int64_t before = reader.dataVersion();
    said();
    // The loss comes before any successful login and must discard what was said. The connection on
    // the next line succeeds, but without new information from the recorder, so the record keeps
    // its MAC, counts and description.
    road.onLiveDisconnected("Gate", "127.0.0.1", id, 0, 1, 0);
    road.onLiveConnected("Gate", "127.0.0.1", id, 0, 0x1);
    EXPECT_EQ(stored(site).getMac(), "00:11:22:33:44:55");
    EXPECT_EQ(stored(site).getCameraCount(), 8);
    EXPECT_EQ(stored(site).getDescription(), "Operator's words");
    EXPECT_EQ(reader.dataVersion(), before);

    said();
    road.onLiveConnected("Gate", "127.0.0.1", id, 0, 0x1);
    const app::Site after = stored(site);
    EXPECT_EQ(after.getMac(), "00:00:00:00:00:00");
    EXPECT_EQ(after.getCameraCount(), 0);
    EXPECT_EQ(after.getSensorCount(), 0);
    EXPECT_EQ(after.getDescription(), "");
    EXPECT_NE(reader.dataVersion(), before);
    EXPECT_EQ(reader.text("SELECT mac FROM sites;"), "00:00:00:00:00:00");
    // Said once, taken once; null says nothing.
    const std::int64_t taken = reader.dataVersion();
    road.onLiveSystemInfoReceived("Gate", "127.0.0.1", id, nullptr);
    // What was said earlier was used up by the previous connection and the null added nothing, so
    // this one has nothing to write.
    road.onLiveConnected("Gate", "127.0.0.1", id, 0, 0x1);
    EXPECT_EQ(reader.dataVersion(), taken);
    // The road held the information between the two events; this shows that it has let go of it,
    // both after the refused login and after the successful one.
    EXPECT_EQ(VelmoraCanUnloadNow(), 1);
}

TEST_F(MainLiveRoadTest, OneOfTwoSitesDisconnectingKeepsTheStateAndSaysWhy) {
    const app::Site gate = store("Gate", 9000, true);
    road.onLiveConnected("Gate", "127.0.0.1", gate.getId().text(), 0, 0xF);
    // The second site exists only as this answer: the control still reports something connected,
    // so the loss of Gate must not change the window's state.
    control.setResult("ConnectedAny", 1);
    control.clearCalls();
    // The last two numbers are the reason and the error. Reason 9 is the reset connection, whose
    // text is shown after the site's name; an error of 0 means that the control will not try
    // again.
    road.onLiveDisconnected("Gate", "127.0.0.1", gate.getId().text(), 0, 9, 0);
    EXPECT_EQ(window.connectionState, ConnectionState::connected);
    EXPECT_TRUE(control.callsStartingWith("InitLiveCamera").empty());
    EXPECT_EQ(text("IDS_REMOTE_SITE_RESET_CONNECTION"), "The remote site reset the connection.");
    EXPECT_EQ(control.callsStartingWith("ShowMessage"),
              std::vector<std::string>{timedMessage("Gate: " + text("IDS_REMOTE_SITE_RESET_CONNECTION"))});
    EXPECT_EQ(stored(gate)._cameraMask.value(), 0u);
    // The user's own disconnection says nothing; the last one resets the control.
    control.setResult("ConnectedAny", 0);
    control.clearCalls();
    // Reason 14 is the disconnection by the user. With ConnectedAny now 0 nothing is left, so the
    // control is reset once and the state falls to disconnected.
    road.onLiveDisconnected("Gate", "127.0.0.1", gate.getId().text(), 0, 14, 0);
    EXPECT_TRUE(control.callsStartingWith("ShowMessage").empty());
    EXPECT_EQ(control.callsStartingWith("InitLiveCamera").size(), 1u);
    EXPECT_EQ(window.connectionState, ConnectionState::disconnected);
}

TEST_F(MainLiveRoadTest, ASiteTheControlTriesAgainKeepsItsDiscoveredLoginAndTheState) {
    app::Site found;
    found.setName("Found");
    found.setAccount("admin", "pw", true);
    found._cameraMask = foundation::BitMask32(0xF);
    // The site is put in the discovered tree only, not in the table; kAutoSite in the events below
    // sends the road to this tree for it.
    window.discovered.known[found.getId().text()] = found;
    // Written to the field directly, so the road is not told and the test begins with a connected
    // window without playing the connection first.
    window.connectionState = ConnectionState::connected;
    // error > 0: the control connects again after that many milliseconds.
    road.onLiveDisconnected("Found", "127.0.0.1", found.getId().text(), app::ConnectionItem::kAutoSite, 9,
                            3000);
    ASSERT_EQ(window.discovered.updated.size(), 1u);
    EXPECT_EQ(window.discovered.updated[0]._cameraMask.value(), 0u);
    EXPECT_EQ(window.discovered.updated[0].getUser(), "admin");
    EXPECT_EQ(window.connectionState, ConnectionState::connected);
    EXPECT_TRUE(control.callsStartingWith("InitLiveCamera").empty());
    // Given up: the entry forgets its login.
    road.onLiveDisconnected("Found", "127.0.0.1", found.getId().text(), app::ConnectionItem::kAutoSite, 9, 0);
    EXPECT_EQ(window.discovered.updated.back().getUser(), "");
    EXPECT_EQ(window.connectionState, ConnectionState::disconnected);
}

// A login the dialog gave and the recorder refused is asked again, once the handler of the loss
// has returned; a stored automatic login is not.
TEST_F(MainLiveRoadTest, ARefusedLoginFromTheDialogIsAskedAgainAfterTheHandlerReturned) {
    const app::Site asked = store("Gate", 9000, false);
    login.answer(LoginAnswer{"admin", "wrong"});
    connectSite(asked, ConnectPurpose::live);
    ASSERT_EQ(login.requests().size(), 1u);
    std::int32_t refusal = 0;
    // Looks for the lowest reason that isLoginRefusal() accepts, so that the test does not depend
    // on a particular number. The loop ends only because at least one such reason exists.
    while (!isLoginRefusal(refusal)) {
        ++refusal;
    }
    control.clearCalls();
    road.onLiveDisconnected("Gate", "127.0.0.1", asked.getId().text(), 0, refusal, 0);
    // No second prompt yet: the question is left with runLater(), so that the dialog does not open
    // while the control is still inside its event.
    EXPECT_EQ(login.requests().size(), 1u);
    ASSERT_EQ(window.later.size(), 1u);
    login.answer(LoginAnswer{"admin", "right"});
    window.runLaterWork();
    ASSERT_EQ(login.requests().size(), 2u);
    EXPECT_EQ(control.callsStartingWith("SetLiveCamera(0, "),
              std::vector<std::string>{setLive(0, asked, 9000, "admin", "right", 0, 0)});
    // Asked again once only: a playback loss of the site, or a second refusal of an automatic
    // login, asks nothing.
    road.askLoginAgain(asked.getId().text(), false);
    const app::Site automatic = store("Yard", 9100, true);
    connectSite(automatic, ConnectPurpose::live);
    road.onLiveDisconnected("Yard", "127.0.0.1", automatic.getId().text(), 0, refusal, 0);
    window.runLaterWork();
    EXPECT_EQ(login.requests().size(), 2u);
}

TEST_F(MainLiveRoadTest, AStoredPasswordThatCannotBeReadIsSaidAndAskedForOrSkippedWhileSequencing) {
    app::Site site = store("Gate", 9000, true);
    // Only the returned copy becomes unreadable; the record in the table keeps its password. The
    // requests below therefore hand over this copy and do not go through an identifier.
    site.setUnreadableEnvelope("sealed-by-another-key");
    ASSERT_TRUE(site.isPasswordUnreadable());
    const std::string told = "Gate: " + text("IDS_STORED_PASSWORD_UNREADABLE");
    boxes.answer(MessageAnswer::ok);
    login.answer(std::nullopt);
    connectSite(site, ConnectPurpose::live);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, told);
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_TRUE(control.callsStartingWith("ConnectLive").empty());
    // The sequencer's step skips it with the timed message, asking nothing.
    window.sequencing = true;
    // Called directly instead of through the sequencer's message, which carries an identifier and
    // would find the stored record with its readable password.
    road.connectLiveSite(site, app::ConnectionItem::kSite);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(control.callsStartingWith("ShowMessage"), std::vector<std::string>{timedMessage(told)});
}

TEST_F(MainLiveRoadTest, AStoppedVoiceShowsItsBoxItsSignBoardOrNothing) {
    struct Case {
        std::int32_t reason;
        std::size_t boxes;
        bool signBoard;
    };
    for (const Case& c :
         {Case{1, 1, false}, Case{2, 1, false}, Case{3, 1, false}, Case{4, 1, false}, Case{5, 0, true},
          Case{6, 1, false}, Case{7, 1, false}, Case{100, 1, false}, Case{0, 0, false}, Case{8, 0, false}}) {
        SCOPED_TRACE(c.reason);
        // The list of shown boxes grows over the cases, so each case is measured by the
        // difference. An answer is scripted only where a box is expected.
        const std::size_t before = boxes.shown().size();
        if (c.boxes != 0) {
            boxes.answer(MessageAnswer::ok);
        }
        control.clearCalls();
        window.log.clear();
        road.onLiveVoiceTransmissionStopped(c.reason);
        ASSERT_EQ(boxes.shown().size() - before, c.boxes);
        if (c.boxes != 0) {
            // The expected icon and text come from the same functions that word the notice; the
            // check on the first words makes sure that the text was really found in the table.
            const VoiceStopNotice stop = voiceStopNotice(c.reason);
            EXPECT_EQ(boxes.shown().back().icon, stop.icon);
            EXPECT_TRUE(boxes.shown().back().text.starts_with("Voice transmission "));
            EXPECT_EQ(boxes.shown().back().text, voiceStopText(stop, tables.texts()));
        }
        EXPECT_EQ(control.callsStartingWith("ShowSignBoard").size(), c.signBoard ? 1u : 0u);
        // The loading sign is hidden and the button released for each reason, also for 0 and 8,
        // which show nothing: the end of the transmission must never leave the button held.
        EXPECT_EQ(control.callsStartingWith("HideLoading").size(), 1u);
        EXPECT_EQ(window.log, std::vector<std::string>{"releaseVoiceButton"});
    }
}

// ---- the DVR status panel's and the event pop-up's requests

TEST_F(MainLiveRoadTest, TheDvrStatusFetchFillsThePanelsFourColumnsInOrder) {
    velmora::DvrStatus status;
    // Each pair is a count and a mask with one bit for each item. The masks all differ, so a
    // column filled from the wrong field would show: 0x5 marks motion on cameras 0 and 2, and 0x80
    // the last of eight sensors.
    status.cameras = {4, foundation::BitMask32(0x2)};
    status.motion = {4, foundation::BitMask32(0x5)};
    status.sensors = {8, foundation::BitMask32(0x80)};
    status.alarms = {1, foundation::BitMask32(0x1)};
    control.setDvrStatus(status);
    // The status is fetched for the control's current camera, so this 3 has to come back as the
    // first argument of the call.
    control.setCamera(3);
    EXPECT_TRUE(send(MainMessage::dvrStatusRequest, nullptr, 0));
    EXPECT_EQ(control.callsStartingWith("GetLiveDvrStatus(3"),
              std::vector<std::string>{"GetLiveDvrStatus(3, object)"});
    EXPECT_EQ(window.dvr.log, (std::vector<std::string>{"updateVideoLoss 4 0x2", "updateMotion 4 0x5",
                                                        "updateSensors 8 0x80", "updateAlarms 1 0x1"}));
    EXPECT_EQ(VelmoraCanUnloadNow(), 1);
}

TEST_F(MainLiveRoadTest, AnEventPopsUpTheTileOfThePanelsSiteAndCamera) {
    control.setMaxCameraCount(4);
    control.setCamera(1);
    control.setResult("Connected", 1);
    // Camera 2 is asked for while the current tile, 1, shows Gate. Tile 0 has the right camera but
    // the wrong site, tile 1 the right site but camera 0, and tiles 2 and 3 both fit. The lowest
    // one wins, which gives popupEvent(2, 1).
    control.setSiteInfo(0, {"Yard", "127.0.0.1", 9000, 2, "", ""});
    control.setSiteInfo(1, {"Gate", "127.0.0.1", 9000, 0, "", ""});
    control.setSiteInfo(2, {"Gate", "127.0.0.1", 9000, 2, "", ""});
    control.setSiteInfo(3, {"Gate", "127.0.0.1", 9000, 2, "", ""});
    EXPECT_TRUE(send(MainMessage::eventPopupSiteCamera, reinterpret_cast<const void*>(2), 0));
    EXPECT_EQ(window.log, std::vector<std::string>{"popupEvent(2, 1)"});
    // Off, or a camera of no connected tile: nothing.
    window.log.clear();
    // The answer is still true: the road took the message, even though no tile fits and nothing
    // pops up.
    EXPECT_TRUE(send(MainMessage::eventPopupSiteCamera, reinterpret_cast<const void*>(9), 0));
    window.popupEnabled = false;
    EXPECT_TRUE(send(MainMessage::eventPopupSiteCamera, reinterpret_cast<const void*>(2), 0));
    EXPECT_TRUE(window.log.empty());
}

}  // namespace
}  // namespace monitor::live_road_test
