/*
 * Gives a main window under test its screens, its bundle of scripted services and its login
 * switches. The bundle is put together from the members of one WindowSeams object, with either its
 * own panel factory or the caller's.
 */
#include "tests/support/monitor/WindowSeams.h"

#include <fstream>
#include <memory>

namespace monitor::testing {

FixedScreens::FixedScreens(std::vector<QRect> screens) : _screens(std::move(screens)) {}

std::vector<app::ScreenEntry> FixedScreens::screens() const {
    std::vector<app::ScreenEntry> entries;
    for (std::size_t i = 0; i < _screens.size(); ++i) {
        // Only index 0 is primary; an empty list yields no screens at all.
        entries.push_back({_screens[i], i == 0});
    }
    return entries;
}

QRect FixedScreens::frameOf(const QWidget& window) const {
    return window.frameGeometry();
}

void FixedScreens::moveWindow(QWidget& window, QPoint topLeft) const {
    window.move(topLeft);
}

WindowSeams::WindowSeams(std::vector<QRect> screens)
    : monitors(std::make_unique<FixedScreens>(std::move(screens))) {}

Torvo2Seams WindowSeams::seams() {
    return seams(panels);
}

Torvo2Seams WindowSeams::seams(IPanelFactory& panelFactory) {
    Torvo2Seams bundle{boxes, files, dialogs, login, notice, monitors, panelFactory};
    bundle.blender = &blender;
    return bundle;
}

std::string passwordFileSwitch(const std::filesystem::path& folder, std::string_view secret) {
    const std::filesystem::path file = folder / "password";
    // The temporary stream closes at the end of this statement, so the line is written out before
    // the permissions are narrowed. An older file of that name is overwritten.
    std::ofstream(file, std::ios::trunc) << secret << '\n';
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return "/passwd-file:" + file.string();
}

void parseAdministratorLogin(CommandLineInfo& commandLine, const std::filesystem::path& folder,
                             const std::vector<std::string>& more) {
    // The argument list holds bare pointers, so this string needs a name to stay alive until parse
    // returns.
    const std::string passwordSwitch = passwordFileSwitch(folder, "first-secret");
    std::vector<const char*> arguments{"torvo2", "/user:Administrator", passwordSwitch.c_str()};
    for (const std::string& argument : more) {
        arguments.push_back(argument.c_str());
    }
    commandLine.parse(arguments);
}

}  // namespace monitor::testing
