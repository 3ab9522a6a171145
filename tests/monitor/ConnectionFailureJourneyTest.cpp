// Connections that fail, through the real main window offscreen and the real screen control of
// libvelmora.so, against the recorder simulator in this process and a refusing port on
// 127.0.0.1: the user is told why over the screen (the control's message window, as the window
// asks for it) or in a box, the system log gets a connection row with the site and the reason
// (read back by the sqlite3 shell), the debug log a line; a refused login asks again where the
// site's login came from the dialog; and a site the control keeps trying lets the close and a
// disconnect end at once. Every wait is on an event; the hang guard only bounds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/LanguageIdentifier.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/PassThroughVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tests/support/monitor/WindowSeams.h"
#include "tools/recsim/Simulator.h"

namespace monitor::connection_failure_test {

using namespace std::chrono_literals;
using foundation::testing::sqliteShell;
using testing::serveUntil;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
constexpr const char* kSecret = "journey-secret";

class ConnectionFailureTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    ConnectionFailureTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {
        setenv("ALSOFT_DRIVERS", "null", 1);
        recsim::SimulatorOptions options;
        options.recorders = 1;
        options.password = kSecret;
        options.live.emplace();
        options.live->cameras = 4;
        simulator = std::make_unique<recsim::Simulator>(options);
        simulator->start();
    }

    Torvo2Dlg& make(const std::vector<std::string>& more = {}) {
        testing::parseAdministratorLogin(commandLine, folder.path(), more);
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->endProgram = [this](int status) { ended = status; };
        window->makeControl = [this](velmora::VelmoraHostEnv& env) -> velmora::IVelmora* {
            velmora::IVelmora* made = VelmoraCreateControl(&env);
            if (made == nullptr) {
                return nullptr;
            }
            control = new velmora::testing::PassThroughVelmora(*made);
            return control;
        };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(0ms));
        return *window;
    }

    // A stored site named Sim on livePort (the simulator's unless given), its login the
    // recorder's, logged in automatically or through the dialog.
    app::Site storeSite(bool autoLogin, int livePort = 0) const {
        app::Site site;
        site.setName("Sim");
        site.setAddress("127.0.0.1");
        site.setPorts(livePort != 0 ? livePort : simulator->port(0, recsim::PortKind::kLive),
                      simulator->port(0, recsim::PortKind::kPlayback),
                      simulator->port(0, recsim::PortKind::kSetup));
        site.setAccount("admin", kSecret, autoLogin);
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        return site;
    }

    void connect(Torvo2Dlg& dlg, const app::Site& site) {
        app::ConnectionSiteItem item;
        item._site = site;
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::live), nullptr};
        dlg.handleMessage(request);
    }

    std::string text(std::string_view key) const {
        return app::LanguageIdentifier::getInstance().getStringTable().getString(key);
    }

    // The messages the window put over the screen.
    std::vector<std::string> shownMessages() const {
        std::vector<std::string> found;
        for (const std::string& call : control->calls) {
            if (call.starts_with("ShowMessage(")) {
                found.push_back(call);
            }
        }
        return found;
    }

    std::string systemLog(const std::string& sql) const {
        return sqliteShell((folder.path() / "system.log").string(), sql);
    }
    std::string debugLog(const std::string& sql) const {
        return sqliteShell((folder.path() / "debug.log").string(), sql);
    }

    std::unique_ptr<recsim::Simulator> simulator;
    velmora::testing::PassThroughVelmora* control = nullptr;  // the window's, released by it
    testing::AppFolder folder{kKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    std::optional<int> ended;
};

// Each failure: told over the screen as "Sim: reason", one connection row (type 75) of its
// level with the same text, one debug line. A refused login and a full recorder end the
// connection; a refusing port is tried again by the control, so the window stays connecting.
TEST_F(ConnectionFailureTest, EachFailureIsToldOverTheScreenAndInBothLogs) {
    struct Case {
        const char* scenario;  // null: a port where nothing listens
        const char* key;
        int level;
        ConnectionState after;
    };
    const Case cases[] = {
        {"login-code=3", "IDS_UNKNOWN_USER", 1, ConnectionState::disconnected},
        {"login-code=4", "IDS_INVALID_PASSWORD", 1, ConnectionState::disconnected},
        {"channel-full", "IDS_REMOTE_SITE_CHANNEL_FULL", 2, ConnectionState::disconnected},
        {nullptr, "IDS_NO_REMOTE_SITE_RUNNING", 2, ConnectionState::connecting},
    };
    Torvo2Dlg& dlg = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.scenario != nullptr) {
            simulator->setScenario(0, c.scenario);
        }
        const app::Site site =
            storeSite(true, c.scenario != nullptr ? 0 : network::testing::closedLoopbackPort());
        const std::size_t before = shownMessages().size();
        connect(dlg, site);
        ASSERT_TRUE(serveUntil([&] { return shownMessages().size() > before; }, 30s));
        const std::string told = "Sim: " + text(c.key);
        EXPECT_NE(shownMessages().back().find('"' + told + '"'), std::string::npos) << shownMessages().back();
        EXPECT_EQ(systemLog("SELECT level, type, message FROM log WHERE type = 75 ORDER BY id DESC LIMIT 1"),
                  std::to_string(c.level) + "|75|" + told);
        EXPECT_EQ(debugLog("SELECT message FROM debug_log ORDER BY id DESC LIMIT 1"),
                  "CONNECTION FAILED: " + told);
        EXPECT_EQ(dlg.connectionState(), c.after);
        EXPECT_TRUE(boxes.shown().empty());
        // The next case starts from nothing connected.
        EXPECT_TRUE(dlg.disconnectAll(kDisconnectLive, kDisconnectWaitMs));
        simulator->clearScenario(0);
    }
    EXPECT_EQ(systemLog("SELECT count(*) FROM log WHERE type = 75"), "4");
}

// The site's login came from the dialog: the recorder refuses the wrong password, the user is
// told, and the dialog asks again; the right one connects.
TEST_F(ConnectionFailureTest, ARefusedLoginFromTheDialogAsksAgain) {
    Torvo2Dlg& dlg = make();
    const app::Site site = storeSite(false);
    login.answer(LoginAnswer{"admin", "wrong"});
    login.answer(LoginAnswer{"admin", kSecret});
    connect(dlg, site);
    ASSERT_TRUE(serveUntil([&] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
    EXPECT_EQ(login.requests().size(), 2u);
    ASSERT_EQ(shownMessages().size(), 1u);
    EXPECT_NE(shownMessages()[0].find("Sim: " + text("IDS_INVALID_PASSWORD")), std::string::npos);
    // The refusal, then the connection the second login made.
    EXPECT_EQ(systemLog("SELECT level, message FROM log WHERE type = 75"),
              "1|Sim: " + text("IDS_INVALID_PASSWORD") + "\n3|Sim");
}

// The operator's description of a site stays through a refused login; the recorder's own
// replaces it only once a login succeeded, read back from the site table's file.
TEST_F(ConnectionFailureTest, ARefusedLoginLeavesTheOperatorsDescriptionAndALoginReplacesIt) {
    Torvo2Dlg& dlg = make();
    app::Site site = storeSite(false);
    site.setDescription("Gate by the lake");
    ASSERT_TRUE(app::SiteContainer::getInstance().update(site));
    const auto described = [&site, this] {
        return sqliteShell((folder.path() / "app.db").string(),
                           "SELECT description FROM sites WHERE id = '" + site.getId().text() + "';");
    };
    ASSERT_EQ(described(), "Gate by the lake");
    // Refused, and the dialog's second turn cancelled.
    login.answer(LoginAnswer{"admin", "wrong"});
    login.answer(std::nullopt);
    connect(dlg, site);
    ASSERT_TRUE(serveUntil([&] { return login.requests().size() == 2u; }, 30s));
    ASSERT_TRUE(serveUntil([&] { return dlg.connectionState() == ConnectionState::disconnected; }, 30s));
    EXPECT_EQ(described(), "Gate by the lake");
    // Logged in: the recorder's system information is taken.
    login.answer(LoginAnswer{"admin", kSecret});
    connect(dlg, site);
    ASSERT_TRUE(serveUntil([&] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
    EXPECT_TRUE(serveUntil([&] { return described() == "recsim recorder 0"; }, 30s)) << described();
}

// A stored password this key cannot open: a box says so, the dialog asks for it (the site logs
// in automatically otherwise), and the recorder never sees the empty stand-in.
TEST_F(ConnectionFailureTest, AStoredPasswordThatCannotBeReadIsSaidAndAskedFor) {
    Torvo2Dlg& dlg = make();
    app::Site site = storeSite(true);
    {
        // As the site table leaves a site whose envelope another key sealed.
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        app::Site* cached = sites.find(site.getId());
        ASSERT_NE(cached, nullptr);
        cached->setAccount("admin", "", true);
        cached->setUnreadableEnvelope("enc1:sealed-with-another-key");
        site = *cached;
    }
    ASSERT_TRUE(site.isPasswordUnreadable());
    boxes.answer(MessageAnswer::ok);
    login.answer(LoginAnswer{"admin", kSecret});
    connect(dlg, site);
    ASSERT_TRUE(serveUntil([&] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
    const std::string told = "Sim: " + text("IDS_STORED_PASSWORD_UNREADABLE");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_EQ(boxes.shown()[0].text, told);
    EXPECT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(systemLog("SELECT level, type, message FROM log WHERE type = 75"),
              "1|75|" + told + "\n3|75|Sim");
    EXPECT_EQ(debugLog("SELECT count(*) FROM debug_log WHERE message = 'CONNECTION FAILED: " + told + "'"),
              "1");
}

// A site the control keeps trying holds no session: the Disconnect command's disconnectAll
// (live and playback) and the close with Yes end at once, not after the five seconds they may
// wait, and certainly not never.
TEST_F(ConnectionFailureTest, DisconnectAndCloseEndAtOnceWhileASiteIsTriedAgain) {
    Torvo2Dlg& dlg = make();
    const app::Site site = storeSite(true, network::testing::closedLoopbackPort());
    const auto retrying = [&] {
        const std::size_t before = shownMessages().size();
        connect(dlg, site);
        return serveUntil([&] { return shownMessages().size() > before; }, 30s);
    };
    ASSERT_TRUE(retrying());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(dlg.disconnectAll(kDisconnectLive | kDisconnectPlayback, kDisconnectWaitMs));
    const auto disconnectMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(dlg.connectionState(), ConnectionState::disconnected);

    ASSERT_TRUE(retrying());
    boxes.answer(MessageAnswer::yes);
    start = std::chrono::steady_clock::now();
    dlg.onCommand(commandId(Command::close));
    const auto closeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(ended, 0);
    std::printf("[ measured ] with a reconnect pending: disconnectAll(0x3) %lld ms, Close -> Yes %lld ms\n",
                static_cast<long long>(disconnectMs), static_cast<long long>(closeMs));
    EXPECT_LT(disconnectMs, 5000);
    EXPECT_LT(closeMs, 5000);
}

// A storage named on the command line, or opened afterwards, that does not open: the user is
// told over the screen which file and why ("Storage NAME: <why>"), both logs keep it with the
// file's whole path, and nothing waits on a special file. The first case comes with the login,
// as the command line brings it; the others through the same message the storage menu posts.
TEST_F(ConnectionFailureTest, AStorageThatDoesNotOpenIsToldWithItsPathAndWhy) {
    const std::filesystem::path specials = folder.path() / "specials";
    std::filesystem::create_directory(specials);
    ASSERT_EQ(::mkfifo((specials / "fifo.strg").c_str(), 0600), 0);
    std::filesystem::create_directory(specials / "folder.strg");
    std::filesystem::create_symlink("/dev/zero", specials / "zero.strg");
    {
        // Bytes of no storage: what a damaged or foreign file looks like to the engine.
        std::ofstream damaged(specials / "damaged.strg", std::ios::binary);
        const std::string noise(256 * 1024, 'x');
        damaged.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    struct Case {
        std::string name;
        const char* key;
    };
    const Case cases[] = {
        {"fifo.strg", "IDS_LOCAL_FILE_FIFO"},           {"folder.strg", "IDS_LOCAL_FILE_FOLDER"},
        {"zero.strg", "IDS_LOCAL_FILE_DEVICE"},         {"missing.strgx", "IDS_LOCAL_FILE_MISSING"},
        {"damaged.strg", "IDS_LOCAL_FILE_NOT_STORAGE"},
    };
    const std::string first = (specials / cases[0].name).string();
    Torvo2Dlg& dlg = make({first});
    std::size_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (specials / c.name).string();
        if (path != first) {
            const std::size_t before = shownMessages().size();
            platform::UiMessage open{messageId(MainMessage::openBackupFile),
                                     reinterpret_cast<std::intptr_t>(&path),
                                     static_cast<std::intptr_t>(ConnectPurpose::playback), nullptr};
            dlg.handleMessage(open);
            ASSERT_TRUE(serveUntil([&] { return shownMessages().size() > before; }, 30s));
        } else {
            ASSERT_TRUE(serveUntil([&] { return !shownMessages().empty(); }, 30s));
        }
        // The one line over the screen names the file; the logs keep its whole path.
        const std::string told = "Storage " + c.name + ": " + text(c.key);
        const std::string logged = "Storage " + path + ": " + text(c.key);
        EXPECT_NE(shownMessages().back().find('"' + told + '"'), std::string::npos) << shownMessages().back();
        EXPECT_EQ(systemLog("SELECT level, type, message FROM log WHERE type = 75 ORDER BY id DESC LIMIT 1"),
                  "2|75|" + logged);
        EXPECT_EQ(debugLog("SELECT message FROM debug_log ORDER BY id DESC LIMIT 1"),
                  "CONNECTION FAILED: " + logged);
        EXPECT_EQ(dlg.connectionState(), ConnectionState::disconnected);
        EXPECT_EQ(systemLog("SELECT count(*) FROM log WHERE type = 75"), std::to_string(++rows));
    }
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace monitor::connection_failure_test
