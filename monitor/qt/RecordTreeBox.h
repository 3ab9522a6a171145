#pragma once

#include <QString>

#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "monitor/qt/ConnectionTreeBox.h"

class QTreeWidgetItem;

// What the site and favorite trees share: root items in sorted order, each holding the
// identifier of its stored record, found by a walk of the roots. UI thread only.
namespace monitor {

// Where a root item of this text goes among a tree's roots sorted by text, regardless of case.
int sortedRootIndex(const QTreeWidget& tree, const QString& text);

class RecordTreeBox : public ConnectionTreeBox {
public:
    // The first root item holding this identifier, or null.
    QTreeWidgetItem* findItem(const foundation::UniqueID& id);
    // The identifier a root item holds.
    static foundation::UniqueID recordIdOf(const QTreeWidgetItem& item);

protected:
    explicit RecordTreeBox(QWidget* parent) : ConnectionTreeBox(parent) {}

    // A new root item at its sorted place (by text, regardless of case).
    QTreeWidgetItem* insertRoot(const QString& text, const foundation::UniqueID& id, int icon);
    // Deletes the root item of this identifier with its children, if there is one.
    void removeItem(const foundation::UniqueID& id);
    // Text, image and the integer a child item holds.
    static constexpr int kDataRole = Qt::UserRole + 16;

    // Guards the items; taken before a table's mutex by the fills, after it by the notices.
    foundation::Mutex _treeMutex;
};

}  // namespace monitor
