// controlhost: embeds the screen control through libvelmora.so's C entry and tries it as a
// host would, printing one line per event ("EVENT <Name> <arguments>") and per method result.
//
//   controlhost info
//   controlhost init [--window | --headless] [--mode N] [--size WxH] [--layout L]
//                    [--screenshot FILE] [--message TEXT] [--fullscreen-for MS]
//   controlhost live --target HOST:PORT ... [--cameras N] [--seconds S] [--screenshot FILE] ...
//   controlhost setup --target HOST:PORT [--keys TEXT] [--titles] [--upgrade PKG]
//                     [--export FILE] [--import FILE] [--screenshot FILE]
//   controlhost playback ... | storages [PATTERN]   (PlaybackCommands.h)
//   controlhost backup --headless --target HOST:PORT [--camera N] --from T --to T (--mp4 F | --strg F)
//   controlhost all --target HOST:PORT --from T --to T --mp4 F [setup's steps] ...
//   controlhost --help
//
// Exits 0 when every check held, 1 on a failed check, 2 on a usage error. Recorder passwords,
// for the commands that will connect, come from TORVO_PASSWORD or --password-file only.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/controlhost/AllRoads.h"
#include "tools/controlhost/Backup.h"
#include "tools/controlhost/HostSupport.h"
#include "tools/controlhost/Live.h"
#include "tools/controlhost/PlaybackCommands.h"
#include "tools/controlhost/SetupCommand.h"

namespace {

using velmora::IVelmora;

void usage(FILE* out) {
    std::fputs(
        "usage: controlhost <command> [options]\n"
        "commands:\n"
        "  info                 the version, the defaults of the 21 properties and the dispatch\n"
        "                       table's counts (properties/methods/events)\n"
        "  init                 creates, initialises and cleans up one control\n"
        "      --window         in a Qt window (the default; under xvfb-run in CI)\n"
        "      --headless       without a window, pumping the host's own loop\n"
        "      --mode N         the drawing mode given to Init (default 2)\n"
        "      --size WxH       the control's size (default 640x480)\n"
        "      --layout L       the Layout property before Init (0..7)\n"
        "      --message TEXT   shows TEXT in the message bar after Init\n"
        "      --screenshot F   writes a PNG of the control to F\n"
        "      --fullscreen-for MS  runs FullScreen and closes it after MS milliseconds\n",
        out);
    std::fputs(controlhost::liveUsage(), out);
    std::fputs(controlhost::setupUsage(), out);
    if (out == stdout)
        controlhost::playbackUsage("  ");
    std::fputs(controlhost::backupUsage(), out);
    std::fputs(controlhost::allUsage(), out);
}

// Prints every event the control fires.
class PrintingSink final : public velmora::IVelmoraEvents {
public:
    void CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override {
        std::printf("EVENT CameraClicked %d %d %d\n", camera, x, y);
    }
    void CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override {
        std::printf("EVENT CameraDblClicked %d %d %d\n", camera, x, y);
    }
    void CameraChanged(std::int16_t previous, std::int16_t now) override {
        std::printf("EVENT CameraChanged %d %d\n", previous, now);
    }
    void LayoutChanged(std::int32_t previous, std::int32_t now) override {
        std::printf("EVENT LayoutChanged %d %d\n", previous, now);
    }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        std::printf("EVENT LiveVoiceTransmissionStopped %d\n", reason);
    }
};

int info() {
    velmora::VelmoraHostEnv env;
    platform::HeadlessUiLoop loop;
    env.uiLoop = &loop;
    IVelmora* control = VelmoraCreateControl(&env);
    if (control == nullptr) {
        std::puts("VelmoraCreateControl null");
        return 1;
    }
    std::printf("Version %s\n", control->Version().c_str());
    std::printf("LanguageID %u\n", control->LanguageID());
    std::printf("DateFormat %d\n", control->DateFormat());
    std::printf("TimeFormat %d\n", control->TimeFormat());
    std::printf("AlphaBlending %d\n", control->AlphaBlending());
    std::printf("MaxCameraCount %d\n", control->MaxCameraCount());
    std::printf("Camera %d\n", control->Camera());
    std::printf("Layout %d\n", control->Layout());
    std::printf("BackgroundColor 0x%08X\n", control->BackgroundColor());
    std::printf("CovertedBackgroundColor 0x%08X\n", control->CovertedBackgroundColor());
    std::printf("VideoLossBackgroundColor 0x%08X\n", control->VideoLossBackgroundColor());
    std::printf("TextColor 0x%08X\n", control->TextColor());
    std::printf("BorderColor 0x%08X\n", control->BorderColor());
    std::printf("MarkedBorderColor 0x%08X\n", control->MarkedBorderColor());
    std::printf("DraggingBorderColor 0x%08X\n", control->DraggingBorderColor());
    std::printf("AudioVolume %d\n", control->AudioVolume());
    std::printf("AudioMuted %d\n", control->AudioMuted());
    std::printf("VoiceTransmission %d\n", control->VoiceTransmission());
    std::printf("AspectRatio %d\n", control->AspectRatio());
    std::printf("MessageVisible %d\n", control->MessageVisible());
    std::printf("Reconnectable %d\n", control->Reconnectable());
    std::printf("DragDroppable %d\n", control->DragDroppable());
    std::printf("Dispatch %d/%d/%d\n", VelmoraDispatchMemberCount(0), VelmoraDispatchMemberCount(1),
                VelmoraDispatchMemberCount(2));
    control->release();
    std::printf("VelmoraCanUnloadNow %d\n", VelmoraCanUnloadNow());
    return VelmoraCanUnloadNow() == 1 ? 0 : 1;
}

struct InitOptions {
    controlhost::WindowChoice host;
    int mode = 2;
    std::optional<std::string> message;
    std::optional<std::string> screenshot;
    std::optional<int> fullScreenMs;
};

int init(const InitOptions& options) {
    controlhost::Checks checks;
    controlhost::HostWindow host(
        {options.host.window, options.host.width, options.host.height, "controlhost"});
    IVelmora* control = host.control();
    if (!checks.expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    PrintingSink sink;
    control->advise(&sink);
    host.show();
    if (options.host.layout)
        control->setLayout(*options.host.layout);
    host.init(checks, options.mode);
    if (options.message) {
        control->ShowMessage(*options.message, 0);
        std::puts("ShowMessage done");
    }
    host.pumpFor(300);
    if (options.fullScreenMs) {
        // Full screen returns at once; the window shows until it is closed.
        control->FullScreen();
        std::puts("FullScreen shown");
        QTimer::singleShot(*options.fullScreenMs, [] {
            if (auto* modal = QApplication::activeModalWidget())
                modal->close();
        });
        const bool closed = host.pumpUntil([] { return QApplication::activeModalWidget() == nullptr; },
                                           *options.fullScreenMs + 10000);
        std::puts(closed ? "FullScreen done" : "FullScreen still shown");
        checks.expect(closed, "FullScreen closed");
    }
    if (options.screenshot) {
        velmora::Ref<velmora::ImageStream> stream;
        std::string error;
        const bool shot = control->GetScreenshotEx(&stream, &error);
        std::printf("GetScreenshotEx %s%s%s\n", shot ? "true" : "false", error.empty() ? "" : " ",
                    error.c_str());
        checks.expect(shot, "GetScreenshotEx");
        const bool written = host.saveScreenshot(*options.screenshot);
        std::printf("Screenshot %s\n", written ? options.screenshot->c_str() : "not written");
        checks.expect(written, "screenshot written");
    }
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    if (command == "info") {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QGuiApplication application(argc, argv);
        return info();
    }
    if (command == "live")
        return controlhost::runLive(argc, argv);
    if (command == "backup")
        return controlhost::runBackup(argc, argv);
    if (command == "setup" || command == "all") {
        QApplication application(argc, argv);
        return command == "all" ? controlhost::runAll(argc, argv) : controlhost::runSetup(argc, argv);
    }
    if (command == "playback")
        return controlhost::runPlayback(argc, argv);
    if (command == "storages")
        return controlhost::runStorages(argc, argv);
    if (command != "init") {
        std::fprintf(stderr, "controlhost: unknown command %s\n", command.c_str());
        usage(stderr);
        return 2;
    }
    InitOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (const auto taken = controlhost::takeWindowOption(argc, argv, i, options.host);
            taken != controlhost::OptionTaken::No) {
            if (taken == controlhost::OptionTaken::Bad) {
                std::fprintf(stderr, "controlhost: bad %s %s\n", option.c_str(), argv[i]);
                return 2;
            }
        } else if (option == "--mode" && hasValue) {
            options.mode = std::atoi(argv[++i]);
        } else if (option == "--message" && hasValue) {
            options.message = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else if (option == "--fullscreen-for" && hasValue) {
            options.fullScreenMs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "controlhost: unknown option %s\n", option.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (!options.host.window && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return init(options);
}
