#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Site.h"
#include "control/automation/Ref.h"
#include "monitor/ChildProcesses.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/ControlSettings.h"
#include "monitor/LoginPrompt.h"
#include "monitor/MainButtons.h"
#include "monitor/MainDispatch.h"
#include "monitor/MainEventSink.h"
#include "monitor/MainFrame.h"
#include "monitor/MainKeys.h"
#include "monitor/MainLayout.h"
#include "monitor/MainPlaybackRoad.h"
#include "monitor/MainSetupRoad.h"
#include "monitor/MainShutdown.h"
#include "monitor/ModeWindow.h"
#include "monitor/PlaybackContext.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"
#include "seams/PanelSlots.h"
#include "seams/SearchPanels.h"

namespace app {
class ConnectionAutoSiteItem;
class ConnectionCallbackItem;
class ConnectionFavoriteItem;
class ConnectionSiteCameraBase;
class ConnectionSiteItem;
class Favorite;
class ImageButton;
class Lnf;
class LnfStyle;
class MultiMonitor;
class PopupMenu;
}  // namespace app
namespace foundation {
class UniqueID;
}  // namespace foundation
namespace platform {
class Timer;
class WindowAlphaBlender;
}  // namespace platform
namespace velmora {
class ComObject;
class IVelmora;
struct VelmoraHostEnv;
}  // namespace velmora

class QDialog;

namespace monitor {

class AudioVolumeController;
class ConnectionDropTarget;
class DialogHost;
class EventPopuper;
class LiveSequencer;
class ReplicaDialog;
class FileChooser;
class IConnectionDropListener;
class ISettingsNotice;
class CommandLineConnect;
class LoginFlow;
class LoginPrompt;
class MainTables;
class MessageBoxes;
class PanelUpdates;
class QtDiscovery;
class SitePanel;
class UserRights;

// What the window asks through: its boxes, dialogs and login, the settings notice to the
// notification program, the screens, and the maker of its search panels and their dialogs.
// Each must outlive the window.
struct Torvo2Seams {
    MessageBoxes& boxes;
    FileChooser& files;
    DialogHost& dialogs;
    LoginPrompt& login;
    ISettingsNotice& notice;
    app::MultiMonitor& monitors;
    IPanelFactory& panels;
    // The text-in and map panels the window calls instead of its own, which it still makes and
    // lays out (tests). Null: its own.
    ITextInPanel* textInPanel = nullptr;
    IGpsPanel* gpsPanel = nullptr;
    // The blender of the windows the settings make translucent (the saving dialog the panel
    // factory makes takes the same one). Null: the process's own, the panel factory's default;
    // the control's pop-ups have the control library's own.
    platform::WindowAlphaBlender* blender = nullptr;
};

// The monitoring program's main window: a frameless top-level window laid out from the
// look-and-feel file, with its 55 owner-drawn buttons, the screen control hosted as its first
// child (its events reach the window through MainEventSink), and the panel and tree slots. It
// is the message handler of its UI loop; the control, and every widget, is touched on the UI
// thread only. initDialog runs the start-up in order; the owner then runs the event loop, and
// the window ends the program through endProgram.
class Torvo2Dlg final : public QWidget,
                        public IMainEventHandler,
                        public ISettingsWindow,
                        public IModeWindow,
                        public IDisconnectWindow,
                        private platform::IUiMessageHandler {
public:
    // The window's section of app.ini.
    static constexpr std::string_view kStartupSection = "TORVO2";

    // commandLine: the program's, read at start-up and by the login; loop: the window's UI loop,
    // whose handler the window becomes for its life.
    Torvo2Dlg(CommandLineInfo& commandLine, std::filesystem::path applicationFolder, Torvo2Seams seams,
              platform::IUiLoop& loop);
    ~Torvo2Dlg() override;
    Torvo2Dlg(const Torvo2Dlg&) = delete;
    Torvo2Dlg& operator=(const Torvo2Dlg&) = delete;

    // The start-up: services, tables and checks, then the buttons, the control and the other
    // children, the settings applied, the window sized, placed and shown, and the login posted.
    // False after a failure it reported (a fatal start-up error, a screen too small, no control);
    // the program then ends with a non-zero status.
    bool initDialog();

    // Ends the program with the status: the owner quits its event loop. Unset: QCoreApplication.
    std::function<void(int status)> endProgram;
    // Whether a termination signal waits that the event loop has not handled yet; the start-up
    // asks between its steps, so that a signal during it ends the program without the rest of
    // it. Unset: none.
    std::function<bool()> endPending;
    // Runs once the window has painted after each completed login turn that logged a user in,
    // for the owner's hooks (a grab of the window for tests). May be empty.
    std::function<void()> loggedIn;
    // Makes the screen control for the start-up; unset: the library's VelmoraCreateControl. A
    // control made here is released by the window's teardown like the library's.
    std::function<velmora::IVelmora*(velmora::VelmoraHostEnv& env)> makeControl;
    // Runs the window's own modal dialogs (the screenshot); unset: QDialog::exec.
    std::function<void(QDialog& dialog)> runModal;
    // What the screen shows under a rectangle, for the replica laid over the monitor while the
    // window mode changes; unset: the screen's own grab. Read by initDialog.
    std::function<QPixmap(const QRect& rect)> grabScreen;
    // The drives as the control numbers them, for the connection dialog's recorder disks;
    // unset: machineDrives().
    std::function<std::vector<std::string>()> listDrives;

    // The commands, as the buttons send them: each reaches the operation of its route.
    void onCommand(int command);
    // A private message, handled at once as a sent one would be.
    void handleMessage(platform::UiMessage& message) override;
    // A termination signal's end: the close without its question (audio state stored, every
    // connection closed), then the program ends with status 0. Called from any loop the window
    // runs (a box, a dialog, a pumped wait): every loop ends and the window's waits return.
    void closeOnSignal();
    // The status the program was asked to end with, once end ran (a signal, the close, the
    // login's quit); the owner answers it instead of entering its event loop when that came
    // during the start-up.
    std::optional<int> endRequested() const { return _endStatus; }
    // Stores a screen layout of 0 to 7 and shows it; any other index changes nothing (false).
    bool setLayout(int index);
    void setSitePanelVisible(bool visible);
    void setToolPanelVisible(bool visible);
    void setWindowMode(CommandLineInfo::WindowMode mode);
    void setConnectionState(ConnectionState state);
    // Places the buttons, panels and control for the window's size in one batch.
    void relayout();

    // For the owner and the tests.
    app::ImageButton* button(int command) const;
    std::size_t buttonCount() const;
    velmora::IVelmora* control() const { return _control; }
    QWidget* controlView() const { return _controlView; }
    bool initialised() const { return _initialised; }
    bool painted() const { return _painted; }
    int layoutIndex() const { return _layout.index(); }
    bool sitePanelVisible() const { return _sitePanelVisible; }
    bool toolPanelVisible() const { return _toolPanelVisible; }
    // The window's children in creation order, by object name.
    std::vector<std::string> childOrder() const;
    // The designed window: look-and-feel layout 1.
    Rect designed() const;
    // The frame's strip and sizing corner, as the look-and-feel sizes them.
    FrameHotAreas hotAreas() const;
    // The rate the bandwidth display shows, and the rectangle its timer repaints.
    double bandwidth() const { return _bandwidth; }
    QRect bandwidthArea() const;
    // Whether a move or resize of the window is under way, as the control was told.
    bool movingSizing() const { return _movingSizing; }
    // The camera sequencer, the event pop-up and the volume pop-up; null before the start-up
    // made them and after the teardown.
    LiveSequencer* sequencer() const { return _sequencer.get(); }
    EventPopuper* eventPopuper() const { return _eventPopuper.get(); }
    AudioVolumeController* volumePopup() const { return _volumePopup.get(); }
    // The setup button's menu: setup, remote setup.
    app::PopupMenu* setupMenu() const { return _setupMenu.get(); }
    // The jump the last playback request left for its session.
    const PlaybackContext& playbackContext() const { return _playbackRoad->context(); }
    // The Storage button's menu of the recorder's storages; null before the start-up.
    app::PopupMenu* storageMenu() const { return _storageMenu.get(); }
    // The save menu of the backup button.
    app::PopupMenu* saveMenu() const { return _saveMenu.get(); }

    // The playback road's events and commands (Torvo2DlgPlayback.cpp, MainPlaybackRoad).
    // Runs the playback buttons' state machine for command (4122 to 4132) and applies its result.
    void applyPlaybackCommand(std::uint32_t command);
    // Appends one object per local storage the control finds under path (empty: the raw disks).
    void getLocalStorageInfos(std::string_view path, std::vector<velmora::Ref<velmora::ComObject>>& list);
    void onPlaybackConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                             std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void onPlaybackDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    void onPlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, velmora::ComRemoteSystemInfo* info) override;
    void onPlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, const velmora::Variant& dates) override;
    void onPlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID,
                                              const velmora::Variant& timeSlices) override;
    void onPlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, velmora::OleDate from,
                                                velmora::OleDate to,
                                                const velmora::Variant& sections) override;
    void onPlaybackPaused(std::string_view siteName, std::string_view address, std::string_view siteID,
                          std::int32_t reason) override;
    void onPlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, const velmora::Variant& dates) override;
    void onPlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, bool hasPrevious, bool hasNext,
                                     const velmora::Variant& events) override;
    void onPlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, const velmora::Variant& dates) override;
    void onPlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, bool hasPrevious, bool hasNext,
                                      const velmora::Variant& items) override;
    void onPlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, std::int16_t camera,
                                       std::string_view sentence) override;
    void onPlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, std::int32_t result) override;
    void onPlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::string_view text, bool transactionStart,
                                  bool transactionEnd) override;
    void onSetupConnected(std::string_view siteName, std::string_view address,
                          std::string_view siteID) override;
    void onSetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                             std::int32_t reason, std::int32_t error) override;
    void onUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                bool littleEndian) override;
    void onUpgradeCompleted() override;
    void onUpgradeFailed(std::int32_t reason, std::int32_t error) override;
    void onPlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, const velmora::Variant& storages) override;
    void onPlaybackStorageChanged() override;
    void onExportReceived(std::int16_t handle, std::int32_t fileType) override;
    void onImportReceived(std::int16_t handle) override;
    void onPlaybackPlayStarted(const PlayStartedNotice& notice) override;
    void onPlaybackCameraTitleChanged(const CameraTitleNotice& notice) override;
    void onPlaybackBackupProgress(const BackupProgressNotice& notice) override;

    // The screen's and the live sessions' events (Torvo2DlgLive.cpp).
    void onCameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void onCameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void onCameraChanged(std::int16_t prevCamera, std::int16_t newCamera) override;
    void onLayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) override;
    void onLiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                         std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void onLiveDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                            std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    void onLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, velmora::ComRemoteSystemInfo* info) override;
    void onLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, const velmora::Variant& infos) override;
    void onLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, std::int16_t camera,
                                   std::string_view title) override;
    void onLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::int16_t camera,
                                    std::int32_t status) override;
    void onLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::int16_t camera,
                                    std::int32_t covertLevel) override;
    void onLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int16_t camera,
                                          bool available) override;
    void onLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera,
                                            bool available) override;
    void onLiveVoiceTransmissionReady() override;
    void onLiveVoiceTransmissionStopped(std::int32_t reason) override;
    // The tree of a tab (0 sites, 1 favorites, 2 discovered), and recorder discovery; null
    // before the start-up made them.
    QWidget* tree(int tab) const { return _trees.at(static_cast<std::size_t>(tab)); }
    QtDiscovery* discovery() const { return _discovery.get(); }

    // IModeWindow
    void setButtonEnabled(Command command, bool enabled) override;
    void setButtonChecked(Command command, bool checked) override;
    void setButtonVisible(Command command, bool visible) override;
    void sendCommand(Command command) override;
    int selectedToolTab() const override { return _toolTab; }
    void redrawNow() override;
    bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) override;
    void launchSecondaryMonitorProcess() override;
    // Waits at most kDisconnectWaitMs for the recorder's close; the screen goes at once.
    void endRemoteSetup() override;
    // From the remote setup's connect until the control reports its end.
    bool remoteSetupOpen() const { return _setupRoad->isOpen(); }

    // IDisconnectWindow
    void beginBusy() override;
    void endBusy() override;
    ConnectionState connectionState() const override { return _connectionState; }

    // ISettingsWindow
    void reapplyPanels() override;
    void showVolumeButtons(bool muted) override;
    void setEventPopupPeriod(int milliseconds) override;
    void setBlenderAlpha(int alpha) override;
    void relayoutScreen() override;
    void invalidate() override;
    bool sequencerRunning() const override;
    void stopSequencer() override;
    void setSequenceButtonEnabled(bool enabled) override;
    int storedSequenceSteps() override;
    std::uint32_t userRights() const override;
    void updateTreeButtons() override;
    void updatePtzPanel(bool available) override;
    void uncheckVoiceButton() override;
    void setVoiceButtonEnabled(bool enabled) override;
    void setBackupButtonEnabled(bool enabled) override;
    void setSetupMenuItems(bool setup, bool remoteSetup) override;
    std::uint32_t languageId() const override;
    void applyLanguageTexts() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Start-up steps.
    void openServices();
    bool checkScreen();
    void styleTooltips();
    void createButtons();
    bool createChildren();
    bool createControl();
    void createPanels();
    void sizeAndPlace();
    void applyStartState();

    void createRoads();
    // The pickers of recorders: discovery, the drop target on the control's view, the trees.
    void startDiscovery();
    void registerDropTarget();
    void createTrees(const Rect& at);
    void endPickers(MainTeardown& teardown);
    void moveToSecondaryScreen();
    void onLogin();
    void end(int status);
    // A signal during the start-up: nothing is open to close yet, so the program ends (status 0)
    // at this step instead of after the rest of the start-up. True then.
    bool endedDuringStartup();
    // waitUntil over the window's loop, ending early (false) once the program ends.
    bool pumpedWait(const std::function<bool()>& condition, std::uint32_t timeoutMs);
    // The union of the monitors.
    Rect virtualDesktop() const;
    void closeCommand();
    MainClose mainClose();
    void teardown();

    // The routes' operations.
    void runMessage(MessageOperation operation, platform::UiMessage& message);
    void runCommand(const CommandRoute& route);
    void hideSearchPanels(std::uint32_t panels);
    void relayPtzCommand(std::uint32_t command, const std::string* label);
    void readPtzPresetLabels();
    void stepPage(int step);
    void disconnectCommand();
    void toggleSequence();
    void openVolumePopup();
    void screenshotCommand();
    // The setup menu's entries, by index.
    static constexpr int kSetupItem = MainSetupRoad::kSetupItem;
    static constexpr int kRemoteSetupItem = MainSetupRoad::kRemoteSetupItem;
    void setupMenuCommand();
    // The connection dialog of the mode, handing its choice to this window's connect road.
    void runConnectionDialog(int mode);
    void applyMinimumSize();
    // The look the window's popup menus share: colours 115-123 and the current font set's two fonts.
    app::LnfStyle popupMenuStyle() const;

    // The live road (MainLiveRoad, reached through LiveRoadSeams in Torvo2DlgLive.cpp): the
    // connection requests, the DVR status and pop-up requests; false for an operation that is
    // not the road's.
    class LiveRoadSeams;
    void makeLiveRoad();
    bool runLiveMessage(MessageOperation operation, platform::UiMessage& message);
    // What the playback and setup roads ask of the live road.
    void connectSetupSite(app::Site site);
    void takeSystemInfo(std::string_view siteID);
    void forgetSystemInfo(std::string_view siteID);
    void setSiteMask(std::string_view siteId, std::uint32_t siteData, std::uint32_t mask, bool dropLogin);
    void reportDisconnection(std::string_view siteName, std::string_view address, std::int32_t reason,
                             std::int32_t error);
    void askLoginAgain(std::string_view siteId, bool live);
    void showTimedMessage(const std::string& text);

    // The playback road's panels (Torvo2DlgPlayback.cpp): made by the panel factory as the
    // window's children, held by the road.
    void createSearchPanels();
    std::array<QWidget*, 3> searchPanelWidgets() const;
    void updatePageButtons();
    bool onLiveTimer(int qtTimerId);

    // The frame: its painting, and moving and sizing by its strip and corner.
    void paintFrame(QPainter& painter);
    void paintBandwidth(QPainter& painter);
    void onBandwidthTimer();
    void startMovingSizing();
    void endMovingSizing();
    void movedOrSized();

    // The current widths of the panels: their look-and-feel widths while shown, else 0.
    LayoutFrame layoutFrame() const;
    std::vector<ButtonGeometry> buttonGeometry() const;
    std::vector<ButtonGeometry> _buttonGeometry;  // buttonGeometry(), kept from the first relayout
    void placeScreen(const LayoutFrame& frame);
    // Grows the window, or its restored rectangle while maximised, for a side panel of the width
    // shown, or gives back what showing it added (grownBy) for one hidden, then lays the children
    // out again. A panel shown or hidden again as it is leaves the rectangle alone.
    struct PanelResize;
    void resizeForPanel(bool visible, bool changed, int width, int& grownBy, const PanelResize& resize);
    void selectTreeTab(int tab);
    void selectToolTab(int tab);
    void showButton(int command, bool shown);
    void enableButton(int command, bool enabled);
    void checkButton(int command, bool checked);
    QString text(std::string_view key) const;

    // VelmoraHostEnv's callbacks.
    static void hostMessageBox(void* context, const char* text, const char* title, int icon);
    static void hostQuit(void* context, int exitCode);

    CommandLineInfo& _commandLine;
    std::filesystem::path _applicationFolder;
    Torvo2Seams _seams;
    platform::IUiLoop& _loop;
    MainEventSink _sink{*this, _loop};
    std::string _programName;
    const app::Lnf* _lnf = nullptr;

    std::unique_ptr<MainTables> _tables;
    ChildProcesses _children;
    velmora::IVelmora* _control = nullptr;  // released by the teardown
    QWidget* _controlView = nullptr;        // the control's, a child of the window
    std::unique_ptr<ControlSettings> _settings;
    std::unique_ptr<PanelUpdates> _panelUpdates;
    std::unique_ptr<SitePanel> _sitePanel;
    std::unique_ptr<CommandLineConnect> _connect;
    std::unique_ptr<UserRights> _rights;
    std::unique_ptr<Disconnector> _disconnector;
    std::unique_ptr<LoginFlow> _login;
    std::unique_ptr<LiveSequencer> _sequencer;
    std::unique_ptr<EventPopuper> _eventPopuper;
    // The live road with its seams, and the window's timer of a missing sequenced site's pause.
    std::unique_ptr<LiveRoadSeams> _live;
    std::unique_ptr<platform::Timer> _sequenceSiteTimer;
    // The setup road, reaching the window through its adapter.
    class SetupWindow;
    std::unique_ptr<SetupWindow> _setupWindow;
    std::unique_ptr<MainSetupRoad> _setupRoad;
    int _previousLayout = 3;
    // The playback road (with its search panels and saving dialog), reaching the window through
    // its adapter.
    class PlaybackWindow;
    std::unique_ptr<PlaybackWindow> _playbackWindow;
    std::unique_ptr<MainPlaybackRoad> _playbackRoad;
    // Children of the window, released by the teardown before the settings they report to.
    std::unique_ptr<AudioVolumeController> _volumePopup;
    std::unique_ptr<ReplicaDialog> _replica;
    std::unique_ptr<QtDiscovery> _discovery;
    std::unique_ptr<IConnectionDropListener> _dropRelay;
    std::unique_ptr<ConnectionDropTarget> _dropTarget;

    // Children of the window in the table's order; null for the command without a button.
    std::array<app::ImageButton*, kCommandCount> _buttons{};
    // The buttons whose tooltip follows the language: command and key.
    std::vector<std::pair<int, std::string_view>> _tooltipKeys;
    std::unique_ptr<app::PopupMenu> _setupMenu;
    std::unique_ptr<app::PopupMenu> _saveMenu;
    std::unique_ptr<app::PopupMenu> _storageMenu;

    // The slots of the trees and tool panels.
    std::array<QWidget*, 3> _trees{};       // sites, favorites, discovered, children
    std::array<QWidget*, 4> _toolPanels{};  // DVR status, PTZ, text-in, map
    HostedPanel<ISiteTree> _siteTree;
    HostedPanel<IFavoriteTree> _favoriteTree;
    HostedPanel<IDiscoveredTree> _discoveredTree;
    HostedPanel<IDvrPanel> _dvrPanel;
    HostedPanel<IPtzPanel> _ptzPanel;
    HostedPanel<ITextInPanel> _textInPanel;
    HostedPanel<IGpsPanel> _gpsPanel;
    // The children that paint into the frame, and those left out of it that paint themselves.
    std::vector<QWidget*> _framePainted;
    std::vector<QWidget*> _selfPainted;

    ScreenLayoutChoice _layout;
    bool _sitePanelVisible = false;
    bool _toolPanelVisible = false;
    // The width each panel's showing added to the window; less than the panel's when the monitor
    // held no more.
    int _sitePanelGrowth = 0;
    int _toolPanelGrowth = 0;
    int _treeTab = 0;
    int _toolTab = 0;
    bool _aspectRatio = true;
    ConnectionState _connectionState = ConnectionState::disconnected;
    // The maximised window's restored rectangle (Qt's normalGeometry cannot be written).
    Rect _restored;
    platform::WindowAlphaBlender& _blender;

    // The frame.
    double _bandwidth = 0.0;
    Point _bandwidthImage;
    Rect _bandwidthText;
    std::unique_ptr<platform::Timer> _bandwidthTimer;
    MainKeyFilter _keys;
    bool _loggedIn = false;
    // A drag of the strip or the corner: the system's, or by hand where the system declined.
    enum class Drag { none, system, manualMove, manualResize };
    Drag _drag = Drag::none;
    QPoint _dragStart;  // the mouse, global
    QRect _dragWindow;  // the window's geometry at the press
    bool _movingSizing = false;
    std::unique_ptr<platform::Timer> _moveEndTimer;

    bool _servicesOpen = false;
    bool _busy = false;
    bool _initialised = false;
    bool _painted = false;
    bool _tornDown = false;
    std::optional<int> _endStatus;
};

}  // namespace monitor
