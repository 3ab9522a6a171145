/*
 * Keeps a list of user names in step with the users table and shows the rights of the selected
 * one. Rows do not hold users: a row carries a generated key, _ids maps the key to an identifier,
 * and copyUser fetches the current user from the table by it. Adding, editing and removing follow
 * one path, in which a local copy or a question comes first, the table is changed next, and the
 * list follows only if the table accepted. updateSelection then brings the buttons and the rights
 * text back in line.
 */
#include "dialogs/qt/AuthoritySetupPage.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/StringTable.h"
#include "app/User.h"
#include "app/UserContainer.h"
#include "app/oem/Oem.h"
#include "app/ui/DialogUnits.h"
#include "app/ui/Lists.h"
#include "dialogs/AuthorityRules.h"
#include "dialogs/ConnectRules.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "foundation/thread/Mutex.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

AuthoritySetupPage::AuthoritySetupPage(UserDialogServices services, QWidget* parent)
    : AbstractTabPage(parent), _services(services), _list(new app::SortableListCtrl(this)) {
    // Positions below are in dialog units, which are converted with this font, so the font has to
    // be set before any geometry is computed.
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    resize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));

    _list->setGeometry(units.toPixels(QRect(7, 7, 170, 221)));
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setSelectionBehavior(QAbstractItemView::SelectRows);
    _list->setRootIsDecorated(false);
    _list->setAllColumnsShowFocus(true);
    _list->header()->setStretchLastSection(false);
    _list->insertColumn(0, languageText(_services.texts, "IDS_USER"), _list->width());

    // The three buttons share one column, 60 by 14 units each, with tops at 7, 25 and 43. The
    // ellipsis marks those that open a further dialog.
    const auto button = [&](std::string_view key, bool ellipsis, int top) {
        auto* made = new QPushButton(
            languageText(_services.texts, key) + (ellipsis ? QStringLiteral("...") : QString()), this);
        made->setGeometry(units.toPixels(QRect(184, top, 60, 14)));
        return made;
    };
    _add = button("IDS_ADD", true, 7);
    _edit = button("IDS_EDIT", true, 25);
    _remove = button("IDS_REMOVE", false, 43);
    _rightsView = new QPlainTextEdit(this);
    _rightsView->setReadOnly(true);
    _rightsView->setGeometry(units.toPixels(QRect(184, 64, 169, 164)));

    connect(_add, &QPushButton::clicked, this, [this] { add(); });
    connect(_edit, &QPushButton::clicked, this, [this] { edit(); });
    connect(_remove, &QPushButton::clicked, this, [this] { remove(); });
    connect(_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateSelection(firstSelected()); });
    // The queued call lets the list finish handling the double click before the modal dialog
    // opens. The selection is tested here and again in edit(), since it may change in between.
    connect(_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (firstSelected() >= 0)
            QMetaObject::invokeMethod(
                this, [this] { edit(); }, Qt::QueuedConnection);
    });
    // Comes last because filling ends in updateSelection, which uses the buttons and the rights
    // view.
    fill();
}

// The column is fitted again once the base has placed the page, since its width is derived from
// the list's current width.
void AuthoritySetupPage::create(QWidget* parent, QWidget* placeholder) {
    AbstractTabPage::create(parent, placeholder);
    fitColumn();
}

void AuthoritySetupPage::fill() {
    std::vector<app::User> users;
    {
        // Users are copied under the table's mutex, which is released before the list's is taken
        // below. Holding both here would reverse the order used by add, edit and remove.
        foundation::MutexLock table(_services.users._cacheMutex);
        for (const auto& [id, user] : _services.users._cache)
            users.push_back(*user);
    }
    // In the list's own order already, its sort below moves no row.
    std::stable_sort(users.begin(), users.end(), [](const app::User& a, const app::User& b) {
        return utf8Text(a.getName()) < utf8Text(b.getName());
    });
    {
        foundation::MutexLock page(_list->mutex());
        for (const app::User& user : users)
            appendRow(user);
    }
    fitColumn();
    _list->sort(0, true);
    updateSelection(-1);
}

// Expects the caller to hold the list's mutex, as _ids changes together with the rows. Keys come
// from a counter and are not reused: with users under keys 1, 2 and 3, removing the middle row
// leaves key 3 on row 1, which still leads to the right user.
int AuthoritySetupPage::appendRow(const app::User& user) {
    const int row = _list->insertItem(_list->itemCount(), utf8Text(user.getName()));
    const qint64 key = _nextKey++;
    _ids.emplace(key, user.getId());
    _list->setItemData(row, key);
    return row;
}

// Answers zero both for a row outside the list, including the -1 of an empty selection, and for a
// key without an entry.
foundation::UniqueID AuthoritySetupPage::idOf(int row) const {
    if (row < 0 || row >= _list->itemCount())
        return foundation::UniqueID::zero();
    const auto found = _ids.find(_list->itemData(row));
    return found == _ids.end() ? foundation::UniqueID::zero() : found->second;
}

int AuthoritySetupPage::firstSelected() const {
    return _list->getNextItem(-1, true);
}

// The copy is made while the table's mutex is held, because find answers a pointer to the cached
// user. On failure out is left as it was.
bool AuthoritySetupPage::copyUser(int row, app::User& out) const {
    const foundation::UniqueID id = idOf(row);
    foundation::MutexLock table(_services.users._cacheMutex);
    const app::User* cached = _services.users.find(id);
    if (cached == nullptr)
        return false;
    out = *cached;
    return true;
}

// A row of -1 means no selection. The administrator is recognised by comparing the row's text with
// the configured name, so this works without a table lookup; the button rule also gets the row
// count and the table's maximum.
void AuthoritySetupPage::updateSelection(int row) {
    const bool administrator =
        row >= 0 && namesClash(_list->itemText(row, 0).toStdString(), _services.oem.getAdministratorName());
    const UserPageButtons buttons =
        userPageButtonsFor(row >= 0, administrator, _list->itemCount(), app::UserContainer::kMaxCount);
    _add->setEnabled(buttons.add);
    _edit->setEnabled(buttons.edit);
    _remove->setEnabled(buttons.remove);
    app::User user;
    // The row test comes first, so a missing selection clears the rights without asking the table.
    if (row < 0 || !copyUser(row, user)) {
        _rightsView->clear();
        return;
    }
    _rightsView->setPlainText(utf8Text(rightsText(user.getAuthority(), _services.texts)));
}

// The usable width is the list's less its frame on both sides: 300 pixels with a frame of 1 leave
// 298. The row count and kScrollRows go along so that space for the scroll bar can be considered.
void AuthoritySetupPage::fitColumn() {
    const int headerWidth = _list->width() - 2 * _list->frameWidth();
    const int scrollBar = _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _list);
    _list->setColumnWidth(0, lastColumnWidth(headerWidth, {}, _list->itemCount(), kScrollRows, scrollBar));
}

void AuthoritySetupPage::warnSaveFailed(const std::string& name) {
    _services.boxes.show(monitor::MessageIcon::warning,
                         app::substituteToken(_services.texts.getString("IDS_SAVE_FAILED"), name),
                         window()->windowTitle().toStdString(), monitor::MessageButtons::ok);
}

void AuthoritySetupPage::add() {
    // Checked here as well as through the button's state, since add() is public and can be called
    // directly.
    if (_list->itemCount() >= app::UserContainer::kMaxCount)
        return;
    app::User user;
    // The dialog works on the local user, so cancelling leaves table and list untouched.
    UserSetupDialog dialog(user, true, _services, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        // The list's mutex spans both the store and the new row, while the inner block gives the
        // table's back as soon as the result is known.
        foundation::MutexLock page(_list->mutex());
        bool added = false;
        {
            foundation::MutexLock table(_services.users._cacheMutex);
            added = _services.users.add(std::make_unique<app::User>(user));
        }
        if (!added) {
            warnSaveFailed(user.getName());
            return;
        }
        _list->ensureVisible(appendRow(user));
    }
    // The new row is not selected, but the row count has changed and the Add button depends on it.
    updateSelection(firstSelected());
    if (_list->itemCount() >= kScrollRows)
        fitColumn();
}

// Edits a copy; the table's user changes only through update. A user that has gone from the table
// since the row was made ends the call at once.
void AuthoritySetupPage::edit() {
    const int row = firstSelected();
    app::User user;
    if (row < 0 || !copyUser(row, user))
        return;
    UserSetupDialog dialog(user, false, _services, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        foundation::MutexLock page(_list->mutex());
        bool updated = false;
        {
            foundation::MutexLock table(_services.users._cacheMutex);
            updated = _services.users.update(user);
        }
        if (!updated) {
            warnSaveFailed(user.getName());
            return;
        }
        // Only the text changes. The row keeps its key and place, so the identifier still fits and
        // the list is not sorted again.
        _list->setItemText(row, 0, utf8Text(user.getName()));
    }
    // The rights may differ now, and a new name can change whether the row counts as the
    // administrator.
    updateSelection(row);
}

void AuthoritySetupPage::remove() {
    const int row = firstSelected();
    app::User user;
    // The button's state, last set by updateSelection, also guards direct calls to remove(), which
    // would otherwise get past the rule for the administrator.
    if (row < 0 || !copyUser(row, user) || !_remove->isEnabled())
        return;
    const std::string question =
        app::substituteToken(_services.texts.getString("IDS_CONFIRM_REMOVE_WITH_ARG0"), user.getName());
    // Any answer other than yes leaves everything as it is.
    if (_services.boxes.show(monitor::MessageIcon::question, question, window()->windowTitle().toStdString(),
                             monitor::MessageButtons::yesNo) != monitor::MessageAnswer::yes)
        return;
    {
        foundation::MutexLock page(_list->mutex());
        bool removed = false;
        {
            foundation::MutexLock table(_services.users._cacheMutex);
            removed = _services.users.remove(user);
        }
        if (!removed) {
            warnSaveFailed(user.getName());
            return;
        }
        // The key must be read before the row is deleted; afterwards the same index means the
        // following row or none.
        _ids.erase(_list->itemData(row));
        _list->deleteItem(row);
        // Keeps a neighbouring row from staying selected, in agreement with the -1 passed below.
        _list->clearSelection();
    }
    updateSelection(-1);
    // Going from 24 rows to 23 crosses the threshold, so the column is fitted anew.
    if (_list->itemCount() < kScrollRows)
        fitColumn();
}

}  // namespace dialogs
