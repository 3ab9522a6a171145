/*
 * Keeps a tree's root items sorted by text and finds them by record identifier through the hash
 * _roots. insertRoot adds to both the tree and the hash; entries leave the hash through the
 * model's signals, so taking an item out of the tree is enough to have it forgotten. _rootsSorted
 * tells whether a binary search may be used: setRootText clears it when a text breaks the order,
 * and only a model reset sets it again. Methods holding _treeMutex call others that lock it, so it
 * must allow nested locking by one thread.
 */
#include "monitor/qt/RecordTreeBox.h"

#include <QAbstractItemModel>
#include <QTreeWidgetItem>
#include <memory>

namespace monitor {
namespace {

// Equal texts count as in order, so a new root goes after those with the same text.
bool notAfter(const QString& left, const QString& right) {
    return QString::compare(left, right, Qt::CaseInsensitive) <= 0;
}

}  // namespace

int sortedRootIndex(const QTreeWidget& tree, const QString& text) {
    int index = 0;
    while (index < tree.topLevelItemCount() && notAfter(tree.topLevelItem(index)->text(0), text)) {
        ++index;
    }
    return index;
}

RecordTreeBox::RecordTreeBox(QWidget* parent) : ConnectionTreeBox(parent) {
    // The signal comes before the removal, while the items can still be read by index. An invalid
    // parent index means top-level rows; child items have no entry in _roots.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& under, int first, int last) {
                if (!under.isValid()) {
                    forgetRoots(first, last);
                }
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetAll(); });
}

RecordTreeBox::~RecordTreeBox() {
    // The base's destruction empties the model after the table is gone.
    disconnect(model(), nullptr, this, nullptr);
}

foundation::UniqueID RecordTreeBox::recordIdOf(const QTreeWidgetItem& item) {
    return foundation::UniqueID::tryParse(item.data(0, kDataRole).toString().toStdString())
        .value_or(foundation::UniqueID::zero());
}

std::optional<TreeRecordItem> RecordTreeBox::selectedRecord() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty() || selected.front()->parent() != nullptr) {
        return std::nullopt;
    }
    const QTreeWidgetItem& item = *selected.front();
    return TreeRecordItem{recordIdOf(item), item.text(0).toStdString()};
}

QTreeWidgetItem* RecordTreeBox::findItem(const foundation::UniqueID& id) {
    foundation::MutexLock tree(_treeMutex);
    return _roots.value(QString::fromStdString(id.text()), nullptr);
}

QTreeWidgetItem* RecordTreeBox::insertRoot(const QString& text, const foundation::UniqueID& id, int icon) {
    foundation::MutexLock tree(_treeMutex);
    auto item = std::make_unique<QTreeWidgetItem>(QStringList{text});
    setItemImage(item.get(), icon, icon);
    const QString key = QString::fromStdString(id.text());
    // forgetRoots reads this key back from the item to find its entry, so it must be the same
    // string that _roots uses.
    item->setData(0, kDataRole, key);
    insertTopLevelItem(sortedIndex(text), item.get());
    // A second root of one identifier is never made by the tables; should one come, the first
    // stays the one found, as a walk would find it.
    _roots.insert(key, _roots.value(key, item.get()));
    return item.release();  // owned by the tree
}

void RecordTreeBox::setRootText(QTreeWidgetItem& item, const QString& text) {
    foundation::MutexLock tree(_treeMutex);
    item.setText(0, text);
    const int index = indexOfTopLevelItem(&item);
    // The two neighbours decide: in A, C, E, renaming C to D keeps the order, renaming it to F
    // puts it after E and clears the flag. The first and last roots have no neighbour on one side.
    const bool afterPrevious = index == 0 || notAfter(topLevelItem(index - 1)->text(0), text);
    const bool beforeNext =
        index + 1 >= topLevelItemCount() || notAfter(text, topLevelItem(index + 1)->text(0));
    if (!afterPrevious || !beforeNext) {
        _rootsSorted = false;
    }
}

void RecordTreeBox::removeItem(const foundation::UniqueID& id) {
    foundation::MutexLock tree(_treeMutex);
    if (QTreeWidgetItem* item = findItem(id)) {
        // Taking the item raises rowsAboutToBeRemoved, which drops its entry from _roots; the
        // unique_ptr then deletes the item with its children.
        std::unique_ptr<QTreeWidgetItem> gone(takeTopLevelItem(indexOfTopLevelItem(item)));
    }
}

void RecordTreeBox::forgetRoots(int first, int last) {
    foundation::MutexLock tree(_treeMutex);
    for (int index = first; index <= last; ++index) {
        QTreeWidgetItem* item = topLevelItem(index);
        const auto found = _roots.constFind(item->data(0, kDataRole).toString());
        // The item is compared too: of two roots with one identifier, removing the second must not
        // drop the entry of the first.
        if (found != _roots.cend() && found.value() == item) {
            _roots.erase(found);
        }
    }
}

void RecordTreeBox::forgetAll() {
    foundation::MutexLock tree(_treeMutex);
    _roots.clear();
    _rootsSorted = true;
}

int RecordTreeBox::sortedIndex(const QString& text) const {
    if (!_rootsSorted) {
        return sortedRootIndex(*this, text);
    }
    // Roots before low are not after text, roots from high on are greater. With A, B, D and the
    // text C, middle 1 (B) moves low to 2, middle 2 (D) moves high to 2, and the answer is 2,
    // between B and D.
    int low = 0;
    int high = topLevelItemCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (notAfter(topLevelItem(middle)->text(0), text)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace monitor
