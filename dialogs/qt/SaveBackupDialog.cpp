/*
 * Collects a file, a time span and a camera choice for a backup and accepts them only after a
 * check. The base class lays out the common controls in initialise and leaves the camera control,
 * file filter and channel mask to the derived classes. Changes of path, time or camera lead to
 * validate, which switches the Start button; startPressed compares the times once more and copies
 * the fields into members before accepting. Derived constructors call initialise themselves,
 * because its virtual calls reach their overrides only once the base constructor has finished.
 */
#include "dialogs/qt/SaveBackupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>

#include "app/AppConstants.h"
#include "app/oem/Oem.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/qt/CameraMaskSelector.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/TimeField.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

namespace {

constexpr QSize kSizeUnits(220, 108);
constexpr QRect kCameraUnits(40, 53, 80, 12);

QDate qDateOf(const foundation::Date& date) {
    return QDate(date.getYear(), date.getMonth(), date.getDay());
}

QTime qTimeOf(const foundation::Time& time) {
    return QTime(time.getHour(), time.getMinute(), time.getSecond());
}

foundation::DateTime dateTimeOf(const QDateEdit* date, const QTimeEdit* time) {
    const QDate day = date->date();
    const QTime clock = time->time();
    // Milliseconds are not passed on, so both ends of the span are whole seconds.
    return foundation::DateTime(day.year(), day.month(), day.day(), clock.hour(), clock.minute(),
                                clock.second());
}

// Serves both date and time edits. Each gets the complete start moment, and the display format
// decides which part of it shows.
template <class Edit>
Edit* picker(QWidget* parent, const char* pattern, const foundation::DateTime& start, const QRect& rect) {
    auto* edit = new Edit(parent);
    edit->setCalendarPopup(false);
    // The application's pattern is converted first, since the edit understands only Qt's own
    // format letters.
    edit->setDisplayFormat(QString::fromStdString(app::toQtPickerFormat(pattern)));
    edit->setDateTime(QDateTime(qDateOf(start.date()), qTimeOf(start.time())));
    edit->setGeometry(rect);
    return edit;
}

// The parent owns the label, so callers may drop the returned pointer. Vertical centring is added
// to the horizontal alignment passed in.
QLabel* label(QWidget* parent, const QString& text, const QRect& rect, Qt::Alignment align) {
    auto* made = new QLabel(text, parent);
    made->setGeometry(rect);
    made->setAlignment(align | Qt::AlignVCenter);
    return made;
}

}  // namespace

SaveBackupDialog::SaveBackupDialog(const foundation::DateTime& start, int cameraCount,
                                   const BackupDialogSeams& seams, QWidget* parent)
    : app::AbstractSetupDialog(std::make_unique<QWidget>(), parent),
      _startMoment(start),
      _cameraCount(cameraCount),
      _seams(seams) {}

void SaveBackupDialog::initialise(std::string_view captionKey) {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    const app::DialogUnits units(templateFont);
    setFixedSize(units.toPixels(kSizeUnits));
    setWindowTitle(languageText(texts(), captionKey));
    // A backup dialog has no pages: the base's tab area stays out of sight.
    tabs()->hide();
    // The constructor gave the base an empty widget as its anchor, and it has nothing to show
    // here.
    anchor()->hide();

    label(this, languageText(texts(), "IDS_FILE"), units.toPixels(QRect(5, 5, 32, 12)), Qt::AlignRight);
    _path = new QLineEdit(this);
    _path->setGeometry(units.toPixels(QRect(40, 5, 150, 12)));
    // The path cannot be typed: it comes from browse, whose setText raises textChanged and so runs
    // validate.
    _path->setEnabled(false);
    _browse = new QPushButton(QStringLiteral("..."), this);
    _browse->setGeometry(units.toPixels(QRect(194, 5, 20, 12)));

    const app::AppConstants& constants = app::AppConstants::getInstance();
    const char* datePattern = app::AppConstants::getDatePickerFormat(constants.dateFormat);
    const char* timePattern = app::AppConstants::getTimePickerFormat(constants.timeFormat);
    label(this, languageText(texts(), "IDS_FROM"), units.toPixels(QRect(5, 21, 32, 12)), Qt::AlignRight);
    // From and to start at the same moment, so the span is empty until the user changes one of
    // them.
    _fromDate = picker<QDateEdit>(this, datePattern, _startMoment, units.toPixels(QRect(40, 21, 80, 12)));
    _fromTime = picker<TimeField>(this, timePattern, _startMoment, units.toPixels(QRect(124, 21, 90, 12)));
    label(this, languageText(texts(), "IDS_TO"), units.toPixels(QRect(5, 37, 32, 12)), Qt::AlignRight);
    _toDate = picker<QDateEdit>(this, datePattern, _startMoment, units.toPixels(QRect(40, 37, 80, 12)));
    _toTime = picker<TimeField>(this, timePattern, _startMoment, units.toPixels(QRect(124, 37, 90, 12)));

    label(this, languageText(texts(), "IDS_CAMERA"), units.toPixels(QRect(5, 53, 32, 12)), Qt::AlignRight);
    // Runs before the Start button exists, so an override must not cause a call to validate from
    // here.
    placeCameraControl(units.toPixels(kCameraUnits));

    _show = new QCheckBox(languageText(texts(), "IDS_SHOW_PLAYBACK_DATA"), this);
    _show->setGeometry(units.toPixels(QRect(40, 71, 174, 10)));
    _start = new QPushButton(languageText(texts(), "IDS_START"), this);
    _start->setGeometry(units.toPixels(QRect(106, 88, 52, 14)));
    _start->setDefault(true);
    _close = new QPushButton(languageText(texts(), "IDS_CLOSE"), this);
    _close->setGeometry(units.toPixels(QRect(162, 88, 52, 14)));

    // Connected only after the controls have their starting values, so that filling them does not
    // run validate while _start is still null.
    connect(_browse, &QPushButton::clicked, this, [this] { browse(); });
    connect(_start, &QPushButton::clicked, this, [this] { startPressed(); });
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_path, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(_fromTime, &QTimeEdit::timeChanged, this, [this] { validate(); });
    connect(_toTime, &QTimeEdit::timeChanged, this, [this] { validate(); });
    // The connections react to later changes only, so the starting state is checked once directly.
    validate();
}

bool SaveBackupDialog::runModal() {
    // True after a Start that startPressed accepted; Close and the Escape key reject the dialog
    // and give false.
    return exec() == QDialog::Accepted;
}

// Reads the fields anew on each call and keeps nothing, so a change handler may call it freely
// once _start exists.
void SaveBackupDialog::validate() {
    const std::string path = _path->text().toStdString();
    _start->setEnabled(
        validateBackup(BackupFields{path, hasDropList(), dropIndex(), readFrom(), readTo(), channelMask()}));
}

foundation::DateTime SaveBackupDialog::readFrom() const {
    return dateTimeOf(_fromDate, _fromTime);
}

foundation::DateTime SaveBackupDialog::readTo() const {
    return dateTimeOf(_toDate, _toTime);
}

void SaveBackupDialog::browse() {
    monitor::FileChoice choice;
    choice.filter = fileFilter();
    choice.defaultExtension = defaultExtension();
    // The backup file is yet to be written, so it need not exist, and the chooser is told to ask
    // before an existing one is replaced.
    choice.mustExist = false;
    choice.overwritePrompt = true;
    // A cancelled choice holds no value and leaves the earlier path in place.
    if (const std::optional<std::string> chosen = _seams.files.saveFile(choice)) {
        _path->setText(QString::fromStdString(*chosen));
    }
}

void SaveBackupDialog::startPressed() {
    // A date changed after the last check can have put from after to with Start still enabled.
    if (readTo().lessThan(readFrom())) {
        // Only a to before from is refused: 10:00:00 to 10:00:00 passes this test, 10:00:00 to
        // 09:59:59 does not. The dialog stays open with its fields as they were.
        _seams.boxes.show(monitor::MessageIcon::warning,
                          languageText(texts(), "IDS_FROM_LATER_THAN_TO").toStdString(),
                          windowTitle().toStdString(), monitor::MessageButtons::ok);
        return;
    }
    // The fields are copied out before the dialog closes, so the results are the values at the
    // press of Start. A cancelled dialog never reaches this point.
    _filePath = _path->text().toStdString();
    _channelMask = channelMask();
    _from = readFrom();
    _to = readTo();
    _showPlaybackData = _show->isChecked();
    accept();
}

// ---- MP4

SaveMP4Dialog::SaveMP4Dialog(const foundation::DateTime& start, int cameraCount,
                             const BackupDialogSeams& seams, QWidget* parent)
    : SaveBackupDialog(start, cameraCount, seams, parent) {
    initialise("IDS_SAVE_MP4");
}

std::string SaveMP4Dialog::fileFilter() const {
    return languageText(texts(), "IDS_MP4_FILE").toStdString() + " (*.mp4)";
}

std::uint32_t SaveMP4Dialog::channelMask() const {
    return mp4ChannelMask(dropIndex());
}

int SaveMP4Dialog::dropIndex() const {
    // Index -1 stands for no camera, whether none has been picked or the box is not built yet.
    return _cameras != nullptr ? _cameras->currentIndex() : -1;
}

void SaveMP4Dialog::placeCameraControl(const QRect& rect) {
    _cameras = new QComboBox(this);
    _cameras->setGeometry(rect);
    // The names count from 1 and the list from 0, so a dropIndex of 3 means CAM4.
    for (int camera = 1; camera <= cameraCount(); ++camera) {
        _cameras->addItem(QStringLiteral("CAM%1").arg(camera));
    }
    // Adding the first item makes a combo box select it, so the choice is cleared here to make the
    // user pick a camera. This comes before the connect, as validate would otherwise run without a
    // Start button.
    _cameras->setCurrentIndex(-1);
    connect(_cameras, &QComboBox::currentIndexChanged, this, [this] { validate(); });
}

// ---- Storage format

SaveOndrelDialog::SaveOndrelDialog(int cameraCount, const foundation::DateTime& start, const app::Oem& oem,
                                   const BackupDialogSeams& seams, QWidget* parent)
    : SaveBackupDialog(start, cameraCount, seams, parent), _oem(oem) {
    initialise("IDS_BACKUP");
}

std::string SaveOndrelDialog::fileFilter() const {
    const std::string extension = defaultExtension();
    // The pattern uses the same extension the chooser gets as its default: for an extension abc
    // the filter ends in (*.abc).
    return languageText(texts(), "IDS_BACKUP_FILE").toStdString() + " (*." + extension + ")";
}

std::string SaveOndrelDialog::defaultExtension() const {
    return _oem.getStorageFileExtension();
}

std::uint32_t SaveOndrelDialog::channelMask() const {
    // Only the low 32 bits of the mask are handed on; before the selector exists the answer is 0,
    // no channel.
    return _selector != nullptr ? _selector->mask().low32().value() : 0;
}

void SaveOndrelDialog::placeCameraControl(const QRect& rect) {
    _cameraButton = new QPushButton(this);
    _cameraButton->setGeometry(rect);
    // Made once and kept hidden, so channelMask can read it at any time and openSelector only has
    // to place and show it.
    _selector = new CameraMaskSelector(cameraCount(), this, foundation::BitMask<8>(), texts());
    _selector->hide();
    // Through the listener the button's text and the Start button follow each reported change of
    // the mask.
    _selector->setMaskListener([this] { maskChanged(); });
    connect(_cameraButton, &QPushButton::clicked, this, [this] { openSelector(); });
}

void SaveOndrelDialog::openSelector() {
    // The button's lower left corner in screen coordinates: a button 120 wide and 20 high at (300,
    // 400) puts the selector at (300, 420), also 120 wide, like a drop-down list.
    const QPoint below = _cameraButton->mapToGlobal(QPoint(0, _cameraButton->height()));
    _selector->setGeometry(below.x(), below.y(), _cameraButton->width(), kSelectorHeight);
    _selector->show();
    _selector->activateWindow();
}

void SaveOndrelDialog::maskChanged() {
    // The button doubles as the display of the choice. validate follows because the mask is among
    // the fields it checks.
    _cameraButton->setText(QString::fromStdString(cameraListText(_selector->mask())));
    validate();
}

}  // namespace dialogs
