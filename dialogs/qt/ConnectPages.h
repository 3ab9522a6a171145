#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ui/DialogBases.h"
#include "dialogs/ConnectRules.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "seams/IZeroconfServiceBrowserListener.h"
#include "seams/MainMessages.h"

namespace app {
class SortableListCtrl;
}

class QLineEdit;
class QPushButton;

namespace dialogs {

class ConnectionDialog;
struct ConnectionServices;

// A page of the connection dialog: a sortable list filling the page (the backup page keeps a
// folder row above it, the storage page a Reload button below). It tells the dialog its rows
// and selection whenever it is shown or its selection changes; a double click on a row is
// Connect. Add, Edit and Remove act on the sites and favorites pages only. Every operation runs
// on the UI thread; the list's mutex is taken before a table's, never after.
class ConnectPage : public app::AbstractTabPage {
public:
    ConnectPage(ConnectPageKey key, ConnectionDialog& dialog);

    ConnectPageKey key() const { return _key; }
    app::SortableListCtrl* list() const { return _list; }
    int firstSelected() const;

    virtual void add() {}
    virtual void edit() {}
    virtual void remove() {}
    // Hands the selected item to the main window with the mode, the dialog hidden first;
    // without a selection nothing. False when the page refused with a message and the dialog
    // is to stay.
    virtual bool connectSelected(int mode) = 0;

    void reportState();
    // Where the operator starts: the first row selected when the list has rows and none is
    // selected, and the focus in the list, so that the keys and Enter act on it at once.
    void takeFocus();

protected:
    void showEvent(QShowEvent* event) override;
    virtual void onSelectionChanged() {}
    // The last column takes what the others leave, less a scroll bar from scrollRows rows on.
    void fitLastColumn(int scrollRows);
    // The dialog hidden, then the message to the main window; the item lives for the call.
    void handOver(monitor::MainMessage message, const void* item, int mode);
    void warn(std::string_view key, std::string_view value = {});
    const ConnectionServices& services() const;
    ConnectionDialog& dialog() const { return _dialog; }

    app::SortableListCtrl* _list = nullptr;  // a child of the page

private:
    ConnectPageKey _key;
    ConnectionDialog& _dialog;
};

// The sites and favorites pages: rows copied from the table's cache at start, sorted by name;
// Add, Edit and Remove through the setup dialogs and the table, which must answer true before a
// row changes; Connect copies the record out of the cache and hands a connection item over.
class ConnectRecordPage : public ConnectPage {
public:
    // A record's identifier and its texts for the columns, copied under the table's mutex.
    struct RecordRow {
        foundation::UniqueID id;
        std::vector<QString> texts;
    };

    void add() override;
    void edit() override;
    void remove() override;
    bool connectSelected(int mode) override;

    // The identifier a row holds.
    foundation::UniqueID idOf(int row) const;

protected:
    ConnectRecordPage(ConnectPageKey key, ConnectionDialog& dialog);
    void fill();

    // Every cached record's row, in the cache's order.
    virtual std::vector<RecordRow> cachedRows() const = 0;
    // Runs the setup dialog on a new record and stores it; the new row, or none (Cancel, or a
    // refused add after its message).
    virtual std::optional<RecordRow> addRecord() = 0;
    // Runs the setup dialog on a copy of the record and stores it; the row's new texts, or none.
    virtual std::optional<RecordRow> editRecord(const foundation::UniqueID& id) = 0;
    // Removes it from the table under the caller's hold of the table's mutex; its name when the
    // table refused.
    virtual std::optional<std::string> removeRecord(const foundation::UniqueID& id) = 0;
    virtual foundation::Mutex& tableMutex() const = 0;
    virtual void connectRecord(const foundation::UniqueID& id, int mode) = 0;
    virtual std::string_view confirmRemoveKey() const = 0;

private:
    int appendRow(const RecordRow& row);
    void setRowTexts(int row, const std::vector<QString>& texts);

    std::map<qint64, foundation::UniqueID> _ids;  // row data to identifier
    qint64 _nextKey = 1;
};

class ConnectSitePage final : public ConnectRecordPage {
public:
    explicit ConnectSitePage(ConnectionDialog& dialog);

private:
    std::vector<RecordRow> cachedRows() const override;
    std::optional<RecordRow> addRecord() override;
    std::optional<RecordRow> editRecord(const foundation::UniqueID& id) override;
    std::optional<std::string> removeRecord(const foundation::UniqueID& id) override;
    foundation::Mutex& tableMutex() const override;
    void connectRecord(const foundation::UniqueID& id, int mode) override;
    std::string_view confirmRemoveKey() const override { return "IDS_CONFIRM_REMOVE_SITES"; }
};

class ConnectFavoritePage final : public ConnectRecordPage {
public:
    explicit ConnectFavoritePage(ConnectionDialog& dialog);

private:
    std::vector<RecordRow> cachedRows() const override;
    std::optional<RecordRow> addRecord() override;
    std::optional<RecordRow> editRecord(const foundation::UniqueID& id) override;
    std::optional<std::string> removeRecord(const foundation::UniqueID& id) override;
    foundation::Mutex& tableMutex() const override;
    void connectRecord(const foundation::UniqueID& id, int mode) override;
    std::string_view confirmRemoveKey() const override { return "IDS_CONFIRM_REMOVE_FAVORITES"; }
};

// The recorders discovery found, one row each, sorted by name. Without a running browser the
// list is disabled and empty. Selecting a recorder resolves it unless it is resolving already
// or has no interface; a lost recorder loses its own row (the record, not a row of the same
// name). Connect on a recorder not resolved warns "IDS_NO_GAIN_SITEINFO" and sends nothing.
class ConnectAutoSitePage final : public ConnectPage, public monitor::IZeroconfServiceBrowserListener {
public:
    explicit ConnectAutoSitePage(ConnectionDialog& dialog);
    ~ConnectAutoSitePage() override;

    bool connectSelected(int mode) override;
    void onServicesFound(std::span<monitor::ZeroconfService* const> services) override;
    void onServicesLost(std::span<monitor::ZeroconfService* const> services) override;
    monitor::ZeroconfService* serviceOf(int row) const;

protected:
    void onSelectionChanged() override;
};

// The backup files of a folder the operator picks, as the control lists them.
class ConnectBackupPage final : public ConnectPage {
public:
    explicit ConnectBackupPage(ConnectionDialog& dialog);

    bool connectSelected(int mode) override;
    // Lists the chosen folder's backup files again.
    void fill();

    QLineEdit* folderEdit() const { return _folder; }
    QPushButton* browseButton() const { return _browse; }

private:
    void browse();

    QLineEdit* _folder = nullptr;
    QPushButton* _browse = nullptr;
};

// The recorder disks the control lists: loaded the first time the page is brought forward and
// on Reload, never on a later showing.
class ConnectStoragePage final : public ConnectPage {
public:
    explicit ConnectStoragePage(ConnectionDialog& dialog);

    bool connectSelected(int mode) override;
    void reload();

    QPushButton* reloadButton() const { return _reload; }
    int reloads() const { return _reloads; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* _reload = nullptr;
    int _shown = 0;
    int _reloads = 0;
};

}  // namespace dialogs
