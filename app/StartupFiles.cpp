/*
 * Turns the app.ini section of one program into the two folder names it starts with, and words the
 * message box for a start that failed.
 */
#include "app/StartupFiles.h"

#include "app/IniFile.h"
#include "foundation/Exception.h"

namespace app {

StartupFolders readStartupFolders(const std::filesystem::path& applicationFolder, std::string_view section) {
    IniFile ini;
    ini.load((applicationFolder / "app.ini").string());
    StartupFolders folders{ini.getString(section, "Language", ""), ini.getString(section, "Lnf", "")};
    // An ini file that yielded no values leaves both names at their "" default, so it ends in this
    // same exception.
    if (folders.language.empty() || folders.lnf.empty()) {
        throw foundation::Exception("Exception", 0, "No system file found or may be corrupted.");
    }
    return folders;
}

std::string fatalStartupText(std::string_view message) {
    std::string text =
        "A fatal error has occurred during initialization.\r\n"
        "Please reinstall this product if this problem persists.";
    if (!message.empty()) {
        text += "\r\n\r\nERROR: ";
        text += message;
    }
    return text;
}

}  // namespace app
