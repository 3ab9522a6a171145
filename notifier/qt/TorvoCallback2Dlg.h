#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"
#include "notifier/CallbackEventList.h"
#include "notifier/CallbackListener.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackServer.h"
#include "notifier/CallbackSettings.h"
#include "notifier/EventArrival.h"
#include "notifier/EventInbox.h"
#include "notifier/LaunchCommand.h"
#include "notifier/NotifierErrorState.h"
#include "notifier/NotifierSettings.h"
#include "notifier/qt/CallbackListRows.h"
#include "notifier/qt/NotifierServices.h"
#include "platform/UiLoop.h"

namespace app {
class ImageButton;
class ListBox;
class Lnf;
class Setup;
class StringTable;
}  // namespace app

namespace foundation {
class Logger;
}

namespace notifier {

// What the window works with. Every reference must outlive the window.
struct TorvoCallback2Parts {
    app::Setup& setup;
    // The event log, opened on first use; a failed open throws DatabaseException and is tried
    // again at the next batch.
    std::function<foundation::Logger&()> log;
    const app::StringTable& texts;  // the current language's, reloaded in place
    const app::Lnf* lnf = nullptr;  // null: no images; the window still works
    NotifierPrompts& prompts;
    ProgramLauncher& launcher;
    EventSound& sound;
    NotifierTray* tray = nullptr;  // made by the window's owner once the window exists
    std::filesystem::path applicationFolder;
    std::string programName;     // the edition's, caption of every box
    std::string monitorProgram;  // the monitoring program's executable
    // Hooks the window calls: the auto-run entry made or removed, a language to apply to the
    // texts and fonts, and the two modal dialogs (Log, Setup).
    std::function<void(bool)> applyAutoRun;
    std::function<void(int)> applyLanguage;
    std::function<void()> openLog;
    std::function<void()> openSetup;
    // Where the receiver binds, in network order; the loopback address in tests.
    std::uint32_t bindAddress = 0;
    // The local date and time now, read once at start-up for the log viewer's first bounds;
    // empty: the system's clock.
    std::function<foundation::DateTime()> now;
};

// The notification program's window: a frameless top-level window that draws its frame from
// look-and-feel images, lists every arriving event at the top of a list of at most 1000 rows,
// logs it, plays the event sound, announces it while hidden or minimised, and starts the
// monitoring program for the selected row. It lives in the tray: it hides there, opens from
// there, and closes only after the operator confirms. Without a tray it is minimised instead
// of hidden, so that it always stays in the task list.
//
// The receiver's thread reaches the window only through the inbox (onCallback) and a posted
// message (onError); everything else runs on the window's thread.
class TorvoCallback2Dlg : public QWidget,
                          public CallbackListener,
                          public ISetupDlgHost,
                          private platform::IUiMessageHandler {
public:
    // Window messages: 101 settings changed (lParam the group flags) and 0x8001 show yourself,
    // both sent by the message channel (platform/ProgramChannel.h); 102 events wait in the
    // inbox; 103 a receiver error (posted by onError).
    static constexpr std::uint32_t kSettingsChanged = 101;
    static constexpr std::uint32_t kEventsWaiting = 102;
    static constexpr std::uint32_t kReceiverError = 103;

    // Commands of the nine buttons and of the tray menu.
    enum Command : int {
        kToTray = 4096,
        kMaximise = 4097,
        kRestore = 4098,
        kClose = 4099,
        kLive = 4100,
        kPlayback = 4101,
        kClear = 4102,
        kLog = 4103,
        kSetup = 4104,
        kMenuOpen = 32771,
        kMenuClose = 32772,
    };
    static constexpr int kListId = 1025;
    // The dialog resource's size, 320 by 200 dialog units at 6 by 13 base units.
    static constexpr int kResourceWidth = 480;
    static constexpr int kResourceHeight = 325;
    // Turns of the inbox start at least this far apart unless a full turn's events wait, so a
    // flood is logged in few large transactions and the list repainted a few times a second; a
    // lone event is taken at once.
    static constexpr std::chrono::milliseconds kDrainSpacing{50};
    // Painting the list's rows (their text layout above all) costs more than logging the events
    // of a turn: while turns follow each other the list is repainted at most this often, and at
    // once after a quiet spell.
    static constexpr std::chrono::milliseconds kRepaintSpacing{100};

    TorvoCallback2Dlg(TorvoCallback2Parts parts, platform::IUiLoop& loop);
    ~TorvoCallback2Dlg() override;

    // The start-up after the services are up: buttons and list, all settings, the tray's
    // handlers, and the log viewer's bounds from today at 00:00:00 to now. The owner then
    // sizes the window, starts the receiver and shows the window.
    void initDialog();
    // The receiver on the configured port; a port that cannot be bound enters the error state.
    void startReceiver();
    // Window mode 2, 3, 4 or any other, as the command line gave it.
    void applyWindowMode(int mode);

    // The commands, as the buttons and the tray menu run them.
    void onCommand(int id);
    void open();
    // Asks "IDS_CONFIRM_CLOSE" and, on Yes, ends the program through closeRequested.
    void requestClose();
    void clearRows();
    void launch(LaunchService service);
    void showWindowMode(Qt::WindowStates state);
    // Settings changed in the store: flags as the monitoring program sends them.
    void onSettingsChanged(int flags);
    // Another start of the program asked the window to show itself: shown normally and
    // raised, from the tray or the task list alike.
    void showRequested();

    // The first steps of the end, in the order the program's end runs them: the receiver
    // stopped and its socket closed; then what the inbox still held logged; then (after the
    // owner stopped the channel) the tray icon removed and the rows cleared.
    void stopReceiver();
    void flushInbox();
    void removeTray();

    // ISetupDlgHost: what the setup dialog's OK needs of the window.
    int receiverPort() const override { return _settings.port; }
    void restartReceiver(int port) override;
    void reportFailure(const std::string& text) override;

    // CallbackListener, on the receiver's thread.
    void onCallback(const CallbackEventInfo& event) override;
    void onError(const network::SocketException& error) override;

    // The two modal dialogs, which need the window as their parent.
    void setDialogHooks(std::function<void()> openLog, std::function<void()> openSetup) {
        _parts.openLog = std::move(openLog);
        _parts.openSetup = std::move(openSetup);
    }

    // Called when the operator confirmed Close; the owner ends the program.
    std::function<void()> closeRequested;

    // For the tests and the program's owner.
    bool visibilityFlag() const { return _visible; }
    bool closingFlag() const { return _closing; }
    bool initialised() const { return _initialised; }
    // The list shows these rows, row for row.
    const CallbackEventList& rows() const { return _rows; }
    app::ListBox* list() const { return _list; }
    app::ImageButton* button(int command) const;
    const NotifierErrorState& errorState() const { return _errors; }
    const NotifierSettings& settings() const { return _settings; }
    CallbackServer& server() { return _server; }
    EventInbox& inbox() { return _inbox; }
    const QIcon& windowIconImage() const { return _icon; }
    // The title without the error suffix.
    QString programName() const { return QString::fromStdString(_parts.programName); }
    // The design size: look-and-feel layout 1, or the dialog resource's without one.
    QSize designSize() const;

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleMessage(platform::UiMessage& message) override;
    void scheduleDrain();
    void drainInbox();
    // Shows the rows a turn added and what they pushed out.
    void showAddedRows();
    // Gives the list the rows' number and selection, then repaints the rows on screen when a
    // repaint is due, else schedules it.
    void syncList();
    void repaintList();
    // One transaction; an empty batch logs nothing.
    void logBatch(std::span<const CallbackLog> logs);
    void readSettings(int flags);
    void openReceiver();
    void restartReceiver();
    void checkBound();
    void setColumnTitles();
    void createButtons();
    void createList();
    void placeChildren();
    void updateTitle();
    // Where a tray icon can bring a hidden window back.
    bool trayAvailable() const;
    // Neither hidden nor minimised: events arriving otherwise are announced.
    bool onScreen() const;
    void announce(const QString& title, const QString& text);
    void startDrag();
    QString text(std::string_view key) const;
    const QImage* image(int id) const;

    TorvoCallback2Parts _parts;
    platform::IUiLoop& _loop;
    CallbackServer _server;
    EventInbox _inbox;
    CallbackEventList _rows;
    EventArrival _arrival{_rows, _parts.texts};
    NotifierErrorState _errors;
    NotifierSettings _settings;
    QIcon _icon;
    QFont _listFont;
    std::array<app::ImageButton*, 9> _buttons{};  // children of the window, in painting order
    app::ListBox* _list = nullptr;                // child of the window
    QTimer _bindWatch;                            // while unbound: looks for the retried bind
    // Each drain of the inbox runs from this timer rather than straight from message 102: while
    // each drain posted the next one, Qt's loop kept delivering posted messages and the
    // window's timers hardly ran for as long as a flood lasted (a 1 ms timer five times in five
    // seconds). From a timer, a turn waits behind the other timers that are due.
    QTimer _drainTurn;
    std::chrono::steady_clock::time_point _lastDrain;
    // The list's rows are owner data: a turn that replaces every row costs the texts and paint
    // of the rows on screen, not a list item each, so the list follows every turn, and what it
    // paints is the rows as they stand.
    CallbackListRows _listRows{_rows};
    QTimer _repaintTurn;
    std::chrono::steady_clock::time_point _lastRepaint;
    bool _syncing = false;  // the list's own selection notices are not the operator's
    QPoint _dragStart;
    bool _dragArmed = false;
    bool _visible = true;
    bool _initialised = false;
    bool _closing = false;
    bool _receiverStarted = false;
};

}  // namespace notifier
