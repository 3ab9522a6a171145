#pragma once

#include <QPointer>
#include <QWidget>

#include "seams/MessageBoxes.h"

namespace monitor {

// Message boxes on Qt Widgets, modal over the parent (which may be null).
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : _parent(parent) {}

    MessageAnswer show(MessageIcon icon, std::string_view text, std::string_view title,
                       MessageButtons buttons) override;

    // The window the boxes open over from now on: owned by it, centred over it and never behind
    // it. The program's boxes exist before its window, which names itself once made.
    void setOwner(QWidget* owner) { _parent = owner; }

private:
    QPointer<QWidget> _parent;  // cleared when the owner goes
};

}  // namespace monitor
