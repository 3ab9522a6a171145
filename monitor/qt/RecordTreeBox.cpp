#include "monitor/qt/RecordTreeBox.h"

#include <QTreeWidgetItem>
#include <memory>

namespace monitor {

int sortedRootIndex(const QTreeWidget& tree, const QString& text) {
    int index = 0;
    while (index < tree.topLevelItemCount() &&
           QString::compare(tree.topLevelItem(index)->text(0), text, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    return index;
}

foundation::UniqueID RecordTreeBox::recordIdOf(const QTreeWidgetItem& item) {
    return foundation::UniqueID::tryParse(item.data(0, kDataRole).toString().toStdString())
        .value_or(foundation::UniqueID::zero());
}

QTreeWidgetItem* RecordTreeBox::findItem(const foundation::UniqueID& id) {
    foundation::MutexLock tree(_treeMutex);
    const QString text = QString::fromStdString(id.text());
    for (int index = 0; index < topLevelItemCount(); ++index) {
        QTreeWidgetItem* item = topLevelItem(index);
        if (item->data(0, kDataRole).toString() == text) {
            return item;
        }
    }
    return nullptr;
}

QTreeWidgetItem* RecordTreeBox::insertRoot(const QString& text, const foundation::UniqueID& id, int icon) {
    const int sorted = sortedRootIndex(*this, text);
    QTreeWidgetItem* item = insertItem(text, nullptr, icon, icon);
    insertTopLevelItem(sorted, takeTopLevelItem(indexOfTopLevelItem(item)));
    item->setData(0, kDataRole, QString::fromStdString(id.text()));
    return item;
}

void RecordTreeBox::removeItem(const foundation::UniqueID& id) {
    foundation::MutexLock tree(_treeMutex);
    if (QTreeWidgetItem* item = findItem(id)) {
        std::unique_ptr<QTreeWidgetItem> gone(takeTopLevelItem(indexOfTopLevelItem(item)));
    }
}

}  // namespace monitor
