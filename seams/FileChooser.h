#pragma once

#include <optional>
#include <string>

namespace monitor {

// What a file dialog asks: its title, its filter ("Storage (*.strg *.strgx)", entries separated
// by ";;"), the extension given to a typed name without one when the filter chosen names none
// (a save gives a bare name the chosen filter's own extension), where it starts, whether the
// chosen file must exist and whether an existing file is confirmed before it is overwritten.
struct FileChoice {
    std::string title;
    std::string filter;
    std::string defaultExtension;
    std::string startPath;
    bool mustExist = true;
    bool overwritePrompt = true;
};

// The file and folder dialogs of the monitoring program: each answers the chosen path, or
// nothing when the user cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> openFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> saveFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
};

}  // namespace monitor
