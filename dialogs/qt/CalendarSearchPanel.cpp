/*
 * Lays out the day-search panel and turns what its child controls report into notices for the
 * parent. create must come first, since it builds the children and the section menu. Button
 * presses arrive through onCommand, the calendar and the time table through onChildNotify; a table
 * hit goes on to onTableRecord, which settles on a section, stores it in the table's model and
 * then sends the notice. The date and time getters read that model and the calendar, so the state
 * has to be written before the parent is told. The month title, weekday names and camera labels
 * are drawn by the panel itself.
 */
#include "dialogs/qt/CalendarSearchPanel.h"

#include <QResizeEvent>
#include <algorithm>

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/SectionChoice.h"
#include "dialogs/qt/PanelLook.h"
#include "foundation/DateFormat.h"

namespace dialogs {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

// Sunday comes first, as in the calendar's columns: retext copies these by index into _weekdays,
// and paintTexts colours index 0 as Sunday and index 6 as Saturday.
constexpr std::array<const char*, 7> kWeekdayKeys{
    "IDS_SUNDAY_ABBR_1",   "IDS_MONDAY_ABBR_1", "IDS_TUESDAY_ABBR_1", "IDS_WEDNESDAY_ABBR_1",
    "IDS_THURSDAY_ABBR_1", "IDS_FRIDAY_ABBR_1", "IDS_SATURDAY_ABBR_1"};
// Pixel positions inside the panel. The calendar is 140 wide, seven columns of 20, and paintTexts
// spaces the weekday names by the same 20. The time table's size is a starting size, as
// resizeEvent stretches it.
constexpr QRect kCalendarRect(19, 50, 140, 90);
constexpr QRect kTimeTableRect(240, 2, 480, 268);
constexpr QRect kSnapshotRect(23, 146, 132, 90);

// Without a look every colour is 0, so the callers need no null check of their own.
std::uint32_t colourOf(const app::Lnf* lnf, int id) {
    return lnf != nullptr ? lnf->getColor(id) : 0;
}

// A day button's look: background 0-3, border 4-7, text 8-11 by state; font 12.
app::LnfStyle dayStyle(const app::Lnf* lnf, int text, int checkedText) {
    app::LnfStyle style;
    const int background[] = {colors::kCalendarBackground, colors::kCalendarBackground,
                              colors::kDayButtonChecked, colors::kCalendarBackground};
    // The index is the button's state. State 2 alone is filled and bordered with the checked
    // colour; the other three blend into the calendar's background.
    for (int key = 0; key < 4; ++key)
        style.color(key) = colourOf(lnf, background[key]);
    const int border[] = {colors::kCalendarBackground, colors::kCalendarBackground, colors::kDayButtonChecked,
                          colors::kCalendarBackground};
    for (int key = 0; key < 4; ++key)
        style.color(4 + key) = colourOf(lnf, border[key]);
    style.color(8) = colourOf(lnf, text);
    style.color(9) = colourOf(lnf, text);
    // State 2 keeps the plain day colour whatever the column, because it lies on the checked fill;
    // the column's checkedText belongs to state 3, which has the ordinary background.
    style.color(10) = colourOf(lnf, colors::kDayText);
    style.color(11) = colourOf(lnf, checkedText);
    style.font(12) = regularFont();
    return style;
}

}  // namespace

CalendarSearchPanel::CalendarSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                         const app::StringTable& texts, app::Setup& setup)
    : SearchPanelOf(loop, lnf, texts, setup,
                    {images::kCalendarPanelLeft, images::kCalendarPanelMiddle, images::kCalendarPanelRight},
                    kCloseBit, kSnapshotRect),
      _timeTable(lnf) {}

CalendarSearchPanel::~CalendarSearchPanel() = default;

// The base panel is created first because the children take this widget as their parent. The order
// below matters at the end too: reset needs the calendar, the table and the buttons, and retext
// needs the tools already added to the tooltip.
void CalendarSearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    SearchPanel::create(x, y, width, height, parent, id);
    app::LnfStyle general;
    general.color(0) = colourOf(lnf(), colors::kCalendarBackground);
    general.font(1) = regularFont();
    general.font(2) = boldFont();
    _calendar.create(kCalendarRect.x(), kCalendarRect.y(), kCalendarRect.width(), kCalendarRect.height(),
                     this, kCalendarId, general, dayStyle(lnf(), colors::kDayText, colors::kDayTextChecked),
                     dayStyle(lnf(), colors::kSundayText, colors::kSundayTextChecked),
                     dayStyle(lnf(), colors::kSaturdayText, colors::kSaturdayTextChecked));
    addChild(&_calendar);
    _timeTable.create(kTimeTableRect.x(), kTimeTableRect.y(), kTimeTableRect.width(), kTimeTableRect.height(),
                      this, kTimeTableId, &tooltip());
    addChild(&_timeTable);

    app::LnfStyle menuStyle;
    // The menu's colour keys run from 0 in step with consecutive colour ids, so key 2 takes
    // kMenuColorFirst + 2. Fonts follow at keys 9 and 10.
    for (int key = 0; key < app::lnf_ids::colors::kMenuColorCount; ++key) {
        menuStyle.color(key) = colourOf(lnf(), app::lnf_ids::colors::kMenuColorFirst + key);
    }
    menuStyle.font(9) = regularFont();
    menuStyle.font(10) = boldFont();
    // The menu exists from here on; sectionMenu() and askSection dereference it without a check.
    _sectionMenu = std::make_unique<app::PopupMenu>(menuStyle);
    _sectionMenu->setOwner(this);

    _previousMonth.create(141, 3, this, kPreviousMonthId, buttonStyle(images::kPreviousMonthFirst));
    _nextMonth.create(157, 3, this, kNextMonthId, buttonStyle(images::kNextMonthFirst));
    _reload.create(4, 248, this, kReloadId, buttonStyle(images::kCalendarReloadFirst));
    _goTo.create(34, 248, this, kGoToTimeId, buttonStyle(images::kGoToTimeFirst));
    for (app::ImageButton* button : {&_previousMonth, &_nextMonth, &_reload, &_goTo})
        addChild(button);
    _previousMonth.setRepeatInterval(kMonthRepeat);
    _nextMonth.setRepeatInterval(kMonthRepeat);
    // Starts empty with reload disabled and the calendar marked as needed, until setRecordedDays
    // delivers the days.
    reset(false);
    tooltip().addTool(&_reload, text("IDS_RELOAD"));
    tooltip().addTool(&_goTo, text("IDS_GO_TO_TIME"));
    retext();
}

// Fetches the texts again from the string table. It changes tools that addTool has registered and
// does not add them, so create calls it last; that call also gives the weekday names their first
// values.
void CalendarSearchPanel::retext() {
    for (std::size_t day = 0; day < kWeekdayKeys.size(); ++day)
        _weekdays[day] = text(kWeekdayKeys[day]);
    tooltip().setToolText(&_reload, text("IDS_RELOAD"));
    tooltip().setToolText(&_goTo, text("IDS_GO_TO_TIME"));
}

// Unsetting the cursor also makes getCurrentDateTime and getSelectedDateTime return an unset time.
// The time drawn beside the table, _selectedTime, stays until reset or the next hit.
void CalendarSearchPanel::clearSnapshot() {
    SearchPanel::clearSnapshot();
    _timeTable.model().setCursor(foundation::Time::unset());
    _timeTable.update();
}

void CalendarSearchPanel::enableReload() {
    _reload.setEnabled(true);
}

// The reload button and the needs-calendar flag are set to opposites: reset(true) offers the
// operator a reload and asks for nothing, reset(false) disables the button and marks the calendar
// as needed. _selectionKind keeps its last value.
void CalendarSearchPanel::reset(bool reloadEnabled) {
    _calendar.clear();
    _timeTable.clear();
    snapshotBox().setImage(nullptr);
    _selectedTime = foundation::Time::unset();
    _goTo.setEnabled(false);
    _reload.setEnabled(reloadEnabled);
    setNeedsCalendar(!reloadEnabled);
    update();
}

foundation::Date CalendarSearchPanel::getSelectedDate() const {
    return _calendar.getSelectedDate();
}

foundation::DateTime CalendarSearchPanel::getCurrentDateTime() const {
    return foundation::DateTime(getSelectedDate(), _timeTable.model().cursor());
}

// Rounds the cursor down to the first second of its pixel column in the time table. With 180
// seconds a pixel, 10:01:40 is second 36100; 36100 / 180 gives 200, and 200 * 180 is 36000, so the
// result is 10:00:00. getCurrentDateTime gives the cursor unrounded.
foundation::DateTime CalendarSearchPanel::getSelectedDateTime() const {
    const foundation::Time cursor = _timeTable.model().cursor();
    // An unset cursor has no second of the day to round, so it is passed on as it is.
    if (cursor.isUnset()) {
        return foundation::DateTime(getSelectedDate(), cursor);
    }
    const int step = _timeTable.secondsPerPixel();
    return foundation::DateTime(getSelectedDate(), timeOfDay(secondOfDay(cursor) / step * step));
}

// The calendar counts as delivered even when the set is empty. An unset dayToShow leaves the title
// unpainted.
void CalendarSearchPanel::setRecordedDays(std::set<foundation::Date> days,
                                          const foundation::Date& dayToShow) {
    _calendar.setRecordedDays(std::move(days), dayToShow);
    setNeedsCalendar(false);
    if (!dayToShow.isUnset()) {
        update(kTitleRect);
    }
}

void CalendarSearchPanel::enableGoToTime(bool enabled) {
    _goTo.setEnabled(enabled);
}

void CalendarSearchPanel::onCommand(int id) {
    switch (id) {
        case kPreviousMonthId:
            stepMonth(false);
            break;
        case kNextMonthId:
            stepMonth(true);
            break;
        case kReloadId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::calendarReload));
            break;
        case kGoToTimeId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::calendarGoToTime));
            update();
            break;
        default:
            break;
    }
}

// The helpers change the two local copies in place, and the calendar moves only at showMonth. The
// title is the panel's own drawing, so it needs a repaint of its own.
void CalendarSearchPanel::stepMonth(bool forward) {
    int year = _calendar.getYear();
    int month = _calendar.getMonth();
    forward ? nextMonth(year, month) : previousMonth(year, month);
    _calendar.showMonth(year, month);
    update(kTitleRect);
}

// The calendar is filtered by code, but any code from the time table counts as a hit. The notice
// carries no details, so the record is fetched from the table.
void CalendarSearchPanel::onChildNotify(int id, int code) {
    if (id == kCalendarId && code == Calendar::kDayChosen) {
        notifyParent(static_cast<int>(monitor::SearchNotifyCode::calendarDayChosen));
    } else if (id == kTimeTableId) {
        onTableRecord(_timeTable.lastRecord());
    }
}

// Ends in one of three ways: no section gives the not-found notice, a dismissed menu changes
// nothing and tells nobody, and a settled section is stored and played. Section 0 stands for no
// choice.
void CalendarSearchPanel::onTableRecord(const TimeTableRecord& record) {
    const SectionChoice choice = chooseSection(
        record, getSelectedDate(), _timeTable.secondsPerPixel(),
        [this](const foundation::Interval& search) { return _timeTable.model().findSections(search); });
    if (choice.kind == SectionChoice::Kind::none) {
        notifyParent(static_cast<int>(monitor::SearchNotifyCode::calendarNotFound));
        return;
    }
    const std::uint32_t section =
        choice.kind == SectionChoice::Kind::ask ? askSection(record, choice.candidates) : choice.section;
    if (section == 0) {
        return;
    }
    // Section, row, cursor and selection kind are all in place before the play notice goes out, so
    // a parent that asks for them while handling it gets the new ones.
    TimeTableModel& model = _timeTable.model();
    model.setSelectedSection(section);
    model.setSelectedRow(record.row);
    model.setCursor(record.time);
    _timeTable.update();
    _selectedTime = model.cursor();
    _selectionKind = selectionKindOf(record.action);
    update();
    notifyParent(static_cast<int>(monitor::SearchNotifyCode::calendarPlay));
}

// Item texts are numbered from 1, while the menu's answer is used as an index from 0. With
// candidates 5, 7 and 9, picking the item numbered 2 returns 1, and candidates[1] is section 7.
std::uint32_t CalendarSearchPanel::askSection(const TimeTableRecord& record,
                                              const std::vector<std::uint32_t>& candidates) {
    _sectionMenu->clear();
    const auto& sections = _timeTable.model().sections();
    const int timeFormat = app::AppConstants::getInstance().timeFormat;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto found = sections.find(candidates[index]);
        // A candidate that the model no longer lists still gets an item, with no intervals, so the
        // item positions keep matching the candidates.
        const std::string text =
            sectionMenuText(static_cast<int>(index) + 1,
                            found != sections.end() ? found->second : std::vector<foundation::Interval>{},
                            getSelectedDate(), timeFormat);
        _sectionMenu->addItem(QString::fromStdString(text), static_cast<int>(candidates[index]));
    }
    // The record's point is relative to the time table, while the menu is placed in screen
    // coordinates.
    const QPoint at = _timeTable.mapToGlobal(QPoint(record.x, record.y));
    const int chosen = _sectionMenu->track(at.x(), at.y(), kSectionMenuAlignment);
    if (chosen < 0 || chosen >= static_cast<int>(candidates.size())) {
        return 0;
    }
    // The menu served every other event while it ran: a reset may have emptied the table.
    const std::uint32_t section = candidates[static_cast<std::size_t>(chosen)];
    return _timeTable.model().sections().contains(section) ? section : 0;
}

QString CalendarSearchPanel::titleText() const {
    // The formatter takes a whole date, so the first of the shown month stands in for it.
    const foundation::Date first(_calendar.getYear(), _calendar.getMonth(), 1);
    const char* pattern = app::AppConstants::getMonthYearFormat(app::AppConstants::getInstance().dateFormat);
    return QString::fromStdString(foundation::formatDate(pattern, first));
}

void CalendarSearchPanel::paintTexts(QPainter& painter) {
    if (!isCreated()) {
        return;
    }
    app::drawText(painter, titleText(), kTitleRect, boldFont(), colourOf(lnf(), colors::kDayText), 1, 1);
    // Names start every 20 pixels from 19, so Saturday's starts at 139. Each box is 23 wide and
    // overlaps the next by 3.
    for (int day = 0; day < 7; ++day) {
        const int colour = day == 0   ? colors::kSundayText
                           : day == 6 ? colors::kSaturdayText
                                      : colors::kDayText;
        app::drawText(painter, _weekdays[static_cast<std::size_t>(day)], QRect(19 + 20 * day, 28, 23, 15),
                      regularFont(), colourOf(lnf(), colour), 1, 1);
    }
    if (!_selectedTime.isUnset()) {
        app::drawText(painter,
                      QString::asprintf("%02d:%02d:%02d", _selectedTime.getHour(), _selectedTime.getMinute(),
                                        _selectedTime.getSecond()),
                      kSelectedTimeRect, pixelFont(), colourOf(lnf(), colors::kSelectedTimeText), 1, 1);
    }
    const std::uint32_t labelColour = colourOf(lnf(), colors::kTimeTableLabel);
    // Rows are 13 pixels high from 47: row 3 starts at 86 and is labelled CAM 4. The word and the
    // number are drawn in separate boxes so that the numbers line up.
    for (int row = 0; row < TimeTableModel::kCameraRows; ++row) {
        app::drawText(painter, QStringLiteral("CAM"), QRect(184, 47 + 13 * row, 41, 13), pixelFont(),
                      labelColour, 2, 2);
        app::drawText(painter, QString::number(row + 1), QRect(226, 47 + 13 * row, 15, 13), pixelFont(),
                      labelColour, 0, 2);
    }
}

// The time table keeps its top left corner and takes the rest of the panel: a panel of 720 by 270
// gives it 480 by 268. A resize that comes before creation leaves it alone.
void CalendarSearchPanel::resizeEvent(QResizeEvent* event) {
    SearchPanel::resizeEvent(event);
    if (isCreated()) {
        _timeTable.resize(width() - kTimeTableRect.x(), height() - kTimeTableRect.y());
    }
}

}  // namespace dialogs
