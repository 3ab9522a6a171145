/*
 * Turns left-button presses and releases, hovering and timer ticks into a visual state and into
 * commands for the parent widget. The push buttons route mouse events to onLButtonDown and
 * onLButtonUp, which the checkable kinds override; the check box handles its mouse events itself.
 * _pressed carries a click from press to release, and in the buttons that stay checked it also
 * holds the pressed look. create stores the style and size that paint uses, so it comes before the
 * first paint, and before setFont, whose font it would replace.
 */
#include "app/ui/Buttons.h"

#include <QMouseEvent>
#include <QTimerEvent>

#include "app/ui/ControlEvents.h"
#include "app/ui/ControlTimers.h"

namespace app {
namespace {

// Unchecks every checked member after the button, up to the end of the chain or the button.
template <class Radio>
void uncheckOthers(Radio* button) {
    // Unchecking a member does not start another walk, because setChecked calls this only for a
    // checked button. In a ring A, B, C with A checked, checking B visits C, then A, and stops
    // back at B.
    for (Radio* member = button->next(); member != nullptr && member != button; member = member->next()) {
        if (member->isChecked()) {
            member->setChecked(false);
        }
    }
}

// Keeps a text area set before create; one that is still empty becomes the whole button.
void fillTextRect(QRect& textRect, int width, int height) {
    if (textRect.width() <= 0 || textRect.height() <= 0) {
        textRect = QRect(0, 0, width, height);
    }
}

}  // namespace

PushButtonBase::~PushButtonBase() {
    // The timer was started with this button as its target, so it must not tick once the button is
    // going away.
    stopRepeat();
}

void PushButtonBase::setText(const QString& text) {
    _text = text;
    invalidateText();
}

void PushButtonBase::setFont(const QFont* font) {
    _style.font(fontKey()) = font;
    invalidateText();
}

void PushButtonBase::setTextRect(int x, int y, int width, int height) {
    _textRect = QRect(x, y, width, height);
    invalidateText();
}

void PushButtonBase::setTextAlignment(int align, int lineAlign) {
    _textAlign = align;
    _lineAlign = lineAlign;
    invalidateText();
}

// The order of the tests sets the priority: disabled hides pressed, and pressed hides hover.
int PushButtonBase::visualState() const {
    if (!isEnabled()) {
        return 3;
    }
    if (_pressed) {
        return 2;
    }
    return hovering() ? 1 : 0;
}

void PushButtonBase::stopRepeat() {
    if (_repeatTimer != nullptr && _repeatTimer->isActive()) {
        _repeatTimer->stop();
    }
}

void PushButtonBase::onLButtonDown() {
    _pressed = true;
    if (_sendOnPress) {
        // Paints at once, since update() would only queue the pressed look behind a command that
        // runs to its end first. The button is used again after the send, so the parent must not
        // delete it while handling the command.
        repaint();
        sendCommand(this, controlId());
        _pressed = false;
        update();
        return;
    }
    if (_repeatInterval > 0) {
        // The first command comes one interval after the press. With 200 ms, holding for 500 ms
        // posts two commands from ticks and none on release; letting go after 100 ms leaves the
        // count at 0, so the release posts one as a plain click.
        _repeatCount = 0;
        if (_repeatTimer == nullptr) {
            _repeatTimer = makeTimer(repeatTimerId);
        }
        _repeatTimer->start(this, _repeatInterval);
    }
    update();
}

void PushButtonBase::onLButtonUp() {
    if (_repeatInterval > 0) {
        stopRepeat();
        // The ticks have already posted commands, so clearing _pressed here keeps the release from
        // adding another.
        if (_repeatCount > 0) {
            _pressed = false;
            update();
        }
        _repeatCount = 0;
    }
    if (_pressed) {
        postCommand(this, controlId());
        _pressed = false;
        update();
    }
}

void PushButtonBase::onHover() {
    setHovering(true);
    update();
}

void PushButtonBase::onMouseLeave() {
    if (_repeatInterval > 0) {
        stopRepeat();
        _repeatCount = 0;
    }
    // A button acting on press clears _pressed itself when its send returns, so a leave arriving
    // during the send does not end the pressed look early.
    if (!_sendOnPress) {
        _pressed = false;
    }
    setHovering(false);
    update();
}

void PushButtonBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        onLButtonDown();
    }
    // Accepted for the other mouse buttons too, so that those presses do not pass on to the parent
    // widget.
    event->accept();
}

void PushButtonBase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        onLButtonUp();
    }
    event->accept();
}

void PushButtonBase::timerEvent(QTimerEvent* event) {
    if (_repeatTimer != nullptr && _repeatTimer->idOf(event->timerId()) == repeatTimerId) {
        // Counted before posting, so that onLButtonUp can tell a held button from a short click.
        ++_repeatCount;
        postCommand(this, controlId());
        return;
    }
    QWidget::timerEvent(event);
}

void ImageButton::create(int x, int y, QWidget* parent, int id, const LnfStyle& style) {
    _style = style;
    // Fills the gaps in the button's own copy of the style, so paint can use the visual state as
    // the image key directly.
    for (int key = 1; key <= 3; ++key) {
        if (!_style.hasImage(key)) {
            _style.image(key) = _style.image(0);
        }
    }
    const QImage* normal = _style.image(0);
    // Without image 0 the button is 0 by 0 pixels.
    _width = normal != nullptr ? normal->width() : 0;
    _height = normal != nullptr ? normal->height() : 0;
    fillTextRect(_textRect, _width, _height);
    createWindow(parent, id, QRect(x, y, _width, _height));
}

void ImageButton::paint(QPainter& painter) {
    const int state = visualState();
    drawImage(painter, _style.image(state), QRect(0, 0, _width, _height));
    // The text colour key is the state moved up by 4, so a pressed button uses image 2 and colour
    // 6.
    drawText(painter, _text, _textRect, _style.font(8), _style.color(4 + state), _textAlign, _lineAlign);
}

void ImageCheckButton::setChecked(bool checked) {
    if (checked != _checked) {
        _checked = checked;
        // Kept equal to _checked so the button looks pressed while checked. No command is posted
        // here; only a click does that.
        _pressed = checked;
        update();
    }
}

// The press has set _pressed whether or not the button was checked, so the toggle works both ways:
// a checked button ends with both flags false, an unchecked one with both true.
void ImageCheckButton::onLButtonUp() {
    if (_pressed) {
        _checked = !_checked;
        _pressed = _checked;
        update();
        postCommand(this, controlId());
    }
}

void ImageCheckButton::onMouseLeave() {
    if (!_checked) {
        _pressed = false;
    }
    setHovering(false);
    update();
}

void ColorButton::create(int x, int y, int width, int height, QWidget* parent, int id,
                         const LnfStyle& style) {
    _style = style;
    _width = width;
    _height = height;
    fillTextRect(_textRect, width, height);
    createWindow(parent, id, QRect(x, y, width, height));
}

// One state picks three colours: pressed, 2, gives background 2, border 6 and text 10. The fill
// comes first because the outline and the text are drawn over it.
void ColorButton::paint(QPainter& painter) {
    const int state = visualState();
    const QRect area(0, 0, _width, _height);
    painter.fillRect(area, gdiplusColor(_style.color(state)));
    drawOutline(painter, area, gdiplusColor(_style.color(4 + state)));
    drawText(painter, _text, _textRect, _style.font(12), _style.color(8 + state), _textAlign, _lineAlign);
}

// A hidden button is painted when it is shown, so it needs no repaint request before that.
void ColorButton::invalidateText() {
    if (isVisible()) {
        update();
    }
}

template <class Button>
void RadioButton<Button>::setChecked(bool checked) {
    if (checked != _checked) {
        _checked = checked;
        this->_pressed = checked;
        this->update();
    }
    // Runs even if the button was checked already, so a repeated call also clears members checked
    // since.
    if (_checked) {
        uncheckOthers(this);
    }
}

template <class Button>
void RadioButton<Button>::onLButtonDown() {
    if (!_checked) {
        Button::onLButtonDown();
    }
}

template <class Button>
void RadioButton<Button>::onLButtonUp() {
    // A checked button also has _pressed set, so both flags are needed to recognise a click that
    // began on an unchecked one. The group is updated before the command is posted, so the parent
    // finds the new choice in place.
    if (this->_pressed && !_checked) {
        setChecked(true);
        postCommand(this, this->controlId());
    }
}

template <class Button>
void RadioButton<Button>::onMouseLeave() {
    // For a checked button _pressed is its look, not a click in progress, so leaving must not
    // clear it.
    if (!_checked) {
        this->_pressed = false;
    }
    this->setHovering(false);
    this->update();
}

// The member bodies exist only in this file and the header declares these two extern, so a radio
// button over another class needs its own line here to link.
template class RadioButton<ImageButton>;
template class RadioButton<ColorButton>;

void ImageCheckBox::create(int x, int y, int width, int height, QWidget* parent, int id,
                           const LnfStyle& style) {
    _style = style;
    // Fills both sets in one pass: keys 1 to 3 from image 0 and keys 5 to 7 from image 4.
    for (int key = 1; key <= 3; ++key) {
        if (!_style.hasImage(key)) {
            _style.image(key) = _style.image(0);
        }
        if (!_style.hasImage(key + 4)) {
            _style.image(key + 4) = _style.image(4);
        }
    }
    _width = width;
    _height = height;
    const QImage* normal = _style.image(0);
    const int imageWidth = normal != nullptr ? normal->width() : 0;
    const int imageHeight = normal != nullptr ? normal->height() : 0;
    // Centres the image vertically and starts the text 2 pixels after it. In a box of 100 by 20
    // with an image of 13 by 13, the image is at y 3 and the text at x 15, 85 wide.
    _imageRect = QRect(0, (height - imageHeight) / 2, imageWidth, imageHeight);
    _textRect = QRect(imageWidth + 2, 0, width - imageWidth - 2, height);
    createWindow(parent, id, QRect(x, y, width, height));
}

int ImageCheckBox::imageKey() const {
    // Uses the same priority as visualState; a checked and pressed box gives 2 + 4 = 6.
    const int state = !isEnabled() ? 3 : _pressed ? 2 : hovering() ? 1 : 0;
    return _checked ? state + 4 : state;
}

void ImageCheckBox::paint(QPainter& painter) {
    painter.fillRect(rect(), gdiplusColor(_style.color(8)));
    drawImage(painter, _style.image(imageKey()), _imageRect);
    // The text colour follows the state but not the check mark, so both image sets share colours 9
    // to 12.
    const int textColor = !isEnabled() ? 12 : _pressed ? 11 : hovering() ? 10 : 9;
    drawText(painter, _text, _textRect, _style.font(13), _style.color(textColor), _textAlign, _lineAlign);
}

void ImageCheckBox::setText(const QString& text) {
    _text = text;
    update();
}

void ImageCheckBox::setFont(const QFont* font) {
    _style.font(13) = font;
    update();
}

void ImageCheckBox::setTextAlignment(int align, int lineAlign) {
    _textAlign = align;
    _lineAlign = lineAlign;
    update();
}

void ImageCheckBox::setChecked(bool checked) {
    if (checked != _checked) {
        _checked = checked;
        update();
    }
}

void ImageCheckBox::onHover() {
    setHovering(true);
    update();
}

void ImageCheckBox::onMouseLeave() {
    // Cancels the click, since the release toggles only while _pressed is still set.
    _pressed = false;
    setHovering(false);
    update();
}

void ImageCheckBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    event->accept();
}

void ImageCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        _checked = !_checked;
        postCommand(this, controlId());
        update();
    }
    event->accept();
}

}  // namespace app
