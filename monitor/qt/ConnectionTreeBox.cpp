/*
 * Gives the connection trees their item menu, their drag start and tooltips for names that are cut
 * off. A menu request selects the item, asks TreeRules which commands it may offer, tracks the
 * menu and runs the choice, where Connect goes to the derived tree and Edit and Remove to the
 * window's callbacks. A drag asks the derived tree for a connection item and packs it as MIME
 * data. Both paths do nothing until setPicks has been called.
 */
#include "monitor/qt/ConnectionTreeBox.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QMimeData>
#include <QStyleOptionViewItem>
#include <QThread>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cassert>

#include "app/ConnectionItem.h"
#include "app/ui/ConnectionDrag.h"
#include "app/ui/PopupMenu.h"
#include "foundation/Trace.h"
#include "platform/UiLoop.h"

namespace monitor {

ConnectionTreeBox::ConnectionTreeBox(QWidget* parent) : app::TreeBox(parent) {
    setDragEnabled(true);
    // The panel's narrow trees: an empty or short tree is not framed by bars it cannot use.
    setBarsAsNeeded(true);
}

bool ConnectionTreeBox::isTextCut(const QTreeWidgetItem& item) const {
    const QModelIndex index = indexFromItem(&item);
    const QRect cell = visualRect(index);
    // An item inside a collapsed branch has an empty rectangle, so it counts as not cut.
    if (!index.isValid() || cell.isEmpty()) {
        return false;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
    // QRect::right() is the last pixel inside, hence the + 1. A cell from 20 to 219 in a viewport
    // 150 wide shows 149 - 20 + 1 = 130 pixels, so a text needing 160 is cut.
    const int shown = std::min(cell.right(), viewport()->width() - 1) - cell.left() + 1;
    return needed > shown;
}

bool ConnectionTreeBox::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return app::TreeBox::viewportEvent(event);
    }
    // A name the narrow panel cuts shows whole in a tooltip; a whole one needs none.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QTreeWidgetItem* item = itemAt(help->pos());
    if (item != nullptr && isTextCut(*item)) {
        QToolTip::showText(help->globalPos(), item->text(0), viewport(), visualItemRect(item));
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void ConnectionTreeBox::setPicks(TreePicks picks) {
    // Replaces the whole set, so a pointer taken from picks() earlier no longer holds.
    _picks = std::make_unique<TreePicks>(std::move(picks));
}

void ConnectionTreeBox::assertUiThread() const {
    assert(QThread::currentThread() == thread());
}

void ConnectionTreeBox::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key has no useful mouse position, so the request goes on without a point and
    // openMenu takes the current item.
    openMenu(event->reason() == QContextMenuEvent::Keyboard ? std::nullopt
                                                            : std::optional<QPoint>(event->pos()));
    event->accept();
}

void ConnectionTreeBox::openMenu(std::optional<QPoint> at) {
    assertUiThread();
    QTreeWidgetItem* item = at ? itemAt(*at) : currentItem();
    if (item == nullptr || _picks == nullptr) {
        return;
    }
    const QPoint point = at ? *at : visualItemRect(item).center();
    // Selecting a discovered recorder resolves it, so its menu follows what the resolve showed.
    setCurrentItem(item);
    if (!hasMenu(*item)) {
        return;
    }
    const TreeMenuState state = treeMenuState(treeKind(), itemImage(item), _picks->mode(), _picks->rights());
    app::PopupMenu menu(_picks->menuStyle);
    menu.addItem(_picks->text("IDS_CONNECT"), kConnect);
    menu.addItem(QString(), 0);
    // With true the number is a position, with false a command id. The difference matters here:
    // position 1 is the separator, id 1 is Connect.
    menu.getItem(1, true)->flags |= app::PopupMenuItem::separator | app::PopupMenuItem::notChoosable;
    menu.addItem(_picks->text("IDS_EDIT"), kEdit);
    menu.addItem(_picks->text("IDS_REMOVE"), kRemove);
    for (const auto& [id, choosable] : {std::pair{kConnect, state.connect}, std::pair{kEdit, state.edit},
                                        std::pair{kRemove, state.remove}}) {
        if (!choosable) {
            menu.getItem(id, false)->flags |= app::PopupMenuItem::disabled;
        }
    }
    const QPoint global = viewport()->mapToGlobal(point);
    const int chosen = trackMenu ? trackMenu(menu, global) : menu.track(global.x(), global.y(), 0);
    const app::PopupMenuItem* picked = chosen >= 0 ? menu.getItem(chosen, true) : nullptr;
    // A disabled entry may still come back as the choice, so it is turned away here too.
    if (picked == nullptr || (picked->flags & app::PopupMenuItem::disabled) != 0) {
        return;
    }
    // The menu pumped events: the item may have gone meanwhile.
    QTreeWidgetItem* still = currentItem();
    if (still != item) {
        return;
    }
    switch (picked->id) {
        case kConnect:
            connectItem(*item);
            return;
        case kEdit:
            // Calling an empty std::function throws, so a window without this operation makes the
            // command do nothing.
            if (_picks->edit) {
                _picks->edit();
            }
            return;
        case kRemove:
            if (_picks->remove) {
                _picks->remove();
            }
            return;
        default:
            return;
    }
}

void ConnectionTreeBox::startDrag(Qt::DropActions) {
    // The actions Qt passes are ignored; beginDrag names its own set.
    beginDrag();
}

void ConnectionTreeBox::beginDrag() {
    assertUiThread();
    QTreeWidgetItem* item = currentItem();
    // The edition's switch is asked at each drag, not remembered.
    if (item == nullptr || _picks == nullptr || !_picks->dragEnabled()) {
        return;
    }
    const std::unique_ptr<app::ConnectionItem> picked = dragItem(*item);
    if (picked == nullptr) {
        return;
    }
    std::unique_ptr<QMimeData> block = app::makeConnectionMimeData(*picked);
    if (block == nullptr) {
        return;
    }
    // With the hook set the data stays owned here and is deleted on return; the QDrag below takes
    // ownership instead, hence the release().
    if (runDrag) {
        runDrag(*block);
        return;
    }
    auto* drag = new QDrag(this);  // owned by Qt, deleted after the drag
    drag->setMimeData(block.release());
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

void ConnectionTreeBox::send(std::uint32_t message, app::ConnectionItem& item, std::intptr_t lParam) {
    // The item's address travels as an integer and is valid just until handleMessage returns. The
    // picks must be set by now.
    platform::UiMessage sent{message, reinterpret_cast<std::intptr_t>(&item), lParam, nullptr};
    _picks->window.handleMessage(sent);
}

void ConnectionTreeBox::sendInMode(std::uint32_t message, app::ConnectionItem& item) {
    send(message, item, _picks->mode() == MainMode::playback ? 1 : 0);
}

}  // namespace monitor
