/*
 * Lets the operator search the event log between two times, page through the entries found and
 * write the listed page to a file. The constructor lays out the controls, fills the pickers from
 * the remembered bounds and connects the buttons. A search turns the pickers into optional bounds
 * for the searcher, and fillList rebuilds the list from the page the searcher then holds. Export
 * reads that same page again, so list row i and searcher entry i must stay the same event. File
 * choice and messages go through the two interfaces passed in.
 */
#include "notifier/qt/LogDlg.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <utility>
#include <vector>

#include "app/AppConstants.h"
#include "app/LogExport.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/lnf/ImageList.h"
#include "notifier/CallbackEventRow.h"
#include "notifier/CallbackEventType.h"
#include "notifier/CallbackLogger.h"
#include "platform/qt/SaveFileDialog.h"

namespace notifier {

namespace {

constexpr int kWidth = 693;
constexpr int kHeight = 482;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;

QString qtPattern(const char* pattern) {
    return QString::fromStdString(app::toQtPickerFormat(pattern));
}

// An index past the last known date format falls back to year-month-day.
QString datePickerFormat(int index) {
    return index > app::AppConstants::kDateFormatCount - 1
               ? QStringLiteral("yyyy'-'MM'-'dd")
               : qtPattern(app::AppConstants::getDatePickerFormat(index));
}

// Index 0 is the 12-hour clock, and any other value gives 24 hours. Only the first pattern goes
// through the conversion, because tt is not how Qt writes the AM/PM mark.
QString timePickerFormat(int index) {
    return index == 0 ? qtPattern("hh':'mm':'ss tt") : QStringLiteral("HH':'mm':'ss");
}

// The list's columns: title key and width in pixels; the date and time column joins two texts.
struct ListColumn {
    std::string_view key;
    int width;
};
// The order here is the order of the texts in a CallbackEventRow and of the export widths below,
// so a column added or moved in one must follow in the others. The empty key marks the column
// whose title is joined from date and time.
constexpr ListColumn kColumns[] = {
    {"IDS_ADDRESS", 133}, {"IDS_DVR_NAME", 150}, {"", 154}, {"IDS_EVENT_TYPE", 115}, {"IDS_TITLE", 204},
};
// The text form's widths of the same columns.
constexpr std::size_t kExportWidths[] = {30, 32, 22, 20, 16};

// Replaces the token "%s" of a language text by value without any printf.
QString substitute(QString pattern, const QString& value) {
    // Only the first token is replaced, and a text without one comes back unchanged.
    const qsizetype at = pattern.indexOf(QStringLiteral("%s"));
    if (at >= 0) {
        pattern.replace(at, 2, value);
    }
    return pattern;
}

}  // namespace

std::optional<QString> QtExportFileChooser::chooseSaveFile(QWidget* parent, const QString& filter) {
    platform::SaveFileDialog dialog(parent, QString(), QStringLiteral("txt"));
    dialog.setNameFilter(filter);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // An accepted dialog with no file selected counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

void QtLogDlgMessages::information(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text);
}

void QtLogDlgMessages::warning(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::warning(parent, caption, text);
}

// The button made for the base class is taken back through anchor() as the Close button, so the
// cast holds only while a QPushButton is what the base is given.
LogDlg::LogDlg(CallbackLogger& log, app::Setup& setup, const app::StringTable& texts, std::string programName,
               const app::ImageList* images, const QImage* icon, ExportFileChooser& chooser,
               LogDlgMessages& messages, QWidget* parent)
    : AbstractSetupDialog(std::make_unique<QPushButton>(), parent),
      _texts(texts),
      _programName(std::move(programName)),
      _chooser(chooser),
      _messages(messages),
      _searcher(log),
      _fromLabel(new QLabel(this)),
      _toLabel(new QLabel(this)),
      _first(new QCheckBox(this)),
      _last(new QCheckBox(this)),
      _fromDate(new QDateEdit(this)),
      _fromTime(new QTimeEdit(this)),
      _toDate(new QDateEdit(this)),
      _toTime(new QTimeEdit(this)),
      _search(new QPushButton(this)),
      _more(new QPushButton(this)),
      _export(new QPushButton(this)),
      _print(new QPushButton(this)),
      _close(static_cast<QPushButton*>(anchor())),
      _list(new app::ListBox()) {
    // The viewer has no pages: the base's tab widget stays hidden.
    tabs()->hide();
    resize(kWidth, kHeight);
    setSizeGripEnabled(true);
    if (icon != nullptr && !icon->isNull()) {
        setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
    }

    app::AppConstants& constants = app::AppConstants::getInstance();
    constants.dateFormat = setup.getInt("display/DateFormat", setup.defaults().dateFormat);
    constants.timeFormat = setup.getInt("display/TimeFormat", setup.defaults().timeFormat);
    // The dialog keeps its own copies, so the pickers, the list and the export agree on one format
    // even if the shared indexes change while it is open.
    _dateFormat = constants.dateFormat;
    _timeFormat = constants.timeFormat;
    for (QDateEdit* date : {_fromDate, _toDate}) {
        date->setCalendarPopup(false);
        date->setDisplayFormat(datePickerFormat(_dateFormat));
    }
    for (QTimeEdit* time : {_fromTime, _toTime}) {
        time->setDisplayFormat(timePickerFormat(_timeFormat));
    }
    // This runs before the check boxes are connected, so their toggles reach no handler yet; the
    // enabled states are set by hand at the end of the constructor.
    placeBounds();

    setWindowTitle(text("IDS_LOG"));
    _fromLabel->setText(text("IDS_FROM"));
    _toLabel->setText(text("IDS_TO"));
    _first->setText(text("IDS_FIRST"));
    _last->setText(text("IDS_LAST"));
    _search->setText(text("IDS_SEARCH"));
    _more->setText(text("IDS_MORE"));
    _export->setText(text("IDS_EXPORT") + QStringLiteral("..."));
    _print->setText(text("IDS_PRINT") + QStringLiteral("..."));
    _close->setText(text("IDS_CLOSE"));
    _more->setEnabled(false);
    _export->setEnabled(false);
    _print->setEnabled(false);
    _print->hide();

    _fromLabel->setGeometry(10, 12, 50, 22);
    _fromDate->setGeometry(60, 10, 130, 25);
    _fromTime->setGeometry(195, 10, 120, 25);
    _first->setGeometry(325, 10, 150, 25);
    _toLabel->setGeometry(10, 42, 50, 22);
    _toDate->setGeometry(60, 40, 130, 25);
    _toTime->setGeometry(195, 40, 120, 25);
    _last->setGeometry(325, 40, 150, 25);
    _search->setGeometry(490, 10, kButtonWidth, kButtonHeight);
    _more->setGeometry(490, 40, kButtonWidth, kButtonHeight);
    // 482 - 10 - 25 puts the tops of the bottom buttons at 447.
    const int buttonTop = kHeight - 10 - kButtonHeight;
    _export->setGeometry(10, buttonTop, kButtonWidth, kButtonHeight);
    _print->setGeometry(15 + kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    _close->setGeometry(kWidth - 10 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);

    // The styles below take this font's address rather than a copy, so it is a member that lives
    // as long as the dialog and not a local.
    _listFont = font();
    app::LnfStyle style;
    style.color(0) = 0xFFFFFFFF;
    style.color(1) = 0xFF000000;
    style.color(2) = 0xFF3070C0;
    style.color(3) = 0xFFFFFFFF;
    style.color(4) = 0xFFC0C0C0;
    style.color(5) = 0xFF808080;
    style.font(6) = &_listFont;
    // The header has no images of its own here: titles in black on the dialog's face.
    app::LnfStyle headerStyle;
    headerStyle.color(5) = 0xFF000000;
    headerStyle.font(4) = &_listFont;
    const int listTop = 75;
    // The list fills the space between the search controls and the bottom buttons: 673 wide and
    // 447 - 10 - 75 = 362 high.
    _list->create(10, listTop, kWidth - 20, buttonTop - 10 - listTop, this, kListId, 0, style, &headerStyle,
                  nullptr, nullptr);
    _list->setSmallImageList(images);
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
        const QString title = kColumns[column].key.empty()
                                  ? text("IDS_DATE") + QStringLiteral("/") + text("IDS_TIME")
                                  : text(kColumns[column].key);
        _list->insertColumn(column, title, kColumns[column].width);
    }
    // QRect's right() and bottom() name the last pixel inside, one less than position plus size. A
    // list at x 10 and 673 wide has right() 682, which makes this distance 11; resizeEvent adds
    // the 1 back.
    _listRight = kWidth - _list->geometry().right();
    _listBottom = kHeight - _list->geometry().bottom();
    _buttonBottom = kHeight - buttonTop;
    _closeRight = kWidth - _close->geometry().x();
    // The dialog never shrinks below its size at opening.
    setMinimumSize(kWidth, kHeight);

    // A checked box means an open end, so its date and time no longer count and are disabled.
    connect(_first, &QCheckBox::toggled, this, [this](bool open) {
        _fromDate->setEnabled(!open);
        _fromTime->setEnabled(!open);
    });
    connect(_last, &QCheckBox::toggled, this, [this](bool open) {
        _toDate->setEnabled(!open);
        _toTime->setEnabled(!open);
    });
    connect(_search, &QPushButton::clicked, this, &LogDlg::onSearch);
    connect(_more, &QPushButton::clicked, this, &LogDlg::onMore);
    connect(_export, &QPushButton::clicked, this, &LogDlg::onExport);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    // Brings the pickers in line with the boxes as placeBounds left them, since no toggle has been
    // handled so far.
    _fromDate->setEnabled(!_first->isChecked());
    _fromTime->setEnabled(!_first->isChecked());
    _toDate->setEnabled(!_last->isChecked());
    _toTime->setEnabled(!_last->isChecked());
}

QString LogDlg::text(std::string_view key) const {
    return QString::fromStdString(_texts.getString(key));
}

// A remembered bound fills its pickers and clears the box. A missing one checks the box and leaves
// the pickers at the values they had.
void LogDlg::placeBounds() {
    const LogSearchBounds& bounds = LogSearchBounds::getInstance();
    const auto place = [](const std::optional<foundation::DateTime>& bound, QCheckBox* open, QDateEdit* date,
                          QTimeEdit* time) {
        open->setChecked(!bound.has_value());
        if (bound) {
            date->setDate(QDate(bound->date().getYear(), bound->date().getMonth(), bound->date().getDay()));
            time->setTime(
                QTime(bound->time().getHour(), bound->time().getMinute(), bound->time().getSecond()));
        }
    };
    place(bounds.from, _first, _fromDate, _fromTime);
    place(bounds.to, _last, _toDate, _toTime);
}

// Nothing stands for an open end, whatever the disabled pickers still show. Otherwise the bound is
// exact to the second.
std::optional<foundation::DateTime> LogDlg::boundOf(const QCheckBox* open, const QDateEdit* date,
                                                    const QTimeEdit* time) const {
    if (open->isChecked()) {
        return std::nullopt;
    }
    const QDate day = date->date();
    const QTime moment = time->time();
    return foundation::DateTime(day.year(), day.month(), day.day(), moment.hour(), moment.minute(),
                                moment.second());
}

// A search without results still empties the list and disables the export before the message
// appears.
void LogDlg::onSearch() {
    const int count =
        _searcher.search(boundOf(_first, _fromDate, _fromTime), boundOf(_last, _toDate, _toTime));
    fillList(count);
    if (count == 0) {
        _messages.information(this, QString::fromStdString(_programName), text("IDS_NO_SEARCH_RESULTS"));
    }
}

// The next page replaces the one shown instead of being added to it, and an empty page gives no
// message.
void LogDlg::onMore() {
    fillList(_searcher.more());
}

// Call this only after the searcher has loaded the page that count belongs to, as the rows and the
// state of the More button are both read from it.
void LogDlg::fillList(int count) {
    _list->deleteAllItems();
    const bool any = count > 0;
    _list->setEnabled(any);
    _export->setEnabled(any);
    _print->setEnabled(any);
    _more->setEnabled(_searcher.moreEnabled());
    // Painting is held back while the rows go in, so a long page is not redrawn for each
    // insertion.
    _list->setUpdatesEnabled(false);
    for (int i = 0; i < count; ++i) {
        const CallbackEventInfo& event = _searcher.at(i).info;
        const CallbackEventRow row = makeCallbackEventRow(event, _texts, _dateFormat, _timeFormat);
        _list->insertItem(i, QString::fromStdString(row.texts[0]));
        _list->setItemImage(i, callbackEventTypeIcon(event.eventType));
        // Column 0 was set when the item was inserted, so the remaining texts start at 1.
        for (int column = 1; column < static_cast<int>(row.texts.size()); ++column) {
            _list->setItemText(i, column, QString::fromStdString(row.texts[column]));
        }
    }
    _list->setUpdatesEnabled(true);
}

void LogDlg::onExport() {
    const QString caption = QString::fromStdString(_programName);
    const std::optional<QString> chosen =
        _chooser.chooseSaveFile(this, QString::fromStdString(app::logExportFilter(_texts)));
    if (!chosen) {
        return;
    }
    const std::string path = chosen->toStdString();
    // The form follows from the chosen path alone. A path that matches none is refused here,
    // before any rows are gathered or a file is written.
    const app::LogExportForm form = app::exportFormOf(path);
    if (form == app::LogExportForm::None) {
        _messages.warning(this, caption, text("IDS_EXPORT_UNKNOWN_EXTENSION"));
        return;
    }
    std::vector<app::LogExportColumn> columns;
    for (std::size_t column = 0; column < std::size(kColumns); ++column) {
        columns.push_back({kColumns[column].key.empty()
                               ? _texts.getString("IDS_DATE") + "/" + _texts.getString("IDS_TIME")
                               : _texts.getString(kColumns[column].key),
                           kExportWidths[column]});
    }
    // The rows now listed, in list order, with the names and titles whole.
    std::vector<std::vector<std::string>> rows;
    // The texts are made again from the searcher's entries rather than read from the list, whose
    // texts may be cut. The formats are those used for the list.
    for (int i = 0; i < _list->itemCount(); ++i) {
        const CallbackEventRow row =
            makeCallbackEventRow(_searcher.at(i).info, _texts, _dateFormat, _timeFormat, RowTextCut::Whole);
        rows.emplace_back(row.texts.begin(), row.texts.end());
    }
    // A failed export ends in a warning that carries the reason, and the dialog stays open with
    // its rows for another try.
    try {
        app::writeLogExport(path, form, columns, rows);
    } catch (const app::LogExportException& error) {
        _messages.warning(this, caption,
                          substitute(text("IDS_EXPORT_FAILED"), QString::fromUtf8(error.getMessage())));
    }
}

void LogDlg::resizeEvent(QResizeEvent* event) {
    AbstractSetupDialog::resizeEvent(event);
    // Zero means the constructor has not noted the distances yet, so there is nothing to lay out
    // by.
    if (_listRight == 0) {
        return;
    }
    const QRect list = _list->geometry();
    // The top left corner stays and the far edges follow the window. At 800 by 600, with the
    // distances 11 and 46 from opening, the list becomes 800 - 11 - 10 + 1 = 780 wide and 600 - 46
    // - 75 + 1 = 480 high.
    _list->setGeometry(list.x(), list.y(), width() - _listRight - list.x() + 1,
                       height() - _listBottom - list.y() + 1);
    const int buttonTop = height() - _buttonBottom;
    _export->move(_export->x(), buttonTop);
    _print->move(_print->x(), buttonTop);
    _close->move(width() - _closeRight, buttonTop);
}

}  // namespace notifier
