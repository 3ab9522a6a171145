/*
 * Shows a list of items as a pop-up window and blocks the caller in a nested event loop until one
 * is chosen or the menu is dismissed. The track call lays out the items, places the window on its
 * screen, runs the loop and returns the chosen index or -1. While it runs, the window's mouse,
 * close and hide events come back to the menu through hitTest, highlight and finish. They share
 * the selected index and a finished flag, which lets only the first answer count.
 */
#include "app/ui/PopupMenu.h"

#include <QEventLoop>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "app/ui/DisplayServices.h"
#include "app/ui/PaintableWnd.h"

namespace app {

QSizeF FontMetricsMeasurer::boundingBox(const QString& text, const QFont& font) const {
    return QFontMetricsF(font).boundingRect(text).size();
}

// The menu's window, alive only while track runs.
class PopupMenu::Window final : public QWidget {
public:
    explicit Window(PopupMenu& menu) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), _menu(menu) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

    QEventLoop loop;

protected:
    void paintEvent(QPaintEvent*) override {
        // The buffer starts with undefined contents; the menu's paint fills it completely before
        // drawing the items.
        QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&buffer);
            _menu.paint(painter);
        }
        QPainter(this).drawImage(0, 0, buffer);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Off the items the hit is -1, which clears the highlight.
        _menu.highlight(_menu.hitTest(event->position().toPoint()));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            _menu.finish(-1);
            return;
        }
        const int hit = _menu.hitTest(event->position().toPoint());
        // A press on such an item is ignored and leaves the menu open. A press outside the items
        // hits -1, skips this test and ends the menu without a choice.
        if (hit >= 0 && (_menu._items[static_cast<std::size_t>(hit)].flags &
                         (PopupMenuItem::notChoosable | PopupMenuItem::disabled)) != 0) {
            return;
        }
        _menu.highlight(hit);
        _menu.finish(hit);
    }
    void closeEvent(QCloseEvent* event) override {
        // Closed by anything but a choice (Escape, a click Qt handled): no item.
        _menu.finish(-1);
        QWidget::closeEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        // Without this, hiding the window from elsewhere would leave the loop running. When track
        // hides it after the loop, finish does nothing.
        _menu.finish(-1);
        QWidget::hideEvent(event);
    }

private:
    PopupMenu& _menu;
};

PopupMenu::PopupMenu(const LnfStyle& style, std::unique_ptr<ITextMeasurer> measurer)
    : _style(style),
      _font(QStringLiteral("Segoe UI")),
      _measurer(measurer != nullptr ? std::move(measurer) : std::make_unique<FontMetricsMeasurer>()) {
    _font.setPixelSize(12);
}

PopupMenu::~PopupMenu() = default;

bool PopupMenu::addItem(const QString& text, int id) {
    _items.push_back(PopupMenuItem{id, 0, QRect(), text});
    return true;
}

void PopupMenu::clear() {
    _items.clear();
    _selected = -1;
}

// Looks up by position or by id; with duplicate ids the first item added wins. The pointer refers
// into the item list, so it must not be kept across addItem or clear.
PopupMenuItem* PopupMenu::getItem(int number, bool isIndex) {
    if (isIndex) {
        return number >= 0 && number < count() ? &_items[static_cast<std::size_t>(number)] : nullptr;
    }
    const auto found = std::find_if(_items.begin(), _items.end(),
                                    [number](const PopupMenuItem& item) { return item.id == number; });
    return found != _items.end() ? &*found : nullptr;
}

// The right and bottom edges are exclusive, and the one-pixel gap below a text item belongs to no
// item, so a point there gives -1. The rectangles come from layout; until it has run they are
// empty and nothing is hit.
int PopupMenu::hitTest(QPoint point) const {
    for (int i = 0; i < count(); ++i) {
        const QRect& rect = _items[static_cast<std::size_t>(i)].rect;
        if (point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y() &&
            point.y() < rect.y() + rect.height()) {
            return i;
        }
    }
    return -1;
}

QWidget* PopupMenu::window() const {
    return _window.get();
}

// Falls back step by step: font 10 for an emphasised item if the style has it, then font 9, then
// the menu's own 12-pixel font.
const QFont& PopupMenu::itemFont(const PopupMenuItem& item) const {
    const int key = (item.flags & PopupMenuItem::emphasised) != 0 && _style.hasFont(10) ? 10 : 9;
    const auto found = _style.fonts().find(key);
    return found != _style.fonts().end() && found->second != nullptr ? *found->second : _font;
}

// Stacks the items from y 1 and returns the window size. Two texts measuring 50x15 and 30x15 get
// rows 19 high at y 1 and 21, so the height is 41. Both become 58 wide, the widest plus 8, and the
// window 60 before its limits apply.
QSize PopupMenu::layout() {
    const QFont fallback(QStringLiteral("Segoe UI"), 9);
    int y = 1;
    int widest = 0;
    for (PopupMenuItem& item : _items) {
        if ((item.flags & PopupMenuItem::separator) != 0) {
            item.rect = QRect(1, y, 0, 5);
            y += 5;
            continue;
        }
        const bool emphasised = (item.flags & PopupMenuItem::emphasised) != 0 && _style.hasFont(10);
        const QFont& font = emphasised          ? *_style.fonts().at(10)
                            : _style.hasFont(9) ? *_style.fonts().at(9)
                                                : fallback;
        const QSizeF box = _measurer->boundingBox(item.text, font);
        const int height = static_cast<int>(box.height()) + 4;
        item.rect = QRect(1, y, 0, height);
        y += height + 1;
        widest = std::max(widest, static_cast<int>(box.width()));
    }
    // A second pass, because the widest text is known only after all items are measured.
    for (PopupMenuItem& item : _items) {
        item.rect.setWidth(widest + 8);
    }
    // The maximum is applied last, so it wins if the minimum is larger.
    const int width = std::min(std::max(widest + 10, _minWidth), _maxWidth);
    return {width, y};
}

// Returns the chosen item's index, not its id, or -1. A call made while the menu is already open,
// or with no items, returns -1 at once.
int PopupMenu::track(int x, int y, int alignment) {
    if (_window != nullptr || _items.empty()) {
        return -1;
    }
    const QSize size = layout();
    const int w = size.width();
    const int h = size.height();
    _finished = false;
    _window = std::make_unique<Window>(*this);
    // A provisional place at the requested point, so that the monitor is looked up there before
    // alignment moves the menu.
    _window->setGeometry(x, y, w + 10, h);
    const ScreenEntry* monitor = MultiMonitor::getInstance().getMonitorOf(_window.get());
    const int horizontal = alignment & 0x0F;
    const int vertical = alignment & 0xF0;
    // The low four bits of alignment choose the horizontal case, the next four the vertical one.
    // With w 100 and x 500, right alignment gives 400 and centre 450.
    x -= horizontal == alignRight ? w : horizontal == alignCentre ? w / 2 : 0;
    y -= vertical == alignBottom ? h : vertical == alignMiddle ? h / 2 : 0;
    // The full screen, not its work area; only the right and bottom edges are kept.
    if (monitor != nullptr) {
        const QRect screen = MultiMonitor::getBounds(*monitor);
        const int right = screen.x() + screen.width();
        const int bottom = screen.y() + screen.height();
        // With w 100 and a right edge at 1920, an x of 1850 is pulled back to 1820.
        x = x + w > right ? right - w : x;
        y = y + h > bottom ? bottom - h : y;
    }
    _window->setGeometry(x, y, w, h);
    _window->show();
    // Another window taking the focus ends the menu without a choice: a pop-up of its own must
    // not choose an item the operator never clicked.
    const QMetaObject::Connection focus =
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, _window.get(), [this](QWindow* now) {
            // Focus going to the owner's window does not end the menu, nor does a change that
            // leaves no window of this application focused.
            const bool ownersWindow = _owner != nullptr && now == _owner->window()->windowHandle();
            if (now != nullptr && _window != nullptr && now != _window->windowHandle() && !ownersWindow) {
                finish(-1);
            }
        });
    // Showing the window can already have ended the menu. A quit before exec has no effect, so
    // entering the loop then would wait for an answer that has already been given.
    if (!_finished) {
        _window->loop.exec();
    }
    QObject::disconnect(focus);
    // Still open: the loop ended because the application quits, which then carries on.
    if (!_finished) {
        _selected = -1;
        _finished = true;
    }
    // Emptying the member first means that events raised by hiding and destroying the window find
    // no open menu, and a later track can start again.
    std::unique_ptr<Window> closing = std::move(_window);
    closing->hide();
    closing.reset();
    // The index is checked again because the items may have changed while the loop ran.
    return _selected >= 0 && _selected < count() ? _selected : -1;
}

void PopupMenu::highlight(int index) {
    if (index == _selected) {
        return;
    }
    const QRect old =
        _selected >= 0 && _selected < count() ? _items[static_cast<std::size_t>(_selected)].rect : QRect();
    const QRect now = index >= 0 && index < count() ? _items[static_cast<std::size_t>(index)].rect : QRect();
    _selected = index;
    if (_window != nullptr) {
        // Repaints only the area spanning the old and new items; an empty rectangle, for no item,
        // adds nothing to it.
        _window->update(old.united(now));
    }
}

// The first answer stands: the hide or close that follows a choice also calls this with -1, and
// must not overwrite it.
void PopupMenu::finish(int answer) {
    if (_finished || _window == nullptr) {
        return;
    }
    _finished = true;
    _selected = answer;
    _window->loop.quit();
}

// Colour keys go in threes by state: 0 to 2 fill, 3 to 5 outline, 6 to 8 text. A disabled item
// uses 2, 5 and 8. A missing key reads 0, which gives a black fill and outline but invisible text,
// as only text keeps its alpha.
void PopupMenu::paint(QPainter& painter) const {
    const auto colour = [this](int key) {
        const auto found = _style.colors().find(key);
        return found != _style.colors().end() ? found->second : 0u;
    };
    painter.fillRect(painter.window(), QColor::fromRgb(12, 12, 12));
    for (int i = 0; i < count(); ++i) {
        const PopupMenuItem& item = _items[static_cast<std::size_t>(i)];
        // Disabled over highlighted over normal.
        const int state = (item.flags & PopupMenuItem::disabled) != 0 ? 2 : i == _selected ? 1 : 0;
        painter.fillRect(item.rect, gdiColor(colour(state)));
        drawOutline(painter, item.rect, gdiColor(colour(3 + state)));
        const QRect textRect(item.rect.x() + 4, item.rect.y(), item.rect.width() - 4, item.rect.height());
        drawText(painter, item.text, textRect, &itemFont(item), colour(6 + state), 0, 1);
    }
}

}  // namespace app
