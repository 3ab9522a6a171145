/*
 * Turns the main window's playback buttons, search panels, storage menu and backup menu into
 * requests to the recorder's control, and passes the control's answers back to those panels. A
 * session starts with the storage list; choosing a storage leads to onStorageChanged, which
 * activates a search panel, and its calendar, lists and jumps follow from there. The active panel,
 * direction and speed live in _playback, the chosen storage in _storages, and the objects behind
 * the result rows in _eventRows and _textInRows, which must stay in step with what the panels
 * show. Plays, steps and jumps over a time range go through requestPlay, which also opens the play
 * entry in the system log.
 */
#include "monitor/MainPlaybackRoad.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/StringTable.h"
#include "app/SystemLog.h"
#include "app/SystemLogger.h"
#include "control/DataObjects.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "monitor/BackupNotices.h"
#include "monitor/DialogHost.h"
#include "monitor/MainEventSink.h"
#include "monitor/PlaybackTables.h"
#include "platform/UiLoop.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// Every request about recordings is for the playback session's first screen camera, and a
// result page holds at most this many entries.
constexpr std::int16_t kPlaybackCamera = 0;
// Sent with the first search and with the requests for a further page alike, so that the pages of
// one search keep one size.
constexpr std::uint32_t kPageEntries = 100;
constexpr std::uint32_t kBriefMessageMs = 1500;
constexpr std::uint32_t kSignBoardDisplayMs = 1500;
// The control's play types and directions.
constexpr std::int32_t kPlayTypePlay = 0;
constexpr std::int32_t kPlayTypeStep = 1;
// A jump carries a section id as its last argument, while a play carries the speed and a step
// carries 1; requestPlay hands the value on as it is.
constexpr std::int32_t kPlayTypeJump = 2;
constexpr std::int32_t kForward = 0;
constexpr std::int32_t kBackward = 1;
// vlmPlayStopReasonNotFound.
constexpr std::int32_t kPausedNotFound = 2;
// The map panel's direction while paused.
constexpr std::int32_t kMapPaused = 2;
// The DISPIDs of the data objects' properties the road reads.
namespace field {
// The numbers count anew for each class of object: kSliceSection, kEventType and kStorageId are
// all 1. An id therefore has a meaning only together with an object of its own class, which
// objectAt checks for the lists read through it.
constexpr int kSystemCameras = 3;
constexpr int kSliceSection = 1;
constexpr int kSliceFrom = 2;
constexpr int kSliceTo = 3;
constexpr int kSliceMask = 4;
constexpr int kEventType = 1;
constexpr int kEventTime = 2;
constexpr int kEventId = 3;
constexpr int kTextInMask = 1;
constexpr int kTextInTime = 2;
constexpr int kTextInText = 3;
constexpr int kStorageId = 1;
constexpr int kStorageType = 2;
constexpr int kSectionId = 1;
}  // namespace field

// The eleven playback buttons and the three search buttons.
constexpr std::array<Command, 11> kPlaybackButtons{Command::goToBeginning, Command::reversePlayFaster,
                                                   Command::reversePlay,   Command::reversePlayFast,
                                                   Command::stepPrevious,  Command::pause,
                                                   Command::stepNext,      Command::play,
                                                   Command::playFast,      Command::playFaster,
                                                   Command::goToEnd};
// showSearchPanel indexes this array with the panel's number, so the order here must follow the
// numbers from kCalendarPanel to kTextInPanel. A change in one needs the same change in the other.
constexpr std::array<Command, 3> kSearchButtons{Command::calendarSearch, Command::eventSearch,
                                                Command::textInSearch};
// The commands that hide the search panels (WM_USER+260 with all panels) whatever their result.
constexpr std::array<Command, 8> kHidingCommands{
    Command::reversePlayFaster, Command::reversePlay, Command::reversePlayFast, Command::stepPrevious,
    Command::stepNext,          Command::play,        Command::playFast,        Command::playFaster};

void debugLog(const std::string& line) {
    app::DebugLogger::getInstance().log(line.c_str());
}

// The kept object of a result row; null, after a trace, for none.
velmora::ComObject* rowObject(const std::vector<velmora::Ref<velmora::ComObject>>& rows, int row) {
    // A panel without a selected row gives a negative number. The trace prints it unsigned, so row
    // -1 appears as 4294967295.
    if (row < 0) {
        debugLog("INVALID INDEX: " + std::to_string(static_cast<std::uint32_t>(row)));
        return nullptr;
    }
    debugLog("VALID INDEX: " + std::to_string(row));
    // The upper bound is checked apart from the trace: with 100 rows kept, row 99 gives the last
    // object and row 100 gives null. The pointer is borrowed from the list and must not be used
    // after the list is cleared.
    return static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)].get() : nullptr;
}

// The result points into the caller's own value, so that variant has to live as long as the result
// is used. Null means that the object did not give the property.
const velmora::Variant* propertyOf(const velmora::ComObject& object, int id, velmora::Variant& value) {
    return object.get(id, value) == velmora::HResult::Ok ? &value : nullptr;
}

// A property that is missing or holds no integer reads as 0, so a caller cannot tell it from a
// real 0. The callers narrow the 64 bits to the width they need.
std::int64_t integerOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    const velmora::Variant* read = propertyOf(object, id, value);
    return read != nullptr ? read->integer().value_or(0) : 0;
}

// The text is copied out because the variant that holds it ends with this function. A missing
// property or one without text gives an empty string.
std::string textOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    const velmora::Variant* read = propertyOf(object, id, value);
    return read != nullptr && read->text() != nullptr ? *read->text() : std::string();
}

// A date property as the calendar reads it: the unset DateTime for none.
foundation::DateTime dateOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    const velmora::Variant* read = propertyOf(object, id, value);
    const std::optional<double> date = read != nullptr ? read->real() : std::nullopt;
    return date ? velmora::dateTimeOf(*date) : foundation::DateTime::unset();
}

// Element i of an array of the control's data objects when it is of the identity's class.
velmora::ComObject* objectAt(const velmora::SafeArray& array, std::size_t i,
                             const velmora::identity::ClassIdentity& identity) {
    // The type is tested before the pointer is read, since an element may hold something other
    // than an object. The index is not checked against the size here; the callers loop below
    // size().
    if (array.at(i).type() != velmora::VarType::Object) {
        return nullptr;
    }
    auto* object = static_cast<velmora::ComObject*>(array.at(i).objectPointer());
    // The comparison of progId is what the later static_cast of a kept row to its own class rests
    // on. An object of another class gives null, and the callers leave it out.
    return object != nullptr && object->classInfo().progId == identity.progId ? object : nullptr;
}

// A variant that holds no array gives an empty set, which the callers treat as no recordings.
// Elements that are not dates are passed over, and several moments of one day become one entry of
// the set.
std::set<foundation::Date> calendarOf(const velmora::Variant& dates) {
    std::vector<velmora::OleDate> values;
    if (const velmora::SafeArray* array = dates.arrayPointer()) {
        for (const velmora::Variant& element : array->elements()) {
            if (const std::optional<double> date = element.real()) {
                values.push_back(*date);
            }
        }
    }
    return calendarDays(values);
}

// The date's OLE form; nothing, after a debug line, for a moment it cannot take.
std::optional<velmora::OleDate> oleDate(const foundation::DateTime& time) {
    std::optional<velmora::OleDate> converted = velmora::toOleDate(time);
    if (!converted) {
        debugLog("PLAYBACK: A MOMENT WITHOUT A DATE IS NOT SENT");
    }
    return converted;
}

// Both ends belong to the day, down to the second: 00:00:00 to 23:59:59. The callers still pass
// the two ends through oleDate and send nothing if either has no OLE form.
foundation::Interval wholeDay(const foundation::Date& day) {
    return {foundation::DateTime(day, foundation::Time(0, 0, 0)),
            foundation::DateTime(day, foundation::Time(23, 59, 59))};
}

// A field that cannot be read does not drop the slice: the section and the mask become 0 and a
// time becomes the unset DateTime.
TimeSliceEntry timeSliceEntry(const velmora::ComObject& slice) {
    return {static_cast<std::uint32_t>(integerOf(slice, field::kSliceSection)),
            foundation::Interval(dateOf(slice, field::kSliceFrom), dateOf(slice, field::kSliceTo)),
            foundation::BitMask32(static_cast<std::uint32_t>(integerOf(slice, field::kSliceMask)))};
}

// The control's event type is turned into the panel's icon here; the type itself is not kept in
// the entry. The object behind the row is kept apart, in _eventRows, for a later jump.
EventEntry eventEntry(const velmora::ComObject& event) {
    return {eventIcon(static_cast<std::int32_t>(integerOf(event, field::kEventType))),
            dateOf(event, field::kEventTime), static_cast<std::uint32_t>(integerOf(event, field::kEventId))};
}

}  // namespace

MainPlaybackRoad::MainPlaybackRoad(IPlaybackRoadWindow& window, PlaybackRoadSeams seams)
    : _window(window), _seams(seams) {}

// ---- the panels

void MainPlaybackRoad::setPanels(HostedPanel<ICalendarSearchPanel> calendar,
                                 HostedPanel<IEventSearchPanel> event, HostedPanel<ITextInSearchPanel> textIn,
                                 std::unique_ptr<ISavingDialog> saving) {
    // The three panels come in one call, and activateSearchPanel builds on that: it tests the
    // active panel and then uses the other two as present.
    _calendarPanel = calendar;
    _eventPanel = event;
    _textInSearchPanel = textIn;
    // Ownership of the saving dialog moves to the road. It may be null, so each use tests it
    // first; without a dialog the backup's result goes to a message box.
    _savingDialog = std::move(saving);
}

std::array<QWidget*, 3> MainPlaybackRoad::searchPanelWidgets() const {
    return {_calendarPanel.widget, _eventPanel.widget, _textInSearchPanel.widget};
}

// Null stands both for a number that is no search panel and for a panel that was not set, so
// callers that can meet either test the result.
ISearchPanel* MainPlaybackRoad::searchPanel(int panel) const {
    switch (panel) {
        case kCalendarPanel:
            return _calendarPanel.panel;
        case kEventPanel:
            return _eventPanel.panel;
        case kTextInPanel:
            return _textInSearchPanel.panel;
        default:
            return nullptr;
    }
}

void MainPlaybackRoad::setEventCameraCount(int count) {
    if (_eventPanel) {
        _eventPanel->setCameraCount(count);
    }
}

// The order matters: playback stops first, then the text-in panel and the map are set back, and
// the panel's number is stored before activateSearchPanel, which reads it from _playback and not
// from an argument.
void MainPlaybackRoad::openSearchPanel(int panel) {
    if (_window.control() != nullptr) {
        pausePlayback();
    }
    if (ITextInPanel* textIn = _window.textInPanel()) {
        textIn->reset();
        // onEventJump and onTextInJump set this mark; opening a search panel takes back what an
        // earlier jump left.
        textIn->setJumpRequested(false);
        textIn->setSuppressed(true);
    }
    if (IGpsPanel* map = _window.gpsPanel()) {
        map->setToDirection(0);
    }
    _playback.setSearchPanel(panel);
    activateSearchPanel();
}

// Brings the panel stored in _playback to the front and sees to its calendar. It serves both the
// opening of a panel and the change of storage, and does nothing while there is no such panel or
// no control.
void MainPlaybackRoad::activateSearchPanel() {
    ISearchPanel* active = searchPanel(_playback.searchPanel());
    velmora::IVelmora* control = _window.control();
    if (active == nullptr || control == nullptr) {
        return;
    }
    if (active->needsCalendar()) {
        // Backup stays off while the days are on their way. onRecordingCalendar or dayListReceived
        // allows it again, if at least one day came and the panel is still the active one.
        _window.allowBackupButton(false);
        switch (_playback.searchPanel()) {
            case kCalendarPanel:
                control->RequestRecordingCalendar(kPlaybackCamera);
                break;
            case kEventPanel:
                control->RequestEventCalendar(kPlaybackCamera);
                break;
            default:
                control->RequestTextInCalendar(kPlaybackCamera);
                break;
        }
    } else {
        // No request goes out here, so no answer will set the button; it follows at once from
        // whether the panel has a selected day.
        _window.allowBackupButton(!active->getSelectedDate().isUnset());
    }
    // A preview picture belongs to the panel that was active when its play started. The other
    // panels lose theirs, so that none shows an old picture when it is opened again.
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (panel != _playback.searchPanel()) {
            searchPanel(panel)->clearSnapshot();
        }
    }
    showSearchPanel();
}

void MainPlaybackRoad::showSearchPanel() {
    _window.showOnlySearchPanel(_playback.searchPanel());
    // The search buttons work as a group: the active panel's button is checked and the other two
    // are unchecked in the same pass.
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        _window.setButtonChecked(kSearchButtons.at(static_cast<std::size_t>(panel)),
                                 panel == _playback.searchPanel());
    }
    if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
        active->bringToTop();
    }
}

// The control itself draws the message over its picture, so without a control nothing is shown.
// The key is looked up at the moment of the call, in the texts the window holds then.
void MainPlaybackRoad::showBriefly(std::string_view key) {
    if (velmora::IVelmora* control = _window.control()) {
        control->ShowMessage(_window.texts().getString(key), kBriefMessageMs);
    }
}

// ---- the relay

void MainPlaybackRoad::onSearchPanelNotify(int panelId, int code) {
    // This test covers the handlers below as well: several of them, and requestPlay, use
    // _window.control() without testing it again. A new caller of those handlers must make the
    // same check first.
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    using Code = SearchNotifyCode;
    const auto id = static_cast<SearchPanelId>(panelId);
    const auto notice = static_cast<Code>(code);
    // Each code belongs to one panel: a code from another panel is not a request.
    const bool fromCalendar = id == SearchPanelId::calendar && code >= 256 && code <= 260;
    const bool fromEvent = id == SearchPanelId::event && code >= 512 && code <= 516;
    const bool fromTextIn = id == SearchPanelId::textIn && code >= 768 && code <= 772;
    // For example, code 513 is taken from the event panel, but from the calendar panel it matches
    // none of the three ranges and is dropped.
    if (!fromCalendar && !fromEvent && !fromTextIn) {
        return;
    }
    switch (notice) {
        case Code::calendarDayChosen:
            onCalendarDayChosen();
            return;
        case Code::calendarPlay:
            onCalendarPlay();
            return;
        case Code::calendarReload:
            control->RequestRecordingCalendar(kPlaybackCamera);
            return;
        case Code::calendarGoToTime:
            onCalendarGoToTime();
            return;
        case Code::calendarNotFound:
            showBriefly("IDS_NOT_FOUND");
            return;
        case Code::eventSearch:
            onEventSearch();
            return;
        case Code::eventNext:
            control->RequestEventListContinue(kPlaybackCamera, kPageEntries, false);
            // Continuing names no day, masks or texts: it goes on from the search that
            // onEventSearch started. The last argument gives the direction, false for the panel's
            // next page and true for its previous one.
            return;
        case Code::eventPrevious:
            control->RequestEventListContinue(kPlaybackCamera, kPageEntries, true);
            return;
        case Code::eventReload:
            control->RequestEventCalendar(kPlaybackCamera);
            return;
        case Code::eventJump:
            onEventJump();
            return;
        case Code::textInSearch:
            onTextInSearch();
            return;
        case Code::textInNext:
            control->RequestTextInListContinue(kPlaybackCamera, kPageEntries, false);
            return;
        case Code::textInPrevious:
            control->RequestTextInListContinue(kPlaybackCamera, kPageEntries, true);
            return;
        case Code::textInReload:
            control->RequestTextInCalendar(kPlaybackCamera);
            return;
        case Code::textInJump:
            onTextInJump();
            return;
    }
}

// The common way of plays, steps and jumps to the control. The caller must have made sure that a
// control exists. The argument's meaning depends on the type: the speed for a play, 1 for a step,
// and the section id or 0 for a jump.
void MainPlaybackRoad::requestPlay(std::int32_t type, foundation::Interval range, std::int32_t direction,
                                   std::int32_t argument) {
    // Outside the calendar panel every play covers every recording.
    if (_playback.searchPanel() != kCalendarPanel) {
        range = _playback.playRange(foundation::DateTime::unset());
    }
    const std::optional<velmora::OleDate> from = oleDate(range.from());
    const std::optional<velmora::OleDate> to = oleDate(range.to());
    // Both ends are needed: if one has no OLE form, nothing is sent and no play is logged, so the
    // trail has no beginning without a request.
    if (from && to) {
        // A step shows one picture; a play or a jump plays on until paused.
        if (type != kPlayTypeStep && !_playLogged) {
            // One entry covers a whole run of plays. Going from play to a faster play sends a
            // second Play while the flag is still set, so no second beginning is written before
            // endPlayLog writes the end.
            _playLogged = true;
            _window.systemLog().log(app::SystemLog::kPlayBegin);
        }
        _window.control()->Play(kPlaybackCamera, type, *from, *to, direction, argument);
    }
}

// Can be called more than once for the same play. The pause button ends the entry through
// pausePlayback, and when the control's own notice then reaches onPaused, the flag is already down
// and nothing more is written.
void MainPlaybackRoad::endPlayLog() {
    if (_playLogged) {
        _playLogged = false;
        _window.systemLog().log(app::SystemLog::kPlayEnd);
    }
}

// The log entry ends when the pause is asked for, without waiting for the control to confirm it,
// and also when there is no control left to ask.
void MainPlaybackRoad::pausePlayback() {
    endPlayLog();
    if (velmora::IVelmora* control = _window.control()) {
        control->Pause(kPlaybackCamera);
    }
}

void MainPlaybackRoad::onCalendarPlay() {
    if (!_calendarPanel) {
        return;
    }
    ITimeTable& table = _calendarPanel->timeTable();
    foundation::DateTime from = _calendarPanel->getSelectedDateTime();
    // One pixel of the time table stands for a stretch of seconds, and the range covers just that
    // stretch. At 60 seconds per pixel, a selection at 10:00:00 gives 10:00:00 to 10:00:59; at 1
    // second per pixel both ends are the same moment.
    foundation::DateTime to = from.plusSeconds(table.secondsPerPixel() - 1);
    const int kind = _calendarPanel->selectionKind();
    // A chosen time is exact, so the pixel's stretch is replaced by a range of a single moment,
    // taken from the panel's current time and not from its selection.
    if (kind == ICalendarSearchPanel::kGoToTime) {
        from = _calendarPanel->getCurrentDateTime();
        to = from;
    }
    if (IGpsPanel* map = _window.gpsPanel()) {
        // The line drawn for the former play goes before the new jump, so that two tracks do not
        // run together on the map.
        map->removePolyline();
    }
    // A selection at the end plays backward, and the other kinds play forward. The table's
    // selected section goes along as the argument.
    requestPlay(kPlayTypeJump, {from, to}, kind == ICalendarSearchPanel::kEnd ? kBackward : kForward,
                static_cast<std::int32_t>(table.selectedSection()));
}

void MainPlaybackRoad::onCalendarGoToTime() {
    if (!_calendarPanel) {
        return;
    }
    const std::unique_ptr<IGotoTimeDialog> dialog =
        _window.makeGotoTimeDialog(_calendarPanel->getSelectedDate());
    // No dialog and a cancelled dialog end alike: the table keeps its selection.
    if (dialog == nullptr || !dialog->runModal()) {
        return;
    }
    const foundation::DateTime time = dialog->getDateTime();
    ITimeTable& table = _calendarPanel->timeTable();
    // isRecorded fills in the row as well as giving its answer; only the answer is used here.
    int row = -1;
    if (table.isRecorded(time, row)) {
        table.selectTime(time);
    } else {
        showBriefly("IDS_NO_RECORDING_DATA");
    }
}

void MainPlaybackRoad::onCalendarDayChosen() {
    if (!_calendarPanel) {
        return;
    }
    // The day comes from the panel's current moment; its time of day is dropped in favour of the
    // whole day. The answer arrives in onRecordingTimeSlices.
    const foundation::Interval day = wholeDay(_calendarPanel->getCurrentDateTime().date());
    const std::optional<velmora::OleDate> from = oleDate(day.from());
    const std::optional<velmora::OleDate> to = oleDate(day.to());
    // The log entry is written only together with a request that goes out, as in the event and
    // text-in searches.
    if (from && to) {
        _window.systemLog().log(app::SystemLog::kCalendarSearch);
        _window.control()->RequestRecordingTimeSlice(kPlaybackCamera, *from, *to);
    }
    // The map starts afresh for the new day. This does not depend on whether the request above was
    // sent.
    if (IGpsPanel* map = _window.gpsPanel()) {
        map->initMap();
        map->setSkipNextMove(true);
    }
}

// Asks for the first page of the selected day, narrowed by the panel's channel and event masks.
// onEventList receives the page, and the next and previous notices continue from it.
void MainPlaybackRoad::onEventSearch() {
    if (!_eventPanel) {
        return;
    }
    const foundation::Interval day = wholeDay(_eventPanel->getSelectedDate());
    const std::optional<velmora::OleDate> from = oleDate(day.from());
    const std::optional<velmora::OleDate> to = oleDate(day.to());
    if (from && to) {
        _window.systemLog().log(app::SystemLog::kEventSearch);
        _window.control()->RequestEventList(kPlaybackCamera, *from, *to, _eventPanel->getChannelMask(),
                                            _eventPanel->getEventMask(), kPageEntries);
    }
}

void MainPlaybackRoad::onTextInSearch() {
    if (!_textInSearchPanel) {
        return;
    }
    const std::vector<std::string> searched = _textInSearchPanel->getSearchTexts();
    // Without a text to look for there is no search: nothing is sent or logged, and the former
    // results stay.
    if (searched.empty()) {
        return;
    }
    const foundation::Interval day = wholeDay(_textInSearchPanel->getSelectedDate());
    const std::optional<velmora::OleDate> from = oleDate(day.from());
    const std::optional<velmora::OleDate> to = oleDate(day.to());
    if (!from || !to) {
        return;
    }
    std::vector<velmora::Variant> elements;
    elements.reserve(searched.size());
    for (const std::string& text : searched) {
        elements.push_back(velmora::Variant::str(text));
    }
    // The control takes the texts as one variant that holds an array of strings. The elements are
    // moved into the array, so the vector must not be used after this.
    const velmora::Variant strings = velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Str, std::move(elements)));
    _window.systemLog().log(app::SystemLog::kTextInSearch);
    _window.control()->RequestTextInList(kPlaybackCamera, *from, *to, false, strings, kPageEntries);
}

void MainPlaybackRoad::onEventJump() {
    if (!_eventPanel) {
        return;
    }
    // The panel's row number is used directly as an index into _eventRows. That holds because
    // onEventList fills the panel's entries and these rows in the same pass.
    velmora::ComObject* event = rowObject(_eventRows, _eventPanel->selectedRow());
    if (event == nullptr) {
        return;
    }
    if (ITextInPanel* textIn = _window.textInPanel()) {
        // The text-in panel learns of the jump before the control is asked for it; opening a
        // search panel clears the mark again.
        textIn->setJumpRequested(true);
    }
    // The rows hold objects of the event-information class only (checked as they were kept).
    _window.control()->JumpToEvent(kPlaybackCamera, static_cast<velmora::ComEventInfo*>(event));
}

void MainPlaybackRoad::onTextInJump() {
    if (!_textInSearchPanel) {
        return;
    }
    const int row = _textInSearchPanel->selectedRow();
    velmora::ComObject* textIn = rowObject(_textInRows, row);
    if (row >= 0) {
        if (ITextInPanel* panel = _window.textInPanel()) {
            panel->setJumpRequested(true);
        }
    }
    if (textIn == nullptr) {
        return;
    }
    velmora::IVelmora* control = _window.control();
    control->JumpToTextIn(kPlaybackCamera, static_cast<velmora::ComTextInInfo*>(textIn));
    // The mask holds one bit for each camera the text belongs to, bit 0 for camera 0.
    const auto mask = static_cast<std::uint32_t>(integerOf(*textIn, field::kTextInMask));
    static constexpr int kScreenCameras = 16;
    // The lowest set bit wins: a mask of 0x28 has bits 3 and 5, so camera 3 is selected and the
    // loop ends. Bits from 16 up are not looked at, and a mask without a bit among the first 16
    // leaves the camera as it is.
    for (int camera = 0; camera < kScreenCameras; ++camera) {
        if ((mask & (1U << camera)) != 0) {
            control->setCamera(static_cast<std::int16_t>(camera));
            return;
        }
    }
}

// ---- the playback session's events

void MainPlaybackRoad::onConnected() {
    // The first step of a session. The calendars wait until the storage is settled: onStorageList
    // chooses one, and onStorageChanged then activates the search panel.
    if (velmora::IVelmora* control = _window.control()) {
        control->RequestStorageList();
    }
}

void MainPlaybackRoad::onDisconnected() {
    // A play the session's end stopped ends in the trail before the session does.
    endPlayLog();
    // The panels are emptied with reload switched off, as there is no session to load from.
    // onStorageChanged switches it on again.
    resetSearchPanels(false);
    enablePlaybackButtons(false);
    if (IGpsPanel* map = _window.gpsPanel()) {
        // The map waits for the first position of the next play and centres on it, instead of
        // staying where this session ended.
        map->setCentreOnNextFix();
        map->clearTexts();
    }
}

void MainPlaybackRoad::onSystemInfo(const velmora::ComObject& info) {
    // The count serves twice: the event panel offers this many cameras, and startBackup passes it
    // to the backup dialog. If it cannot be read it becomes 0.
    _backupCameraCount = static_cast<int>(integerOf(info, field::kSystemCameras));
    setEventCameraCount(_backupCameraCount);
}

void MainPlaybackRoad::onRecordingCalendar(const velmora::Variant& dates) {
    if (_window.control() == nullptr || !_calendarPanel) {
        return;
    }
    const std::set<foundation::Date> days = calendarOf(dates);
    // An empty answer also clears the days of an earlier one. The backup button is not touched, so
    // it stays off if activateSearchPanel switched it off for this request.
    if (days.empty()) {
        showBriefly("IDS_NO_RECORDING_DATA");
        _calendarPanel->setRecordedDays({}, foundation::Date::unset());
        return;
    }
    // _playback decides which of the recorded days is shown, as a jump to a certain day may still
    // be pending. If that jump's day was not found, the user is told before the calendar is
    // filled.
    const CalendarDay shown = _playback.chooseCalendarDay(days);
    if (shown.jumpNotFound) {
        _seams.boxes.show(MessageIcon::warning, _window.texts().getString("IDS_NOT_FOUND"),
                          _window.boxTitle(), MessageButtons::ok);
    }
    _calendarPanel->setRecordedDays(days, shown.day);
    // The answer may come after the user has gone to another search panel; the button then belongs
    // to that panel and is left alone.
    if (_playback.searchPanel() == kCalendarPanel) {
        _window.allowBackupButton(true);
    }
}

void MainPlaybackRoad::onRecordingTimeSlices(const velmora::Variant& timeSlices) {
    if (!_calendarPanel) {
        return;
    }
    std::vector<TimeSliceEntry> entries;
    if (const velmora::SafeArray* array = timeSlices.arrayPointer()) {
        entries.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            // An element of another class is left out, and the rest of the list still counts.
            if (const velmora::ComObject* slice = objectAt(*array, i, velmora::identity::kTimeSlice)) {
                entries.push_back(timeSliceEntry(*slice));
            }
        }
    }
    // Read before the entries are moved into the table below; afterwards the vector no longer
    // tells whether there were any.
    const bool any = !entries.empty();
    ITimeTable& table = _calendarPanel->timeTable();
    table.setTimeSlices(std::move(entries), _calendarPanel->getSelectedDate());
    _calendarPanel->enableGoToTime(any);
    // The slices have to be in the table before a time can be selected in it. A pending jump
    // chooses the time; without one the table goes to its end, the latest recording of the day.
    if (const std::optional<foundation::DateTime> jump = _playback.takePendingJump()) {
        table.selectTime(*jump);
    } else {
        table.goToEnd();
    }
}

void MainPlaybackRoad::onRecordingSections(velmora::OleDate from, velmora::OleDate to,
                                           const velmora::Variant& sections) {
    if (_window.control() == nullptr) {
        return;
    }
    const velmora::SafeArray* array = sections.arrayPointer();
    // An answer without an array and one with an empty array mean the same: there is nothing to
    // play at the wanted time.
    if (array == nullptr || array->size() == 0) {
        showBriefly("IDS_NOT_FOUND");
        return;
    }
    std::int32_t argument = 0;
    // Only a single section settles which one to play. One section with id 3 gives the argument 3;
    // with two or more, or with an element that is no object, the argument stays 0.
    if (array->size() == 1 && array->at(0).type() == velmora::VarType::Object) {
        const auto* section = static_cast<const velmora::ComObject*>(array->at(0).objectPointer());
        argument = section != nullptr ? static_cast<std::int32_t>(integerOf(*section, field::kSectionId)) : 0;
    }
    // The control's times are turned back into DateTime because requestPlay takes an interval and
    // converts it itself. Outside the calendar panel it replaces this range by the whole of the
    // recordings.
    requestPlay(kPlayTypeJump, {velmora::dateTimeOf(from), velmora::dateTimeOf(to)}, kForward, argument);
}

void MainPlaybackRoad::onPaused(std::int32_t reason) {
    // The control drops the end of a request that a later one replaced: each notice it gives is
    // the end of what the window asked for last.
    _playback.onPaused();
    // The end of a play puts back the plain play buttons, whichever speed was shown before.
    restorePlainButtons();
    endPlayLog();
    // The playback buttons come back here after a disconnect or a change of storage switched them
    // off: the control's notice shows that it is ready for the next command.
    enablePlaybackButtons(true);
    if (reason == kPausedNotFound && _window.control() != nullptr) {
        showBriefly("IDS_NOT_FOUND");
        // The preview in the active panel would stand for a picture that was not found, so it is
        // cleared along with the message.
        if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
            active->clearSnapshot();
        }
    }
}

void MainPlaybackRoad::onEventCalendar(const velmora::Variant& dates) {
    dayListReceived(_eventPanel.panel, kEventPanel, calendarOf(dates));
}

void MainPlaybackRoad::onTextInCalendar(const velmora::Variant& dates) {
    dayListReceived(_textInSearchPanel.panel, kTextInPanel, calendarOf(dates));
}

// The common end of the event and text-in calendars. The template keeps the panel's own type for
// setDates, and the panel's number is passed beside it to compare with the active one.
template <class Panel>
void MainPlaybackRoad::dayListReceived(Panel* panel, int which, std::set<foundation::Date> days) {
    if (panel == nullptr) {
        return;
    }
    // Taken before the set is moved into the panel. An empty set is handed on too, so that the
    // days of an earlier answer disappear.
    const bool any = !days.empty();
    if (!any) {
        showBriefly("IDS_NO_RECORDING_DATA");
    }
    panel->setDates(std::move(days));
    if (any && _playback.searchPanel() == which) {
        _window.allowBackupButton(true);
    }
}

void MainPlaybackRoad::onEventList(bool hasPrevious, bool hasNext, const velmora::Variant& events) {
    if (!_eventPanel) {
        return;
    }
    // The old rows go before the new page is read, so a row number of the new page cannot reach an
    // object of the old one.
    _eventRows.clear();
    std::vector<EventEntry> entries;
    if (const velmora::SafeArray* array = events.arrayPointer()) {
        entries.reserve(array->size());
        _eventRows.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            velmora::ComObject* event = objectAt(*array, i, velmora::identity::kEventInfo);
            // A skipped element is missing from both lists, which keeps their indices equal. With
            // three elements of which the second is of another class, row 1 of the panel and
            // _eventRows[1] are both the third element.
            if (event == nullptr) {
                continue;
            }
            entries.push_back(eventEntry(*event));
            // The row keeps its own reference to the object, so that it outlives the variant it
            // came in and can be given back to the control for a jump.
            _eventRows.emplace_back(event);
        }
    }
    // The panel's next page is the recorder's previous one.
    _eventPanel->setEvents(std::move(entries), hasPrevious, hasNext);
}

void MainPlaybackRoad::onTextInList(bool hasPrevious, bool hasNext, const velmora::Variant& items) {
    if (!_textInSearchPanel) {
        return;
    }
    // Kept in step with the panel's entries in the same way as the event rows: cleared here, and
    // filled in one pass that skips the same elements for both.
    _textInRows.clear();
    std::vector<TextInEntry> entries;
    if (const velmora::SafeArray* array = items.arrayPointer()) {
        entries.reserve(array->size());
        _textInRows.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            velmora::ComObject* item = objectAt(*array, i, velmora::identity::kTextInInfo);
            if (item == nullptr) {
                continue;
            }
            entries.push_back(
                {foundation::BitMask32(static_cast<std::uint32_t>(integerOf(*item, field::kTextInMask))),
                 dateOf(*item, field::kTextInTime), textOf(*item, field::kTextInText)});
            _textInRows.emplace_back(item);
        }
    }
    // An empty list would look the same as a search still under way.
    if (velmora::IVelmora* control = _window.control(); entries.empty() && control != nullptr) {
        control->ShowMessage(_window.texts().getString("IDS_NO_SEARCH_RESULTS"), kBriefMessageMs);
    }
    // Comes after the test for an empty list, because the entries are moved away here.
    _textInSearchPanel->setTextIns(std::move(entries), hasPrevious, hasNext);
}

void MainPlaybackRoad::onTextIn(std::string_view text, bool transactionStart, bool transactionEnd) {
    if (ITextInPanel* textIn = _window.textInPanel()) {
        textIn->addLine(text, transactionStart, transactionEnd);
    }
}

void MainPlaybackRoad::onPlayStarted(const PlayStartedNotice& notice) {
    // The preview is optional; without one the panel keeps the picture it has.
    if (notice.preview) {
        if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
            active->setSnapshot(*notice.preview);
        }
    }
    if (ITextInPanel* textIn = _window.textInPanel()) {
        // The play command hides the text-in lines until the play has started. Here they come back
        // at a speed below 2 and stay hidden from 2 up, where the pictures pass faster than the
        // text could be read.
        textIn->setSuppressed(_playback.speed() >= 2);
    }
    if (IGpsPanel* map = _window.gpsPanel()) {
        map->setCentreOnNextFix();
    }
}

void MainPlaybackRoad::onCameraTitleChanged(const CameraTitleNotice& notice) {
    velmora::IVelmora* control = _window.control();
    // The text-in panel belongs to the selected camera and to playback, so a title change in live
    // mode or on another camera does not concern it.
    if (control == nullptr || _window.mode() != MainMode::playback || notice.camera != control->Camera()) {
        return;
    }
    _window.updateTextInPanel(control->Connected(notice.camera));
}

// The kept rows go together with the panels' lists. Otherwise a jump could hand the control an
// object from a session or storage that is no longer in use.
void MainPlaybackRoad::resetSearchPanels(bool reloadEnabled) {
    _eventRows.clear();
    _textInRows.clear();
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (ISearchPanel* search = searchPanel(panel)) {
            search->reset(reloadEnabled);
        }
    }
}

// ---- the playback buttons

void MainPlaybackRoad::enablePlaybackButtons(bool enabled) {
    for (Command command : kPlaybackButtons) {
        _window.setButtonEnabled(command, enabled);
    }
}

// In each group the button whose command id equals the shown one becomes visible and the others
// are hidden, so the current speed can be read from the button.
void MainPlaybackRoad::showPlayButtons(const PlayButtonsShown& shown) {
    static constexpr std::array<Command, 3> kPlayGroup{Command::play, Command::playFast, Command::playFaster};
    static constexpr std::array<Command, 3> kReverseGroup{Command::reversePlay, Command::reversePlayFast,
                                                          Command::reversePlayFaster};
    for (Command command : kPlayGroup) {
        _window.setButtonVisible(command, commandId(command) == shown.play);
    }
    for (Command command : kReverseGroup) {
        _window.setButtonVisible(command, commandId(command) == shown.reversePlay);
    }
}

void MainPlaybackRoad::restorePlainButtons() {
    // A default PlaybackControlState stands for no play under way, and its buttons are the plain
    // ones.
    showPlayButtons(playButtonsShown(PlaybackControlState{}));
}

// Carries out one playback button. _playback takes the command first and says what it amounts to;
// the buttons, the text-in panel, the map and the control then follow that result.
void MainPlaybackRoad::applyPlaybackCommand(std::uint32_t command) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    const PlaybackResult result = _playback.onPlaybackCommand(command);
    // Direction and speed are read after onPlaybackCommand, since the command has just changed
    // them. Read earlier, they would describe the former play.
    const bool forward = _playback.forward();
    const std::int32_t direction = forward ? kForward : kBackward;
    const foundation::Interval range = _playback.playRange(
        _calendarPanel ? _calendarPanel->getCurrentDateTime() : foundation::DateTime::unset());
    // The hiding is posted, not done on the spot, so the panels close from the loop after this
    // command has been handled. It does not depend on the result, so even an ignored command can
    // hide them.
    if (std::ranges::any_of(kHidingCommands,
                            [command](Command hiding) { return commandId(hiding) == command; })) {
        _seams.loop.post(messageId(MainMessage::hideSearchPanels), kAllSearchPanels, 0);
    }
    ITextInPanel* textIn = _window.textInPanel();
    IGpsPanel* map = _window.gpsPanel();
    const auto suppressTextIn = [textIn] {
        if (textIn != nullptr) {
            textIn->setSuppressed(true);
        }
    };
    const auto mapDirection = [map](std::int32_t toDirection) {
        if (map != nullptr) {
            map->setToDirection(toDirection);
        }
    };
    const int speed = _playback.speed();
    switch (result) {
        case PlaybackResult::play:
            suppressTextIn();
            showPlayButtons(playButtonsShown(_playback.controlState()));
            // The map counts directions differently from the control: forward is 1 here and 0 for
            // the control, backward is 0 here and 1 there, and 2 stands for paused. The two must
            // not be exchanged.
            mapDirection(forward ? 1 : 0);
            // The lines are ordered by the direction of play. Above speed 1 those already
            // collected are cleared as well, and onPlayStarted decides later whether the panel is
            // shown again.
            if (textIn != nullptr) {
                textIn->setOrder(forward);
                if (speed > 1) {
                    textIn->reset();
                }
            }
            if (map != nullptr) {
                map->fastPlay(speed);
            }
            control->ShowPlaybackSignBoard(
                static_cast<std::int16_t>(signBoardSpeed(_playback.controlState())), kSignBoardDisplayMs);
            // The speed goes along as the play's argument. This comes last, when the panels and
            // buttons already stand for the new play.
            requestPlay(kPlayTypePlay, range, direction, speed);
            return;
        case PlaybackResult::pause:
            restorePlainButtons();
            pausePlayback();
            mapDirection(kMapPaused);
            suppressTextIn();
            return;
        case PlaybackResult::step:
            restorePlainButtons();
            mapDirection(forward ? 1 : 0);
            suppressTextIn();
            // One picture in the given direction. requestPlay writes no beginning of a play for a
            // step.
            requestPlay(kPlayTypeStep, range, direction, 1);
            return;
        case PlaybackResult::jumpToEnd:
            restorePlainButtons();
            mapDirection(forward ? 1 : 0);
            // Nothing is sent to the control from here: the calendar's table moves to its end or
            // its beginning. Without a calendar panel only the buttons, the map and the text-in
            // panel are set.
            if (_calendarPanel) {
                if (forward) {
                    _calendarPanel->timeTable().goToEnd();
                } else {
                    _calendarPanel->timeTable().goToBeginning();
                }
            }
            if (textIn != nullptr) {
                textIn->reset();
            }
            suppressTextIn();
            return;
        case PlaybackResult::ignored:
            return;
    }
}

// ---- the recorder's storages

void MainPlaybackRoad::onStorageList(const velmora::Variant& storages) {
    std::vector<StorageEntry> entries;
    if (const velmora::SafeArray* array = storages.arrayPointer()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (const velmora::ComObject* storage =
                    objectAt(*array, i, velmora::identity::kRemoteStorageInfo)) {
                entries.push_back({textOf(*storage, field::kStorageId),
                                   static_cast<std::int32_t>(integerOf(*storage, field::kStorageType))});
            }
        }
    }
    // The list replaces the former one, also when no usable entry came; the choice of the current
    // storage is left to _storages.
    _storages.setList(std::move(entries));
    // With no storages there is no change to ask for and so no answer to wait for. The step that
    // follows a change is taken directly, and the search buttons and the first calendar come all
    // the same.
    if (_storages.empty()) {
        onStorageChanged();
        return;
    }
    _window.setButtonEnabled(Command::storage, _storages.isMenuEnabled());
    _window.repaint();
    fillStorageMenu();
    if (velmora::IVelmora* control = _window.control()) {
        // The search panels are not filled yet: that waits for onStorageChanged, so that the
        // calendars come from the storage asked for here.
        control->RequestStorageChange(_storages.current().id);
    }
}

// The menu items keep the order of the storages. storageMenuCommand relies on it when it takes the
// chosen item's number as the index of a storage.
void MainPlaybackRoad::fillStorageMenu() {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
        items.push_back(_storages.itemText(i, _window.texts()));
    }
    _window.setStorageMenu(items);
}

// Builds the texts again in the same order as fillStorageMenu, so an item's number still means the
// same storage. A disabled menu is left as it is.
void MainPlaybackRoad::retextStorageMenu() {
    if (!_storages.isMenuEnabled()) {
        return;
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
        items.push_back(_storages.itemText(i, _window.texts()));
    }
    _window.retextStorageMenu(items);
}

void MainPlaybackRoad::onStorageChanged() {
    // Without storages there is no menu to mark. Otherwise one state is given for each item, in
    // the order of the items.
    if (!_storages.empty()) {
        std::vector<int> states;
        for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
            states.push_back(_storages.itemState(i));
        }
        _window.setStorageMenuStates(states);
    }
    for (Command command : kSearchButtons) {
        _window.setButtonEnabled(command, true);
    }
    // The reset leaves reload off, so the loop that enables it has to come after. The panels still
    // lose the days and rows of the former storage first.
    resetSearchPanels(false);
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (ISearchPanel* search = searchPanel(panel)) {
            search->enableReload();
        }
    }
    // Runs once the panels are empty, so the active one can ask the new storage for its calendar.
    activateSearchPanel();
    if (ITextInPanel* textIn = _window.textInPanel()) {
        textIn->reset();
    }
    if (velmora::IVelmora* control = _window.control()) {
        _window.updateTextInPanel(control->Connected(control->Camera()));
    }
}

void MainPlaybackRoad::storageMenuCommand() {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    const int chosen = _window.trackMenu(Command::storage);
    // A negative number means that no item was chosen. The upper bound guards the index into the
    // storages before select uses it.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= _storages.entries().size()) {
        return;
    }
    // While the storage changes, no play or search may start on the old one. onStorageChanged
    // brings back the search buttons, and onPaused the playback buttons.
    enablePlaybackButtons(false);
    for (Command command : kSearchButtons) {
        _window.setButtonEnabled(command, false);
    }
    // Comes before the request, which reads the id of the storage that is current after the
    // selection.
    _storages.select(static_cast<std::size_t>(chosen));
    control->RequestStorageChange(_storages.current().id);
}

// ---- the backup road

void MainPlaybackRoad::backupCommand() {
    if (ITextInPanel* textIn = _window.textInPanel()) {
        textIn->setSuppressed(true);
    }
    const int chosen = _window.trackMenu(Command::backup);
    // Any other result, such as a menu closed without a choice, starts nothing.
    if (chosen == kBackupKindMp4 || chosen == kBackupKindStorage) {
        startBackup(chosen);
    }
}

foundation::DateTime MainPlaybackRoad::backupStartTime() const {
    const ISearchPanel* active = searchPanel(_playback.searchPanel());
    const foundation::DateTime current =
        active != nullptr ? active->getCurrentDateTime() : foundation::DateTime::unset();
    // The panel's current moment is used whole when it has a time. Otherwise the selected day is
    // joined with the present time: at 14:30, with yesterday selected, the backup starts at
    // yesterday 14:30; with no day selected it starts now.
    if (!current.time().isUnset()) {
        return current;
    }
    // Read once, so that the day and the time come from the same moment even if midnight passes in
    // between.
    const foundation::DateTime now = foundation::DateTime::now();
    foundation::Date day = active != nullptr ? active->getSelectedDate() : foundation::Date::unset();
    if (day.isUnset()) {
        day = now.date();
    }
    return {day, now.time()};
}

void MainPlaybackRoad::startBackup(int kind) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    // Playback stops before the dialog opens, and stays paused if the user cancels the dialog.
    pausePlayback();
    BackupChoice choice;
    if (!_seams.dialogs.runBackupDialog(kind, backupStartTime(), _backupCameraCount, choice)) {
        return;
    }
    const std::optional<velmora::OleDate> from = oleDate(choice.from);
    const std::optional<velmora::OleDate> to = oleDate(choice.to);
    if (!from || !to) {
        return;
    }
    _seams.loop.post(messageId(MainMessage::hideSearchPanels), kAllSearchPanels, 0);
    if (_savingDialog != nullptr) {
        // The kind is set before StartBackup, because the first progress notice opens the dialog
        // and it must know by then what it shows.
        _savingDialog->setKind(kind);
    }
    control->StartBackup(backupTypeOfKind(kind), choice.path, *from, *to, choice.channelMask.value(),
                         choice.preview);
}

void MainPlaybackRoad::onBackupProgress(const BackupProgressNotice& notice) {
    // The sink's post is the one hop the control's thread needs: this runs on the UI thread after
    // StartBackup returned, in the order the control fired, so it does what +282 and +283 do
    // without posting them again behind whatever the loop holds by then.
    if (notice.percent == 0) {
        // Zero percent is the sign that the backup has begun and opens the dialog; a later value
        // such as 45 only moves its bar.
        openSavingDialog();
    } else {
        showBackupPercent(notice.percent);
    }
}

void MainPlaybackRoad::openSavingDialog() {
    // The test for an open dialog keeps a second notice of zero percent from running it again.
    // runModal returns when the dialog closes, so the later notices arrive while it is still
    // running.
    if (_savingDialog != nullptr && !_savingDialog->isOpen()) {
        _savingDialog->runModal();
    }
}

void MainPlaybackRoad::showBackupPercent(std::int32_t percent) {
    // A percentage that comes when the dialog is not open is dropped; it does not open the dialog.
    // The value is brought into range before it reaches the bar.
    if (_savingDialog != nullptr && _savingDialog->isOpen()) {
        _savingDialog->setProgress(clampBackupPercent(percent));
    }
}

void MainPlaybackRoad::onBackupCompleted(std::int32_t result) {
    // Unlike the progress, the result goes through the loop: it travels as the message's first
    // parameter, and runMessage turns it back into 32 bits for showBackupResult.
    _seams.loop.post(messageId(MainMessage::backupCompleted), result, 0);
}

void MainPlaybackRoad::showBackupResult(std::int32_t result) {
    const BackupResultTexts shown = backupResultTexts(result);
    // An open dialog shows the result itself, and no message box follows. The texts are passed to
    // it as keys, while the box below needs the finished message.
    if (_savingDialog != nullptr && _savingDialog->isOpen()) {
        _savingDialog->finish(shown.secondKey, shown.completed, shown.resultKey);
        return;
    }
    // No saving dialog to show it in: a failure must not pass unseen.
    _seams.boxes.show(shown.completed ? MessageIcon::information : MessageIcon::error,
                      backupResultMessage(shown, _window.texts()), _window.boxTitle(), MessageButtons::ok);
}

// Answers whether the message belongs to the road; false leaves it to the caller. The first two
// cases call the same functions as onBackupProgress, so a posted message and a direct notice act
// alike.
bool MainPlaybackRoad::runMessage(MessageOperation operation, const platform::UiMessage& message) {
    using MO = MessageOperation;
    switch (operation) {
        case MO::onShowSavingDialog:
            openSavingDialog();
            return true;
        case MO::onBackupPercent:
            showBackupPercent(static_cast<std::int32_t>(message.wParam));
            return true;
        case MO::onBackupResult:
            showBackupResult(static_cast<std::int32_t>(message.wParam));
            return true;
        case MO::onCancelBackup:
            // Without a control there is no backup to cancel, but the message still counts as
            // handled.
            if (velmora::IVelmora* control = _window.control()) {
                control->CancelBackup();
            }
            return true;
        default:
            return false;
    }
}

// The same agreement as for messages: true for an operation carried out here, false for one that
// is not the road's. The playback buttons share one operation, so the command's id tells
// applyPlaybackCommand which of them was pressed.
bool MainPlaybackRoad::runCommand(const CommandRoute& route) {
    using CO = CommandOperation;
    switch (route.operation) {
        case CO::applyPlaybackCommand:
            applyPlaybackCommand(commandId(route.command));
            return true;
        case CO::openStorageMenu:
            storageMenuCommand();
            return true;
        case CO::onBackupCommand:
            backupCommand();
            return true;
        default:
            return false;
    }
}

}  // namespace monitor
