#pragma once

#include <memory>

#include "app/IDatabaseListener.h"
#include "monitor/qt/RecordTreeBox.h"
#include "seams/PanelSlots.h"

namespace app {
class ConnectionFavoriteItem;
class Favorite;
class FavoriteContainer;
}  // namespace app

// The tree of stored favorites: one root item per favorite, its name, in sorted order, holding
// the favorite's identifier; icon 1 while the favorite shows on the screen. It follows the
// favorites table through its notices. UI thread only; a notice arrives under the table's
// mutex and then takes the tree's, the reverse of the fill's order, safe on the one thread.
namespace monitor {

class FavoriteTreeBox final : public RecordTreeBox, public IFavoriteTree, public app::IDatabaseListener {
public:
    // Registers with the table, which must outlive the tree.
    explicit FavoriteTreeBox(app::FavoriteContainer& favorites, QWidget* parent = nullptr);
    // Leaves the table.
    ~FavoriteTreeBox() override;
    FavoriteTreeBox(const FavoriteTreeBox&) = delete;
    FavoriteTreeBox& operator=(const FavoriteTreeBox&) = delete;

    // Empties the tree and adds every cached favorite, none active.
    void fill();
    // Icon 1 when active, else 0; no item: nothing.
    void setFavoriteActive(const app::Favorite& favorite, bool active) override;
    std::optional<TreeRecordItem> selectedFavorite() override { return selectedRecord(); }
    // Insert: a new sorted item; update: its text anew; remove: the item.
    void onDatabaseChanged(int change, const app::AbstractDatabaseRecord& record) override;

protected:
    TreeKind treeKind() const override { return TreeKind::favorites; }
    // Every favorite has a menu.
    bool hasMenu(const QTreeWidgetItem&) const override { return true; }
    // A copy of the stored favorite, sent as WM_USER+264.
    void connectItem(QTreeWidgetItem& item) override;
    // Kind 2.
    std::unique_ptr<app::ConnectionItem> dragItem(QTreeWidgetItem& item) override;

private:
    std::unique_ptr<app::ConnectionFavoriteItem> storedFavorite(const QTreeWidgetItem& item) const;

    app::FavoriteContainer& _favorites;
};

}  // namespace monitor
