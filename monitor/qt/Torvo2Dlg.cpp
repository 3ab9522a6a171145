#include "monitor/qt/Torvo2Dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/AppConstants.h"
#include "app/Authorizer.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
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
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/ControlSetup.h"
#include "monitor/LoginFlow.h"
#include "monitor/MainTables.h"
#include "monitor/MessageBoxes.h"
#include "monitor/PanelUpdates.h"
#include "monitor/SecondaryLaunch.h"
#include "monitor/SettingsNotice.h"
#include "monitor/StartupChecks.h"
#include "monitor/UserRights.h"
#include "monitor/Wait.h"
#include "monitor/qt/PanelPlaceholder.h"
#include "monitor/qt/QtText.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

constexpr std::size_t kNoButton = kCommandCount;
constexpr int kTableCap = 1000;

// The setup menu's items.
constexpr int kSetupItem = 0;
constexpr int kRemoteSetupItem = 1;

// The user rights the window reads.
constexpr std::uint32_t kSetupRight = 0x1;

// A command as the buttons carry it.
constexpr int cmd(Command command) {
    return static_cast<int>(command);
}

std::size_t buttonSlot(int command) {
    return isCommand(static_cast<std::uint32_t>(command)) ? static_cast<std::size_t>(command) - kFirstCommand
                                                          : kNoButton;
}

Rect toRect(const app::LnfLayout& layout) {
    return {layout.x, layout.y, layout.width, layout.height};
}

ScreenArea screenArea(const app::ScreenEntry& entry) {
    return {entry.geometry.x(), entry.geometry.y(), entry.geometry.width(), entry.geometry.height(),
            entry.primary};
}

void debugLog(const std::string& line) {
    app::DebugLogger::getInstance().log(line.c_str());
}

}  // namespace

Torvo2Dlg::Torvo2Dlg(CommandLineInfo& commandLine, std::filesystem::path applicationFolder, Torvo2Seams seams,
                     platform::IUiLoop& loop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      _commandLine(commandLine),
      _applicationFolder(std::move(applicationFolder)),
      _seams(seams),
      _loop(loop) {
    setObjectName(QStringLiteral("Torvo2Dlg"));
    // Every pixel is the window's own: no erase before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _loop.setHandler(this);
}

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

    // 14-16: the icon, the titles and the language.
    if (const QImage* icon = _lnf != nullptr ? _lnf->getImage(1) : nullptr;
        icon != nullptr && !icon->isNull()) {
        setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
    }
    QCoreApplication::setApplicationName(qtText(_programName));
    setWindowTitle(qtText(_programName));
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
    // 21: the event pop-up is the sequencer issue's object.
    // 22: the buttons, then the control and the other children.
    createButtons();
    if (!createChildren()) {
        return false;
    }
    // 23: every setting applied, to this window too.
    setup.notifyListeners(app::Setup::kAll);
    _initialised = true;
    // 25-29.
    sizeAndPlace();
    applyStartState();
    // 30: the login comes once the window has painted.
    _loop.post(messageId(MainMessage::login), 0, 0);
    return true;
}

void Torvo2Dlg::openServices() {
    // 2-4: app.ini's folders, the languages, the edition and its look, the fonts.
    const app::StartupFolders folders = app::readStartupFolders(_applicationFolder, kStartupSection);
    app::LanguageIdentifier::getInstance().init((_applicationFolder / folders.language).string());
    app::OemFactory factory(app::Program::Monitoring);
    app::LnfIdentifier::getInstance().init(factory, _applicationFolder / folders.lnf);
    app::FontFactory::getInstance().init(_applicationFolder / folders.lnf);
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
    // 10: discovery is its issue's.
    // 11: one screen has no secondary monitor to start a program on.
    resetSecondaryMonitorOnOneScreen(app::Setup::getInstance(), _seams.monitors.monitors().size());
    // 12: the version line.
    if (!_commandLine.secondaryMonitor()) {
        std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
        app::getFileVersion("/proc/self/exe", major, minor, build, revision);
        char line[64];
        std::snprintf(line, sizeof line, "System started: %d.%d.%d.%d", major, minor, build, revision);
        debugLog(line);
    }
}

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
    const QColor background = app::gdiColor(_lnf->getColor(ids::colors::kWindowBackground));
    const QColor foreground = app::gdiColor(_lnf->getColor(ids::colors::kWindowText));
    setStyleSheet(QStringLiteral("QToolTip { background-color: %1; color: %2; border: 0px; "
                                 "padding: 2px 1px 2px 1px; }")
                      .arg(background.name(), foreground.name()));
}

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
                _tooltipKeys.emplace_back(entry.command, entry.tooltip.text);
                break;
            case TooltipKind::Fixed:
                made->setToolTip(qtText(entry.tooltip.text));
                break;
            case TooltipKind::None:
                break;
        }
        _buttons[buttonSlot(entry.command)] = made;
        _framePainted.push_back(made);
    }
    // A button that acts on its press keeps its pressed look when the mouse leaves it.
    for (const int command : keepPressedButtons()) {
        if (app::ImageButton* keep = button(command)) {
            keep->setSendOnPress(true);
        }
    }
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

bool Torvo2Dlg::createChildren() {
    if (!createControl()) {
        return false;
    }
    // The volume pop-up and the replica window are their issues'.
    app::LnfStyle menuStyle;
    for (int key = 0; key < ids::colors::kMenuColorCount; ++key) {
        menuStyle.color(key) = _lnf != nullptr ? _lnf->getColor(ids::colors::kMenuColorFirst + key) : 0;
    }
    if (const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts(); fonts != nullptr) {
        menuStyle.font(9) = fonts->font(0);
        menuStyle.font(10) = fonts->font(1);
    }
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

bool Torvo2Dlg::createControl() {
    velmora::VelmoraHostEnv env;
    env.parent = this;
    env.context = this;
    env.showMessageBox = &Torvo2Dlg::hostMessageBox;
    env.requestQuit = &Torvo2Dlg::hostQuit;
    const QList<QWidget*> before = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    _control = VelmoraCreateControl(&env);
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
    _control->advise(&_sink);

    // The control's set-up, with the window's own steps between.
    app::Setup& setup = app::Setup::getInstance();
    app::AppConstants& constants = app::AppConstants::getInstance();
    ControlSetup controlSetup(*_control, setup, constants);
    ControlStart start;
    start.languageId = app::LanguageIdentifier::getInstance().getLcid();
    start.commandLineCamera = _commandLine.camera();
    for (std::size_t i = 0; i < start.colours.size(); ++i) {
        start.colours[i] =
            _lnf != nullptr ? _lnf->getColor(ids::colors::kScreenColorFirst + static_cast<int>(i)) : 0;
    }
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    start.dragDroppable = oem != nullptr && oem->isConnectionDragEnabled();
    controlSetup.setProperties(start);
    if (_controlView != nullptr && _lnf != nullptr) {
        const Rect at = toRect(_lnf->getLayout(ids::layouts::kScreen));
        _controlView->setGeometry(at.x, at.y, at.width, at.height);
    }
    controlSetup.setDragDroppable(start);
    // The drop target on the control's window is the drag-and-drop issue's.
    controlSetup.init();
    if (_controlView != nullptr) {
        _selfPainted.push_back(_controlView);
    }
    controlSetup.readVersion();
    _settings = std::make_unique<ControlSettings>(*_control, setup, constants, *this, _seams.notice);
    return true;
}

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
    _connect = std::make_unique<CommandLineConnect>(_commandLine, app::SiteContainer::getInstance(), messages,
                                                    _seams.boxes, _programName);
    _rights = std::make_unique<UserRights>(_commandLine,
                                           UserRights::Parts{*_control, app::Setup::getInstance(), texts,
                                                             _seams.boxes, *this, messages, *_connect},
                                           _programName);
    _disconnector = std::make_unique<Disconnector>(
        *_control, *this, _gpsPanel, _textInPanel,
        [this](const std::function<bool()>& condition, std::uint32_t timeoutMs) {
            return waitUntil(condition, timeoutMs, _loop);
        });
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    _login = std::make_unique<LoginFlow>(
        _commandLine, app::Authorizer::getInstance(), app::UserContainer::getInstance(), texts,
        LoginFlow::Seams{_seams.login, _seams.boxes, _seams.dialogs},
        LoginNames{_programName, oem != nullptr ? oem->getAdministratorName() : std::string()},
        [](std::string_view line) { debugLog(std::string(line)); });
}

void Torvo2Dlg::createPanels() {
    const Rect tree = _lnf != nullptr ? toRect(_lnf->getLayout(ids::layouts::kTree)) : Rect{};
    const std::array<const char*, 3> treeNames{"siteTree", "favoriteTree", "discoveredTree"};
    for (std::size_t i = 0; i < _trees.size(); ++i) {
        _trees[i] = new PanelPlaceholder(treeNames[i], this);  // a child of the window
        _trees[i]->setGeometry(tree.x, tree.y, tree.width, tree.height);
        _framePainted.push_back(_trees[i]);
    }
    _siteTree = placeholderSlot<ISiteTree>(_trees[0]);
    _favoriteTree = placeholderSlot<IFavoriteTree>(_trees[1]);
    _discoveredTree = placeholderSlot<IDiscoveredTree>(_trees[2]);
    // The search panels come with the playback issue's panel factory.
    const std::array<const char*, 4> toolNames{"dvrPanel", "ptzPanel", "textInPanel", "gpsPanel"};
    for (std::size_t i = 0; i < _toolPanels.size(); ++i) {
        _toolPanels[i] = new PanelPlaceholder(toolNames[i], this);  // a child of the window
        _framePainted.push_back(_toolPanels[i]);
    }
    _dvrPanel = placeholderSlot<IDvrPanel>(_toolPanels[0]);
    _ptzPanel = placeholderSlot<IPtzPanel>(_toolPanels[1]);
    _textInPanel = placeholderSlot<ITextInPanel>(_toolPanels[2]);
    _gpsPanel = placeholderSlot<IGpsPanel>(_toolPanels[3]);
    checkButton(cmd(Command::dvrStatusTab), true);
}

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
    const int index = tiles != kTiles.end() ? static_cast<int>(tiles - kTiles.begin()) : 3;
    // 27.
    _rights->setMode(MainMode::live);
    setLayout(index);
    enableButton(cmd(Command::previousPage), false);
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
    if (_sink.deliver(message)) {
        return;
    }
    switch (static_cast<MainMessage>(message.id)) {
        case MainMessage::login:
            onLogin();
            return;
        default:
            unhandled("message " + std::to_string(message.id));
            return;
    }
}

void Torvo2Dlg::onLogin() {
    // The login comes after the window painted once.
    waitUntil([this] { return _painted; }, 0, _loop);
    const LoginOutcome outcome = _login->run([this] { _rights->applyUserRights(userRights()); }, *_settings);
    switch (outcome) {
        case LoginOutcome::loggedIn:
            if (loggedIn) {
                // After the rights' changes have painted.
                QTimer::singleShot(0, this, [this] { loggedIn(); });
            }
            return;
        case LoginOutcome::askAgain:
            _loop.post(messageId(MainMessage::login), 0, 0);
            return;
        case LoginOutcome::quit:
            end(0);
            return;
    }
}

void Torvo2Dlg::end(int status) {
    if (endProgram) {
        endProgram(status);
    } else {
        QCoreApplication::exit(status);
    }
}

void Torvo2Dlg::unhandled(std::string_view handler) {
    _unhandled.emplace_back(handler);
}

bool Torvo2Dlg::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        onCommand(static_cast<app::CommandEvent*>(event)->id());
        return true;
    }
    return QWidget::event(event);
}

void Torvo2Dlg::onCommand(int command) {
    switch (static_cast<Command>(command)) {
        case Command::close:
            closeCommand();
            return;
        case Command::maximize:
            setWindowMode(CommandLineInfo::WindowMode::max);
            return;
        case Command::minimize:
            setWindowMode(CommandLineInfo::WindowMode::min);
            return;
        case Command::restore:
            setWindowMode(CommandLineInfo::WindowMode::normal);
            return;
        case Command::layout1:
        case Command::layout4:
        case Command::layout9:
        case Command::layout16:
        case Command::layout25:
        case Command::layout36:
        case Command::layout49:
        case Command::layout64:
            setLayout(command - cmd(Command::layout1));
            return;
        case Command::showSitePanel:
            setSitePanelVisible(true);
            return;
        case Command::hideSitePanel:
            setSitePanelVisible(false);
            return;
        case Command::showToolPanel:
            setToolPanelVisible(true);
            return;
        case Command::hideToolPanel:
            setToolPanelVisible(false);
            return;
        case Command::siteTreeTab:
        case Command::favoriteTreeTab:
        case Command::discoveredTreeTab:
            selectTreeTab(command - cmd(Command::siteTreeTab));
            return;
        case Command::dvrStatusTab:
            selectToolTab(0);
            return;
        case Command::ptzTab:
            selectToolTab(1);
            return;
        case Command::textInTab:
            selectToolTab(2);
            return;
        case Command::mapTab:
            selectToolTab(3);
            return;
        case Command::unused:
            return;
        default:
            unhandled("command " + std::to_string(command));
            return;
    }
}

void Torvo2Dlg::closeEvent(QCloseEvent* event) {
    // The system's close is the close command: the window ends only through it.
    event->ignore();
    closeCommand();
}

void Torvo2Dlg::closeCommand() {
    if (_control == nullptr || _settings == nullptr) {
        end(0);
        return;
    }
    MainClose close(
        MainClose::Parts{
            *_control, app::Setup::getInstance(), app::LanguageIdentifier::getInstance().getStringTable(),
            _seams.boxes, [this] { stopSequencer(); },
            [this](std::uint32_t flags, std::uint32_t timeoutMs) { return disconnectAll(flags, timeoutMs); }},
        _programName);
    if (close.close(_settings->audioVolume(), _settings->audioMuted())) {
        end(0);
    }
}

void Torvo2Dlg::teardown() {
    if (_tornDown) {
        return;
    }
    _tornDown = true;
    // The roads go before the control they hold.
    _login.reset();
    _disconnector.reset();
    _rights.reset();
    _connect.reset();
    _panelUpdates.reset();
    MainTeardown teardown;
    teardown.children = &_children;
    teardown.control = _control;
    if (_tables != nullptr) {
        teardown.closeTables = [this] { _tables->close(); };
    }
    if (_servicesOpen) {
        teardown.resetEdition = [this] {
            app::LnfIdentifier::getInstance().reset();
            _lnf = nullptr;
        };
    }
    teardown.removeSettingsListener = [this] { _settings.reset(); };
    teardown.run();
    _control = nullptr;
    _controlView = nullptr;
}

void Torvo2Dlg::hostMessageBox(void* context, const char* text, const char* title, int icon) {
    auto* window = static_cast<Torvo2Dlg*>(context);
    window->_seams.boxes.show(icon == 0 ? MessageIcon::warning : MessageIcon::error,
                              text != nullptr ? text : "", title != nullptr ? title : "", MessageButtons::ok);
}

void Torvo2Dlg::hostQuit(void* context, int exitCode) {
    auto* window = static_cast<Torvo2Dlg*>(context);
    window->end(exitCode);
}

// ---- layout

Rect Torvo2Dlg::designed() const {
    return _lnf != nullptr ? toRect(_lnf->getLayout(ids::layouts::kMainWindow)) : Rect{};
}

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

void Torvo2Dlg::relayout() {
    if (!_initialised || _lnf == nullptr) {
        return;
    }
    const LayoutFrame frame = layoutFrame();
    setUpdatesEnabled(false);
    for (const ButtonPosition& moved : layoutButtons(frame, buttonGeometry())) {
        if (app::ImageButton* made = button(moved.command)) {
            made->move(moved.position.x, moved.position.y);
        }
    }
    const PanelLayouts layouts{toRect(_lnf->getLayout(ids::layouts::kTree)),
                               toRect(_lnf->getLayout(ids::layouts::kToolPanel)),
                               _lnf->getConstant(ids::constants::kToolPanelWidth),
                               {},
                               toRect(_lnf->getLayout(ids::layouts::kBandwidthImage)),
                               toRect(_lnf->getLayout(ids::layouts::kBandwidthText))};
    const PanelPositions panels = layoutPanels(frame, layouts);
    for (PanelPlaceholder* tree : _trees) {
        tree->setGeometry(panels.tree.x, panels.tree.y, panels.tree.width, panels.tree.height);
    }
    for (PanelPlaceholder* panel : _toolPanels) {
        panel->setGeometry(panels.toolPanel.x, panels.toolPanel.y, panels.toolPanel.width,
                           panels.toolPanel.height);
    }
    placeScreen(frame);
    setUpdatesEnabled(true);
}

void Torvo2Dlg::placeScreen(const LayoutFrame& frame) {
    if (_controlView == nullptr || _lnf == nullptr) {
        return;
    }
    const Rect at = layoutScreen(frame, toRect(_lnf->getLayout(ids::layouts::kScreen)), _aspectRatio);
    _controlView->setGeometry(at.x, at.y, std::max(0, at.width), std::max(0, at.height));
}

void Torvo2Dlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool Torvo2Dlg::setLayout(int index) {
    if (!_layout.select(index)) {
        return false;
    }
    if (_textInPanel) {
        _textInPanel->setSuppressed(true);
    }
    checkButton(layoutButtonCommand(index), true);
    if (_control != nullptr) {
        _control->setLayout(index);
    }
    return true;
}

// The window's rectangles as one side panel shows or hides (MainLayout.h).
struct Torvo2Dlg::PanelResize {
    Rect (*showWindow)(const Rect& window, const Rect& monitor, int width);
    Rect (*hideWindow)(const Rect& window, int width);
    Rect (*showRestored)(const Rect& restored, int width);
    Rect (*hideRestored)(const Rect& restored, int width);
};

void Torvo2Dlg::resizeForPanel(bool visible, int width, const PanelResize& resize) {
    if (isMaximized()) {
        _restored = visible ? resize.showRestored(_restored, width) : resize.hideRestored(_restored, width);
    } else {
        const Rect window{x(), y(), this->width(), height()};
        const app::ScreenEntry* monitor = _seams.monitors.getMonitorOf(this);
        const QRect bounds = monitor != nullptr ? monitor->geometry : QRect();
        const Rect next =
            visible
                ? resize.showWindow(window, {bounds.x(), bounds.y(), bounds.width(), bounds.height()}, width)
                : resize.hideWindow(window, width);
        setGeometry(next.x, next.y, next.width, next.height);
    }
    relayout();
}

void Torvo2Dlg::setSitePanelVisible(bool visible) {
    const int width = _lnf != nullptr ? _lnf->getConstant(ids::constants::kSitePanelWidth) : 0;
    _sitePanelVisible = visible;
    if (visible) {
        selectTreeTab(_treeTab);
    } else {
        for (PanelPlaceholder* tree : _trees) {
            tree->hide();
        }
    }
    resizeForPanel(visible, width,
                   {showSitePanelWindow, hideSitePanelWindow, showSitePanelRestored, hideSitePanelRestored});
    showButton(cmd(Command::showSitePanel), !visible);
    showButton(cmd(Command::hideSitePanel), visible);
    for (int command = cmd(Command::siteTreeTab); command <= cmd(Command::treeRemove); ++command) {
        showButton(command, visible);
    }
    updateTreeButtons();
    update();
}

void Torvo2Dlg::setToolPanelVisible(bool visible) {
    const int width = _lnf != nullptr ? _lnf->getConstant(ids::constants::kToolPanelWidth) : 0;
    _toolPanelVisible = visible;
    if (visible) {
        selectToolTab(_toolTab);
    } else {
        for (PanelPlaceholder* panel : _toolPanels) {
            panel->hide();
        }
    }
    resizeForPanel(visible, width,
                   {showToolPanelWindow, hideToolPanelWindow, showToolPanelRestored, hideToolPanelRestored});
    showButton(cmd(Command::showToolPanel), !visible);
    showButton(cmd(Command::hideToolPanel), visible);
    showButton(cmd(Command::ptzTab), visible);
    showButton(cmd(Command::dvrStatusTab), visible);
    showButton(cmd(Command::textInTab), visible);
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    showButton(cmd(Command::mapTab), visible && oem != nullptr && oem->hasMapPanel());
    update();
}

void Torvo2Dlg::setWindowMode(CommandLineInfo::WindowMode mode) {
    using Mode = CommandLineInfo::WindowMode;
    switch (mode) {
        case Mode::min:
            showMinimized();
            return;
        case Mode::max:
            _restored = {x(), y(), width(), height()};
            showMaximized();
            break;
        case Mode::full:
            if (_control != nullptr) {
                _control->FullScreen();
            }
            showNormal();
            break;
        case Mode::custom:
            setGeometry(_commandLine.x(), _commandLine.y(), _commandLine.cx(), _commandLine.cy());
            showNormal();
            break;
        case Mode::normal:
        case Mode::hide:
            showNormal();
            break;
    }
    showButton(cmd(Command::maximize), !isMaximized());
    showButton(cmd(Command::restore), isMaximized());
}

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

void Torvo2Dlg::setConnectionState(ConnectionState state) {
    _connectionState = state;
    switch (state) {
        case ConnectionState::disconnected:
            showButton(cmd(Command::connect), true);
            showButton(cmd(Command::disconnect), false);
            enableButton(cmd(Command::screenshot), false);
            enableButton(cmd(Command::backup), false);
            enableButton(cmd(Command::storage), false);
            break;
        case ConnectionState::connected:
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

void Torvo2Dlg::checkButton(int command, bool checked) {
    app::ImageButton* made = button(command);
    if (auto* radio = dynamic_cast<app::ImageRadioButton*>(made)) {
        if (checked) {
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
    for (const QObject* child : children()) {
        if (child->isWidgetType()) {
            names.push_back(child->objectName().toStdString());
        }
    }
    return names;
}

QString Torvo2Dlg::text(std::string_view key) const {
    return qtText(app::LanguageIdentifier::getInstance().getStringTable().getString(key));
}

// ---- painting

void Torvo2Dlg::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const std::uint32_t background = _lnf != nullptr ? _lnf->getColor(ids::colors::kWindowBackground) : 0;
    painter.fillRect(rect(), app::gdiColor(background));
    _painted = true;
}

// ---- ISettingsWindow

void Torvo2Dlg::reapplyPanels() {
    setSitePanelVisible(_sitePanelVisible);
    setToolPanelVisible(_toolPanelVisible);
}

void Torvo2Dlg::showVolumeButtons(bool muted) {
    showButton(cmd(Command::volume), !muted);
    showButton(cmd(Command::volumeMuted), muted);
}

void Torvo2Dlg::setEventPopupPeriod(int milliseconds) {
    // The event pop-up's timer is the sequencer issue's; the period waits for it.
    _eventPopupPeriod = milliseconds;
}

void Torvo2Dlg::setBlenderAlpha(int alpha) {
    // The blender belongs to the replica window's issue; the alpha waits for it.
    _blenderAlpha = alpha;
}

void Torvo2Dlg::relayoutScreen() {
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
    // The camera sequencer is its issue's; until then it never runs.
    return false;
}

void Torvo2Dlg::stopSequencer() {
    checkButton(cmd(Command::sequence), false);
}

void Torvo2Dlg::setSequenceButtonEnabled(bool enabled) {
    enableButton(cmd(Command::sequence), enabled);
}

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

void Torvo2Dlg::updateTreeButtons() {
    const bool setup = (userRights() & kSetupRight) != 0;
    bool add = false;
    // The trees are placeholders: nothing is ever selected in them yet.
    const bool selected = false;
    if (_treeTab == 0) {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        add = setup && sites._cache.size() < static_cast<std::size_t>(kTableCap);
    } else if (_treeTab == 1) {
        app::FavoriteContainer& favorites = app::FavoriteContainer::getInstance();
        foundation::MutexLock lock(favorites._cacheMutex);
        add = setup && favorites._cache.size() < static_cast<std::size_t>(kTableCap);
    }
    const bool edit = _treeTab != 2 && setup && selected;
    enableButton(cmd(Command::treeAdd), add);
    enableButton(cmd(Command::treeEdit), edit);
    enableButton(cmd(Command::treeRemove), edit);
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

void Torvo2Dlg::sendCommand(Command command) {
    onCommand(cmd(command));
}

void Torvo2Dlg::redrawNow() {
    repaint();
}

bool Torvo2Dlg::disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) {
    return _disconnector != nullptr && _disconnector->disconnectAll(flags, timeoutMs);
}

void Torvo2Dlg::launchSecondaryMonitorProcess() {
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    const int value = app::Setup::getInstance().getInt("system/SecondaryMonitor", 0);
    std::string failure;
    if (!monitor::launchSecondaryMonitorProcess(
            _children, value, app::Authorizer::getInstance().getUser().getName(), _applicationFolder,
            oem != nullptr ? oem->getCallbackExecutableName() : std::string(), failure) &&
        !failure.empty()) {
        debugLog(failure);
    }
}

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
    for (const auto& [command, key] : _tooltipKeys) {
        if (app::ImageButton* made = button(command)) {
            made->setToolTip(text(key));
        }
    }
    update();
}

}  // namespace monitor
