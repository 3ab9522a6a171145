#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/ui/Lists.h"
#include "app/ui/LnfStyle.h"
#include "monitor/MainMode.h"
#include "monitor/TreeRules.h"

class QMimeData;
class QTreeWidgetItem;

namespace app {
class ConnectionItem;
class PopupMenu;
}  // namespace app
namespace platform {
class IUiMessageHandler;
}  // namespace platform

// What the site, favorite and discovered-recorder trees share: the menu of an item (Connect,
// Edit, Remove) on a right click or the menu key, and the drag of the caret item under the
// private connection type. A tree hands what the operator picked to the main window as a
// connection item it owns for the call. Everything runs on the UI thread, asserted in debug
// builds.
namespace monitor {

// What a tree asks of the main window.
struct TreePicks {
    // Where Connect sends its connection message, synchronously.
    platform::IUiMessageHandler& window;
    // The window's mode and the logged-in user's authority bits, asked at each menu.
    std::function<MainMode()> mode;
    std::function<std::uint32_t()> rights;
    // The window's edit and remove operations for the selected item.
    std::function<void()> edit;
    std::function<void()> remove;
    // The warning box with the text of the key.
    std::function<void(std::string_view key)> warn;
    // The edition lets the trees start drags (Oem::isConnectionDragEnabled).
    std::function<bool()> dragEnabled;
    // The menu's texts by key and its look.
    std::function<QString(std::string_view key)> text;
    app::LnfStyle menuStyle;
};

class ConnectionTreeBox : public app::TreeBox {
public:
    // The menu's commands.
    static constexpr int kConnect = 1;
    static constexpr int kEdit = 2;
    static constexpr int kRemove = 3;

    // Until the picks are set, the tree has no menu and starts no drag.
    void setPicks(TreePicks picks);

    // The menu of the item at the point of the viewport (null: the caret item's, at its place),
    // which it selects first; no item, or an item without a menu: nothing.
    void openMenu(std::optional<QPoint> at);
    // Drags the caret item under the private type, with copy, move and link allowed.
    void beginDrag();
    // Whether the item's text is wider than the room the tree shows it in; such an item's
    // tooltip is its whole text.
    bool isTextCut(const QTreeWidgetItem& item) const;

    // Test hooks: the menu's tracking (answers the chosen index, -1 for none) and the drag run
    // over the block's data. Unset: PopupMenu::track and QDrag::exec.
    std::function<int(app::PopupMenu& menu, QPoint global)> trackMenu;
    std::function<void(const QMimeData& data)> runDrag;

protected:
    explicit ConnectionTreeBox(QWidget* parent);

    // Only recorder (root) items of the site and discovered trees have a menu.
    virtual bool hasMenu(const QTreeWidgetItem& item) const { return item.parent() == nullptr; }
    virtual TreeKind treeKind() const = 0;
    // Copies the item's record out and sends its connection message.
    virtual void connectItem(QTreeWidgetItem& item) = 0;
    // The item a drag of this tree item carries; null: nothing is dragged.
    virtual std::unique_ptr<app::ConnectionItem> dragItem(QTreeWidgetItem& item) = 0;

    const TreePicks* picks() const { return _picks.get(); }
    // Sends the message with the item during the call.
    void send(std::uint32_t message, app::ConnectionItem& item, std::intptr_t lParam);
    // Sends a connection of the window's mode: lParam 0 live, 1 playback.
    void sendInMode(std::uint32_t message, app::ConnectionItem& item);
    // Debug builds: the call runs on the tree's own thread.
    void assertUiThread() const;

    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::unique_ptr<TreePicks> _picks;
};

}  // namespace monitor
