// The main window's setup road on the fake control and a recording window: the setup menu's two
// entries, the remote setup session's open state from the connect to the control's end notice,
// its begin and end in the system log, the lost session's message, and the operator's answers
// a session asks for (upgrade package, settings files).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/SystemLog.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "monitor/LiveNotices.h"
#include "monitor/MainSetupRoad.h"
#include "monitor/SetupAnswers.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using Dialog = testing::ScriptedDialogHost::Dialog;
using FileKind = testing::ScriptedFileChooser::Kind;

// The window as the road sees it: each request recorded.
class SetupWindowRecord final : public ISetupRoadWindow {
public:
    // The record keeps a reference to the tables, so they must outlive it; the fixture declares
    // them first for that reason.
    explicit SetupWindowRecord(testing::TestTables& tables) : _tables(tables) {}

    // With controlPresent off the road gets a null control, while the fake itself stays alive, so
    // a test can still look at it and prove that no call reached it.
    velmora::IVelmora* control() override { return controlPresent ? &fake : nullptr; }
    MainMode mode() const override { return shownMode; }
    std::uint32_t userRights() const override { return rights; }
    app::SiteContainer& sites() override { return _tables.sites; }
    IDiscoveredTree* discoveredTree() override { return nullptr; }
    void runConnectionDialog(int mode) override { connectionDialogs.push_back(mode); }
    void connectSetupSite(app::Site site) override {
        connected.push_back(site.getName());
        // Calls back into the road while its own menuChosen or startRemoteSetup is still running.
        // This call is what marks the session open, so without the pointer a connect would be
        // recorded but isOpen would stay false.
        if (road != nullptr) {
            road->opening();
        }
    }
    void showTimedMessage(const std::string& text) override { timedMessages.push_back(text); }
    void enableRemoteSetupItem() override { ++itemEnabled; }
    std::string_view boxTitle() const override { return "Torvo"; }
    const app::StringTable& texts() const override { return _tables.texts(); }
    app::SystemLogger& systemLog() override { return _tables.systemLog; }

    testing::FakeVelmora fake;
    bool controlPresent = true;
    MainMode shownMode = MainMode::live;
    std::uint32_t rights = app::User::kRemoteSetup;
    // Set by the fixture's constructor, because the window has to exist before the road that is
    // built on it.
    MainSetupRoad* road = nullptr;
    std::vector<int> connectionDialogs;
    std::vector<std::string> connected;
    std::vector<std::string> timedMessages;
    // A count rather than a flag, so that enabling the entry twice for one end would show.
    int itemEnabled = 0;

private:
    testing::TestTables& _tables;
};

class MainSetupRoadTest : public ::testing::Test {
protected:
    // The current camera and the site info must carry the same number, or the road would find no
    // site for the camera it asks about.
    static constexpr std::int16_t kCamera = 2;

    MainSetupRoadTest() {
        // All members are already constructed when this body runs, so the road's address can be
        // handed back to the window here.
        window.road = &road;
        window.fake.setCamera(kCamera);
        // The default for every test is a connected camera with a usable site; a test that needs
        // another start overrides one of these values.
        window.fake.setResult("Connected", 1);
        window.fake.setSiteInfo(kCamera, {"Yard", "127.0.0.1", 9000, 3, "Door", ""});
    }

    std::vector<std::string> calls(std::string_view prefix) const {
        return window.fake.callsStartingWith(prefix);
    }
    std::string text(std::string_view key) const { return tables.texts().getString(key); }
    // The types of the system log's rows since the test began.
    std::vector<int> loggedTypes() const {
        // Reads the rows back through the log itself. Callers compare the result in sequence, so
        // they rely on the rows coming oldest first.
        std::vector<app::SystemLog> rows;
        tables.systemLog.copyNewer(0, 100, rows);
        std::vector<int> types;
        for (const app::SystemLog& row : rows) {
            types.push_back(row.getType());
        }
        return types;
    }

    // The order of these members matters: the window refers to the tables, and the road refers to
    // the window and is given the three scripted seams, so the road comes last and is destroyed
    // first.
    testing::TestTables tables{testing::kitFolder()};
    SetupWindowRecord window{tables};
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    testing::ScriptedDialogHost dialogs;
    MainSetupRoad road{window, SetupRoadSeams{boxes, files, dialogs}};
};

TEST_F(MainSetupRoadTest, TheMenusEntriesRunTheSetupOpenTheSessionAndEndIt) {
    dialogs.answer(Dialog::setup, true);
    road.menuChosen(MainSetupRoad::kSetupItem);
    // An assertion that stops the test, because the next line indexes the first run.
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.runs()[0].dialog, Dialog::setup);

    // The menu closed without a choice.
    road.menuChosen(-1);
    EXPECT_EQ(dialogs.runs().size(), 1u);
    EXPECT_FALSE(road.isOpen());

    // The current camera's recorder is a new site: its login and connect are the window's.
    road.menuChosen(MainSetupRoad::kRemoteSetupItem);
    EXPECT_EQ(window.connected, std::vector<std::string>{"Yard"});
    EXPECT_TRUE(road.isOpen());
    EXPECT_TRUE(calls("DisconnectSetup").empty());

    // The same entry again is the way out: the wait is bounded.
    road.menuChosen(MainSetupRoad::kRemoteSetupItem);
    EXPECT_FALSE(road.isOpen());
    EXPECT_EQ(calls("DisconnectSetup"), std::vector<std::string>{"DisconnectSetup(true, 5000)"});
    // Ended once: a second end has nothing to close.
    road.endRemoteSetup();
    EXPECT_EQ(calls("DisconnectSetup").size(), 1u);
}

TEST_F(MainSetupRoadTest, ACameraWithNothingToSetUpOpensTheConnectionDialogInItsSetupMode) {
    // Overrides the fixture's 1, so the current camera no longer offers a recorder to set up and
    // the road falls back to the dialog.
    window.fake.setResult("Connected", 0);
    road.startRemoteSetup();
    EXPECT_EQ(window.connectionDialogs, std::vector<int>{MainSetupRoad::kRemoteSetupDialog});
    EXPECT_TRUE(window.connected.empty());
    EXPECT_FALSE(road.isOpen());
}

TEST_F(MainSetupRoadTest, ASetupPortPastTheLastSaysTheRecorderIsNotFound) {
    // 65534 does not fit a signed 16-bit value, so the cast stores -2, which has the same bits.
    // The fixture's 9000 leaves room for a setup port; this one does not.
    window.fake.setSiteInfo(kCamera, {"Yard", "127.0.0.1", static_cast<std::int16_t>(65534), 3, "Door", ""});
    road.startRemoteSetup();
    const std::string shown = text("IDS_REMOTE_SITE_NOT_FOUND");
    // A missing string would make the expected call an empty message, and the comparison below
    // would then prove little.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(calls("ShowMessage"), std::vector<std::string>{"ShowMessage(\"" + shown + "\", " +
                                                             std::to_string(messageDurationMs(shown)) + ")"});
    EXPECT_TRUE(window.connected.empty());
    EXPECT_FALSE(road.isOpen());
}

TEST_F(MainSetupRoadTest, WithoutAControlNothingIsAskedOrSent) {
    // Drops whatever the fixture's own preparation may have recorded, since the test ends by
    // requiring an empty call list.
    window.fake.clearCalls();
    window.controlPresent = false;
    road.startRemoteSetup();
    road.opening();
    road.endRemoteSetup();
    road.onUpgradeReady("TVR-7x", 4096, true);
    road.onUpgradeCompleted();
    road.onUpgradeFailed(9);
    road.onExport(4, 2);
    road.onImport(6);
    // The rights are still the default kRemoteSetup, which would bring the menu's entry back if a
    // control were present; the zero count below therefore comes from the missing control.
    road.onDisconnected("Yard", velmora::vlmDisconnectNetworkDown);
    EXPECT_TRUE(window.connected.empty());
    EXPECT_TRUE(window.connectionDialogs.empty());
    EXPECT_TRUE(files.asked().empty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(window.timedMessages.empty());
    EXPECT_EQ(window.itemEnabled, 0);
    EXPECT_TRUE(window.fake.calls().empty());
    // The end notice still closes the session.
    EXPECT_FALSE(road.isOpen());
}

// The session's end: closed whatever the reason; the end is logged only after a begin; the
// reason is said unless the operator or the channel's close ended it; the menu's entry comes
// back only for a user allowed remote setup.
TEST_F(MainSetupRoadTest, AnEndClosesTheSessionLogsItsEndAfterABeginAndSaysWhy) {
    struct Case {
        const char* what;
        bool begun;
        std::int32_t reason;
        std::uint32_t rights;
        bool said;
    };
    // The third case ends without onConnected, so it expects a message and the entry back but no
    // log rows. The fourth has no rights, so it expects both rows and the message while the entry
    // stays as it was.
    const Case cases[] = {
        {"the operator's end", true, velmora::vlmDisconnectUserRequest, app::User::kRemoteSetup, false},
        {"the channel closed", true, velmora::vlmDisconnectNetworkChannelClosed, app::User::kRemoteSetup,
         false},
        {"refused before it began", false, velmora::vlmDisconnectChannelFull, app::User::kRemoteSetup, true},
        {"the network went down", true, velmora::vlmDisconnectNetworkDown, 0, true},
    };
    // One road and one log serve all the cases, so each pass also shows that a session can be
    // opened again after the previous end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.timedMessages.clear();
        window.itemEnabled = 0;
        window.rights = c.rights;
        // The log keeps growing across cases, so the count taken here marks where this case's rows
        // start. The first case adds a begin and an end, and the second therefore compares from
        // two rows further on.
        const std::size_t logged = loggedTypes().size();
        road.opening();
        if (c.begun) {
            road.onConnected();
        }
        road.onDisconnected("Yard", c.reason);
        EXPECT_FALSE(road.isOpen());
        std::vector<int> expected;
        if (c.begun) {
            expected = {app::SystemLog::kRemoteSetupBegin, app::SystemLog::kRemoteSetupEnd};
        }
        const std::vector<int> types = loggedTypes();
        EXPECT_EQ(std::vector<int>(types.begin() + static_cast<std::ptrdiff_t>(logged), types.end()),
                  expected);
        // The expected reason comes from the same function and string table, so this checks the
        // site's name in front and whether the message is shown, not its wording.
        const std::vector<std::string> said{"Yard: " + disconnectionReasonText(c.reason, tables.texts())};
        EXPECT_EQ(window.timedMessages, c.said ? said : std::vector<std::string>{});
        EXPECT_EQ(window.itemEnabled, c.rights != 0 ? 1 : 0);
    }
}

TEST_F(MainSetupRoadTest, AFailedUpgradeSaysWhyAndOnlyARefusedPackageKeepsTheSession) {
    struct Case {
        std::int32_t result;
        std::string text;
        bool closes;
    };
    // The blank line belongs to the text even when no detail follows, as results 0 and 10 show.
    const std::string failed = text("IDS_UPGRADE_FAILED") + "\r\n\r\n";
    // 0 and 10 lie on either side of the results with a detail text here and get the bare failure.
    // 1 and 9 share one text and leave the session alone, while 6 names the installation and
    // closes it.
    const Case cases[] = {
        {0, failed, true},
        {10, failed, true},
        {1, failed + text("IDS_UPGRADE_FAILED_INVALID_FILE"), false},
        {9, failed + text("IDS_UPGRADE_FAILED_INVALID_FILE"), false},
        {6, failed + text("IDS_UPGRADE_FAILED_PACKAGE_INSTALL"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        window.fake.clearCalls();
        boxes.answer(MessageAnswer::ok);
        // No session is opened in this test, yet the closing results still send DisconnectSetup.
        // That differs from endRemoteSetup, which sends nothing once the session has ended.
        road.onUpgradeFailed(c.result);
        // The boxes pile up over the cases, so the last one is the one this result raised.
        EXPECT_EQ(boxes.shown().back().text, c.text);
        EXPECT_EQ(boxes.shown().back().icon, MessageIcon::error);
        EXPECT_EQ(boxes.shown().back().title, "Torvo");
        // Waiting five seconds at most: a recorder that never answers cannot hold the window.
        EXPECT_EQ(calls("DisconnectSetup"), c.closes ? std::vector<std::string>{"DisconnectSetup(true, 5000)"}
                                                     : std::vector<std::string>{});
    }
}

TEST_F(MainSetupRoadTest, AnUpgradeGoesOutWithTheRecordersThreeValuesUnchangedAndCancelSendsNothing) {
    files.answer(FileKind::openFile, "/tmp/new.pkg");
    road.onUpgradeReady("TVR-7x", 4096, true);
    ASSERT_EQ(files.asked().size(), 1u);
    EXPECT_EQ(files.asked()[0].choice.filter, upgradePackageChoice().filter);
    EXPECT_TRUE(files.asked()[0].choice.mustExist);
    EXPECT_EQ(calls("Upgrade"),
              std::vector<std::string>{"Upgrade(\"/tmp/new.pkg\", \"TVR-7x\", 4096, true)"});
    window.fake.clearCalls();
    // No file is chosen this time, so the recorder's values must go nowhere: a cancelled upgrade
    // is not answered at all.
    files.answer(FileKind::openFile, std::nullopt);
    road.onUpgradeReady("TVR-7x", 4096, false);
    EXPECT_TRUE(calls("Upgrade").empty());
}

TEST_F(MainSetupRoadTest, AnExportOfAnUnknownTypeOffersEveryFileAndCancelRefuses) {
    files.answer(FileKind::saveFile, "/tmp/out.bin");
    // The 2 does not come back in the reply; SetupExport carries the type, whether a file was
    // chosen, and its path.
    road.onExport(4, 2);
    ASSERT_EQ(files.asked().size(), 1u);
    EXPECT_EQ(files.asked()[0].choice.filter, "error (*)");
    EXPECT_EQ(files.asked()[0].choice.defaultExtension, "");
    EXPECT_EQ(calls("SetupExport"), std::vector<std::string>{"SetupExport(4, true, \"/tmp/out.bin\")"});
    window.fake.clearCalls();
    files.answer(FileKind::saveFile, std::nullopt);
    road.onExport(5, 0);
    // Unlike an upgrade, a cancelled export is still answered, with false and an empty path; the
    // import below does the same.
    EXPECT_EQ(calls("SetupExport"), std::vector<std::string>{"SetupExport(5, false, \"\")"});
    window.fake.clearCalls();
    files.answer(FileKind::openFile, "/tmp/in.bin");
    road.onImport(6);
    EXPECT_EQ(calls("SetupImport"), std::vector<std::string>{"SetupImport(6, true, \"/tmp/in.bin\")"});
    window.fake.clearCalls();
    files.answer(FileKind::openFile, std::nullopt);
    road.onImport(6);
    EXPECT_EQ(calls("SetupImport"), std::vector<std::string>{"SetupImport(6, false, \"\")"});
}

}  // namespace
}  // namespace monitor
