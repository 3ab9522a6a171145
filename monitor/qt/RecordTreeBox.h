#pragma once

#include <QHash>
#include <QString>
#include <optional>

#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "monitor/qt/ConnectionTreeBox.h"
#include "seams/PanelSlots.h"

class QTreeWidgetItem;

// What the site and favorite trees share: root items in sorted order, each holding the
// identifier of its stored record. A root is found by its identifier through a table kept beside
// the items, so a table's notice costs the same at a thousand sites as at one. UI thread only.
namespace monitor {

// Where a root item of this text goes among a tree's roots sorted by text, regardless of case:
// after the last root that is not greater, walking the roots as they stand.
int sortedRootIndex(const QTreeWidget& tree, const QString& text);

class RecordTreeBox : public ConnectionTreeBox {
public:
    // The root item holding this identifier, or null.
    QTreeWidgetItem* findItem(const foundation::UniqueID& id);
    // The identifier a root item holds.
    static foundation::UniqueID recordIdOf(const QTreeWidgetItem& item);
    // The selected root item's identifier and text; nothing when no item, or a child item, is
    // selected.
    std::optional<TreeRecordItem> selectedRecord() const;

protected:
    explicit RecordTreeBox(QWidget* parent);
    ~RecordTreeBox() override;
    RecordTreeBox(const RecordTreeBox&) = delete;
    RecordTreeBox& operator=(const RecordTreeBox&) = delete;

    // A new root item at its sorted place (by text, regardless of case).
    QTreeWidgetItem* insertRoot(const QString& text, const foundation::UniqueID& id, int icon);
    // A root item's text anew; the item stays where it is, as the notices leave it.
    void setRootText(QTreeWidgetItem& item, const QString& text);
    // Deletes the root item of this identifier with its children, if there is one.
    void removeItem(const foundation::UniqueID& id);
    // Text, image and the integer a child item holds.
    static constexpr int kDataRole = Qt::UserRole + 16;

    // Guards the items; taken before a table's mutex by the fills, after it by the notices.
    foundation::Mutex _treeMutex;

private:
    // The roots from first to last of the model's removal; the whole table on its reset. Items
    // leave through the model whichever way they go (take, delete, clear), so the table never
    // keeps a deleted one.
    void forgetRoots(int first, int last);
    void forgetAll();
    // The sorted place found by halving while the roots are known to be in order; after a text
    // changed out of order, the walk, which gives the place a walk over the roots as they stand
    // gives.
    int sortedIndex(const QString& text) const REQUIRES(_treeMutex);

    QHash<QString, QTreeWidgetItem*> _roots GUARDED_BY(_treeMutex);
    bool _rootsSorted GUARDED_BY(_treeMutex) = true;
};

}  // namespace monitor
