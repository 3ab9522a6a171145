#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "control/Velmora.h"
#include "control/automation/Ref.h"
#include "foundation/DateTime.h"
#include "monitor/MainDispatch.h"
#include "monitor/MainMode.h"
#include "monitor/PlaybackContext.h"
#include "monitor/StorageChoice.h"
#include "seams/MainMessages.h"
#include "seams/PanelSlots.h"
#include "seams/SearchPanels.h"

namespace app {
class StringTable;
class SystemLogger;
}  // namespace app
namespace platform {
class IUiLoop;
struct UiMessage;
}  // namespace platform

namespace monitor {

class DialogHost;
class MessageBoxes;
struct BackupProgressNotice;
struct CameraTitleNotice;
struct PlayStartedNotice;

// What the playback road asks of the main window. Called on the UI thread only.
class IPlaybackRoadWindow {
public:
    virtual ~IPlaybackRoadWindow() = default;
    // The screen control; null before the start-up made it and after the teardown.
    virtual velmora::IVelmora* control() = 0;
    virtual MainMode mode() const = 0;
    // The text-in and map tool panels; null before the start-up made them.
    virtual ITextInPanel* textInPanel() = 0;
    virtual IGpsPanel* gpsPanel() = 0;
    virtual void setButtonEnabled(Command command, bool enabled) = 0;
    virtual void setButtonChecked(Command command, bool checked) = 0;
    virtual void setButtonVisible(Command command, bool visible) = 0;
    // The backup button, as far as the user's rights and the settings allow it.
    virtual void allowBackupButton(bool allowed) = 0;
    // The text-in panel's state for the current camera's session.
    virtual void updateTextInPanel(bool active) = 0;
    // The screen stops taking input and every search panel but this one is hidden.
    virtual void showOnlySearchPanel(int panel) = 0;
    // The storage button's menu: its items made anew, their texts or their states changed.
    virtual void setStorageMenu(const std::vector<std::string>& items) = 0;
    virtual void retextStorageMenu(const std::vector<std::string>& items) = 0;
    virtual void setStorageMenuStates(const std::vector<int>& states) = 0;
    // The menu of a button (storage or backup) below it; the item chosen, -1 for none.
    virtual int trackMenu(Command button) = 0;
    virtual std::unique_ptr<IGotoTimeDialog> makeGotoTimeDialog(const foundation::Date& day) = 0;
    // The window painted again.
    virtual void repaint() = 0;
    // The title of the window's boxes.
    virtual std::string_view boxTitle() const = 0;
    // The language's texts as the window shows them now, and the system log.
    virtual const app::StringTable& texts() const = 0;
    virtual app::SystemLogger& systemLog() = 0;
};

// What the playback road asks through besides the window; each must outlive the road.
struct PlaybackRoadSeams {
    MessageBoxes& boxes;
    DialogHost& dialogs;
    // The window's loop, to which the road posts the window's own messages.
    platform::IUiLoop& loop;
};

// The main window's playback road: the search panels' notices relayed to the control as its
// requests, the control's playback answers handed to the panels as plain values, the eleven
// playback buttons, the recorder's storage choice and the backup road. It owns the playback
// record (PlaybackContext), the search panels' interfaces and the saving dialog (whose widgets
// the window's factory made and Qt parents), the control's objects of the result rows, the
// recorder's storages and whether a play's begin is in the system log.
//
// Threads: every member runs on the UI thread; the control's media-thread events reach it
// through the event sink's posts.
class MainPlaybackRoad final {
public:
    MainPlaybackRoad(IPlaybackRoadWindow& window, PlaybackRoadSeams seams);
    MainPlaybackRoad(const MainPlaybackRoad&) = delete;
    MainPlaybackRoad& operator=(const MainPlaybackRoad&) = delete;

    // The panels and saving dialog the window made, once, at its start-up.
    void setPanels(HostedPanel<ICalendarSearchPanel> calendar, HostedPanel<IEventSearchPanel> event,
                   HostedPanel<ITextInSearchPanel> textIn, std::unique_ptr<ISavingDialog> saving);
    // The search panels' widgets, for the window's layout; null before setPanels.
    std::array<QWidget*, 3> searchPanelWidgets() const;
    // The panel of kCalendarPanel, kEventPanel or kTextInPanel; null for any other.
    ISearchPanel* searchPanel(int panel) const;
    // The event panel's cameras, before a session says how many its recorder has.
    void setEventCameraCount(int count);
    PlaybackContext& context() { return _playback; }
    const PlaybackContext& context() const { return _playback; }

    // A search panel's notice (ids 2304 to 2306) becomes its request of the control.
    void onSearchPanelNotify(int panelId, int code);
    // A search button: the play paused, the panel shown and its calendar asked for.
    void openSearchPanel(int panel);
    // Runs the playback buttons' state machine for command (4122 to 4132) and applies its result.
    void applyPlaybackCommand(std::uint32_t command);
    void pausePlayback();
    // The storage menu's texts in the language now shown.
    void retextStorageMenu();
    // False for an operation that is not the road's.
    bool runMessage(MessageOperation operation, const platform::UiMessage& message);
    bool runCommand(const CommandRoute& route);

    // The control's playback events, after the window's own bookkeeping of the session.
    void onConnected();
    void onDisconnected();
    void onSystemInfo(const velmora::ComObject& info);
    void onRecordingCalendar(const velmora::Variant& dates);
    void onRecordingTimeSlices(const velmora::Variant& timeSlices);
    void onRecordingSections(velmora::OleDate from, velmora::OleDate to, const velmora::Variant& sections);
    void onPaused(std::int32_t reason);
    void onEventCalendar(const velmora::Variant& dates);
    void onEventList(bool hasPrevious, bool hasNext, const velmora::Variant& events);
    void onTextInCalendar(const velmora::Variant& dates);
    void onTextInList(bool hasPrevious, bool hasNext, const velmora::Variant& items);
    void onTextIn(std::string_view text, bool transactionStart, bool transactionEnd);
    void onPlayStarted(const PlayStartedNotice& notice);
    void onCameraTitleChanged(const CameraTitleNotice& notice);
    void onStorageList(const velmora::Variant& storages);
    void onStorageChanged();
    void onBackupProgress(const BackupProgressNotice& notice);
    void onBackupCompleted(std::int32_t result);

private:
    void activateSearchPanel();
    void showSearchPanel();
    void resetSearchPanels(bool reloadEnabled);
    // The end of a play whose begin the system log holds.
    void endPlayLog();
    void requestPlay(std::int32_t type, foundation::Interval range, std::int32_t direction,
                     std::int32_t argument);
    void onCalendarPlay();
    void onCalendarGoToTime();
    void onCalendarDayChosen();
    void onEventSearch();
    void onTextInSearch();
    void onEventJump();
    void onTextInJump();
    template <class Panel>
    void dayListReceived(Panel* panel, int which, std::set<foundation::Date> days);
    void enablePlaybackButtons(bool enabled);
    void showPlayButtons(const PlayButtonsShown& shown);
    void restorePlainButtons();
    void fillStorageMenu();
    void storageMenuCommand();
    void backupCommand();
    void startBackup(int kind);
    foundation::DateTime backupStartTime() const;
    void openSavingDialog();
    void showBackupPercent(std::int32_t percent);
    void showBackupResult(std::int32_t result);
    void showBriefly(std::string_view key);

    IPlaybackRoadWindow& _window;
    PlaybackRoadSeams _seams;
    PlaybackContext _playback;
    HostedPanel<ICalendarSearchPanel> _calendarPanel;
    HostedPanel<IEventSearchPanel> _eventPanel;
    HostedPanel<ITextInSearchPanel> _textInSearchPanel;
    std::unique_ptr<ISavingDialog> _savingDialog;
    // The control's objects of the result rows handed to the panels, for the jumps.
    std::vector<velmora::Ref<velmora::ComObject>> _eventRows;
    std::vector<velmora::Ref<velmora::ComObject>> _textInRows;
    StorageChoice _storages;
    // The recorder's cameras, for the backup dialogs.
    int _backupCameraCount = 0;
    // A play's begin is in the system log and its end is not yet.
    bool _playLogged = false;
};

}  // namespace monitor
