/*
 * Mirrors the site table as a tree with one root for each site and a child for each camera shown.
 * fill rebuilds it from the table, and onDatabaseChanged then applies single inserts, updates and
 * removals; showConnectionState changes icons only. A root holds its site's identifier and a child
 * its camera number, both in kDataRole. Connecting and dragging look the site up again by that
 * identifier and work on a copy, so the items never hold a pointer to a site.
 */
#include "monitor/qt/SiteTreeBox.h"

#include <QTreeWidgetItem>
#include <algorithm>
#include <memory>

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "monitor/TreeRules.h"
#include "seams/MainMessages.h"

namespace monitor {
namespace {

QString rootText(const app::Site& site) {
    return QString::fromStdString(site.getName() + " (" + site.getAddress() + ")");
}

}  // namespace

SiteTreeBox::SiteTreeBox(app::SiteContainer& sites, QWidget* parent) : RecordTreeBox(parent), _sites(sites) {
    _sites.addListener(this);
}

SiteTreeBox::~SiteTreeBox() {
    // Ends the notices before the items are destroyed; the table must therefore outlive this
    // widget.
    _sites.removeListener(this);
}

void SiteTreeBox::fill() {
    assertUiThread();
    foundation::MutexLock tree(_treeMutex);
    // The model's reset empties _roots and marks the order as sorted again, so the inserts below
    // can use the binary search.
    clear();
    // Held for the whole walk, so that the table does not change under the loop.
    foundation::MutexLock table(_sites._cacheMutex);
    for (const auto& [id, site] : _sites._cache) {
        addSite(*site, false);
    }
}

void SiteTreeBox::showConnectionState(const app::Site& site) {
    assertUiThread();
    foundation::MutexLock tree(_treeMutex);
    QTreeWidgetItem* item = findItem(site.getId());
    if (item == nullptr) {
        return;
    }
    const int icon = recorderIcon(site._cameraMask, item->isExpanded());
    setItemImage(item, icon, icon);
    // A child's index is taken as its camera number. This holds because cameras are added from the
    // lowest number up and removed from the end.
    for (int camera = 0; camera < item->childCount(); ++camera) {
        const int cameraIconIndex = cameraIcon(site._cameraMask, camera);
        setItemImage(item->child(camera), cameraIconIndex, cameraIconIndex);
    }
}

void SiteTreeBox::onDatabaseChanged(int change, const app::AbstractDatabaseRecord& record) {
    assertUiThread();
    const auto* site = dynamic_cast<const app::Site*>(&record);
    // Records of another type are ignored.
    if (site == nullptr) {
        return;
    }
    foundation::MutexLock tree(_treeMutex);
    switch (change) {
        case kInserted:
            addSite(*site, true);
            break;
        case kUpdated:
            updateSite(*site);
            break;
        case kRemoved:
            removeItem(site->getId());
            break;
        default:
            break;
    }
}

// With iconsFromMask false the site's own mask is ignored: the root gets the plain recorder icon
// and the cameras the icons of a default mask. A new root is not expanded yet, hence the false
// given to recorderIcon.
void SiteTreeBox::addSite(const app::Site& site, bool iconsFromMask) {
    QTreeWidgetItem* item = insertRoot(rootText(site), site.getId(),
                                       iconsFromMask ? recorderIcon(site._cameraMask, false) : kRecorderIcon);
    const foundation::BitMask32 mask = iconsFromMask ? site._cameraMask : foundation::BitMask32();
    for (int camera = 0; camera < shownCameras(site); ++camera) {
        // The child is made without text; setCameraItem fills in name, number and icon, the same
        // way as for an update.
        setCameraItem(*insertItem(QString(), item, kCameraIcon, kCameraIcon), site, camera, mask);
    }
}

void SiteTreeBox::setCameraItem(QTreeWidgetItem& child, const app::Site& site, int camera,
                                const foundation::BitMask32& mask) {
    child.setText(0, QString::fromStdString(site.getCameraName(camera)));
    child.setData(0, kDataRole, camera);
    const int icon = cameraIcon(mask, camera);
    setItemImage(&child, icon, icon);
}

// Changes the children in place instead of rebuilding them, so the items that remain keep their
// identity. With 4 children and 6 cameras shown, 0 to 3 are rewritten and 4 and 5 added; with 2
// shown, children 3 and 2 are deleted and the rest rewritten.
void SiteTreeBox::updateSite(const app::Site& site) {
    QTreeWidgetItem* item = findItem(site.getId());
    if (item == nullptr) {
        return;
    }
    setRootText(*item, rootText(site));
    const int shown = shownCameras(site);
    while (item->childCount() > shown) {
        // takeChild hands over ownership, so the unique_ptr deletes the child at the end of each
        // pass.
        std::unique_ptr<QTreeWidgetItem> gone(item->takeChild(item->childCount() - 1));
    }
    for (int camera = 0; camera < item->childCount(); ++camera) {
        setCameraItem(*item->child(camera), site, camera, site._cameraMask);
    }
    // Holds back painting while children are added one by one; the viewport is updated once
    // afterwards.
    setUpdatesEnabled(false);
    for (int camera = item->childCount(); camera < shown; ++camera) {
        setCameraItem(*insertItem(QString(), item, kCameraIcon, kCameraIcon), site, camera, site._cameraMask);
    }
    setUpdatesEnabled(true);
    viewport()->update();
}

std::optional<app::Site> SiteTreeBox::storedSite(const foundation::UniqueID& id) const {
    foundation::MutexLock lock(_sites._cacheMutex);
    const app::Site* stored = _sites.find(id);
    // The copy is made while the lock is held, because the pointer is good only as long as the
    // table cannot change. The caller needs no lock for the copy.
    return stored != nullptr ? std::optional<app::Site>(*stored) : std::nullopt;
}

void SiteTreeBox::connectItem(QTreeWidgetItem& item) {
    const std::optional<app::Site> site = storedSite(recordIdOf(item));
    // The site may have left the table since the item was made; then nothing is sent.
    if (!site) {
        return;
    }
    app::ConnectionSiteItem picked;
    picked._site = *site;
    sendInMode(messageId(MainMessage::connectSite), picked);
}

std::unique_ptr<app::ConnectionItem> SiteTreeBox::dragItem(QTreeWidgetItem& item) {
    // A camera item holds a number and no identifier, so its site is found through the parent.
    const QTreeWidgetItem* recorder = item.parent() != nullptr ? item.parent() : &item;
    const std::optional<app::Site> site = storedSite(recordIdOf(*recorder));
    if (!site) {
        return nullptr;
    }
    // A dragged camera passes its number, a dragged root passes none.
    return pickStoredSite(
        *site, item.parent() != nullptr ? std::optional<int>(item.data(0, kDataRole).toInt()) : std::nullopt);
}

}  // namespace monitor
