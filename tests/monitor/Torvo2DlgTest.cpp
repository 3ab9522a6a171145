// The main window's start-up over the kit, with the real screen control from libvelmora.so and
// the scripted seams: services, buttons, the control first among the other children, the layout
// from the look-and-feel file, the settings applied, and the login posted; a broken app.ini ends
// the start-up with the fatal box; a screen too small ends it after its box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/DisplayServices.h"
#include "control/Velmora.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainButtons.h"
#include "monitor/Wait.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor {
namespace {

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

class Torvo2DlgTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    explicit Torvo2DlgTest(QRect screen = {0, 0, 1280, 1024}) : testing::WindowSeams({screen}) {}

    Torvo2Dlg& make(std::vector<const char*> arguments = {"torvo2"}) {
        commandLine.parse(arguments);
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->endProgram = [this](int status) { ended = status; };
        return *window;
    }

    testing::AppFolder folder{kKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    std::optional<int> ended;
};

TEST_F(Torvo2DlgTest, StartsWithTheButtonsTheControlFirstAndTheLayoutOfTheLook) {
    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(dlg.initDialog());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dlg.initialised());

    // 55 buttons, then the screen control before every other child.
    EXPECT_EQ(dlg.buttonCount(), mainButtons().size());
    const std::vector<std::string> order = dlg.childOrder();
    ASSERT_GT(order.size(), mainButtons().size());
    EXPECT_EQ(order[mainButtons().size()], "screenControl");
    ASSERT_NE(dlg.control(), nullptr);
    ASSERT_NE(dlg.controlView(), nullptr);

    // The designed size, buttons at their layouts, the 16-tile screen, the settings told once to
    // the notification program with every group.
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const app::LnfLayout design = lnf.getLayout(app::lnf_ids::layouts::kMainWindow);
    EXPECT_EQ(dlg.size(), QSize(design.width, design.height));
    const app::LnfLayout close = lnf.getLayout(app::lnf_ids::layouts::kButtonClose);
    EXPECT_EQ(dlg.button(commandId(Command::close))->pos(), QPoint(close.x, close.y));
    EXPECT_EQ(dlg.layoutIndex(), 3);
    EXPECT_EQ(dlg.control()->Layout(), 3);
    EXPECT_EQ(dlg.control()->MaxCameraCount(), 64);
    EXPECT_EQ(notice.told, std::vector<int>{-1});
    const QRect screen = dlg.controlView()->geometry();
    EXPECT_GT(screen.width(), 0);
    EXPECT_GT(screen.height(), 0);
    if (dlg.control()->AspectRatio()) {
        EXPECT_TRUE(screen.width() * 3 == screen.height() * 4 ||
                    std::abs(screen.width() * 3 - screen.height() * 4) < 4)
            << screen.width() << "x" << screen.height();
    }

    // Live mode checked, previous page off, Connect shown and Disconnect hidden, the panels
    // hidden as the edition has them, the login waiting in the loop.
    EXPECT_TRUE(
        dynamic_cast<app::ImageRadioButton*>(dlg.button(commandId(Command::remoteLive)))->isChecked());
    EXPECT_TRUE(dynamic_cast<app::ImageRadioButton*>(dlg.button(commandId(Command::layout16)))->isChecked());
    EXPECT_FALSE(dlg.button(commandId(Command::previousPage))->isEnabled());
    EXPECT_FALSE(dlg.button(commandId(Command::disconnect))->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.button(commandId(Command::connect))->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.sitePanelVisible());
    EXPECT_FALSE(dlg.toolPanelVisible());
    EXPECT_EQ(loop.pending(), 1u);
}

TEST_F(Torvo2DlgTest, TheFirstLoginWithAPasswordFileAfterThePaintTakesTheFileAndAppliesTheRights) {
    const std::string fileSwitch = testing::passwordFileSwitch(folder.path(), "first-secret");
    Torvo2Dlg& dlg = make({"torvo2", "/user:Administrator", fileSwitch.c_str()});
    ASSERT_TRUE(dlg.initDialog());
    bool loggedIn = false;
    dlg.loggedIn = [&loggedIn] { loggedIn = true; };
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    EXPECT_TRUE(dlg.painted());
    EXPECT_TRUE(login.requests().empty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dlg.button(commandId(Command::remoteLive))->isEnabled());
    EXPECT_TRUE(dlg.button(commandId(Command::connect))->isEnabled());
    // Told once the rights' changes have painted; the bound is a hang guard.
    EXPECT_TRUE(waitUntil([&loggedIn] { return loggedIn; }, 30000, loop));
    EXPECT_FALSE(ended.has_value());
    EXPECT_EQ(loop.pending(), 0u);
}

TEST_F(Torvo2DlgTest, AScreenLayoutOutsideTheEightChangesNothing) {
    Torvo2Dlg& dlg = make({"torvo2", "/layout:4"});
    ASSERT_TRUE(dlg.initDialog());
    EXPECT_EQ(dlg.layoutIndex(), 1);
    EXPECT_FALSE(dlg.setLayout(8));
    EXPECT_EQ(dlg.layoutIndex(), 1);
    EXPECT_EQ(dlg.control()->Layout(), 1);
    dlg.onCommand(commandId(Command::layout64));
    EXPECT_EQ(dlg.layoutIndex(), 7);
    EXPECT_EQ(dlg.control()->Layout(), 7);
    EXPECT_TRUE(dynamic_cast<app::ImageRadioButton*>(dlg.button(commandId(Command::layout64)))->isChecked());
    EXPECT_FALSE(dynamic_cast<app::ImageRadioButton*>(dlg.button(commandId(Command::layout4)))->isChecked());
}

TEST_F(Torvo2DlgTest, ShowingASidePanelWidensTheWindowAndMovesTheScreenOver) {
    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(dlg.initDialog());
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const int sitePanel = lnf.getConstant(app::lnf_ids::constants::kSitePanelWidth);
    const QSize before = dlg.size();
    const QRect screen = dlg.controlView()->geometry();
    dlg.onCommand(commandId(Command::showSitePanel));
    EXPECT_TRUE(dlg.sitePanelVisible());
    EXPECT_EQ(dlg.width(), before.width() + sitePanel);
    EXPECT_EQ(dlg.controlView()->geometry().width(), screen.width());
    EXPECT_GE(dlg.controlView()->x(), screen.x() + sitePanel - 1);
    dlg.onCommand(commandId(Command::hideSitePanel));
    EXPECT_EQ(dlg.size(), before);
    EXPECT_EQ(dlg.controlView()->geometry(), screen);
}

TEST_F(Torvo2DlgTest, CloseAsksFirstAndEndsWithZeroOnlyOnYes) {
    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(dlg.initDialog());
    boxes.answer(MessageAnswer::no);
    dlg.onCommand(commandId(Command::close));
    EXPECT_FALSE(ended.has_value());
    boxes.answer(MessageAnswer::yes);
    dlg.onCommand(commandId(Command::close));
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::question);
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::yesNo);
}

// A termination signal that comes while the window pumps a wait (here the login's wait for the
// first paint of a window that never paints) closes and ends the program from inside it, and
// the wait returns instead of holding the end; later waits return at once.
TEST_F(Torvo2DlgTest, ASignalDuringAPumpedWaitEndsTheProgramAndTheWaitReturns) {
    const std::string fileSwitch = testing::passwordFileSwitch(folder.path(), "first-secret");
    Torvo2Dlg& dlg = make({"torvo2", "/user:Administrator", fileSwitch.c_str()});
    ASSERT_TRUE(dlg.initDialog());
    dlg.hide();
    bool signalled = false;
    QTimer::singleShot(50, &dlg, [&] {
        signalled = true;
        dlg.closeOnSignal();
    });
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));  // the login message, and its wait
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(dlg.painted());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(dlg.endRequested(), 0);
    EXPECT_TRUE(login.requests().empty());
    // A wait that could never end on its own: the program is ending, so it returns.
    dlg.setConnectionState(ConnectionState::connected);
    EXPECT_FALSE(dlg.disconnectAll(kDisconnectLive, 0));
    // A second signal ends the loops again with the first status.
    ended.reset();
    dlg.closeOnSignal();
    EXPECT_EQ(ended, 0);
}

// Full screen at the start is a state of the window, not a loop: the start-up returns with the
// window shown under it.
TEST_F(Torvo2DlgTest, FullScreenAtTheStartReturnsWithTheWindowShown) {
    Torvo2Dlg& dlg = make({"torvo2", "/window:full"});
    ASSERT_TRUE(dlg.initDialog());
    EXPECT_TRUE(dlg.isVisible());
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    // Over the whole of the screen Qt has (the offscreen platform's own).
    ASSERT_NE(modal->screen(), nullptr);
    EXPECT_EQ(modal->geometry(), modal->screen()->geometry());
    EXPECT_TRUE(modal->isVisible());
    EXPECT_FALSE(dlg.endRequested().has_value());
}

TEST_F(Torvo2DlgTest, AnAppIniWithoutLnfEndsTheStartUpWithTheFatalBox) {
    std::ofstream(folder.path() / "app.ini", std::ios::trunc) << "[TORVO2]\r\nLanguage=Language\r\n";
    Torvo2Dlg& dlg = make();
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(dlg.initDialog());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown()[0].text,
              "A fatal error has occurred during initialization.\r\n"
              "Please reinstall this product if this problem persists.\r\n\r\n"
              "ERROR: No system file found or may be corrupted.");
    EXPECT_EQ(dlg.control(), nullptr);
}

// Maximising with both side panels shown: on a monitor narrower than 1280 pixels only the tool
// panel stays, and the panel stays hidden after the restore, which gives back the window from
// before without the site panel's room.
struct MaximiseCase {
    const char* name;
    int monitorWidth;
    bool siteShown;
    bool toolShown;
    bool hidesSite;
};

class MaximiseTest : public Torvo2DlgTest, public ::testing::WithParamInterface<MaximiseCase> {
protected:
    MaximiseTest() : Torvo2DlgTest({0, 0, GetParam().monitorWidth, 1024}) {}
};

TEST_P(MaximiseTest, ANarrowMonitorKeepsOneSidePanelThroughTheMaximiseAndTheRestore) {
    const MaximiseCase& c = GetParam();
    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(dlg.initDialog());
    if (c.siteShown) {
        dlg.onCommand(commandId(Command::showSitePanel));
    }
    if (c.toolShown) {
        dlg.onCommand(commandId(Command::showToolPanel));
    }
    const QRect before = dlg.geometry();
    const bool siteAfter = c.siteShown && !c.hidesSite;

    dlg.onCommand(commandId(Command::maximize));
    ASSERT_TRUE(dlg.isMaximized());
    EXPECT_EQ(dlg.sitePanelVisible(), siteAfter);
    EXPECT_EQ(dlg.toolPanelVisible(), c.toolShown);
    EXPECT_EQ(dlg.button(commandId(Command::showSitePanel))->isVisibleTo(&dlg), !siteAfter);
    EXPECT_EQ(dlg.button(commandId(Command::restore))->isVisibleTo(&dlg), true);

    dlg.onCommand(commandId(Command::restore));
    ASSERT_FALSE(dlg.isMaximized());
    EXPECT_EQ(dlg.sitePanelVisible(), siteAfter);
    EXPECT_EQ(dlg.toolPanelVisible(), c.toolShown);
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const int sitePanel = c.hidesSite ? lnf.getConstant(app::lnf_ids::constants::kSitePanelWidth) : 0;
    EXPECT_EQ(dlg.geometry(), before.adjusted(sitePanel, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Monitors, MaximiseTest,
                         ::testing::Values(MaximiseCase{"both_1024", 1024, true, true, true},
                                           MaximiseCase{"both_1279", 1279, true, true, true},
                                           MaximiseCase{"both_1280", 1280, true, true, false},
                                           MaximiseCase{"siteOnly_1024", 1024, true, false, false},
                                           MaximiseCase{"toolOnly_1024", 1024, false, true, false},
                                           MaximiseCase{"none_1024", 1024, false, false, false}),
                         [](const ::testing::TestParamInfo<MaximiseCase>& param) {
                             return std::string(param.param.name);
                         });

// Showing one side panel on a maximised window of a monitor narrower than 1280 pixels hides the
// other first; a wider monitor, or a window not maximised, keeps both. The restore gives back the
// window with the room of the panels that stayed.
struct ShowPanelCase {
    const char* name;
    int monitorWidth;
    bool maximised;
    bool siteFirst;  // the panel shown before; the other is shown on the maximised window
    bool hidesOther;
};

class ShowPanelTest : public Torvo2DlgTest, public ::testing::WithParamInterface<ShowPanelCase> {
protected:
    ShowPanelTest() : Torvo2DlgTest({0, 0, GetParam().monitorWidth, 1024}) {}
};

TEST_P(ShowPanelTest, ANarrowMonitorHidesTheOtherPanelWhenOneIsShownMaximised) {
    const ShowPanelCase& c = GetParam();
    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(dlg.initDialog());
    const Command first = c.siteFirst ? Command::showSitePanel : Command::showToolPanel;
    const Command then = c.siteFirst ? Command::showToolPanel : Command::showSitePanel;
    dlg.onCommand(commandId(first));
    const QRect before = dlg.geometry();
    if (c.maximised) {
        dlg.onCommand(commandId(Command::maximize));
        ASSERT_TRUE(dlg.isMaximized());
    }

    dlg.onCommand(commandId(then));
    const bool firstShown = !c.hidesOther;
    EXPECT_EQ(c.siteFirst ? dlg.sitePanelVisible() : dlg.toolPanelVisible(), firstShown);
    EXPECT_TRUE(c.siteFirst ? dlg.toolPanelVisible() : dlg.sitePanelVisible());
    EXPECT_EQ(dlg.button(commandId(first))->isVisibleTo(&dlg), !firstShown);
    EXPECT_FALSE(dlg.button(commandId(then))->isVisibleTo(&dlg));

    if (c.maximised) {
        dlg.onCommand(commandId(Command::restore));
        ASSERT_FALSE(dlg.isMaximized());
        const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
        const int site = lnf.getConstant(app::lnf_ids::constants::kSitePanelWidth);
        const int tool = lnf.getConstant(app::lnf_ids::constants::kToolPanelWidth);
        const int added = c.siteFirst ? tool : site;
        const int gone = c.hidesOther ? (c.siteFirst ? site : tool) : 0;
        EXPECT_EQ(dlg.geometry().width(), before.width() + added - gone);
    }
}

INSTANTIATE_TEST_SUITE_P(Monitors, ShowPanelTest,
                         ::testing::Values(ShowPanelCase{"siteAfterTool_1024", 1024, true, false, true},
                                           ShowPanelCase{"toolAfterSite_1024", 1024, true, true, true},
                                           ShowPanelCase{"toolAfterSite_1279", 1279, true, true, true},
                                           ShowPanelCase{"siteAfterTool_1280", 1280, true, false, false},
                                           ShowPanelCase{"toolAfterSite_1280", 1280, true, true, false},
                                           ShowPanelCase{"normalWindow_1024", 1024, false, true, false}),
                         [](const ::testing::TestParamInfo<ShowPanelCase>& param) {
                             return std::string(param.param.name);
                         });

class SmallScreenTest : public Torvo2DlgTest {
protected:
    SmallScreenTest() : Torvo2DlgTest({0, 0, 1280, 600}) {}
};

TEST_F(SmallScreenTest, AScreenBelow1024By620EndsTheStartUpAfterItsBox) {
    Torvo2Dlg& dlg = make();
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(dlg.initDialog());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::error);
    EXPECT_EQ(dlg.control(), nullptr);
}

}  // namespace
}  // namespace monitor
