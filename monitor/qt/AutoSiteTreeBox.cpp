/*
 * Lists the recorders that a network browser announces and fetches a recorder's cameras once its
 * item becomes the current one. A root item carries the address of the browser's record, and
 * lookups walk the root items and read that address back, so a record must stay alive until
 * onServicesLost has removed its item. Selecting a root item resolves the record and rebuilds its
 * camera children. Connecting and dragging then turn the record into a connection item through
 * pickDiscovered, or warn when it has no site information.
 */
#include "monitor/qt/AutoSiteTreeBox.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <memory>

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "monitor/TreeRules.h"
#include "monitor/qt/RecordTreeBox.h"
#include "seams/MainMessages.h"
#include "seams/ZeroconfService.h"

namespace monitor {
namespace {

// This role has two meanings: a root item keeps its record's address here, a camera item its
// camera number. Check the item's parent before reading it.
constexpr int kServiceRole = Qt::UserRole + 16;

}  // namespace

AutoSiteTreeBox::AutoSiteTreeBox(QWidget* parent) : ConnectionTreeBox(parent) {
    // The signal also fires when code calls setCurrentItem, so opening the context menu on a
    // recorder resolves it just as a click does.
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentChanged(current); });
}

ZeroconfService* AutoSiteTreeBox::serviceOf(const QTreeWidgetItem& item) {
    // For root items only: on a camera item this would turn the camera number into a pointer.
    return reinterpret_cast<ZeroconfService*>(item.data(0, kServiceRole).value<quintptr>());
}

void AutoSiteTreeBox::onServicesFound(std::span<ZeroconfService* const> services) {
    assertUiThread();
    for (ZeroconfService* service : services) {
        const QString text = QString::fromStdString(service->name());
        QTreeWidgetItem* item = insertItem(text, nullptr, kRecorderIcon, kRecorderIcon);
        insertTopLevelItem(sortedRootIndex(*this, text), takeTopLevelItem(indexOfTopLevelItem(item)));
        // The address is stored as an integer and the item does not own the record; deleting the
        // item leaves the record alone.
        item->setData(0, kServiceRole, QVariant::fromValue(reinterpret_cast<quintptr>(service)));
    }
}

void AutoSiteTreeBox::onServicesLost(std::span<ZeroconfService* const> services) {
    assertUiThread();
    for (const ZeroconfService* lost : services) {
        for (int index = 0; index < topLevelItemCount(); ++index) {
            const ZeroconfService* shown = serviceOf(*topLevelItem(index));
            // Matched by name and interface rather than by address, so the lost record may be a
            // different object from the one shown. A recorder announced on interfaces 2 and 3 has
            // two items, and losing it on 2 leaves the other.
            if (shown->rawName() == lost->rawName() && shown->interfaceIndex() == lost->interfaceIndex()) {
                std::unique_ptr<QTreeWidgetItem> gone(takeTopLevelItem(index));
                break;
            }
        }
    }
}

QTreeWidgetItem* AutoSiteTreeBox::itemOf(const ZeroconfService& service) const {
    for (int index = 0; index < topLevelItemCount(); ++index) {
        // Compares addresses, unlike onServicesLost, because callers here hold the very record the
        // item points at.
        if (serviceOf(*topLevelItem(index)) == &service) {
            return topLevelItem(index);
        }
    }
    return nullptr;
}

ZeroconfService* AutoSiteTreeBox::reachableService(std::string_view siteId) const {
    for (int index = 0; index < topLevelItemCount(); ++index) {
        ZeroconfService* service = serviceOf(*topLevelItem(index));
        // The site is read last, after the checks that the record is resolved. With duplicates the
        // topmost root item wins.
        if (!service->resolving() && service->interfaceIndex() != 0 && service->resolved() &&
            service->site().getId().text() == siteId) {
            return service;
        }
    }
    return nullptr;
}

std::optional<app::Site> AutoSiteTreeBox::findSite(std::string_view siteId) {
    assertUiThread();
    const ZeroconfService* service = reachableService(siteId);
    return service != nullptr ? std::optional<app::Site>(service->site()) : std::nullopt;
}

void AutoSiteTreeBox::updateSiteState(const app::Site& site) {
    assertUiThread();
    ZeroconfService* service = reachableService(site.getId().text());
    if (service == nullptr) {
        return;
    }
    // Written into the browser's own record, so a later findSite returns the new state as well.
    service->site() = site;
    QTreeWidgetItem* item = itemOf(*service);
    const int icon = recorderIcon(site._cameraMask, item->isExpanded());
    setItemImage(item, icon, icon);
    // Bounded by the children too: a recorder whose cameras were never shown has none, and then
    // just its own icon changes.
    for (int camera = 0; camera < item->childCount() && camera < app::Site::kCameras; ++camera) {
        QTreeWidgetItem* child = item->child(camera);
        child->setText(0, QString::fromStdString(site.getCameraName(camera)));
        const int cameraIconIndex = cameraIcon(site._cameraMask, camera);
        setItemImage(child, cameraIconIndex, cameraIconIndex);
    }
}

void AutoSiteTreeBox::onCurrentChanged(QTreeWidgetItem* current) {
    if (current == nullptr || current->parent() != nullptr) {
        return;
    }
    ZeroconfService* service = serviceOf(*current);
    // While a resolve pumps events the operator can select the same recorder again; this keeps a
    // second resolve from starting inside the first.
    if (service->resolving() || service->interfaceIndex() == 0) {
        return;
    }
    // The resolve runs the window's events: the tree may go meanwhile, so it is checked after.
    const QPointer<AutoSiteTreeBox> alive(this);
    if (!service->resolve() || alive.isNull()) {
        return;
    }
    // Looked up anew, since onServicesLost may have deleted the item while events ran; without an
    // item there is nothing to fill.
    if (QTreeWidgetItem* item = itemOf(*service)) {
        showCameras(*item, *service);
    }
}

void AutoSiteTreeBox::showCameras(QTreeWidgetItem& item, const ZeroconfService& service) {
    // The old cameras go first, or a second resolve would list them twice. takeChild hands over
    // ownership, so the pointer deletes each one.
    while (item.childCount() > 0) {
        std::unique_ptr<QTreeWidgetItem> gone(item.takeChild(item.childCount() - 1));
    }
    const app::Site& site = service.site();
    for (int camera = 0; camera < shownCameras(service); ++camera) {
        const int icon = cameraIcon(site._cameraMask, camera);
        QTreeWidgetItem* child =
            insertItem(QString::fromStdString(site.getCameraName(camera)), &item, icon, icon);
        // dragItem reads this number back to tell which camera is dragged.
        child->setData(0, kServiceRole, camera);
    }
}

void AutoSiteTreeBox::connectItem(QTreeWidgetItem& item) {
    DiscoveredPick pick = pickDiscovered(*serviceOf(item), std::nullopt);
    if (pick.outcome == DiscoveredPick::Outcome::noSiteInfo) {
        picks()->warn("IDS_NO_GAIN_SITEINFO");
    } else if (pick.item != nullptr) {
        // The pick owns the item until this method returns, so the receiver must copy what it
        // wants to keep.
        sendInMode(messageId(MainMessage::connectDiscoveredSite), *pick.item);
    }
}

std::unique_ptr<app::ConnectionItem> AutoSiteTreeBox::dragItem(QTreeWidgetItem& item) {
    // A camera item holds just its number; the record is found through its parent.
    const QTreeWidgetItem* recorder = item.parent() != nullptr ? item.parent() : &item;
    DiscoveredPick pick = pickDiscovered(
        *serviceOf(*recorder),
        item.parent() != nullptr ? std::optional<int>(item.data(0, kServiceRole).toInt()) : std::nullopt);
    if (pick.outcome == DiscoveredPick::Outcome::noSiteInfo) {
        picks()->warn("IDS_NO_GAIN_SITEINFO");
    }
    // A null result makes beginDrag start no drag.
    return std::move(pick.item);
}

}  // namespace monitor
