#pragma once

#include <vector>

#include "app/Sequence.h"
#include "dialogs/qt/SettingsPage.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"

class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace dialogs {

class SequenceRows;

// The setup dialog's third page: the camera sequence and how long each step stays (5 to 3600
// seconds). A tree of every site and every favorite, each group sorted by name, feeds the
// sequence list: ">" adds the selected group or record, ">>" every site then every favorite,
// "<" removes the selected rows, "<<" all, and the arrows move the selected rows by one as the
// move rules say. Steps whose site or favorite is gone show "IDS_NO_REMOTE_SITE" and are kept.
// The stored sequence is replaced only when the list changed; the duration is group
// Setup::kSequence, told on every save.
class SequenceSetupPage final : public SettingsPage {
public:
    explicit SequenceSetupPage(const SetupPageServices& services, QWidget* parent = nullptr);

    // Refuses a duration out of range, storing nothing; a sequence the table refuses shows
    // "IDS_SAVE_FAILED" and the page refuses with the stored sequence unchanged.
    bool save() override;
    // Both touch only the duration.
    void resetDefaults() override;
    void load() override;

    // The selected tree item's steps appended; a group adds its records in the tree's order.
    // The page counts as changed even when nothing was added.
    void add();
    void addAll();
    void remove();
    void removeAll();
    void moveUp();
    void moveDown();

    bool isModified() const { return _modified; }
    // The working list as it stands.
    std::vector<app::Sequence> steps() const;

    QTreeWidget* tree() const { return _tree; }
    // The list of steps; its model shows each row's text.
    QTableView* list() const { return _list; }
    QPushButton* addButton() const { return _add; }
    QPushButton* addAllButton() const { return _addAll; }
    QPushButton* removeButton() const { return _remove; }
    QPushButton* removeAllButton() const { return _removeAll; }
    QPushButton* upButton() const { return _up; }
    QPushButton* downButton() const { return _down; }
    QLineEdit* durationEdit() const { return _duration; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void fillTree();
    void fillList();
    // The item's steps and their rows' texts, appended to steps and texts.
    void collectSteps(const QTreeWidgetItem& item, std::vector<app::Sequence>& steps,
                      std::vector<QString>& texts) const;
    // Appends the steps and their rows in one go: the list hears of one insert.
    void appendSteps(std::vector<app::Sequence> steps, const std::vector<QString>& texts);
    void applyMove(bool up);
    std::vector<int> selectedRows() const;
    void onSelectionChanged();
    void fitColumn();

    QTreeWidget* _tree = nullptr;
    QTableView* _list = nullptr;
    SequenceRows* _rows = nullptr;  // the list's model, owned by the page
    QPushButton* _add = nullptr;
    QPushButton* _addAll = nullptr;
    QPushButton* _remove = nullptr;
    QPushButton* _removeAll = nullptr;
    QPushButton* _up = nullptr;
    QPushButton* _down = nullptr;
    QLineEdit* _duration = nullptr;

    std::vector<foundation::UniqueID> _targets;  // the tree's records; an item's data indexes it
    mutable foundation::Mutex _mutex;
    std::vector<app::Sequence> _steps GUARDED_BY(_mutex);  // row n shows step n
    bool _modified = false;
};

}  // namespace dialogs
