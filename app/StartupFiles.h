#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// The two folder names of one program's section of app.ini, relative to the application folder.
struct StartupFolders {
    std::string language;
    std::string lnf;
};

// Reads app.ini of the application folder (section and key names in any case); section is the
// program's own ("TORVO2", "TORVOCallback2"). A missing file or an empty "Language" or "Lnf"
// throws foundation::Exception "No system file found or may be corrupted.".
StartupFolders readStartupFolders(const std::filesystem::path& applicationFolder, std::string_view section);

// The text of the fatal start-up box: the two fixed lines, then "\r\n\r\nERROR: " and message
// when there is one.
std::string fatalStartupText(std::string_view message);

}  // namespace app
