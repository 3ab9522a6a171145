/*
 * Builds the tabbed connection dialog and decides when its buttons work and when it may end. The
 * constructor makes one page per key of the mode and stores that key on the tab, so a tab change
 * leads through showPage to the page's reportState, and onPageState sets the buttons from what the
 * page reports. Connect checks the rights, saves the pages and lets the current one hand over its
 * item. Closing passes through reject, which a running wait postpones until endWait.
 */
#include "dialogs/qt/ConnectionDialog.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <memory>

#include "app/StringTable.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/DialogText.h"

namespace dialogs {

namespace {

std::string_view tabKeyOf(ConnectPageKey key) {
    switch (key) {
        case ConnectPageKey::site:
            return "IDS_SITE";
        case ConnectPageKey::favorite:
            return "IDS_FAVORITE";
        case ConnectPageKey::autoSite:
            return "IDS_AUTO_DETECTION";
        case ConnectPageKey::backup:
            return "IDS_BACKUP";
        case ConnectPageKey::storage:
            return "IDS_STORAGE";
    }
    return {};
}

// The page is created without a parent; addTab later gives it to the tab widget, which then owns
// it.
ConnectPage* makePage(ConnectPageKey key, ConnectionDialog& dialog) {
    switch (key) {
        case ConnectPageKey::site:
            return new ConnectSitePage(dialog);
        case ConnectPageKey::favorite:
            return new ConnectFavoritePage(dialog);
        case ConnectPageKey::autoSite:
            return new ConnectAutoSitePage(dialog);
        case ConnectPageKey::backup:
            return new ConnectBackupPage(dialog);
        case ConnectPageKey::storage:
            return new ConnectStoragePage(dialog);
    }
    return nullptr;
}

}  // namespace

ConnectionDialog::ConnectionDialog(int mode, ConnectionServices services, QWidget* parent)
    : QDialog(parent), _mode(mode), _services(std::move(services)) {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    // Positions are in dialog units of this same font, so the layout scales with it. The tabs end
    // at 7 + 386 = 393 of 400 units, and so does Close at 333 + 60, leaving a margin of 7.
    const app::DialogUnits units(templateFont);
    resize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    const app::StringTable& texts = _services.texts;
    setWindowTitle(languageText(texts, "IDS_CONNECTION"));

    _tabs = new QTabWidget(this);
    _tabs->setGeometry(units.toPixels(QRect(7, 7, 386, 264)));
    _add = new QPushButton(languageText(texts, "IDS_ADD") + QStringLiteral("..."), this);
    _add->setGeometry(units.toPixels(QRect(7, 279, 60, 14)));
    _edit = new QPushButton(languageText(texts, "IDS_EDIT") + QStringLiteral("..."), this);
    _edit->setGeometry(units.toPixels(QRect(71, 279, 60, 14)));
    _remove = new QPushButton(languageText(texts, "IDS_REMOVE"), this);
    _remove->setGeometry(units.toPixels(QRect(135, 279, 60, 14)));
    _connect = new QPushButton(languageText(texts, "IDS_CONNECTION"), this);
    _connect->setGeometry(units.toPixels(QRect(269, 279, 60, 14)));
    _connect->setDefault(true);
    _close = new QPushButton(languageText(texts, "IDS_CLOSE"), this);
    _close->setGeometry(units.toPixels(QRect(333, 279, 60, 14)));
    // These stay off until a page reports its state; Close is usable from the start.
    for (QPushButton* button : {_add, _edit, _remove, _connect})
        button->setEnabled(false);

    for (const ConnectPageKey key : pageKeysOf(mode)) {
        ConnectPage* page = makePage(key, *this);
        _pages.emplace(key, page);
        const int tab = _tabs->addTab(page, languageText(texts, tabKeyOf(key)));
        // The key travels with the tab because a tab's index depends on the mode and does not
        // identify the page.
        _tabs->tabBar()->setTabData(tab, static_cast<int>(key));
    }
    // Connected only after the loop: adding the first tab already emits currentChanged, before
    // that tab has its key. The first page is therefore shown by hand below.
    connect(_tabs, &QTabWidget::currentChanged, this, [this](int tab) { showPage(tab); });
    connect(_add, &QPushButton::clicked, this, [this] { _pages.at(_currentKey)->add(); });
    connect(_edit, &QPushButton::clicked, this, [this] { _pages.at(_currentKey)->edit(); });
    connect(_remove, &QPushButton::clicked, this, [this] { _pages.at(_currentKey)->remove(); });
    connect(_connect, &QPushButton::clicked, this, [this] { connectCurrent(); });
    connect(_close, &QPushButton::clicked, this, [this] { reject(); });
    if (_tabs->count() > 0) {
        showPage(0);
        _pages.at(_currentKey)->takeFocus();
    }
}

ConnectionDialog::~ConnectionDialog() {
    // The pages use the services to the end (the discovered page leaves the browser): they go
    // first, not with the base's children after the services are gone.
    delete _tabs;
}

ConnectPage* ConnectionDialog::page(ConnectPageKey key) const {
    const auto found = _pages.find(key);
    return found == _pages.end() ? nullptr : found->second;
}

void ConnectionDialog::showPage(int tabIndex) {
    // The tab widget reports -1 when no tab is current.
    if (tabIndex < 0)
        return;
    _currentKey = static_cast<ConnectPageKey>(_tabs->tabBar()->tabData(tabIndex).toInt());
    _pages.at(_currentKey)->reportState();
}

void ConnectionDialog::onPageState(const ConnectPage& page, int rowCount, int firstSelected) {
    // A page in the background may report too; its rows must not switch the buttons of the page in
    // front.
    if (page.key() != _currentKey)
        return;
    // Rights are asked for afresh at each report; without an authority function they count as
    // none.
    const std::uint32_t authority = _services.authority ? _services.authority() : 0;
    const ConnectButtons buttons = connectButtonsFor(page.key(), rowCount, firstSelected, authority, _mode);
    _add->setEnabled(buttons.add);
    _edit->setEnabled(buttons.edit);
    _remove->setEnabled(buttons.remove);
    _connect->setEnabled(buttons.connect);
}

void ConnectionDialog::connectCurrent() {
    const std::uint32_t right = connectRightOf(_mode);
    const std::uint32_t authority = _services.authority ? _services.authority() : 0;
    // Every bit of the right is needed: with a right of 6, an authority of 2 gives 2 & 6 = 2 and
    // nothing happens.
    if (right == 0 || (authority & right) != right)
        return;
    // Pages save in key order, and the first refusal keeps the dialog open before anything is
    // handed over.
    for (const auto& [key, page] : _pages) {
        if (!page->save())
            return;
    }
    ConnectPage* current = page(_currentKey);
    if (current != nullptr && !current->connectSelected(_mode))
        return;
    accept();
}

// Escape arrives here as well as Close. During a wait the request is only remembered, so the
// dialog is not ended under a page that is still waiting.
void ConnectionDialog::reject() {
    if (_waits > 0) {
        _closePending = true;
        return;
    }
    QDialog::reject();
}

void ConnectionDialog::endWait() {
    // Waits may nest: with two open and a close pending, the first call leaves 1 and returns, the
    // second reaches 0 and lets reject through.
    if (--_waits > 0)
        return;
    if (_closePending) {
        _closePending = false;
        reject();
    }
}

}  // namespace dialogs
