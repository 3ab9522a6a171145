// liveview: the live cameras of simulated recorders in a window. Starts recsim as a child
// process on 127.0.0.1 (4 cameras per recorder), connects the live client to each recorder,
// decodes every camera on the media dispatcher thread with its own codec adapter and draws the
// pictures into the tiled Screen shown by a ScreenView.
//
//   liveview [--cameras 4|16] [--size WxH] [--mode 0|1|2] [--alpha A] [--sign TEXT]
//            [--codec hisi|816x] [--snapshot FILE [--pictures N] [--timeout S]]
//
// --snapshot: once every tile has drawn N pictures (default 5), stops the live client, writes
// what the display shows to FILE and the frame (makeImageStream) to FILE with ".frame.png" in
// place of ".png", and exits 0; after --timeout seconds (default 60) exits 1 naming the tiles
// that got no picture.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "kit/BlockingQueue.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/qt/QtUiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "screen/BuiltinImages.h"
#include "screen/Screen.h"
#include "screen/widgets/MessageWindows.h"
#include "screen/widgets/ScreenView.h"

// Runs recorders, network client, decoding and window in one program. parse() fills the options,
// then runLiveView() starts the recsim child, builds the window and its Screen, and connects one
// session per recorder. Video frames reach TileDrawer on the media thread, which decodes them into
// the Screen and posts messages; these and the client's own notices are handled on the UI thread.
// Shutdown has a fixed order: the client stops first, then the view lets go of the Screen, then
// the Screen goes, and the child is ended last.
extern char** environ;

namespace {

// Ties recorders to tiles: tile = recorder * 4 + channel, so recorder 2, channel 3 is tile 11.
constexpr int camerasPerRecorder = 4;
// Posted by TileDrawer and handled in runLiveView(). One handler receives these two and the
// client's kLive notices, so the ids must all differ.
constexpr std::uint32_t snapshotMessage = 0x400 + 20001;
constexpr std::uint32_t firstPictureMessage = 0x400 + 20002;

// An empty snapshot path means that no picture is taken and the window stays until it is closed or
// a signal arrives; the timeout is then not used either.
struct Options {
    int cameras = 16;
    QSize size{1280, 720};
    int mode = 0;
    int alpha = 255;
    QString sign;
    bool hisi = true;
    std::string snapshot;
    int pictures = 5;
    int timeout = 60;
};

// Ends the process with status 2. As it does not return, callers need no error path of their own
// after it.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "liveview: %s\nusage: liveview [--cameras 4|16] [--size WxH] [--mode 0|1|2] [--alpha A] "
                 "[--sign TEXT] [--codec hisi|816x] [--snapshot FILE [--pictures N] [--timeout S]]\n",
                 why.c_str());
    std::exit(2);
}

// The whole text has to be a number within the limits: from_chars reports empty text and overflow
// as errors, and the end check rejects "12x". A leading plus sign is refused too.
int number(const std::string& text, int low, int high, const char* option) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        usage(std::string(option) + " takes a number from " + std::to_string(low) + " to " +
              std::to_string(high));
    }
    return value;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Moves i on to the value, so the loop does not take it for an option. Any text is
        // accepted, even one that begins with "--".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(option + " needs a value");
            }
            return argv[++i];
        };
        if (option == "--cameras") {
            options.cameras = number(value(), 4, 16, "--cameras");
            // The range check lets 5 to 15 through, so the two permitted counts are tested here.
            if (options.cameras != 4 && options.cameras != 16) {
                usage("--cameras takes 4 or 16");
            }
        } else if (option == "--size") {
            const std::string size = value();
            const auto x = size.find('x');
            if (x == std::string::npos) {
                usage("--size takes WxH");
            }
            // For "1280x720" the x is at 4, which gives "1280" and "720". In "1280x720x2" the
            // second part is "720x2", which number() rejects.
            options.size = QSize(number(size.substr(0, x), 64, 7680, "--size"),
                                 number(size.substr(x + 1), 64, 4320, "--size"));
        } else if (option == "--mode") {
            options.mode = number(value(), 0, 2, "--mode");
        } else if (option == "--alpha") {
            options.alpha = number(value(), 0, 255, "--alpha");
        } else if (option == "--sign") {
            options.sign = QString::fromLocal8Bit(value());
        } else if (option == "--codec") {
            const std::string codec = value();
            if (codec != "hisi" && codec != "816x") {
                usage("--codec takes hisi or 816x");
            }
            options.hisi = codec == "hisi";
        } else if (option == "--snapshot") {
            options.snapshot = value();
        } else if (option == "--pictures") {
            options.pictures = number(value(), 1, 1000, "--pictures");
        } else if (option == "--timeout") {
            options.timeout = number(value(), 1, 3600, "--timeout");
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

// recsim as a child process: an argument vector, the password in its environment, its output
// read up to "ready"; stopped by its pid.
class Simulator {
public:
    // Returns once recsim has printed "ready", with the ports filled in; until then it blocks.
    // Throws if the child cannot be started or its output ends earlier.
    Simulator(const std::string& program, int recorders, bool hisi, const std::string& password) {
        std::vector<std::string> arguments{program,
                                           "--recorders",
                                           std::to_string(recorders),
                                           "--cameras",
                                           std::to_string(camerasPerRecorder),
                                           "--base-port",
                                           "0",
                                           "--duration",
                                           "3600"};
        // Each camera a still stream of its own where the fixture script made them.
        const std::string solids = std::string(TORVO_FIXTURES_DIR) + "/cam-solid";
        // Only the file of the highest camera number is looked for, such as cam-solid16.info with
        // 4 recorders, and it stands for the whole set. Without it recsim gets no --camera-streams
        // argument.
        if (access((solids + std::to_string(recorders * camerasPerRecorder) + ".info").c_str(), R_OK) == 0) {
            arguments.push_back("--camera-streams");
            arguments.push_back(solids);
        }
        // The codec choice is part of the loop condition: with 816x no scenario is passed, with
        // hisi each recorder gets one, "0:codec=hisi" for the first.
        for (int i = 0; hisi && i < recorders; ++i) {
            arguments.push_back("--scenario");
            arguments.push_back(std::to_string(i) + ":codec=hisi");
        }
        // These pointers lead into the strings of arguments, which must not change from here until
        // the spawn. posix_spawn finds the end of the list by its null pointer.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment{"TORVO_PASSWORD=" + password};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // An entry of the same name inherited from our own environment is left out, so the
            // child finds exactly one. The prefix with its equals sign is 15 characters long.
            if (std::string_view(*entry).substr(0, 15) != "TORVO_PASSWORD=") {
                environment.emplace_back(*entry);
            }
        }
        // Built only after the last entry is in: a growing vector may move its strings and leave
        // earlier pointers dangling.
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) {
            throw std::runtime_error("no pipe for recsim");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe; the read end is of no use
        // to it and is closed there.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Our copy of the write end has to go before reading starts. While it is open, fgets would
        // see no end of file if the child died, and the loop below would wait forever.
        close(out[1]);
        // posix_spawn returns the error number itself, 0 for success. The read end is closed by
        // hand here because no FILE owns it yet.
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        // From here on the FILE owns the descriptor, and the destructor's fclose closes both.
        _output = fdopen(out[0], "r");
        char line[256];
        while (std::fgets(line, sizeof line, _output) != nullptr) {
            int index = 0;
            unsigned live = 0;
            // A line "recorder 0 live=40001" adds port 40001. Ports are stored in the order of the
            // lines, not by the index read, so ports[n] belongs to recorder n as long as recsim
            // prints them in order.
            if (std::sscanf(line, "recorder %d live=%u", &index, &live) == 2) {
                ports.push_back(static_cast<std::uint16_t>(live));
            } else if (std::string_view(line).substr(0, 5) == "ready") {
                return;
            }
        }
        throw std::runtime_error("recsim ended before 'ready'");
    }
    // Waits for the child after the signal, so that no zombie is left. The pipe is closed only
    // afterwards; closing it first could make the child's last output fail.
    ~Simulator() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
        if (_output != nullptr) {
            std::fclose(_output);
        }
    }
    // A copy would signal the same pid and close the same FILE a second time.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::vector<std::uint16_t> ports;

private:
    // The value -1 stands for no child. The destructor must test it, since kill() with -1
    // addresses every process we are allowed to signal.
    pid_t _pid = -1;
    std::FILE* _output = nullptr;
};

// Decodes and draws on the media dispatcher thread: one codec adapter per tile, frames dropped
// until the tile's first key frame.
class TileDrawer final : public network::ILiveListener {
public:
    // Keeps references to the Screen and the message loop; both have to outlive the last frame the
    // client delivers.
    TileDrawer(screen::Screen& screen, platform::IUiLoop& window, int cameras, int picturesWanted)
        : _screen(screen), _window(window), _cameras(cameras), _wanted(picturesWanted) {}

    // Called on the UI thread when the client may already be delivering, hence the lock. Frames of
    // a handle not yet entered here are dropped.
    void setRecorder(int handle, int recorder) {
        std::lock_guard lock(_mutex);
        _recorders[handle] = recorder;
    }
    void onAudioFrame(int, const codec::MediaFrame&) override {}
    void onAudioStopped(int, foundation::BitMask32) override {}
    // Finds the tile from handle and channel, decodes with that tile's adapter, draws, then
    // counts. Each early return leaves the picture uncounted, so only pictures drawn bring the
    // snapshot nearer.
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override {
        int recorder = -1;
        {
            // Held for the lookup only, so that setRecorder() on the UI thread does not wait for a
            // decode.
            std::lock_guard lock(_mutex);
            const auto found = _recorders.find(handle);
            recorder = found != _recorders.end() ? found->second : -1;
        }
        const int channel = frame.channel();
        if (recorder < 0 || channel < 0 || channel >= camerasPerRecorder) {
            return;
        }
        const int tile = recorder * camerasPerRecorder + channel;
        if (tile >= _cameras) {
            return;
        }
        Tile& state = _tiles[static_cast<std::size_t>(tile)];
        // Frames between key frames build on earlier pictures, so decoding cannot start with one.
        // The flag is never reset: after a frame that fails, the next one is tried whether or not
        // it is a key frame.
        if (!state.keySeen && !frame.isKeyFrame()) {
            return;
        }
        state.keySeen = true;
        codec::CodecInfo info;
        if (!frame.codecInfo(info)) {
            return;
        }
        try {
            codec::IVideoDecoder* decoder = state.adapter.getVideoDecoder(info);
            codec::VideoPlanes planes;
            if (decoder == nullptr || !decoder->decodeVideo(frame, true, planes, {})) {
                return;
            }
            const int width = frame.width(), height = frame.height();
            // Each chroma plane has a quarter of the luma size, as in 4:2:0: 352x288 gives 101376
            // bytes of luma and 25344 for each of the other two.
            const std::size_t luma = static_cast<std::size_t>(width) * height;
            const screen::YuvPlanes picture{
                {planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, width, height, width};
            _screen.setCameraTime(frame.dateTime(), tile);
            _screen.drawCameraImage(tile, picture);
        } catch (const foundation::Exception& failure) {
            std::fprintf(stderr, "liveview: tile %d: %s\n", tile + 1, failure.getMessage());
            return;
        } catch (const std::exception& failure) {
            // A bad frame costs that frame: an allocation or library failure must not end the
            // media thread, which serves every camera of its recorder.
            std::fprintf(stderr, "liveview: tile %d: %s\n", tile + 1, failure.what());
            return;
        }
        // exchange returns the old value, so the message is posted once, for the first picture of
        // any tile.
        if (!_anyPicture.exchange(true)) {
            _window.post(firstPictureMessage, 0, 0);
        }
        // The count equals the wanted number once per tile, and only then is the tile added to
        // _complete. With 16 tiles and 5 pictures, the message goes out when the last tile draws
        // its fifth; pictures beyond that change nothing.
        if (++state.pictures == _wanted && _complete.fetch_add(1) + 1 == _cameras) {
            _window.post(snapshotMessage, 0, 0);
        }
    }
    // Runs on the UI thread while the media thread may still be counting. Tiles are numbered from
    // 1, as in the messages and the default camera titles.
    std::vector<int> tilesWithoutPictures() const {
        std::vector<int> missing;
        for (int tile = 0; tile < _cameras; ++tile) {
            if (_tiles[static_cast<std::size_t>(tile)].pictures == 0) {
                missing.push_back(tile + 1);
            }
        }
        return missing;
    }

private:
    struct Tile {
        codec::CodecAdapter adapter;
        bool keySeen = false;
        // Atomic because tilesWithoutPictures() reads it from the UI thread; the other two members
        // are used in onVideoFrame() alone.
        std::atomic<int> pictures{0};
    };

    screen::Screen& _screen;
    platform::IUiLoop& _window;
    const int _cameras;
    const int _wanted;
    std::mutex _mutex;
    std::map<int, int> _recorders;
    // Room for the largest --cameras value, and _cameras must not exceed it. The array is fixed
    // because a tile holds an atomic, which cannot be moved as a growing vector would need.
    std::array<Tile, 16> _tiles;
    std::atomic<int> _complete{0};
    std::atomic<bool> _anyPicture{false};
};

// SIGINT and SIGTERM end the event loop as closing the window does, so that the live client, the
// Screen and the recsim child are stopped in order: the handler only writes to a pipe that the UI
// thread watches.
int signalPipe[2] = {-1, -1};

// write() may be called in a signal handler; QCoreApplication::exit() may not, which is why it is
// left to the notifier.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

// Needs the QApplication to exist, since the notifier is created as its child. If no pipe can be
// made, the signals keep their default effect and end the process at once. A signal that comes
// before the event loop runs waits as a byte in the pipe.
void quitOnSignals() {
    if (pipe(signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    // The nonzero status also keeps runLiveView() from printing the snapshot paths.
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(130); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// "shot.png" becomes "shot.frame.png", and a name without the suffix just gets ".frame.png" added.
// The comparison is case-sensitive, and a name that is nothing but ".png" counts as having no
// suffix.
std::string framePath(const std::string& snapshot) {
    const std::string suffix = ".png";
    if (snapshot.size() > suffix.size() &&
        snapshot.compare(snapshot.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return snapshot.substr(0, snapshot.size() - suffix.size()) + ".frame.png";
    }
    return snapshot + ".frame.png";
}

}  // namespace

// Locals are destroyed in reverse order, so the simulator outlives everything that talks to it,
// also when an exception leaves the function. Both return paths call stopClient() first.
int runLiveView(int argc, char** argv, const Options& options) {
    QApplication application(argc, argv);
    quitOnSignals();
    const int recorders = options.cameras / camerasPerRecorder;
    const std::string simulatorProgram =
        QCoreApplication::applicationDirPath().toStdString() + "/../recsim/recsim";
    // The same string goes to recsim through its environment and to each session target below; a
    // mismatch would make the logins differ from what the recorders were given.
    const std::string password = "liveview-" + std::to_string(getpid());
    Simulator simulator(simulatorProgram, recorders, options.hisi, password);

    screen::ScreenView view;
    view.setWindowTitle(QStringLiteral("liveview"));
    view.resize(options.size);
    const screen::Argb colours[7] = {0xFF202020, 0xFF203050, 0xFF502020, 0xFFFFFFFF,
                                     0xFF606060, 0xFF00C000, 0xFFC0C000};
    // Held by pointer so that it can be destroyed before the view, which is declared earlier.
    auto screen =
        std::make_unique<screen::Screen>(&view, options.size, screen::makeScreenResources(colours),
                                         options.cameras, 0, options.cameras == 4 ? 1 : 3, options.mode);
    view.setContext(&screen->context());

    velmora::WindowAlphaBlender::getInstance().setAlpha(static_cast<std::uint8_t>(options.alpha));
    screen::PaintableResources signResources;
    signResources.setColour(0, 0xFF303030);
    signResources.setColour(1, 0xFFE0E0E0);
    signResources.setColour(2, 0xFFFFFFFF);
    velmora::SignBoard sign(signResources, &view);
    velmora::MessageBar bar(signResources, &view);
    velmora::LoadingSignBoard loading(signResources,
                                      std::make_shared<const screen::ImageList>(
                                          screen::makeLoadingStrip(), QSize(32, 32), screen::imageKey),
                                      &view);
    const auto showBar = [&](const QString& text) {
        bar.show(&text, 3000);
        // Centred near the lower edge from the bar's own size: in a 1280x720 view a bar of 300x40
        // lands at 490, 664.
        bar.move((view.width() - bar.width()) / 2, view.height() - bar.height() - 16);
    };
    if (!options.sign.isEmpty()) {
        sign.show(&options.sign, 0);
        sign.centerWindowInRect(view.rect());
    }
    view.show();
    const QString connecting = QStringLiteral("Connecting");
    loading.showAnimation(&connecting);
    loading.centerWindowInRect(view.rect());

    platform::QtUiLoop window;
    TileDrawer drawer(*screen, window, options.cameras, options.pictures);
    network::SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
    netkit::BlockingQueue queue(0x80000, 0x7FFFFFFF);
    network::LiveClient client(dispatcher);

    // Used on the UI thread only and so without a lock; TileDrawer keeps its own copy for the
    // media thread.
    std::map<int, int> recorderOf;  // handle -> recorder
    int status = 0;
    bool clientStopped = false;
    // Reached from the snapshot and again after the event loop, but stops the client once. The
    // flag is set before stop(), so notices handled during or after the stop are already ignored.
    const auto stopClient = [&] {
        if (!clientStopped) {
            clientStopped = true;
            client.stop();
        }
    };
    // Lets a lambda that captures the locals of this function serve as the message handler.
    struct Handler final : platform::IUiMessageHandler {
        std::function<void(platform::UiMessage&)> handle;
        void handleMessage(platform::UiMessage& message) override { handle(message); }
    } handler;
    handler.handle = [&](platform::UiMessage& message) {
        if (message.id == snapshotMessage) {
            // The drawer posts this message in every run; without --snapshot it has no effect.
            if (options.snapshot.empty()) {
                return;
            }
            // Has to come before the grab, or new pictures could be drawn between the two files.
            stopClient();
            // The snapshot shows the tiles and the sign board; the transient windows are gone.
            bar.hide();
            loading.hide();
            // Hiding and repainting take effect through events, and handling some may post others,
            // so the queue is worked through several times before the grab.
            for (int round = 0; round < 10; ++round) {
                QCoreApplication::processEvents();
            }
            QPixmap shown;
            if (QScreen* display = QGuiApplication::primaryScreen()) {
                shown = display->grabWindow(view.winId());
            }
            // A grab of the display can fail or differ in size from the view; the view then
            // renders itself into the pixmap.
            if (shown.isNull() || shown.size() != view.size()) {
                shown = view.grab();
            }
            QByteArray png;
            // The second image is made only if the first was saved. The check below then opens the
            // frame file only if both steps worked, and takes a short write as a failure.
            const bool saved = shown.save(QString::fromStdString(options.snapshot), "PNG") &&
                               screen->context().makeImageStream(png, "image/png");
            QFile frame(QString::fromStdString(framePath(options.snapshot)));
            if (!saved || !frame.open(QIODevice::WriteOnly) || frame.write(png) != png.size()) {
                std::fprintf(stderr, "liveview: cannot write %s\n", options.snapshot.c_str());
                status = 1;
            }
            QCoreApplication::exit(status);
            return;
        }
        if (message.id == firstPictureMessage) {
            loading.hide();
            showBar(QStringLiteral("Live: %1 cameras").arg(options.cameras));
            return;
        }
        if (clientStopped) {
            return;  // the stop's own notices: the snapshot shows the pictures as they were
        }
        // The two messages above are posted with 0 for both parameters and have to be dealt with
        // before this point, where wParam is read as a session handle.
        const int handle = static_cast<int>(message.wParam);
        const auto found = recorderOf.find(handle);
        if (found == recorderOf.end()) {
            return;
        }
        const int first = found->second * camerasPerRecorder;
        switch (message.id) {
            case network::kLiveLoggedIn:
                // Four cameras give (1 << 4) - 1 = 15, one bit for each of channels 0 to 3.
                client.updateVideoChannelMask(handle, foundation::BitMask32((1u << camerasPerRecorder) - 1));
                for (int tile = first; tile < first + camerasPerRecorder; ++tile) {
                    screen->setCameraStatus(2, tile);
                    screen->setConnectionState(3, tile);
                }
                break;
            case network::kLiveCameraInfo:
                // The cast gives null for a payload of another type, and the notice is then passed
                // over.
                if (const auto* info =
                        dynamic_cast<const network::CameraInfo*>(message.payloadAs<network::ICameraInfo>())) {
                    // A recorder that reports more cameras than it has tiles would otherwise
                    // rename the tiles of the next recorder.
                    for (int camera = 0; camera < std::min(info->count, camerasPerRecorder); ++camera) {
                        const auto& title = info->cameras[static_cast<std::size_t>(camera)].title;
                        // An empty title leaves the "Camera N" text set when connecting.
                        if (title[0] != '\0') {
                            screen->setCameraTitle(first + camera, QString::fromLocal8Bit(title));
                        }
                    }
                }
                break;
            case network::kLiveDisconnected:
                for (int tile = first; tile < first + camerasPerRecorder; ++tile) {
                    screen->setConnectionState(0, tile);
                }
                showBar(QStringLiteral("Recorder %1 disconnected (reason %2)")
                            .arg(found->second + 1)
                            .arg(message.lParam));
                break;
            default:
                break;
        }
    };
    // Set before the client starts, so that its first notice already finds a handler.
    window.setHandler(&handler);
    client.start(window, queue, 0x40000, drawer);
    // Also limited by the ports read from recsim: recorders without one are not connected.
    for (int recorder = 0; recorder < recorders && recorder < static_cast<int>(simulator.ports.size());
         ++recorder) {
        const network::SessionTarget target("127.0.0.1", simulator.ports[static_cast<std::size_t>(recorder)],
                                            "admin", password);
        const int handle = client.connect(target, nullptr);
        // A negative handle means that the connection was not begun. The event loop has not run
        // yet, so the client is stopped here instead of after it.
        if (handle < 0) {
            std::fprintf(stderr, "liveview: cannot connect to recorder %d\n", recorder);
            stopClient();
            return 1;
        }
        // Both maps need the handle: this one for notices on the UI thread, the drawer's for
        // frames on the media thread.
        recorderOf[handle] = recorder;
        drawer.setRecorder(handle, recorder);
        for (int tile = recorder * camerasPerRecorder; tile < (recorder + 1) * camerasPerRecorder; ++tile) {
            screen->setCameraTitle(tile, QStringLiteral("Camera %1").arg(tile + 1));
            screen->setConnectionState(2, tile);
        }
    }
    if (!options.snapshot.empty()) {
        // Captures locals by reference, which holds because it fires from event processing inside
        // this function.
        QTimer::singleShot(options.timeout * 1000, [&] {
            std::string missing;
            for (int tile : drawer.tilesWithoutPictures()) {
                missing += " " + std::to_string(tile);
            }
            // An empty list means that each tile drew something but at least one stayed below the
            // wanted number.
            std::fprintf(stderr, "liveview: timed out; tiles without a picture:%s\n",
                         missing.empty() ? " none (too few pictures)" : missing.c_str());
            QCoreApplication::exit(1);
        });
    }
    status = QCoreApplication::exec();
    // The live client stops before the Screen it draws into, then the simulator by its pid.
    stopClient();
    // The view keeps a pointer to the Screen's context, so it is cleared before the Screen is
    // destroyed in the next step.
    view.setContext(nullptr);
    screen.reset();
    if (status == 0 && !options.snapshot.empty()) {
        std::printf("%s\n%s\n", options.snapshot.c_str(), framePath(options.snapshot).c_str());
    }
    return status;
}

int main(int argc, char** argv) {
    // Outside the try block: bad options end the process in usage(), before a window or a child
    // process exists.
    const Options options = parse(argc, argv);
    try {
        return runLiveView(argc, argv, options);
    } catch (const foundation::Exception& failure) {
        std::fprintf(stderr, "liveview: %s\n", failure.getMessage());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "liveview: %s\n", failure.what());
    }
    return 1;
}
