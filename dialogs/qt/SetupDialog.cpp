/*
 * Builds the setup dialog around four pages and passes its buttons' commands on to them. One index
 * ties a tab to its page, so the tabs, the array of made pages and _pages have to keep the same
 * order. OK and Save As... both go through saveAll(), while Load... works the other way, from file
 * to store and then from the store into the controls. Failures of the settings files arrive as
 * exceptions and end as a warning, with the dialog still open.
 */
#include "dialogs/qt/SetupDialog.h"

#include <QFrame>
#include <QPushButton>
#include <QTabBar>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/SettingsFileCheck.h"
#include "dialogs/SettingsFileSave.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/LabelFit.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

namespace {

constexpr int kSetupBegin = 6;
constexpr int kSetupEnd = 7;
constexpr std::size_t kRefusedKeysShown = 10;

// With a real page in each place, the loops over _pages need no test for null.
std::unique_ptr<app::AbstractTabPage> orEmpty(std::unique_ptr<app::AbstractTabPage> page) {
    return page ? std::move(page) : std::make_unique<app::AbstractTabPage>();
}

// Keeps the warning short: twelve keys give the first ten, parted by commas, and then an ellipsis;
// exactly ten give no ellipsis.
std::string refusedList(const std::vector<std::string>& keys) {
    std::string list;
    for (std::size_t i = 0; i < keys.size() && i < kRefusedKeysShown; ++i)
        list += (i > 0 ? ", " : "") + keys[i];
    if (keys.size() > kRefusedKeysShown)
        list += ", \u2026";
    return list;
}

}  // namespace

SetupDialog::SetupDialog(SetupPages pages, SetupDialogServices services, QWidget* parent)
    : QDialog(parent), _services(services), _tabs(new QTabBar(this)) {
    // A log that cannot be written is only traced and does not keep the dialog from opening.
    if (!_services.systemLog.log(kSetupBegin))
        foundation::tracePrint("DIALOGS: the setup dialog's opening could not be logged");
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    setWindowTitle(languageText(_services.texts, "IDS_SETUP"));

    for (const char* key : {"IDS_SYSTEM", "IDS_DISPLAY", "IDS_SEQUENCE", "IDS_USER"})
        _tabs->addTab(languageText(_services.texts, key));
    _tabs->setGeometry(units.x(7), units.y(7), units.x(386), _tabs->sizeHint().height());
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    // A QRect made from two points includes both, hence the - 1 on the right and at the bottom.
    // The + 1 starts the frame on the first pixel row under the tab bar, whose height follows its
    // font and style.
    frame->setGeometry(QRect(QPoint(units.x(7), _tabs->geometry().bottom() + 1),
                             QPoint(units.x(393) - 1, units.y(270) - 1)));
    // The hidden place the pages take.
    auto* placeholder = new QWidget(this);
    placeholder->setGeometry(units.toPixels(QRect(20, 30, 360, 234)));
    placeholder->hide();

    std::unique_ptr<app::AbstractTabPage> made[] = {
        orEmpty(std::move(pages.system)), orEmpty(std::move(pages.display)),
        orEmpty(std::move(pages.sequence)), orEmpty(std::move(pages.user))};
    for (std::size_t index = 0; index < _pages.size(); ++index) {
        // The raw pointer is kept for calls only: after release() the page belongs to the dialog
        // as its child, so nothing here deletes it.
        _pages[index] = made[index].release();
        _pages[index]->create(this, placeholder);
    }

    // The left edges are in dialog units. In the left-hand row each is the one before plus 50 for
    // the button and 4 for the gap: 7, 61, 115, 169. The same gap goes to fitRow() below.
    const struct {
        Button which;
        const char* key;
        bool ellipsis;
        int left;
    } buttons[] = {{kLoad, "IDS_LOAD", true, 7},          {kSaveAs, "IDS_SAVE_AS", true, 61},
                   {kDefault, "IDS_DEFAULT", false, 115}, {kLog, "IDS_LOG", true, 169},
                   {kOk, "IDS_OK", false, 289},           {kCancel, "IDS_CANCEL", false, 343}};
    for (const auto& each : buttons) {
        auto* pushButton = new QPushButton(
            languageText(_services.texts, each.key) + (each.ellipsis ? QStringLiteral("...") : QString()),
            this);
        pushButton->setGeometry(units.toPixels(QRect(each.left, 279, 50, 14)));
        _buttons[each.which] = pushButton;
    }
    // The left-hand buttons' texts are longer in some languages: the row grows to the right.
    const std::array<QWidget*, 4> leftRow{_buttons[kLoad], _buttons[kSaveAs], _buttons[kDefault],
                                          _buttons[kLog]};
    // Runs after the buttons have their texts and places, since it works from both.
    fitRow(leftRow, units.x(4));
    _buttons[kOk]->setDefault(true);
    connect(_buttons[kLoad], &QPushButton::clicked, this, [this] { loadSettings(); });
    connect(_buttons[kSaveAs], &QPushButton::clicked, this, [this] { saveSettings(); });
    connect(_buttons[kDefault], &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connect(_buttons[kLog], &QPushButton::clicked, this, [this] { showLog(); });
    // Accept is virtual, so naming the base's slot still reaches the accept() below, which saves
    // before it closes.
    connect(_buttons[kOk], &QPushButton::clicked, this, &QDialog::accept);
    connect(_buttons[kCancel], &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after the tabs are added, because the first addTab() already changes the
    // current index, at a time when _pages is still empty. The first page is therefore shown by
    // the direct call that follows.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });
    showPage(_tabs->currentIndex());
}

// The closing entry is written when the object is destroyed, not when the window is hidden, so it
// comes once per dialog however it was closed.
SetupDialog::~SetupDialog() {
    if (!_services.systemLog.log(kSetupEnd))
        foundation::tracePrint("DIALOGS: the setup dialog's closing could not be logged");
}

bool SetupDialog::saveAll() {
    for (app::AbstractTabPage* page : _pages) {
        if (!page->save())
            return false;
    }
    return true;
}

void SetupDialog::resetDefaultsAll() {
    for (app::AbstractTabPage* page : _pages)
        page->resetDefaults();
}

void SetupDialog::loadAll() {
    for (app::AbstractTabPage* page : _pages)
        page->load();
}

void SetupDialog::showPage(int index) {
    // QTabBar reports -1 when it has no current tab.
    if (index < 0 || index >= kPageCount)
        return;
    for (int each = 0; each < kPageCount; ++each)
        _pages[static_cast<std::size_t>(each)]->setVisible(each == index);
}

void SetupDialog::accept() {
    if (saveAll())
        QDialog::accept();
}

void SetupDialog::warn(const std::string& text) {
    _services.boxes.show(monitor::MessageIcon::warning, text, windowTitle().toStdString(),
                         monitor::MessageButtons::ok);
}

void SetupDialog::loadSettings() {
    const app::StringTable& texts = _services.texts;
    monitor::FileChoice choice;
    choice.title = texts.getString("IDS_LOAD");
    choice.filter = texts.getString("IDS_SETUP_FILE") + " (*.db)";
    choice.defaultExtension = "db";
    choice.mustExist = true;
    choice.overwritePrompt = false;
    const std::optional<std::string> path = _services.files.openFile(choice);
    if (!path)
        return;
    std::vector<std::string> refused;
    try {
        const SettingsFileCheck check(*path);
        check.applyTo(_services.setup);
        // Copied out because check ends with the try block, while the names are needed after the
        // pages are refreshed.
        refused = check.rows().refused;
    } catch (const foundation::Exception& failure) {
        warn(app::substituteToken(texts.getString("IDS_LOAD_FAILED"), failure.getMessage()));
        return;
    }
    // Defaults first, stored values second: load() then overwrites what it reads from the store.
    // In the other order the controls would end up showing the defaults, and the next OK would
    // store them.
    resetDefaultsAll();
    loadAll();
    if (!refused.empty())
        warn(app::substituteToken(texts.getString("IDS_SETTINGS_REFUSED"), refusedList(refused)));
}

void SetupDialog::saveSettings() {
    const app::StringTable& texts = _services.texts;
    monitor::FileChoice choice;
    choice.title = texts.getString("IDS_SAVE_AS");
    choice.filter = texts.getString("IDS_SETUP_FILE") + " (*.db)";
    choice.defaultExtension = "db";
    choice.mustExist = false;
    choice.overwritePrompt = true;
    const std::optional<std::string> path = _services.files.saveFile(choice);
    // The path is tested first, so cancelling the file choice saves no page. A page that refuses
    // ends the command before the file is touched.
    if (!path || !saveAll())
        return;
    try {
        // Reads the store and not the controls, which is why the pages had to be saved above. If
        // the file cannot be written, what the pages stored stays.
        saveSettingsFile(_services.setup, *path);
    } catch (const foundation::Exception& failure) {
        warn(app::substituteToken(texts.getString("IDS_SAVE_FAILED"), failure.getMessage()));
    }
}

void SetupDialog::restoreDefaults() {
    // Any answer but yes leaves the controls as they are. After yes the store still holds the old
    // values until the pages are saved.
    if (_services.boxes.show(
            monitor::MessageIcon::question, _services.texts.getString("IDS_CONFIRM_LOAD_DEFAULT"),
            windowTitle().toStdString(), monitor::MessageButtons::yesNo) == monitor::MessageAnswer::yes)
        resetDefaultsAll();
}

void SetupDialog::showLog() {
    // Lives on the stack with this dialog as parent: exec() blocks until it is closed, and it is
    // destroyed on return, before its parent could delete it.
    SystemLogDialog dialog(_services.systemLog, _services.texts, _services.files, _services.boxes, this);
    dialog.exec();
}

}  // namespace dialogs
