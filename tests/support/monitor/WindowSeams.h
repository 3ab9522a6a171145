#pragma once

#include <QRect>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/DisplayServices.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"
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

// The layering an alpha blender last gave each of its windows, in place of the windowing
// system's.
class LayeringLog final : public platform::IWindowSystem {
public:
    struct Layering {
        bool layered = false;
        std::uint8_t alpha = 255;
    };
    bool isWindow(QWidget* window) override { return window != nullptr; }
    void setLayered(QWidget* window, bool layered, const platform::WindowAttributes& attributes) override {
        last[window] = {layered, attributes.alpha};
    }
    std::map<QWidget*, Layering> last;
};

// Everything a main window under test asks through, answered from scripts, on screens of fixed
// rectangles, with the window's UI loop. Must outlive the window.
struct WindowSeams {
    explicit WindowSeams(std::vector<QRect> screens);

    // The bundle the window's constructor takes: the scripted panels, or panelFactory's.
    Torvo2Seams seams();
    Torvo2Seams seams(IPanelFactory& panelFactory);

    ScriptedMessageBoxes boxes;
    ScriptedFileChooser files;
    ScriptedDialogHost dialogs;
    ScriptedLoginPrompt login;
    ScriptedPanelFactory panels;
    NoticeLog notice;
    app::MultiMonitor monitors;
    platform::QtUiLoop loop;
    // The window's alpha blender, which layers through the log rather than the windowing system.
    LayeringLog* layering = new LayeringLog;  // owned by the blender
    platform::WindowAlphaBlender blender{std::unique_ptr<platform::IWindowSystem>(layering)};
};

// Writes a password file readable by its owner only, holding secret, in folder, and answers the
// command line's "/passwd-file:" switch naming it.
std::string passwordFileSwitch(const std::filesystem::path& folder, std::string_view secret);

// Parses the window tests' start: the administrator logging in from a password file written in
// folder, then the switches of more.
void parseAdministratorLogin(CommandLineInfo& commandLine, const std::filesystem::path& folder,
                             const std::vector<std::string>& more = {});

}  // namespace monitor::testing
