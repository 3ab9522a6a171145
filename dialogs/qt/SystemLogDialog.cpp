/*
 * Shows a log page by page in a four-column list and exports all of it to a file. Paging buttons
 * and Reload go through showPage(), which runs one pager command and then rebuilds the list, the
 * contents column's width, the button states and the page text from the pager. Export bypasses the
 * pager and reads the log itself, so the page on screen has no effect on the file. Both paths use
 * the date and time patterns picked up in the constructor.
 */
#include "dialogs/qt/SystemLogDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/AppConstants.h"
#include "app/LogExport.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/ui/DialogUnits.h"
#include "app/ui/Lists.h"
#include "dialogs/SystemLogRows.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/LabelFit.h"
#include "foundation/Trace.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace dialogs {
namespace {

// One button's string key and place. The table below is indexed by the Button enum, so its rows
// must stay in the enum's order, or captions and places would go to the wrong buttons.
struct ButtonPlace {
    std::string_view key;
    QRect units;
};

// In dialog units, along the bottom row: the paging buttons round the page text, then Reload,
// Export and Close.
constexpr ButtonPlace kButtonPlaces[SystemLogDialog::kButtonCount] = {
    {"IDS_BEGIN", {7, 310, 24, 14}},      {"IDS_FORWARD", {33, 310, 24, 14}},
    {"IDS_BACKWARD", {166, 310, 24, 14}}, {"IDS_END", {192, 310, 24, 14}},
    {"IDS_RELOAD", {240, 310, 50, 14}},   {"IDS_EXPORT", {294, 310, 50, 14}},
    {"IDS_CLOSE", {408, 310, 50, 14}},
};

// Widths of the type, date and time columns, 285 together. They go to the list as they are, not
// through DialogUnits, and fitContentsColumn() subtracts the same numbers.
constexpr int kFixedColumnWidths[] = {120, 80, 85};

}  // namespace

SystemLogDialog::SystemLogDialog(const SystemLogPager::Log& log, const app::StringTable& texts,
                                 monitor::FileChooser& chooser, monitor::MessageBoxes& messages,
                                 QWidget* parent)
    : QDialog(parent),
      _log(log),
      _texts(texts),
      _chooser(chooser),
      _messages(messages),
      _pager(log),
      _datePattern(app::AppConstants::getDateFormat(app::AppConstants::getInstance().dateFormat)),
      _timePattern(app::AppConstants::getTimeFormat(app::AppConstants::getInstance().timeFormat)),
      _list(new app::ReportList(this)),
      _page(new QLabel(this)) {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    setWindowTitle(languageText(texts, "IDS_SYSTEM_LOG"));

    _list->setGeometry(units.toPixels(QRect(7, 7, 451, 296)));
    _list->setAllColumnsShowFocus(true);
    // The contents column takes the width fitContentsColumn gives it, not the viewport's rest.
    _list->header()->setStretchLastSection(false);
    _list->setSelectionBehavior(QAbstractItemView::SelectRows);
    const std::string_view titles[] = {"IDS_TYPE", "IDS_DATE", "IDS_TIME", "IDS_CONTENTS"};
    // The contents column starts at width 0 and gets its real width from fitContentsColumn() in
    // the first showPage().
    for (int column = 0; column < 4; ++column) {
        _list->insertColumn(column, languageText(texts, titles[column]),
                            column < 3 ? kFixedColumnWidths[column] : 0);
    }

    _page->setGeometry(units.toPixels(QRect(59, 312, 105, 10)));
    // Stands only until the showPage() call at the end of the constructor writes the page text.
    _page->setText(languageText(texts, "IDS_LOG"));
    _page->setAlignment(Qt::AlignCenter);
    for (int which = 0; which < kButtonCount; ++which) {
        _buttons[which] = new QPushButton(languageText(texts, kButtonPlaces[which].key), this);
        _buttons[which]->setGeometry(units.toPixels(kButtonPlaces[which].units));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        _buttons[which]->setAutoDefault(false);
    }
    // Done before fitTexts(), so that call meets the caption with its dots.
    _buttons[kExport]->setText(_buttons[kExport]->text() + QStringLiteral("..."));
    // Begin and Forward move towards newer entries, Backward and End towards older ones. Reload
    // runs the same command as Begin, so it also leads back to the first page.
    connect(_buttons[kBegin], &QPushButton::clicked, this, [this] { showPage(&SystemLogPager::first); });
    connect(_buttons[kForward], &QPushButton::clicked, this, [this] { showPage(&SystemLogPager::newer); });
    connect(_buttons[kBackward], &QPushButton::clicked, this, [this] { showPage(&SystemLogPager::older); });
    connect(_buttons[kEnd], &QPushButton::clicked, this, [this] { showPage(&SystemLogPager::last); });
    connect(_buttons[kReload], &QPushButton::clicked, this, [this] { showPage(&SystemLogPager::first); });
    connect(_buttons[kExport], &QPushButton::clicked, this, [this] { exportLog(); });
    connect(_buttons[kClose], &QPushButton::clicked, this, &QDialog::reject);
    fitTexts(*this);

    showPage(&SystemLogPager::first);
}

// The command is a pager member function, run before anything is read, so rows, button states and
// page text all describe the page it moved to. The whole list is rebuilt each time, with
// repainting off so the empty list in between is not drawn.
void SystemLogDialog::showPage(void (SystemLogPager::*command)()) {
    (_pager.*command)();
    _list->setUpdatesEnabled(false);
    _list->deleteAllItems();
    const std::vector<app::SystemLog>& rows = _pager.rows();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const app::SystemLog& entry : rows) {
        const std::array<std::string, 4> texts =
            SystemLogRowTexts::row(_texts, entry, _datePattern, _timePattern);
        QStringList columns;
        for (const std::string& text : texts) {
            columns.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        }
        items.push_back(new QTreeWidgetItem(columns));  // owned by the list once added
    }
    // Adds the page in one call rather than row by row; an empty page simply leaves the list
    // empty.
    _list->addTopLevelItems(items);
    _list->setUpdatesEnabled(true);
    // Has to follow the adding of the rows, since the row count decides whether room is left for
    // the scroll bar.
    fitContentsColumn();

    // Begin and Forward are off on the newest page, Backward and End on the oldest; a log that
    // fits on one page turns off all four.
    _buttons[kBegin]->setEnabled(_pager.hasNewer());
    _buttons[kForward]->setEnabled(_pager.hasNewer());
    _buttons[kBackward]->setEnabled(_pager.hasOlder());
    _buttons[kEnd]->setEnabled(_pager.hasOlder());
    _page->setText(QString::fromStdString(_pager.pageText()));
}

// Gives the contents column what the frame, the fixed columns and the scroll bar leave. With a
// list 700 wide and a frame of 1, that is 698 - 285 = 413; from 35 rows on, a scroll bar of 17
// leaves 396.
void SystemLogDialog::fitContentsColumn() {
    int width = _list->width() - 2 * _list->frameWidth();
    for (const int fixed : kFixedColumnWidths) {
        width -= fixed;
    }
    // The row count decides, not the bar's visibility, because the constructor gets here before
    // the dialog is on screen.
    if (_list->itemCount() >= kRowsBeforeScrollBar) {
        width -= _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _list);
    }
    // Keeps a negative width from reaching the list when the other parts take up all the room.
    _list->setColumnWidth(3, std::max(width, 0));
}

void SystemLogDialog::warn(const std::string& text) {
    _messages.show(monitor::MessageIcon::warning, text, windowTitle().toStdString(),
                   monitor::MessageButtons::ok);
}

// Asks for a path, picks the format from it, then gathers, formats and writes the entries. Every
// early return leaves before the log is read, and the dialog stays open whatever the outcome.
void SystemLogDialog::exportLog() {
    monitor::FileChoice choice;
    choice.title = _texts.getString("IDS_EXPORT");
    choice.filter = app::logExportFilter(_texts);
    choice.defaultExtension = "txt";
    choice.mustExist = false;
    choice.overwritePrompt = true;
    const std::optional<std::string> path = _chooser.saveFile(choice);
    // No path means nothing was chosen, so the export ends without a message.
    if (!path) {
        return;
    }
    // The path alone decides the format, not the filter picked in the chooser. An unknown one is
    // reported and the export ends; the user has to press Export again.
    const app::LogExportForm form = app::exportFormOf(*path);
    if (form == app::LogExportForm::None) {
        warn(_texts.getString("IDS_EXPORT_UNKNOWN_EXTENSION"));
        return;
    }
    // Every entry, newest first, whatever page is shown.
    std::vector<app::SystemLog> entries;
    _log.copyOlder(SystemLogPager::Log::kNewest, app::SystemLogger::kMaxCount, entries);
    const std::vector<app::LogExportColumn> columns = SystemLogRowTexts::exportColumns(_texts);
    SystemLogRowFormatter formatter(_texts, _datePattern, _timePattern);
    // One flat run of cells, row after row, which the writer divides by the column list. With 4
    // columns, 3 entries would make 12 cells, so the formatter and exportColumns() must agree on
    // number and order.
    std::vector<std::string> cells;
    cells.reserve(entries.size() * columns.size());
    for (const app::SystemLog& entry : entries) {
        formatter.append(entry, cells);
    }
    try {
        app::writeLogExportCells(*path, form, columns, cells);
    } catch (const app::LogExportException& failure) {
        // The failure goes to the trace and, inside the translated message, to the user. Other
        // exception types are not caught here.
        foundation::tracePrint("MONITOR: %s", failure.getMessage());
        warn(app::substituteToken(_texts.getString("IDS_EXPORT_FAILED"), failure.getMessage()));
    }
}

}  // namespace dialogs
