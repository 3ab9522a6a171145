/*
 * Runs the frameless main window: it opens the program's services, builds the control, buttons,
 * panels and roads, and routes commands and messages to them. initDialog() does the start-up in a
 * fixed order and ends by posting the login, which waits for the first paint. Messages enter
 * through handleMessage() and button commands through event(); each is looked up in a table, and
 * what the window does not do itself goes to a road. Geometry derives from the look's designed
 * rectangles, the visible panels and the window's size. teardown() removes the users of the
 * control before the control.
 */
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgLiveRoad.h"
#include "monitor/qt/Torvo2DlgShared.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/AppConstants.h"
#include "app/Authorizer.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/ProgramVersion.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SiteContainer.h"
#include "app/StartupFiles.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/oem/OemFactory.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/ControlTimers.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "app/ui/Lists.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "control/automation/Variant.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/ControlSetup.h"
#include "monitor/ControlWrapper.h"
#include "monitor/DialogHost.h"
#include "monitor/LoginFlow.h"
#include "monitor/MainTables.h"
#include "monitor/PanelUpdates.h"
#include "monitor/SecondaryLaunch.h"
#include "monitor/SettingsNotice.h"
#include "monitor/SitePanel.h"
#include "monitor/StartupChecks.h"
#include "monitor/UserRights.h"
#include "monitor/Wait.h"
#include "monitor/qt/AudioVolumeController.h"
#include "monitor/qt/ConnectionDropTarget.h"
#include "monitor/qt/DvrPanel.h"
#include "monitor/qt/EventPopuper.h"
#include "monitor/qt/GpsPanel.h"
#include "monitor/qt/LiveSequencer.h"
#include "monitor/qt/PtzPanel.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/ReplicaDialog.h"
#include "monitor/qt/ScreenshotDialog.h"
#include "monitor/qt/TextInPanel.h"
#include "monitor/qt/ToolPanelLook.h"
#include "monitor/qt/Torvo2DlgRoads.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

// Valid slots run from 0 to kCommandCount - 1, so this value lies just past them, and button()
// answers null for it.
constexpr std::size_t kNoButton = kCommandCount;
// The end of a move or resize without a release; the window's own timers are 256 to 258.
constexpr int kMoveEndTimer = 259;

// The slot is the command's distance from kFirstCommand, so kFirstCommand + 3 has slot 3. The
// range is tested first because the subtraction is unsigned and would wrap round for a smaller
// number.
std::size_t buttonSlot(int command) {
    return isCommand(static_cast<std::uint32_t>(command)) ? static_cast<std::size_t>(command) - kFirstCommand
                                                          : kNoButton;
}

Rect toRect(const app::LnfLayout& layout) {
    return {layout.x, layout.y, layout.width, layout.height};
}

// The monitor holding most of window; an empty rectangle when there is none.
Rect monitorOf(app::MultiMonitor& monitors, const QWidget* window) {
    // Null when the window is on no known monitor. The empty rectangle then has width 0, which
    // setWindowMode() tests before it covers the monitor with the replica.
    const app::ScreenEntry* monitor = monitors.getMonitorOf(window);
    const QRect bounds = monitor != nullptr ? monitor->geometry : QRect();
    return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

// Showing one side panel on a maximised window: whether the other, shown, must go first, the
// monitor being too narrow for both beside the screen.
bool otherPanelMustHide(const QWidget& window, app::MultiMonitor& monitors, bool otherShown) {
    // Only a maximised window has this problem; any other grows when a panel is shown.
    return window.isMaximized() && mustHideOtherPanel(monitorOf(monitors, &window).width, otherShown);
}

ScreenArea screenArea(const app::ScreenEntry& entry) {
    return {entry.geometry.x(), entry.geometry.y(), entry.geometry.width(), entry.geometry.height(),
            entry.primary};
}

}  // namespace

// Makes only the live, setup and playback roads; services, control and children wait for
// initDialog(), which can fail and say so. The loop must outlive the window, because the
// destructor still takes the handler out of it. Without a blender among the seams the process's
// own one is used.
Torvo2Dlg::Torvo2Dlg(CommandLineInfo& commandLine, std::filesystem::path applicationFolder, Torvo2Seams seams,
                     platform::IUiLoop& loop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      _commandLine(commandLine),
      _applicationFolder(std::move(applicationFolder)),
      _seams(seams),
      _loop(loop),
      _blender(seams.blender != nullptr ? *seams.blender : platform::WindowAlphaBlender::getInstance()) {
    setObjectName(QStringLiteral("Torvo2Dlg"));
    // Every pixel is the window's own: no erase before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    makeLiveRoad();
    _loop.setHandler(this);
    _setupWindow = std::make_unique<SetupWindow>(*this);
    // Each of these roads is given a reference to its window adapter, so the adapter is made
    // first.
    _setupRoad = std::make_unique<MainSetupRoad>(*_setupWindow,
                                                 SetupRoadSeams{_seams.boxes, _seams.files, _seams.dialogs});
    _playbackWindow = std::make_unique<PlaybackWindow>(*this);
    _playbackRoad = std::make_unique<MainPlaybackRoad>(
        *_playbackWindow, PlaybackRoadSeams{_seams.boxes, _seams.dialogs, _loop});
}

// The handler leaves the loop only after teardown(), so a message delivered while the parts go
// down still has a receiver, and none is sent to a window that is gone.
Torvo2Dlg::~Torvo2Dlg() {
    teardown();
    _loop.setHandler(nullptr);
}

// ---- start-up

bool Torvo2Dlg::initDialog() {
    // Steps 2-13: one guarded block; its failure is fatal.
    if (!runGuardedStartup([this] { openServices(); }, _seams.boxes, _programName,
                           [](std::string_view line) { debugLog(std::string(line)); })) {
        return false;
    }
    // A signal may have come while the services opened. The end is polled between the long steps
    // so that it need not wait for the rest of the start-up; true tells the caller that this was
    // no failure, and the end status says the rest.
    if (endedDuringStartup()) {
        return true;
    }

    // 14-16: the icon, the titles and the language.
    if (const QImage* icon = _lnf != nullptr ? _lnf->getImage(1) : nullptr;
        icon != nullptr && !icon->isNull()) {
        setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
    }
    // The name is the edition's, so it is known only after openServices().
    QCoreApplication::setApplicationName(qtText(_programName));
    setWindowTitle(qtText(_programName));
    // The language is set before the buttons and menus are made, since they take their texts when
    // they are created. The fonts are told the same language number.
    app::Setup& setup = app::Setup::getInstance();
    const int language = setup.getInt("display/Language", setup.defaults().language);
    app::LanguageIdentifier::getInstance().setLanguage(static_cast<std::uint32_t>(language));
    app::FontFactory::getInstance().setLanguage(language);

    // 17-18: the secondary monitor and the screen's size.
    if (!checkScreen()) {
        return false;
    }
    // 19: the owner-drawn controls need no class registration on Qt. 20: the tooltips.
    styleTooltips();
    // 21: the event pop-up, before the settings give it its period.
    _eventPopuper = std::make_unique<EventPopuper>(_loop, *this);
    // 22: the buttons, then the control and the other children.
    createButtons();
    if (endedDuringStartup()) {
        return true;
    }
    if (!createChildren()) {
        return false;
    }
    if (endedDuringStartup()) {
        return true;
    }
    // 23: every setting applied, to this window too.
    setup.notifyListeners(app::Setup::kAll);
    // Both timers are made here but not started: the bandwidth timer starts with a connection, the
    // other with a move or resize of the window.
    _bandwidthTimer = app::makeTimer(static_cast<int>(MainTimer::bandwidth));
    _moveEndTimer = app::makeTimer(kMoveEndTimer);
    // Escape and Enter never end the window, and the hidden keys reach it from every child.
    qApp->installEventFilter(this);
    // Until now relayout(), moveEvent(), startMovingSizing() and relayoutScreen() held back,
    // because the children were not complete. From here on a change of geometry reaches them and
    // the control.
    _initialised = true;
    // 25-29.
    applyMinimumSize();
    // Placed before the start state is applied, because showing a panel there computes the new
    // window from its present rectangle.
    sizeAndPlace();
    applyStartState();
    // 30: the login comes once the window has painted.
    _loop.post(messageId(MainMessage::login), 0, 0);
    return true;
}

// Throws when a service cannot be opened; initDialog() runs it inside the guarded block that
// reports this. The order is one of need: the look is opened with the edition's factory, the
// tables are given the edition, and the logs open before the first line is written.
void Torvo2Dlg::openServices() {
    // 2-4: app.ini's folders, the languages, the edition and its look, the fonts.
    const app::StartupFolders folders = app::readStartupFolders(_applicationFolder, kStartupSection);
    app::LanguageIdentifier::getInstance().init((_applicationFolder / folders.language).string());
    app::OemFactory factory(app::Program::Monitoring);
    app::LnfIdentifier::getInstance().init(factory, _applicationFolder / folders.lnf);
    app::FontFactory::getInstance().init(_applicationFolder / folders.lnf);
    // Set before the test that can throw, so that teardown() resets the look even when the edition
    // turns out to be unknown.
    _servicesOpen = true;
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    if (oem == nullptr) {
        throw foundation::Exception("OEM undefined");
    }
    _lnf = app::LnfIdentifier::getInstance().getLnf();
    _programName = oem->getName();
    _tables = std::make_unique<MainTables>(
        TableSet{app::SystemLogger::getInstance(), app::DebugLogger::getInstance(), app::Setup::getInstance(),
                 app::SiteContainer::getInstance(), app::FavoriteContainer::getInstance(),
                 app::SequenceContainer::getInstance(), app::UserContainer::getInstance()},
        *oem, _applicationFolder);
    // 5: the logs, and what the command line refused.
    _tables->openLogs();
    // The command line was parsed before there was a log, so its warnings have waited until now.
    for (const std::string& warning : _commandLine.warnings()) {
        debugLog(warning);
    }
    // 6: the settings; the window's listener registers once the control exists (step 22),
    // before the first notice.
    _tables->openSettings();
    // 7: sites, favorites and sequences. 8: the sequencer is its issue's object.
    _tables->openData();
    // 9: the users, and the edition's administrator in an empty table.
    _tables->openUsers();
    // 10.
    startDiscovery();
    // 11: one screen has no secondary monitor to start a program on.
    resetSecondaryMonitorOnOneScreen(app::Setup::getInstance(), _seams.monitors.monitors().size());
    // 12: the start in the audit trail, and the version line.
    app::SystemLogger::getInstance().log(app::SystemLog::kSystemStart);
    if (!_commandLine.secondaryMonitor()) {
        debugLog("System started: " + app::ProgramVersion::running().numbers());
    }
}

// A secondary copy moves first, because the resolution that counts is that of the monitor it will
// run on. When no monitor is found for the window, nothing can be checked and the start-up goes
// on.
bool Torvo2Dlg::checkScreen() {
    app::MultiMonitor& monitors = _seams.monitors;
    if (_commandLine.secondaryMonitor()) {
        moveToSecondaryScreen();
    }
    const app::ScreenEntry* screen = monitors.getMonitorOf(this);
    if (screen != nullptr && !resolutionSupported(screenArea(*screen))) {
        _seams.boxes.show(MessageIcon::error, text("IDS_UNSUPPORTED_RESOLUTION").toStdString(), _programName,
                          MessageButtons::ok);
        return false;
    }
    return true;
}

// secondaryScreen() chooses among plain rectangles, so its choice is matched back to the monitor
// entry by geometry. If it finds none, the window stays where it is.
void Torvo2Dlg::moveToSecondaryScreen() {
    std::vector<ScreenArea> areas;
    for (const app::ScreenEntry& entry : _seams.monitors.monitors()) {
        areas.push_back(screenArea(entry));
    }
    if (const std::optional<ScreenArea> secondary = secondaryScreen(areas)) {
        for (const app::ScreenEntry& entry : _seams.monitors.monitors()) {
            if (entry.geometry == QRect(secondary->x, secondary->y, secondary->width, secondary->height)) {
                _seams.monitors.moveTo(*this, entry);
                return;
            }
        }
    }
}

void Torvo2Dlg::styleTooltips() {
    if (_lnf == nullptr) {
        return;
    }
    // QColor::name() writes "#RRGGBB", so the alpha of the look's colours does not reach the style
    // sheet.
    const QColor background = app::gdiColor(_lnf->getColor(ids::colors::kWindowBackground));
    const QColor foreground = app::gdiColor(_lnf->getColor(ids::colors::kWindowText));
    setStyleSheet(QStringLiteral("QToolTip { background-color: %1; color: %2; border: 0px; "
                                 "padding: 2px 1px 2px 1px; }")
                      .arg(background.name(), foreground.name()));
}

// Makes one button for each table entry: the kind chooses the class, the layout the place, and the
// state images have consecutive ids from firstImage on. Without a look the buttons are still made,
// with null images and a default layout, so that finding them by command works.
void Torvo2Dlg::createButtons() {
    for (const MainButton& entry : mainButtons()) {
        app::LnfStyle style;
        for (int state = 0; state < kButtonStateImages; ++state) {
            style.image(state) = _lnf != nullptr ? _lnf->getImage(entry.firstImage + state) : nullptr;
        }
        app::ImageButton* made = nullptr;
        switch (entry.kind) {
            case ButtonKind::Plain:
                made = new app::ImageButton();  // a child of the window once created
                break;
            case ButtonKind::Check:
                made = new app::ImageCheckButton();
                break;
            case ButtonKind::Radio:
                made = new app::ImageRadioButton();
                break;
        }
        const app::LnfLayout at = _lnf != nullptr ? _lnf->getLayout(entry.layout) : app::LnfLayout{};
        made->create(at.x, at.y, this, entry.command, style);
        made->setObjectName(QStringLiteral("button%1").arg(entry.command));
        switch (entry.tooltip.kind) {
            case TooltipKind::Language:
                made->setToolTip(text(entry.tooltip.text));
                // Only tooltips that depend on the language are remembered, with their keys;
                // applyLanguageTexts() fetches them anew after a change of language.
                _tooltipKeys.emplace_back(entry.command, entry.tooltip.text);
                break;
            case TooltipKind::Fixed:
                made->setToolTip(qtText(entry.tooltip.text));
                break;
            case TooltipKind::None:
                break;
        }
        // The array only finds the button by its command; as a child of the window the button is
        // deleted by Qt.
        _buttons[buttonSlot(entry.command)] = made;
        _framePainted.push_back(made);
    }
    // A button that acts on its press keeps its pressed look when the mouse leaves it.
    for (const int command : keepPressedButtons()) {
        if (app::ImageButton* keep = button(command)) {
            keep->setSendOnPress(true);
        }
    }
    // The radio buttons of a group are linked into a closed ring: (i + 1) % size leads from the
    // last back to the first, so three buttons go 0, 1, 2, 0. checkButton() walks this ring to
    // uncheck the others.
    for (const std::span<const int> ring : radioRings()) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            auto* member = dynamic_cast<app::ImageRadioButton*>(button(ring[i]));
            auto* next = dynamic_cast<app::ImageRadioButton*>(button(ring[(i + 1) % ring.size()]));
            if (member != nullptr) {
                member->setNext(next);
            }
        }
    }
}

app::LnfStyle Torvo2Dlg::popupMenuStyle() const {
    // The namespace is named because the plain name would find this member, which takes no
    // argument, and not the shared function.
    return monitor::popupMenuStyle(_lnf);
}

// The control comes first, because createControl() also makes the settings that the volume pop-up
// takes. The panels come before the roads, which are given their slots and trees.
bool Torvo2Dlg::createChildren() {
    if (!createControl()) {
        return false;
    }
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    _volumePopup =
        std::make_unique<AudioVolumeController>(*_settings, _lnf, texts, app::Setup::getInstance(), this);
    _replica = grabScreen ? std::make_unique<ReplicaDialog>(this, grabScreen)
                          : std::make_unique<ReplicaDialog>(this);
    const app::LnfStyle menuStyle = popupMenuStyle();
    _setupMenu = std::make_unique<app::PopupMenu>(menuStyle);
    _setupMenu->addItem(text("IDS_SETUP"), kSetupItem);
    _setupMenu->addItem(text("IDS_REMOTE_SETUP"), kRemoteSetupItem);
    _saveMenu = std::make_unique<app::PopupMenu>(menuStyle);
    _saveMenu->addItem(text("IDS_SAVE_MP4"), 0);
    _saveMenu->addItem(text("IDS_SAVE_BACKUP"), 1);
    _storageMenu = std::make_unique<app::PopupMenu>(menuStyle);
    createPanels();
    createRoads();
    return true;
}

// The control calls the host through plain function pointers and hands back env.context, which
// hostMessageBox() and hostQuit() cast to the window. False, after a box that says so, when no
// control can be made; the start-up then fails.
bool Torvo2Dlg::createControl() {
    velmora::VelmoraHostEnv env;
    env.parent = this;
    env.context = this;
    env.showMessageBox = &Torvo2Dlg::hostMessageBox;
    env.requestQuit = &Torvo2Dlg::hostQuit;
    // The control does not say which widget is its view. The direct children are listed before it
    // is made, and the first one that is new afterwards is taken. A control may add none;
    // _controlView then stays null, which is why its users test it.
    const QList<QWidget*> before = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    _control = makeControl ? makeControl(env) : VelmoraCreateControl(&env);
    if (_control == nullptr) {
        _seams.boxes.show(MessageIcon::error, app::fatalStartupText("the screen control cannot be made"),
                          _programName, MessageButtons::ok);
        return false;
    }
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!before.contains(child)) {
            _controlView = child;
            _controlView->setObjectName(QStringLiteral("screenControl"));
            break;
        }
    }
    // Subscribed before the set-up, so that events it causes are not lost. handleMessage() later
    // offers each message to this sink first.
    _control->advise(&_sink);

    // The control's set-up, with the window's own steps between.
    app::Setup& setup = app::Setup::getInstance();
    app::AppConstants& constants = app::AppConstants::getInstance();
    ControlSetup controlSetup(*_control, setup, constants);
    ControlStart start;
    start.languageId = app::LanguageIdentifier::getInstance().getLcid();
    start.commandLineCamera = _commandLine.camera();
    // The screen colours have consecutive ids: colour i is kScreenColorFirst + i.
    for (std::size_t i = 0; i < start.colours.size(); ++i) {
        start.colours[i] = app::lookColor(_lnf, ids::colors::kScreenColorFirst + static_cast<int>(i));
    }
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    start.dragDroppable = oem != nullptr && oem->isConnectionDragEnabled();
    // The steps keep a fixed order: properties, the view's place, drag and drop, init() and the
    // version. The view has its designed size before init(), so the control does not start on an
    // unplaced window.
    controlSetup.setProperties(start);
    if (_controlView != nullptr && _lnf != nullptr) {
        const Rect at = toRect(_lnf->getLayout(ids::layouts::kScreen));
        _controlView->setGeometry(at.x, at.y, at.width, at.height);
    }
    controlSetup.setDragDroppable(start);
    registerDropTarget();
    controlSetup.init();
    if (_controlView != nullptr) {
        _selfPainted.push_back(_controlView);
    }
    controlSetup.readVersion();
    // Made only now, as it needs the control, but before initDialog() notifies the settings'
    // listeners. Destroying this object is also what takes the listener away, as teardown() relies
    // on.
    _settings = std::make_unique<ControlSettings>(*_control, setup, constants, *this, _seams.notice);
    return true;
}

// Makes the objects that carry out the window's work. Panels and trees must exist by now, since
// their slots are handed over here, and _connect is made before _rights, which receives a
// reference to it.
void Torvo2Dlg::createRoads() {
    platform::IUiMessageHandler& messages = *this;
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    _panelUpdates = std::make_unique<PanelUpdates>(
        *_control, app::SiteContainer::getInstance(), app::Authorizer::getInstance(), texts,
        PanelUpdates::Slots{_ptzPanel, _dvrPanel, _textInPanel}, [](QWidget* widget, bool enabled) {
            if (widget != nullptr) {
                widget->setEnabled(enabled);
                widget->update();
            }
        });
    // The reconnect setting is passed as a function, so the sequencer reads its value at the time
    // of use and not the one that held when it was made.
    _sequencer = std::make_unique<LiveSequencer>(
        LiveSequencer::Parts{*_control, app::SequenceContainer::getInstance(), *this, messages, *this,
                             [this] { return _settings->liveReconnectable(); }});
    _connect = std::make_unique<CommandLineConnect>(_commandLine, app::SiteContainer::getInstance(), messages,
                                                    _seams.boxes, _programName);
    _rights = std::make_unique<UserRights>(_commandLine,
                                           UserRights::Parts{*_control, app::Setup::getInstance(), texts,
                                                             _seams.boxes, *this, messages, *_connect},
                                           _programName);
    _sitePanel = std::make_unique<SitePanel>(
        SitePanel::Parts{app::SiteContainer::getInstance(), app::FavoriteContainer::getInstance(), *_control,
                         _seams.dialogs, _seams.boxes, texts, _siteTree, _favoriteTree},
        _programName);
    // The disconnector waits through pumpedWait(), so the window goes on handling messages while
    // sessions close, and the program's end breaks the wait off.
    _disconnector = std::make_unique<Disconnector>(
        *_control, *this, _gpsPanel, _textInPanel,
        [this](const std::function<bool()>& condition, std::uint32_t timeoutMs) {
            return pumpedWait(condition, timeoutMs);
        });
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    _login = std::make_unique<LoginFlow>(
        _commandLine, app::Authorizer::getInstance(), app::UserContainer::getInstance(), texts,
        LoginFlow::Seams{_seams.login, _seams.boxes, _seams.dialogs},
        LoginNames{_programName, oem != nullptr ? oem->getAdministratorName() : std::string()},
        [](std::string_view line) { debugLog(std::string(line)); });
}

// The four tool panels are made with an empty rectangle and hidden. relayout() gives them their
// place, and selectToolTab() shows one of them.
void Torvo2Dlg::createPanels() {
    const Rect tree = _lnf != nullptr ? toRect(_lnf->getLayout(ids::layouts::kTree)) : Rect{};
    createTrees(tree);
    createSearchPanels();
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    platform::IUiMessageHandler& window = *this;
    auto* dvr = new DvrPanel({_lnf, texts, app::Setup::getInstance(), window, _loop,
                              [] { return app::Authorizer::getInstance().getAuthority(); }});
    dvr->create(0, 0, 0, 0, this);  // a child of the window; placed by relayout
    auto* ptz = new PtzPanel({_lnf, texts, app::Setup::getInstance(), window});
    ptz->create(0, 0, 0, 0, this);  // a child of the window; placed by relayout
    const DebugLine toDebugLog = [](std::string_view line) { debugLog(std::string(line)); };
    auto* textIn = new TextInPanel({_lnf, texts, toDebugLog});
    textIn->create(0, 0, 0, 0, this);  // a child of the window; placed by relayout
    auto* gps = new GpsPanel(
        {_lnf, texts, _applicationFolder, MapSettings::read(_applicationFolder), {}, toDebugLog});
    gps->create(0, 0, 0, 0, this);  // a child of the window; placed by relayout
    // The position in this list is the tab number: 0 is DVR status, 1 PTZ, 2 text-in and 3 the
    // map, so selectToolTab(1) shows the PTZ panel.
    _toolPanels = {dvr, ptz, textIn, gps};
    for (QWidget* panel : _toolPanels) {
        panel->hide();
        _framePainted.push_back(panel);
    }
    _dvrPanel = {dvr, dvr};
    _ptzPanel = {ptz, ptz};
    // A seam may take the calls in place of the real panel. The widget stays the real one, so
    // placing, showing and enabling work as before.
    _textInPanel = {_seams.textInPanel != nullptr ? _seams.textInPanel : textIn, textIn};
    _gpsPanel = {_seams.gpsPanel != nullptr ? _seams.gpsPanel : gps, gps};
    checkButton(cmd(Command::dvrStatusTab), true);
}

// The width is the designed one plus the panels that are shown. A secondary copy is moved again,
// since checkScreen() moved it before it had its size.
void Torvo2Dlg::sizeAndPlace() {
    const Rect design = designed();
    const LayoutFrame frame = layoutFrame();
    resize(design.width + frame.sitePanel + frame.toolPanel, design.height);
    app::MultiMonitor& monitors = _seams.monitors;
    if (_commandLine.secondaryMonitor()) {
        moveToSecondaryScreen();
    } else if (const app::ScreenEntry* primary = monitors.getPrimary(); primary != nullptr) {
        monitors.moveTo(*this, *primary);
    }
}

void Torvo2Dlg::applyStartState() {
    // 26: the command line's tile count, 16 for any other.
    static constexpr std::array<int, ScreenLayoutChoice::kCount> kTiles{1, 4, 9, 16, 25, 36, 49, 64};
    const auto tiles = std::find(kTiles.begin(), kTiles.end(), _commandLine.layout());
    // The layout index is the position in kTiles: 9 tiles stand at position 2 and give index 2. A
    // number such as 10 is not in the list and gives index 3, the 16 tiles.
    const int index = tiles != kTiles.end() ? static_cast<int>(tiles - kTiles.begin()) : 3;
    // 27.
    _rights->setMode(MainMode::live);
    setLayout(index);
    enableButton(cmd(Command::previousPage), false);
    // Goes through the same function as a later disconnect, so the connect, screenshot, backup and
    // storage buttons start in the state they return to.
    setConnectionState(ConnectionState::disconnected);
    _panelUpdates->updatePtzPanel(false);
    _panelUpdates->updateDvrPanel(false);
    if (_gpsPanel.widget != nullptr) {
        _gpsPanel.widget->setEnabled(true);
    }
    _panelUpdates->updateTextInPanel(false);
    _settings->enableVoiceButton(false);
    // 28: the panels as the edition has them, unless on the secondary monitor.
    app::Setup& setup = app::Setup::getInstance();
    {
        // The defaults overwrite what was stored, so the panels' state at the last exit does not
        // carry over. Both values are written in one transaction and read back below.
        app::SetupTransaction transaction = setup.begin();
        setup.table().setInt("app/SitePanelVisible", setup.defaults().sitePanelVisible);
        setup.table().setInt("app/ToolPanelVisible", setup.defaults().toolPanelVisible);
        transaction.commit();
    }
    const bool sitePanel = setup.getBool("app/SitePanelVisible", false);
    const bool toolPanel = setup.getBool("app/ToolPanelVisible", false);
    if (!_commandLine.secondaryMonitor()) {
        if (sitePanel) {
            setSitePanelVisible(true);
        }
        if (toolPanel) {
            setToolPanelVisible(true);
        }
    }
    // 29.
    setWindowMode(_commandLine.windowMode());
}

// ---- messages and commands

void Torvo2Dlg::handleMessage(platform::UiMessage& message) {
    // The sink takes the messages that carry the control's events. Only what it declines is looked
    // up in the window's own table.
    if (_sink.deliver(message)) {
        return;
    }
    // A number outside the table is not the window's.
    if (const std::optional<MessageOperation> operation = messageOperation(message.id)) {
        runMessage(*operation, message);
    }
}

// The meaning of wParam and lParam depends on the operation, and each case unpacks its own. A
// message may also arrive before the control is made or after teardown(), hence the tests of
// _control.
void Torvo2Dlg::runMessage(MessageOperation operation, platform::UiMessage& message) {
    using MO = MessageOperation;
    switch (operation) {
        case MO::login:
            onLogin();
            return;
        case MO::runDebugDialog:
            // The hidden keys open the debug dialog for a logged-in user only.
            if (_loggedIn) {
                _seams.dialogs.runDebugDialog();
            }
            return;
        case MO::hideSearchPanels:
            hideSearchPanels(static_cast<std::uint32_t>(message.wParam));
            return;
        case MO::showEventPopupView:
            if (_control != nullptr) {
                _control->setCamera(static_cast<std::int16_t>(message.wParam));
            }
            setLayout(static_cast<int>(message.lParam));
            return;
        case MO::relayPtzCommand:
            // lParam carries the address of the label, not a copy, so the sender must keep the
            // string alive until this message has been handled. Null means no label.
            relayPtzCommand(static_cast<std::uint32_t>(message.wParam),
                            reinterpret_cast<const std::string*>(message.lParam));
            return;
        case MO::sendAlarmCommand:
            if (_control != nullptr) {
                // Only the low 16 bits of wParam are passed on, and any lParam other than 0 counts
                // as true.
                _control->SendAlarmCommand(_control->Camera(),
                                           static_cast<std::int16_t>(message.wParam & 0xFFFF),
                                           message.lParam != 0);
            }
            return;
        case MO::sendAlarmReset:
            if (_control != nullptr) {
                _control->SendAlarmResetCommand(_control->Camera());
            }
            return;
        case MO::readPtzPresetLabels:
            readPtzPresetLabels();
            return;
        case MO::nextSequenceStep:
            // A step posted just before the sequence stopped can arrive afterwards; it is dropped
            // here.
            if (_sequencer != nullptr && _sequencer->running()) {
                _sequencer->step();
            }
            return;
        case MO::onEnableEventPopup:
            _eventPopuper->setEnabled(message.wParam != 0);
            return;
        default:
            // The live road is asked first, and the playback road only when that one declines.
            if (!runLiveMessage(operation, message) && !_playbackRoad->runMessage(operation, message)) {
                // The table routes only what a road handles; one left out is a fault of the table.
                foundation::tracePrint("MONITOR: no road handles %s",
                                       std::string(operationName(operation)).c_str());
            }
            return;
    }
}

// The argument is a set of bits, so one call can hide several panels. The screen is enabled again
// whatever the bits are.
void Torvo2Dlg::hideSearchPanels(std::uint32_t panels) {
    static constexpr std::array<std::pair<std::uint32_t, Command>, 3> kSearch{{
        {kCalendarSearchPanel, Command::calendarSearch},
        {kEventSearchPanel, Command::eventSearch},
        {kTextInSearchPanel, Command::textInSearch},
    }};
    const std::array<QWidget*, 3> widgets = searchPanelWidgets();
    // Entry i of kSearch and widget i must mean the same panel, so both lists keep the order
    // calendar, event, text-in.
    for (std::size_t i = 0; i < kSearch.size(); ++i) {
        if ((panels & kSearch.at(i).first) != 0) {
            checkButton(cmd(kSearch.at(i).second), false);
            if (widgets.at(i) != nullptr) {
                widgets.at(i)->hide();
            }
        }
    }
    if (_controlView != nullptr) {
        _controlView->setEnabled(true);
    }
}

// The number packs two values: the PTZ command in the low 16 bits and its argument in the high 16.
// For example 0x0003000F is command 15, the move to a preset, with argument 3. The label counts
// only for the two preset commands, and a null one is sent as an empty text.
void Torvo2Dlg::relayPtzCommand(std::uint32_t command, const std::string* label) {
    // The preset commands: set and move to a preset, which carry its label.
    static constexpr std::int32_t kPtzSetPreset = 14;
    static constexpr std::int32_t kPtzMovePreset = 15;
    if (_control == nullptr) {
        return;
    }
    const auto ptz = static_cast<std::int32_t>(command & 0xFFFF);
    const auto argument = static_cast<std::int32_t>(command >> 16);
    const std::int16_t camera = _control->Camera();
    if (ptz == kPtzSetPreset || ptz == kPtzMovePreset) {
        _control->SendPtzPresetCommand(camera, ptz, static_cast<std::int16_t>(argument),
                                       label != nullptr ? std::string_view(*label) : std::string_view());
    } else {
        _control->SendPtzCommand(camera, ptz, argument);
    }
}

void Torvo2Dlg::readPtzPresetLabels() {
    static constexpr std::size_t kPresetCount = 16;
    if (_control == nullptr) {
        return;
    }
    // The control fills an array that the caller supplies, so 16 empty strings are handed over
    // inside a variant.
    std::vector<velmora::Variant> empty(kPresetCount, velmora::Variant::str(""));
    const velmora::Ref<velmora::SafeArray> array =
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Str, std::move(empty));
    velmora::Variant labels = velmora::Variant::array(array);
    _control->GetLivePtzPresetLabels(_control->Camera(), &labels);
    std::vector<std::string> texts;
    // The array is taken from the variant after the call, so whatever the control left there is
    // read. Exactly 16 texts result: if it holds only 10 elements, or some that are not strings,
    // the rest stay empty.
    const velmora::SafeArray* filled = labels.arrayPointer();
    for (std::size_t i = 0; i < kPresetCount; ++i) {
        const std::string* text = filled != nullptr && i < filled->size() ? filled->at(i).text() : nullptr;
        texts.push_back(text != nullptr ? *text : std::string());
    }
    if (_ptzPanel) {
        _ptzPanel->setPresetLabels(texts);
    }
}

void Torvo2Dlg::onLogin() {
    // The login comes after the window painted once.
    if (!pumpedWait([this] { return _painted; }, 0)) {
        // The wait gives up when the program ends meanwhile, and then no login is wanted.
        return;
    }
    // The rights are applied from inside the login flow through this callback, which reads them
    // only when it is called.
    const LoginOutcome outcome = _login->run([this] { _rights->applyUserRights(userRights()); }, *_settings);
    switch (outcome) {
        case LoginOutcome::loggedIn:
            _loggedIn = true;
            app::SystemLogger::getInstance().log(app::SystemLog::kInformation, app::SystemLog::kLogin,
                                                 app::Authorizer::getInstance().getUser().getName());
            // The callback is optional. With the window as the timer's context, the call is
            // dropped if the window goes first.
            if (loggedIn) {
                // After the rights' changes have painted.
                QTimer::singleShot(0, this, [this] { loggedIn(); });
            }
            return;
        case LoginOutcome::askAgain:
            // Posted and not looped here, so this call returns and other waiting messages are
            // handled before the next attempt.
            _loop.post(messageId(MainMessage::login), 0, 0);
            return;
        case LoginOutcome::quit:
            end(0);
            return;
    }
}

// endPending is optional and is asked between the steps of the start-up. When an end is pending,
// end(0) records the status, and true makes the caller leave the start-up.
bool Torvo2Dlg::endedDuringStartup() {
    if (!endPending || !endPending()) {
        return false;
    }
    end(0);
    return true;
}

// If end(0) is followed by end(3), both exit with 0. The status is kept because an exit asked for
// before the main loop runs has no effect on that loop; pumpedWait() also reads it, to break off
// its waits.
void Torvo2Dlg::end(int status) {
    // The first end asked for is the program's; a later one only ends the loops again.
    if (!_endStatus) {
        _endStatus = status;
    }
    status = *_endStatus;
    if (endProgram) {
        endProgram(status);
    } else {
        QCoreApplication::exit(status);
    }
}

// The owner-drawn controls report with two event types of their own: a command with its number,
// and a notice with the control's id and a code. Both end here, even when nobody uses them; other
// events go on to QWidget.
bool Torvo2Dlg::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        onCommand(static_cast<app::CommandEvent*>(event)->id());
        return true;
    }
    if (event->type() == app::NotifyEvent::eventType()) {
        const auto* notify = static_cast<app::NotifyEvent*>(event);
        // The site and favorite trees' selection changes what their buttons may do; the
        // discovered-sites tree has no buttons of its own.
        static constexpr int kSiteTreeId = 2307;
        static constexpr int kFavoriteTreeId = 2308;
        static constexpr int kFirstSearchPanelId = 2304;
        static constexpr int kLastSearchPanelId = 2306;
        // From the trees only a changed selection matters. The search panels have the consecutive
        // ids 2304 to 2306, and all their notices go to the playback road with their code.
        if ((notify->id() == kSiteTreeId || notify->id() == kFavoriteTreeId) &&
            notify->code() == app::NotifyEvent::changed) {
            updateTreeButtons();
        } else if (notify->id() >= kFirstSearchPanelId && notify->id() <= kLastSearchPanelId) {
            _playbackRoad->onSearchPanelNotify(notify->id(), notify->code());
        }
        return true;
    }
    return QWidget::event(event);
}

// Numbers without a route are ignored. sendCommand() and the double click on the strip come
// through here as well as the buttons.
void Torvo2Dlg::onCommand(int command) {
    if (const std::optional<CommandRoute> route = commandRoute(static_cast<std::uint32_t>(command))) {
        runCommand(*route);
    }
}

// What the argument means depends on the operation: an index, a tab, a step or a flag. Operations
// not listed here are offered to the playback road.
void Torvo2Dlg::runCommand(const CommandRoute& route) {
    using CO = CommandOperation;
    switch (route.operation) {
        case CO::close:
            closeCommand();
            return;
        case CO::setWindowMode: {
            using Mode = CommandLineInfo::WindowMode;
            // Argument 0 maximises, 1 minimises and 2 restores. at() throws for another number
            // instead of reading past the array.
            static constexpr std::array<Mode, 3> kModes{Mode::max, Mode::min, Mode::normal};
            setWindowMode(kModes.at(static_cast<std::size_t>(route.argument)));
            return;
        }
        case CO::fullScreen:
            if (_control != nullptr) {
                _control->FullScreen();
            }
            return;
        case CO::setMode:
            _rights->setMode(route.argument == 0 ? MainMode::live : MainMode::playback);
            return;
        case CO::runConnectionDialog:
            runConnectionDialog(_rights->mode() == MainMode::playback ? 1 : 0);
            return;
        case CO::disconnect:
            disconnectCommand();
            return;
        case CO::selectLayout:
            // The operator chose a view: a pending pop-up no longer restores over it.
            _eventPopuper->cancel();
            setLayout(route.argument);
            return;
        case CO::stepPage:
            // Paging is a choice of view as well, so a pending pop-up must not restore the old
            // view over it.
            _eventPopuper->cancel();
            stepPage(route.argument);
            return;
        case CO::openVolumePopup:
            openVolumePopup();
            return;
        case CO::toggleSequence:
            toggleSequence();
            return;
        case CO::takeScreenshot:
            screenshotCommand();
            return;
        case CO::openSetupMenu:
            setupMenuCommand();
            return;
        case CO::setSitePanelVisible:
            setSitePanelVisible(route.argument != 0);
            return;
        case CO::setToolPanelVisible:
            setToolPanelVisible(route.argument != 0);
            return;
        case CO::openSearchPanel:
            _playbackRoad->openSearchPanel(route.argument);
            return;
        case CO::selectTreeTab:
            selectTreeTab(route.argument);
            return;
        case CO::setVoiceTransmission:
            if (_control != nullptr) {
                const auto* voice =
                    dynamic_cast<app::ImageCheckButton*>(button(cmd(Command::voiceTransmission)));
                // The command does not carry the wanted state; it is read from the button. Without
                // a check button the transmission is switched off.
                _control->setVoiceTransmission(voice != nullptr && voice->isChecked());
            }
            return;
        case CO::selectToolTab:
            selectToolTab(route.argument);
            return;
        case CO::addTreeItem:
            // The buttons are refreshed only when the tree did change, as the answer tells.
            if (_sitePanel != nullptr && _sitePanel->add(_treeTab)) {
                updateTreeButtons();
            }
            return;
        case CO::editTreeItem:
            if (_sitePanel != nullptr) {
                _sitePanel->edit(_treeTab);
            }
            return;
        case CO::removeTreeItem:
            if (_sitePanel != nullptr && _sitePanel->remove(_treeTab)) {
                updateTreeButtons();
            }
            return;
        default:
            if (!_playbackRoad->runCommand(route)) {
                // The table routes only what a road handles; one left out is a fault of the table.
                foundation::tracePrint("MONITOR: no road handles %s",
                                       std::string(operationName(route.operation)).c_str());
            }
            return;
    }
}

void Torvo2Dlg::stepPage(int step) {
    if (_control == nullptr) {
        return;
    }
    // The neighbouring page's first camera follows from the tile count, the current camera and the
    // number of cameras. When there is none to go to, the camera and the text-in panel stay as
    // they are.
    const std::optional<int> first =
        pageStepCamera(step == kNextPage ? PageStep::next : PageStep::previous, _layout.tiles(),
                       _control->Camera(), _control->MaxCameraCount());
    if (!first) {
        return;
    }
    _control->setCamera(static_cast<std::int16_t>(*first));
    // Lines of the page just left must not mix with those of the new one, so the panel is reset
    // and then suppressed.
    if (_textInPanel) {
        _textInPanel->reset();
        _textInPanel->setSuppressed(true);
    }
}

void Torvo2Dlg::openVolumePopup() {
    if (_volumePopup == nullptr || _settings == nullptr) {
        return;
    }
    if (const app::ImageButton* volume = button(cmd(Command::volume)); volume != nullptr) {
        _volumePopup->showBelow(*volume, _settings->audioVolume(), _settings->audioMuted());
    }
}

void Torvo2Dlg::toggleSequence() {
    if (_sequencer == nullptr) {
        return;
    }
    if (_sequencer->running()) {
        _sequencer->stopSequence();
    } else {
        _sequencer->startSequence();
    }
}

void Torvo2Dlg::screenshotCommand() {
    if (_control == nullptr) {
        return;
    }
    QImage picture = takeScreenshot(*_control, app::DebugLogger::getInstance());
    // A control without a view of its own (a test host's) shows the picture at its own size.
    const QSize size = _controlView != nullptr ? _controlView->size() : picture.size();
    // The size was read before this line because the picture is moved into the dialog here.
    ScreenshotDialog dialog(std::move(picture), size, _seams.files, _seams.boxes,
                            app::LanguageIdentifier::getInstance().getStringTable(), this);
    // runModal, when set, takes the place of exec(), which returns only when the dialog closes.
    if (runModal) {
        runModal(dialog);
    } else {
        dialog.exec();
    }
}

void Torvo2Dlg::disconnectCommand() {
    // The system-log type of "IDS_DISCONNECTED".
    static constexpr std::uint32_t kLiveAndPlayback = 0x3;
    static constexpr std::uint32_t kDisconnectTimeoutMs = 5000;
    bool asked = false;
    if (sequencerRunning()) {
        if (_seams.boxes.show(MessageIcon::question, text("IDS_CONFIRM_STOP_SEQUENCE").toStdString(),
                              _programName, MessageButtons::yesNo) == MessageAnswer::yes) {
            stopSequencer();
        }
        asked = true;
    } else {
        asked = _seams.boxes.show(MessageIcon::question, text("IDS_CONFIRM_DISCONNECT").toStdString(),
                                  _programName, MessageButtons::yesNo) == MessageAnswer::yes;
    }
    if (!asked) {
        // "No" disconnects nothing, so nothing was disconnected to record.
        return;
    }
    disconnectAll(kLiveAndPlayback, kDisconnectTimeoutMs);
    // Logged after the disconnecting has run, whatever disconnectAll() answered.
    app::SystemLogger::getInstance().log(app::SystemLog::kDisconnected);
}

void Torvo2Dlg::closeEvent(QCloseEvent* event) {
    // The system's close is the close command: the window ends only through it.
    event->ignore();
    closeCommand();
}

// Made anew for each close from what exists at that moment. The control is dereferenced here, so
// the callers test it first.
MainClose Torvo2Dlg::mainClose() {
    return MainClose(MainClose::Parts{*_control, app::Setup::getInstance(),
                                      app::LanguageIdentifier::getInstance().getStringTable(), _seams.boxes,
                                      [this] {
                                          if (_sequencer != nullptr) {
                                              _sequencer->stop();
                                          }
                                      },
                                      [this](std::uint32_t flags, std::uint32_t timeoutMs) {
                                          return disconnectAll(flags, timeoutMs);
                                      }},
                     _programName);
}

// Without a control or settings there is no volume to keep and no session to end, so the program
// ends at once.
void Torvo2Dlg::closeCommand() {
    if (_control == nullptr || _settings == nullptr) {
        end(0);
        return;
    }
    // The program ends only on true; otherwise the window goes on as before.
    if (mainClose().close(_settings->audioVolume(), _settings->audioMuted())) {
        end(0);
    }
}

void Torvo2Dlg::closeOnSignal() {
    // A second signal repeats the end with the status already fixed and does not run the closing
    // steps again.
    if (_endStatus) {
        end(*_endStatus);
        return;
    }
    // Before the start-up finished nothing is connected and no audio state is the operator's;
    // a start-up that failed keeps its own status (its caller answers it).
    if (_initialised && _control != nullptr && _settings != nullptr) {
        mainClose().closeUnasked(_settings->audioVolume(), _settings->audioMuted());
    }
    end(0);
}

// Handles messages while it waits. The condition is asked once more at the end, and that decides:
// a wait broken off by the program's end answers false unless the condition holds as well, and a
// timeout answers false.
bool Torvo2Dlg::pumpedWait(const std::function<bool()>& condition, std::uint32_t timeoutMs) {
    // Once the program ends nothing a wait waits for matters, and a wait that went on would hold
    // the end for as long as it lasts (without a limit, for ever).
    return waitUntil([this, &condition] { return _endStatus.has_value() || condition(); }, timeoutMs,
                     _loop) &&
           condition();
}

// The smallest rectangle around all monitors: two of 1920 by 1080 side by side give 3840 by 1080.
// It is empty when there are no monitors.
Rect Torvo2Dlg::virtualDesktop() const {
    QRect desktop;
    for (const app::ScreenEntry& entry : _seams.monitors.monitors()) {
        desktop |= entry.geometry;
    }
    return {desktop.x(), desktop.y(), desktop.width(), desktop.height()};
}

// Runs once; the flag turns later calls away. The order is users before what they use: timers and
// sequencer, then the roads, and last the control, tables and look through MainTeardown. It must
// also work after a start-up that stopped halfway, so many of these members may be null.
void Torvo2Dlg::teardown() {
    if (_tornDown) {
        return;
    }
    _tornDown = true;
    // Comes first, so that no key is examined by a window that is half taken down.
    qApp->removeEventFilter(this);
    _bandwidthTimer.reset();
    _moveEndTimer.reset();
    _sequenceSiteTimer.reset();
    // Before the control and the settings they act on.
    _sequencer.reset();
    _eventPopuper.reset();
    _volumePopup.reset();
    _replica.reset();
    // The roads go before the control they hold.
    _login.reset();
    _disconnector.reset();
    // Goes before _connect, to which it was given a reference.
    _rights.reset();
    _connect.reset();
    _panelUpdates.reset();
    _sitePanel.reset();
    MainTeardown teardown;
    teardown.children = &_children;
    teardown.control = _control;
    endPickers(teardown);
    // Only what was opened gets a closing step. After a failure early in the start-up there may be
    // no tables to close.
    if (_tables != nullptr) {
        teardown.closeTables = [this] { _tables->close(); };
    }
    if (_servicesOpen) {
        teardown.resetEdition = [this] {
            app::LnfIdentifier::getInstance().reset();
            _lnf = nullptr;
        };
    }
    // Handed over as a step, so that MainTeardown decides when the listener leaves, relative to
    // the closing of control and tables.
    teardown.removeSettingsListener = [this] { _settings.reset(); };
    teardown.run();
    // Null marks the control as gone. Resize, move and timer events can still reach the window,
    // and their handlers test for it.
    _control = nullptr;
    _controlView = nullptr;
}

// A static function, because the control knows only plain pointers. Icon 0 is a warning and any
// other number an error; a null text or title is shown as empty.
void Torvo2Dlg::hostMessageBox(void* context, const char* text, const char* title, int icon) {
    auto* window = static_cast<Torvo2Dlg*>(context);
    window->_seams.boxes.show(icon == 0 ? MessageIcon::warning : MessageIcon::error,
                              text != nullptr ? text : "", title != nullptr ? title : "", MessageButtons::ok);
}

// When the control asks to quit, the program ends with that code and without the question of the
// close command.
void Torvo2Dlg::hostQuit(void* context, int exitCode) {
    auto* window = static_cast<Torvo2Dlg*>(context);
    window->end(exitCode);
}

// ---- layout

Rect Torvo2Dlg::designed() const {
    // The window as designed, without the side panels; their widths are added by the callers.
    return _lnf != nullptr ? toRect(_lnf->getLayout(ids::layouts::kMainWindow)) : Rect{};
}

// A hidden panel counts with width 0, so whoever adds up the widths needs no test of visibility.
LayoutFrame Torvo2Dlg::layoutFrame() const {
    LayoutFrame frame;
    frame.width = width();
    frame.height = height();
    if (_lnf != nullptr) {
        frame.sitePanel = _sitePanelVisible ? _lnf->getConstant(ids::constants::kSitePanelWidth) : 0;
        frame.toolPanel = _toolPanelVisible ? _lnf->getConstant(ids::constants::kToolPanelWidth) : 0;
    }
    frame.designed = designed();
    return frame;
}

// Joins the designed place and alignment from the look with the real size of each button. Buttons
// that were not made are left out, and without a look the list is empty.
std::vector<ButtonGeometry> Torvo2Dlg::buttonGeometry() const {
    std::vector<ButtonGeometry> geometry;
    for (const MainButton& entry : mainButtons()) {
        const app::ImageButton* made = button(entry.command);
        if (made == nullptr || _lnf == nullptr) {
            continue;
        }
        const app::LnfAlignment alignment = _lnf->getAlignment(entry.layout);
        geometry.push_back({entry.command,
                            entry.placement,
                            toRect(_lnf->getLayout(entry.layout)),
                            {alignment.horizontal, alignment.vertical},
                            {made->width(), made->height()}});
    }
    return geometry;
}

// Places the buttons, trees, tool panels, search panels and screen, all from one frame, so that
// they agree on the window's size and on which panels are shown. Before the start-up is complete
// it does nothing.
void Torvo2Dlg::relayout() {
    if (!_initialised || _lnf == nullptr) {
        return;
    }
    const LayoutFrame frame = layoutFrame();
    // One batch without switching updates off: Qt paints the moved children together on its
    // next update, and switching would walk every child twice.
    // The buttons' designed places and sizes never change: read from the look once.
    if (_buttonGeometry.empty()) {
        _buttonGeometry = buttonGeometry();
    }
    for (const ButtonPosition& moved : layoutButtons(frame, _buttonGeometry)) {
        if (app::ImageButton* made = button(moved.command)) {
            made->move(moved.position.x, moved.position.y);
        }
    }
    // The order calendar, event, text-in must match searchPanelWidgets(), because place i goes to
    // widget i below.
    const std::array<Rect, 3> searchLayouts{toRect(_lnf->getLayout(ids::layouts::kCalendarSearchPanel)),
                                            toRect(_lnf->getLayout(ids::layouts::kEventSearchPanel)),
                                            toRect(_lnf->getLayout(ids::layouts::kTextInSearchPanel))};
    const PanelLayouts layouts{toRect(_lnf->getLayout(ids::layouts::kTree)),
                               toRect(_lnf->getLayout(ids::layouts::kToolPanel)),
                               _lnf->getConstant(ids::constants::kToolPanelWidth),
                               searchLayouts,
                               toRect(_lnf->getLayout(ids::layouts::kBandwidthImage)),
                               toRect(_lnf->getLayout(ids::layouts::kBandwidthText))};
    const PanelPositions panels = layoutPanels(frame, layouts);
    // The bandwidth display is painted and is not a child, so its two places are kept for
    // paintBandwidth() and bandwidthArea().
    _bandwidthImage = panels.bandwidthImage;
    _bandwidthText = panels.bandwidthText;
    // All trees get the same place, as only the selected tab's tree is shown. The cast relies on
    // each entry being a BarredView.
    for (QWidget* tree : _trees) {
        // With its scroll bars.
        static_cast<app::BarredView*>(tree)->setBoxGeometry(
            QRect(panels.tree.x, panels.tree.y, panels.tree.width, panels.tree.height));
    }
    for (QWidget* panel : _toolPanels) {
        panel->setGeometry(panels.toolPanel.x, panels.toolPanel.y, panels.toolPanel.width,
                           panels.toolPanel.height);
    }
    const std::array<QWidget*, 3> searchWidgets = searchPanelWidgets();
    for (std::size_t i = 0; i < searchWidgets.size() && i < panels.searchPanels.size(); ++i) {
        if (QWidget* search = searchWidgets.at(i)) {
            const Rect& at = panels.searchPanels.at(i);
            // In a narrow window the space for a search panel can come out negative; it is then
            // cut to 0.
            search->setGeometry(at.x, at.y, std::max(0, at.width), at.height);
        }
    }
    placeScreen(frame);
}

// Separate from relayout() because a new aspect ratio moves only the screen; relayoutScreen() then
// calls it alone.
void Torvo2Dlg::placeScreen(const LayoutFrame& frame) {
    if (_controlView == nullptr || _lnf == nullptr) {
        return;
    }
    const Rect at = layoutScreen(frame, toRect(_lnf->getLayout(ids::layouts::kScreen)), _aspectRatio);
    _controlView->setGeometry(at.x, at.y, std::max(0, at.width), std::max(0, at.height));
}

// The whole window is repainted, since the frame's stretched pieces depend on its size. During a
// drag, movedOrSized() also tells the control.
void Torvo2Dlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    update();
    movedOrSized();
}

// Takes the layout's index, not its tile count: index 3 is 16 tiles. False for an index that
// cannot be selected, and then nothing changes.
bool Torvo2Dlg::setLayout(int index) {
    if (!_layout.select(index)) {
        return false;
    }
    if (_textInPanel) {
        _textInPanel->setSuppressed(true);
    }
    // The button is checked from here because the layout also changes without a press, from the
    // command line or for an event pop-up.
    checkButton(layoutButtonCommand(index), true);
    if (_control != nullptr) {
        _control->setLayout(index);
    }
    return true;
}

// The window's rectangles as one side panel shows or hides (MainLayout.h).
struct Torvo2Dlg::PanelResize {
    // Each panel brings its own pair of functions, so resizeForPanel() can treat both alike.
    // Showing takes the monitor into account, and hiding needs only what was gained.
    Rect (*show)(const Rect& window, const Rect& monitor, int width, int minimumWidth);
    Rect (*hide)(const Rect& window, int grownBy);
};

// grownBy keeps what the window really gained, which can be less than the panel's width when the
// monitor has no room. If a panel of 300 made the window only 200 wider, hiding it takes back 200,
// and the window has its former width again.
void Torvo2Dlg::resizeForPanel(bool visible, bool changed, int width, int& grownBy,
                               const PanelResize& resize) {
    const bool maximised = isMaximized();
    // Taken before the minimum changes: a larger minimum resizes the window at once.
    const Rect window = maximised ? _restored : Rect{x(), y(), this->width(), height()};
    // The smallest window holds the designed window and the panels shown.
    applyMinimumSize();
    // When the visibility did not change, as from reapplyPanels(), only the minimum size and the
    // layout are renewed. Otherwise each repeated call would make the window grow again.
    if (changed) {
        Rect next = window;
        if (visible) {
            next = resize.show(window, monitorOf(_seams.monitors, this), width, minimumWidth());
            grownBy = next.width - window.width;
        } else {
            next = resize.hide(window, grownBy);
            grownBy = 0;
        }
        // A maximised window keeps its size; the change goes into the rectangle it will be
        // restored to.
        if (maximised) {
            _restored = next;
        } else {
            setGeometry(next.x, next.y, next.width, next.height);
        }
    }
    relayout();
}

void Torvo2Dlg::setSitePanelVisible(bool visible) {
    const int width = _lnf != nullptr ? _lnf->getConstant(ids::constants::kSitePanelWidth) : 0;
    const bool changed = visible != _sitePanelVisible;
    // Stored before the steps below, because layoutFrame(), applyMinimumSize() and selectTreeTab()
    // all read it. Whether it changed had to be found out first.
    _sitePanelVisible = visible;
    // The two functions may call each other, but only with false, and hiding never asks the other
    // to hide, so it ends after one step.
    if (visible && otherPanelMustHide(*this, _seams.monitors, _toolPanelVisible)) {
        setToolPanelVisible(false);
    }
    if (visible) {
        selectTreeTab(_treeTab);
    } else {
        for (QWidget* tree : _trees) {
            tree->hide();
        }
    }
    resizeForPanel(visible, changed, width, _sitePanelGrowth, {showSitePanelWindow, hideSitePanelWindow});
    showButton(cmd(Command::showSitePanel), !visible);
    showButton(cmd(Command::hideSitePanel), visible);
    // The loop counts through the commands, so those from siteTreeTab to treeRemove must stay
    // consecutive, with no button of another group between them.
    for (int command = cmd(Command::siteTreeTab); command <= cmd(Command::treeRemove); ++command) {
        showButton(command, visible);
    }
    updateTreeButtons();
    update();
}

void Torvo2Dlg::setToolPanelVisible(bool visible) {
    const int width = _lnf != nullptr ? _lnf->getConstant(ids::constants::kToolPanelWidth) : 0;
    const bool changed = visible != _toolPanelVisible;
    // The same order as for the site panel: remember the state, make room, show or hide the
    // content, resize the window, then switch the buttons.
    _toolPanelVisible = visible;
    if (visible && otherPanelMustHide(*this, _seams.monitors, _sitePanelVisible)) {
        setSitePanelVisible(false);
    }
    if (visible) {
        selectToolTab(_toolTab);
    } else {
        for (QWidget* panel : _toolPanels) {
            panel->hide();
        }
    }
    resizeForPanel(visible, changed, width, _toolPanelGrowth, {showToolPanelWindow, hideToolPanelWindow});
    showButton(cmd(Command::showToolPanel), !visible);
    showButton(cmd(Command::hideToolPanel), visible);
    showButton(cmd(Command::ptzTab), visible);
    showButton(cmd(Command::dvrStatusTab), visible);
    showButton(cmd(Command::textInTab), visible);
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    // The map tab shows only in an edition with a map panel, so it has a condition of its own
    // beside the other three tabs.
    showButton(cmd(Command::mapTab), visible && oem != nullptr && oem->hasMapPanel());
    update();
}

void Torvo2Dlg::setWindowMode(CommandLineInfo::WindowMode mode) {
    using Mode = CommandLineInfo::WindowMode;
    // Leaves at once: a minimised window needs no replica, and the maximise and restore buttons
    // keep their state for its return.
    if (mode == Mode::min) {
        showMinimized();
        return;
    }
    // The operator sees a still picture of the screen instead of the rearranging. Maximising
    // keeps the window on this monitor, so its width also tells whether both panels fit.
    const Rect monitor = monitorOf(_seams.monitors, this);
    // Without a known monitor there is no area to cover, and the rearranging is simply seen.
    if (_replica != nullptr && monitor.width > 0) {
        _replica->showOver(QRect(monitor.x, monitor.y, monitor.width, monitor.height));
    }
    switch (mode) {
        case Mode::min:
            break;
        case Mode::max:
            // Taken only from a window that is not maximised yet. A second maximise would
            // otherwise store the maximised rectangle as the one to return to.
            if (!isMaximized()) {
                _restored = {x(), y(), width(), height()};
            }
            showMaximized();
            break;
        case Mode::full:
            // Full screen is a window over this one, not a loop of its own, so the window shows
            // first, under it.
            showNormal();
            if (_control != nullptr) {
                _control->FullScreen();
            }
            break;
        case Mode::custom: {
            // The command line may ask for any place and size: the window stays on the desktop
            // and no smaller than it can be laid out.
            const Rect at =
                fitToDesktop({_commandLine.x(), _commandLine.y(), _commandLine.cx(), _commandLine.cy()},
                             virtualDesktop(), {minimumWidth(), minimumHeight()});
            setGeometry(at.x, at.y, at.width, at.height);
            showNormal();
            break;
        }
        case Mode::normal:
        case Mode::hide: {
            // Read before showNormal(), which ends the maximised state.
            const bool wasMaximized = isMaximized();
            showNormal();
            // The panels shown or hidden while maximised changed our restored rectangle, which
            // Qt's own does not follow.
            if (wasMaximized) {
                setGeometry(_restored.x, _restored.y, _restored.width, _restored.height);
            }
            break;
        }
    }
    // Both buttons follow the window's real state, so they are right after whichever case ran.
    showButton(cmd(Command::maximize), !isMaximized());
    showButton(cmd(Command::restore), isMaximized());
    if (mode == Mode::max && maximisingHidesSitePanel(monitor.width, _sitePanelVisible, _toolPanelVisible)) {
        setSitePanelVisible(false);
    }
    if (_replica != nullptr) {
        // The replica goes last, when buttons, panels and geometry have reached their final state.
        _replica->hide();
    }
}

// The tab is remembered even while the panel is hidden. setSitePanelVisible(true) calls this again
// with it, and then the tree is shown.
void Torvo2Dlg::selectTreeTab(int tab) {
    _treeTab = tab;
    if (!_sitePanelVisible) {
        return;
    }
    for (std::size_t i = 0; i < _trees.size(); ++i) {
        _trees[i]->setVisible(static_cast<int>(i) == tab);
    }
    updateTreeButtons();
}

// A number without a panel is refused before it is remembered. A valid one is kept while the panel
// is hidden, and setToolPanelVisible(true) shows it later.
void Torvo2Dlg::selectToolTab(int tab) {
    if (tab < 0 || tab >= static_cast<int>(_toolPanels.size())) {
        return;
    }
    _toolTab = tab;
    if (!_toolPanelVisible) {
        return;
    }
    for (std::size_t i = 0; i < _toolPanels.size(); ++i) {
        _toolPanels[i]->setVisible(static_cast<int>(i) == tab);
    }
}

// Of the connect and disconnect buttons one is shown at a time; the switch comes at connecting and
// is undone at disconnected. The connected state adds only the screenshot button and the bandwidth
// display, since there is a picture and a rate only then.
void Torvo2Dlg::setConnectionState(ConnectionState state) {
    _connectionState = state;
    switch (state) {
        case ConnectionState::disconnected:
            // The sessions that remain are read now; sessions still closing may carry data a
            // little longer, so the display goes on reading until it reads nothing.
            onBandwidthTimer();
            _live->road().connectionStateChanged(state);
            showButton(cmd(Command::connect), true);
            showButton(cmd(Command::disconnect), false);
            enableButton(cmd(Command::screenshot), false);
            enableButton(cmd(Command::backup), false);
            enableButton(cmd(Command::storage), false);
            break;
        case ConnectionState::connected:
            // Live or playback, the display follows the rates while anything is connected.
            if (_bandwidthTimer != nullptr && !_bandwidthTimer->isActive()) {
                _bandwidthTimer->start(this, static_cast<int>(kBandwidthPeriodMs));
            }
            _live->road().connectionStateChanged(state);
            enableButton(cmd(Command::screenshot), true);
            break;
        case ConnectionState::connecting:
            showButton(cmd(Command::connect), false);
            showButton(cmd(Command::disconnect), true);
            break;
        case ConnectionState::unused:
            break;
    }
}

// ---- buttons

app::ImageButton* Torvo2Dlg::button(int command) const {
    const std::size_t slot = buttonSlot(command);
    return slot < _buttons.size() ? _buttons[slot] : nullptr;
}

std::size_t Torvo2Dlg::buttonCount() const {
    return static_cast<std::size_t>(std::count_if(
        _buttons.begin(), _buttons.end(), [](const app::ImageButton* made) { return made != nullptr; }));
}

void Torvo2Dlg::showButton(int command, bool shown) {
    if (app::ImageButton* made = button(command)) {
        made->setVisible(shown);
    }
}

void Torvo2Dlg::enableButton(int command, bool enabled) {
    if (app::ImageButton* made = button(command)) {
        made->setEnabled(enabled);
    }
}

// Checking a radio button also unchecks the rest of its group; unchecking one leaves the others
// alone. A plain button has no such state and is ignored.
void Torvo2Dlg::checkButton(int command, bool checked) {
    app::ImageButton* made = button(command);
    if (auto* radio = dynamic_cast<app::ImageRadioButton*>(made)) {
        if (checked) {
            // Starts behind the button and stops when the ring leads back to it. Null ends the
            // walk when the ring is not closed.
            for (app::ImageRadioButton* other = radio->next(); other != nullptr && other != radio;
                 other = other->next()) {
                other->setChecked(false);
            }
        }
        radio->setChecked(checked);
    } else if (auto* check = dynamic_cast<app::ImageCheckButton*>(made)) {
        check->setChecked(checked);
    }
}

std::vector<std::string> Torvo2Dlg::childOrder() const {
    std::vector<std::string> names;
    // Qt's child list also holds objects that are no widgets; these are left out, and the order of
    // the list is kept.
    for (const QObject* child : children()) {
        if (child->isWidgetType()) {
            names.push_back(child->objectName().toStdString());
        }
    }
    return names;
}

// Looked up at each call, so the answer is in the language set at that moment.
QString Torvo2Dlg::text(std::string_view key) const {
    return qtText(app::LanguageIdentifier::getInstance().getStringTable().getString(key));
}

// ---- the frame

FrameHotAreas Torvo2Dlg::hotAreas() const {
    // The strip that moves the window is as high as the top left frame image, and the corner that
    // resizes it is as large as the bottom right image, so the areas follow the look. Without an
    // image the default area stays.
    FrameHotAreas areas;
    if (_lnf == nullptr) {
        return areas;
    }
    if (const QImage* strip = _lnf->getImage(ids::images::kFrameTopLeft); strip != nullptr) {
        areas.stripHeight = strip->height();
    }
    if (const QImage* corner = _lnf->getImage(ids::images::kFrameBottomRight); corner != nullptr) {
        areas.corner = {corner->width(), corner->height()};
    }
    return areas;
}

QRect Torvo2Dlg::bandwidthArea() const {
    // From the indicator's left edge and the text's top (one pixel up) to the text's far corner.
    const int top = _bandwidthText.y - 1;
    // A QRect made from two points includes both, hence the - 1 at the far edges. With the text at
    // y 30 and 12 high, the area covers rows 29 to 41, the 13 rows paintBandwidth() draws its text
    // in.
    return QRect(QPoint(_bandwidthImage.x, top),
                 QPoint(_bandwidthText.right() - 1, _bandwidthText.y + _bandwidthText.height - 1));
}

void Torvo2Dlg::paintEvent(QPaintEvent* /*event*/) {
    if (isMinimized()) {
        // A minimised window counts as painted; otherwise the login, which waits for the first
        // paint, would not come until it is restored.
        _painted = true;
        return;
    }
    QPainter painter(this);
    paintFrame(painter);
    paintBandwidth(painter);
    // The owner-drawn children paint themselves as Qt's children; the control's view, and the
    // panels' native content, are windows of their own that the frame never covers.
    _painted = true;
}

// Fills the window with the background colour and draws the frame over it. Corners keep their own
// size, while the middle and side pieces are stretched between them. The corners on a panel's side
// have a second image for when that panel is shown.
void Torvo2Dlg::paintFrame(QPainter& painter) {
    const std::uint32_t background = app::lookColor(_lnf, ids::colors::kWindowBackground);
    painter.fillRect(rect(), app::gdiColor(background));
    if (_lnf == nullptr) {
        return;
    }
    // An image without content is treated like no image: it measures 0 and is not drawn.
    const auto image = [this](int id) -> const QImage* {
        const QImage* found = _lnf->getImage(id);
        return found != nullptr && !found->isNull() ? found : nullptr;
    };
    const int w = width();
    const int h = height();
    const QImage* topLeft =
        image(_sitePanelVisible ? ids::images::kFrameTopLeftSitePanel : ids::images::kFrameTopLeft);
    const QImage* topMiddle = image(ids::images::kFrameTopMiddle);
    const QImage* topRight =
        image(_toolPanelVisible ? ids::images::kFrameTopRightToolPanel : ids::images::kFrameTopRight);
    const QImage* left = image(ids::images::kFrameLeft);
    const QImage* siteEdge = image(ids::images::kFrameSitePanelEdge);
    const QImage* right = image(ids::images::kFrameRight);
    const QImage* toolEdge = image(ids::images::kFrameToolPanelEdge);
    const QImage* bottomLeft =
        image(_sitePanelVisible ? ids::images::kFrameBottomLeftSitePanel : ids::images::kFrameBottomLeft);
    const QImage* bottomMiddle = image(ids::images::kFrameBottomMiddle);
    const QImage* bottomRight =
        image(_toolPanelVisible ? ids::images::kFrameBottomRightToolPanel : ids::images::kFrameBottomRight);
    const auto widthOf = [](const QImage* i) { return i != nullptr ? i->width() : 0; };
    const auto heightOf = [](const QImage* i) { return i != nullptr ? i->height() : 0; };
    // A window narrower or lower than its two corners leaves a negative length between them; such
    // a piece is skipped.
    const auto draw = [&painter](const QImage* i, const QRect& at) {
        if (i != nullptr && at.width() > 0 && at.height() > 0) {
            painter.drawImage(at, *i);
        }
    };
    const int top = heightOf(topLeft);
    const int bottom = heightOf(bottomLeft);
    draw(topLeft, QRect(0, 0, widthOf(topLeft), top));
    // In a window 1000 wide, with corners 200 and 150 wide, this piece is stretched to 650 pixels.
    draw(topMiddle,
         QRect(widthOf(topLeft), 0, w - widthOf(topLeft) - widthOf(topRight), heightOf(topMiddle)));
    draw(topRight, QRect(w - widthOf(topRight), 0, widthOf(topRight), heightOf(topRight)));
    // The side pieces run between the left corners: 700 high, with corners of 60 and 40, they
    // start at 60 and are 600 high.
    const int edgeHeight = h - top - bottom;
    draw(left, QRect(0, top, widthOf(left), edgeHeight));
    if (_sitePanelVisible) {
        draw(siteEdge,
             QRect(_lnf->getConstant(ids::constants::kSitePanelWidth), top, widthOf(siteEdge), edgeHeight));
    }
    draw(right, QRect(w - widthOf(right), top, widthOf(right), edgeHeight));
    if (_toolPanelVisible) {
        // The edge ends where the tool panel begins. In a window 1200 wide, with a panel of 300
        // and an edge of 10, it covers 890 to 900.
        draw(toolEdge, QRect(w - widthOf(toolEdge) - _lnf->getConstant(ids::constants::kToolPanelWidth), top,
                             widthOf(toolEdge), edgeHeight));
    }
    draw(bottomLeft, QRect(0, h - bottom, widthOf(bottomLeft), bottom));
    draw(bottomMiddle, QRect(widthOf(bottomLeft), h - heightOf(bottomMiddle),
                             w - widthOf(bottomLeft) - widthOf(bottomRight), heightOf(bottomMiddle)));
    draw(bottomRight, QRect(w - widthOf(bottomRight), h - heightOf(bottomRight), widthOf(bottomRight),
                            heightOf(bottomRight)));
}

void Torvo2Dlg::paintBandwidth(QPainter& painter) {
    if (_lnf == nullptr) {
        return;
    }
    const QImage* indicator =
        _lnf->getImage(_bandwidth > 0 ? ids::images::kBandwidthActive : ids::images::kBandwidthIdle);
    if (indicator != nullptr && !indicator->isNull()) {
        painter.drawImage(QPoint(_bandwidthImage.x, _bandwidthImage.y), *indicator);
    }
    // The bandwidth display's font: the set's small pixel font.
    static constexpr int kBandwidthFont = 4;
    if (const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts(); fonts != nullptr) {
        // When the set has no such font, the text is drawn in the window's own.
        if (const QFont* font = fonts->font(kBandwidthFont); font != nullptr) {
            painter.setFont(*font);
        }
    }
    painter.setPen(app::gdiColor(_lnf->getColor(ids::colors::kBandwidthText)));
    const QRect area(_bandwidthText.x, _bandwidthText.y - 1, _bandwidthText.width, _bandwidthText.height + 1);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(bandwidthText(_bandwidth)));
}

// Also called directly when the connection ends, not just by the timer. It adds both directions
// and repaints only the display's own area.
void Torvo2Dlg::onBandwidthTimer() {
    if (_control == nullptr) {
        return;
    }
    _bandwidth = _control->UploadBps() + _control->DownloadBps();
    update(bandwidthArea());
    // After a disconnect the timer runs on while there is still a rate and stops at the first
    // reading of 0. While connected it is left alone. A timer already active is not started again,
    // which would put its next tick off.
    if (_bandwidthTimer != nullptr && _connectionState == ConnectionState::disconnected) {
        if (_bandwidth > 0 && !_bandwidthTimer->isActive()) {
            _bandwidthTimer->start(this, static_cast<int>(kBandwidthPeriodMs));
        } else if (_bandwidth <= 0) {
            _bandwidthTimer->stop();
        }
    }
}

void Torvo2Dlg::timerEvent(QTimerEvent* event) {
    // Qt numbers timers as it likes, so idOf() translates its id into the window's own number.
    // Each owner of timers is then asked in turn whether the event is its own, and QWidget gets
    // the rest.
    const int id = _bandwidthTimer != nullptr ? _bandwidthTimer->idOf(event->timerId()) : 0;
    if (id == static_cast<int>(MainTimer::bandwidth)) {
        onBandwidthTimer();
        return;
    }
    if (_sequencer != nullptr && _sequencer->onTimerEvent(event->timerId())) {
        return;
    }
    if (_eventPopuper != nullptr && _eventPopuper->onTimerEvent(event->timerId())) {
        return;
    }
    if (onLiveTimer(event->timerId())) {
        return;
    }
    if (_moveEndTimer != nullptr && _moveEndTimer->idOf(event->timerId()) != 0) {
        // No release came after the system's move: the move ended with the last event.
        _moveEndTimer->stop();
        endMovingSizing();
        return;
    }
    QWidget::timerEvent(event);
}

bool Torvo2Dlg::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed on the application and sees every widget's events, those of other
    // windows and dialogs too. Only key presses inside this window are examined.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* press = static_cast<QKeyEvent*>(event);
    // A key a child ignores goes on to its parents, through this filter again; the sequence
    // counts it where it first lands: the window's focus child, else the window.
    QWidget* first = focusWidget() != nullptr ? focusWidget() : this;
    const bool firstSight = watched == first;
    Key key = Key::other;
    switch (press->key()) {
        case Qt::Key_Escape:
            key = Key::escape;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = Key::enter;
            break;
        case Qt::Key_F9:
            key = Key::f9;
            break;
        case Qt::Key_F10:
            key = Key::f10;
            break;
        case Qt::Key_F11:
            key = Key::f11;
            break;
        case Qt::Key_F12:
            key = Key::f12;
            break;
        default:
            break;
    }
    // Both keys are swallowed wherever they are seen, but the remote setup is ended only on first
    // sight, so that one press acts once.
    if (key == Key::escape || key == Key::enter) {
        // Escape is the way out of the recorder's setup screen, whose own keys never include it.
        if (key == Key::escape && firstSight && _setupRoad->isOpen()) {
            endRemoteSetup();
        }
        return true;
    }
    if (!firstSight) {
        return false;
    }
    // _keys remembers how far the hidden key sequence has come, and its verdict says whether the
    // child still gets the key.
    switch (_keys.keyDown(key)) {
        case KeyVerdict::swallow:
            return true;
        case KeyVerdict::passAndDebugDialog:
            // Posted, so that this key press is finished before a dialog opens. runMessage() then
            // opens it only after a login.
            _loop.post(messageId(MainMessage::debugDialog), 0, 0);
            return false;
        case KeyVerdict::pass:
            return false;
    }
    return false;
}

// The widths of the shown panels are added to the designed one: 1000 with a site panel of 300
// gives a minimum of 1300. The height does not depend on the panels.
void Torvo2Dlg::applyMinimumSize() {
    const Rect design = designed();
    const LayoutFrame frame = layoutFrame();
    setMinimumSize(design.width + frame.sitePanel + frame.toolPanel, design.height);
}

// The control hears of the start once, however many events a drag brings; the flag keeps each
// start paired with one end.
void Torvo2Dlg::startMovingSizing() {
    if (!_movingSizing && _initialised && _control != nullptr) {
        _movingSizing = true;
        _control->WindowMovingSizing(true);
    }
}

// Can be called when nothing was started, and then only stops the timer. Release, double click and
// the timer all end here, and the first of them clears the flag.
void Torvo2Dlg::endMovingSizing() {
    if (_moveEndTimer != nullptr) {
        _moveEndTimer->stop();
    }
    if (_movingSizing) {
        _movingSizing = false;
        if (_control != nullptr) {
            _control->WindowMovingSizing(false);
        }
    }
}

// Every move and resize comes here, the program's own too, but only those during a drag count.
void Torvo2Dlg::movedOrSized() {
    if (_drag == Drag::none) {
        return;
    }
    startMovingSizing();
    // The end of a system move may come without a release: 500 ms after the last event.
    static constexpr int kMoveEndMs = 500;
    if (_moveEndTimer != nullptr && _movingSizing) {
        // Each event starts the time afresh: after events at 0, 200 and 450 ms the move counts as
        // ended at 950.
        _moveEndTimer->start(this, kMoveEndMs);
    }
}

// A press on the frame's strip or corner starts a move or resize; one anywhere else is left to
// QWidget.
void Torvo2Dlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const FrameHit hit = hitTestFrame({0, 0, width(), height()}, {at.x(), at.y()}, hotAreas(), isMaximized());
    if (hit == FrameHit::none) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The starting point is kept in global coordinates, because positions inside the window shift
    // as the window itself moves.
    _dragStart = event->globalPosition().toPoint();
    _dragWindow = geometry();
    QWindow* handle = windowHandle();
    // The window system is asked to do the move or resize first. It answers false where it does
    // not support this, and mouseMoveEvent() then does it by hand.
    const bool system = handle != nullptr &&
                        (hit == FrameHit::move ? handle->startSystemMove()
                                               : handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge));
    _drag = system ? Drag::system : hit == FrameHit::move ? Drag::manualMove : Drag::manualResize;
    startMovingSizing();
    // Started at once, because a system move may bring neither a move event nor a release, and the
    // control would wait for the end.
    if (system && _moveEndTimer != nullptr) {
        static constexpr int kMoveEndMs = 500;
        _moveEndTimer->start(this, kMoveEndMs);
    }
    event->accept();
}

void Torvo2Dlg::mouseMoveEvent(QMouseEvent* event) {
    if (_drag != Drag::manualMove && _drag != Drag::manualResize) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured from the press, not from the last event, so rounding or dropped events do not add
    // up. A press at (500, 400) and a pointer now at (530, 390) give (30, -10), and a window that
    // was at (100, 100) goes to (130, 90).
    const QPoint travel = event->globalPosition().toPoint() - _dragStart;
    if (_drag == Drag::manualMove) {
        move(_dragWindow.topLeft() + travel);
    } else {
        const QSize wanted(_dragWindow.width() + travel.x(), _dragWindow.height() + travel.y());
        // The minimum is applied here, so the window stops shrinking while the pointer goes on.
        resize(wanted.expandedTo(minimumSize()));
    }
    event->accept();
}

void Torvo2Dlg::mouseReleaseEvent(QMouseEvent* event) {
    if (_drag == Drag::none || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _drag = Drag::none;
    endMovingSizing();
    event->accept();
}

void Torvo2Dlg::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The strip answers a double click whether or not the window is maximised.
    if (event->button() == Qt::LeftButton &&
        hitTestFrame({0, 0, width(), height()}, {at.x(), at.y()}, hotAreas(), false) == FrameHit::move) {
        // The first click of the pair may have begun a drag. It is ended before the command
        // changes the window's state, so that later mouse moves do not drag the window.
        _drag = Drag::none;
        endMovingSizing();
        onCommand(commandId(stripDoubleClickCommand(isMaximized())));
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// The screen's place inside the window stays the same when the window moves, so the control is
// told of the move expressly.
void Torvo2Dlg::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (_initialised && _control != nullptr) {
        _control->WindowPosChanged();
    }
    movedOrSized();
}

// ---- ISettingsWindow

void Torvo2Dlg::reapplyPanels() {
    // Passes the present state back in, so the window does not grow again; the layout and the
    // buttons are renewed. The second call reads its flag after the first, which may have hidden
    // the tool panel.
    setSitePanelVisible(_sitePanelVisible);
    setToolPanelVisible(_toolPanelVisible);
}

void Torvo2Dlg::showVolumeButtons(bool muted) {
    showButton(cmd(Command::volume), !muted);
    showButton(cmd(Command::volumeMuted), muted);
}

void Torvo2Dlg::setEventPopupPeriod(int milliseconds) {
    if (_eventPopuper != nullptr) {
        _eventPopuper->setDuration(milliseconds);
    }
}

void Torvo2Dlg::setBlenderAlpha(int alpha) {
    // Cut to 0 to 255 before the narrowing: 300 becomes 255, where the cast alone would give 44.
    _blender.setAlpha(static_cast<std::uint8_t>(std::clamp(alpha, 0, 255)));
}

void Torvo2Dlg::relayoutScreen() {
    // The ratio is stored even before the start-up is complete, and the first relayout() then uses
    // it.
    if (_control != nullptr) {
        _aspectRatio = _control->AspectRatio();
    }
    if (_initialised) {
        placeScreen(layoutFrame());
    }
}

void Torvo2Dlg::invalidate() {
    update();
}

bool Torvo2Dlg::sequencerRunning() const {
    return _sequencer != nullptr && _sequencer->running();
}

// Without a sequencer there is nothing to stop, but the button may look pressed and is released.
void Torvo2Dlg::stopSequencer() {
    if (_sequencer != nullptr) {
        _sequencer->stopSequence();
    } else {
        checkButton(cmd(Command::sequence), false);
    }
}

void Torvo2Dlg::setSequenceButtonEnabled(bool enabled) {
    enableButton(cmd(Command::sequence), enabled);
}

// The mutex is held while the steps are copied, so the count belongs to one state of the table.
int Torvo2Dlg::storedSequenceSteps() {
    std::vector<app::Sequence> steps;
    app::SequenceContainer& sequences = app::SequenceContainer::getInstance();
    foundation::MutexLock lock(sequences._cacheMutex);
    sequences.getAll(steps);
    return static_cast<int>(steps.size());
}

std::uint32_t Torvo2Dlg::userRights() const {
    return app::Authorizer::getInstance().getAuthority();
}

// Needed after a change of tab, selection, tree content or panel visibility. Edit and remove share
// one flag and so are enabled together.
void Torvo2Dlg::updateTreeButtons() {
    const TreeButtons enabled =
        _sitePanel != nullptr ? _sitePanel->buttons(_treeTab, userRights()) : TreeButtons{};
    enableButton(cmd(Command::treeAdd), enabled.add);
    enableButton(cmd(Command::treeEdit), enabled.editRemove);
    enableButton(cmd(Command::treeRemove), enabled.editRemove);
}

void Torvo2Dlg::updatePtzPanel(bool available) {
    if (_panelUpdates != nullptr) {
        _panelUpdates->updatePtzPanel(available);
    }
}

// ---- IModeWindow and IDisconnectWindow

void Torvo2Dlg::setButtonEnabled(Command command, bool enabled) {
    enableButton(cmd(command), enabled);
}

void Torvo2Dlg::setButtonChecked(Command command, bool checked) {
    checkButton(cmd(command), checked);
}

void Torvo2Dlg::setButtonVisible(Command command, bool visible) {
    showButton(cmd(command), visible);
}

// Takes the same road as a press of the button, through the command table.
void Torvo2Dlg::sendCommand(Command command) {
    onCommand(cmd(command));
}

void Torvo2Dlg::redrawNow() {
    // repaint() has painted when it returns, where update() would wait for the event loop.
    repaint();
}

// Also false when there is no disconnector, before createRoads() or after teardown().
bool Torvo2Dlg::disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) {
    return _disconnector != nullptr && _disconnector->disconnectAll(flags, timeoutMs);
}

// The new process is kept in _children, which teardown() hands to MainTeardown. The current user's
// name and rights are passed along. A refusal without a text is not logged as a failure.
void Torvo2Dlg::launchSecondaryMonitorProcess() {
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    const int value = app::Setup::getInstance().getInt("system/SecondaryMonitor", 0);
    std::string failure;
    const app::Authorizer& authorizer = app::Authorizer::getInstance();
    if (!monitor::launchSecondaryMonitorProcess(
            _children, value, authorizer.getUser().getName(), authorizer.getAuthority(), _applicationFolder,
            oem != nullptr ? oem->getCallbackExecutableName() : std::string(), failure) &&
        !failure.empty()) {
        debugLog(failure);
    }
}

// Qt stacks override cursors, so each one set must be restored exactly once; the flag sees to that
// when the call is repeated. Grabbing the mouse keeps clicks from the buttons meanwhile.
void Torvo2Dlg::beginBusy() {
    if (!_busy) {
        _busy = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        grabMouse();
    }
}

void Torvo2Dlg::endBusy() {
    if (_busy) {
        _busy = false;
        releaseMouse();
        QApplication::restoreOverrideCursor();
    }
}

void Torvo2Dlg::uncheckVoiceButton() {
    checkButton(cmd(Command::voiceTransmission), false);
}

void Torvo2Dlg::setVoiceButtonEnabled(bool enabled) {
    enableButton(cmd(Command::voiceTransmission), enabled);
}

void Torvo2Dlg::setBackupButtonEnabled(bool enabled) {
    enableButton(cmd(Command::backup), enabled);
}

// Only the disabled bit changes; an item's other flags stay as they are.
void Torvo2Dlg::setSetupMenuItems(bool setup, bool remoteSetup) {
    if (_setupMenu == nullptr) {
        return;
    }
    const auto enable = [this](int item, bool enabled) {
        if (app::PopupMenuItem* entry = _setupMenu->getItem(item, true)) {
            entry->flags = enabled ? entry->flags & ~app::PopupMenuItem::disabled
                                   : entry->flags | app::PopupMenuItem::disabled;
        }
    };
    enable(kSetupItem, setup);
    enable(kRemoteSetupItem, remoteSetup);
}

std::uint32_t Torvo2Dlg::languageId() const {
    return app::LanguageIdentifier::getInstance().getLcid();
}

// Menus and tooltips hold copies of their texts, so each is fetched again by its key after a
// change of language. A menu that does not exist is passed over, and the playback road renews the
// storage menu itself.
void Torvo2Dlg::applyLanguageTexts() {
    const auto retext = [this](app::PopupMenu* menu, int item, std::string_view key) {
        if (menu == nullptr) {
            return;
        }
        if (app::PopupMenuItem* entry = menu->getItem(item, true)) {
            entry->text = text(key);
        }
    };
    retext(_setupMenu.get(), kSetupItem, "IDS_SETUP");
    retext(_setupMenu.get(), kRemoteSetupItem, "IDS_REMOTE_SETUP");
    retext(_saveMenu.get(), 0, "IDS_SAVE_MP4");
    retext(_saveMenu.get(), 1, "IDS_SAVE_BACKUP");
    _playbackRoad->retextStorageMenu();
    for (const auto& [command, key] : _tooltipKeys) {
        if (app::ImageButton* made = button(command)) {
            made->setToolTip(text(key));
        }
    }
    update();
}

}  // namespace monitor
