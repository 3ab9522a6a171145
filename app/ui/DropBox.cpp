/*
 * Shows the chosen row's text in a closed box and lets the user pick another from a pop-up list. A
 * press on the box or the button's command leads to open(), which sizes and shows the pop-up; its
 * event filter turns Enter or a left release over a row into choose(), and from there onChoice()
 * and setCurSel() store the row's number, text and data and notify the parent. The owner may also
 * call setCurSel() itself, with the same notice. create() has to run first, as it makes the
 * button, the pop-up and the list.
 */
#include "app/ui/DropBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <array>

#include "app/ui/ControlEvents.h"

namespace app {

class DropBox::DropList final : public QWidget {
public:
    explicit DropList(DropBox& box) : QWidget(&box, Qt::Popup | Qt::FramelessWindowHint), _box(box) {}

    // Keys arrive at the list, which has the focus, while mouse events arrive at its viewport, so
    // the filter goes on both.
    void watch(ListBox& list) {
        list.installEventFilter(this);
        list.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                choose();
                // True ends the event here, so the list does not handle the Enter key as well.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease && watched == _box._list->viewport()) {
            // The list selects on the press; the release over a row is the click that chooses.
            const auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::LeftButton &&
                _box._list->itemAt(release->position().toPoint()) != nullptr) {
                choose();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void choose() {
        // The pop-up goes first, so the parent hears of the choice with the list already closed.
        hide();
        _box.onChoice();
    }

    DropBox& _box;
};

DropBox::DropBox(QWidget* parent) : PaintableWnd(parent) {}

DropBox::~DropBox() {
    // The list lives in the drop list; it goes first.
    _list.reset();
}

void DropBox::create(int x, int y, int width, QWidget* parent, int id, const LnfStyle& style,
                     const LnfStyle& listStyle, const LnfStyle& verticalStyle) {
    _style = style;
    const QImage* drop = _style.image(3);
    const int height = drop != nullptr ? drop->height() : 0;
    createWindow(parent, id, QRect(x, y, width, height));
    LnfStyle buttonStyle;
    // Images 3 to 6 of the box become images 0 to 3 of the button; one that the box lacks is left
    // unset.
    for (int key = 0; key < 4; ++key) {
        if (_style.hasImage(3 + key)) {
            buttonStyle.image(key) = _style.image(3 + key);
        }
    }
    _button = std::make_unique<ImageButton>();
    _button->create(width - (drop != nullptr ? drop->width() : 0), 0, this, buttonId, buttonStyle);
    _dropList = std::make_unique<DropList>(*this);
    _list = std::make_unique<ListBox>();
    // The list starts with no size; open() gives it one each time it is shown.
    _list->create(0, 0, 0, 0, _dropList.get(), listId, 0, listStyle, nullptr, &verticalStyle, nullptr);
    const QImage* bar = LnfStyle(verticalStyle).image(0);
    _list->insertColumn(0, QString(), width - (bar != nullptr ? bar->width() : 0));
    _dropList->watch(*_list);
}

QWidget* DropBox::dropList() const {
    return _dropList.get();
}

int DropBox::insertItem(int index, const QString& text, qint64 data) {
    if (_list == nullptr) {
        return -1;
    }
    // The list clamps the index, so the data goes to the row it answers, not to the one asked for.
    const int row = _list->insertItem(index, text);
    _list->setItemData(row, data);
    return row;
}

int DropBox::setCurSel(int index) {
    if (_list == nullptr) {
        return -1;
    }
    if (index >= 0 && index < _list->itemCount()) {
        _list->selectRow(index);
        _list->ensureVisible(index);
        _selected = index;
        _text = _list->itemText(index, 0);
        _data = _list->itemData(index);
    } else {
        // Reading a row that is not there would give the owner garbage: no choice instead.
        _selected = -1;
        _text.clear();
        _data = 0;
    }
    update();
    sendNotify(this, controlId());
    return index;
}

void DropBox::open() {
    if (_list == nullptr || _list->itemCount() == 0) {
        return;
    }
    if (_selected >= 0 && _selected < _list->itemCount()) {
        _list->selectRow(_selected);
        _list->ensureVisible(_selected);
    }
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const int left = topLeft.x();
    const int bottom = topLeft.y() + height();
    const int rows = _list->itemCount();
    const int pitch = _list->rowHeight();
    const QRect owner = window()->geometry();
    const int limit = owner.y() + owner.height();
    int listHeight = rows * pitch;
    if (bottom - 1 + listHeight > limit) {
        // Whole rows that fit above the bottom of the box's own window.
        const int room = limit - bottom + 1;
        // With limit 600, bottom 541 and a pitch of 13, room is 60 and the height 52, four whole
        // rows.
        listHeight = room - room % pitch;
    }
    _list->setBoxGeometry(QRect(0, 0, width(), listHeight));
    // The pop-up starts one pixel up, over the box's bottom border, and is one pixel taller than
    // the list.
    _dropList->setGeometry(left, bottom - 1, width(), listHeight + 1);
    _dropList->show();
    _list->setFocus();
}

void DropBox::onChoice() {
    const int row = _list->getLastSelectedItem();
    if (row != -1) {
        setCurSel(row);
    }
}

bool DropBox::event(QEvent* event) {
    if (event->type() == CommandEvent::eventType() && static_cast<CommandEvent*>(event)->id() == buttonId) {
        open();
        return true;
    }
    return PaintableWnd::event(event);
}

void DropBox::paintEvent(QPaintEvent*) {
    paintBuffered();
}

void DropBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        open();
    }
}

void DropBox::paint(QPainter& painter) {
    painter.fillRect(rect(), gdiColor(_style.color(0)));
    drawOutline(painter, rect(), gdiColor(_style.color(2)));
    drawText(painter, _text, QRect(4, 0, width(), height()), _style.font(7), _style.color(1), 0, 1);
    if (_button != nullptr) {
        const std::array<PaintableWnd*, 1> children{_button.get()};
        paintChildren(painter, children);
    }
}

}  // namespace app
