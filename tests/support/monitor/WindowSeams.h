#pragma once

#include <QRect>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/DisplayServices.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/ScriptedPanels.h"

namespace monitor::testing {

// Screens of fixed rectangles, the first the primary; windows move as asked.
class FixedScreens final : public app::IScreenProvider {
public:
    explicit FixedScreens(std::vector<QRect> screens);
    std::vector<app::ScreenEntry> screens() const override;
    QRect frameOf(const QWidget& window) const override;
    void moveWindow(QWidget& window, QPoint topLeft) const override;

private:
    std::vector<QRect> _screens;
};

// The settings notice to the notification program: the flags of each notice, in order.
class NoticeLog final : public ISettingsNotice {
public:
    void settingsChanged(int flags) noexcept override { told.push_back(flags); }
    std::vector<int> told;
};

// Everything a main window under test asks through, answered from scripts, on screens of fixed
// rectangles, with the window's UI loop. Must outlive the window.
struct WindowSeams {
    explicit WindowSeams(std::vector<QRect> screens);

    // The bundle the window's constructor takes.
    Torvo2Seams seams();

    ScriptedMessageBoxes boxes;
    ScriptedFileChooser files;
    ScriptedDialogHost dialogs;
    ScriptedLoginPrompt login;
    ScriptedPanelFactory panels;
    NoticeLog notice;
    app::MultiMonitor monitors;
    platform::QtUiLoop loop;
};

// Writes a password file readable by its owner only, holding secret, in folder, and answers the
// command line's "/passwd-file:" switch naming it.
std::string passwordFileSwitch(const std::filesystem::path& folder, std::string_view secret);

}  // namespace monitor::testing
