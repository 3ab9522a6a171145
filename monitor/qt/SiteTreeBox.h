#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "app/IDatabaseListener.h"
#include "foundation/BitMask.h"
#include "monitor/qt/RecordTreeBox.h"
#include "seams/PanelSlots.h"

class QTreeWidgetItem;

namespace app {
class Site;
class SiteContainer;
}  // namespace app

// The tree of stored sites: one root item per site, "name (address)", in sorted order, holding
// the site's identifier, with one child per camera (at most the 16 a site names) holding its
// index. It follows the sites table through its notices and shows which cameras are live by
// their icons. Everything runs on the UI thread; the table's notices arrive under the table's
// mutex and then take the tree's, the reverse of the fill's order, which is safe only because
// both run on the one thread.
namespace monitor {

class SiteTreeBox final : public RecordTreeBox, public ISiteTree, public app::IDatabaseListener {
public:
    // Registers with the table, which must outlive the tree.
    explicit SiteTreeBox(app::SiteContainer& sites, QWidget* parent = nullptr);
    // Leaves the table.
    ~SiteTreeBox() override;
    SiteTreeBox(const SiteTreeBox&) = delete;
    SiteTreeBox& operator=(const SiteTreeBox&) = delete;

    // Empties the tree and adds every cached site with its cameras, all icons idle.
    void fill();
    // Sets the icons of the site's item and of its cameras from the site's camera mask.
    void showConnectionState(const app::Site& site) override;
    // The selected recorder item.
    std::optional<TreeRecordItem> selectedSite() override { return selectedRecord(); }
    // Insert: the site's item with icons from its mask; update: its text anew, its cameras
    // renamed, cut or appended to the new count; remove: the item with its cameras.
    void onDatabaseChanged(int change, const app::AbstractDatabaseRecord& record) override;

protected:
    TreeKind treeKind() const override { return TreeKind::sites; }
    // A copy of the stored site of the recorder item, sent as WM_USER+263 in the window's mode.
    void connectItem(QTreeWidgetItem& item) override;
    // Kind 0 for a recorder item, kind 4 with its index for a camera item.
    std::unique_ptr<app::ConnectionItem> dragItem(QTreeWidgetItem& item) override;

private:
    // A copy of the stored site of the identifier, taken under the table's mutex.
    std::optional<app::Site> storedSite(const foundation::UniqueID& id) const;
    void addSite(const app::Site& site, bool iconsFromMask);
    void updateSite(const app::Site& site);
    // The child's text, index and icon (by bit camera of mask).
    void setCameraItem(QTreeWidgetItem& child, const app::Site& site, int camera,
                       const foundation::BitMask32& mask);

    app::SiteContainer& _sites;
};

}  // namespace monitor
