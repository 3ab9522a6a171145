// The main window answering: its commands and private messages through their tables, the keys it
// swallows and the hidden sequence, the frame's strip and corner moving and sizing the window by
// hand where the platform declines (offscreen), the bandwidth display on its timer, the
// disconnect question and its system-log row read back by the sqlite3 shell, and the PTZ relay;
// over the kit, with the fake control and the fake timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LanguageIdentifier.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/DisplayServices.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainDispatch.h"
#include "monitor/MainMessages.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/PanelPlaceholder.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

class OneScreen final : public app::IScreenProvider {
public:
    std::vector<app::ScreenEntry> screens() const override { return {{QRect(0, 0, 1920, 1200), true}}; }
    QRect frameOf(const QWidget& window) const override { return window.frameGeometry(); }
    void moveWindow(QWidget& window, QPoint topLeft) const override { window.move(topLeft); }
};

class QuietNotice final : public ISettingsNotice {
public:
    void settingsChanged(int) noexcept override {}
};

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

class MainWindowFrameTest : public ::testing::Test {
protected:
    Torvo2Dlg& make(std::vector<const char*> arguments = {"torvo2"}) {
        commandLine.parse(arguments);
        window = std::make_unique<Torvo2Dlg>(
            commandLine, folder.path(), Torvo2Seams{boxes, files, dialogs, login, notice, monitors}, loop);
        window->endProgram = [this](int status) { ended = status; };
        window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        EXPECT_TRUE(window->initDialog());
        control.setMaxCameraCount(64);
        control.clearCalls();
        return *window;
    }

    app::testing::FakeTimer* timer(MainTimer id) const {
        for (app::testing::FakeTimer* made : timers.made) {
            if (made->id() == static_cast<int>(id)) {
                return made;
            }
        }
        return nullptr;
    }

    std::vector<std::string> calls(std::string_view prefix) const {
        return control.callsStartingWith(prefix);
    }

    std::size_t unhandledCount(std::string_view name) const {
        const std::vector<std::string>& names = window->unhandledCalls();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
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

    // Declared first: the control outlives the window that releases it.
    testing::FakeVelmora control;
    app::testing::FakeTimers timers;
    testing::AppFolder folder{kKit};
    CommandLineInfo commandLine;
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    testing::ScriptedDialogHost dialogs;
    testing::ScriptedLoginPrompt login;
    QuietNotice notice;
    app::MultiMonitor monitors{std::make_unique<OneScreen>()};
    platform::QtUiLoop loop;
    std::unique_ptr<Torvo2Dlg> window;
    std::optional<int> ended;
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
        const auto* panel = dlg.findChild<PanelPlaceholder*>(QString::fromLatin1(name));
        return panel != nullptr && panel->isVisibleTo(&dlg);
    };
    // What each command the window handles itself leaves behind; every other command's
    // operation belongs to a later issue and names itself.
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
        {C::dvrStatusTab, [&] { return dlg.selectedToolTab() == 0; }},
        {C::textInTab, [&] { return dlg.selectedToolTab() == 2; }},
        {C::mapTab, [&] { return dlg.selectedToolTab() == 3; }},
    };
    for (int layout = 0; layout < 8; ++layout) {
        reached[static_cast<C>(commandId(C::layout1) + layout)] = [&dlg, layout, this] {
            return dlg.layoutIndex() == layout && control.Layout() == layout;
        };
    }
    std::size_t searches = 0;
    for (C search : {C::calendarSearch, C::eventSearch, C::textInSearch}) {
        reached[search] = [this, &searches] {
            return calls("Pause") == std::vector<std::string>{"Pause(0)"} &&
                   unhandledCount("activateSearchPanel") == ++searches;
        };
    }

    for (std::uint32_t id = kFirstCommand; id <= kLastCommand; ++id) {
        SCOPED_TRACE(id);
        const auto command = static_cast<C>(id);
        if (const auto prepare = before.find(command); prepare != before.end()) {
            prepare->second();
        }
        control.clearCalls();
        const std::vector<std::string> unhandledBefore = dlg.unhandledCalls();
        dlg.onCommand(static_cast<int>(id));
        const std::optional<CommandRoute> route = commandRoute(id);
        if (command == C::unused) {
            EXPECT_FALSE(route.has_value());
            EXPECT_EQ(dlg.unhandledCalls(), unhandledBefore);
            EXPECT_TRUE(control.calls().empty());
        } else if (const auto check = reached.find(command); check != reached.end()) {
            EXPECT_TRUE(check->second()) << operationName(route->operation);
        } else {
            ASSERT_TRUE(route.has_value());
            std::vector<std::string> expected = unhandledBefore;
            expected.emplace_back(operationName(route->operation));
            EXPECT_EQ(dlg.unhandledCalls(), expected);
        }
    }
    EXPECT_EQ(boxes.unanswered(), 0u);
    EXPECT_EQ(dialogs.unanswered(), 0u);
}

}  // namespace
}  // namespace monitor
