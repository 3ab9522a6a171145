#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <climits>
#include <memory>
#include <vector>

#include "app/ui/LnfStyle.h"

namespace app {

// Measures text for a layout: the bounding box of a text in a font. Injected, so that a layout's
// numbers do not depend on how the fonts rasterise.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual QSizeF boundingBox(const QString& text, const QFont& font) const = 0;
};

class FontMetricsMeasurer final : public ITextMeasurer {
public:
    QSizeF boundingBox(const QString& text, const QFont& font) const override;
};

// Owners change flags and text in place through PopupMenu::getItem.
struct PopupMenuItem {
    static constexpr int separator = 0x1;     // 5 pixels high, its text not measured
    static constexpr int notChoosable = 0x2;  // a click leaves the menu open
    static constexpr int emphasised = 0x4;    // font 10 instead of font 9
    static constexpr int disabled = 0x8;

    int id = 0;
    int flags = 0;
    QRect rect;  // in the menu's client coordinates, set by the layout
    QString text;
};

// A menu drawn from a style that tracks the pointer until an item is chosen: colours 0-2 item
// background (normal, highlighted, disabled), 3-5 their borders, 6-8 their texts; fonts 9 and 10.
// While track runs every other event of the thread keeps being served, so its caller must
// expect re-entry.
class PopupMenu {
public:
    static constexpr int alignRight = 0x2;    // x is the menu's right edge
    static constexpr int alignCentre = 0x3;   // x is the menu's middle
    static constexpr int alignBottom = 0x20;  // y is the menu's bottom edge
    static constexpr int alignMiddle = 0x30;  // y is the menu's middle

    // Without a measurer, texts are measured with QFontMetrics.
    explicit PopupMenu(const LnfStyle& style, std::unique_ptr<ITextMeasurer> measurer = nullptr);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    bool addItem(const QString& text, int id);
    void clear();
    // By index, or by id when isIndex is false; null when there is none.
    PopupMenuItem* getItem(int number, bool isIndex);
    // The first item whose rectangle holds the point; -1 for none.
    int hitTest(QPoint point) const;
    // Shows the menu at (x, y) in global coordinates and answers the chosen index, or -1 (also at
    // once when the menu is open or empty, and when the application quits meanwhile).
    int track(int x, int y, int alignment);

    // Places the items and answers the menu's size.
    QSize layout();
    void paint(QPainter& painter) const;

    // The widget that opens the menu. Focus coming back to its window does not end the menu: a
    // window manager hands it back when a dialog that window opened closes, which may be just
    // before the menu shows. A click outside the menu still ends it.
    void setOwner(QWidget* owner) { _owner = owner; }
    void setMinWidth(int width) { _minWidth = width; }
    void setMaxWidth(int width) { _maxWidth = width; }
    int count() const { return static_cast<int>(_items.size()); }
    int selected() const { return _selected; }
    // The menu's window while track runs, else null.
    QWidget* window() const;

private:
    class Window;
    friend class Window;
    const QFont& itemFont(const PopupMenuItem& item) const;
    void highlight(int index);
    void finish(int answer);

    LnfStyle _style;
    QFont _font;
    std::unique_ptr<ITextMeasurer> _measurer;
    int _minWidth = 0;
    int _maxWidth = INT_MAX;
    std::vector<PopupMenuItem> _items;
    int _selected = -1;
    std::unique_ptr<Window> _window;
    QPointer<QWidget> _owner;
    bool _finished = false;
};

}  // namespace app
