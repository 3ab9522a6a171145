#pragma once

#include "monitor/MessageBoxes.h"

class QWidget;

namespace monitor {

// Message boxes on Qt Widgets, modal over the parent (which may be null).
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : _parent(parent) {}

    MessageAnswer show(MessageIcon icon, std::string_view text, std::string_view title,
                       MessageButtons buttons) override;

private:
    QWidget* _parent;
};

}  // namespace monitor
