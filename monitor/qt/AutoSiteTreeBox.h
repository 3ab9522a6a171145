#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "monitor/qt/ConnectionTreeBox.h"
#include "seams/IZeroconfServiceBrowserListener.h"
#include "seams/PanelSlots.h"

class QTreeWidgetItem;

// The tree of recorders found on the local network: one root item per announced recorder, its
// name, in sorted order, pointing at the browser's record, which the browser owns; camera items
// only once a selection resolved the recorder. UI thread only.
namespace monitor {

class ZeroconfService;

class AutoSiteTreeBox final : public ConnectionTreeBox,
                              public IDiscoveredTree,
                              public IZeroconfServiceBrowserListener {
public:
    explicit AutoSiteTreeBox(QWidget* parent = nullptr);

    // A root item for each record, in sorted order.
    void onServicesFound(std::span<ZeroconfService* const> services) override;
    // For each lost record, the first root item of the same name and interface goes.
    void onServicesLost(std::span<ZeroconfService* const> services) override;

    // The site of the resolved recorder with this site identifier; recorders being resolved or
    // without an interface are skipped.
    std::optional<app::Site> findSite(std::string_view siteId) override;
    // Copies the site into the resolved recorder of its identifier and sets the recorder's and
    // its cameras' texts and icons.
    void updateSiteState(const app::Site& site) override;

    // The recorder a root item stands for.
    static ZeroconfService* serviceOf(const QTreeWidgetItem& item);

protected:
    TreeKind treeKind() const override { return TreeKind::discovered; }
    // A resolved recorder's site sent as WM_USER+265 in the window's mode; otherwise the
    // warning "IDS_NO_GAIN_SITEINFO".
    void connectItem(QTreeWidgetItem& item) override;
    // Kind 1 for a resolved recorder, kind 5 for one of its cameras; the warning for a
    // recorder not resolved, nothing for a camera of a recorder being resolved.
    std::unique_ptr<app::ConnectionItem> dragItem(QTreeWidgetItem& item) override;

private:
    // A root item became the current one: resolve it (the window's events go on meanwhile)
    // and, when that succeeded, show its cameras anew.
    void onCurrentChanged(QTreeWidgetItem* current);
    void showCameras(QTreeWidgetItem& item, const ZeroconfService& service);
    QTreeWidgetItem* itemOf(const ZeroconfService& service) const;
    ZeroconfService* reachableService(std::string_view siteId) const;
};

}  // namespace monitor
