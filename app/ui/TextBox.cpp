/*
 * Dresses a QLineEdit from a style and keeps a separate outline widget in step with it. create
 * sets up both; afterwards the move, resize and show or hide events of the edit carry the outline
 * along, which is why each of them tolerates a missing frame.
 */
#include "app/ui/TextBox.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>

#include "app/ui/PaintableWnd.h"

namespace app {

// The outline around the edit: a sibling one pixel larger on every side, stacked under it, so
// only its outermost pixels show.
class TextBox::Frame final : public QWidget {
public:
    Frame(QWidget* parent, QColor colour) : QWidget(parent), _colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawOutline(painter, rect(), _colour);
    }

private:
    QColor _colour;
};

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

TextBox::~TextBox() = default;

QWidget* TextBox::frame() const {
    return _frame.get();
}

void TextBox::create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style) {
    _style = style;
    _id = id;
    // Made before setGeometry below, whose move and resize events place it.
    _frame = std::make_unique<Frame>(parent, gdiColor(_style.color(2)));
    setParent(parent);
    setFrame(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, gdiColor(_style.color(0)));
    colours.setColor(QPalette::Window, gdiColor(_style.color(0)));
    colours.setColor(QPalette::Text, gdiColor(_style.color(1)));
    setPalette(colours);
    if (_style.hasFont(3)) {
        setFont(*_style.font(3));
    }
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured after the font is set, since it depends on its pixel size: height 24 and size 12
    // give (24 - 12 - 3) / 2 = 4.
    _offset = (height - QFontInfo(font()).pixelSize() - 3) / 2;
    setTextMargins(0, _offset, 0, 0);
    setGeometry(x, y, width, height);
    // Stacking works only between siblings, so the edit needs its new parent first.
    _frame->stackUnder(this);
    _frame->show();
    show();
}

void TextBox::placeFrame() {
    if (_frame != nullptr) {
        _frame->setGeometry(geometry().adjusted(-1, -1, 1, 1));
    }
}

void TextBox::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    placeFrame();
}

void TextBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeFrame();
}

bool TextBox::event(QEvent* event) {
    // The outline is no child of the edit, so Qt does not hide it along with the edit.
    if (_frame != nullptr && event->type() == QEvent::ShowToParent) {
        _frame->show();
    } else if (_frame != nullptr && event->type() == QEvent::HideToParent) {
        _frame->hide();
    }
    return QLineEdit::event(event);
}

}  // namespace app
