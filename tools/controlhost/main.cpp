// controlhost: embeds the screen control through libvelmora.so's C entry and tries it as a
// host would, printing one line per event ("EVENT <Name> <arguments>") and per method result.
//
//   controlhost info
//   controlhost init [--window | --headless] [--mode N] [--size WxH] [--layout L]
//                    [--screenshot FILE] [--message TEXT] [--fullscreen-for MS]
//   controlhost live --target HOST:PORT ... [--cameras N] [--seconds S] [--screenshot FILE] ...
//   controlhost setup --target HOST:PORT [--keys TEXT] [--titles] [--upgrade PKG]
//                     [--export FILE] [--import FILE] [--screenshot FILE]
//   controlhost --help
//
// Exits 0 when every check held, 1 on a failed check, 2 on a usage error. Recorder passwords,
// for the commands that will connect, come from TORVO_PASSWORD or --password-file only.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "control/automation/DispatchTable.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/controlhost/Live.h"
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

struct Checks {
    int failed = 0;
    void expect(bool held, const char* what) {
        if (!held) {
            std::printf("CHECK FAILED %s\n", what);
            ++failed;
        }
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
    std::printf("Dispatch %zu/%zu/%zu\n", velmora::dispatch::properties().size(),
                velmora::dispatch::methods().size(), velmora::dispatch::events().size());
    control->release();
    std::printf("VelmoraCanUnloadNow %d\n", VelmoraCanUnloadNow());
    return VelmoraCanUnloadNow() == 1 ? 0 : 1;
}

struct InitOptions {
    bool window = true;
    int mode = 2;
    int width = 640;
    int height = 480;
    std::optional<int> layout;
    std::optional<std::string> message;
    std::optional<std::string> screenshot;
    std::optional<int> fullScreenMs;
};

// Lets Qt and the control's loop run for a while, so that windows show and paint.
void settle(platform::HeadlessUiLoop* loop, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (loop != nullptr)
            loop->pumpOne(std::chrono::milliseconds(1));
    }
}

void hostMessageBox(void* /*context*/, const char* text, const char* title, int icon) {
    std::printf("MESSAGEBOX %s %s \"%s\"\n", icon == 0 ? "warning" : "error", title, text);
}

void hostQuit(void* context, int exitCode) {
    std::printf("QUIT %d\n", exitCode);
    *static_cast<int*>(context) = exitCode;
}

int init(const InitOptions& options) {
    Checks checks;
    int quitCode = -1;
    std::unique_ptr<QWidget> top;
    std::unique_ptr<platform::HeadlessUiLoop> loop;
    velmora::VelmoraHostEnv env;
    env.width = options.width;
    env.height = options.height;
    env.context = &quitCode;
    env.showMessageBox = &hostMessageBox;
    env.requestQuit = &hostQuit;
    if (options.window) {
        top = std::make_unique<QWidget>();
        top->setWindowTitle(QStringLiteral("controlhost"));
        top->resize(options.width, options.height);
        env.parent = top.get();
    } else {
        loop = std::make_unique<platform::HeadlessUiLoop>();
        env.uiLoop = loop.get();
    }

    IVelmora* control = VelmoraCreateControl(&env);
    checks.expect(control != nullptr, "VelmoraCreateControl");
    if (control == nullptr)
        return 1;
    PrintingSink sink;
    control->advise(&sink);
    if (top) {
        // The view fills the host's window.
        for (auto* child : top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, options.width, options.height);
        top->show();
        settle(nullptr, 200);
    }
    // The look a host gives its control before Init, as the monitoring program does from its
    // settings: grey borders and white titles on black, and opaque windows over the screen.
    control->setBorderColor(0xFF808080);
    control->setTextColor(0xFFFFFFFF);
    control->setMarkedBorderColor(0xFFFFFF00);
    control->setDraggingBorderColor(0xFF00FF00);
    control->setAlphaBlending(255);
    if (options.layout)
        control->setLayout(*options.layout);
    const bool initialised = control->Init(static_cast<std::int16_t>(options.mode));
    std::printf("Init %s\n", initialised ? "true" : "false");
    checks.expect(initialised, "Init");
    if (options.message) {
        control->ShowMessage(*options.message, 0);
        std::puts("ShowMessage done");
    }
    settle(loop.get(), 300);
    if (options.fullScreenMs) {
        QTimer::singleShot(*options.fullScreenMs, [] {
            if (auto* modal = QApplication::activeModalWidget())
                modal->close();
        });
        control->FullScreen();
        std::puts("FullScreen done");
    }
    if (options.screenshot) {
        velmora::Ref<velmora::ImageStream> stream;
        std::string error;
        const bool shot = control->GetScreenshotEx(&stream, &error);
        std::printf("GetScreenshotEx %s%s%s\n", shot ? "true" : "false", error.empty() ? "" : " ",
                    error.c_str());
        checks.expect(shot, "GetScreenshotEx");
        bool written = false;
        if (top) {
            // The window as the user sees it: the screen with the windows over it.
            written = top->grab().save(QString::fromStdString(*options.screenshot), "PNG");
        } else if (shot && stream) {
            std::ofstream file(*options.screenshot, std::ios::binary);
            const auto bytes = stream->bytes();
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            written = static_cast<bool>(file);
        }
        std::printf("Screenshot %s\n", written ? options.screenshot->c_str() : "not written");
        checks.expect(written, "screenshot written");
    }
    control->Cleanup();
    std::puts("Cleanup done");
    control->release();
    const int unload = VelmoraCanUnloadNow();
    std::printf("VelmoraCanUnloadNow %d\n", unload);
    checks.expect(unload == 1, "VelmoraCanUnloadNow");
    return checks.failed == 0 ? 0 : 1;
}

bool parseSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 8192 &&
           height <= 8192;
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
    if (command == "setup") {
        QApplication application(argc, argv);
        return controlhost::runSetup(argc, argv);
    }
    if (command != "init") {
        std::fprintf(stderr, "controlhost: unknown command %s\n", command.c_str());
        usage(stderr);
        return 2;
    }
    InitOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--window") {
            options.window = true;
        } else if (option == "--headless") {
            options.window = false;
        } else if (option == "--mode" && hasValue) {
            options.mode = std::atoi(argv[++i]);
        } else if (option == "--size" && hasValue) {
            if (!parseSize(argv[++i], options.width, options.height)) {
                std::fprintf(stderr, "controlhost: bad size %s\n", argv[i]);
                return 2;
            }
        } else if (option == "--layout" && hasValue) {
            options.layout = std::atoi(argv[++i]);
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
    if (!options.window && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return init(options);
}
