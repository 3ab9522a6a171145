// The main window's playback road: the search panels' notices relayed to the control as its
// requests, the control's playback answers handed to the panels as plain values, the eleven
// playback buttons, the recorder's storage choice, the backup road and the answers a remote
// setup session asks of the operator. Every function runs on the UI thread; the control's
// media-thread events reach here through the sink's posts.
#include <QImage>
#include <QPoint>
#include <algorithm>
#include <array>
#include <string>

#include "app/LanguageIdentifier.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/User.h"
#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "monitor/BackupNotices.h"
#include "monitor/ControlSettings.h"
#include "monitor/DialogHost.h"
#include "monitor/LiveNotices.h"
#include "monitor/PanelUpdates.h"
#include "monitor/PlaybackTables.h"
#include "monitor/SetupAnswers.h"
#include "monitor/UserRights.h"
#include "monitor/qt/LiveSequencer.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgShared.h"
#include "seams/FileChooser.h"
#include "seams/LocalStorages.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// Every request about recordings is for the playback session's first screen camera, and a
// result page holds at most this many entries.
constexpr std::int16_t kPlaybackCamera = 0;
constexpr std::uint32_t kPageEntries = 100;
constexpr std::uint32_t kBriefMessageMs = 1500;
constexpr std::uint32_t kSignBoardDisplayMs = 1500;
// The control's play types and directions.
constexpr std::int32_t kPlayTypePlay = 0;
constexpr std::int32_t kPlayTypeStep = 1;
constexpr std::int32_t kPlayTypeJump = 2;
constexpr std::int32_t kForward = 0;
constexpr std::int32_t kBackward = 1;
// vlmPlayStopReasonNotFound.
constexpr std::int32_t kPausedNotFound = 2;
// The map panel's direction while paused.
constexpr std::int32_t kMapPaused = 2;
// The DISPIDs of the data objects' properties the road reads.
namespace field {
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
constexpr std::array<Command, 3> kSearchButtons{Command::calendarSearch, Command::eventSearch,
                                                Command::textInSearch};
// The commands that hide the search panels (WM_USER+260 with all panels) whatever their result.
constexpr std::array<Command, 8> kHidingCommands{
    Command::reversePlayFaster, Command::reversePlay, Command::reversePlayFast, Command::stepPrevious,
    Command::stepNext,          Command::play,        Command::playFast,        Command::playFaster};

const velmora::Variant* propertyOf(const velmora::ComObject& object, int id, velmora::Variant& value) {
    return object.get(id, value) == velmora::HResult::Ok ? &value : nullptr;
}

std::int64_t integerOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    const velmora::Variant* read = propertyOf(object, id, value);
    return read != nullptr ? read->integer().value_or(0) : 0;
}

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
    if (array.at(i).type() != velmora::VarType::Object) {
        return nullptr;
    }
    auto* object = static_cast<velmora::ComObject*>(array.at(i).objectPointer());
    return object != nullptr && object->classInfo().progId == identity.progId ? object : nullptr;
}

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

foundation::Interval wholeDay(const foundation::Date& day) {
    return {foundation::DateTime(day, foundation::Time(0, 0, 0)),
            foundation::DateTime(day, foundation::Time(23, 59, 59))};
}

}  // namespace

// ---- the panels

void Torvo2Dlg::createSearchPanels() {
    IPanelFactory& factory = _seams.panels;
    _calendarPanel = factory.createCalendarSearchPanel(this, _loop);
    _eventPanel = factory.createEventSearchPanel(this, _loop);
    _textInSearchPanel = factory.createTextInSearchPanel(this, _loop);
    for (QWidget* panel : searchPanelWidgets()) {
        if (panel != nullptr) {
            panel->hide();
        }
    }
    _savingDialog = factory.createSavingDialog(_controlView, _loop);
}

std::array<QWidget*, 3> Torvo2Dlg::searchPanelWidgets() const {
    return {_calendarPanel.widget, _eventPanel.widget, _textInSearchPanel.widget};
}

ISearchPanel* Torvo2Dlg::searchPanel(int panel) const {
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

void Torvo2Dlg::activateSearchPanel() {
    ISearchPanel* active = searchPanel(_playback.searchPanel());
    if (active == nullptr || _control == nullptr) {
        return;
    }
    if (active->needsCalendar()) {
        _settings->enableBackupButton(false);
        switch (_playback.searchPanel()) {
            case kCalendarPanel:
                _control->RequestRecordingCalendar(kPlaybackCamera);
                break;
            case kEventPanel:
                _control->RequestEventCalendar(kPlaybackCamera);
                break;
            default:
                _control->RequestTextInCalendar(kPlaybackCamera);
                break;
        }
    } else {
        _settings->enableBackupButton(!active->getSelectedDate().isUnset());
    }
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (panel != _playback.searchPanel()) {
            searchPanel(panel)->clearSnapshot();
        }
    }
    showSearchPanel();
}

void Torvo2Dlg::showSearchPanel() {
    if (_controlView != nullptr) {
        _controlView->setEnabled(false);
    }
    const std::array<QWidget*, 3> widgets = searchPanelWidgets();
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (panel != _playback.searchPanel() && widgets.at(static_cast<std::size_t>(panel)) != nullptr) {
            widgets.at(static_cast<std::size_t>(panel))->hide();
        }
        checkButton(cmd(kSearchButtons.at(static_cast<std::size_t>(panel))),
                    panel == _playback.searchPanel());
    }
    if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
        active->bringToTop();
    }
}

// ---- the relay

void Torvo2Dlg::onSearchPanelNotify(int panelId, int code) {
    if (_control == nullptr) {
        return;
    }
    using Code = SearchNotifyCode;
    const auto id = static_cast<SearchPanelId>(panelId);
    const auto notice = static_cast<Code>(code);
    // Each code belongs to one panel: a code from another panel is not a request.
    const bool fromCalendar = id == SearchPanelId::calendar && code >= 256 && code <= 260;
    const bool fromEvent = id == SearchPanelId::event && code >= 512 && code <= 516;
    const bool fromTextIn = id == SearchPanelId::textIn && code >= 768 && code <= 772;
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
            _control->RequestRecordingCalendar(kPlaybackCamera);
            return;
        case Code::calendarGoToTime:
            onCalendarGoToTime();
            return;
        case Code::calendarNotFound:
            _control->ShowMessage(windowTexts().getString("IDS_NOT_FOUND"), kBriefMessageMs);
            return;
        case Code::eventSearch:
            onEventSearch();
            return;
        case Code::eventNext:
            _control->RequestEventListContinue(kPlaybackCamera, kPageEntries, false);
            return;
        case Code::eventPrevious:
            _control->RequestEventListContinue(kPlaybackCamera, kPageEntries, true);
            return;
        case Code::eventReload:
            _control->RequestEventCalendar(kPlaybackCamera);
            return;
        case Code::eventJump:
            onEventJump();
            return;
        case Code::textInSearch:
            onTextInSearch();
            return;
        case Code::textInNext:
            _control->RequestTextInListContinue(kPlaybackCamera, kPageEntries, false);
            return;
        case Code::textInPrevious:
            _control->RequestTextInListContinue(kPlaybackCamera, kPageEntries, true);
            return;
        case Code::textInReload:
            _control->RequestTextInCalendar(kPlaybackCamera);
            return;
        case Code::textInJump:
            onTextInJump();
            return;
    }
}

void Torvo2Dlg::requestPlay(std::int32_t type, foundation::Interval range, std::int32_t direction,
                            std::int32_t argument) {
    // Outside the calendar panel every play covers every recording.
    if (_playback.searchPanel() != kCalendarPanel) {
        range = _playback.playRange(foundation::DateTime::unset());
    }
    const std::optional<velmora::OleDate> from = oleDate(range.from());
    const std::optional<velmora::OleDate> to = oleDate(range.to());
    if (from && to) {
        // A step shows one picture; a play or a jump plays on until paused.
        if (type != kPlayTypeStep && !_playLogged) {
            _playLogged = true;
            app::SystemLogger::getInstance().log(app::SystemLog::kPlayBegin);
        }
        _control->Play(kPlaybackCamera, type, *from, *to, direction, argument);
    }
}

void Torvo2Dlg::endPlayLog() {
    if (_playLogged) {
        _playLogged = false;
        app::SystemLogger::getInstance().log(app::SystemLog::kPlayEnd);
    }
}

void Torvo2Dlg::pausePlayback() {
    endPlayLog();
    _control->Pause(kPlaybackCamera);
}

void Torvo2Dlg::onCalendarPlay() {
    if (!_calendarPanel) {
        return;
    }
    ITimeTable& table = _calendarPanel->timeTable();
    foundation::DateTime from = _calendarPanel->getSelectedDateTime();
    foundation::DateTime to = from.plusSeconds(table.secondsPerPixel() - 1);
    const int kind = _calendarPanel->selectionKind();
    if (kind == ICalendarSearchPanel::kGoToTime) {
        from = _calendarPanel->getCurrentDateTime();
        to = from;
    }
    if (_gpsPanel) {
        _gpsPanel->removePolyline();
    }
    requestPlay(kPlayTypeJump, {from, to}, kind == ICalendarSearchPanel::kEnd ? kBackward : kForward,
                static_cast<std::int32_t>(table.selectedSection()));
}

void Torvo2Dlg::onCalendarGoToTime() {
    if (!_calendarPanel) {
        return;
    }
    const std::unique_ptr<IGotoTimeDialog> dialog =
        _seams.panels.createGotoTimeDialog(this, _calendarPanel->getSelectedDate());
    if (!dialog->runModal()) {
        return;
    }
    const foundation::DateTime time = dialog->getDateTime();
    ITimeTable& table = _calendarPanel->timeTable();
    int row = -1;
    if (table.isRecorded(time, row)) {
        table.selectTime(time);
    } else {
        _control->ShowMessage(windowTexts().getString("IDS_NO_RECORDING_DATA"), kBriefMessageMs);
    }
}

void Torvo2Dlg::onCalendarDayChosen() {
    const foundation::Interval day = wholeDay(_calendarPanel->getCurrentDateTime().date());
    const std::optional<velmora::OleDate> from = oleDate(day.from());
    const std::optional<velmora::OleDate> to = oleDate(day.to());
    if (from && to) {
        app::SystemLogger::getInstance().log(app::SystemLog::kCalendarSearch);
        _control->RequestRecordingTimeSlice(kPlaybackCamera, *from, *to);
    }
    if (_gpsPanel) {
        _gpsPanel->initMap();
        _gpsPanel->setSkipNextMove(true);
    }
}

void Torvo2Dlg::onEventSearch() {
    const foundation::Interval day = wholeDay(_eventPanel->getSelectedDate());
    const std::optional<velmora::OleDate> from = oleDate(day.from());
    const std::optional<velmora::OleDate> to = oleDate(day.to());
    if (from && to) {
        app::SystemLogger::getInstance().log(app::SystemLog::kEventSearch);
        _control->RequestEventList(kPlaybackCamera, *from, *to, _eventPanel->getChannelMask(),
                                   _eventPanel->getEventMask(), kPageEntries);
    }
}

void Torvo2Dlg::onTextInSearch() {
    const std::vector<std::string> searched = _textInSearchPanel->getSearchTexts();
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
    const velmora::Variant strings = velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Str, std::move(elements)));
    app::SystemLogger::getInstance().log(app::SystemLog::kTextInSearch);
    _control->RequestTextInList(kPlaybackCamera, *from, *to, false, strings, kPageEntries);
}

velmora::ComObject* Torvo2Dlg::rowObject(const std::vector<velmora::Ref<velmora::ComObject>>& rows, int row) {
    if (row < 0) {
        debugLog("INVALID INDEX: " + std::to_string(static_cast<std::uint32_t>(row)));
        return nullptr;
    }
    debugLog("VALID INDEX: " + std::to_string(row));
    return static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)].get() : nullptr;
}

void Torvo2Dlg::onEventJump() {
    velmora::ComObject* event = rowObject(_eventRows, _eventPanel->selectedRow());
    if (event == nullptr) {
        return;
    }
    if (_textInPanel) {
        _textInPanel->setJumpRequested(true);
    }
    // The rows hold objects of the event-information class only (checked as they were kept).
    _control->JumpToEvent(kPlaybackCamera, static_cast<velmora::ComEventInfo*>(event));
}

void Torvo2Dlg::onTextInJump() {
    const int row = _textInSearchPanel->selectedRow();
    velmora::ComObject* textIn = rowObject(_textInRows, row);
    if (row >= 0 && _textInPanel) {
        _textInPanel->setJumpRequested(true);
    }
    if (textIn == nullptr) {
        return;
    }
    _control->JumpToTextIn(kPlaybackCamera, static_cast<velmora::ComTextInInfo*>(textIn));
    const auto mask = static_cast<std::uint32_t>(integerOf(*textIn, field::kTextInMask));
    static constexpr int kScreenCameras = 16;
    for (int camera = 0; camera < kScreenCameras; ++camera) {
        if ((mask & (1U << camera)) != 0) {
            _control->setCamera(static_cast<std::int16_t>(camera));
            return;
        }
    }
}

// ---- the playback session's events

void Torvo2Dlg::onPlaybackConnected(std::string_view siteName, std::string_view /*address*/,
                                    std::string_view siteID, std::uint32_t siteData,
                                    std::uint32_t siteCameraMask) {
    if (_control == nullptr) {
        return;
    }
    app::SystemLogger::getInstance().log(app::SystemLog::kInformation, app::SystemLog::kConnection, siteName);
    takeSystemInfo(siteID);
    setConnectionState(ConnectionState::connected);
    setSiteMask(siteID, siteData, siteCameraMask, false);
    _control->RequestStorageList();
}

void Torvo2Dlg::onPlaybackDisconnected(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                       std::int32_t error) {
    _systemInfoSeen.erase(std::string(siteID));
    if (_control == nullptr) {
        return;
    }
    // A play the session's end stopped ends in the trail before the session does.
    endPlayLog();
    resetSearchPanels(false);
    enablePlaybackButtons(false);
    if (_gpsPanel) {
        _gpsPanel->setCentreOnNextFix();
        _gpsPanel->clearTexts();
    }
    setSiteMask(siteID, siteData, 0, false);
    _panelUpdates->updateTextInPanel(_control->Connected(_control->Camera()));
    reportDisconnection(siteName, address, reason, error);
    if (!_control->ConnectingAny() && !_control->ConnectedAny()) {
        setConnectionState(ConnectionState::disconnected);
    }
    if (isLoginRefusal(reason)) {
        askLoginAgain(siteID, false);
    }
}

void Torvo2Dlg::onPlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    if (info == nullptr) {
        return;
    }
    onLiveSystemInfoReceived(siteName, address, siteID, info);
    const velmora::ComObject& object = *info;
    _backupCameraCount = static_cast<int>(integerOf(object, field::kSystemCameras));
    if (_eventPanel) {
        _eventPanel->setCameraCount(_backupCameraCount);
    }
}

void Torvo2Dlg::onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                    const velmora::Variant& dates) {
    if (_control == nullptr || !_calendarPanel) {
        return;
    }
    const std::set<foundation::Date> days = calendarOf(dates);
    if (days.empty()) {
        _control->ShowMessage(windowTexts().getString("IDS_NO_RECORDING_DATA"), kBriefMessageMs);
        _calendarPanel->setRecordedDays({}, foundation::Date::unset());
        return;
    }
    const CalendarDay shown = _playback.chooseCalendarDay(days);
    if (shown.jumpNotFound) {
        _seams.boxes.show(MessageIcon::warning, windowTexts().getString("IDS_NOT_FOUND"), _programName,
                          MessageButtons::ok);
    }
    _calendarPanel->setRecordedDays(days, shown.day);
    if (_playback.searchPanel() == kCalendarPanel) {
        _settings->enableBackupButton(true);
    }
}

void Torvo2Dlg::onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                                     const velmora::Variant& timeSlices) {
    if (!_calendarPanel) {
        return;
    }
    std::vector<TimeSliceEntry> entries;
    if (const velmora::SafeArray* array = timeSlices.arrayPointer()) {
        entries.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (const velmora::ComObject* slice = objectAt(*array, i, velmora::identity::kTimeSlice)) {
                entries.push_back(timeSliceEntry(*slice));
            }
        }
    }
    const bool any = !entries.empty();
    ITimeTable& table = _calendarPanel->timeTable();
    table.setTimeSlices(std::move(entries), _calendarPanel->getSelectedDate());
    _calendarPanel->enableGoToTime(any);
    if (const std::optional<foundation::DateTime> jump = _playback.takePendingJump()) {
        table.selectTime(*jump);
    } else {
        table.goToEnd();
    }
}

TimeSliceEntry Torvo2Dlg::timeSliceEntry(const velmora::ComObject& slice) {
    return {static_cast<std::uint32_t>(integerOf(slice, field::kSliceSection)),
            foundation::Interval(dateOf(slice, field::kSliceFrom), dateOf(slice, field::kSliceTo)),
            foundation::BitMask32(static_cast<std::uint32_t>(integerOf(slice, field::kSliceMask)))};
}

void Torvo2Dlg::onPlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view,
                                                       velmora::OleDate from, velmora::OleDate to,
                                                       const velmora::Variant& sections) {
    if (_control == nullptr) {
        return;
    }
    const velmora::SafeArray* array = sections.arrayPointer();
    if (array == nullptr || array->size() == 0) {
        _control->ShowMessage(windowTexts().getString("IDS_NOT_FOUND"), kBriefMessageMs);
        return;
    }
    std::int32_t argument = 0;
    if (array->size() == 1 && array->at(0).type() == velmora::VarType::Object) {
        const auto* section = static_cast<const velmora::ComObject*>(array->at(0).objectPointer());
        argument = section != nullptr ? static_cast<std::int32_t>(integerOf(*section, field::kSectionId)) : 0;
    }
    requestPlay(kPlayTypeJump, {velmora::dateTimeOf(from), velmora::dateTimeOf(to)}, kForward, argument);
}

void Torvo2Dlg::onPlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) {
    // The control drops the end of a request that a later one replaced: each notice it gives is
    // the end of what the window asked for last.
    _playback.onPaused();
    restorePlainButtons();
    endPlayLog();
    enablePlaybackButtons(true);
    if (reason == kPausedNotFound && _control != nullptr) {
        _control->ShowMessage(windowTexts().getString("IDS_NOT_FOUND"), kBriefMessageMs);
        if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
            active->clearSnapshot();
        }
    }
}

void Torvo2Dlg::onPlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                const velmora::Variant& dates) {
    if (_eventPanel) {
        dayListReceived(*_eventPanel.panel, kEventPanel, calendarOf(dates));
    }
}

void Torvo2Dlg::onPlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                 const velmora::Variant& dates) {
    if (_textInSearchPanel) {
        dayListReceived(*_textInSearchPanel.panel, kTextInPanel, calendarOf(dates));
    }
}

template <class Panel>
void Torvo2Dlg::dayListReceived(Panel& panel, int which, std::set<foundation::Date> days) {
    const bool any = !days.empty();
    if (!any && _control != nullptr) {
        _control->ShowMessage(windowTexts().getString("IDS_NO_RECORDING_DATA"), kBriefMessageMs);
    }
    panel.setDates(std::move(days));
    if (any && _playback.searchPanel() == which) {
        _settings->enableBackupButton(true);
    }
}

void Torvo2Dlg::onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view,
                                            bool hasPrevious, bool hasNext, const velmora::Variant& events) {
    if (!_eventPanel) {
        return;
    }
    _eventRows.clear();
    std::vector<EventEntry> entries;
    if (const velmora::SafeArray* array = events.arrayPointer()) {
        entries.reserve(array->size());
        _eventRows.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            velmora::ComObject* event = objectAt(*array, i, velmora::identity::kEventInfo);
            if (event == nullptr) {
                continue;
            }
            entries.push_back(eventEntry(*event));
            _eventRows.emplace_back(event);
        }
    }
    // The panel's next page is the recorder's previous one.
    _eventPanel->setEvents(std::move(entries), hasPrevious, hasNext);
}

EventEntry Torvo2Dlg::eventEntry(const velmora::ComObject& event) {
    return {eventIcon(static_cast<std::int32_t>(integerOf(event, field::kEventType))),
            dateOf(event, field::kEventTime), static_cast<std::uint32_t>(integerOf(event, field::kEventId))};
}

void Torvo2Dlg::onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view,
                                             bool hasPrevious, bool hasNext, const velmora::Variant& items) {
    if (!_textInSearchPanel) {
        return;
    }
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
    _textInSearchPanel->setTextIns(std::move(entries), hasPrevious, hasNext);
}

void Torvo2Dlg::onPlaybackPlayStarted(const PlayStartedNotice& notice) {
    if (notice.preview) {
        if (ISearchPanel* active = searchPanel(_playback.searchPanel())) {
            active->setSnapshot(*notice.preview);
        }
    }
    if (_textInPanel) {
        _textInPanel->setSuppressed(_playback.speed() >= 2);
    }
    if (_gpsPanel) {
        _gpsPanel->setCentreOnNextFix();
    }
}

void Torvo2Dlg::onPlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view,
                                              std::int16_t /*camera*/, std::string_view sentence) {
    // The control's playback media thread: the map panel posts the sentence to its own thread.
    if (_gpsPanel) {
        _gpsPanel->postSentence(sentence);
    }
}

void Torvo2Dlg::onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view,
                                         std::string_view text, bool transactionStart, bool transactionEnd) {
    if (_textInPanel) {
        _textInPanel->addLine(text, transactionStart, transactionEnd);
    }
}

void Torvo2Dlg::onPlaybackCameraTitleChanged(const CameraTitleNotice& notice) {
    if (_control == nullptr || _rights->mode() != MainMode::playback || notice.camera != _control->Camera()) {
        return;
    }
    _panelUpdates->updateTextInPanel(_control->Connected(notice.camera));
}

void Torvo2Dlg::getLocalStorageInfos(std::string_view path,
                                     std::vector<velmora::Ref<velmora::ComObject>>& list) {
    if (_control == nullptr) {
        return;
    }
    appendLocalStorageObjects(_control->GetLocalStorageInfo(path), list);
}

void Torvo2Dlg::resetSearchPanels(bool reloadEnabled) {
    _eventRows.clear();
    _textInRows.clear();
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (ISearchPanel* search = searchPanel(panel)) {
            search->reset(reloadEnabled);
        }
    }
}

// ---- the playback buttons

void Torvo2Dlg::enablePlaybackButtons(bool enabled) {
    for (Command command : kPlaybackButtons) {
        enableButton(cmd(command), enabled);
    }
}

void Torvo2Dlg::showPlayButtons(const PlayButtonsShown& shown) {
    static constexpr std::array<Command, 3> kPlayGroup{Command::play, Command::playFast, Command::playFaster};
    static constexpr std::array<Command, 3> kReverseGroup{Command::reversePlay, Command::reversePlayFast,
                                                          Command::reversePlayFaster};
    for (Command command : kPlayGroup) {
        showButton(cmd(command), commandId(command) == shown.play);
    }
    for (Command command : kReverseGroup) {
        showButton(cmd(command), commandId(command) == shown.reversePlay);
    }
}

void Torvo2Dlg::restorePlainButtons() {
    showPlayButtons(playButtonsShown(PlaybackControlState{}));
}

void Torvo2Dlg::applyPlaybackCommand(std::uint32_t command) {
    if (_control == nullptr) {
        return;
    }
    const PlaybackResult result = _playback.onPlaybackCommand(command);
    const bool forward = _playback.forward();
    const std::int32_t direction = forward ? kForward : kBackward;
    const foundation::Interval range = _playback.playRange(
        _calendarPanel ? _calendarPanel->getCurrentDateTime() : foundation::DateTime::unset());
    if (std::ranges::any_of(kHidingCommands,
                            [command](Command hiding) { return commandId(hiding) == command; })) {
        _loop.post(messageId(MainMessage::hideSearchPanels), kAllSearchPanels, 0);
    }
    const auto suppressTextIn = [this] {
        if (_textInPanel) {
            _textInPanel->setSuppressed(true);
        }
    };
    const auto mapDirection = [this](std::int32_t toDirection) {
        if (_gpsPanel) {
            _gpsPanel->setToDirection(toDirection);
        }
    };
    const int speed = _playback.speed();
    switch (result) {
        case PlaybackResult::play:
            suppressTextIn();
            showPlayButtons(playButtonsShown(_playback.controlState()));
            mapDirection(forward ? 1 : 0);
            if (_textInPanel) {
                _textInPanel->setOrder(forward);
                if (speed > 1) {
                    _textInPanel->reset();
                }
            }
            if (_gpsPanel) {
                _gpsPanel->fastPlay(speed);
            }
            _control->ShowPlaybackSignBoard(
                static_cast<std::int16_t>(signBoardSpeed(_playback.controlState())), kSignBoardDisplayMs);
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
            requestPlay(kPlayTypeStep, range, direction, 1);
            return;
        case PlaybackResult::jumpToEnd:
            restorePlainButtons();
            mapDirection(forward ? 1 : 0);
            if (_calendarPanel) {
                if (forward) {
                    _calendarPanel->timeTable().goToEnd();
                } else {
                    _calendarPanel->timeTable().goToBeginning();
                }
            }
            if (_textInPanel) {
                _textInPanel->reset();
            }
            suppressTextIn();
            return;
        case PlaybackResult::ignored:
            return;
    }
}

// ---- the recorder's storages

void Torvo2Dlg::onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant& storages) {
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
    _storages.setList(std::move(entries));
    if (_storages.empty()) {
        onPlaybackStorageChanged();
        return;
    }
    enableButton(cmd(Command::storage), _storages.isMenuEnabled());
    update();
    fillStorageMenu();
    if (_control != nullptr) {
        _control->RequestStorageChange(_storages.current().id);
    }
}

void Torvo2Dlg::fillStorageMenu() {
    if (_storageMenu == nullptr) {
        return;
    }
    _storageMenu->clear();
    for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
        _storageMenu->addItem(QString::fromStdString(_storages.itemText(i, windowTexts())),
                              static_cast<int>(i));
    }
}

void Torvo2Dlg::retextStorageMenu() {
    if (_storageMenu == nullptr || !_storages.isMenuEnabled()) {
        return;
    }
    for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
        if (app::PopupMenuItem* item = _storageMenu->getItem(static_cast<int>(i), true)) {
            item->text = QString::fromStdString(_storages.itemText(i, windowTexts()));
        }
    }
}

void Torvo2Dlg::onPlaybackStorageChanged() {
    if (!_storages.empty() && _storageMenu != nullptr) {
        for (std::size_t i = 0; i < _storages.entries().size(); ++i) {
            if (app::PopupMenuItem* item = _storageMenu->getItem(static_cast<int>(i), true)) {
                item->flags = _storages.itemState(i);
            }
        }
    }
    for (Command command : kSearchButtons) {
        enableButton(cmd(command), true);
    }
    resetSearchPanels(false);
    for (int panel = kCalendarPanel; panel <= kTextInPanel; ++panel) {
        if (ISearchPanel* search = searchPanel(panel)) {
            search->enableReload();
        }
    }
    activateSearchPanel();
    if (_textInPanel) {
        _textInPanel->reset();
    }
    if (_control != nullptr) {
        _panelUpdates->updateTextInPanel(_control->Connected(_control->Camera()));
    }
}

void Torvo2Dlg::storageMenuCommand() {
    const app::ImageButton* storage = button(cmd(Command::storage));
    if (_storageMenu == nullptr || storage == nullptr || _control == nullptr) {
        return;
    }
    static constexpr int kMenuBelowRight = 0x11;
    const QPoint corner = storage->mapToGlobal(QPoint(storage->width(), storage->height()));
    const int chosen = _storageMenu->track(corner.x(), corner.y(), kMenuBelowRight);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= _storages.entries().size()) {
        return;
    }
    enablePlaybackButtons(false);
    for (Command command : kSearchButtons) {
        enableButton(cmd(command), false);
    }
    _storages.select(static_cast<std::size_t>(chosen));
    _control->RequestStorageChange(_storages.current().id);
}

// ---- the backup road

void Torvo2Dlg::backupCommand() {
    const app::ImageButton* backup = button(cmd(Command::backup));
    if (_saveMenu == nullptr || backup == nullptr) {
        return;
    }
    if (_textInPanel) {
        _textInPanel->setSuppressed(true);
    }
    static constexpr int kMenuBelowRight = 0x11;
    const QPoint corner = backup->mapToGlobal(QPoint(backup->width(), backup->height()));
    const int chosen = _saveMenu->track(corner.x(), corner.y(), kMenuBelowRight);
    if (chosen == kBackupKindMp4 || chosen == kBackupKindStorage) {
        startBackup(chosen);
    }
}

foundation::DateTime Torvo2Dlg::backupStartTime() const {
    const ISearchPanel* active = searchPanel(_playback.searchPanel());
    const foundation::DateTime current =
        active != nullptr ? active->getCurrentDateTime() : foundation::DateTime::unset();
    if (!current.time().isUnset()) {
        return current;
    }
    const foundation::DateTime now = foundation::DateTime::now();
    foundation::Date day = active != nullptr ? active->getSelectedDate() : foundation::Date::unset();
    if (day.isUnset()) {
        day = now.date();
    }
    return {day, now.time()};
}

void Torvo2Dlg::startBackup(int kind) {
    if (_control == nullptr) {
        return;
    }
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
    _loop.post(messageId(MainMessage::hideSearchPanels), kAllSearchPanels, 0);
    if (_savingDialog != nullptr) {
        _savingDialog->setKind(kind);
    }
    _control->StartBackup(backupTypeOfKind(kind), choice.path, *from, *to, choice.channelMask.value(),
                          choice.preview);
}

void Torvo2Dlg::onPlaybackBackupProgress(const BackupProgressNotice& notice) {
    // The sink's post is the one hop the control's thread needs: this runs on the UI thread after
    // StartBackup returned, in the order the control fired, so it does what +282 and +283 do
    // without posting them again behind whatever the loop holds by then.
    if (notice.percent == 0) {
        openSavingDialog();
    } else {
        showBackupPercent(notice.percent);
    }
}

void Torvo2Dlg::openSavingDialog() {
    if (_savingDialog != nullptr && !_savingDialog->isOpen()) {
        _savingDialog->runModal();
    }
}

void Torvo2Dlg::showBackupPercent(std::int32_t percent) {
    if (_savingDialog != nullptr && _savingDialog->isOpen()) {
        _savingDialog->setProgress(clampBackupPercent(percent));
    }
}

void Torvo2Dlg::onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                          std::int32_t result) {
    _loop.post(messageId(MainMessage::backupCompleted), result, 0);
}

void Torvo2Dlg::showBackupResult(std::int32_t result) {
    const BackupResultTexts shown = backupResultTexts(result);
    if (_savingDialog != nullptr && _savingDialog->isOpen()) {
        _savingDialog->finish(shown.secondKey, shown.completed, shown.resultKey);
        return;
    }
    // No saving dialog to show it in: a failure must not pass unseen.
    _seams.boxes.show(shown.completed ? MessageIcon::information : MessageIcon::error,
                      backupResultMessage(shown, windowTexts()), _programName, MessageButtons::ok);
}

bool Torvo2Dlg::runPlaybackMessage(MessageOperation operation, platform::UiMessage& message) {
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
            if (_control != nullptr) {
                _control->CancelBackup();
            }
            return true;
        default:
            return false;
    }
}

bool Torvo2Dlg::runPlaybackCommand(const CommandRoute& route) {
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

// ---- the answers to remote setup

void Torvo2Dlg::onSetupConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                 std::string_view /*siteID*/) {
    _remoteSetupBegun = true;
    app::SystemLogger::getInstance().log(app::SystemLog::kRemoteSetupBegin);
}

void Torvo2Dlg::onSetupDisconnected(std::string_view siteName, std::string_view /*address*/,
                                    std::string_view /*siteID*/, std::int32_t reason,
                                    std::int32_t /*error*/) {
    _remoteSetupOpen = false;
    if (_remoteSetupBegun) {
        _remoteSetupBegun = false;
        app::SystemLogger::getInstance().log(app::SystemLog::kRemoteSetupEnd);
    }
    if (_control == nullptr) {
        return;
    }
    if (isSetupDisconnectionShown(reason)) {
        const std::string text =
            std::string(siteName) + ": " + disconnectionReasonText(reason, windowTexts());
        logConnectionFailure(text, connectionFailureLevel(reason));
        showTimedMessage(text);
    }
    if ((userRights() & app::User::kRemoteSetup) != 0 && _setupMenu != nullptr) {
        if (app::PopupMenuItem* remoteSetup = _setupMenu->getItem(kRemoteSetupItem, true)) {
            remoteSetup->flags &= ~app::PopupMenuItem::disabled;
        }
    }
}

void Torvo2Dlg::onUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                       bool littleEndian) {
    if (_control == nullptr) {
        return;
    }
    if (const std::optional<std::string> path = _seams.files.openFile(upgradePackageChoice())) {
        _control->Upgrade(*path, packageCode, packageInfoLength, littleEndian);
    }
}

void Torvo2Dlg::onUpgradeFailed(std::int32_t reason, std::int32_t /*error*/) {
    if (_control == nullptr) {
        return;
    }
    _seams.boxes.show(MessageIcon::error, upgradeFailureText(reason, windowTexts()), _programName,
                      MessageButtons::ok);
    // A recorder whose upgrade failed may answer nothing more: the wait is bounded as every close's.
    _control->DisconnectSetup(true, kDisconnectWaitMs);
}

void Torvo2Dlg::onExportReceived(std::int16_t handle, std::int32_t fileType) {
    if (_control == nullptr) {
        return;
    }
    const std::optional<std::string> path = _seams.files.saveFile(exportChoice(fileType));
    _control->SetupExport(handle, path.has_value(), path.value_or(std::string()));
}

void Torvo2Dlg::onImportReceived(std::int16_t handle) {
    if (_control == nullptr) {
        return;
    }
    const std::optional<std::string> path = _seams.files.openFile(importChoice());
    _control->SetupImport(handle, path.has_value(), path.value_or(std::string()));
}

}  // namespace monitor
