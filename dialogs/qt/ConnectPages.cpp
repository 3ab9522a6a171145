/*
 * Fills the pages of the connection dialog and hands the operator's choice to the main window as a
 * message. ConnectPage holds what they share: the list, the reports of row count and selection to
 * the dialog, and handOver. ConnectRecordPage adds listing, adding, editing and removing of stored
 * records, and leaves the table itself to the site and favourite pages through virtual hooks. The
 * remaining pages show recorders announced by a browser, backup files in a folder and local disks.
 * Where the list's mutex and a table's cache mutex are both held, the list's is taken first.
 */
#include "dialogs/qt/ConnectPages.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/AppConstants.h"
#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/oem/Oem.h"
#include "app/ui/Lists.h"
#include "dialogs/LocalStorageListing.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "dialogs/qt/DialogText.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "platform/UiLoop.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"
#include "seams/ZeroconfService.h"
#include "seams/ZeroconfServiceBrowser.h"

namespace dialogs {

namespace {

// A starting width: fitLastColumn sets the last column again once the rows are in.
constexpr int kNameWidth = 200;

// A stored change in the audit trail, with the record's name.
void logStored(int logType, const std::string& name) {
    app::SystemLogger::getInstance().log(app::SystemLog::kInformation, logType, name);
}

int scrollBarExtent(const QWidget& widget) {
    return widget.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget);
}

// A missing listing function and a foundation::Exception both give an empty result, so the page
// shows an empty list instead of failing. The exception leaves a trace line; other exception types
// pass through.
std::vector<monitor::LocalStorageEntry> listStorages(const ConnectionServices& services,
                                                     const std::string& pattern) {
    if (!services.storage)
        return {};
    try {
        return services.storage(pattern);
    } catch (const foundation::Exception& failure) {
        foundation::tracePrint("DIALOGS: the storages of a pattern cannot be listed: %s",
                               failure.getMessage());
        return {};
    }
}

// The formats are read at each call, so rows filled after a change of date format use the new one,
// while rows already shown keep their text.
QString periodText(const monitor::LocalStorageEntry& entry) {
    const app::AppConstants& constants = app::AppConstants::getInstance();
    return utf8Text(formatPeriod(entry.from, entry.to, constants.dateFormat, constants.timeFormat));
}

}  // namespace

// ---- ConnectPage

ConnectPage::ConnectPage(ConnectPageKey key, ConnectionDialog& dialog) : _key(key), _dialog(dialog) {
    _list = new app::SortableListCtrl(this);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setSelectionBehavior(QAbstractItemView::SelectRows);
    _list->setRootIsDecorated(false);
    // The dialog hears of the new selection before the page acts on it, because the page's own
    // reaction, such as a resolve on the discovery page, may take a while.
    connect(_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        reportState();
        onSelectionChanged();
    });
    // Queued, so that connecting, which hides the dialog, starts after the list has finished with
    // the double click. The dialog is the call's context object, so Qt drops the call if the
    // dialog is destroyed first.
    connect(_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (firstSelected() >= 0)
            QMetaObject::invokeMethod(
                &_dialog, [dialog = &_dialog] { dialog->connectCurrent(); }, Qt::QueuedConnection);
    });
}

const ConnectionServices& ConnectPage::services() const {
    return _dialog.services();
}

// The lowest selected row, or a negative number when there is none; callers test for that before
// they touch a row.
int ConnectPage::firstSelected() const {
    return _list->getNextItem(-1, true);
}

void ConnectPage::reportState() {
    _dialog.onPageState(*this, _list->itemCount(), firstSelected());
}

// Picks the first row only when nothing is selected, so a choice made earlier survives. The pick
// counts as a selection change and sets off the same steps as a click, which on the discovery page
// can start a resolve.
void ConnectPage::takeFocus() {
    if (_list->itemCount() > 0 && firstSelected() < 0)
        _list->selectRow(0);
    _list->setFocus();
}

// Reports again on each show, so that the dialog has the figures of the page now in front and not
// those of the page before it.
void ConnectPage::showEvent(QShowEvent* event) {
    app::AbstractTabPage::showEvent(event);
    reportState();
}

// Gives the last column the width the others leave. The row count goes into the result, because
// the vertical scroll bar takes its share once there are enough rows, so callers run this again
// after rows come or go.
void ConnectPage::fitLastColumn(int scrollRows) {
    const int columns = _list->columnCountOf();
    // With no columns yet there is no last one, and the index below would be -1.
    if (columns == 0)
        return;
    std::vector<int> others;
    for (int column = 0; column + 1 < columns; ++column)
        others.push_back(_list->columnWidth(column));
    const int headerWidth = _list->width() - 2 * _list->frameWidth();
    _list->setColumnWidth(columns - 1, lastColumnWidth(headerWidth, others, _list->itemCount(), scrollRows,
                                                       scrollBarExtent(*_list)));
}

// The item travels as a bare pointer. The callers pass the address of a local object, so it is
// valid only while handleMessage runs, and a receiver that needs it longer has to copy it.
void ConnectPage::handOver(monitor::MainMessage message, const void* item, int mode) {
    platform::UiMessage sent{monitor::messageId(message), reinterpret_cast<std::intptr_t>(item), mode,
                             nullptr};
    services().mainWindow.handleMessage(sent);
}

// An empty value shows the text without putting anything in for its token, which is what happens
// when a refused record's name is not known.
void ConnectPage::warn(std::string_view key, std::string_view value) {
    const std::string& text = services().texts.getString(key);
    services().boxes.show(monitor::MessageIcon::warning,
                          value.empty() ? text : app::substituteToken(text, value),
                          _dialog.windowTitle().toStdString(), monitor::MessageButtons::ok);
}

// ---- ConnectRecordPage

ConnectRecordPage::ConnectRecordPage(ConnectPageKey key, ConnectionDialog& dialog)
    : ConnectPage(key, dialog) {
    // The list is not filled here: cachedRows is a virtual function of the derived page, which
    // does not exist yet. Each derived constructor adds its columns and then calls fill.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
}

// A row carries a key, not the id itself. A key without an entry gives the zero id.
foundation::UniqueID ConnectRecordPage::idOf(int row) const {
    const auto found = _ids.find(_list->itemData(row));
    return found == _ids.end() ? foundation::UniqueID::zero() : found->second;
}

// Keys come from a counter and not from the row number, because sorting moves rows and removing
// shifts them. A row added third keeps key and id wherever it ends up. Callers hold the list's
// mutex.
int ConnectRecordPage::appendRow(const RecordRow& row) {
    const int index = _list->insertItem(_list->itemCount(), row.texts.empty() ? QString() : row.texts[0]);
    setRowTexts(index, row.texts);
    const qint64 key = _nextKey++;
    _ids.emplace(key, row.id);
    _list->setItemData(index, key);
    return index;
}

// Columns beyond the given texts are left as they are.
void ConnectRecordPage::setRowTexts(int row, const std::vector<QString>& texts) {
    for (std::size_t column = 0; column < texts.size(); ++column)
        _list->setItemText(row, static_cast<int>(column), texts[column]);
}

// Appends without clearing, so a second call would double the rows. cachedRows has released the
// table's mutex by the time the list's is taken, so the two are not held together here.
void ConnectRecordPage::fill() {
    std::vector<RecordRow> rows = cachedRows();
    // In the list's own order already, its sort below moves no row: a moved row costs a
    // repaint notice per cell.
    std::stable_sort(rows.begin(), rows.end(), [](const RecordRow& a, const RecordRow& b) {
        return (a.texts.empty() ? QString() : a.texts[0]) < (b.texts.empty() ? QString() : b.texts[0]);
    });
    {
        foundation::MutexLock page(_list->mutex());
        for (const RecordRow& row : rows)
            appendRow(row);
    }
    fitLastColumn(kRecordPageScrollRows);
    _list->sort(0, true);
}

// The editor and the save are done before the list is locked, so the list's mutex is not held
// while the operator types. No row comes back when the operator cancels or the table refuses the
// record.
void ConnectRecordPage::add() {
    const std::optional<RecordRow> added = addRecord();
    if (added) {
        foundation::MutexLock page(_list->mutex());
        const int row = appendRow(*added);
        _list->ensureVisible(row);
    }
    reportState();
    // Below the threshold one more row does not bring in the scroll bar, so the last column can
    // stay. remove uses the opposite test, for when the bar goes away.
    if (_list->itemCount() >= kRecordPageScrollRows)
        fitLastColumn(kRecordPageScrollRows);
}

// Only the first selected row is edited. Its texts are replaced where it stands and the list is
// not sorted again; the key and the id behind it stay the same.
void ConnectRecordPage::edit() {
    const int row = firstSelected();
    if (row < 0)
        return;
    const std::optional<RecordRow> edited = editRecord(idOf(row));
    if (!edited)
        return;
    foundation::MutexLock page(_list->mutex());
    setRowTexts(row, edited->texts);
}

// Asks once for the whole selection, then removes row by row. A record that its table refuses to
// give up keeps its row.
void ConnectRecordPage::remove() {
    if (firstSelected() < 0)
        return;
    if (services().boxes.show(monitor::MessageIcon::question, services().texts.getString(confirmRemoveKey()),
                              dialog().windowTitle().toStdString(),
                              monitor::MessageButtons::yesNo) != monitor::MessageAnswer::yes)
        return;
    std::vector<std::string> refused;
    {
        foundation::MutexLock page(_list->mutex());
        // removeRecord locks this mutex again through cachedCopy, so the same thread must be able
        // to take it twice.
        foundation::MutexLock table(tableMutex());
        // The search restarts just before the current row because a deletion moves the next one
        // up. With rows 2 and 3 selected, deleting 2 makes the old 3 the new 2, and the search
        // from 1 finds it. A refused row has to lose its selection, or the loop would find it for
        // ever.
        for (int row = firstSelected(); row >= 0; row = _list->getNextItem(row - 1, true)) {
            const qint64 key = _list->itemData(row);
            if (std::optional<std::string> name = removeRecord(idOf(row))) {
                // The table kept it, so the row stays, unselected.
                refused.push_back(std::move(*name));
                _list->topLevelItem(row)->setSelected(false);
                continue;
            }
            _ids.erase(key);
            _list->deleteItem(row);
        }
    }
    // The message boxes wait until both mutexes are free; inside the block they would hold the
    // list and the table until the operator answered.
    for (const std::string& name : refused)
        warn("IDS_SAVE_FAILED", name);
    if (_list->itemCount() < kRecordPageScrollRows)
        fitLastColumn(kRecordPageScrollRows);
    reportState();
}

// Having nothing selected also returns true. The dialog is hidden before the hand-over, so if the
// record has gone from its table in the meantime, the dialog closes and nothing is connected.
bool ConnectRecordPage::connectSelected(int mode) {
    const int row = firstSelected();
    if (row < 0)
        return true;
    dialog().hide();
    connectRecord(idOf(row), mode);
    return true;
}

// ---- ConnectSitePage

namespace {

// The order of the texts is the order of the columns in ConnectSitePage's constructor; change both
// together.
ConnectRecordPage::RecordRow siteRow(const app::Site& site) {
    return {site.getId(),
            {utf8Text(site.getName()), utf8Text(site.getAddress()), utf8Text(site.getDescription())}};
}

// Favourites have no address, so the description is column 1 here and not 2.
ConnectRecordPage::RecordRow favoriteRow(const app::Favorite& favorite) {
    return {favorite.getId(), {utf8Text(favorite.getName()), utf8Text(favorite.getDescription())}};
}

// A record copied out of its table's cache, or none.
template <class Container, class Record>
std::optional<Record> cachedCopy(Container& table, const foundation::UniqueID& id) {
    // The pointer from find is used only under the lock. Callers get a copy, which they can show
    // in an editor or hand over without blocking the table.
    foundation::MutexLock lock(table._cacheMutex);
    const Record* cached = table.find(id);
    if (cached == nullptr)
        return std::nullopt;
    return *cached;
}

}  // namespace

ConnectSitePage::ConnectSitePage(ConnectionDialog& dialog) : ConnectRecordPage(ConnectPageKey::site, dialog) {
    const app::StringTable& texts = services().texts;
    _list->insertColumn(0, languageText(texts, "IDS_NAME"), kNameWidth);
    _list->insertColumn(1, languageText(texts, "IDS_ADDRESS"), kNameWidth);
    _list->insertColumn(2, languageText(texts, "IDS_DESCRIPTION"), kNameWidth);
    // Comes after the columns, since each row writes into all three of them.
    fill();
}

std::vector<ConnectRecordPage::RecordRow> ConnectSitePage::cachedRows() const {
    app::SiteContainer& sites = services().sites;
    std::vector<RecordRow> rows;
    // The rows are built from the records while the lock is held, so no pointer into the cache
    // leaves this function.
    foundation::MutexLock table(sites._cacheMutex);
    for (const auto& [id, site] : sites._cache)
        rows.push_back(siteRow(*site));
    return rows;
}

std::optional<ConnectRecordPage::RecordRow> ConnectSitePage::addRecord() {
    auto site = std::make_unique<app::Site>();
    if (!services().editSite || !services().editSite(*site, true))
        return std::nullopt;
    // Row and name are taken now because the add below moves the site away, and the warning and
    // the log entry still need the name.
    RecordRow row = siteRow(*site);
    const std::string name = site->getName();
    if (!services().sites.add(std::move(site))) {
        warn("IDS_SAVE_FAILED", name);
        return std::nullopt;
    }
    logStored(app::SystemLog::kAddSite, name);
    return row;
}

// The editor works on a copy, so a cancelled or refused edit leaves the cached site and the row
// untouched. A site that is no longer in the table ends the edit without a message.
std::optional<ConnectRecordPage::RecordRow> ConnectSitePage::editRecord(const foundation::UniqueID& id) {
    std::optional<app::Site> copy = cachedCopy<app::SiteContainer, app::Site>(services().sites, id);
    if (!copy || !services().editSite || !services().editSite(*copy, false))
        return std::nullopt;
    if (!services().sites.update(*copy)) {
        warn("IDS_SAVE_FAILED", copy->getName());
        return std::nullopt;
    }
    logStored(app::SystemLog::kEditSite, copy->getName());
    return siteRow(*copy);
}

// The result reads the other way round from what one might expect: none means removed, a name
// means refused. The name is looked up before the removal, and an empty one still counts as a
// refusal.
std::optional<std::string> ConnectSitePage::removeRecord(const foundation::UniqueID& id) {
    app::SiteContainer& sites = services().sites;
    const std::optional<app::Site> cached = cachedCopy<app::SiteContainer, app::Site>(sites, id);
    std::string name = cached ? cached->getName() : std::string();
    if (sites.remove(app::Site(id)))
        return std::nullopt;
    return name;
}

// remove holds this for its whole loop, so the cache does not change between one row and the next.
foundation::Mutex& ConnectSitePage::tableMutex() const {
    return services().sites._cacheMutex;
}

void ConnectSitePage::connectRecord(const foundation::UniqueID& id, int mode) {
    std::optional<app::Site> copy = cachedCopy<app::SiteContainer, app::Site>(services().sites, id);
    if (!copy)
        return;
    app::ConnectionSiteItem item;
    // The item lives on the stack, which is enough because handOver returns after the main window
    // has dealt with the message.
    item._site = std::move(*copy);
    handOver(monitor::MainMessage::connectSite, &item, mode);
}

// ---- ConnectFavoritePage

ConnectFavoritePage::ConnectFavoritePage(ConnectionDialog& dialog)
    : ConnectRecordPage(ConnectPageKey::favorite, dialog) {
    const app::StringTable& texts = services().texts;
    _list->insertColumn(0, languageText(texts, "IDS_NAME"), kNameWidth);
    _list->insertColumn(1, languageText(texts, "IDS_DESCRIPTION"), kNameWidth);
    // Needs both columns in place, like the site page.
    fill();
}

std::vector<ConnectRecordPage::RecordRow> ConnectFavoritePage::cachedRows() const {
    app::FavoriteContainer& favorites = services().favorites;
    std::vector<RecordRow> rows;
    foundation::MutexLock table(favorites._cacheMutex);
    for (const auto& [id, favorite] : favorites._cache)
        rows.push_back(favoriteRow(*favorite));
    return rows;
}

std::optional<ConnectRecordPage::RecordRow> ConnectFavoritePage::addRecord() {
    auto favorite = std::make_unique<app::Favorite>();
    if (!services().editFavorite || !services().editFavorite(*favorite, true))
        return std::nullopt;
    // As with sites, read before the move below leaves the pointer empty.
    RecordRow row = favoriteRow(*favorite);
    const std::string name = favorite->getName();
    if (!services().favorites.add(std::move(favorite))) {
        warn("IDS_SAVE_FAILED", name);
        return std::nullopt;
    }
    logStored(app::SystemLog::kAddFavorite, name);
    return row;
}

// Works on a copy taken under the lock; the editor runs without it, and the cache changes only
// through update.
std::optional<ConnectRecordPage::RecordRow> ConnectFavoritePage::editRecord(const foundation::UniqueID& id) {
    std::optional<app::Favorite> copy =
        cachedCopy<app::FavoriteContainer, app::Favorite>(services().favorites, id);
    if (!copy || !services().editFavorite || !services().editFavorite(*copy, false))
        return std::nullopt;
    if (!services().favorites.update(*copy)) {
        warn("IDS_SAVE_FAILED", copy->getName());
        return std::nullopt;
    }
    logStored(app::SystemLog::kEditFavorite, copy->getName());
    return favoriteRow(*copy);
}

std::optional<std::string> ConnectFavoritePage::removeRecord(const foundation::UniqueID& id) {
    app::FavoriteContainer& favorites = services().favorites;
    const std::optional<app::Favorite> cached =
        cachedCopy<app::FavoriteContainer, app::Favorite>(favorites, id);
    std::string name = cached ? cached->getName() : std::string();
    // The record passed here is built from the id alone, so the table has to find its entry by id.
    if (favorites.remove(app::Favorite(id)))
        return std::nullopt;
    return name;
}

foundation::Mutex& ConnectFavoritePage::tableMutex() const {
    return services().favorites._cacheMutex;
}

void ConnectFavoritePage::connectRecord(const foundation::UniqueID& id, int mode) {
    std::optional<app::Favorite> copy =
        cachedCopy<app::FavoriteContainer, app::Favorite>(services().favorites, id);
    // The favourite may have been removed since the row was filled; then no message is sent.
    if (!copy)
        return;
    app::ConnectionFavoriteItem item;
    item._favorite = std::move(*copy);
    handOver(monitor::MainMessage::connectFavorite, &item, mode);
}

// ---- ConnectAutoSitePage

ConnectAutoSitePage::ConnectAutoSitePage(ConnectionDialog& dialog)
    : ConnectPage(ConnectPageKey::autoSite, dialog) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    // Replaces the base page's extended selection, because only one recorder can be resolved and
    // connected at a time.
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->insertColumn(0, languageText(services().texts, "IDS_NAME"), kNameWidth);
    monitor::ZeroconfServiceBrowser* browser = services().browser;
    if (browser != nullptr) {
        // Registering covers recorders found from now on; those the browser found earlier are
        // fetched once below and go through the same function.
        browser->addListener(*this);
        if (browser->running()) {
            const std::vector<monitor::ZeroconfService*> found = browser->found();
            onServicesFound(found);
        }
    }
    // Without a running browser nothing can be listed, so the list is greyed out.
    if (browser == nullptr || !browser->running())
        _list->setEnabled(false);
    fitLastColumn(kRecordPageScrollRows);
}

// The browser was given a reference to this page, so the page has to be taken off its listeners
// before it goes.
ConnectAutoSitePage::~ConnectAutoSitePage() {
    if (services().browser != nullptr)
        services().browser->removeListener(*this);
}

// The row data is the address of the browser's own record. It stays usable because onServicesLost
// deletes the row before the browser frees the record.
monitor::ZeroconfService* ConnectAutoSitePage::serviceOf(int row) const {
    return reinterpret_cast<monitor::ZeroconfService*>(static_cast<std::intptr_t>(_list->itemData(row)));
}

// Adds rows without looking for ones already shown, so each record should be announced once.
// Sorting moves the pointer along with its row.
void ConnectAutoSitePage::onServicesFound(std::span<monitor::ZeroconfService* const> found) {
    {
        foundation::MutexLock page(_list->mutex());
        for (monitor::ZeroconfService* service : found) {
            const int row = _list->insertItem(_list->itemCount(), utf8Text(service->name()));
            _list->setItemData(row, static_cast<qint64>(reinterpret_cast<std::intptr_t>(service)));
        }
    }
    _list->sort(0, true);
    fitLastColumn(kRecordPageScrollRows);
}

void ConnectAutoSitePage::onServicesLost(std::span<monitor::ZeroconfService* const> lost) {
    bool selectionLost = false;
    {
        // A neighbour taking over a lost row's selection is no choice of the operator's: it
        // would start a resolve, and Connect would hand over a recorder nobody picked.
        const QSignalBlocker quiet(_list);
        foundation::MutexLock page(_list->mutex());
        for (const monitor::ZeroconfService* withdrawn : lost) {
            // The browser tells of a withdrawal with a record of its own and frees the found
            // record of that name and interface after this call: the row holding that one goes,
            // not another recorder of the same name on another interface.
            for (int row = 0; row < _list->itemCount(); ++row) {
                const monitor::ZeroconfService* shown = serviceOf(row);
                if (shown->rawName() == withdrawn->rawName() &&
                    shown->interfaceIndex() == withdrawn->interfaceIndex()) {
                    // Asked before the deletion, since the row cannot answer afterwards. Once true
                    // it stays true for the remaining records.
                    selectionLost = selectionLost || _list->topLevelItem(row)->isSelected();
                    _list->deleteItem(row);
                    // One withdrawal takes one row, and the deletion has shifted the indexes this
                    // loop runs over.
                    break;
                }
            }
        }
        // Drops the selection the view may have moved to a neighbour, while the signals are still
        // blocked. If the selected row was not among the lost ones, it keeps its selection.
        if (selectionLost)
            _list->clearSelection();
    }
    fitLastColumn(kRecordPageScrollRows);
    // The list's signals were blocked, so the dialog has not heard of the change and has to be
    // told here.
    reportState();
}

// Selecting a recorder starts resolving it, so that its site is ready by the time the operator
// connects. One already resolving, or one with interface index 0, is left alone, and
// connectSelected refuses it as well.
void ConnectAutoSitePage::onSelectionChanged() {
    fitLastColumn(kRecordPageScrollRows);
    const int row = firstSelected();
    if (row < 0)
        return;
    monitor::ZeroconfService* service = serviceOf(row);
    if (service->resolving() || service->interfaceIndex() == 0)
        return;
    dialog().beginWait();
    service->resolve();
    dialog().endWait();
}

// The one page that can answer false: a recorder not yet resolved gets a warning, and as the check
// comes before hide, the dialog stays open for another try.
bool ConnectAutoSitePage::connectSelected(int mode) {
    const int row = firstSelected();
    if (row < 0)
        return true;
    const monitor::ZeroconfService* service = serviceOf(row);
    if (service->resolving() || service->interfaceIndex() == 0 || !service->resolved()) {
        warn("IDS_NO_GAIN_SITEINFO");
        return false;
    }
    dialog().hide();
    app::ConnectionAutoSiteItem item;
    item._site = service->site();
    handOver(monitor::MainMessage::connectDiscoveredSite, &item, mode);
    return true;
}

// ---- ConnectBackupPage

ConnectBackupPage::ConnectBackupPage(ConnectionDialog& dialog) : ConnectPage(ConnectPageKey::backup, dialog) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* folderRow = new QHBoxLayout;
    _folder = new QLineEdit(this);
    // The field only displays the folder; it changes through browse, so text and list stay in
    // step.
    _folder->setEnabled(false);
    _browse = new QPushButton(QStringLiteral("..."), this);
    folderRow->addWidget(_folder);
    folderRow->addWidget(_browse);
    layout->addLayout(folderRow);
    layout->addWidget(_list);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    const app::StringTable& texts = services().texts;
    _list->insertColumn(0, languageText(texts, "IDS_FILENAME"), 280);
    _list->insertColumn(1, languageText(texts, "IDS_SIZE"), 80);
    _list->insertColumn(2, languageText(texts, "IDS_STORAGE_PERIOD"), 100);
    _list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    connect(_browse, &QPushButton::clicked, this, [this] { browse(); });
    fitLastColumn(kStoragePageScrollRows);
}

void ConnectBackupPage::browse() {
    const std::optional<std::string> folder =
        services().files.chooseFolder(services().texts.getString("IDS_BROWSE_BACKUP_FILE_FOLDER"));
    // Cancelling the chooser keeps the former folder and its list.
    if (!folder)
        return;
    _folder->setText(utf8Text(*folder));
    fill();
}

// The folder field is the only record of the folder, and both this and connectSelected read it.
// With no folder the list is just emptied.
void ConnectBackupPage::fill() {
    _list->deleteAllItems();
    const std::string folder = _folder->text().toStdString();
    if (!folder.empty()) {
        const std::string pattern = backupPattern(folder, services().oem.getStorageFileExtension());
        for (const monitor::LocalStorageEntry& entry : listStorages(services(), pattern)) {
            // Column 0 holds the bare file name, and connectSelected builds the path from it, so
            // nothing may be added to that text for display.
            const int row = _list->insertItem(_list->itemCount(), utf8Text(entry.name));
            _list->setItemText(row, 1, utf8Text(formatSize(entry.size, SizeForm::oneDecimal)));
            _list->topLevelItem(row)->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            _list->setItemText(row, 2, periodText(entry));
        }
    }
    fitLastColumn(kStoragePageScrollRows);
    reportState();
}

bool ConnectBackupPage::connectSelected(int mode) {
    const int row = firstSelected();
    if (row < 0)
        return true;
    dialog().hide();
    // Joins the folder field and the first column into the full path. The main window receives a
    // pointer to this local string.
    const std::string path =
        backupFilePath(_folder->text().toStdString(), _list->itemText(row, 0).toStdString());
    handOver(monitor::MainMessage::openBackupFile, &path, mode);
    return true;
}

// ---- ConnectStoragePage

ConnectStoragePage::ConnectStoragePage(ConnectionDialog& dialog)
    : ConnectPage(ConnectPageKey::storage, dialog) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    _reload = new QPushButton(languageText(services().texts, "IDS_RELOAD"), this);
    layout->addWidget(_reload, 0, Qt::AlignRight);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    const app::StringTable& texts = services().texts;
    _list->insertColumn(0, languageText(texts, "IDS_STORAGE"), 300);
    _list->insertColumn(1, languageText(texts, "IDS_SIZE"), 60);
    _list->insertColumn(2, languageText(texts, "IDS_STORAGE_PERIOD"), 100);
    _list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    connect(_reload, &QPushButton::clicked, this, [this] { reload(); });
    fitLastColumn(kStoragePageScrollRows);
}

// Spontaneous shows come from the window system, for instance when a minimised window is restored,
// and are not counted. The list is loaded before the base class runs, so the state it reports
// already includes the disks.
void ConnectStoragePage::showEvent(QShowEvent* event) {
    // Listing disks reads them: done when the operator first brings the tab forward.
    if (!event->spontaneous() && ++_shown == 1)
        reload();
    ConnectPage::showEvent(event);
}

void ConnectStoragePage::reload() {
    ++_reloads;
    _list->deleteAllItems();
    // The empty pattern asks for disks and not for files. Entries without a drive index are
    // skipped, as there would be nothing to open them by.
    for (const monitor::LocalStorageEntry& entry : listStorages(services(), std::string())) {
        if (!entry.driveIndex)
            continue;
        const int row =
            _list->insertItem(_list->itemCount(), QStringLiteral("Disk %1").arg(*entry.driveIndex));
        // The index is kept as row data so that connectSelected need not read it back from the
        // text: index 2 shows as Disk 2 and is opened through drivePath(2).
        _list->setItemData(row, *entry.driveIndex);
        _list->setItemText(row, 1, utf8Text(formatSize(entry.size, SizeForm::whole)));
        _list->topLevelItem(row)->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        _list->setItemText(row, 2, periodText(entry));
    }
    fitLastColumn(kStoragePageScrollRows);
    reportState();
}

bool ConnectStoragePage::connectSelected(int mode) {
    const int row = firstSelected();
    if (row < 0)
        return true;
    dialog().hide();
    // The path is made from the row's drive index, not from its label, and lives until the
    // hand-over returns.
    const std::string path = drivePath(static_cast<int>(_list->itemData(row)));
    handOver(monitor::MainMessage::openStorage, &path, mode);
    return true;
}

}  // namespace dialogs
