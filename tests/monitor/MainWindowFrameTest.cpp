// The main window answering: its commands and private messages through their tables, the keys it
// swallows and the hidden sequence, the frame's strip and corner moving and sizing the window by
// hand where the platform declines (offscreen), the bandwidth display on its timer, the
// disconnect question and its system-log row read back by the sqlite3 shell, and the PTZ relay;
// over the kit, with the fake control and the fake timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/Sequence.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/SetupTable.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/oem/Oem.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/PaintableWnd.h"
#include "app/ui/PopupMenu.h"
#include "dialogs/qt/SavingDialog.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainDispatch.h"
#include "monitor/MainFrame.h"
#include "monitor/qt/AudioVolumeController.h"
#include "monitor/qt/DvrPanel.h"
#include "monitor/qt/EventPopuper.h"
#include "monitor/qt/LiveSequencer.h"
#include "monitor/qt/PtzPanel.h"
#include "monitor/qt/ReplicaDialog.h"
#include "monitor/qt/ScreenshotDialog.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// The region of the paint events a widget received.
class PaintWatch final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    QRegion region;
};

class MainWindowFrameTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    MainWindowFrameTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {}

    // The window started on the fake control; with logIn, the administrator's first login from
    // a password file has run, as the window runs it once painted.
    Torvo2Dlg& make(bool logIn = true) {
        testing::parseAdministratorLogin(commandLine, folder.path());
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->endProgram = [this](int status) { ended = status; };
        window->runModal = [this](QDialog& dialog) {
            const auto* shot = dynamic_cast<ScreenshotDialog*>(&dialog);
            modal.push_back(Modal{shot != nullptr ? shot->frameRect().size() : QSize(),
                                  shot != nullptr && shot->saveButton()->isEnabled()});
        };
        if (!realControl) {
            window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        }
        window->grabScreen = grabScreen;
        EXPECT_TRUE(window->initDialog());
        if (logIn) {
            EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
            EXPECT_TRUE(login.requests().empty());
        }
        control.setMaxCameraCount(64);
        control.clearCalls();
        return *window;
    }

    // The window's own timer: its panels number theirs from 256 as well.
    app::testing::FakeTimer* timer(MainTimer id) const {
        for (app::testing::FakeTimer* made : timers.made) {
            if (made->id() == static_cast<int>(id) &&
                (made->window() == nullptr || made->window() == window.get())) {
                return made;
            }
        }
        return nullptr;
    }

    std::vector<std::string> calls(std::string_view prefix) const {
        return control.callsStartingWith(prefix);
    }

    static void mouse(QWidget& target, QEvent::Type type, QPoint local, QPoint global,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(type, QPointF(local), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    std::string text(std::string_view key) const {
        return app::LanguageIdentifier::getInstance().getStringTable().getString(key);
    }

    // Chooses the setup menu's entry once the next command opened the menu, by a click on it; a
    // click on a disabled entry leaves the menu open, which is then closed without a choice.
    // Where the menu showed goes to setupMenuAt.
    void chooseSetupEntry(int index) {
        QTimer::singleShot(0, window.get(), [this, index] {
            app::PopupMenu* menu = window->setupMenu();
            QWidget* shown = menu->window();
            ASSERT_NE(shown, nullptr);
            setupMenuAt = shown->geometry();
            QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, {},
                              menu->getItem(index, true)->rect.center());
            shown->hide();
        });
    }

    // Declared first: the control outlives the window that releases it.
    testing::FakeVelmora control;
    app::testing::FakeTimers timers;
    testing::AppFolder folder{kKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    std::optional<int> ended;
    // The modal dialogs the window ran: the screenshot's frame size and whether Save was enabled.
    struct Modal {
        QSize frame;
        bool canSave = false;
    };
    std::vector<Modal> modal;
    bool realControl = false;  // the screen control of libvelmora.so instead of the fake
    QRect setupMenuAt;
    // The replica's grab of the screen, and the rectangles it was asked for; unset: the screen's.
    ReplicaDialog::Grab grabScreen;
    std::vector<QRect> grabbed;
};

// ---- the tables

TEST_F(MainWindowFrameTest, EveryCommandReachesItsOperationAndTheCommandWithoutAButtonNothing) {
    Torvo2Dlg& dlg = make();
    const auto checked = [&dlg](Command command) {
        app::ImageButton* made = dlg.button(commandId(command));
        if (const auto* radio = dynamic_cast<app::ImageRadioButton*>(made)) {
            return radio->isChecked();
        }
        const auto* check = dynamic_cast<app::ImageCheckButton*>(made);
        return check != nullptr && check->isChecked();
    };
    const auto placeholderShown = [&dlg](const char* name) {
        const auto* panel = dlg.findChild<QWidget*>(QString::fromLatin1(name));
        return panel != nullptr && panel->isVisibleTo(&dlg);
    };
    // What each command leaves behind; a command without a check here fails the test.
    using C = Command;
    std::map<C, std::function<void()>> before{
        {C::close, [&] { boxes.answer(MessageAnswer::no); }},
        {C::connect, [&] { dialogs.answer(testing::ScriptedDialogHost::Dialog::connection, false); }},
        {C::disconnect, [&] { boxes.answer(MessageAnswer::no); }},
        // 16 tiles, camera 20, 64 cameras.
        {C::nextPage,
         [&] {
             dlg.setLayout(3);
             control.setCamera(20);
         }},
        {C::previousPage, [&] { control.setCamera(20); }},
        {C::siteTreeTab, [&] { dlg.setSitePanelVisible(true); }},
        {C::setup,
         [&] {
             chooseSetupEntry(0);
             dialogs.answer(testing::ScriptedDialogHost::Dialog::setup, false);
         }},
    };
    std::map<C, std::function<bool()>> reached{
        {C::close, [&] { return boxes.shown().back().text == text("IDS_CONFIRM_CLOSE") && !ended; }},
        {C::maximize, [&] { return dlg.isMaximized(); }},
        {C::minimize, [&] { return dlg.isMinimized(); }},
        {C::restore, [&] { return !dlg.isMaximized() && !dlg.isMinimized(); }},
        {C::fullScreen, [&] { return calls("FullScreen") == std::vector<std::string>{"FullScreen()"}; }},
        {C::remoteLive, [&] { return checked(C::remoteLive); }},
        {C::remotePlayback, [&] { return checked(C::remotePlayback); }},
        // Playback mode, as the command before left it.
        {C::connect, [&] { return !dialogs.runs().empty() && dialogs.runs().back().mode == 1; }},
        {C::disconnect, [&] { return boxes.shown().back().text == text("IDS_CONFIRM_DISCONNECT"); }},
        {C::setup,
         [&] {
             return !dialogs.runs().empty() &&
                    dialogs.runs().back().dialog == testing::ScriptedDialogHost::Dialog::setup;
         }},
        {C::nextPage, [&] { return control.Camera() == 32; }},
        {C::previousPage, [&] { return control.Camera() == 0; }},
        {C::showSitePanel, [&] { return dlg.sitePanelVisible(); }},
        {C::hideSitePanel, [&] { return !dlg.sitePanelVisible(); }},
        {C::showToolPanel, [&] { return dlg.toolPanelVisible(); }},
        {C::hideToolPanel, [&] { return !dlg.toolPanelVisible(); }},
        {C::siteTreeTab, [&] { return placeholderShown("siteTree") && !placeholderShown("favoriteTree"); }},
        {C::favoriteTreeTab,
         [&] { return placeholderShown("favoriteTree") && !placeholderShown("siteTree"); }},
        {C::discoveredTreeTab,
         [&] { return placeholderShown("discoveredTree") && !placeholderShown("favoriteTree"); }},
        {C::voiceTransmission,
         [&] {
             return calls("setVoiceTransmission") == std::vector<std::string>{"setVoiceTransmission(false)"};
         }},
        {C::ptzTab, [&] { return dlg.selectedToolTab() == 1; }},
        {C::volume,
         [&] {
             const bool shown = dlg.volumePopup()->isVisible();
             dlg.volumePopup()->hide();
             return shown;
         }},
        {C::volumeMuted,
         [&] {
             const bool shown = dlg.volumePopup()->isVisible();
             dlg.volumePopup()->hide();
             return shown;
         }},
        {C::sequence, [&] { return dlg.sequencerRunning() && checked(C::sequence); }},
        {C::screenshot, [&] { return modal.size() == 1 && calls("GetScreenshotEx").size() == 1; }},
        {C::dvrStatusTab, [&] { return dlg.selectedToolTab() == 0; }},
        {C::textInTab, [&] { return dlg.selectedToolTab() == 2; }},
        {C::mapTab, [&] { return dlg.selectedToolTab() == 3; }},
    };
    for (int layout = 0; layout < 8; ++layout) {
        reached[static_cast<C>(commandId(C::layout1) + layout)] = [&dlg, layout, this] {
            return dlg.layoutIndex() == layout && control.Layout() == layout;
        };
    }
    // A search panel shown for the first time asks for its calendar.
    const std::map<C, std::string> calendarRequests{{C::calendarSearch, "RequestRecordingCalendar(0)"},
                                                    {C::eventSearch, "RequestEventCalendar(0)"},
                                                    {C::textInSearch, "RequestTextInCalendar(0)"}};
    for (const auto& [search, request] : calendarRequests) {
        reached[search] = [this, request] {
            return calls("Pause") == std::vector<std::string>{"Pause(0)"} &&
                   calls("Request") == std::vector<std::string>{request};
        };
    }
    // The playback buttons in id order, each from the state the one before left: the jumps and
    // the faster button while stopped ask the control nothing, the plays show the sign board.
    const auto playback = [this](std::size_t plays, std::size_t signBoards, std::size_t pauses) {
        return [this, plays, signBoards, pauses] {
            return calls("Play(").size() == plays && calls("ShowPlaybackSignBoard").size() == signBoards &&
                   calls("Pause").size() == pauses;
        };
    };
    // The calendar panel stands on a day: the plays cover it.
    before[C::goToBeginning] = [this] {
        panels.calendar.currentDateTime = foundation::DateTime(2013, 5, 1, 10, 0, 0);
    };
    reached[C::goToBeginning] = playback(0, 0, 0);
    reached[C::reversePlayFaster] = playback(0, 0, 0);
    reached[C::reversePlay] = playback(1, 1, 0);
    reached[C::reversePlayFast] = playback(1, 1, 0);
    reached[C::stepPrevious] = playback(1, 0, 0);
    reached[C::pause] = playback(0, 0, 1);
    reached[C::stepNext] = playback(1, 0, 0);
    reached[C::play] = playback(1, 1, 0);
    reached[C::playFast] = playback(1, 1, 0);
    reached[C::playFaster] = playback(1, 1, 0);
    reached[C::goToEnd] = playback(0, 0, 0);
    // No storage list yet: the menu has nothing to choose.
    reached[C::storage] = [this] { return control.calls().empty(); };
    // The save menu dismissed: no backup dialog.
    before[C::backup] = [this] {
        QTimer::singleShot(0, window.get(), [this] {
            if (QWidget* shown = window->saveMenu()->window()) {
                shown->hide();
            }
        });
    };
    reached[C::backup] = [this] {
        return dialogs.runs().empty() ||
               dialogs.runs().back().dialog != testing::ScriptedDialogHost::Dialog::backup;
    };
    // The discovered tab, as the tab commands left it: Add, Edit and Remove ask nothing.
    std::size_t asked = 0;
    for (const C tree : {C::treeAdd, C::treeEdit, C::treeRemove}) {
        before[tree] = [this, &asked] { asked = dialogs.runs().size() + boxes.shown().size(); };
        reached[tree] = [this, &asked] { return dialogs.runs().size() + boxes.shown().size() == asked; };
    }

    for (std::uint32_t id = kFirstCommand; id <= kLastCommand; ++id) {
        SCOPED_TRACE(id);
        const auto command = static_cast<C>(id);
        if (const auto prepare = before.find(command); prepare != before.end()) {
            prepare->second();
        }
        control.clearCalls();
        dlg.onCommand(static_cast<int>(id));
        const std::optional<CommandRoute> route = commandRoute(id);
        if (command == C::unused) {
            EXPECT_FALSE(route.has_value());
            EXPECT_TRUE(control.calls().empty());
        } else if (const auto check = reached.find(command); check != reached.end()) {
            EXPECT_TRUE(check->second()) << operationName(route->operation);
        } else {
            ADD_FAILURE() << "no check of what " << operationName(route->operation) << " does";
        }
    }
    EXPECT_EQ(boxes.unanswered(), 0u);
    EXPECT_EQ(dialogs.unanswered(), 0u);
}

TEST_F(MainWindowFrameTest, APageStepBeyondTheCamerasDoesNothing) {
    Torvo2Dlg& dlg = make();
    dlg.setLayout(3);
    control.setCamera(60);
    control.clearCalls();
    dlg.onCommand(commandId(Command::nextPage));
    EXPECT_EQ(control.Camera(), 60);
    EXPECT_TRUE(calls("setCamera").empty());
}

TEST_F(MainWindowFrameTest, EveryPrivateMessageReachesItsOperationAndOthersNothing) {
    Torvo2Dlg& dlg = make();
    control.setCamera(5);
    dialogs.answer(testing::ScriptedDialogHost::Dialog::debug, false);
    // What the messages the window handles itself leave behind; the login runs in its own tests.
    using M = MainMessage;
    const std::string label = "Gate";
    std::map<M, std::pair<std::intptr_t, std::intptr_t>> words{
        {M::hideSearchPanels, {kAllSearchPanels, 0}},
        {M::eventPopupCamera, {9, 1}},
        {M::ptzCommand, {0x4000E, reinterpret_cast<std::intptr_t>(&label)}},
        {M::alarmCommand, {0x20003, 1}},
        {M::backupProgress, {104, 0}},
    };
    const auto ptz = [&dlg] { return dlg.findChild<PtzPanel*>(QStringLiteral("ptzPanel"))->presetLabels(); };
    std::map<M, std::function<bool()>> reached{
        {M::debugDialog, [&] { return dialogs.runs().size() == 1; }},
        {M::hideSearchPanels, [&] { return control.calls().empty(); }},
        {M::eventPopupCamera,
         [&] { return control.Camera() == 9 && dlg.layoutIndex() == 1 && control.Layout() == 1; }},
        {M::ptzCommand,
         [&] {
             return calls("SendPtz") == std::vector<std::string>{"SendPtzPresetCommand(9, 14, 4, \"Gate\")"};
         }},
        {M::alarmCommand,
         [&] { return calls("SendAlarm") == std::vector<std::string>{"SendAlarmCommand(9, 3, true)"}; }},
        {M::alarmReset,
         [&] { return calls("SendAlarm") == std::vector<std::string>{"SendAlarmResetCommand(9)"}; }},
        // Nothing runs: no step; the pop-ups disabled.
        {M::sequenceNextStep, [&] { return control.calls().empty(); }},
        {M::eventPopupEnable, [&] { return !dlg.eventPopuper()->enabled(); }},
        // The backup road's: the saving dialog opens, shows the percent and the result; the
        // cancel reaches the control.
        {M::backupStarted, [&] { return panels.saving->isOpen() && control.calls().empty(); }},
        {M::backupCompleted,
         [&] { return panels.saving->calls.back() == "finish(, true, IDS_MSG_COMPLETED)"; }},
        {M::backupCancel,
         [&] { return calls("CancelBackup") == std::vector<std::string>{"CancelBackup()"}; }},
        // The DVR status panel's poll: one status fetched from the control.
        {M::dvrStatusRequest,
         [&] {
             return calls("GetLiveDvrStatus") == std::vector<std::string>{"GetLiveDvrStatus(9, object)"};
         }},
        {M::backupProgress, [&] { return panels.saving->progress == std::vector<int>{100}; }},
        {M::ptzPresetLabels,
         [&] {
             return calls("GetLivePtzPresetLabels") ==
                        std::vector<std::string>{"GetLivePtzPresetLabels(9, object)"} &&
                    ptz().size() == 16;
         }},
    };
    // A request without its item or path, and a pop-up while pop-ups are off, reach the control
    // with nothing.
    for (const M quiet :
         {M::connectSite, M::connectFavorite, M::connectDiscoveredSite, M::connectNotifiedSite,
          M::connectSiteCamera, M::connectDiscoveredSiteCamera, M::sequenceSite, M::sequenceFavorite,
          M::openBackupFile, M::openStorage, M::eventPopupSiteCamera}) {
        reached[quiet] = [&] { return control.calls().empty(); };
    }
    for (const MessageRoute& route : messageRoutes()) {
        SCOPED_TRACE(messageId(route.message));
        if (route.message == M::login) {
            continue;
        }
        const auto [wParam, lParam] = words.count(route.message) != 0
                                          ? words[route.message]
                                          : std::pair<std::intptr_t, std::intptr_t>{};
        control.clearCalls();
        platform::UiMessage message{messageId(route.message), wParam, lParam, nullptr};
        dlg.handleMessage(message);
        if (const auto check = reached.find(route.message); check != reached.end()) {
            EXPECT_TRUE(check->second()) << operationName(route.operation);
        } else {
            ADD_FAILURE() << "no check of what " << operationName(route.operation) << " does";
        }
    }
    // The numbers between that belong to other windows, and one no window uses.
    for (const std::uint32_t offset : {259u, 262u, 268u, 270u, 281u, 288u}) {
        control.clearCalls();
        platform::UiMessage message{platform::kWmUser + offset, 1, 1, nullptr};
        dlg.handleMessage(message);
        EXPECT_TRUE(control.calls().empty()) << offset;
    }
}

TEST_F(MainWindowFrameTest, APtzCommandOtherThanThePresetsCarriesItsArgument) {
    Torvo2Dlg& dlg = make();
    control.setCamera(2);
    platform::UiMessage message{messageId(MainMessage::ptzCommand), 0x10002, 0, nullptr};
    dlg.handleMessage(message);
    EXPECT_EQ(calls("SendPtz"), std::vector<std::string>{"SendPtzCommand(2, 2, 1)"});
}

TEST_F(MainWindowFrameTest, TheToolTabsShowTheDvrAndPtzPanelsAndTheirMessagesReachTheWindow) {
    Torvo2Dlg& dlg = make();
    dlg.setToolPanelVisible(true);
    auto* dvr = dlg.findChild<DvrPanel*>(QStringLiteral("dvrPanel"));
    auto* ptz = dlg.findChild<PtzPanel*>(QStringLiteral("ptzPanel"));
    ASSERT_NE(dvr, nullptr);
    ASSERT_NE(ptz, nullptr);
    dlg.onCommand(commandId(Command::dvrStatusTab));
    EXPECT_TRUE(dvr->isVisibleTo(&dlg));
    EXPECT_FALSE(ptz->isVisibleTo(&dlg));
    dlg.onCommand(commandId(Command::ptzTab));
    EXPECT_TRUE(ptz->isVisibleTo(&dlg));
    EXPECT_FALSE(dvr->isVisibleTo(&dlg));
    EXPECT_EQ(ptz->geometry(), dvr->geometry());

    // A click on the up button moves the selected camera one step through the window.
    control.setCamera(3);
    ptz->setEnabled(true);
    QWidget* up = ptz->button(290);
    QTest::mouseClick(up, Qt::LeftButton, {}, QPoint(up->width() / 2, up->height() / 2));
    EXPECT_EQ(calls("SendPtz"), std::vector<std::string>{"SendPtzCommand(3, 2, 0)"});
}

// The DVR and PTZ panels draw in panel coordinates out to x 299 (the dotted line; the site box
// 287 wide from x 10; the right steering button at 197): the kit's tool-panel rectangle holds
// that, and the window's tool band holds the rectangle.
TEST_F(MainWindowFrameTest, TheToolBandHoldsTheDvrAndPtzPanelsDrawing) {
    Torvo2Dlg& dlg = make();
    dlg.setToolPanelVisible(true);
    auto* dvr = dlg.findChild<DvrPanel*>(QStringLiteral("dvrPanel"));
    auto* ptz = dlg.findChild<PtzPanel*>(QStringLiteral("ptzPanel"));
    ASSERT_NE(dvr, nullptr);
    ASSERT_NE(ptz, nullptr);
    constexpr int kRightmostDrawn = 299;
    EXPECT_GT(dvr->width(), kRightmostDrawn);
    EXPECT_EQ(ptz->geometry(), dvr->geometry());
    for (int id = PtzPanel::kFirstSteering; id <= 301; ++id) {
        const QWidget* button = ptz->button(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_LT(button->geometry().right(), ptz->width()) << id;
    }
    EXPECT_LT(dvr->geometry().right(), dlg.width());
}

// A window as wide as its screen has no room to grow: the panels take the screen's room, and
// hiding them gives it back with the window where it was; maximised, the restored rectangle
// stays on the screen the same way.
TEST_F(MainWindowFrameTest, BothPanelsKeepTheWindowOnItsScreenNormalOrMaximised) {
    Torvo2Dlg& dlg = make();
    const QRect screenWide(0, 0, 1920, 1000);
    const QRect screen(0, 0, 1920, 1200);
    dlg.setGeometry(screenWide);
    ASSERT_EQ(dlg.geometry(), screenWide);
    // Each panel shown or hidden twice: again as it is leaves the window alone (the settings
    // listener re-applies both).
    const std::function<void()> steps[] = {
        [&dlg] { dlg.setSitePanelVisible(true); },  [&dlg] { dlg.setToolPanelVisible(true); },
        [&dlg] { dlg.setSitePanelVisible(true); },  [&dlg] { dlg.setSitePanelVisible(false); },
        [&dlg] { dlg.setToolPanelVisible(false); }, [&dlg] { dlg.setToolPanelVisible(false); },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        EXPECT_TRUE(screen.contains(dlg.geometry())) << dlg.geometry().x() << "+" << dlg.geometry().width();
        EXPECT_EQ(dlg.geometry(), screenWide);
    }

    // Maximised, both panels shown, then restored: the window comes back on the screen.
    dlg.setGeometry(QRect(100, 50, 1700, 900));
    dlg.onCommand(commandId(Command::maximize));
    ASSERT_TRUE(dlg.isMaximized());
    dlg.setSitePanelVisible(true);
    dlg.setToolPanelVisible(true);
    dlg.onCommand(commandId(Command::restore));
    ASSERT_FALSE(dlg.isMaximized());
    EXPECT_EQ(dlg.geometry(), QRect(0, 50, 1920, 900));
    dlg.setSitePanelVisible(false);
    dlg.setToolPanelVisible(false);
    EXPECT_TRUE(screen.contains(dlg.geometry()));
    EXPECT_EQ(dlg.geometry(), QRect(200, 50, 1700, 900));
}

TEST_F(MainWindowFrameTest, HidingTheSearchPanelsUnchecksTheirButtonsAndEnablesTheControl) {
    Torvo2Dlg& dlg = make();
    const auto checked = [&dlg](Command command) {
        return dynamic_cast<app::ImageRadioButton*>(dlg.button(commandId(command)))->isChecked();
    };
    dlg.setButtonChecked(Command::eventSearch, true);
    platform::UiMessage others{messageId(MainMessage::hideSearchPanels),
                               kCalendarSearchPanel | kTextInSearchPanel, 0, nullptr};
    dlg.handleMessage(others);
    EXPECT_TRUE(checked(Command::eventSearch));
    platform::UiMessage event{messageId(MainMessage::hideSearchPanels), kEventSearchPanel, 0, nullptr};
    dlg.handleMessage(event);
    EXPECT_FALSE(checked(Command::eventSearch));
}

TEST_F(MainWindowFrameTest, ControlNoticesReachTheTreeButtonsOrTheSearchPanelsRelayAndOthersNothing) {
    Torvo2Dlg& dlg = make();
    app::ImageButton* add = dlg.button(commandId(Command::treeAdd));
    struct Case {
        int id;
        int code;
        bool treeButtons;     // updateTreeButtons ran: Add enabled again for the administrator
        const char* relayed;  // the search panels' relay: the control's request, or none
    };
    const Case cases[] = {
        {2303, 258, false, nullptr},
        {2304, 258, false, "RequestRecordingCalendar(0)"},
        {2305, 515, false, "RequestEventCalendar(0)"},
        {2306, 771, false, "RequestTextInCalendar(0)"},
        // A code of another panel is no request.
        {2305, 258, false, nullptr},
        {2307, 256, true, nullptr},
        {2308, 256, true, nullptr},
        {2309, 256, false, nullptr},
        {2310, 256, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        add->setEnabled(false);
        control.clearCalls();
        app::NotifyEvent changed(add, c.id, c.code);
        QApplication::sendEvent(&dlg, &changed);
        EXPECT_EQ(add->isEnabled(), c.treeButtons);
        EXPECT_EQ(calls("Request"),
                  c.relayed != nullptr ? std::vector<std::string>{c.relayed} : std::vector<std::string>{});
    }
}

// ---- the display settings and the edition

TEST_F(MainWindowFrameTest, TheAlphaOfTheDisplaySettingsReachesTheBlenderOfTheSavingDialog) {
    Torvo2Dlg& dlg = make();
    // The start-up applied the stored setting, blending on.
    EXPECT_EQ(blender.alpha(), 204);
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    dialogs::SavingDialog saving(&dlg, loop, boxes, texts, blender);
    QDialog* shown = saving.open();
    app::Setup& setup = app::Setup::getInstance();
    struct Case {
        bool blending;
        std::uint8_t alpha;
    };
    for (const Case c : {Case{false, 255}, Case{true, 204}}) {
        SCOPED_TRACE(c.blending);
        {
            app::SetupTransaction write = setup.begin();
            setup.table().setBool("display/AlphaBlending", c.blending);
            write.commit();
        }
        setup.notifyListeners(app::Setup::kDisplay);
        EXPECT_EQ(blender.alpha(), c.alpha);
        EXPECT_EQ(control.AlphaBlending(), c.alpha);
        ASSERT_TRUE(layering->last.contains(shown));
        EXPECT_EQ(layering->last.at(shown).layered, c.blending);
        EXPECT_EQ(layering->last.at(shown).alpha, c.alpha);
    }
}

// An edition of the kit's look, named in its Lnf.xml, whose map switch is as given.
struct EditionCase {
    const char* oem;
    bool map;
};

class MapTabTest : public MainWindowFrameTest, public ::testing::WithParamInterface<EditionCase> {
protected:
    MapTabTest() {
        const std::filesystem::path look = folder.path() / "lnf" / "default" / "Lnf.xml";
        std::ifstream in(look);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string kitEdition = "oem=\"BLANK11\"";
        const std::size_t at = xml.find(kitEdition);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
            xml.replace(at, kitEdition.size(), std::string("oem=\"") + GetParam().oem + "\"");
        }
        std::ofstream(look, std::ios::trunc) << xml;
    }
    // An edition changes the process's settings defaults; the tests after this one keep the kit's.
    ~MapTabTest() override { app::SetupDefaults::process() = _defaults; }

private:
    const app::SetupDefaults _defaults = app::SetupDefaults::process();
};

TEST_P(MapTabTest, TheMapTabShowsWithTheToolPanelOnlyInAnEditionWithTheMap) {
    Torvo2Dlg& dlg = make();
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    ASSERT_NE(oem, nullptr);
    ASSERT_EQ(oem->hasMapPanel(), GetParam().map);
    const auto shown = [&dlg](Command tab) { return dlg.button(commandId(tab))->isVisibleTo(&dlg); };
    // Every way the tool panel is shown: itself, its tabs, the audio notice that shows both panels
    // again, a maximise and a restore.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"shown", [&dlg] { dlg.setToolPanelVisible(true); }},
        {"text-in tab", [&dlg] { dlg.onCommand(commandId(Command::textInTab)); }},
        {"audio notice", [] { app::Setup::getInstance().notifyListeners(app::Setup::kAudio); }},
        {"maximised", [&dlg] { dlg.onCommand(commandId(Command::maximize)); }},
        {"restored", [&dlg] { dlg.onCommand(commandId(Command::restore)); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_TRUE(dlg.toolPanelVisible());
        EXPECT_TRUE(shown(Command::ptzTab));
        EXPECT_EQ(shown(Command::mapTab), GetParam().map);
    }
    dlg.setToolPanelVisible(false);
    EXPECT_FALSE(shown(Command::mapTab));
}

INSTANTIATE_TEST_SUITE_P(Editions, MapTabTest,
                         ::testing::Values(EditionCase{"BLANK11", true}, EditionCase{"RUV", false}),
                         [](const ::testing::TestParamInfo<EditionCase>& edition) {
                             return std::string(edition.param.oem);
                         });

// ---- disconnect

TEST_F(MainWindowFrameTest, DisconnectWritesItsSystemLogRowOnlyWhenTheUserAgreed) {
    Torvo2Dlg& dlg = make();
    const std::string systemLog = (folder.path() / "system.log").string();
    const std::string count = "SELECT count(*) FROM log WHERE type = 74;";
    boxes.answer(MessageAnswer::no);
    dlg.onCommand(commandId(Command::disconnect));
    EXPECT_TRUE(calls("Disconnect").empty());
    EXPECT_EQ(sqliteShell(systemLog, count), "0");

    boxes.answer(MessageAnswer::yes);
    dlg.onCommand(commandId(Command::disconnect));
    EXPECT_EQ(calls("Disconnect"), (std::vector<std::string>{"DisconnectLiveAll(true, 5000)",
                                                             "DisconnectPlaybackAll(true, 5000)"}));
    EXPECT_EQ(sqliteShell(systemLog, count), "1");
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].icon, MessageIcon::question);
    EXPECT_EQ(boxes.shown()[1].buttons, MessageButtons::yesNo);
    EXPECT_EQ(boxes.shown()[1].text, text("IDS_CONFIRM_DISCONNECT"));
}

// ---- the setup menu

TEST_F(MainWindowFrameTest, TheSetupMenuOpensBelowItsButtonAndRunsTheProgramsSetup) {
    Torvo2Dlg& dlg = make();
    const app::ImageButton* setup = dlg.button(commandId(Command::setup));
    chooseSetupEntry(0);
    dialogs.answer(testing::ScriptedDialogHost::Dialog::setup, true);
    dlg.onCommand(commandId(Command::setup));
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.runs()[0].dialog, testing::ScriptedDialogHost::Dialog::setup);
    // Its top-left corner at the button's bottom-right, unless it would cross the screen's
    // right edge (the platform's screen, which may be narrower than the window's).
    const QPoint corner = setup->mapToGlobal(QPoint(setup->width(), setup->height()));
    EXPECT_EQ(setupMenuAt.top(), corner.y());
    const QScreen* screen = QGuiApplication::screenAt(setupMenuAt.center());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(setupMenuAt.left(), std::min(corner.x(), screen->geometry().right() + 1 - setupMenuAt.width()));
    EXPECT_EQ(dlg.setupMenu()->window(), nullptr);
}

TEST_F(MainWindowFrameTest, RemoteSetupAsksForARecorderConnectsTheCamerasOrRefusesAPortPast65535) {
    using Dialog = testing::ScriptedDialogHost::Dialog;
    Torvo2Dlg& dlg = make();
    // Nothing on the camera: the connection dialog in its remote-setup mode.
    chooseSetupEntry(1);
    dialogs.answer(Dialog::connection, false);
    dlg.onCommand(commandId(Command::setup));
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.runs()[0].dialog, Dialog::connection);
    EXPECT_EQ(dialogs.runs()[0].mode, 2);

    // A connected recorder whose setup port would be 65536: said on the screen, and no session.
    control.setResult("Connected", 1);
    control.setSiteInfo(control.Camera(),
                        {"Yard", "127.0.0.1", static_cast<std::int16_t>(-2), 0, "Door", ""});
    chooseSetupEntry(1);
    dlg.onCommand(commandId(Command::setup));
    EXPECT_TRUE(calls("ConnectSetup").empty());
    const std::string notFound = text("IDS_REMOTE_SITE_NOT_FOUND");
    ASSERT_FALSE(notFound.empty());
    const std::vector<std::string> shown = calls("ShowMessage");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(notFound), std::string::npos) << shown[0];

    // A connected recorder nobody knows: after its login, a session on its setup port, and the
    // entry still offered while it runs (choosing it again ends the session).
    control.setSiteInfo(control.Camera(), {"Yard", "127.0.0.1", 9000, 0, "Door", ""});
    chooseSetupEntry(1);
    login.answer(LoginAnswer{"owner", "owned"});
    dlg.onCommand(commandId(Command::setup));
    const std::vector<std::string> setups = calls("ConnectSetup");
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_NE(setups[0].find("\"127.0.0.1\", 9002, \"owner\""), std::string::npos) << setups[0];
    EXPECT_EQ(calls("ShowMessage").size(), 1u);
    const app::PopupMenuItem* remoteSetup = dlg.setupMenu()->getItem(1, true);
    ASSERT_NE(remoteSetup, nullptr);
    EXPECT_EQ(remoteSetup->flags & app::PopupMenuItem::disabled, 0);
    EXPECT_TRUE(dlg.remoteSetupOpen());
    EXPECT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.unanswered(), 0u);
}

// The tool panel's four tabs are images alone: each names its panel in the current language.
TEST_F(MainWindowFrameTest, TheToolPanelsTabsSayWhichPanelTheyShow) {
    Torvo2Dlg& dlg = make();
    const std::pair<Command, std::string_view> tabs[] = {{Command::ptzTab, "IDS_PTZ"},
                                                         {Command::dvrStatusTab, "IDS_DVR"},
                                                         {Command::textInTab, "IDS_TEXT_IN"},
                                                         {Command::mapTab, "IDS_GPS"}};
    for (const auto& [tab, key] : tabs) {
        SCOPED_TRACE(key);
        const QWidget* button = dlg.button(static_cast<int>(commandId(tab)));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(text(key).empty());
        EXPECT_EQ(button->toolTip().toStdString(), text(key));
    }
}

// Every way out of a remote setup session the operator has: Escape (wherever the focus is in
// the window), the setup menu's entry again and a change of mode each close the session on the
// control with the bounded wait, once; with no session open none of them touches the setup.
TEST_F(MainWindowFrameTest, EscapeTheMenuEntryAgainAndAModeChangeEachEndRemoteSetup) {
    Torvo2Dlg& dlg = make();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const auto openSession = [&] {
        app::ConnectionSiteItem item;
        item._site.setName("Gate");
        item._site.setAddress("127.0.0.1");
        item._site.setPorts(9000, 9001, 9002);
        item._site.setAccount("owner", "owned", true);
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::remoteSetup), nullptr};
        dlg.handleMessage(request);
    };
    struct Way {
        const char* name;
        std::function<void()> take;
    };
    const std::vector<Way> ways{
        {"Escape on the window", [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }},
        {"Escape on the focused control",
         [&] {
             QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dlg;
             QTest::keyClick(focus, Qt::Key_Escape);
         }},
        {"the menu entry again",
         [&] {
             chooseSetupEntry(1);
             dlg.onCommand(commandId(Command::setup));
         }},
        {"playback mode", [&] { dlg.onCommand(commandId(Command::remotePlayback)); }},
        {"live mode", [&] { dlg.onCommand(commandId(Command::remoteLive)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Without a session: nothing to end, and the menu entry starts one as before.
        control.clearCalls();
        if (std::string_view(way.name).starts_with("Escape")) {
            way.take();
            EXPECT_TRUE(calls("DisconnectSetup").empty());
        }
        openSession();
        ASSERT_EQ(calls("ConnectSetup").size(), 1u);
        ASSERT_TRUE(dlg.remoteSetupOpen());
        way.take();
        EXPECT_EQ(calls("DisconnectSetup"), std::vector<std::string>{"DisconnectSetup(true, 5000)"});
        EXPECT_FALSE(dlg.remoteSetupOpen());
        // The control's report of the end: the operator's own, so nothing is said.
        dlg.onSetupDisconnected("Gate", "127.0.0.1", "", velmora::vlmDisconnectUserRequest, 0);
        // Once ended, the entry starts a session again (here the connection dialog, declined).
        const bool entry = std::string_view(way.name) == "the menu entry again";
        const std::size_t runs = dialogs.runs().size();
        if (entry) {
            dialogs.answer(testing::ScriptedDialogHost::Dialog::connection, false);
        }
        way.take();
        EXPECT_EQ(calls("DisconnectSetup").size(), 1u);
        EXPECT_EQ(dialogs.runs().size(), runs + (entry ? 1u : 0u));
        EXPECT_EQ(dialogs.unanswered(), 0u);
    }
    EXPECT_TRUE(calls("ShowMessage").empty());

    // A session the recorder ended (its screen never came) needs no way out, and says why.
    control.clearCalls();
    openSession();
    dlg.onSetupDisconnected("Gate", "127.0.0.1", "", velmora::vlmDisconnectSessionNoResponse, 0);
    EXPECT_FALSE(dlg.remoteSetupOpen());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(calls("DisconnectSetup").empty());
    const std::string said = "Gate: " + text("IDS_REMOTE_SITE_NO_RESPONSE");
    EXPECT_EQ(calls("ShowMessage"), std::vector<std::string>{"ShowMessage(\"" + said + "\", 3500)"});
}

// ---- window modes

// What a widget went through, in order: shown, hidden, a window-state change.
class StateEvents final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const std::string name = watched->objectName().toStdString();
        if (event->type() == QEvent::Show) {
            seen.push_back(name + " shown");
        } else if (event->type() == QEvent::Hide) {
            seen.push_back(name + " hidden");
        } else if (event->type() == QEvent::WindowStateChange) {
            seen.push_back(name + " state");
        }
        return false;
    }
    std::vector<std::string> seen;
};

TEST_F(MainWindowFrameTest, AWindowModeChangeHappensUnderAReplicaOfTheWholeMonitor) {
    grabScreen = [this](const QRect& rect) {
        grabbed.push_back(rect);
        QPixmap picture(rect.size());
        picture.fill(Qt::green);
        return picture;
    };
    Torvo2Dlg& dlg = make();
    auto* replica = dlg.findChild<ReplicaDialog*>(QStringLiteral("replica"));
    ASSERT_NE(replica, nullptr);
    EXPECT_FALSE(replica->isVisible());
    dlg.setObjectName(QStringLiteral("window"));
    StateEvents events;
    replica->installEventFilter(&events);
    dlg.installEventFilter(&events);
    grabbed.clear();

    for (const Command command : {Command::maximize, Command::restore}) {
        SCOPED_TRACE(commandId(command));
        events.seen.clear();
        dlg.onCommand(commandId(command));
        EXPECT_EQ(grabbed, std::vector<QRect>{QRect(0, 0, 1920, 1200)});
        EXPECT_EQ(events.seen, (std::vector<std::string>{"replica shown", "window state", "replica hidden"}));
        EXPECT_FALSE(replica->isVisible());
        grabbed.clear();
    }
    EXPECT_TRUE(dlg.button(commandId(Command::maximize))->isVisibleTo(&dlg));

    // Minimising only minimises.
    dlg.onCommand(commandId(Command::minimize));
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_TRUE(grabbed.empty());
}

// ---- the sequencer and the pop-ups

// The window with three stored sequence entries and nothing connected.
class WindowSequenceTest : public MainWindowFrameTest {
protected:
    Torvo2Dlg& makeWithSequence() {
        Torvo2Dlg& dlg = make();
        // A stored site, and a favorite of one of its cameras.
        app::Site site(entries[0].getTarget());
        site.setName("Gate");
        site.setAddress("127.0.0.1");
        site.setPorts(9000, 9001, 9002);
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        app::Favorite favorite(entries[1].getTarget());
        favorite.setTile(0, site.getId(), 2);
        EXPECT_TRUE(app::FavoriteContainer::getInstance().add(std::make_unique<app::Favorite>(favorite)));
        EXPECT_TRUE(app::SequenceContainer::getInstance().setAll(entries));
        control.setResult("ConnectedAny", 0);
        control.setResult("ConnectingAny", 0);
        return dlg;
    }
    // The steps the sequencer sent to the window, by their operations' names: each connects its
    // site's or favorite's first tile, the favorite's with site data 2. While the sequencer runs
    // no login is asked.
    std::vector<std::string> steps() const {
        std::vector<std::string> sent;
        for (const std::string& line : control.callsStartingWith("SetLiveCamera(0, ")) {
            sent.push_back(line.ends_with(", 2)") ? "onSequenceFavorite" : "onSequenceSite");
        }
        EXPECT_TRUE(login.requests().empty());
        return sent;
    }
    bool sequenceChecked() const {
        return dynamic_cast<app::ImageCheckButton*>(window->button(commandId(Command::sequence)))
            ->isChecked();
    }

    const foundation::UniqueID siteId;
    std::vector<app::Sequence> entries{{app::Sequence::kSite, siteId},
                                       {app::Sequence::kFavorite, foundation::UniqueID()},
                                       {app::Sequence::kSite, siteId}};
};

TEST_F(WindowSequenceTest, TheSequenceCommandStartsAndStopsTheSequenceOnTheSequencersTimer) {
    Torvo2Dlg& dlg = makeWithSequence();
    dlg.onCommand(commandId(Command::sequence));
    EXPECT_TRUE(dlg.sequencerRunning());
    EXPECT_TRUE(sequenceChecked());
    EXPECT_FALSE(control.Reconnectable());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(steps(), std::vector<std::string>{"onSequenceSite"});

    // Timer 256 reaches the sequencer through the window: with nothing connected it steps.
    app::testing::FakeTimer* sequencer = timer(MainTimer::sequencer);
    ASSERT_NE(sequencer, nullptr);
    dlg.sequencer()->startTimer(10000);
    ASSERT_TRUE(sequencer->tick());
    EXPECT_EQ(steps(), (std::vector<std::string>{"onSequenceSite", "onSequenceFavorite"}));
    // With a connection it disconnects every live camera without waiting and takes no step.
    control.setResult("ConnectedAny", 1);
    dlg.sequencer()->startTimer(10000);
    ASSERT_TRUE(sequencer->tick());
    EXPECT_EQ(calls("DisconnectLiveAll"), std::vector<std::string>{"DisconnectLiveAll(false, 0)"});
    EXPECT_EQ(steps().size(), 2u);
    // WM_USER+275 takes the next step while it runs.
    platform::UiMessage next{messageId(MainMessage::sequenceNextStep), 0, 0, nullptr};
    dlg.handleMessage(next);
    EXPECT_EQ(steps(), (std::vector<std::string>{"onSequenceSite", "onSequenceFavorite", "onSequenceSite"}));

    dlg.onCommand(commandId(Command::sequence));
    EXPECT_FALSE(dlg.sequencerRunning());
    EXPECT_FALSE(sequenceChecked());
    EXPECT_FALSE(sequencer->isActive());
    EXPECT_TRUE(control.Reconnectable());
    // Stopped, +275 takes no step.
    dlg.handleMessage(next);
    EXPECT_EQ(steps().size(), 3u);
}

TEST_F(WindowSequenceTest, DisconnectWhileTheSequenceRunsAsksToStopItAndDisconnectsEitherWay) {
    Torvo2Dlg& dlg = makeWithSequence();
    const std::string systemLog = (folder.path() / "system.log").string();
    const std::string count = "SELECT count(*) FROM log WHERE type = 74;";
    for (const MessageAnswer answer : {MessageAnswer::no, MessageAnswer::yes}) {
        SCOPED_TRACE(answer == MessageAnswer::yes ? "yes" : "no");
        dlg.onCommand(commandId(Command::sequence));
        ASSERT_TRUE(dlg.sequencerRunning());
        control.clearCalls();
        boxes.answer(answer);
        dlg.onCommand(commandId(Command::disconnect));
        EXPECT_EQ(boxes.shown().back().text, text("IDS_CONFIRM_STOP_SEQUENCE"));
        EXPECT_EQ(dlg.sequencerRunning(), answer == MessageAnswer::no);
        EXPECT_EQ(calls("DisconnectLiveAll(true").size(), 1u);
        if (dlg.sequencerRunning()) {
            dlg.onCommand(commandId(Command::sequence));
        }
    }
    EXPECT_EQ(sqliteShell(systemLog, count), "2");
}

TEST_F(WindowSequenceTest, TheClosesStopLeavesTheSequenceButtonAlone) {
    Torvo2Dlg& dlg = makeWithSequence();
    dlg.onCommand(commandId(Command::sequence));
    boxes.answer(MessageAnswer::yes);
    dlg.onCommand(commandId(Command::close));
    EXPECT_FALSE(dlg.sequencerRunning());
    EXPECT_TRUE(sequenceChecked());
}

TEST_F(MainWindowFrameTest, TheEventPopupRestoresOnTimer258AndALayoutOrPageCommandCancelsIt) {
    Torvo2Dlg& dlg = make();
    dlg.setEventPopupPeriod(10000);
    platform::UiMessage enable{messageId(MainMessage::eventPopupEnable), 1, 0, nullptr};
    dlg.handleMessage(enable);
    ASSERT_TRUE(dlg.eventPopuper()->enabled());
    EXPECT_EQ(dlg.eventPopuper()->duration(), 10000);
    app::testing::FakeTimer* popup = timer(MainTimer::eventPopup);
    ASSERT_NE(popup, nullptr);

    // Timer 258 posts +261 with the saved camera and layout, which the window shows.
    dlg.eventPopuper()->popup(5, 2, 4);
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    EXPECT_EQ(control.Camera(), 5);
    EXPECT_EQ(dlg.layoutIndex(), 0);
    ASSERT_TRUE(popup->tick());
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    EXPECT_EQ(control.Camera(), 2);
    EXPECT_EQ(dlg.layoutIndex(), 4);

    for (const int chosen : {layoutButtonCommand(1), static_cast<int>(commandId(Command::nextPage))}) {
        SCOPED_TRACE(chosen);
        dlg.eventPopuper()->popup(7, 2, 4);
        ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
        ASSERT_TRUE(popup->isActive());
        dlg.onCommand(chosen);
        EXPECT_FALSE(popup->isActive());
        EXPECT_FALSE(dlg.eventPopuper()->showing());
    }
    // Disabling by +286 stops further pop-ups.
    platform::UiMessage disable{messageId(MainMessage::eventPopupEnable), 0, 0, nullptr};
    dlg.handleMessage(disable);
    EXPECT_FALSE(dlg.eventPopuper()->enabled());
}

TEST_F(MainWindowFrameTest, TheVolumeCommandOpensThePopupBelowTheVolumeButtonWithTheStoredValues) {
    Torvo2Dlg& dlg = make();
    dlg.show();
    dlg.onCommand(commandId(Command::volume));
    AudioVolumeController* volume = dlg.volumePopup();
    ASSERT_TRUE(volume->isVisible());
    const QWidget& button = *dlg.button(commandId(Command::volume));
    const QRect onScreen(button.mapToGlobal(QPoint(0, 0)), button.size());
    EXPECT_EQ(volume->pos(), AudioVolumeController::placeBelow(onScreen, volume->width()));
    volume->hide();
}

TEST_F(MainWindowFrameTest, AFailedScreenshotOpensTheDialogWithoutAPictureToSave) {
    Torvo2Dlg& dlg = make();
    // The window's modal runs go through runModal, so the command returns.
    control.setScreenshot({}, "no picture");
    control.setResult("GetScreenshotEx", 0);
    dlg.onCommand(commandId(Command::screenshot));
    ASSERT_EQ(modal.size(), 1u);
    EXPECT_FALSE(modal[0].canSave);
}

// ---- keys

TEST_F(MainWindowFrameTest, EscapeAndEnterLeaveTheWindowOpen) {
    Torvo2Dlg& dlg = make();
    QWidget* focus = dlg.button(commandId(Command::connect));
    focus->setFocus();
    for (QWidget* target : {static_cast<QWidget*>(&dlg), focus}) {
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(ended.has_value());
}

TEST_F(MainWindowFrameTest, TheHiddenKeysOpenTheDebugDialogOnlyWhenTypedWholeAndOnlyAfterALogin) {
    Torvo2Dlg& dlg = make(false);
    ASSERT_EQ(loop.pending(), 1u);  // the login
    const auto type = [&dlg](std::vector<Qt::Key> keys) {
        for (const Qt::Key key : keys) {
            QTest::keyClick(&dlg, key);
        }
    };
    // Before the login the message comes, and opens nothing.
    type({Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12});
    ASSERT_EQ(loop.pending(), 2u);
    while (loop.pumpOne(std::chrono::milliseconds(0))) {
    }
    EXPECT_TRUE(dialogs.runs().empty());

    // A key between, or the first key twice, starts over.
    type({Qt::Key_F9, Qt::Key_F10, Qt::Key_X, Qt::Key_F11, Qt::Key_F12});
    type({Qt::Key_F9, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12});
    EXPECT_EQ(loop.pending(), 0u);

    // Typed whole into a child with the focus, it opens the dialog once.
    QWidget* focus = dlg.button(commandId(Command::connect));
    focus->setFocus();
    for (const Qt::Key key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12}) {
        QTest::keyClick(focus, key);
    }
    ASSERT_EQ(loop.pending(), 1u);
    dialogs.answer(testing::ScriptedDialogHost::Dialog::debug, true);
    ASSERT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.runs()[0].dialog, testing::ScriptedDialogHost::Dialog::debug);
}

// ---- moving and sizing

TEST_F(MainWindowFrameTest, TheHotAreasAreTheLooksStripAndCornerAndNoneWhileMaximised) {
    Torvo2Dlg& dlg = make();
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const QImage* strip = lnf.getImage(app::lnf_ids::images::kFrameTopLeft);
    const QImage* corner = lnf.getImage(app::lnf_ids::images::kFrameBottomRight);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(corner, nullptr);
    const FrameHotAreas areas = dlg.hotAreas();
    EXPECT_EQ(areas.stripHeight, strip->height());
    EXPECT_EQ(areas.corner.width, corner->width());
    EXPECT_EQ(areas.corner.height, corner->height());
    EXPECT_GT(areas.stripHeight, 0);
}

class FrameDragTest : public MainWindowFrameTest {
protected:
    // A drag by travel from local, pressed and moved; released unless told.
    void drag(QPoint local, QPoint travel, bool release = true) {
        Torvo2Dlg& dlg = *window;
        ASSERT_EQ(dlg.childAt(local), nullptr) << "a child covers the frame there";
        const QPoint start = dlg.mapToGlobal(local);
        mouse(dlg, QEvent::MouseButtonPress, local, start);
        mouse(dlg, QEvent::MouseMove, local + travel / 2, start + travel / 2);
        mouse(dlg, QEvent::MouseMove, local + travel, start + travel);
        QCoreApplication::processEvents();
        if (release) {
            mouse(dlg, QEvent::MouseButtonRelease, local + travel, start + travel, Qt::NoButton);
        }
    }
    QPoint strip() const { return {400, window->hotAreas().stripHeight / 2}; }
    QPoint corner() const { return {window->width() - 3, window->height() - 3}; }
    std::vector<std::string> movingSizing() const { return calls("WindowMovingSizing"); }

    const std::vector<std::string> oneDrag{"WindowMovingSizing(true)", "WindowMovingSizing(false)"};
};

TEST_F(FrameDragTest, ADragOnTheStripMovesTheWindowByTheMousesTravel) {
    Torvo2Dlg& dlg = make();
    ASSERT_FALSE(dlg.windowHandle()->startSystemMove()) << "offscreen: the hand-driven path";
    const QPoint before = dlg.pos();
    drag(strip(), {120, 45});
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.pos(), before + QPoint(120, 45));
    EXPECT_EQ(movingSizing(), oneDrag);
    EXPECT_FALSE(calls("WindowPosChanged").empty());
    EXPECT_FALSE(dlg.movingSizing());

    control.clearCalls();
    drag(strip(), {-20, 10});
    EXPECT_EQ(movingSizing(), oneDrag);
}

TEST_F(FrameDragTest, ADragOnTheCornerResizesTheWindowButNotBelowItsSmallest) {
    Torvo2Dlg& dlg = make();
    const QSize designed(dlg.designed().width, dlg.designed().height);
    EXPECT_EQ(dlg.minimumSize(), designed);
    const QPoint topLeft = dlg.pos();
    drag(corner(), {100, 50});
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), designed + QSize(100, 50));
    EXPECT_EQ(dlg.pos(), topLeft);
    EXPECT_EQ(movingSizing(), oneDrag);

    control.clearCalls();
    drag(corner(), {-300, -200});
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), designed);
    EXPECT_EQ(movingSizing(), oneDrag);

    // A shown panel raises the smallest window by its width.
    dlg.setToolPanelVisible(true);
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    EXPECT_EQ(dlg.minimumSize(),
              designed + QSize(lnf.getConstant(app::lnf_ids::constants::kToolPanelWidth), 0));
}

TEST_F(FrameDragTest, WithoutAReleaseTheMoveEndsOnTheQuietTimerOnce) {
    Torvo2Dlg& dlg = make();
    drag(strip(), {30, 30}, false);
    EXPECT_TRUE(dlg.movingSizing());
    EXPECT_EQ(movingSizing(), std::vector<std::string>{"WindowMovingSizing(true)"});
    app::testing::FakeTimer* quiet = nullptr;
    for (app::testing::FakeTimer* made : timers.made) {
        if (made->isActive() && made->interval == 500) {
            quiet = made;
        }
    }
    ASSERT_NE(quiet, nullptr);
    ASSERT_TRUE(quiet->tick());
    EXPECT_FALSE(dlg.movingSizing());
    EXPECT_EQ(movingSizing(), oneDrag);
    EXPECT_FALSE(quiet->isActive());
    // The release that comes late tells nothing more.
    const QPoint at = strip() + QPoint(30, 30);
    mouse(dlg, QEvent::MouseButtonRelease, at, dlg.mapToGlobal(at), Qt::NoButton);
    EXPECT_EQ(movingSizing(), oneDrag);
}

TEST_F(FrameDragTest, ADoubleClickOnTheStripMaximisesAndAgainRestores) {
    Torvo2Dlg& dlg = make();
    const QPoint at = strip();
    mouse(dlg, QEvent::MouseButtonDblClick, at, dlg.mapToGlobal(at));
    EXPECT_TRUE(dlg.isMaximized());
    // Maximised, the strip neither moves nor sizes the window.
    EXPECT_EQ(
        hitTestFrame({0, 0, dlg.width(), dlg.height()}, {at.x(), at.y()}, dlg.hotAreas(), dlg.isMaximized()),
        FrameHit::none);
    control.clearCalls();
    mouse(dlg, QEvent::MouseButtonPress, at, dlg.mapToGlobal(at));
    mouse(dlg, QEvent::MouseButtonRelease, at, dlg.mapToGlobal(at), Qt::NoButton);
    EXPECT_TRUE(movingSizing().empty());
    mouse(dlg, QEvent::MouseButtonDblClick, at, dlg.mapToGlobal(at));
    EXPECT_FALSE(dlg.isMaximized());
}

// ---- the bandwidth display

TEST_F(MainWindowFrameTest, TheBandwidthTimerRunsWhileConnectedReadsBothRatesAndRepaintsItsRectangle) {
    Torvo2Dlg& dlg = make();
    app::testing::FakeTimer* bandwidth = timer(MainTimer::bandwidth);
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_FALSE(bandwidth->isActive());
    dlg.setConnectionState(ConnectionState::connected);
    ASSERT_TRUE(bandwidth->isActive());
    EXPECT_EQ(bandwidth->interval, 5000);

    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const app::LnfLayout indicator = lnf.getLayout(app::lnf_ids::layouts::kBandwidthImage);
    const QPoint middle(indicator.x + indicator.width / 2, indicator.y + indicator.height / 2);
    const auto indicatorColour = [&dlg, middle] { return dlg.grab().toImage().pixelColor(middle); };
    const auto imageColour = [&lnf](int id) {
        const QImage* image = lnf.getImage(id);
        return image->pixelColor(image->width() / 2, image->height() / 2);
    };
    EXPECT_EQ(indicatorColour(), imageColour(app::lnf_ids::images::kBandwidthIdle));

    PaintWatch paints;
    dlg.installEventFilter(&paints);
    QCoreApplication::processEvents();
    paints.region = QRegion();
    control.setResult("UploadBps", 1000);
    control.setResult("DownloadBps", 500);
    ASSERT_TRUE(bandwidth->tick());
    EXPECT_EQ(calls("UploadBps").size(), 1u);
    EXPECT_EQ(calls("DownloadBps").size(), 1u);
    EXPECT_DOUBLE_EQ(dlg.bandwidth(), 1500.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.region.boundingRect(), dlg.bandwidthArea());
    EXPECT_TRUE(dlg.bandwidthArea().contains(middle));
    EXPECT_EQ(indicatorColour(), imageColour(app::lnf_ids::images::kBandwidthActive));
    dlg.removeEventFilter(&paints);

    // Disconnected: read at once, and again while sessions still closing carry data, until
    // the display reads 0 (it never keeps the last connected figure).
    control.setResult("UploadBps", 0);
    control.setResult("DownloadBps", 200);
    dlg.setConnectionState(ConnectionState::disconnected);
    EXPECT_DOUBLE_EQ(dlg.bandwidth(), 200.0);
    ASSERT_TRUE(bandwidth->isActive());
    control.setResult("DownloadBps", 0);
    ASSERT_TRUE(bandwidth->tick());
    EXPECT_DOUBLE_EQ(dlg.bandwidth(), 0.0);
    EXPECT_EQ(bandwidthText(dlg.bandwidth()), "BANDWIDTH:0.0bps");
    EXPECT_FALSE(bandwidth->isActive());
    // Disconnected again with nothing carried: read once, no timer.
    dlg.setConnectionState(ConnectionState::disconnected);
    EXPECT_DOUBLE_EQ(dlg.bandwidth(), 0.0);
    EXPECT_FALSE(bandwidth->isActive());
}

TEST_F(MainWindowFrameTest, TheFrameIsPaintedFromItsImagesWithThePanelVariants) {
    Torvo2Dlg& dlg = make();
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    namespace images = app::lnf_ids::images;
    const auto middleOf = [&lnf](int id) {
        const QImage* image = lnf.getImage(id);
        return image->pixelColor(image->width() / 2, image->height() / 2);
    };
    // A point of the area no child covers.
    const auto uncovered = [&dlg](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (dlg.childAt(x, y) == nullptr) {
                    return QPoint(x, y);
                }
            }
        }
        ADD_FAILURE() << "children cover the frame's area";
        return area.topLeft();
    };
    QImage shot = dlg.grab().toImage();
    const int w = dlg.width();
    const int h = dlg.height();
    // The stretched strip between the corners, the stretched edges and bottom, each one colour.
    EXPECT_EQ(shot.pixelColor(uncovered({100, 1, w / 2, 30})), middleOf(images::kFrameTopMiddle));
    EXPECT_EQ(shot.pixelColor(uncovered({2, 100, 4, h / 2})), middleOf(images::kFrameLeft));
    EXPECT_EQ(shot.pixelColor(uncovered({w - 6, 100, 4, h / 2})), middleOf(images::kFrameRight));
    EXPECT_EQ(shot.pixelColor(uncovered({100, h - 12, w / 2, 8})), middleOf(images::kFrameBottomMiddle));
    // The corners at their own size, pixel for pixel.
    const QImage* topLeft = lnf.getImage(images::kFrameTopLeft);
    const QPoint inTopLeft = uncovered({2, 2, topLeft->width() - 4, topLeft->height() - 4});
    EXPECT_EQ(shot.pixelColor(inTopLeft), topLeft->pixelColor(inTopLeft));
    const QImage* corner = lnf.getImage(images::kFrameBottomRight);
    const QPoint inCorner = uncovered(
        {w - corner->width() + 2, h - corner->height() + 2, corner->width() - 4, corner->height() - 4});
    EXPECT_EQ(shot.pixelColor(inCorner),
              corner->pixelColor(inCorner - QPoint(w - corner->width(), h - corner->height())));
    EXPECT_TRUE(dlg.painted());

    // A shown site panel changes the top-left corner.
    dlg.setSitePanelVisible(true);
    shot = dlg.grab().toImage();
    const QImage* withPanel = lnf.getImage(images::kFrameTopLeftSitePanel);
    EXPECT_EQ(shot.pixelColor(inTopLeft), withPanel->pixelColor(inTopLeft));
    EXPECT_NE(withPanel->pixelColor(inTopLeft), topLeft->pixelColor(inTopLeft));
}

// ---- tried as a new user would

// The window with the real control under a real X server (ctest monitor.frame_screenshot),
// grabbed to TORVO_SHOT_PATH.
TEST_F(MainWindowFrameTest, FrameUnderX) {
    const char* shotPath = std::getenv("TORVO_SHOT_PATH");
    if (shotPath == nullptr) {
        GTEST_SKIP() << "no TORVO_SHOT_PATH: run by monitor.frame_screenshot under xvfb-run";
    }
    realControl = true;
    Torvo2Dlg& dlg = make();
    ASSERT_NE(dlg.controlView(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QCoreApplication::processEvents();

    // The layout buttons, clicked, change the control's layout.
    for (const auto& [command, layout] : std::vector<std::pair<Command, int>>{
             {Command::layout4, 1}, {Command::layout9, 2}, {Command::layout1, 0}}) {
        QTest::mouseClick(dlg.button(commandId(command)), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.control()->Layout(), layout) << commandId(command);
        EXPECT_EQ(dlg.layoutIndex(), layout);
    }

    // The bandwidth display, nothing connected, in its colour.
    EXPECT_EQ(bandwidthText(dlg.bandwidth()), "BANDWIDTH:0.0bps");
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();
    const QColor ink = app::gdiColor(lnf.getColor(app::lnf_ids::colors::kBandwidthText));
    const QImage shot = dlg.grab().toImage();
    const QRect area = dlg.bandwidthArea();
    int inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Anti-aliased: the glyphs' cores come near the ink, far from the dark frame.
            const QColor pixel = shot.pixelColor(x, y);
            inked += std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                                 std::abs(pixel.blue() - ink.blue()) <
                             120
                         ? 1
                         : 0;
        }
    }
    EXPECT_GT(inked, 20) << "no text drawn in the bandwidth display";

    // Escape leaves the window open.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(ended.has_value());

    std::filesystem::create_directories(std::filesystem::path(shotPath).parent_path());
    ASSERT_TRUE(dlg.grab().save(QString::fromUtf8(shotPath), "PNG"));
}

}  // namespace
}  // namespace monitor
