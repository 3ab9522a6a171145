/*
 * Runs the notification window: events pushed by the receiver's thread wait in an inbox, and the
 * window's thread drains them in timed turns into the list, the sound, a balloon and the log.
 * onCallback and onError touch just the inbox and the loop, and handleMessage picks their news up
 * on the window's thread. The row store holds the selection, which syncList carries to the list
 * while _syncing mutes the list's own notices. initDialog must run before startReceiver, since a
 * drain uses the buttons and the list it makes. At the end stopReceiver comes before flushInbox,
 * so that what still waits reaches the log.
 */
#include "notifier/qt/TorvoCallback2Dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <utility>

#include "app/AppConstants.h"
#include "app/ConnectionItem.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ConnectionDrag.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/Fonts.h"
#include "app/ui/Lists.h"
#include "foundation/DatabaseException.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "foundation/logging/Logger.h"
#include "foundation/thread/Clock.h"
#include "network/socket/SocketException.h"
#include "notifier/CallbackDrag.h"
#include "notifier/CallbackEventRow.h"
#include "notifier/CallbackEventType.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackLogSearch.h"
#include "notifier/EventArrival.h"
#include "notifier/FrameGeometry.h"
#include "platform/ProgramChannel.h"

namespace notifier {

namespace {

// The nine buttons: command, layout and the images of states 0 to 3, in painting order.
struct ButtonSpec {
    int command;
    int layout;
    // Indexed by visual state in createButtons.
    std::array<int, 4> images;
};
// _buttons holds the created buttons under the same indexes, so button() can search this table for
// a command and answer the pointer at that place.
constexpr std::array<ButtonSpec, 9> kButtons{{
    {TorvoCallback2Dlg::kToTray, 102, {409, 408, 410, 411}},
    {TorvoCallback2Dlg::kMaximise, 101, {405, 404, 406, 407}},
    {TorvoCallback2Dlg::kRestore, 103, {413, 412, 414, 415}},
    {TorvoCallback2Dlg::kClose, 100, {401, 400, 402, 403}},
    {TorvoCallback2Dlg::kLive, 200, {101, 100, 102, 103}},
    {TorvoCallback2Dlg::kPlayback, 201, {105, 104, 106, 107}},
    {TorvoCallback2Dlg::kClear, 202, {109, 108, 110, 111}},
    {TorvoCallback2Dlg::kLog, 203, {113, 112, 114, 115}},
    {TorvoCallback2Dlg::kSetup, 204, {117, 116, 118, 119}},
}};

// The list's columns: title key (empty: the date and time pair) and width in pixels.
struct WindowColumn {
    std::string_view key;
    int width;
};
constexpr std::array<WindowColumn, 5> kWindowColumns{{
    {"IDS_ADDRESS", 130},
    {"IDS_DVR_NAME", 150},
    {"", 160},
    {"IDS_EVENT_TYPE", 118},
    {"IDS_TITLE", 150},
}};

// The list's box before the first placement. It agrees with the margins in placeChildren: 782 is
// 800 - 18 and 525 is 603 - 78.
constexpr int kListX = 9;
constexpr int kListY = 29;
constexpr int kListWidth = 782;
constexpr int kListHeight = 525;
// Frame images: corners and edges, clockwise from the top-left.
namespace frame_ids = app::lnf_ids::callback_images;
constexpr int kTopLeft = frame_ids::kFrameFirst;
constexpr int kTop = frame_ids::kFrameFirst + 1;
constexpr int kTopRight = frame_ids::kFrameFirst + 2;
constexpr int kLeft = frame_ids::kFrameFirst + 3;
constexpr int kRight = frame_ids::kFrameFirst + 4;
constexpr int kBottomLeft = frame_ids::kFrameFirst + 5;
constexpr int kBottom = frame_ids::kFrameFirst + 6;
constexpr int kBottomRight = frame_ids::kFrameFirst + 7;

// A missing image counts as size 0, so without a look the frame has no thickness and the caption
// strip no height.
int imageHeight(const QImage* image) {
    return image != nullptr ? image->height() : 0;
}
int imageWidth(const QImage* image) {
    return image != nullptr ? image->width() : 0;
}

// A receiver error as the window's thread sees it.
struct ReceiverError {
    // A copy of the message, because the exception itself belongs to the receiver's thread and may
    // be gone when the window reads this.
    std::string reason;
};

}  // namespace

TorvoCallback2Dlg::TorvoCallback2Dlg(TorvoCallback2Parts parts, platform::IUiLoop& loop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      _parts(std::move(parts)),
      _loop(loop),
      _server(_parts.bindAddress != 0 ? _parts.bindAddress : htonl(INADDR_ANY)),
      _inbox([this] { _loop.post(kEventsWaiting, 0, 0); }) {
    // From here the loop hands its messages to handleMessage; the destructor takes the handler
    // away again.
    _loop.setHandler(this);
    // The window's owner deletes it, so closing must not.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(programName());
    resize(kResourceWidth, kResourceHeight);
    // Once a second while a bind failure stands; checkBound stops it when the socket is bound.
    _bindWatch.setInterval(1000);
    connect(&_bindWatch, &QTimer::timeout, this, [this] { checkBound(); });
    _drainTurn.setSingleShot(true);
    _drainTurn.setTimerType(Qt::PreciseTimer);
    connect(&_drainTurn, &QTimer::timeout, this, [this] { drainInbox(); });
    _repaintTurn.setSingleShot(true);
    _repaintTurn.setTimerType(Qt::PreciseTimer);
    connect(&_repaintTurn, &QTimer::timeout, this, [this] { repaintList(); });
}

TorvoCallback2Dlg::~TorvoCallback2Dlg() {
    // The owner normally ran these in the program's order; they are idempotent.
    stopReceiver();
    flushInbox();
    // A message still queued must not reach a window that is being destroyed.
    _loop.setHandler(nullptr);
    // The list, a child, outlives the rows it reads; its last layout passes read nothing.
    if (_list != nullptr) {
        _list->setOwnerData(nullptr);
    }
}

QString TorvoCallback2Dlg::text(std::string_view key) const {
    return QString::fromStdString(_parts.texts.getString(key));
}

// Null without a look, so each caller has to cope with a missing picture.
const QImage* TorvoCallback2Dlg::image(int id) const {
    return _parts.lnf != nullptr ? _parts.lnf->getImage(id) : nullptr;
}

// The look's window layout counts only with a positive width and height; otherwise the built-in
// size is used.
QSize TorvoCallback2Dlg::designSize() const {
    if (_parts.lnf != nullptr && _parts.lnf->hasLayout(app::lnf_ids::callback_layouts::kWindow)) {
        const app::LnfLayout design = _parts.lnf->getLayout(app::lnf_ids::callback_layouts::kWindow);
        if (design.width > 0 && design.height > 0) {
            return {design.width, design.height};
        }
    }
    return {kResourceWidth, kResourceHeight};
}

// Null for a command outside the table, and for each command until createButtons has run.
app::ImageButton* TorvoCallback2Dlg::button(int command) const {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (kButtons[i].command == command) {
            return _buttons[i];
        }
    }
    return nullptr;
}

void TorvoCallback2Dlg::initDialog() {
    const QImage* iconImage = image(app::lnf_ids::callback_images::kIcon);
    if (iconImage != nullptr && !iconImage->isNull()) {
        _icon = QIcon(QPixmap::fromImage(*iconImage));
        setWindowIcon(_icon);
    }
    LogSearchBounds::getInstance().setUp(_parts.now ? _parts.now() : foundation::DateTime::now());
    createButtons();
    createList();
    // -1 has all bits set, so every group of settings is read and applied. It comes after
    // createList, whose rows take their wording from it.
    readSettings(-1);
    if (_parts.tray != nullptr) {
        _parts.tray->onOpen = [this] { open(); };
        _parts.tray->onClose = [this] { requestClose(); };
        // The tray menu stays shut while the close question is open.
        _parts.tray->menuAllowed = [this] { return !_closing; };
    }
    // Resize events before this point place nothing, as resizeEvent checks the flag. The placement
    // they skipped is made up for just below.
    _initialised = true;
    setMinimumSize(designSize());
    placeChildren();
    updateTitle();
}

void TorvoCallback2Dlg::startReceiver() {
    openReceiver();
}

void TorvoCallback2Dlg::createButtons() {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        app::LnfStyle style;
        for (int state = 0; state < app::kVisualStateCount; ++state) {
            style.image(state) = image(kButtons[i].images[static_cast<std::size_t>(state)]);
        }
        auto* created = new app::ImageButton();  // owned by the window once created
        created->create(0, 0, this, kButtons[i].command, style);
        _buttons[i] = created;
    }
    // Live and Playback act on the selected row, and there is none yet. Restore appears only while
    // the window is maximised.
    button(kLive)->setEnabled(false);
    button(kPlayback)->setEnabled(false);
    button(kRestore)->hide();
}

void TorvoCallback2Dlg::createList() {
    const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts();
    // The font is copied into a member because the styles below take its address.
    _listFont = fonts != nullptr && fonts->font(0) != nullptr ? *fonts->font(0) : font();
    const auto color = [this](int id) -> std::uint32_t {
        return _parts.lnf != nullptr ? _parts.lnf->getColor(id) : 0xFF000000u;
    };
    app::LnfStyle style;
    // Style key n takes the look's colour n + 1, so keys 0 to 5 read colours 1 to 6.
    for (int key = 0; key <= 5; ++key) {
        style.color(key) = color(key + 1);
    }
    // Without a look the lambda answers opaque black for each colour; these three are replaced so
    // that the list does not come out black on black.
    if (_parts.lnf == nullptr) {
        style.color(0) = 0xFFFFFFFF;
        style.color(2) = 0xFF3070C0;
        style.color(3) = 0xFFFFFFFF;
    }
    style.font(6) = &_listFont;
    app::LnfStyle header;
    header.font(4) = &_listFont;
    header.color(5) = color(10);
    // Position in these arrays is the style key, so their order matters and not the numbers'
    // sequence: header key 2 gets image 300.
    const std::array<int, 4> headerImages = {301, 302, 300, 303};
    for (int key = 0; key < 4; ++key) {
        header.image(key) = image(headerImages[static_cast<std::size_t>(key)]);
    }
    app::LnfStyle vertical;
    const std::array<int, 14> verticalImages = {225, 222, 221, 223, 224, 215, 214,
                                                216, 213, 217, 218, 220, 219, 226};
    for (int key = 0; key < 14; ++key) {
        vertical.image(key) = image(verticalImages[static_cast<std::size_t>(key)]);
    }
    app::LnfStyle horizontal;
    const std::array<int, 13> horizontalImages = {212, 201, 202, 203, 200, 205, 204,
                                                  206, 207, 208, 209, 211, 210};
    for (int key = 0; key < 13; ++key) {
        horizontal.image(key) = image(horizontalImages[static_cast<std::size_t>(key)]);
    }
    _list = new app::ListBox();  // owned by the window once created
    const bool skinned = _parts.lnf != nullptr;
    _list->create(kListX, kListY, kListWidth, kListHeight, this, kListId, 0, style, &header,
                  skinned ? &vertical : nullptr, skinned ? &horizontal : nullptr);
    _list->setSmallImageList(_parts.lnf != nullptr
                                 ? _parts.lnf->getImageList(app::lnf_ids::callback_image_lists::kEventTypes)
                                 : nullptr);
    // The list stores no rows of its own: it reads them from _listRows, and syncList tells it just
    // the count.
    _list->setOwnerData(&_listRows);
    for (std::size_t column = 0; column < kWindowColumns.size(); ++column) {
        _list->insertColumn(static_cast<int>(column), QString(), kWindowColumns[column].width);
    }
    setColumnTitles();
    // Mouse events arrive at the viewport, keys at the list itself, so eventFilter has to watch
    // both.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
}

void TorvoCallback2Dlg::setColumnTitles() {
    if (_list == nullptr) {
        return;
    }
    // Updates are held back so that five new titles cost one repaint.
    _list->setUpdatesEnabled(false);
    for (std::size_t column = 0; column < kWindowColumns.size(); ++column) {
        const QString title = kWindowColumns[column].key.empty()
                                  ? text("IDS_DATE") + QStringLiteral("/") + text("IDS_TIME")
                                  : text(kWindowColumns[column].key);
        _list->headerItem()->setText(static_cast<int>(column), title);
    }
    _list->setUpdatesEnabled(true);
    _list->update();
}

void TorvoCallback2Dlg::placeChildren() {
    const QSize design = designSize();
    const FrameRect designRect{0, 0, design.width(), design.height()};
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (_buttons[i] == nullptr) {
            continue;
        }
        FrameRect layout;
        FrameAlignment alignment;
        if (_parts.lnf != nullptr) {
            const app::LnfLayout found = _parts.lnf->getLayout(kButtons[i].layout);
            const app::LnfAlignment align = _parts.lnf->getAlignment(kButtons[i].layout);
            // The height is the button's own, not the layout's.
            layout = {found.x, found.y, found.width, _buttons[i]->height()};
            alignment = {align.horizontal, align.vertical};
        }
        // The design rectangle tells placeButton the size the layout was drawn for, so that the
        // alignment can be applied to the window's present size.
        const FramePoint at = placeButton(layout, alignment, width(), height(), designRect);
        _buttons[i]->move(at.x, at.y);
    }
    if (_list != nullptr) {
        // The margins stay constant and the list takes the rest; max keeps a very small window,
        // say 10 pixels wide, from giving it a negative size.
        _list->setBoxGeometry(QRect(kListX, kListY, std::max(0, width() - 18), std::max(0, height() - 78)));
    }
}

// flags says which groups of settings to read. The current settings go in as the third argument
// and are replaced by the result. The auto-start choice is applied at each call whatever the
// flags, whereas formats and language are applied only when their bits are set.
void TorvoCallback2Dlg::readSettings(int flags) {
    _settings = readNotifierSettings(_parts.setup, flags, _settings);
    if (_parts.applyAutoRun) {
        _parts.applyAutoRun(_settings.autoRun);
    }
    if ((flags & app::Setup::kDisplay) != 0) {
        app::AppConstants& constants = app::AppConstants::getInstance();
        constants.dateFormat = _settings.dateFormat;
        constants.timeFormat = _settings.timeFormat;
    }
    if ((flags & app::Setup::kLanguage) != 0 && _parts.applyLanguage) {
        _parts.applyLanguage(_settings.language);
    }
    // Rows already listed keep their texts; the next ones take the formats and language read.
    if ((flags & (app::Setup::kDisplay | app::Setup::kLanguage)) != 0) {
        _listRows.setWording(_parts.texts, _settings.dateFormat, _settings.timeFormat);
    }
}

void TorvoCallback2Dlg::onSettingsChanged(int flags) {
    // The old values are kept first, because readSettings overwrites them and the receiver is
    // restarted only for a port that really changed. A changed language needs new column titles, a
    // changed port a new socket.
    const int port = _settings.port;
    const int language = _settings.language;
    readSettings(flags);
    if (_settings.port != port) {
        restartReceiver();
    }
    if (_settings.language != language) {
        setColumnTitles();
    }
    updateTitle();
}

void TorvoCallback2Dlg::showRequested() {
    // Whoever starts the program again wants its window, wherever it was kept.
    open();
}

// A tray object alone is not enough: it also exists on desktops without a tray, where available()
// is false.
bool TorvoCallback2Dlg::trayAvailable() const {
    return _parts.tray != nullptr && _parts.tray->available();
}

bool TorvoCallback2Dlg::onScreen() const {
    // Qt counts a minimised window as visible, so both tests are needed.
    return isVisible() && !isMinimized();
}

void TorvoCallback2Dlg::restartReceiver(int port) {
    // Changes the port in memory only; nothing is written to the setup here.
    _settings.port = port;
    restartReceiver();
}

void TorvoCallback2Dlg::reportFailure(const std::string& text) {
    _parts.prompts.warn(this, programName(), QString::fromStdString(text));
}

// ---- the receiver -------------------------------------------------------------------------

void TorvoCallback2Dlg::openReceiver() {
    // A setting that is no usable port yields no value. Then no socket is opened, and the failure
    // shows in the title and, when bindFailed answers true, in a balloon.
    const std::optional<std::uint16_t> port = receivePort(_settings.port);
    if (!port) {
        if (_errors.bindFailed(_settings.port, "not a port number")) {
            announce(text("IDS_CALLBACK"), QString::fromStdString(_errors.bindText(_parts.texts)));
        }
        updateTitle();
        return;
    }
    // The listener is set before the thread starts, so that the first event already finds it.
    _server.setListener(this);
    _server.open(*port);
    _server.start();
    _receiverStarted = true;
    checkBound();
}

// Stops and joins the thread before the socket is closed, then forgets the old port's failure and
// its timer, so that the new port is judged afresh. It also works when no receiver was running, as
// after a setting that was no port.
void TorvoCallback2Dlg::restartReceiver() {
    if (_receiverStarted) {
        _server.stop();
        _server.join();
        _receiverStarted = false;
    }
    _server.close();
    _errors.bindSucceeded();
    _bindWatch.stop();
    openReceiver();
}

// After join no further event can be pushed, which is what lets flushInbox empty the inbox for
// good. A second call skips the thread, since _receiverStarted is already false.
void TorvoCallback2Dlg::stopReceiver() {
    if (_receiverStarted) {
        _server.stop();
        _server.join();
        _receiverStarted = false;
    }
    _server.close();
    _bindWatch.stop();
}

void TorvoCallback2Dlg::checkBound() {
    // Acts only on the change from failed to bound, so the timer can call it repeatedly without
    // touching the title.
    if (_server.isBound() && _errors.notBound()) {
        _errors.bindSucceeded();
        _bindWatch.stop();
        updateTitle();
    }
}

void TorvoCallback2Dlg::onCallback(const CallbackEventInfo& event) {
    // Runs on the receiver's thread and therefore touches no widget, row or log. The inbox's
    // callback, set in the constructor, posts kEventsWaiting to wake the window.
    _inbox.push(event);
}

void TorvoCallback2Dlg::onError(const network::SocketException& error) {
    // The payload carries the text to the window's thread; the exception is not used after this
    // call.
    _loop.post(kReceiverError, error.getCode(), 0,
               platform::makePayload(std::make_unique<ReceiverError>(ReceiverError{error.getMessage()})));
}

// Runs on the window's thread, where widgets may be touched.
void TorvoCallback2Dlg::handleMessage(platform::UiMessage& message) {
    switch (message.id) {
        case kEventsWaiting:
            scheduleDrain();
            break;
        case platform::kSettingsChangedMessage:
            // The flags travel as a 32-bit unsigned number; -1 (all groups) as 4294967295.
            onSettingsChanged(static_cast<int>(static_cast<std::uint32_t>(message.lParam)));
            break;
        case platform::kShowProgramMessage:
            showRequested();
            break;
        case kReceiverError: {
            const ReceiverError* error = message.payloadAs<ReceiverError>();
            // Only an unbound socket makes the program deaf; other errors are traced by the
            // receiver and pass.
            if (!_server.isBound() && _receiverStarted) {
                // The test above also drops an error that was still queued when the receiver was
                // stopped. A message without payload gives an empty reason.
                if (_errors.bindFailed(_settings.port, error != nullptr ? error->reason : std::string())) {
                    announce(text("IDS_CALLBACK"), QString::fromStdString(_errors.bindText(_parts.texts)));
                }
                // The timer opens nothing itself: it looks each second whether the socket has been
                // bound meanwhile, and then clears the warning in the title.
                _bindWatch.start();
                updateTitle();
            }
            break;
        }
        default:
            break;
    }
}

// ---- arrival ------------------------------------------------------------------------------

void TorvoCallback2Dlg::scheduleDrain() {
    // Spaces the drains so that a stream of single events does not redraw the list for each one.
    // If the spacing were 100 ms and the last drain 30 ms ago, the wait would be 70 ms; a full
    // batch waiting, or a spacing already over, gives 0.
    const auto sinceLast = std::chrono::steady_clock::now() - _lastDrain;
    const bool fullTurnWaits = _inbox.size() >= EventInbox::kBatch;
    const auto wait = fullTurnWaits || sinceLast >= kDrainSpacing
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(kDrainSpacing - sinceLast);
    // Starting a running timer restarts it, but the wait is counted from the last drain, so
    // repeated messages do not push the turn further away.
    _drainTurn.start(wait);
}

void TorvoCallback2Dlg::drainInbox() {
    // Taken before the work, so the spacing runs from the start of one drain to the start of the
    // next.
    _lastDrain = std::chrono::steady_clock::now();
    EventInbox::Batch batch = _inbox.drain();
    // Events the full inbox had to drop are announced before the rows that did get through.
    if (_errors.eventsLost(batch.lost)) {
        announce(text("IDS_CALLBACK"), QString::fromStdString(_errors.lostText(_parts.texts)));
    }
    // Whether the window is on screen is part of the decision, as are the tick count and the
    // events; the returned turn says what to show, play and log.
    EventArrival::Turn turn =
        _arrival.arrive(std::move(batch.events), onScreen(), foundation::getTickCount());
    if (turn.added > 0) {
        showAddedRows();
    }
    if (turn.sound) {
        _parts.sound.play();
    }
    if (turn.balloon && _parts.tray != nullptr) {
        _parts.tray->showBalloon(QString::fromStdString(turn.balloon->title),
                                 QString::fromStdString(turn.balloon->text));
    }
    // Logging comes last, so the operator already sees the rows when the log is slow or fails.
    logBatch(turn.logs);
    updateTitle();
}

void TorvoCallback2Dlg::showAddedRows() {
    // The row adapter must learn of the change before syncList makes the list read it.
    _listRows.rowsChanged();
    // A selected row pushed out takes Live and Playback with it.
    const bool selected = _rows.selected().has_value();
    button(kLive)->setEnabled(selected);
    button(kPlayback)->setEnabled(selected);
    syncList();
}

void TorvoCallback2Dlg::syncList() {
    if (_list == nullptr) {
        return;
    }
    // While this is set, event() ignores the list's notices; otherwise moving the highlight below
    // could be taken for a choice by the user and change the selected event.
    _syncing = true;
    _list->setItemCountEx(static_cast<int>(_rows.size()));
    // The list's selection stays on its row number while the rows move down under it: it goes
    // where the selected event went.
    const std::optional<std::size_t> selected = _rows.selected();
    // From the selection itself: a walk down the 1000 rows asking each would cost every turn.
    const QModelIndexList picked = _list->selectionModel()->selectedRows();
    const int shown = picked.isEmpty() ? -1 : picked.front().row();
    // Example: row 0 is selected and three events arrive on top. The store now says 3 while the
    // list still shows 0, so row 3 is selected. When both agree, nothing is touched.
    if (selected && static_cast<int>(*selected) != shown) {
        _list->selectRow(static_cast<int>(*selected));
    } else if (!selected && shown >= 0) {
        _list->clearSelection();
    }
    _syncing = false;
    repaintList();
}

// Limits how often the list is redrawn. With the spacing over it redraws at once; otherwise it
// sets a timer for the remainder, and calls made meanwhile return early because that one repaint
// will show their changes too.
void TorvoCallback2Dlg::repaintList() {
    if (_list == nullptr || _repaintTurn.isActive()) {
        return;
    }
    const auto sinceLast = std::chrono::steady_clock::now() - _lastRepaint;
    if (sinceLast >= kRepaintSpacing) {
        _lastRepaint = std::chrono::steady_clock::now();
        _list->redrawItems();
    } else {
        // Rounded up, since a timer that fired a fraction early would find the spacing not yet
        // over and have to wait again.
        _repaintTurn.start(std::chrono::ceil<std::chrono::milliseconds>(kRepaintSpacing - sinceLast));
    }
}

void TorvoCallback2Dlg::logBatch(std::span<const CallbackLog> logs) {
    if (logs.empty()) {
        return;
    }
    // The logger gets pointers into the caller's span, so the logs must live until log() returns.
    // The whole batch goes in one call.
    std::vector<const foundation::ILoggable*> records;
    records.reserve(logs.size());
    for (const CallbackLog& log : logs) {
        records.push_back(&log);
    }
    try {
        _parts.log().log(records);
        // Tells the error state that logging works again, so that an earlier failure can be
        // cleared.
        _errors.logWorked(foundation::getTickCount());
    } catch (const foundation::DatabaseException& error) {
        foundation::traceObject(&error);
        // The rows stay; the operator learns that the log no longer keeps them.
        if (_errors.logFailed(error.getMessage(), foundation::getTickCount())) {
            announce(text("IDS_CALLBACK"), QString::fromStdString(_errors.logText(_parts.texts)));
        }
    }
}

void TorvoCallback2Dlg::flushInbox() {
    // Takes everything at once, with no rows, sound or balloon. Call it after stopReceiver, or an
    // event may arrive behind it. The temporary holding the logs lives until the end of this
    // statement, which covers the call to logBatch.
    logBatch(EventArrival::atEnd(_inbox.drainAll().events));
}

// ---- title, tray and notifications --------------------------------------------------------

void TorvoCallback2Dlg::updateTitle() {
    const std::string suffix = _errors.suffix(_parts.texts);
    const QString title = programName() + QString::fromStdString(suffix);
    // The title is set only when it differs, as this runs after each drain.
    if (windowTitle() != title) {
        setWindowTitle(title);
    }
    if (_parts.tray != nullptr) {
        _parts.tray->setTip(title);
    }
}

void TorvoCallback2Dlg::announce(const QString& title, const QString& message) {
    // Without a tray object nothing pops up; the title's suffix remains as the sign of trouble.
    if (_parts.tray != nullptr) {
        _parts.tray->showBalloon(title, message);
    }
}

void TorvoCallback2Dlg::removeTray() {
    if (_parts.tray != nullptr) {
        _parts.tray->remove();
    }
}

// ---- commands -----------------------------------------------------------------------------

void TorvoCallback2Dlg::onCommand(int id) {
    switch (id) {
        case kToTray:
            if (trayAvailable()) {
                // The flag must be true for showMinimized to pass setVisible, and false afterwards
                // so that nothing but a deliberate command shows the window again.
                _visible = true;
                showMinimized();
                _visible = false;
                hide();
            } else {
                // Nothing could bring a hidden window back: it stays in the task list.
                _visible = true;
                showMinimized();
            }
            break;
        case kMaximise:
            _visible = true;
            showWindowMode(Qt::WindowMaximized);
            break;
        case kRestore:
            _visible = true;
            showWindowMode(Qt::WindowNoState);
            break;
        case kClose:
        case kMenuClose:
            requestClose();
            break;
        case kLive:
            launch(LaunchService::Live);
            break;
        case kPlayback:
            launch(LaunchService::Playback);
            break;
        case kClear:
            clearRows();
            break;
        case kLog:
            if (_parts.openLog) {
                _parts.openLog();
            }
            break;
        case kSetup:
            if (_parts.openSetup) {
                _parts.openSetup();
            }
            break;
        case kMenuOpen:
            open();
            break;
        default:
            break;
    }
}

void TorvoCallback2Dlg::open() {
    // Set first, or setVisible would refuse to show a window kept in the tray. The plain state
    // also means that a maximised or minimised window comes back at its normal size.
    _visible = true;
    showWindowMode(Qt::WindowNoState);
    raise();
    activateWindow();
}

void TorvoCallback2Dlg::requestClose() {
    // The question can keep an event loop running, in which a second close may arrive from the
    // tray or the window manager. It is ignored, so one box at most is open.
    if (_closing) {
        return;
    }
    _closing = true;
    const bool yes = _parts.prompts.askYesNo(this, programName(), text("IDS_CONFIRM_CLOSE"));
    _closing = false;
    // The window does not end the program itself: it calls closeRequested, which its owner sets.
    // With no callback a yes has no effect.
    if (yes && closeRequested) {
        closeRequested();
    }
}

void TorvoCallback2Dlg::clearRows() {
    // An empty list is not worth a question. Only the rows on screen are dropped; the log is not
    // touched here.
    if (_rows.empty() || !_parts.prompts.askYesNo(this, programName(), text("IDS_CONFIRM_CLEAR"))) {
        return;
    }
    _rows.clear();
    _listRows.rowsChanged();
    syncList();
    button(kLive)->setEnabled(false);
    button(kPlayback)->setEnabled(false);
}

void TorvoCallback2Dlg::launch(LaunchService service) {
    const CallbackEventInfo* event = _rows.selectedEvent();
    if (event == nullptr) {
        return;
    }
    QStringList arguments;
    for (const std::string& argument : makeLaunchArguments(*event, service)) {
        // Event texts may hold bytes that are not valid UTF-8, so they are repaired before Qt
        // decodes them.
        arguments.push_back(QString::fromStdString(foundation::repairUtf8(argument)));
    }
    const QString program = QString::fromStdString(_parts.monitorProgram);
    const std::optional<QString> failure =
        _parts.launcher.start(program, arguments, QString::fromStdString(_parts.applicationFolder.string()));
    // A value means the start failed, and the box names the program together with the reason.
    if (failure) {
        _parts.prompts.warn(this, programName(), program + QStringLiteral("\n") + *failure);
    }
}

void TorvoCallback2Dlg::showWindowMode(Qt::WindowStates state) {
    // A window meant to stay hidden keeps its state; just the two buttons below are brought in
    // line.
    if (_visible) {
        if (state & Qt::WindowMaximized) {
            showMaximized();
        } else if (state & Qt::WindowMinimized) {
            showMinimized();
        } else {
            showNormal();
        }
    }
    const bool maximised = (windowState() & Qt::WindowMaximized) != 0;
    if (app::ImageButton* maximise = button(kMaximise)) {
        // Maximise and Restore share one role, so exactly one of them is left visible.
        maximise->setVisible(!maximised);
    }
    if (app::ImageButton* restore = button(kRestore)) {
        restore->setVisible(maximised);
    }
}

void TorvoCallback2Dlg::applyWindowMode(int mode) {
    // 2 is maximised, 3 minimised, 4 hidden in the tray; other numbers give the normal window.
    switch (mode) {
        case 2:
            _visible = true;
            showWindowMode(Qt::WindowMaximized);
            break;
        case 3:
            _visible = true;
            showWindowMode(Qt::WindowMinimized);
            break;
        case 4:
            // Hidden only where a tray icon can bring it back; elsewhere minimised.
            if (trayAvailable()) {
                _visible = false;
                hide();
                // With _visible false this shows nothing and only sets the Maximise and Restore
                // buttons.
                showWindowMode(windowState());
            } else {
                _visible = true;
                showWindowMode(Qt::WindowMinimized);
            }
            break;
        default:
            _visible = true;
            showWindowMode(Qt::WindowNoState);
            break;
    }
}

// Qt's show functions come through here, so code that wants the window seen has to set _visible
// first. Hiding is let through in either case.
void TorvoCallback2Dlg::setVisible(bool visible) {
    // No path of the framework shows a window meant to stay in the tray.
    if (visible && !_visible) {
        return;
    }
    QWidget::setVisible(visible);
}

// ---- drag ---------------------------------------------------------------------------------

void TorvoCallback2Dlg::startDrag() {
    const CallbackEventInfo* event = _rows.selectedEvent();
    if (event == nullptr) {
        return;
    }
    // The event is copied into the block before the drag, because exec runs a loop of its own in
    // which new events can move the rows the pointer refers to.
    const std::vector<std::uint8_t> block = makeCallbackDragBlock(*event);
    auto* drag = new QDrag(this);                                     // deleted by Qt when the drag ends
    drag->setMimeData(app::makeConnectionMimeData(block).release());  // owned by the drag
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

// ---- events -------------------------------------------------------------------------------

bool TorvoCallback2Dlg::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        onCommand(static_cast<app::CommandEvent*>(event)->id());
        return true;
    }
    if (event->type() == app::NotifyEvent::eventType()) {
        const auto* notify = static_cast<app::NotifyEvent*>(event);
        // A selection made by the user goes from the list to the row store. Notices caused by
        // syncList are skipped, as the store is already right then.
        if (notify->id() == kListId && _list != nullptr && !_syncing) {
            const int row = _list->getNextItem(-1, true);
            // getNextItem answers a negative number when no row is selected, which becomes an
            // empty selection and disables Live and Playback.
            _rows.select(row >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(row)) : std::nullopt);
            const bool selected = _rows.selected().has_value();
            button(kLive)->setEnabled(selected);
            button(kPlayback)->setEnabled(selected);
        }
        return true;
    }
    return QWidget::event(event);
}

bool TorvoCallback2Dlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys are swallowed here so that they neither reach the list nor act as a command
        // in it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space) {
            return true;
        }
    }
    if (_list != nullptr && watched == _list->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A press with another button disarms the drag. The start point is kept to measure the
            // distance moved.
            _dragArmed = mouse->button() == Qt::LeftButton;
            _dragStart = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _dragArmed = false;
        } else if (event->type() == QEvent::MouseMove && _dragArmed) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Small movements during a click must not start a drag. With a start distance of 10, a
            // press at (100, 50) and a move to (106, 55) give 6 + 5 = 11, which is enough.
            if ((mouse->position().toPoint() - _dragStart).manhattanLength() >=
                QApplication::startDragDistance()) {
                // Disarmed before the drag, which may swallow the button's release; a later move
                // would otherwise start a second one.
                _dragArmed = false;
                startDrag();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TorvoCallback2Dlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The same keys when the window itself has the focus: Escape must not close it and Return must
    // not press anything.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TorvoCallback2Dlg::closeEvent(QCloseEvent* event) {
    // The window manager's close is the Close command: it asks first.
    event->ignore();
    requestClose();
}

void TorvoCallback2Dlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // The window manager can maximise or restore the window without any of our commands, so
        // the buttons follow the real state here as well.
        const bool maximised = (windowState() & Qt::WindowMaximized) != 0;
        if (app::ImageButton* maximise = button(kMaximise)) {
            maximise->setVisible(!maximised);
        }
        if (app::ImageButton* restore = button(kRestore)) {
            restore->setVisible(maximised);
        }
    }
}

void TorvoCallback2Dlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The constructor already resizes the window, at a time when there are no children to place.
    if (_initialised) {
        placeChildren();
        update();
    }
}

void TorvoCallback2Dlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const bool maximised = (windowState() & Qt::WindowMaximized) != 0;
    const QImage* corner = image(kBottomRight);
    // Height of the top strip and size of the bottom-right corner come from the frame images, so
    // the areas that react are those painted.
    const FrameHit hit =
        hitTestFrame({event->position().toPoint().x(), event->position().toPoint().y()}, width(), height(),
                     imageHeight(image(kTopLeft)), imageWidth(corner), imageHeight(corner), maximised);
    // Null until the native window exists; then a press is accepted without moving anything.
    QWindow* handle = windowHandle();
    if (hit == FrameHit::Caption && handle != nullptr) {
        // The window has no system frame, so moving and resizing are handed to the window system
        // from our own painted areas.
        handle->startSystemMove();
    } else if (hit == FrameHit::BottomRightCorner && handle != nullptr) {
        handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    }
    event->accept();
}

void TorvoCallback2Dlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the strip as high as the top-left image acts as a caption; without that image no double
    // click counts.
    if (event->button() == Qt::LeftButton && event->position().y() < imageHeight(image(kTopLeft))) {
        const bool maximised = (windowState() & Qt::WindowMaximized) != 0;
        onCommand(maximised ? kRestore : kMaximise);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TorvoCallback2Dlg::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const QImage* topLeft = image(kTopLeft);
    const QImage* topRight = image(kTopRight);
    const QImage* bottomLeft = image(kBottomLeft);
    const QImage* bottomRight = image(kBottomRight);
    const int top = imageHeight(topLeft);
    const int bottom = imageHeight(bottomLeft);
    // Skips missing pictures and empty rectangles, as arise when the window is narrower than its
    // two corners.
    const auto draw = [&painter](const QImage* picture, const QRect& rect) {
        if (picture != nullptr && !picture->isNull() && rect.width() > 0 && rect.height() > 0) {
            painter.drawImage(rect, *picture);
        }
    };
    if (_parts.lnf != nullptr && _parts.lnf->hasColor(1)) {
        painter.fillRect(rect(), QColor::fromRgb(_parts.lnf->getColor(1) | 0xFF000000u));
    } else {
        // Without a background colour in the look, the desktop's palette fills the window.
        painter.fillRect(rect(), palette().window());
    }
    draw(topLeft, QRect(0, 0, imageWidth(topLeft), top));
    // Corners keep their size and the edges stretch between them: a window 800 wide with corners
    // of 50 and 150 leaves 600 for the top edge. The corner images on the left set the height of
    // the top and bottom strips.
    draw(image(kTop), QRect(imageWidth(topLeft), 0, w - imageWidth(topLeft) - imageWidth(topRight), top));
    draw(topRight, QRect(w - imageWidth(topRight), 0, imageWidth(topRight), top));
    const QImage* left = image(kLeft);
    const QImage* right = image(kRight);
    // The side edges fill the height left between those two strips.
    draw(left, QRect(0, top, imageWidth(left), h - top - bottom));
    draw(right, QRect(w - imageWidth(right), top, imageWidth(right), h - top - bottom));
    draw(bottomLeft, QRect(0, h - bottom, imageWidth(bottomLeft), bottom));
    draw(image(kBottom), QRect(imageWidth(bottomLeft), h - bottom,
                               w - imageWidth(bottomLeft) - imageWidth(bottomRight), bottom));
    draw(bottomRight, QRect(w - imageWidth(bottomRight), h - bottom, imageWidth(bottomRight), bottom));
}

}  // namespace notifier
