#pragma once

#include <QLineEdit>
#include <memory>

#include "app/ui/LnfStyle.h"

namespace app {

// A one-line edit in the style's colours 0 (background) and 1 (text) and font 3, framed one pixel
// outside its rectangle in colour 2, with its text moved down to the middle of the box.
class TextBox : public QLineEdit {
public:
    explicit TextBox(QWidget* parent = nullptr);
    ~TextBox() override;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style);

    int controlId() const { return _id; }
    // How far below the top the text area starts: (height - font height - 3) / 2.
    int textOffset() const { return _offset; }
    QWidget* frame() const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Frame;
    void placeFrame();

    LnfStyle _style;
    std::unique_ptr<Frame> _frame;
    int _id = 0;
    int _offset = 0;
};

}  // namespace app
