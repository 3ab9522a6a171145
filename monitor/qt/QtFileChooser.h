#pragma once

#include "monitor/FileChooser.h"

class QWidget;

namespace monitor {

// The file and folder dialogs on Qt Widgets, modal over the parent (which may be null). Qt's own
// dialog, never the desktop's: its look follows the program's, and it answers the same on every
// desktop and offscreen.
class QtFileChooser final : public FileChooser {
public:
    explicit QtFileChooser(QWidget* parent = nullptr) : _parent(parent) {}

    std::optional<std::string> openFile(const FileChoice& choice) override;
    std::optional<std::string> saveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;

private:
    QWidget* _parent;
};

}  // namespace monitor
