#pragma once

#include <QWidget>

namespace velmora {

// The control's window: the screen's view fills it, the message windows and the remote setup
// dialog are its children, and its mouse events go to the control.
class VelmoraView final : public QWidget {
public:
    explicit VelmoraView(QWidget* parent = nullptr);
    ~VelmoraView() override;
};

}  // namespace velmora
