// controlhost backup: connects one camera of a recorder's playback port as a playback site
// (SetPlaybackCamera, ConnectPlayback, a storage of the recorder's list), saves the stretch with
// StartBackup as an MP4 file or a storage-format container, prints the progress and the result,
// and cleans up.
#include "tools/controlhost/Backup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace {

using velmora::IVelmora;

struct BackupOptions {
    std::string host;
    int port = 0;
    int camera = 0;
    std::optional<foundation::DateTime> from, to;
    std::string output;
    int type = velmora::vlmBackupTypeMP4;
    std::optional<std::string> storage;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    int timeoutSeconds = 600;
};

// Prints the playback events a backup goes through and keeps what the run waits for.
class BackupSink final : public velmora::IVelmoraEvents {
public:
    bool connected = false;
    bool disconnected = false;
    bool storageChanged = false;
    std::optional<std::string> firstStorage;
    bool storageListed = false;
    std::optional<int> result;
    int lastPercent = -1;

    void PlaybackConnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t,
                           std::uint32_t mask) override {
        connected = true;
        std::printf("EVENT PlaybackConnected %.*s %.*s cameras 0x%X\n", static_cast<int>(name.size()),
                    name.data(), static_cast<int>(address.size()), address.data(), mask);
        std::fflush(stdout);
    }
    void PlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                              std::int32_t reason, std::int32_t error) override {
        disconnected = true;
        std::printf("EVENT PlaybackDisconnected reason %d error %d\n", reason, error);
        std::fflush(stdout);
    }
    void PlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                     const velmora::Variant& storages) override {
        storageListed = true;
        const velmora::SafeArray* array = storages.arrayPointer();
        const std::size_t count = array != nullptr ? array->size() : 0;
        std::printf("EVENT PlaybackStorageListReceived %zu\n", count);
        if (count > 0) {
            if (const auto* info =
                    dynamic_cast<const velmora::ComRemoteStorageInfo*>(array->at(0).objectPointer()))
                firstStorage = info->ID();
        }
        std::fflush(stdout);
    }
    void PlaybackStorageChanged() override {
        storageChanged = true;
        std::puts("EVENT PlaybackStorageChanged");
        std::fflush(stdout);
    }
    void PlaybackBackupProgress(std::string_view, std::string_view, std::string_view,
                                std::int32_t percent) override {
        // The media thread reports every change; one line per step of ten is enough to follow.
        if (percent == 0 || percent / 10 != lastPercent / 10 || percent >= 100) {
            std::printf("EVENT PlaybackBackupProgress %d\n", percent);
            std::fflush(stdout);
        }
        lastPercent = percent;
    }
    void PlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                 std::int32_t value) override {
        result = value;
        std::printf("EVENT PlaybackBackupCompleted %d\n", value);
        std::fflush(stdout);
    }
};

void backupUsageError(const char* what, const char* value) {
    std::fprintf(stderr, "controlhost backup: %s%s%s\n%s", what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", backupUsage());
}

// "YYYY-MM-DD HH:MM:SS", the recorder's own clock.
std::optional<foundation::DateTime> parseTime(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    const foundation::DateTime time(y, mo, d, h, mi, s);
    if (!velmora::toOleDate(time))
        return std::nullopt;
    return time;
}

// Pumps Qt and the control's loop until the condition holds; false after the time-out.
template <class Condition>
bool pumpFor(platform::HeadlessUiLoop* loop, int seconds, Condition&& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000LL)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (loop != nullptr)
            loop->pumpOne(std::chrono::milliseconds(5));
    }
    return true;
}

int backup(const BackupOptions& options, const std::string& secret) {
    int failed = 0;
    const auto expect = [&failed](bool held, const char* what) {
        if (!held) {
            std::printf("CHECK FAILED %s\n", what);
            ++failed;
        }
        return held;
    };
    auto loop = std::make_unique<platform::HeadlessUiLoop>();
    velmora::VelmoraHostEnv env;
    env.uiLoop = loop.get();
    IVelmora* control = VelmoraCreateControl(&env);
    if (!expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    BackupSink sink;
    control->advise(&sink);
    const bool initialised = control->Init(2);
    std::printf("Init %s\n", initialised ? "true" : "false");
    if (expect(initialised, "Init")) {
        control->InitPlaybackCamera();
        control->SetPlaybackCamera(static_cast<std::int16_t>(options.camera), "site1", options.host,
                                   static_cast<std::int16_t>(options.port), options.user, secret,
                                   static_cast<std::int16_t>(options.camera), "", 1);
        control->ConnectPlayback();
        const int wait = options.timeoutSeconds;
        if (expect(pumpFor(loop.get(), wait, [&] { return sink.connected || sink.disconnected; }) &&
                       sink.connected,
                   "PlaybackConnected")) {
            std::optional<std::string> storage = options.storage;
            if (!storage) {
                control->RequestStorageList();
                pumpFor(loop.get(), wait, [&] { return sink.storageListed || sink.disconnected; });
                storage = sink.firstStorage;
            }
            if (expect(storage.has_value(), "a storage to play (the list's first, or --storage)")) {
                control->RequestStorageChange(*storage);
                expect(pumpFor(loop.get(), wait, [&] { return sink.storageChanged || sink.disconnected; }) &&
                           sink.storageChanged,
                       "PlaybackStorageChanged");
            }
            if (failed == 0) {
                control->StartBackup(options.type, options.output, *velmora::toOleDate(*options.from),
                                     *velmora::toOleDate(*options.to), 1u << options.camera, false);
                std::puts("StartBackup done");
                std::fflush(stdout);
                if (expect(pumpFor(loop.get(), wait,
                                   [&] { return sink.result.has_value() || sink.disconnected; }) &&
                               sink.result.has_value(),
                           "PlaybackBackupCompleted")) {
                    expect(*sink.result == velmora::vlmBackupSucceeded, "the backup succeeded");
                }
            }
        }
        control->DisconnectPlaybackAll(true, 0);
    }
    control->Cleanup();
    std::puts("Cleanup done");
    control->release();
    return failed == 0 ? 0 : 1;
}

}  // namespace

const char* backupUsage() {
    return "  backup               saves a stretch of one camera of a recorder through the control;\n"
           "                       prints the playback events, the progress and the result\n"
           "      --headless       without a window (the only way this command runs)\n"
           "      --target H:P     the recorder's playback port\n"
           "      --camera N       the recorder's camera (default 0)\n"
           "      --from T --to T  the stretch, \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock\n"
           "      --mp4 F | --strg F  an MP4 file, or a storage-format container\n"
           "      --storage ID     the recorder's storage to play (default: the first it lists)\n"
           "      --user NAME      the recorder's user (default admin)\n"
           "      --password-file F  the password is F's first line; else TORVO_PASSWORD\n"
           "      --timeout S      how long to wait for each step (default 600)\n"
           "      exits 0 when the backup succeeded\n";
}

int runBackup(int argc, char** argv) {
    BackupOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--headless") {
            // The only way it runs: nothing of a backup is drawn.
        } else if (option == "--target" && hasValue) {
            const char* text = argv[++i];
            const char* colon = std::strrchr(text, ':');
            options.port = colon != nullptr ? std::atoi(colon + 1) : 0;
            if (colon == nullptr || colon == text || options.port <= 0 || options.port > 65535) {
                backupUsageError("bad target", text);
                return 2;
            }
            options.host.assign(text, static_cast<std::size_t>(colon - text));
        } else if (option == "--camera" && hasValue) {
            options.camera = std::atoi(argv[++i]);
        } else if ((option == "--from" || option == "--to") && hasValue) {
            const auto time = parseTime(argv[++i]);
            if (!time) {
                backupUsageError("bad time", argv[i]);
                return 2;
            }
            (option == "--from" ? options.from : options.to) = time;
        } else if ((option == "--mp4" || option == "--strg") && hasValue) {
            options.output = argv[++i];
            options.type = option == "--mp4" ? velmora::vlmBackupTypeMP4 : velmora::vlmBackupTypeStorage;
        } else if (option == "--storage" && hasValue) {
            options.storage = argv[++i];
        } else if (option == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else if (option == "--timeout" && hasValue) {
            options.timeoutSeconds = std::atoi(argv[++i]);
        } else {
            backupUsageError("unknown option", option.c_str());
            return 2;
        }
    }
    if (options.host.empty() || !options.from || !options.to || options.output.empty() ||
        options.camera < 0 || options.camera > 31 || options.timeoutSeconds < 1) {
        backupUsageError("needs --target, --camera 0..31, --from, --to and --mp4 or --strg", nullptr);
        return 2;
    }
    const auto secret = hostPassword(options.passwordFile);
    if (!secret) {
        backupUsageError("no password: set TORVO_PASSWORD or give --password-file", nullptr);
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return backup(options, *secret);
}

}  // namespace controlhost
