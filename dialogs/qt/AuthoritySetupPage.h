#pragma once

#include <QtGlobal>
#include <map>
#include <string>

#include "app/ui/DialogBases.h"
#include "dialogs/qt/UserSetupDialog.h"
#include "foundation/UniqueID.h"

namespace app {
class SortableListCtrl;
class User;
}  // namespace app

class QPlainTextEdit;
class QPushButton;

namespace dialogs {

// The setup dialog's user page: the users' names (sorted by name at first; rows added later are
// appended), Add..., Edit... (also a double click), Remove and the selected user's rights. Each
// change is stored in the users table as its dialog ends with OK, so the page's save, reset and
// load keep the base's behaviour and the setup dialog's OK, Cancel, Default and Load never touch
// users. A table that refuses a change shows "IDS_SAVE_FAILED" with the user's name and the list
// stays as the table is. The administrator cannot be removed. The list's mutex is taken before
// the table's, never after; everything runs on the UI thread.
class AuthoritySetupPage final : public app::AbstractTabPage {
public:
    static constexpr int kWidthUnits = 360;
    static constexpr int kHeightUnits = 235;
    // From this many rows on, the name column leaves room for the vertical scroll bar.
    static constexpr int kScrollRows = 24;

    explicit AuthoritySetupPage(UserDialogServices services, QWidget* parent = nullptr);

    void create(QWidget* parent, QWidget* placeholder) override;

    void add();
    void edit();
    void remove();

    // The identifier a row holds; zero for none.
    foundation::UniqueID idOf(int row) const;

    app::SortableListCtrl* list() const { return _list; }
    QPushButton* addButton() const { return _add; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* removeButton() const { return _remove; }
    QPlainTextEdit* rightsView() const { return _rightsView; }

private:
    void fill();
    int appendRow(const app::User& user);
    int firstSelected() const;
    void updateSelection(int row);
    void fitColumn();
    // A copy of the cached user of a row, or false when the table no longer holds it.
    bool copyUser(int row, app::User& out) const;
    void warnSaveFailed(const std::string& name);

    UserDialogServices _services;
    app::SortableListCtrl* _list;  // owned by the page as its child
    QPushButton* _add = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _remove = nullptr;
    QPlainTextEdit* _rightsView = nullptr;
    std::map<qint64, foundation::UniqueID> _ids;  // row data to identifier, under the list's mutex
    qint64 _nextKey = 1;
};

}  // namespace dialogs
