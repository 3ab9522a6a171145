#pragma once

#include <QRect>
#include <QString>
#include <memory>

#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"
#include "platform/qt/Timer.h"

namespace app {

// What the push buttons share: the fields, the setters and the press, repeat, release and
// leave handling. A plain click posts one command on release; a held repeating button posts one
// per tick of timer 256 and none on release; a button acting on press sends its command during
// the press; leaving a pressed button cancels its click. The buttons differ in their drawing.
class PushButtonBase : public HoverWnd {
public:
    static constexpr int repeatTimerId = 256;

    using HoverWnd::HoverWnd;
    ~PushButtonBase() override;

    // Take effect at the next press.
    virtual void setSendOnPress(bool sendOnPress) { _sendOnPress = sendOnPress; }
    virtual void setRepeatInterval(int milliseconds) { _repeatInterval = milliseconds; }
    void setText(const QString& text);
    void setFont(const QFont* font);
    void setTextRect(int x, int y, int width, int height);
    void setTextAlignment(int align, int lineAlign);

    bool isPressed() const { return _pressed; }
    bool isHover() const { return hovering(); }
    const QString& text() const { return _text; }
    // The style key of the visual state: 0 normal, 1 hover, 2 pressed, 3 disabled.
    int visualState() const;

    // Window-class registration has no meaning on Qt; kept so start-up reads as designed.
    static bool registerWindowClass() { return true; }

protected:
    virtual int fontKey() const = 0;
    // Repaints after a change of text, font, text area or alignment.
    virtual void invalidateText() { update(); }

    virtual void onLButtonDown();
    virtual void onLButtonUp();
    void onHover() override;
    void onMouseLeave() override;
    void stopRepeat();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    LnfStyle _style;
    int _textAlign = 1;
    int _lineAlign = 1;
    QRect _textRect;
    QString _text;
    int _width = 0;
    int _height = 0;
    bool _pressed = false;
    int _repeatInterval = 0;
    int _repeatCount = 0;
    bool _sendOnPress = false;
    std::unique_ptr<platform::Timer> _repeatTimer;
};

// A button drawn from its state images (0 normal, 1 hover, 2 pressed, 3 disabled; a missing one
// is image 0), sized by image 0, with an optional text in colours 4 to 7 and font 8.
class ImageButton : public PushButtonBase {
public:
    using PushButtonBase::PushButtonBase;

    virtual void create(int x, int y, QWidget* parent, int id, const LnfStyle& style);
    void paint(QPainter& painter) override;

protected:
    int fontKey() const override { return 8; }
};

// An image button that stays pressed while checked; a click toggles it before posting.
class ImageCheckButton : public ImageButton {
public:
    using ImageButton::ImageButton;

    void setSendOnPress(bool) override {}
    void setRepeatInterval(int) override {}
    void setChecked(bool checked);
    bool isChecked() const { return _checked; }

protected:
    void onLButtonUp() override;
    void onMouseLeave() override;

private:
    bool _checked = false;
};

// A flat button of style colours: background 0-3, border 4-7, text 8-11 by visual state;
// font 12.
class ColorButton : public PushButtonBase {
public:
    using PushButtonBase::PushButtonBase;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style);
    void paint(QPainter& painter) override;

protected:
    int fontKey() const override { return 12; }
    void invalidateText() override;
};

// A button of a radio group, drawn as Button draws: checking it unchecks the others of its
// ring, and it shows pressed while checked. A checked one ignores presses.
template <class Button>
class RadioButton : public Button {
public:
    using Button::Button;

    void setSendOnPress(bool) override {}
    void setRepeatInterval(int) override {}
    void setChecked(bool checked);
    bool isChecked() const { return _checked; }
    // The next member of the group: a ring, or a chain ending in null.
    void setNext(RadioButton* next) { _next = next; }
    RadioButton* next() const { return _next; }

protected:
    void onLButtonDown() override;
    void onLButtonUp() override;
    void onMouseLeave() override;

private:
    bool _checked = false;
    RadioButton* _next = nullptr;
};

// Both are built once, in Buttons.cpp. Neither needs a class registration on Qt.
extern template class RadioButton<ImageButton>;
extern template class RadioButton<ColorButton>;
using ImageRadioButton = RadioButton<ImageButton>;
using ColorRadioButton = RadioButton<ColorButton>;

// A check box: a state image (unchecked 0-3, checked 4-7; missing ones fall back to 0 and 4)
// followed by a text; background colour 8, text colours 9-12, font 13. Each complete click
// inside it toggles it and posts a command.
class ImageCheckBox : public HoverWnd {
public:
    using HoverWnd::HoverWnd;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style);
    void paint(QPainter& painter) override;

    void setText(const QString& text);
    void setFont(const QFont* font);
    void setTextAlignment(int align, int lineAlign);
    void setChecked(bool checked);
    bool isChecked() const { return _checked; }
    bool isPressed() const { return _pressed; }
    // 0 normal, 1 hover, 2 pressed, 3 disabled; 4 more when checked.
    int imageKey() const;

    static bool registerWindowClass() { return true; }

protected:
    void onHover() override;
    void onMouseLeave() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LnfStyle _style;
    int _textAlign = 0;
    int _lineAlign = 1;
    QRect _imageRect;
    QRect _textRect;
    QString _text;
    int _width = 0;
    int _height = 0;
    bool _pressed = false;
    bool _checked = false;
};

}  // namespace app
