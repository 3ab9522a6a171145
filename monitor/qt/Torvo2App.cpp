#include "monitor/qt/Torvo2App.h"

#include <QApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/AppFolder.h"
#include "app/Authorizer.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SiteContainer.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/Oem.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "dialogs/qt/PanelFactory.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/LoginDialog.h"
#include "monitor/qt/QtDialogHost.h"
#include "monitor/qt/QtFileChooser.h"
#include "monitor/qt/QtMessageBoxes.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/QtUiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"

namespace monitor {

const char* torvo2Usage() {
    return "usage: torvo2 [switches] [storage file]\n"
           "       torvo2 --version | --help\n"
           "switches (\"/\" or \"-\", any case):\n"
           "  /run:master|slave                  run mode\n"
           "  /service:live|playback             start in that mode and connect the site below\n"
           "  /window:full|max|min|hide|custom   window mode; custom uses /x: /y: /cx: /cy:\n"
           "  /monitor:secondary                 run on the first monitor that is not the primary\n"
           "  /user:NAME                         log in as NAME (preselected without a password file)\n"
           "  /passwd-file:PATH                  the password for /user:, first line of a file only\n"
           "                                     its owner can read (mode 0600)\n"
           "  /siteid:ID /sitemac:MAC /sitename:NAME /siteaddr:ADDRESS /siteport:PORT\n"
           "  /siteuser:NAME /sitepasswd-file:PATH   the site to connect\n"
           "  /camera:N                          screen camera N (1-based) selected at start\n"
           "  /layout:N                          screen layout of N tiles (1, 4, 9, ... 64)\n"
           "  /time:\"YYYY-MM-DD HH:MM:SS\"        the moment to play from\n"
           "  /login-fd:N                        a secondary-monitor copy's login, handed over by the\n"
           "                                     program that started it (taken from its parent only)\n"
           "  PATH ending in strg or strgx       open that storage for local playback\n"
           "passwords never travel on the command line: /passwd: and /sitepasswd: are ignored.\n"
           "The application folder is TORVO_APP_DIR when set, else the executable's folder.\n";
}

// Everything that lives from the start-up to the end, in the order it is made.
class Torvo2App::Running {
public:
    platform::QtUiLoop loop;
    QtMessageBoxes boxes;
    QtFileChooser files;
    QtDialogHost dialogs{files, boxes};
    QtLoginPrompt login{app::LanguageIdentifier::getInstance().getStringTable()};
    ChannelSettingsNotice notice;
    // The alpha the display settings give the program's translucent windows, the saving dialog's.
    platform::WindowAlphaBlender& blender = platform::WindowAlphaBlender::getInstance();
    // The search panels and their dialogs.
    dialogs::PanelFactory panels{boxes, nullptr, nullptr, nullptr, &blender};
    std::unique_ptr<Torvo2Dlg> window;
};

Torvo2App::Torvo2App(CommandLineInfo commandLine, platform::TerminationSignals& termination)
    : _commandLine(std::move(commandLine)), _signals(termination) {}

Torvo2App::~Torvo2App() {
    _running.reset();
    app::FontFactory::getInstance().release();
}

int Torvo2App::run() {
    // The authorizer leaves the user table's listeners when it goes, and the process's objects go
    // in the order they were made: made before the user table, it goes while the table lives.
    app::Authorizer::getInstance();
    _running = std::make_unique<Running>();
    Running& running = *_running;
    running.dialogs.setServices([&running] {
        // The window's start-up fails before any dialog when the edition is not known.
        const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
        if (oem == nullptr)
            throw foundation::Exception("the edition is not known");
        return HostedDialogServices{app::SiteContainer::getInstance(), app::FavoriteContainer::getInstance(),
                                    app::LanguageIdentifier::getInstance().getStringTable(), *oem,
                                    running.boxes};
    });
    running.dialogs.setSetupTables([] {
        return SetupDialogTables{app::Setup::getInstance(), app::SequenceContainer::getInstance(),
                                 app::UserContainer::getInstance(), app::SystemLogger::getInstance(),
                                 app::Authorizer::getInstance()};
    });
    Torvo2Seams seams{running.boxes, running.files,  running.dialogs,
                      running.login, running.notice, app::MultiMonitor::getInstance(),
                      running.panels};
    seams.blender = &running.blender;
    running.window = std::make_unique<Torvo2Dlg>(_commandLine, app::applicationFolder(), seams, running.loop);
    Torvo2Dlg& window = *running.window;
    // Every dialog and box the window opens is its own: centred over it, never behind it.
    running.boxes.setOwner(&window);
    running.files.setOwner(&window);
    running.dialogs.setOwner(&window);
    window.endProgram = [](int status) { QCoreApplication::exit(status); };
    window.endPending = [this] { return _signals.pending(); };
    // A grab of the window once it painted after the login, for the checks that look at it.
    if (const char* shot = std::getenv("TORVO_SHOT_PATH"); shot != nullptr && shot[0] != '\0') {
        window.loggedIn = [&window, path = QString::fromLocal8Bit(shot)] {
            // Whole or not at all: a reader watching for the file never sees half of it.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !window.grab().save(&file, "PNG") || !file.commit()) {
                foundation::tracePrint("MONITOR: the window grab cannot be written to %s",
                                       path.toLocal8Bit().constData());
            }
        };
    }
    // SIGTERM and SIGINT end the program in order on the UI thread, not wherever the signal
    // happened to interrupt it.
    platform::TerminationSignals& termination = _signals;
    QSocketNotifier signalled(termination.readFd(), QSocketNotifier::Read);
    // A copy on a secondary monitor also ends with the program that started it, the same way.
    std::optional<QSocketNotifier> parentEnded;
    if (_parent.valid()) {
        parentEnded.emplace(_parent.get(), QSocketNotifier::Read);
    }
    // One orderly end; signals and the parent's end after it change nothing.
    const auto endInOrder = [&signalled, &parentEnded, &window] {
        signalled.setEnabled(false);
        if (parentEnded) {
            parentEnded->setEnabled(false);
        }
        window.closeOnSignal();
    };
    QObject::connect(&signalled, &QSocketNotifier::activated, &window,
                     [&termination, &signalled, endInOrder] {
                         if (signalled.isEnabled() && termination.drain() != 0) {
                             endInOrder();
                         }
                     });
    if (parentEnded) {
        QObject::connect(&*parentEnded, &QSocketNotifier::activated, &window, [&parentEnded, endInOrder] {
            if (parentEnded->isEnabled()) {
                endInOrder();
            }
        });
    }
    if (!window.initDialog()) {
        return 1;
    }
    // A signal that came while the start-up ran a loop of its own (a box, the full screen) has
    // closed the window already; the main loop would start afresh and never end.
    if (const std::optional<int> status = window.endRequested()) {
        return *status;
    }
    const int status = QApplication::exec();
    return window.endRequested().value_or(status);
}

}  // namespace monitor
