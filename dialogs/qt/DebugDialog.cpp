/*
 * Builds a fixed-size dialog that shows one of two pages at a time: read-only product lines, or a
 * list of log rows. The data is copied into the widgets while the constructors run, so rows logged
 * later don't appear. The dialog makes both pages, hands them the same hidden placeholder through
 * create, and then switches them from the tab bar's signal. Sizes in dialog units are measured in
 * one font, which the dialog and both pages must share for their sizes to agree.
 */
#include "dialogs/qt/DebugDialog.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTabBar>
#include <algorithm>
#include <limits>

#include "app/ui/DialogUnits.h"
#include "app/ui/Lists.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/qt/DialogText.h"
#include "foundation/DateFormat.h"

namespace dialogs {
namespace {

constexpr int kTimeColumnWidth = 120;
// The widest time the column shows, for a list with no row yet.
constexpr const char* kWidestTime = "0000-00-00 00:00:00";

QFont debugDialogFont() {
    return QFont(QStringLiteral("Tahoma"), 9);
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SystemDebugPage::SystemDebugPage(const ProductInfo& info, QWidget* parent) : AbstractTabPage(parent) {
    setFont(debugDialogFont());
    const app::DialogUnits units(font());
    resize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    const char* labels[] = {"Product", "Software Version", "Operating System"};
    const std::string* lines[] = {&info.productLine(), &info.versionLine(), &info.systemLine()};
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(QString::fromLatin1(labels[row]), this);
        // Rows are 30 units apart: row 2 has its label at 80 and its field from 91 to 105, within
        // the page's 250.
        label->setGeometry(units.toPixels(QRect(14, 20 + row * 30, 332, 10)));
        _fields[row] = new QLineEdit(fromUtf8(*lines[row]), this);
        _fields[row]->setGeometry(units.toPixels(QRect(14, 31 + row * 30, 332, 14)));
        _fields[row]->setReadOnly(true);
        _fields[row]->setAlignment(Qt::AlignCenter);
        // Setting a text leaves the cursor at its end, so a line longer than the field would show
        // its tail instead of its beginning.
        _fields[row]->setCursorPosition(0);
    }
}

DebugLogPage::DebugLogPage(const Log& log, const app::StringTable& texts, QWidget* parent)
    : AbstractTabPage(parent), _list(new app::SortableListCtrl(this)) {
    setFont(debugDialogFont());
    const app::DialogUnits units(font());
    resize(units.toPixels(QSize(SystemDebugPage::kWidthUnits, SystemDebugPage::kHeightUnits)));
    _list->setGeometry(rect().adjusted(7, 7, -7, -7));
    _list->setAllColumnsShowFocus(true);
    _list->header()->setDefaultAlignment(Qt::AlignCenter);
    // The last column takes the width fitLastColumn gives it, not the viewport's rest.
    _list->header()->setStretchLastSection(false);
    _list->insertColumn(0, languageText(texts, "IDS_TIME"), kTimeColumnWidth);
    const int scrollBar = _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _list);
    _list->insertColumn(1, languageText(texts, "IDS_CONTENTS"),
                        _list->width() - 2 * _list->frameWidth() - scrollBar - kTimeColumnWidth - 2);
    fillList(log);
    fitTimeColumn();
    // Comes last because it counts the rows and subtracts the time column's final width.
    fitLastColumn();
}

void DebugLogPage::create(QWidget* parent, QWidget* placeholder) {
    AbstractTabPage::create(parent, placeholder);
    // Follows the rectangle the page has after the base call. The time column depends on the font,
    // not on the page, so only the last column is fitted again.
    _list->setGeometry(rect().adjusted(7, 7, -7, -7));
    fitLastColumn();
}

void DebugLogPage::fillList(const Log& log) {
    std::vector<app::DebugLog> rows;
    log.copyNewer(0, std::numeric_limits<std::size_t>::max(), rows);
    // Taken after the log has been copied, so the list's mutex isn't held while the log is read.
    foundation::MutexLock lock(_list->mutex());
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const app::DebugLog& row : rows) {
        auto* item = new QTreeWidgetItem(  // owned by the list once added
            QStringList{fromUtf8(foundation::formatDateTime("%Y-%m-%d %H:%M:%S", row.getDateTime())),
                        fromUtf8(row.getMessage())});
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setTextAlignment(1, Qt::AlignCenter);
        items.push_back(item);
    }
    _list->addTopLevelItems(items);
}

void DebugLogPage::fitTimeColumn() {
    // 120 pixels hold a time in Tahoma only: where another font stands in, the column grows to
    // hold the header and a time written with the font's widest digit, so every time fits.
    QString widest = QString::fromLatin1(kWidestTime);
    const QFontMetrics metrics(_list->font());
    int digitWidth = 0;
    QChar wideDigit = u'0';
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > digitWidth) {
            digitWidth = metrics.horizontalAdvance(QChar(digit));
            wideDigit = QChar(digit);
        }
    }
    // If 8 is the widest digit, the measured text becomes 8888-88-88 88:88:88.
    widest.replace(u'0', wideDigit);
    // Covers both sides of a cell and is doubled again below: a frame margin of 2 gives 6 here and
    // adds 12 pixels to the text.
    const int margin = 2 * (_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, _list) + 1);
    const int needed = std::max({kTimeColumnWidth, metrics.horizontalAdvance(widest) + 2 * margin,
                                 _list->header()->sectionSizeHint(0)});
    _list->setColumnWidth(0, needed);
}

// Goes by the row count instead of asking whether the scroll bar is visible. A list 500 pixels
// wide with a 1 pixel frame and a 120 pixel time column leaves 378 for the contents, or 362 from
// 26 rows on with a 16 pixel scroll bar.
void DebugLogPage::fitLastColumn() {
    const int last = _list->columnCount() - 1;
    int width = _list->width() - 2 * _list->frameWidth();
    for (int column = 0; column < last; ++column) {
        width -= _list->columnWidth(column);
    }
    if (_list->itemCount() >= kRowsBeforeScrollBar) {
        width -= _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _list);
    }
    _list->setColumnWidth(last, std::max(width, 0));
}

DebugDialog::DebugDialog(const ProductInfo& info, const DebugLogPage::Log& log, const app::StringTable& texts,
                         QWidget* parent)
    : QDialog(parent),
      _tabs(new QTabBar(this)),
      _system(new SystemDebugPage(info, this)),
      _log(new DebugLogPage(log, texts, this)) {
    setFont(debugDialogFont());
    const app::DialogUnits units(font());
    setWindowTitle(QStringLiteral("Debug"));
    const QSize page = units.toPixels(QSize(SystemDebugPage::kWidthUnits, SystemDebugPage::kHeightUnits));
    _tabs->addTab(QStringLiteral("System"));
    _tabs->addTab(QStringLiteral("Debug Log"));
    _tabs->setGeometry(7, 7, page.width(), _tabs->sizeHint().height());
    // The hidden place the pages take.
    auto* placeholder = new QWidget(this);
    // bottom() is the last pixel row inside a rectangle: a bar 24 high at 7 ends at 30, so the
    // pages start at 31.
    placeholder->setGeometry(QRect(QPoint(7, _tabs->geometry().bottom() + 1), page));
    placeholder->hide();
    _system->create(this, placeholder);
    _log->create(this, placeholder);
    setFixedSize(page.width() + 14, placeholder->geometry().bottom() + 8);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });
    // Adding the first tab already selected it, before the signal was connected, so the first page
    // has to be shown by hand.
    showPage(_tabs->currentIndex());
}

void DebugDialog::showPage(int index) {
    // QTabBar reports -1 when no tab is current; the pages then stay as they are.
    if (index != 0 && index != 1) {
        return;
    }
    _system->setVisible(index == 0);
    _log->setVisible(index == 1);
}

}  // namespace dialogs
