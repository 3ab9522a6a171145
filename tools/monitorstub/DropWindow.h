#pragma once

#include <QWidget>

namespace monitorstub {

// A window that accepts dragged connection items (app::kConnectionItemMimeType), as the
// monitoring program's screen would, and records each block it is given with dropRecord. For a
// hand-run drag check under Xvfb.
class DropWindow final : public QWidget {
public:
    DropWindow();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _drops = 0;
};

}  // namespace monitorstub
