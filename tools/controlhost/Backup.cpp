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
#include <optional>
#include <string>

#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace {

using velmora::IVelmora;

// The command line as read so far. The stretch's ends are optional here because a plain DateTime
// in the road cannot say "not given"; runBackup copies them into the road once both are known to
// be there.
struct BackupOptions {
    BackupRoadOptions road;
    std::optional<foundation::DateTime> from, to;
    std::optional<std::string> passwordFile;
};

// Prints the playback events a backup goes through and keeps what the run waits for.
class BackupSink final : public velmora::IVelmoraEvents {
public:
    // Flags are set by the events and not cleared, so one sink serves one run. Once disconnected
    // is true, every later wait that tests it ends at once instead of running out its time.
    bool connected = false;
    bool disconnected = false;
    bool storageChanged = false;
    // Stays empty when the list is empty or its first entry gives no ID text.
    std::optional<std::string> firstStorage;
    bool storageListed = false;
    // Empty until the completion event, so that a value of any kind, failures included, counts as
    // an answer.
    std::optional<int> result;
    int lastPercent = -1;

    void PlaybackConnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t,
                           std::uint32_t mask) override {
        connected = true;
        // The names are string views without a guaranteed terminating zero, so their lengths go
        // along as the precision.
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
            // The object's own code, in the library, answers: the host has no copy of it.
            const auto* info = static_cast<const velmora::ComObject*>(array->at(0).objectPointer());
            velmora::Variant id;
            // Each step may come up empty: no object, no member called ID, a failed read or a
            // value that is not text. firstStorage then stays unset, and the road reports that as
            // one failed check.
            if (const auto dispid = info != nullptr ? info->dispidOfName("ID") : std::nullopt;
                dispid && info->get(*dispid, id) == velmora::HResult::Ok && id.text() != nullptr)
                firstStorage = *id.text();
        }
        std::fflush(stdout);
    }
    void PlaybackStorageChanged() override {
        storageChanged = true;
        std::puts("EVENT PlaybackStorageChanged");
        std::fflush(stdout);
    }
    // Prints when the tens digit changes: after 7, a 9 is silent (both 0), a 12 prints (1 against
    // 0), a 19 is silent. 0 and anything from 100 up print each time they come. The integer
    // division turns the initial -1 into 0 as well, so a first report of 5 is silent.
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

// A null value drops the separating space too, so messages without an argument end cleanly before
// the usage lines.
void backupUsageError(const char* what, const char* value) {
    std::fprintf(stderr, "controlhost backup: %s%s%s\n%s", what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", backupUsage());
}

// Only a successful Init leads to the road, whose failures are added to this command's own count.
// finish runs either way, so a failed Init still gets Cleanup, the release and the unload check.
int backup(const BackupOptions& options, const std::string& secret) {
    Checks checks;
    HostWindow host({false, 640, 480, "controlhost backup"});
    if (!checks.expect(host.control() != nullptr, "VelmoraCreateControl"))
        return 1;
    if (host.init(checks))
        checks.failed += runBackupRoad(host, options.road, secret);
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace

// The control must exist, since it is dereferenced unchecked. Each stage runs only if the one
// before it held, while the disconnect and the removal of the sink at the end are reached on every
// path.
int runBackupRoad(HostWindow& host, const BackupRoadOptions& options, const std::string& secret) {
    Checks checks;
    IVelmora& control = *host.control();
    BackupSink sink;
    control.advise(&sink);
    // The limit applies to each wait separately, not to the run: 600 gives every step up to
    // 600,000 ms. The last wait covers the whole save, so a long stretch may need a larger
    // --timeout.
    const int wait = options.timeoutSeconds * 1000;
    control.InitPlaybackCamera();
    // The camera number is passed twice, as the first argument and again after the password; the
    // mask given to StartBackup is built from the same number, so the three must change together.
    control.SetPlaybackCamera(static_cast<std::int16_t>(options.camera), "site1", options.host,
                              static_cast<std::int16_t>(options.port), options.user, secret,
                              static_cast<std::int16_t>(options.camera), "", 1);
    control.ConnectPlayback();
    // The wait also ends on a disconnect, so a refused connection fails right away rather than
    // after the full timeout; the test of connected afterwards tells the two endings apart.
    if (checks.expect(
            host.pumpUntil([&] { return sink.connected || sink.disconnected; }, wait) && sink.connected,
            "PlaybackConnected")) {
        std::optional<std::string> storage = options.storage;
        if (!storage) {
            control.RequestStorageList();
            // The outcome of this wait is not looked at: a timeout, a disconnect and an empty list
            // all leave the storage unset, which the next check catches.
            host.pumpUntil([&] { return sink.storageListed || sink.disconnected; }, wait);
            storage = sink.firstStorage;
        }
        if (checks.expect(storage.has_value(), "a storage to play (the list's first, or --storage)")) {
            control.RequestStorageChange(*storage);
            checks.expect(host.pumpUntil([&] { return sink.storageChanged || sink.disconnected; }, wait) &&
                              sink.storageChanged,
                          "PlaybackStorageChanged");
        }
        // checks is local to this run, so zero here means that the connection, the storage and the
        // change to it all succeeded.
        if (checks.failed == 0) {
            // Both dates are dereferenced without a test. runBackup's times have passed
            // parseRecorderTime, which refuses any that toOleDate cannot convert; another caller
            // must give the same assurance. The mask has one bit for the camera, 3 giving 0x8,
            // which needs a camera of 0..31.
            control.StartBackup(options.type, options.output, *velmora::toOleDate(options.from),
                                *velmora::toOleDate(options.to), 1u << options.camera, false);
            std::puts("StartBackup done");
            std::fflush(stdout);
            if (checks.expect(
                    host.pumpUntil([&] { return sink.result.has_value() || sink.disconnected; }, wait) &&
                        sink.result.has_value(),
                    "PlaybackBackupCompleted")) {
                // Completion and success are separate checks, because a backup that failed also
                // completes. The result may be read here only because the check around it found a
                // value.
                checks.expect(*sink.result == velmora::vlmBackupSucceeded, "the backup succeeded");
            }
        }
    }
    control.DisconnectPlaybackAll(true, 0);
    // The sink lives on this function's stack, so the control must let go of it before the return.
    control.advise(nullptr);
    return checks.failed;
}

namespace {}  // namespace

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

// An option that takes a value matches only when another argument follows, so a trailing
// "--camera" ends up as an unknown option. A repeated option overwrites the earlier one.
int runBackup(int argc, char** argv) {
    BackupOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--headless") {
            // The only way it runs: nothing of a backup is drawn.
        } else if (option == "--target" && hasValue) {
            if (!parseHostPort(argv[++i], options.road.host, options.road.port)) {
                backupUsageError("bad target", argv[i]);
                return 2;
            }
        } else if (option == "--camera" && hasValue) {
            options.road.camera = std::atoi(argv[++i]);
        } else if ((option == "--from" || option == "--to") && hasValue) {
            const auto time = parseRecorderTime(argv[++i]);
            if (!time) {
                backupUsageError("bad time", argv[i]);
                return 2;
            }
            (option == "--from" ? options.from : options.to) = time;
        } else if ((option == "--mp4" || option == "--strg") && hasValue) {
            // Path and type are set together: with both --mp4 and --strg given, the later one
            // decides both.
            options.road.output = argv[++i];
            options.road.type = option == "--mp4" ? velmora::vlmBackupTypeMP4 : velmora::vlmBackupTypeStorage;
        } else if (option == "--storage" && hasValue) {
            options.road.storage = argv[++i];
        } else if (option == "--user" && hasValue) {
            options.road.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else if (option == "--timeout" && hasValue) {
            // Text that is not a number becomes 0 here, which the check for at least 1 below turns
            // into a usage error.
            options.road.timeoutSeconds = std::atoi(argv[++i]);
        } else {
            backupUsageError("unknown option", option.c_str());
            return 2;
        }
    }
    // Camera 31 is the highest that the 32-bit camera mask can hold.
    if (options.road.host.empty() || !options.from || !options.to || options.road.output.empty() ||
        options.road.camera < 0 || options.road.camera > 31 || options.road.timeoutSeconds < 1) {
        backupUsageError("needs --target, --camera 0..31, --from, --to and --mp4 or --strg", nullptr);
        return 2;
    }
    options.road.from = *options.from;
    options.road.to = *options.to;
    const auto secret = hostPassword(options.passwordFile);
    if (!secret) {
        backupUsageError("no password: set TORVO_PASSWORD or give --password-file", nullptr);
        return 2;
    }
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. A platform the user has already chosen is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return backup(options, *secret);
}

}  // namespace controlhost
