#pragma once

#include <QRect>
#include <memory>
#include <vector>

#include "app/ui/Buttons.h"
#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"
#include "app/ui/ScrollTarget.h"

namespace app {

// A scroll bar drawn from images that mirrors its target's scroll state and drives it: image 0
// the track, stretched over the bar; 1-4 and 5-8 the two arrows' states; 9-12 the thumb normal,
// hover, dragged, disabled (10-12 fall back to 9). The arrows are image buttons (ids 256 and
// 257) repeating every 50 ms while held; the bar paints them into its own buffer. The bar keeps
// no position of its own: its owner calls update whenever its content or position may have
// changed. The target is the owner when one is set, else the parent when it is a target.
class ScrollBar : public PaintableWnd {
public:
    static constexpr int firstArrowId = 256;
    static constexpr int secondArrowId = 257;
    static constexpr int arrowRepeat = 50;

    explicit ScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~ScrollBar() override;

    virtual void createWindow(int x, int y, int width, int height, QWidget* parent, int id);
    virtual void create(int x, int y, int length, QWidget* parent, int id, const LnfStyle& style) = 0;
    // Recomputes the thumb from the target's scroll state; with redraw the bar repaints at once.
    virtual void update(bool redraw);
    virtual void layoutArrows(int width, int height);
    virtual void lineUp();
    virtual void lineDown();
    // One page towards the point.
    virtual void page(QPoint point);
    virtual void beginDrag(QPoint point);
    virtual void endDrag(QPoint point);
    virtual void dragTo(QPoint point);
    // Whether the target can scroll in the bar's direction.
    virtual bool canScroll() const;

    void paint(QPainter& painter) override;

    // The target to drive instead of the parent; not owned, null for the parent.
    void setOwner(IScrollTarget* owner) { _owner = owner; }
    IScrollTarget* target() const;
    Qt::Orientation orientation() const { return _orientation; }
    QRect thumb() const { return _thumb; }
    bool isDragging() const { return _dragging; }
    bool isHover() const { return _hover; }
    ImageButton* firstArrow() const { return _arrow1.get(); }
    ImageButton* secondArrow() const { return _arrow2.get(); }
    const LnfStyle& style() const { return _style; }

    static bool registerWindowClass() { return true; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    LnfStyle _style;

private:
    bool vertical() const { return _orientation == Qt::Vertical; }
    int along(QPoint point) const { return vertical() ? point.y() : point.x(); }
    int lengthOf(const QWidget* widget) const { return vertical() ? widget->height() : widget->width(); }
    void send(ScrollAction action, int position = 0);

    const Qt::Orientation _orientation;
    std::unique_ptr<ImageButton> _arrow1;
    std::unique_ptr<ImageButton> _arrow2;
    std::vector<PaintableWnd*> _children;
    QRect _thumb;
    int _grabOffset = 0;
    bool _dragging = false;
    bool _hover = false;
    bool _ready = false;
    IScrollTarget* _owner = nullptr;
};

class VerticalScrollBar final : public ScrollBar {
public:
    explicit VerticalScrollBar(QWidget* parent = nullptr) : ScrollBar(Qt::Vertical, parent) {}
    // At (x, y), as wide as image 0 and `length` high.
    void create(int x, int y, int length, QWidget* parent, int id, const LnfStyle& style) override;
};

class HorizontalScrollBar final : public ScrollBar {
public:
    explicit HorizontalScrollBar(QWidget* parent = nullptr) : ScrollBar(Qt::Horizontal, parent) {}
    // At (x, y), `length` wide and as high as image 0.
    void create(int x, int y, int length, QWidget* parent, int id, const LnfStyle& style) override;
    bool isScrollable() const { return canScroll(); }
};

}  // namespace app
