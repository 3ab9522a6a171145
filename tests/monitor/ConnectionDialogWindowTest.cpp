// The connection dialog as the main window runs it: the connect command opens the real dialog
// of the window's mode through the Qt dialog host, and Connect on each page reaches the window's
// connect road (the fake control's calls); a recorder disk the control lists is numbered by its
// place in the window's drive list. Discovery runs over the stand-in DNS-SD library the
// environment names, for the window and for the discovered page alone. (A listed backup file's
// name is set only inside the library: the backup page's run over the control is in
// dialogs_control_storage_test.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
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
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/User.h"
#include "app/oem/Oem.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Lists.h"
#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/OleDate.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "foundation/Exception.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/qt/QtDialogHost.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/DnsSdApi.h"
#include "seams/LocalStorages.h"
#include "seams/MainMessages.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "seams/ZeroconfServiceBrowser.h"
#include "tests/monitor/FakeDnsSd.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeDnsSdLibrary.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor {
// Named, since the test sources are compiled together.
namespace connection_window_test {
namespace {

using foundation::DateTime;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// A data object of the library, as the control makes them.
template <class T>
velmora::Ref<T> create(const velmora::identity::ClassIdentity& identity) {
    velmora::ComObject* made = VelmoraCreateObject(std::string(identity.progId).c_str());
    velmora::Ref<T> held(static_cast<T*>(made));
    made->release();
    return held;
}

struct StorageFields {
    std::int32_t type = velmora::vlmLocalStorageTypeFile;
    std::string path;
    std::int64_t size = 0;
    DateTime from;
    DateTime to;
};

velmora::Ref<velmora::ComObject> storageInfo(const StorageFields& fields) {
    auto info = create<velmora::ComLocalStorageInfo>(velmora::identity::kLocalStorageInfo);
    info->setType(fields.type);
    info->setPath(fields.path);
    info->setSize(fields.size);
    info->setFrom(fields.from);
    info->setTo(fields.to);
    return velmora::Ref<velmora::ComObject>(info.get());
}

velmora::Variant objects(const std::vector<velmora::Ref<velmora::ComObject>>& list) {
    std::vector<velmora::Variant> elements;
    for (const auto& object : list) {
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(object.get())));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, std::move(elements)));
}

// ---- the dialog from the window

class ConnectionDialogWindowTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    ConnectionDialogWindowTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {
        host.setServices([this] {
            const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
            if (oem == nullptr) {
                throw foundation::Exception("the edition is not known");
            }
            return HostedDialogServices{app::SiteContainer::getInstance(),
                                        app::FavoriteContainer::getInstance(),
                                        app::LanguageIdentifier::getInstance().getStringTable(), *oem, boxes};
        });
    }
    ~ConnectionDialogWindowTest() override {
        window.reset();
        ::unsetenv("TORVO_DNSSD_LIBRARY");
    }

    // The window on the fake control with the real dialog host, the administrator logged in
    // from a password file, discovery over the stand-in library.
    Torvo2Dlg& make() {
        ::setenv("TORVO_DNSSD_LIBRARY", FAKEDNSSD_PATH, 1);
        testing::parseAdministratorLogin(commandLine, folder.path());
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(),
                                             Torvo2Seams{boxes, files, host, login, notice, monitors, panels},
                                             loop);
        window->endProgram = [](int) {};
        window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        window->listDrives = [this] { return drives; };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));  // the login
        control.setMaxCameraCount(64);
        control.clearCalls();
        return *window;
    }

    app::Site store(const std::string& name, int livePort) {
        app::Site site;
        site.setName(name);
        site.setAddress("127.0.0.1");
        site.setPorts(livePort, livePort + 1, livePort + 2);
        site.setAccount("owner", "owned", true);
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        return site;
    }

    // Runs the connect command; act runs on the dialog once it shows, and must end it.
    bool runConnect(std::function<void(dialogs::ConnectionDialog&)> act) {
        bool shown = false;
        std::function<void()> poll;
        poll = [&] {
            auto* dialog = dynamic_cast<dialogs::ConnectionDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(0, poll);
                return;
            }
            shown = true;
            act(*dialog);
        };
        QTimer::singleShot(0, poll);
        window->onCommand(static_cast<int>(commandId(Command::connect)));
        return shown;
    }

    static std::vector<int> tabKeys(const dialogs::ConnectionDialog& dialog) {
        std::vector<int> keys;
        for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
            keys.push_back(dialog.tabs()->tabBar()->tabData(tab).toInt());
        }
        return keys;
    }

    static void showPage(dialogs::ConnectionDialog& dialog, dialogs::ConnectPageKey key) {
        for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
            if (dialog.tabs()->tabBar()->tabData(tab).toInt() == static_cast<int>(key)) {
                dialog.tabs()->setCurrentIndex(tab);
            }
        }
    }

    static void select(dialogs::ConnectPage& page, int row) {
        app::SortableListCtrl& list = *page.list();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.topLevelItem(row)).center());
    }

    static QStringList names(const dialogs::ConnectPage& page) {
        QStringList texts;
        for (int row = 0; row < page.list()->itemCount(); ++row) {
            texts << page.list()->itemText(row, 0);
        }
        return texts;
    }

    // The calls that change something: the road's questions to the control left out.
    std::vector<std::string> actions() const {
        std::vector<std::string> kept;
        for (const std::string& line : control.calls()) {
            if (line != "ConnectingAny()" && line != "ConnectedAny()") {
                kept.push_back(line);
            }
        }
        return kept;
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition,
                               network::testing::hangGuard(std::chrono::milliseconds(10000)).count());
    }

    // Declared first: the control outlives the window that releases it; the library outlives
    // the window's handle on it.
    testing::FakeVelmora control;
    testing::FakeDnsSdLibrary standIn{FAKEDNSSD_PATH};
    testing::AppFolder folder{kKit};
    QtDialogHost host{files, boxes};
    CommandLineInfo commandLine;
    std::vector<std::string> drives;
    std::unique_ptr<Torvo2Dlg> window;
};

TEST_F(ConnectionDialogWindowTest, TheConnectCommandOpensTheDialogOfTheWindowsModeAndCloseSendsNothing) {
    make();
    std::vector<int> keys;
    int mode = -1;
    const auto close = [&](dialogs::ConnectionDialog& dialog) {
        keys = tabKeys(dialog);
        mode = dialog.mode();
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    };
    ASSERT_TRUE(runConnect(close));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(actions().empty());

    window->onCommand(static_cast<int>(commandId(Command::remotePlayback)));
    control.clearCalls();
    ASSERT_TRUE(runConnect(close));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(keys, (std::vector<int>{0, 2, 3, 4}));
    EXPECT_TRUE(actions().empty()) << "the storage tab was never brought forward";
}

// Connect on a page of the window's mode: the road's first calls and the one that names the
// choice.
struct PageCase {
    const char* name;
    bool playback;
    dialogs::ConnectPageKey page;
    std::string first;
    std::string naming;  // the start of a call the road makes for the choice
};

TEST_F(ConnectionDialogWindowTest, ConnectOnEachPageReachesTheWindowsRoadWithItsChoice) {
    const std::vector<PageCase> cases{
        {"site, live", false, dialogs::ConnectPageKey::site, "InitLiveCamera()",
         "SetLiveCamera(0, \"Gate\", \"127.0.0.1\", 9000"},
        {"favorite", false, dialogs::ConnectPageKey::favorite, "InitLiveCamera()",
         "SetLiveCamera(0, \"Gate\", \"127.0.0.1\", 9000"},
        {"site, playback", true, dialogs::ConnectPageKey::site, "InitPlaybackCamera()",
         "SetPlaybackCamera(0, \"Gate\", \"127.0.0.1\", 9001"},
        {"recorder disk", true, dialogs::ConnectPageKey::storage, "InitPlaybackCamera()",
         "SetPlaybackCamera(15, \"Storage\", \"\\\\.\\PHYSICALDRIVE1\""},
    };
    make();
    const app::Site gate = store("Gate", 9000);
    app::Favorite favorite;
    favorite.setName("Front");
    favorite.setTile(0, gate.getId(), 0);
    ASSERT_TRUE(app::FavoriteContainer::getInstance().add(std::make_unique<app::Favorite>(favorite)));
    const DateTime from(2012, 3, 14, 9, 0, 0);
    const DateTime to(2012, 3, 14, 10, 0, 0);
    drives = {"/srv/plain", "/srv/disk.img"};
    control.setLocalStorageInfo(
        "", objects({storageInfo({velmora::vlmLocalStorageTypeDisk, "/srv/disk.img", 1000, from, to})}));

    for (const PageCase& each : cases) {
        SCOPED_TRACE(each.name);
        window->onCommand(
            static_cast<int>(commandId(each.playback ? Command::remotePlayback : Command::remoteLive)));
        control.clearCalls();
        QStringList rows;
        const bool shown = runConnect([&](dialogs::ConnectionDialog& dialog) {
            showPage(dialog, each.page);
            dialogs::ConnectPage& page = *dialog.page(each.page);
            rows = names(page);
            if (page.list()->itemCount() == 0) {
                QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
                return;
            }
            select(page, 0);
            QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
        });
        ASSERT_TRUE(shown);
        ASSERT_EQ(rows.size(), 1) << "the page lists the one choice";
        const std::vector<std::string> calls = actions();
        std::vector<std::string> road;
        for (const std::string& line : calls) {
            if (!line.starts_with("GetLocalStorageInfo(")) {
                road.push_back(line);
            }
        }
        ASSERT_FALSE(road.empty());
        EXPECT_EQ(road.front(), each.first);
        EXPECT_TRUE(std::ranges::any_of(road, [&](const std::string& line) {
            return line.starts_with(each.naming);
        })) << ::testing::PrintToString(road);
        if (each.page == dialogs::ConnectPageKey::storage) {
            EXPECT_EQ(calls.front(), "GetLocalStorageInfo(\"\")");
            EXPECT_EQ(rows, QStringList{"Disk 1"});
        }
        EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
        // The next case starts unconnected.
        control.setResult("ConnectingAny", 0);
    }
}

TEST_F(ConnectionDialogWindowTest, ADiscoveredRecorderIsListedResolvedAndHandedToTheRoad) {
    make();
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 2, "Recorder One");
    ASSERT_NE(window->discovery(), nullptr);
    ASSERT_TRUE(waitFor([this] { return !window->discovery()->browser().found().empty(); }));
    standIn.scriptResolve("127.0.0.1", 9000, testing::txtRecord({"v=4", "a=2"}));
    login.answer(LoginAnswer{"admin", "pw"});
    QStringList rows;
    ASSERT_TRUE(runConnect([&](dialogs::ConnectionDialog& dialog) {
        showPage(dialog, dialogs::ConnectPageKey::autoSite);
        auto& page =
            static_cast<dialogs::ConnectAutoSitePage&>(*dialog.page(dialogs::ConnectPageKey::autoSite));
        rows = names(page);
        if (rows.isEmpty()) {
            QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
            return;
        }
        select(page, 0);
        QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
    }));
    EXPECT_EQ(rows, QStringList{"Recorder One"});
    ASSERT_EQ(login.requests().size(), 1u);
    EXPECT_EQ(login.requests()[0].title, "Recorder One");
    const std::vector<std::string> calls = actions();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "InitLiveCamera()");
    EXPECT_TRUE(std::ranges::any_of(calls, [](const std::string& line) {
        return line.starts_with(
            "SetLiveCamera(0, \"Recorder One\", \"127.0.0.1\", 9000, \"admin\", \"pw\", 0");
    })) << ::testing::PrintToString(calls);
    EXPECT_TRUE(boxes.shown().empty());
}

// ---- the discovered-recorder page over discovery through the stand-in library

// The main window's side of a hand-over from the discovered page: the recorder's name and ports.
class HandOvers final : public platform::IUiMessageHandler {
public:
    struct Received {
        std::uint32_t id = 0;
        std::intptr_t lParam = 0;
        std::string name;
        std::vector<int> ports;
        int cameras = 0;
    };
    void handleMessage(platform::UiMessage& message) override {
        const auto& item = *reinterpret_cast<const app::ConnectionAutoSiteItem*>(message.wParam);
        received.push_back(
            {message.id,
             message.lParam,
             item._site.getName(),
             {item._site.getLivePort(), item._site.getPlaybackPort(), item._site.getSetupPort()},
             item._site.getCameraCount()});
    }
    std::vector<Received> received;
};

class DiscoveredPageTest : public ::testing::Test {
protected:
    // The dialog of the mode over the discovery, shown.
    std::unique_ptr<dialogs::ConnectionDialog> open(QtDiscovery& over, int mode = 0) {
        auto dialog = std::make_unique<dialogs::ConnectionDialog>(
            mode, dialogs::ConnectionServices{tables.sites,
                                              tables.favorites,
                                              tables.texts(),
                                              tables.oem,
                                              boxes,
                                              files,
                                              window,
                                              &over.browser(),
                                              {},
                                              [] { return app::User::kAllRights; },
                                              {},
                                              {}});
        dialog->show();
        dialog->tabs()->setCurrentIndex(mode == 0 ? 2 : 1);
        return dialog;
    }

    static dialogs::ConnectAutoSitePage& pageOf(dialogs::ConnectionDialog& dialog) {
        return static_cast<dialogs::ConnectAutoSitePage&>(*dialog.page(dialogs::ConnectPageKey::autoSite));
    }

    static QStringList rows(const dialogs::ConnectPage& page) {
        QStringList texts;
        for (int row = 0; row < page.list()->itemCount(); ++row) {
            texts << page.list()->itemText(row, 0);
        }
        return texts;
    }

    static void select(dialogs::ConnectPage& page, int row) {
        app::SortableListCtrl& list = *page.list();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.topLevelItem(row)).center());
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition,
                               network::testing::hangGuard(std::chrono::milliseconds(10000)).count());
    }

    app::testing::FakeTimers timers;
    testing::TestTables tables{kKit};
    // Declared before the discovery: the test's handle keeps the library the discovery loads.
    testing::FakeDnsSdLibrary standIn{FAKEDNSSD_PATH};
    QtDiscovery discovery{std::make_unique<Zeroconf>(FAKEDNSSD_PATH, [](std::string_view) {}),
                          std::chrono::milliseconds(20)};
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    HandOvers window;
};

TEST_F(DiscoveredPageTest, FoundRecordersAreSortedAndALostOneTakesItsRowSelectedOrNot) {
    ASSERT_TRUE(discovery.start());
    const auto dialog = open(discovery);
    dialogs::ConnectAutoSitePage& page = pageOf(*dialog);
    EXPECT_TRUE(page.list()->isEnabled());
    standIn.announce(dnssd::kDNSServiceFlagsAdd | dnssd::kDNSServiceFlagsMoreComing, 1, "Charlie");
    standIn.announce(dnssd::kDNSServiceFlagsAdd | dnssd::kDNSServiceFlagsMoreComing, 1, "Alpha");
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 1, "Bravo");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 3; }));
    EXPECT_EQ(rows(page), (QStringList{"Alpha", "Bravo", "Charlie"}));

    // Selected, it starts a resolve that never answers: its passes run out first.
    select(page, 1);
    standIn.announce(0, 1, "Bravo");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 2; }));
    EXPECT_EQ(rows(page), (QStringList{"Alpha", "Charlie"}));
    EXPECT_FALSE(dialog->connectButton()->isEnabled()) << "nothing selected is left";
    standIn.announce(0, 1, "Charlie");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 1; }));
    EXPECT_EQ(rows(page), QStringList{"Alpha"});
}

TEST_F(DiscoveredPageTest, OfTwoRecordersOfOneNameTheLostInterfacesRowGoes) {
    ASSERT_TRUE(discovery.start());
    const auto dialog = open(discovery);
    dialogs::ConnectAutoSitePage& page = pageOf(*dialog);
    standIn.announce(dnssd::kDNSServiceFlagsAdd | dnssd::kDNSServiceFlagsMoreComing, 2, "Rec");
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 3, "Rec");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 2; }));
    standIn.announce(0, 3, "Rec");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 1; }));
    const std::vector<ZeroconfService*> found = discovery.browser().found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(page.serviceOf(0), found[0]) << "the row holds the record the browser keeps";
    EXPECT_EQ(found[0]->interfaceIndex(), 2u);
}

TEST_F(DiscoveredPageTest, ConnectDuringAResolveWarnsAndSendsNothingAndAResolvedOneIsHandedOver) {
    ASSERT_TRUE(discovery.start());
    const auto dialog = open(discovery, 1);
    dialogs::ConnectAutoSitePage& page = pageOf(*dialog);
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 2, "Recorder One");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 1; }));

    boxes.answer(MessageAnswer::ok);
    bool resolvingAtConnect = false;
    QTimer::singleShot(0, [&] {
        resolvingAtConnect = page.serviceOf(0)->resolving();
        QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    });
    select(page, 0);  // returns once the unanswered resolve gave up
    EXPECT_TRUE(resolvingAtConnect);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_NO_GAIN_SITEINFO"));
    EXPECT_TRUE(window.received.empty());
    EXPECT_TRUE(dialog->isVisible());

    // Selected again with an answer waiting: resolved, then handed over with the mode.
    standIn.scriptResolve("127.0.0.1", 9000, testing::txtRecord({"v=4", "a=2"}));
    page.list()->clearSelection();
    select(page, 0);
    ASSERT_TRUE(page.serviceOf(0)->resolved());
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectDiscoveredSite));
    EXPECT_EQ(window.received[0].lParam, 1);
    EXPECT_EQ(window.received[0].name, "Recorder One");
    EXPECT_EQ(window.received[0].ports, (std::vector<int>{9000, 9001, 9002}));
    EXPECT_EQ(window.received[0].cameras, 4);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(DiscoveredPageTest, CloseDuringAResolveEndsTheDialogOnlyOnceTheResolveReturned) {
    ASSERT_TRUE(discovery.start());
    const auto dialog = open(discovery);
    dialogs::ConnectAutoSitePage& page = pageOf(*dialog);
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 2, "Recorder One");
    ASSERT_TRUE(waitFor([&] { return page.list()->itemCount() == 1; }));

    bool visibleAfterClose = false;
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        visibleAfterClose = dialog->isVisible();
    });
    QPointer<dialogs::ConnectAutoSitePage> alive(&page);
    select(page, 0);
    EXPECT_TRUE(visibleAfterClose) << "Close waited for the resolve";
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(DiscoveredPageTest, WithoutABrowseTheListStaysDisabledAndEmpty) {
    ::setenv("FAKEDNSSD_BROWSE_ERROR", "-65563", 1);
    const bool started = discovery.start();
    ::unsetenv("FAKEDNSSD_BROWSE_ERROR");
    ASSERT_FALSE(started);
    const auto dialog = open(discovery);
    dialogs::ConnectAutoSitePage& page = pageOf(*dialog);
    EXPECT_FALSE(page.list()->isEnabled());
    EXPECT_EQ(page.list()->itemCount(), 0);
}

}  // namespace
}  // namespace connection_window_test
}  // namespace monitor
