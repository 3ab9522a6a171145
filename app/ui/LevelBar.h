#pragma once

#include <QString>

#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"

namespace app {

// The tool tip that shows a level bar's value.
class ILevelTooltip {
public:
    virtual ~ILevelTooltip() = default;
    virtual void setText(const QString& text) = 0;
    virtual void popUp() = 0;
    virtual bool isVisible() const = 0;
};

// Qt's tool tip, shown over the bar it belongs to.
class QtLevelTooltip final : public ILevelTooltip {
public:
    explicit QtLevelTooltip(QWidget* bar) : _bar(bar) {}
    void setText(const QString& text) override;
    void popUp() override;
    bool isVisible() const override;

private:
    QWidget* _bar;
    QString _text;
};

// A segmented slider: segments of `segment` pixels every `pitch` pixels, lit up to the value.
// Colour 0 background, 1/2 unlit/lit segment, 3/4 the same when disabled (opaque fills).
// Pressing takes the mouse and drags the value; each change, the release and every key that
// asks for another value notify the parent (code 256). The value stays within the range.
class LevelBar : public PaintableWnd {
public:
    using PaintableWnd::PaintableWnd;

    // tooltip may be null; it is not owned and must outlive the bar.
    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, int minimum,
                        int maximum, int segment, int pitch, const LnfStyle& style, ILevelTooltip* tooltip);
    virtual void draw(QPainter& painter, const QRect& rect) = 0;
    // The value a client point stands for; points outside give values outside the range.
    virtual int valueAt(QPoint point) const = 0;

    void paint(QPainter& painter) override;
    void setPosition(int value);
    int position() const { return _position; }
    int minimum() const { return _min; }
    int maximum() const { return _max; }
    bool isDragging() const { return _dragging; }

    static bool registerWindowClass() { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    LnfStyle _style;
    ILevelTooltip* _tooltip = nullptr;
    int _min = 0;
    int _max = 100;
    int _position = 0;
    int _segment = 2;
    int _pitch = 5;
    bool _dragging = false;
    bool _created = false;
};

// The level bar standing upright: the top edge is the maximum, the bottom the minimum, lit from
// the bottom.
class VerticalLevelBar final : public LevelBar {
public:
    using LevelBar::LevelBar;

    void draw(QPainter& painter, const QRect& rect) override;
    int valueAt(QPoint point) const override;
};

}  // namespace app
