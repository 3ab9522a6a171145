/*
 * Runs one remote setup session against a recorder by acting as its user: it connects, waits for
 * the recorder's menu to appear as a widget, types keys into it and checks what follows. The event
 * sink records outcomes in plain members, and the session's steps pump the Qt loop until the
 * outcome they wait for appears or a limit passes. Upgrade, export and import requests are
 * answered from the sink through zero-delay timers, so they too need that loop running. The sink
 * has to be advised on the control before the run starts and removed before it is destroyed.
 */
#include "tools/controlhost/SetupCommand.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace setuproad {

// Every wait of the session is bounded: a recorder that does not answer fails the step.
constexpr int kStepLimitMs = 30'000;
constexpr const char* kSetupSiteId = "7d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a";

// Prints the setup events and keeps what the steps wait for. Export and import requests are
// answered with the files given, or declined without them, after the event returns.
class SetupSink final : public velmora::IVelmoraEvents {
public:
    // Both arguments are kept as references, so the control and the options must outlive the sink
    // and any timer it has queued.
    SetupSink(velmora::IVelmora& control, const SetupRoadOptions& options)
        : _control(control), _options(options) {}

    void SetupConnected(std::string_view siteName, std::string_view address,
                        std::string_view siteID) override {
        // The views need not end in a null character, so each is printed with an explicit length.
        // The precision of %.*s is an int, hence the casts.
        std::printf("EVENT SetupConnected %.*s %.*s %.*s\n", static_cast<int>(siteName.size()),
                    siteName.data(), static_cast<int>(address.size()), address.data(),
                    static_cast<int>(siteID.size()), siteID.data());
        connected = true;
    }
    void SetupDisconnected(std::string_view siteName, std::string_view, std::string_view, std::int32_t reason,
                           std::int32_t error) override {
        std::printf("EVENT SetupDisconnected %.*s %d %d\n", static_cast<int>(siteName.size()),
                    siteName.data(), reason, error);
        disconnected = true;
        disconnectReason = reason;
    }
    void UpgradeReadyReceived(std::string_view code, std::int32_t infoLength, bool littleEndian) override {
        std::printf("EVENT UpgradeReadyReceived %.*s %d %d\n", static_cast<int>(code.size()), code.data(),
                    infoLength, littleEndian ? 1 : 0);
        if (!_options.upgrade)
            return;
        // The code is only a view into the caller's text, and the timer runs after this handler
        // has returned, so the lambda gets its own copies. The zero delay keeps Upgrade from being
        // called from inside the control's own event.
        const std::string packageCode(code);
        const std::string package = *_options.upgrade;
        QTimer::singleShot(0, [this, packageCode, package, infoLength, littleEndian] {
            _control.Upgrade(package, packageCode, infoLength, littleEndian);
            std::printf("Upgrade %s queued\n", package.c_str());
        });
    }
    void UpgradeCompleted() override {
        std::puts("EVENT UpgradeCompleted");
        // Success is stored as 0 and a failure as its reason, so one optional tells apart still
        // running, done and failed.
        upgradeResult = 0;
    }
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override {
        std::printf("EVENT UpgradeFailed %d %d\n", reason, error);
        upgradeResult = reason;
    }
    void ExportReceived(std::int16_t handle, std::int32_t fileType) override {
        std::printf("EVENT ExportReceived %d %d\n", handle, fileType);
        const std::optional<std::string> file = _options.exportFile;
        QTimer::singleShot(0, [this, handle, file] {
            // Without a file the same call is made with false and an empty path, so the recorder's
            // request is answered either way.
            _control.SetupExport(handle, file.has_value(), file.value_or(""));
            std::printf("SetupExport %d %s\n", handle, file ? file->c_str() : "declined");
            // Set after the call, so a step that sees the flag knows SetupExport has already
            // returned.
            exportAnswered = true;
        });
    }
    void ImportReceived(std::int16_t handle) override {
        std::printf("EVENT ImportReceived %d\n", handle);
        const std::optional<std::string> file = _options.importFile;
        QTimer::singleShot(0, [this, handle, file] {
            _control.SetupImport(handle, file.has_value(), file.value_or(""));
            std::printf("SetupImport %d %s\n", handle, file ? file->c_str() : "declined");
            importAnswered = true;
        });
    }

    bool connected = false;
    bool disconnected = false;
    int disconnectReason = 0;
    // Empty until the upgrade ends. The upgrade step clears it first, so a result from before
    // cannot satisfy its wait.
    std::optional<int> upgradeResult;
    bool exportAnswered = false;
    bool importAnswered = false;

private:
    velmora::IVelmora& _control;
    const SetupRoadOptions& _options;
};

// True while a descriptor of this process names the file: the control closes the export file
// after the recorder's last block, which no event reports.
bool fileOpenHere(const std::string& path) {
    char wanted[PATH_MAX];
    // The links under /proc/self/fd name absolute, resolved paths, so the wanted path is brought
    // to the same form first. A relative out.bin or a path through a symbolic link would otherwise
    // never match. A file that does not exist cannot be resolved and counts as not open.
    if (::realpath(path.c_str(), wanted) == nullptr)
        return false;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return false;
    bool open = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for it. Entries that are not
        // links, such as . and .., return -1 and are skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            open = open || std::strcmp(target, wanted) == 0;
        }
    }
    ::closedir(folder);
    return open;
}

// A key typed into the menu: press with its text, then release, through the dialog's own
// input path.
void typeInto(QWidget& menu, QChar character) {
    // The key code is 0 and the character travels only in the event's text, so the receiver has to
    // read text(). sendEvent delivers at once and does not take ownership, which is why both
    // events can live on the stack.
    const QString text(character);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(&menu, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(&menu, &release);
}

}  // namespace setuproad

using namespace setuproad;

// Tries argv[i] as one of the step options. On a match it returns true with i on the last argument
// used, so the caller's loop moves on correctly. On false, i is unchanged and the caller can try
// its own options. A missing value also gives false.
bool takeSetupStep(int argc, char** argv, int& i, SetupRoadOptions& options) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--keys" && hasValue) {
        options.keys = argv[++i];
    } else if (option == "--titles") {
        options.titles = true;
    } else if (option == "--upgrade" && hasValue) {
        options.upgrade = argv[++i];
    } else if (option == "--export" && hasValue) {
        options.exportFile = argv[++i];
    } else if (option == "--import" && hasValue) {
        options.importFile = argv[++i];
    } else {
        return false;
    }
    return true;
}

// Reads the options from index first and returns 0, or 2 after printing what was wrong. Options it
// sets before an error stay set, so the caller should use them only on 0.
int parseSetupOptions(int argc, char** argv, int first, SetupRoadOptions& options) {
    bool target = false;
    for (int i = first; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        // takeSetupStep has already stored the option and moved i when it returns true, so the
        // body has nothing left to do.
        if (option == "--window" || takeSetupStep(argc, argv, i, options)) {
            // --window is the only way: the menu is a window over the control.
        } else if (option == "--target" && hasValue) {
            target = parseHostPort(argv[++i], options.host, options.port);
            if (!target) {
                std::fprintf(stderr, "controlhost: bad target %s (HOST:PORT)\n", argv[i]);
                return 2;
            }
        } else if (option == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "controlhost: unknown setup option %s\n", option.c_str());
            return 2;
        }
    }
    if (!target) {
        std::fputs("controlhost: setup needs --target HOST:PORT\n", stderr);
        return 2;
    }
    return 0;
}

namespace setuproad {

// The steps of a session, each typing a key or waiting on the sink and recording its result in one
// set of checks. A failed step does not stop the ones after it; the caller reads the total from
// failed(). Host and sink are borrowed and must outlive the session.
class SetupSession {
public:
    SetupSession(HostWindow& host, SetupSink& sink) : _host(host), _sink(sink) {}

    bool expect(bool held, const char* what) { return _checks.expect(held, what); }
    int failed() const { return _checks.failed; }

    // Looked up by object name on each call and not kept, because the menu appears only after the
    // connection and may go away with it. The result is null while there is none, so the steps
    // that type into it come after waitForMenu has returned true.
    QWidget* menu() const { return _host.top()->findChild<QWidget*>(QStringLiteral("RemoteSetupDialog")); }

    // Runs Qt (and the control's loop with it) until the condition holds; false after the limit.
    bool waitFor(const std::function<bool()>& condition, int limitMs = kStepLimitMs) {
        return _host.pumpUntil(condition, limitMs);
    }
    void settleFor(int milliseconds) { _host.pumpFor(milliseconds); }

    bool waitForMenu() {
        // A disconnect also ends the wait, so a dropped session is noticed at once; the check
        // below then turns it into a failure.
        const bool shown =
            waitFor([this] { return _sink.disconnected || (menu() != nullptr && menu()->isVisible()); });
        if (!expect(shown && !_sink.disconnected, "the recorder's menu shows"))
            return false;
        // The pieces after the first arrive one by one; none says it is the last.
        settleFor(500);
        std::puts("Menu shown");
        return true;
    }

    void keys(const std::string& text) {
        // The text is decoded from UTF-8 first, so keys are characters and not bytes: "é" is two
        // bytes but one key. The number printed is that of the UTF-16 units sent.
        const QString typed = QString::fromUtf8(text.c_str());
        for (const QChar character : typed)
            typeInto(*menu(), character);
        std::printf("Keys sent %lld\n", static_cast<long long>(typed.size()));
        // No event confirms that a key was handled, so the menu gets a fixed 200 ms before the
        // next step.
        settleFor(200);
    }

    // The recorder's own screen starts what the host then answers: its triggers are keys.
    void titles() {
        bool seen = false;
        QTimer watch;
        // Looks every 10 ms for a modal dialog, prints its line edits numbered from 1 and accepts
        // it. The seen flag makes this happen once, even if another dialog follows.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen)
                return;
            seen = true;
            int index = 0;
            for (const QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                std::printf("Title %d %s\n", ++index, edit->text().toUtf8().constData());
            dialog->accept();
        });
        // The timer must be running before the key is typed. If the dialog runs its own event loop
        // inside the key event, typeInto returns only after it closes, and only the timer can
        // close it.
        watch.start(10);
        typeInto(*menu(), QLatin1Char('T'));
        expect(waitFor([&] { return seen; }), "the titles dialog opens");
        std::puts("Titles accepted");
    }

    void upgrade() {
        _sink.upgradeResult.reset();
        typeInto(*menu(), QLatin1Char('U'));
        // A disconnect ends this wait as well. The result is then still empty, and an empty
        // optional does not equal 0, so the next check fails. A failure with reason 3 passes this
        // check, as the upgrade did end, and fails the next.
        expect(waitFor([this] { return _sink.upgradeResult.has_value() || _sink.disconnected; }),
               "the upgrade ends");
        expect(_sink.upgradeResult == 0, "UpgradeCompleted");
    }

    void exportFile(const std::optional<std::string>& file) {
        // Cleared before the key is typed, so that only the request this key brings about counts.
        _sink.exportAnswered = false;
        typeInto(*menu(), QLatin1Char('E'));
        expect(waitFor([this] { return _sink.exportAnswered || _sink.disconnected; }), "ExportReceived");
        if (!file)
            return;
        // The answer to the recorder only starts the transfer. Its end is seen by polling until
        // this process no longer holds the file open, or until the session drops, which the check
        // below counts as a failure.
        const bool written = waitFor([&] { return _sink.disconnected || !fileOpenHere(*file); });
        expect(written && !_sink.disconnected, "the export file is complete");
        // Opened with the position at the end, so tellg gives the size in bytes. A file that
        // cannot be opened prints as -1.
        std::ifstream in(*file, std::ios::binary | std::ios::ate);
        std::printf("Export %s %lld bytes\n", file->c_str(), in ? static_cast<long long>(in.tellg()) : -1LL);
    }

    // Waits until SetupImport has been called with the file or the refusal, not until the recorder
    // has taken in the data.
    void importFile() {
        _sink.importAnswered = false;
        typeInto(*menu(), QLatin1Char('I'));
        expect(waitFor([this] { return _sink.importAnswered || _sink.disconnected; }), "ImportReceived");
    }

private:
    HostWindow& _host;
    SetupSink& _sink;
    Checks _checks;
};

}  // namespace setuproad

const char* setupUsage() {
    return "  setup                one remote setup session in a Qt window (under xvfb-run in CI)\n"
           "      --target HOST:PORT  the recorder's setup port\n"
           "      --user NAME      the login (default admin); the password comes from\n"
           "                       TORVO_PASSWORD or --password-file FILE\n"
           "      --keys TEXT      types TEXT into the recorder's menu\n"
           "      --titles         opens the camera titles (key T) and accepts them\n"
           "      --upgrade PKG    starts an upgrade (key U) and sends PKG\n"
           "      --export FILE    starts an export (key E) and saves it to FILE\n"
           "      --import FILE    starts an import (key I) and sends FILE\n"
           "                       (without FILE, an export or import asked for is declined)\n"
           "      --screenshot F   writes a PNG of the window with the menu to F\n";
}

struct SetupRoad::Parts {
    // The control is dereferenced here, so the caller checks it for null first. The sink keeps a
    // reference to these options, so they must outlive the road.
    Parts(HostWindow& host, const SetupRoadOptions& options)
        : sink(*host.control(), options), session(host, sink) {}
    // Declared before the session because the session holds a reference to it: members are built
    // in this order and destroyed in reverse.
    SetupSink sink;
    SetupSession session;
};

SetupRoad::SetupRoad(HostWindow& host, const SetupRoadOptions& options)
    : _host(host), _options(options), _parts(std::make_unique<Parts>(host, options)) {}

// Defaulted here and not in the class, because destroying the unique_ptr needs the full definition
// of Parts.
SetupRoad::~SetupRoad() = default;

// run() does not advise the sink itself. The caller hands this to the control before run(), or no
// event would reach the steps and each wait would run out.
velmora::IVelmoraEvents& SetupRoad::events() {
    return _parts->sink;
}

// Returns the number of failed checks. The chosen steps run in a fixed order, whatever their order
// on the command line, and the screenshot comes last so that it shows the menu after them.
int SetupRoad::run(const std::string& password) {
    SetupSink& sink = _parts->sink;
    SetupSession& session = _parts->session;
    velmora::IVelmora& control = *_host.control();
    control.ConnectSetup("setup", _options.host, static_cast<std::int16_t>(_options.port), _options.user,
                         password, kSetupSiteId);
    // The wait ends on either event, and only a connection with a visible menu leads on to the
    // steps. Otherwise the function returns the failures counted so far.
    if (session.expect(session.waitFor([&] { return sink.connected || sink.disconnected; }) && sink.connected,
                       "SetupConnected") &&
        session.waitForMenu()) {
        if (_options.keys)
            session.keys(*_options.keys);
        if (_options.titles)
            session.titles();
        if (_options.upgrade)
            session.upgrade();
        if (_options.exportFile)
            session.exportFile(_options.exportFile);
        if (_options.importFile)
            session.importFile();
        if (_options.screenshot) {
            // Gives the window 300 ms to paint what the last step changed before it is captured.
            session.settleFor(300);
            const bool written = _host.saveScreenshot(*_options.screenshot);
            std::printf("Screenshot %s\n", written ? _options.screenshot->c_str() : "not written");
            session.expect(written, "screenshot written");
        }
        std::printf("DisconnectSetup %s\n", control.DisconnectSetup(true, kStepLimitMs) ? "true" : "false");
        // The event is awaited apart from the call's own result, which is only printed. The
        // session must close with reason 14; any other reason fails the check.
        session.expect(session.waitFor([&] { return sink.disconnected; }) && sink.disconnectReason == 14,
                       "SetupDisconnected 14");
    }
    return session.failed();
}

int runSetup(int argc, char** argv) {
    SetupRoadOptions options;
    // Options and password are settled before the window is created, so a usage error returns 2
    // without starting the control.
    if (const int usage = parseSetupOptions(argc, argv, 2, options); usage != 0)
        return usage;
    const std::optional<std::string> secret = hostPassword(options.passwordFile);
    if (!secret) {
        std::fputs("controlhost: no password (TORVO_PASSWORD or --password-file)\n", stderr);
        return 2;
    }
    Checks checks;
    HostWindow host({true, 800, 600, "controlhost setup"});
    velmora::IVelmora* control = host.control();
    if (!checks.expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    {
        // The inner block ends the road's life before host.finish. Within it the sink is advised
        // before init, so no early event is missed, and removed while it still exists.
        SetupRoad road(host, options);
        control->advise(&road.events());
        host.show();
        // The road counts its failures in its own checks, so they are added here for the exit
        // status to include them.
        if (host.init(checks))
            checks.failed += road.run(*secret);
        control->advise(nullptr);
    }
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace controlhost
