// The main window's pickers over the kit, with the fake control and the stand-in DNS-SD library
// the environment names: the three trees in their slots following the tables, discovery running
// from the start-up to the window's end, none without the library, and the drop target on the
// control's view handing a dropped block to the window.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/lnf/ImageList.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/ConnectionDrag.h"
#include "app/ui/DisplayServices.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/SettingsNotice.h"
#include "monitor/TreeRules.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/FavoriteTreeBox.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/SiteTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "seams/ZeroconfServiceBrowser.h"
#include "tests/monitor/DropRecords.h"
#include "tests/support/HangGuard.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeDnsSdLibrary.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor {
// Named, since the test sources are compiled together.
namespace pickers_test {
namespace {

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

class MainPickersTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    MainPickersTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {}

    ~MainPickersTest() override {
        window.reset();
        ::unsetenv("TORVO_DNSSD_LIBRARY");
    }

    // The window started on the fake control with a view of its own, the administrator logged
    // in from a password file, discovery over the library at dnsSd.
    Torvo2Dlg& make(const std::string& dnsSd = FAKEDNSSD_PATH) {
        ::setenv("TORVO_DNSSD_LIBRARY", dnsSd.c_str(), 1);
        testing::parseAdministratorLogin(commandLine, folder.path());
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->endProgram = [](int) {};
        window->makeControl = [this](velmora::VelmoraHostEnv& env) {
            (new QWidget(env.parent))->resize(640, 480);  // the control's view, a child of the window
            return &control;
        };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));  // the login
        control.clearCalls();
        return *window;
    }

    static std::vector<std::string> roots(const QTreeWidget& tree) {
        std::vector<std::string> texts;
        for (int index = 0; index < tree.topLevelItemCount(); ++index) {
            texts.push_back(tree.topLevelItem(index)->text(0).toStdString());
        }
        return texts;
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
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
};

TEST_F(MainPickersTest, TheTreesFillTheirSlotsAndFollowTheTablesUntilTheWindowEnds) {
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    Torvo2Dlg& dlg = make();
    auto* siteTree = dynamic_cast<SiteTreeBox*>(dlg.tree(0));
    ASSERT_NE(siteTree, nullptr);
    EXPECT_NE(dynamic_cast<FavoriteTreeBox*>(dlg.tree(1)), nullptr);
    EXPECT_NE(dynamic_cast<AutoSiteTreeBox*>(dlg.tree(2)), nullptr);
    // The look's tree colours, and icons for every index the trees use.
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    app::LnfStyle look = siteTree->lnfStyle();
    EXPECT_EQ(look.color(0), lnf.getColor(app::lnf_ids::colors::kTreeColorFirst));
    EXPECT_EQ(lnf.getImageList(app::lnf_ids::image_lists::kSiteTree)->count(), kLiveCameraIcon + 1);
    EXPECT_EQ(lnf.getImageList(app::lnf_ids::image_lists::kFavoriteTree)->count(), 3);

    auto site = std::make_unique<app::Site>();
    site->setName("Yard");
    site->setAddress("10.0.0.5");
    site->setCounts(2, 16, 16, 16);
    const app::Site stored = *site;
    ASSERT_TRUE(sites.add(std::move(site)));
    ASSERT_NE(siteTree->findItem(stored.getId()), nullptr);
    EXPECT_EQ(siteTree->findItem(stored.getId())->text(0), QStringLiteral("Yard (10.0.0.5)"));
    EXPECT_EQ(siteTree->findItem(stored.getId())->childCount(), 2);

    // The tab buttons show one tree at a time.
    dlg.setSitePanelVisible(true);
    dlg.onCommand(commandId(Command::favoriteTreeTab));
    EXPECT_TRUE(dlg.tree(1)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.tree(0)->isVisibleTo(&dlg));
}

TEST_F(MainPickersTest, DiscoveryRunsFromTheStartUpToTheWindowsEnd) {
    Torvo2Dlg& dlg = make();
    ASSERT_NE(dlg.discovery(), nullptr);
    EXPECT_TRUE(dlg.discovery()->browser().running());
    EXPECT_EQ(standIn.liveRefs(), 1);
    const auto& discovered = dynamic_cast<const QTreeWidget&>(*dlg.tree(2));

    standIn.announce(dnssd::kDNSServiceFlagsAdd | dnssd::kDNSServiceFlagsMoreComing, 1, "Recorder Two");
    standIn.announce(dnssd::kDNSServiceFlagsAdd, 1, "Recorder One");
    ASSERT_TRUE(waitFor([&] { return discovered.topLevelItemCount() == 2; }));
    EXPECT_EQ(roots(discovered), (std::vector<std::string>{"Recorder One", "Recorder Two"}));
    standIn.announce(0, 1, "Recorder Two");
    ASSERT_TRUE(waitFor([&] { return discovered.topLevelItemCount() == 1; }));

    window.reset();
    EXPECT_EQ(standIn.liveRefs(), 0);
}

TEST_F(MainPickersTest, WithoutTheLibraryTheWindowRunsWithoutDiscovery) {
    Torvo2Dlg& dlg = make((folder.path() / "no-such-libdns_sd.so.1").string());
    EXPECT_TRUE(dlg.initialised());
    ASSERT_NE(dlg.discovery(), nullptr);
    EXPECT_FALSE(dlg.discovery()->browser().running());
    EXPECT_EQ(dynamic_cast<const QTreeWidget&>(*dlg.tree(2)).topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainPickersTest, ABlockDroppedOnTheControlsViewReachesTheControlAndTheWindow) {
    Torvo2Dlg& dlg = make();
    QWidget* view = dlg.controlView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->acceptDrops());

    const std::unique_ptr<QMimeData> data = app::makeConnectionMimeData(testing::blockOf(0));
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 20), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    // Accepted only once the window's message was sent.
    QDropEvent drop(QPointF(30, 40), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(control.callsStartingWith("SiteDragging"), std::vector<std::string>{"SiteDragging(10, 20)"});
    EXPECT_EQ(control.callsStartingWith("DragStopped").size(), 1u);
}

}  // namespace
}  // namespace pickers_test
}  // namespace monitor
