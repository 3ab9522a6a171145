#include "notifier/qt/TorvoCallback2App.h"

#include <netinet/in.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/AppFolder.h"
#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/SiteContainer.h"
#include "app/StartupFiles.h"
#include "app/StringTable.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/oem/OemFactory.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "codec/audio/OpenAlOutput.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "notifier/AutoRunEntry.h"
#include "notifier/CallbackLogger.h"
#include "notifier/CallbackSettings.h"
#include "notifier/InstanceLock.h"
#include "notifier/qt/LogDlg.h"
#include "notifier/qt/OpenAlEventSound.h"
#include "notifier/qt/QtNotifierTray.h"
#include "notifier/qt/SetupDlg.h"
#include "notifier/qt/TorvoCallback2Dlg.h"
#include "platform/ProgramChannel.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/QtUiLoop.h"

namespace notifier {

namespace {

// A second start asks the running instance to show itself, trying for up to 2 s while that one
// is still starting and not yet listening.
void askRunningInstanceToShow() {
    constexpr std::uint32_t kTryForMs = 2000;
    constexpr std::uint32_t kPauseMs = 100;
    const std::uint32_t start = foundation::getTickCount();
    for (;;) {
        try {
            const std::string reply =
                platform::ProgramChannelClient::request(platform::notifierSocketPath(), "SHOW");
            foundation::tracePrint("NOTIFIER: the running instance answered %s", reply.c_str());
            return;
        } catch (const platform::ProgramChannelException& error) {
            const bool notYet = error.getCode() == ENOENT || error.getCode() == ECONNREFUSED;
            if (!notYet || foundation::ticksSince(start) >= kTryForMs) {
                foundation::traceObject(&error);
                return;
            }
            foundation::processClock().sleep(kPauseMs);
        }
    }
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Everything that lives from the start-up to the end, in the order it is made.
class TorvoCallback2App::Running {
public:
    std::optional<InstanceLock> lock;
    std::unique_ptr<codec::OpenAlOutput> output;
    std::unique_ptr<OpenAlEventSound> sound;
    QtNotifierPrompts prompts;
    DetachedLauncher launcher;
    QtExportFileChooser chooser;
    QtLogDlgMessages logMessages;
    std::unique_ptr<QtNotifierTray> tray;
    std::unique_ptr<platform::QtUiLoop> loop;
    QtSetupDlgMessages setupMessages;
    std::unique_ptr<AutoRunEntry> autoRun;
    std::unique_ptr<TorvoCallback2Dlg> window;
    std::unique_ptr<platform::ProgramChannelServer> channel;
    std::unique_ptr<platform::TerminationSignals> ownSignals;
    std::unique_ptr<QSocketNotifier> endSignals;
    // A signal came: the program ends once the start-up is back from the loop it ran.
    bool endAsked = false;
    bool servicesOpen = false;

    ~Running() { endSignals.reset(); }
};

TorvoCallback2App::TorvoCallback2App(const CommandLineInfo& commandLine, NotifierPrompts* prompts,
                                     platform::TerminationSignals* termination)
    : _commandLine(commandLine), _prompts(prompts), _signals(termination) {}

TorvoCallback2App::~TorvoCallback2App() {
    if (_running == nullptr) {
        return;
    }
    Running& running = *_running;
    if (running.window != nullptr) {
        // 1-2: no event may be lost at the end: the receiver stops first, then what waited is
        // logged.
        running.window->stopReceiver();
        running.window->flushInbox();
        // What the receiver handed over against what the log holds: a session's end can be
        // checked for lost events from outside.
        std::printf(
            "torvo-callback2: %llu events received, %llu lost in the inbox, %llu dropped by the system\n",
            static_cast<unsigned long long>(running.window->server().delivered()),
            static_cast<unsigned long long>(running.window->inbox().lost()),
            static_cast<unsigned long long>(running.window->server().kernelDrops()));
        std::fflush(stdout);
        // 3: the message channel, before the window it sends to goes.
        if (running.channel != nullptr) {
            running.channel->stop();
            running.channel.reset();
        }
        // 4-5: the tray icon, then the rows with the window.
        running.window->removeTray();
        running.window.reset();
    }
    running.tray.reset();
    running.loop.reset();
    running.sound.reset();
    running.output.reset();
    if (running.servicesOpen) {
        // 6-7: the site table and the settings, then the edition and its look. The language
        // tables have no emptying of their own and go with the process.
        app::SiteContainer::getInstance().close();
        app::Setup::getInstance().table().close();
        app::LnfIdentifier::getInstance().reset();
    }
    app::FontFactory::getInstance().release();
    _running.reset();
}

int TorvoCallback2App::run() {
    _running = std::make_unique<Running>();
    Running& running = *_running;
    NotifierPrompts& prompts = _prompts != nullptr ? *_prompts : running.prompts;
    // SIGTERM and SIGINT end the program as Close does, without asking, so that a session's
    // end loses no event. Caught from the start. The wake-up is read away, or the notifier
    // would fire for ever; every loop running ends (a start-up box's too, where quit does
    // nothing), and a start-up that ran one ends at its next step.
    try {
        if (_signals == nullptr) {
            running.ownSignals = std::make_unique<platform::TerminationSignals>();
        }
        platform::TerminationSignals& termination = _signals != nullptr ? *_signals : *running.ownSignals;
        running.endSignals = std::make_unique<QSocketNotifier>(termination.readFd(), QSocketNotifier::Read);
        QObject::connect(running.endSignals.get(), &QSocketNotifier::activated, [&running, &termination] {
            if (termination.drain() != 0) {
                running.endAsked = true;
                QCoreApplication::exit(0);
            }
        });
    } catch (const foundation::Exception& error) {
        foundation::traceObject("termination signals", &error);
    }
    // Read once, by the rule the monitoring program follows too, so that both open one setup
    // whichever starts first and from wherever; the monitoring program is started there.
    // The program then works in that folder, so that what it names relatively (its event log)
    // lies there too.
    try {
        _applicationFolder = app::applicationFolder();
        std::error_code failed;
        std::filesystem::current_path(_applicationFolder, failed);
        if (failed) {
            throw foundation::SystemException(failed.value());
        }
    } catch (const foundation::Exception& error) {
        prompts.critical(nullptr, QString(), fromUtf8(app::fatalStartupText(error.getMessage())));
        return 1;
    }

    try {
        running.lock.emplace(platform::programChannelFolder() / "torvo-callback2.lock");
    } catch (const foundation::Exception& error) {
        prompts.critical(nullptr, QString(), fromUtf8(app::fatalStartupText(error.getMessage())));
        return 1;
    }
    if (!running.lock->held()) {
        // Another instance runs: it is asked to show itself, and this one ends.
        askRunningInstanceToShow();
        return 0;
    }

    app::OemFactory factory(app::Program::Notification);
    try {
        const app::StartupFolders folders = app::readStartupFolders(_applicationFolder, "TORVOCallback2");
        app::LanguageIdentifier::getInstance().init((_applicationFolder / folders.language).string());
        app::LnfIdentifier::getInstance().init(factory, _applicationFolder / folders.lnf);
        app::FontFactory::getInstance().init(_applicationFolder / folders.lnf);
        running.servicesOpen = true;
        const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
        if (oem == nullptr) {
            throw foundation::Exception("OEM undefined");
        }
        app::Setup::getInstance().open((_applicationFolder / oem->getSetupFileName()).string());
        const std::string sites = (_applicationFolder / oem->getDataFileName()).string();
        if (!app::SiteContainer::getInstance().open(sites)) {
            throw foundation::Exception(sites + ": the site table cannot be opened");
        }
    } catch (const foundation::Exception& error) {
        prompts.critical(nullptr, QString(), fromUtf8(app::fatalStartupText(error.getMessage())));
        return 1;
    }

    const app::Oem& oem = *app::OemIdentifier::getInstance().getOem();
    const app::Lnf* lnf = app::LnfIdentifier::getInstance().getLnf();
    const QString name = fromUtf8(oem.getName());
    QApplication::setApplicationDisplayName(name);
    // The window lives on hidden in the tray: closing a box while it is hidden must not end
    // the program, only Close or a signal does.
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    if (const QImage* image = lnf->getImage(1); image != nullptr && !image->isNull()) {
        icon = QIcon(QPixmap::fromImage(*image));
    }
    app::Setup& setup = app::Setup::getInstance();
    const int language = setup.getInt("display/Language", setup.defaults().language);
    app::LanguageIdentifier::getInstance().setLanguage(static_cast<std::uint32_t>(language));
    app::FontFactory::getInstance().setLanguage(language);

    running.output = std::make_unique<codec::OpenAlOutput>();
    running.sound = std::make_unique<OpenAlEventSound>(_applicationFolder / "Callback2.wav");
    running.tray = std::make_unique<QtNotifierTray>(icon, name, name);
    running.loop = std::make_unique<platform::QtUiLoop>();

    // Beside our own executable; an unreadable /proc/self/exe leaves a relative name, which the
    // launch then reports as not found.
    std::string monitor = (AutoRunEntry::ownExecutable().parent_path() / oem.getExecutableName()).string();
    if (const char* other = std::getenv("TORVO_MONITOR_PROGRAM"); other != nullptr && other[0] != '\0') {
        monitor = other;
    }
    running.autoRun =
        std::make_unique<AutoRunEntry>(AutoRunEntry::defaultAutostartFolder(), oem.getName(), oem.getTitle(),
                                       AutoRunEntry::ownExecutable(), _applicationFolder);
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    TorvoCallback2Parts parts{
        setup,
        []() -> foundation::Logger& { return CallbackLogger::getInstance(); },
        texts,
        lnf,
        prompts,
        running.launcher,
        *running.sound,
        running.tray.get(),
        _applicationFolder,
        oem.getName(),
        monitor,
        [&running, &prompts, &texts, name](bool enabled) {
            if (const std::optional<std::string> failure = running.autoRun->apply(enabled)) {
                prompts.warn(
                    running.window.get(), name,
                    fromUtf8(app::substituteToken(texts.getString("IDS_AUTO_RUN_FAILED"), *failure)));
            }
        },
        [](int lcid) {
            app::LanguageIdentifier::getInstance().setLanguage(static_cast<std::uint32_t>(lcid));
            app::FontFactory::getInstance().setLanguage(lcid);
        },
        {},
        {},
        htonl(INADDR_ANY),
        foundation::DateTime::now,
    };
    running.window = std::make_unique<TorvoCallback2Dlg>(std::move(parts), *running.loop);
    TorvoCallback2Dlg& window = *running.window;
    window.closeRequested = [] { QCoreApplication::quit(); };
    window.setDialogHooks(
        [&running, &prompts, &setup, lnf, &window, name] {
            try {
                LogDlg dialog(CallbackLogger::getInstance(), setup,
                              app::LanguageIdentifier::getInstance().getStringTable(), name.toStdString(),
                              lnf->getImageList(1), lnf->getImage(1), running.chooser, running.logMessages,
                              &window);
                dialog.exec();
            } catch (const foundation::Exception& error) {
                prompts.warn(&window, name, fromUtf8(error.getMessage()));
            }
        },
        {});
    window.setWindowTitle(name);
    window.initDialog();

    // Size and place: layout 1's size, on the first screen that is not the primary one when
    // asked for, else on the primary one.
    app::MultiMonitor& monitors = app::MultiMonitor::getInstance();
    if (_commandLine.secondaryMonitor()) {
        const app::ScreenEntry* secondary = nullptr;
        for (const app::ScreenEntry& entry : monitors.monitors()) {
            if (!entry.primary) {
                secondary = &entry;
                break;
            }
        }
        if (secondary != nullptr) {
            window.resize(window.designSize());
            monitors.moveTo(window, *secondary);
        } else {
            window.resize(TorvoCallback2Dlg::kResourceWidth, TorvoCallback2Dlg::kResourceHeight);
        }
    } else {
        window.resize(window.designSize());
        if (const app::ScreenEntry* primary = monitors.getPrimary(); primary != nullptr) {
            monitors.moveTo(window, *primary);
        }
    }
    window.startReceiver();
    window.applyWindowMode(_commandLine.windowMode());

    // The message channel: settings changes from the monitoring program, and the show request
    // of a second start. Without it the program still receives; the senders learn of the
    // failure from their side.
    try {
        running.channel =
            std::make_unique<platform::ProgramChannelServer>(platform::notifierSocketPath(), *running.loop);
        running.channel->start();
    } catch (const platform::ProgramChannelException& error) {
        foundation::traceObject(&error);
        running.channel.reset();
    }

    // A signal during the start-up's own loops: the main loop would start afresh and never end.
    if (running.endAsked) {
        return 0;
    }
    return QApplication::exec();
}

}  // namespace notifier
