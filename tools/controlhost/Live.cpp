// controlhost live: connects the control to recorders as a monitoring program does (SetLiveCamera
// per tile, ConnectLive), prints every live event, samples the control's screenshots to see
// which tiles show pictures, and disconnects and cleans up at the end.
#include "tools/controlhost/Live.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "control/automation/Variant.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace {

using velmora::IVelmora;

struct Target {
    std::string host;
    int port = 0;
};

struct LiveOptions {
    bool window = true;
    std::vector<Target> targets;
    int cameras = 4;
    int seconds = 10;
    int width = 640;
    int height = 480;
    std::optional<int> layout;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    std::optional<std::string> screenshot;
};

std::string str(std::string_view text) {
    return std::string(text);
}
std::string str(long long value) {
    return std::to_string(value);
}

// Every live event, one line each.
class LiveSink final : public velmora::IVelmoraEvents {
public:
    int connected = 0;
    int disconnected = 0;

    void LiveConnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t data,
                       std::uint32_t mask) override {
        ++connected;
        char cameras[16];
        std::snprintf(cameras, sizeof cameras, "0x%X", mask);
        print("LiveConnected " + str(name) + " " + str(address) + " data " + str(data) + " cameras " +
              cameras);
    }
    void LiveDisconnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t error) override {
        ++disconnected;
        print("LiveDisconnected " + str(name) + " " + str(address) + " reason " + str(reason) + " error " +
              str(error));
    }
    void LiveSystemInfoReceived(std::string_view name, std::string_view address, std::string_view,
                                velmora::ComRemoteSystemInfo*) override {
        print("LiveSystemInfoReceived " + str(name) + " " + str(address));
    }
    void LiveCameraInfoReceived(std::string_view name, std::string_view address, std::string_view,
                                const velmora::Variant& infos) override {
        const velmora::SafeArray* array = infos.arrayPointer();
        print("LiveCameraInfoReceived " + str(name) + " " + str(address) + " cameras " +
              str(static_cast<long long>(array != nullptr ? array->size() : 0)));
    }
    void LiveCameraTitleReceived(std::string_view name, std::string_view, std::string_view,
                                 std::int16_t camera, std::string_view title) override {
        print("LiveCameraTitleReceived " + str(name) + " camera " + str(camera) + " \"" + str(title) + "\"");
    }
    void LiveCameraStatusReceived(std::string_view name, std::string_view, std::string_view,
                                  std::int16_t camera, std::int32_t status) override {
        print("LiveCameraStatusReceived " + str(name) + " camera " + str(camera) + " status " + str(status));
    }
    void LiveCameraCovertReceived(std::string_view name, std::string_view, std::string_view,
                                  std::int16_t camera, std::int32_t level) override {
        print("LiveCameraCovertReceived " + str(name) + " camera " + str(camera) + " level " + str(level));
    }
    void LiveCameraPtzAvailableReceived(std::string_view name, std::string_view, std::string_view,
                                        std::int16_t camera, bool available) override {
        print("LiveCameraPtzAvailableReceived " + str(name) + " camera " + str(camera) + " " +
              str(available));
    }
    void LiveCameraVoiceAvailableReceived(std::string_view name, std::string_view, std::string_view,
                                          std::int16_t camera, bool available) override {
        print("LiveCameraVoiceAvailableReceived " + str(name) + " camera " + str(camera) + " " +
              str(available));
    }
    void LiveVoiceTransmissionReady() override { print("LiveVoiceTransmissionReady"); }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        print("LiveVoiceTransmissionStopped " + str(reason));
    }

private:
    static void print(const std::string& line) {
        std::printf("EVENT %s\n", line.c_str());
        std::fflush(stdout);
    }
};

void liveUsageError(const char* what, const char* value) {
    std::fprintf(stderr, "controlhost live: %s%s%s\n%s", what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", liveUsage());
}

bool parseTarget(const char* text, Target& target) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text)
        return false;
    const int port = std::atoi(colon + 1);
    if (port <= 0 || port > 65535)
        return false;
    target.host.assign(text, static_cast<std::size_t>(colon - text));
    target.port = port;
    return true;
}

void pump(platform::HeadlessUiLoop* loop, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (loop != nullptr)
            loop->pumpOne(std::chrono::milliseconds(1));
    } while (timer.elapsed() < milliseconds);
}

// Whether the tile of page 0 shows a picture in the screenshot: two points left and right of its
// centre, clear of the connecting and disconnected icons, differ from the black background.
bool showsPicture(const QImage& image, int tile, int grid) {
    const int column = tile % grid, row = tile / grid;
    const int x0 = image.width() * column / grid, x1 = image.width() * (column + 1) / grid;
    const int y0 = image.height() * row / grid, y1 = image.height() * (row + 1) / grid;
    const int y = (y0 + y1) / 2;
    for (const int x : {x0 + (x1 - x0) * 3 / 10, x0 + (x1 - x0) * 7 / 10}) {
        const QRgb pixel = image.pixel(x, y);
        if (qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16)
            return false;
    }
    return true;
}

int live(const LiveOptions& options, const std::string& secret) {
    int failed = 0;
    const auto expect = [&failed](bool held, const char* what) {
        if (!held) {
            std::printf("CHECK FAILED %s\n", what);
            ++failed;
        }
    };
    const int tiles = static_cast<int>(options.targets.size()) * options.cameras;
    const int layout = options.layout.value_or(pageLayoutFor(tiles));
    const int grid = layout + 1;

    std::unique_ptr<QWidget> top;
    std::unique_ptr<platform::HeadlessUiLoop> loop;
    velmora::VelmoraHostEnv env;
    env.width = options.width;
    env.height = options.height;
    if (options.window) {
        top = std::make_unique<QWidget>();
        top->setWindowTitle(QStringLiteral("controlhost live"));
        top->resize(options.width, options.height);
        env.parent = top.get();
    } else {
        loop = std::make_unique<platform::HeadlessUiLoop>();
        env.uiLoop = loop.get();
    }
    IVelmora* control = VelmoraCreateControl(&env);
    expect(control != nullptr, "VelmoraCreateControl");
    if (control == nullptr)
        return 1;
    LiveSink sink;
    control->advise(&sink);
    if (top) {
        for (auto* child : top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, options.width, options.height);
        top->show();
        pump(nullptr, 200);
    }
    control->setBorderColor(0xFF808080);
    control->setTextColor(0xFFFFFFFF);
    control->setMarkedBorderColor(0xFFFFFF00);
    control->setAlphaBlending(255);
    control->setMaxCameraCount(static_cast<std::int16_t>(tiles));
    control->setLayout(layout);
    const bool initialised = control->Init(2);
    std::printf("Init %s\n", initialised ? "true" : "false");
    expect(initialised, "Init");

    control->InitLiveCamera();
    for (std::size_t r = 0; r < options.targets.size(); ++r) {
        const Target& target = options.targets[r];
        const std::string name = "site" + std::to_string(r + 1);
        for (int camera = 0; camera < options.cameras; ++camera) {
            const int tile = static_cast<int>(r) * options.cameras + camera;
            control->SetLiveCamera(static_cast<std::int16_t>(tile), name, target.host,
                                   static_cast<std::int16_t>(target.port), options.user, secret,
                                   static_cast<std::int16_t>(camera), "", static_cast<std::uint32_t>(r + 1));
        }
    }
    control->ConnectLive();
    std::puts("ConnectLive done");
    std::fflush(stdout);

    // Four samples a second of the control's own screenshot.
    std::vector<int> seen(static_cast<std::size_t>(tiles), 0);
    int samples = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < options.seconds * 1000LL) {
        pump(loop.get(), 250);
        velmora::Ref<velmora::ImageStream> stream;
        if (!control->GetScreenshotEx(&stream, nullptr) || !stream)
            continue;
        QImage image;
        if (!image.loadFromData(stream->bytes().data(), static_cast<int>(stream->bytes().size()), "PNG"))
            continue;
        ++samples;
        for (int n = 0; n < tiles && n < grid * grid; ++n)
            seen[static_cast<std::size_t>(n)] += showsPicture(image, n, grid) ? 1 : 0;
    }
    int drawn = 0;
    for (int n = 0; n < tiles; ++n) {
        std::printf("TILE %d pictures in %d of %d samples\n", n, seen[static_cast<std::size_t>(n)], samples);
        drawn += seen[static_cast<std::size_t>(n)] > 0 ? 1 : 0;
    }
    std::printf("Tiles with pictures %d of %d\n", drawn, tiles);
    expect(drawn == tiles, "every tile drew pictures");
    expect(sink.connected == static_cast<int>(options.targets.size()), "every site connected");

    if (options.screenshot) {
        bool written = false;
        if (top) {
            written = top->grab().save(QString::fromStdString(*options.screenshot), "PNG");
        } else {
            velmora::Ref<velmora::ImageStream> stream;
            if (control->GetScreenshotEx(&stream, nullptr) && stream) {
                std::ofstream file(*options.screenshot, std::ios::binary);
                file.write(reinterpret_cast<const char*>(stream->bytes().data()),
                           static_cast<std::streamsize>(stream->bytes().size()));
                written = static_cast<bool>(file);
            }
        }
        std::printf("Screenshot %s\n", written ? options.screenshot->c_str() : "not written");
        expect(written, "screenshot written");
    }

    const bool closed = control->DisconnectLiveAll(true, 0);
    std::printf("DisconnectLiveAll %s\n", closed ? "true" : "false");
    expect(closed, "DisconnectLiveAll");
    pump(loop.get(), 50);
    control->Cleanup();
    std::puts("Cleanup done");
    control->release();
    const int unload = VelmoraCanUnloadNow();
    std::printf("VelmoraCanUnloadNow %d\n", unload);
    expect(unload == 1, "VelmoraCanUnloadNow");
    return failed == 0 ? 0 : 1;
}

}  // namespace

const char* liveUsage() {
    return "  live                 live view of recorders through the control; prints every live event\n"
           "                       and, per tile, in how many screenshots it showed a picture\n"
           "      --target H:P     a recorder's live port; repeat for each recorder (at most 64 tiles)\n"
           "      --cameras N      cameras shown per recorder (default 4)\n"
           "      --seconds S      how long to watch (default 10)\n"
           "      --window | --headless, --size WxH, --layout L, --screenshot F as for init\n"
           "      --user NAME      the recorders' user (default admin)\n"
           "      --password-file F  the password is F's first line; else TORVO_PASSWORD\n"
           "      exits 0 when every site connected and every tile showed pictures\n";
}

int runLive(int argc, char** argv) {
    LiveOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--window") {
            options.window = true;
        } else if (option == "--headless") {
            options.window = false;
        } else if (option == "--target" && hasValue) {
            Target target;
            if (!parseTarget(argv[++i], target)) {
                liveUsageError("bad target", argv[i]);
                return 2;
            }
            options.targets.push_back(target);
        } else if (option == "--cameras" && hasValue) {
            options.cameras = std::atoi(argv[++i]);
        } else if (option == "--seconds" && hasValue) {
            options.seconds = std::atoi(argv[++i]);
        } else if (option == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2 || options.width <= 0 ||
                options.height <= 0 || options.width > 8192 || options.height > 8192) {
                liveUsageError("bad size", argv[i]);
                return 2;
            }
        } else if (option == "--layout" && hasValue) {
            options.layout = std::atoi(argv[++i]);
        } else if (option == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else {
            liveUsageError("unknown option", option.c_str());
            return 2;
        }
    }
    const int tiles = static_cast<int>(options.targets.size()) * options.cameras;
    if (options.targets.empty() || options.cameras < 1 || options.cameras > 16 || tiles > 64 ||
        options.seconds < 1 || (options.layout && (*options.layout < 0 || *options.layout > 7))) {
        liveUsageError("needs 1 to 64 tiles (--target, --cameras 1..16), --seconds 1 or more, --layout 0..7",
                       nullptr);
        return 2;
    }
    const auto secret = hostPassword(options.passwordFile);
    if (!secret) {
        liveUsageError("no password: set TORVO_PASSWORD or give --password-file", nullptr);
        return 2;
    }
    if (!options.window && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return live(options, *secret);
}

}  // namespace controlhost
