/*
 * Lets the user pick a time of day in one edit field and joins it to a fixed day. The constructor
 * takes _time from the dialogs' clock and shows it; accept copies the edit back into _time.
 * getDateTime reads only _time, never the edit, so after Cancel the starting time stands.
 */
#include "dialogs/qt/GotoTimeDialog.h"

#include <QDate>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>

#include "app/AppConstants.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/DialogClock.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/TimeField.h"

namespace dialogs {

GotoTimeDialog::GotoTimeDialog(const foundation::Date& day, const app::StringTable& texts, QWidget* parent)
    : QDialog(parent), _day(day), _time(dialogNow().time()) {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
    setWindowTitle(languageText(texts, "IDS_GO_TO_TIME"));

    _edit = new TimeField(this);
    _edit->setGeometry(units.toPixels(QRect(5, 6, 127, 12)));
    _edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _edit->setCalendarPopup(false);
    const char* pattern = app::AppConstants::getTimePickerFormat(app::AppConstants::getInstance().timeFormat);
    _edit->setDisplayFormat(QString::fromStdString(app::toQtPickerFormat(pattern)));
    // The day only completes the value the edit is given; accept reads back the time alone.
    _edit->setDateTime(QDateTime(QDate(day.getYear(), day.getMonth(), day.getDay()),
                                 QTime(_time.getHour(), _time.getMinute(), _time.getSecond())));

    _ok = new QPushButton(languageText(texts, "IDS_OK"), this);
    _ok->setGeometry(units.toPixels(QRect(17, 23, 50, 13)));
    _ok->setDefault(true);
    _cancel = new QPushButton(languageText(texts, "IDS_CANCEL"), this);
    _cancel->setGeometry(units.toPixels(QRect(69, 23, 50, 13)));
    // QDialog::accept is virtual, so the click runs the override below, which stores the time
    // before the dialog closes.
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool GotoTimeDialog::runModal() {
    return exec() == QDialog::Accepted;
}

foundation::DateTime GotoTimeDialog::getDateTime() const {
    return foundation::DateTime(_day, _time);
}

void GotoTimeDialog::accept() {
    const QTime picked = _edit->time();
    // The last part is set to 0, so the result falls on a whole second.
    _time = foundation::Time(picked.hour(), picked.minute(), picked.second(), 0);
    QDialog::accept();
}

}  // namespace dialogs
