/*
 * Mirrors the favorites table as root items and turns a picked item back into a copy of its
 * record. The constructor registers for notices, fill loads what is cached, and onDatabaseChanged
 * applies each later change to a single item. Items are matched by identifier, so connecting and
 * dragging look the record up again.
 */
#include "monitor/qt/FavoriteTreeBox.h"

#include <QTreeWidgetItem>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "monitor/TreeRules.h"
#include "seams/MainMessages.h"

namespace monitor {

FavoriteTreeBox::FavoriteTreeBox(app::FavoriteContainer& favorites, QWidget* parent)
    : RecordTreeBox(parent), _favorites(favorites) {
    _favorites.addListener(this);
}

FavoriteTreeBox::~FavoriteTreeBox() {
    // The table outlives the tree and must not go on notifying a destroyed listener.
    _favorites.removeListener(this);
}

void FavoriteTreeBox::fill() {
    assertUiThread();
    foundation::MutexLock tree(_treeMutex);
    clear();
    foundation::MutexLock table(_favorites._cacheMutex);
    for (const auto& [id, favorite] : _favorites._cache) {
        insertRoot(QString::fromStdString(favorite->getName()), favorite->getId(), 0);
    }
}

void FavoriteTreeBox::setFavoriteActive(const app::Favorite& favorite, bool active) {
    assertUiThread();
    foundation::MutexLock tree(_treeMutex);
    if (QTreeWidgetItem* item = findItem(favorite.getId())) {
        const int icon = active ? kFavoriteActiveIcon : 0;
        setItemImage(item, icon, icon);
    }
}

void FavoriteTreeBox::onDatabaseChanged(int change, const app::AbstractDatabaseRecord& record) {
    assertUiThread();
    // A record of another type fails the cast and its notice is ignored.
    const auto* favorite = dynamic_cast<const app::Favorite*>(&record);
    if (favorite == nullptr) {
        return;
    }
    foundation::MutexLock tree(_treeMutex);
    const QString name = QString::fromStdString(favorite->getName());
    if (change == kInserted) {
        insertRoot(name, favorite->getId(), 0);
    } else if (change == kUpdated) {
        // An update for a favorite that has no item is dropped, not turned into an insert.
        if (QTreeWidgetItem* item = findItem(favorite->getId())) {
            setRootText(*item, name);
        }
    } else if (change == kRemoved) {
        removeItem(favorite->getId());
    }
}

std::unique_ptr<app::ConnectionFavoriteItem> FavoriteTreeBox::storedFavorite(
    const QTreeWidgetItem& item) const {
    // Held until the copy is made, because find hands out a pointer to the record. If the favorite
    // is no longer found the result is null: connectItem then sends nothing and dragItem returns
    // null.
    foundation::MutexLock lock(_favorites._cacheMutex);
    const app::Favorite* stored = _favorites.find(recordIdOf(item));
    if (stored == nullptr) {
        return nullptr;
    }
    auto picked = std::make_unique<app::ConnectionFavoriteItem>();
    picked->_favorite = *stored;
    return picked;
}

void FavoriteTreeBox::connectItem(QTreeWidgetItem& item) {
    if (const std::unique_ptr<app::ConnectionFavoriteItem> picked = storedFavorite(item)) {
        send(messageId(MainMessage::connectFavorite), *picked, 0);
    }
}

std::unique_ptr<app::ConnectionItem> FavoriteTreeBox::dragItem(QTreeWidgetItem& item) {
    return storedFavorite(item);
}

}  // namespace monitor
