#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace notifier {

// The two folder names of app.ini's section "TORVOCallback2", relative to the application folder.
struct StartupFolders {
    std::string language;
    std::string lnf;
};

// Reads app.ini of the application folder (section and key names in any case). A missing file
// or an empty "Language" or "Lnf" throws foundation::Exception "No system file found or may be
// corrupted.".
StartupFolders readStartupFolders(const std::filesystem::path& applicationFolder);

// The text of the fatal start-up box: the two fixed lines, then "\r\n\r\nERROR: " and message
// when there is one.
std::string fatalStartupText(std::string_view message);

}  // namespace notifier
