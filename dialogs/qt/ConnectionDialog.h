#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>

#include "dialogs/ConnectRules.h"
#include "dialogs/LocalStorageListing.h"

namespace app {
class Favorite;
class FavoriteContainer;
class Oem;
class Site;
class SiteContainer;
class StringTable;
}  // namespace app

namespace platform {
class IUiMessageHandler;
}

class QPushButton;
class QTabWidget;

namespace monitor {
class FileChooser;
class MessageBoxes;
class ZeroconfServiceBrowser;
}  // namespace monitor

namespace dialogs {

class ConnectPage;

// What the connection dialog and its pages use; each must outlive the dialog.
struct ConnectionServices {
    app::SiteContainer& sites;
    app::FavoriteContainer& favorites;
    const app::StringTable& texts;
    const app::Oem& oem;
    monitor::MessageBoxes& boxes;
    monitor::FileChooser& files;
    // The main window: it takes the chosen item, and connects it, within the call.
    platform::IUiMessageHandler& mainWindow;
    // The discovery browser; null when discovery is not available.
    monitor::ZeroconfServiceBrowser* browser = nullptr;
    // The storages the control lists for a pattern.
    monitor::LocalStorageSource storage;
    // The logged-in user's rights.
    std::function<std::uint32_t()> authority;
    // The site and favorite dialogs over the caller's record; true for OK.
    std::function<bool(app::Site&, bool isNew)> editSite;
    std::function<bool(app::Favorite&, bool isNew)> editFavorite;
};

// The modal dialog in which the operator picks what the main window connects to: one tab per
// page of the mode (live: sites, favorites, discovered recorders; playback: sites, discovered
// recorders, backup files, recorder disks; remote setup: sites, discovered recorders). The
// buttons follow the current page's rows and selection and the user's rights. Connect hides
// the dialog, the current page hands its item to the main window, and the dialog ends with OK;
// a discovered recorder without an answer yet only gets a warning, and the dialog stays. Close
// ends it with Cancel; while a page waits for a discovered recorder's answer, Close waits for
// the wait to return.
class ConnectionDialog final : public QDialog {
public:
    static constexpr int kWidthUnits = 400;
    static constexpr int kHeightUnits = 300;

    ConnectionDialog(int mode, ConnectionServices services, QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    int mode() const { return _mode; }
    const ConnectionServices& services() const { return _services; }
    ConnectPageKey currentKey() const { return _currentKey; }
    // The page of key, or null when the mode has none.
    ConnectPage* page(ConnectPageKey key) const;

    QTabWidget* tabs() const { return _tabs; }
    QPushButton* addButton() const { return _add; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* removeButton() const { return _remove; }
    QPushButton* connectButton() const { return _connect; }
    QPushButton* closeButton() const { return _close; }

    // A page's state: its rows and first selected row (-1 for none); the buttons follow the
    // current page only.
    void onPageState(const ConnectPage& page, int rowCount, int firstSelected);
    // Connect: without the mode's right nothing; every page saves; the current page hands its
    // item over with the dialog hidden; the dialog ends with OK unless the page refused.
    void connectCurrent();
    // A page waits for an answer while the event loop runs.
    void beginWait() { ++_waits; }
    void endWait();

protected:
    void reject() override;

private:
    void showPage(int tabIndex);

    int _mode;
    ConnectionServices _services;
    std::map<ConnectPageKey, ConnectPage*> _pages;  // children of the tab widget
    ConnectPageKey _currentKey = ConnectPageKey::site;
    QTabWidget* _tabs = nullptr;  // a child, deleted before the services go
    QPushButton* _add = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _remove = nullptr;
    QPushButton* _connect = nullptr;
    QPushButton* _close = nullptr;
    int _waits = 0;
    bool _closePending = false;
};

}  // namespace dialogs
