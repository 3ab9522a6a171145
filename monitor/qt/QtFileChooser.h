#pragma once

#include <QPointer>
#include <QWidget>

#include "seams/FileChooser.h"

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

    // The window the dialogs open over from now on: owned by it, centred over it and never behind
    // it. The program's dialogs exist before its window, which names itself once made.
    void setOwner(QWidget* owner) { _parent = owner; }

private:
    QPointer<QWidget> _parent;  // cleared when the owner goes
};

}  // namespace monitor
