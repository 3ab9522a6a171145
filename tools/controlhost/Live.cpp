// controlhost live: connects the control to recorders as a monitoring program does (SetLiveCamera
// per tile, ConnectLive), prints every live event, samples the control's screenshots to see
// which tiles show pictures, and disconnects and cleans up at the end.
#include "tools/controlhost/Live.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "control/automation/Variant.h"
#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace {

using velmora::IVelmora;

struct LiveOptions {
    WindowChoice host;
    std::optional<std::string> passwordFile;
    LiveRoadOptions road;
};

std::string str(std::string_view text) {
    return std::string(text);
}
// Takes the integers of every width and also bool, so an availability flag prints as 1 or 0.
std::string str(long long value) {
    return std::to_string(value);
}

// Every live event, one line each.
class LiveSink final : public velmora::IVelmoraEvents {
public:
    // These count events, not sites: a site that drops and comes back adds to both.
    int connected = 0;
    int disconnected = 0;
    // The sites whose session ended and did not come back, with the reason of the end.
    std::map<std::string, std::int32_t> lost;

    void LiveConnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t data,
                       std::uint32_t mask) override {
        ++connected;
        // A site that reconnects is no longer lost, so its tiles are waited for again.
        lost.erase(std::string(name));
        char cameras[16];
        std::snprintf(cameras, sizeof cameras, "0x%X", mask);
        print("LiveConnected " + str(name) + " " + str(address) + " data " + str(data) + " cameras " +
              cameras);
    }
    void LiveDisconnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t error) override {
        ++disconnected;
        // A site has one entry however often it ends, holding the latest reason; the size of the
        // map is therefore the number of sites now lost.
        lost[std::string(name)] = reason;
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
        // An argument that carries no array is printed as 0 cameras.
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
    // Flushed line by line, so that a program reading the output through a pipe sees each event
    // when it happens.
    static void print(const std::string& line) {
        std::printf("EVENT %s\n", line.c_str());
        std::fflush(stdout);
    }
};

void liveUsageError(const char* what, const char* value) {
    std::fprintf(stderr, "controlhost live: %s%s%s\n%s", what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", liveUsage());
}

// Whether the tile of page 0 shows a picture in the screenshot: two points left and right of its
// centre, clear of the connecting and disconnected icons, differ from the black background.
bool showsPicture(const QImage& image, int tile, int grid) {
    const int column = tile % grid, row = tile / grid;
    // Multiplying before dividing makes neighbouring tiles share their edges even when the width
    // does not divide evenly: 640 over 3 columns gives edges at 0, 213, 426 and 640.
    const int x0 = image.width() * column / grid, x1 = image.width() * (column + 1) / grid;
    const int y0 = image.height() * row / grid, y1 = image.height() * (row + 1) / grid;
    const int y = (y0 + y1) / 2;
    // The points lie at 30% and 70% of the tile's width, halfway down. For tile 3 of a 2 x 2 page
    // at 640x480, x runs from 320 to 640 and y from 240 to 480, so they are (416, 360) and (544,
    // 360).
    for (const int x : {x0 + (x1 - x0) * 3 / 10, x0 + (x1 - x0) * 7 / 10}) {
        const QRgb pixel = image.pixel(x, y);
        // One point with red, green and blue all under 16 is enough to say no, so a very dark
        // scene counts as no picture in that sample.
        if (qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16)
            return false;
    }
    return true;
}

}  // namespace

// Expects an existing, initialised control whose layout and camera count already fit the options,
// as live arranges. It assigns the tiles, connects, samples until the loop's conditions are met,
// prints the figures, runs the checks and disconnects. The count of failed checks is returned, and
// a failed one does not stop those after it.
int runLiveRoad(HostWindow& host, const LiveRoadOptions& options, const std::string& secret) {
    Checks checks;
    IVelmora& control = *host.control();
    const int tiles = static_cast<int>(options.targets.size()) * options.cameras;
    const int grid = options.layout + 1;
    LiveSink sink;
    control.advise(&sink);

    // The same names go to SetLiveCamera and are looked up in sink.lost, which is filled from the
    // names the events carry; the first target is "site1".
    const auto siteName = [](std::size_t r) { return "site" + std::to_string(r + 1); };
    control.InitLiveCamera();
    for (std::size_t r = 0; r < options.targets.size(); ++r) {
        const LiveTarget& target = options.targets[r];
        const std::string name = siteName(r);
        for (int camera = 0; camera < options.cameras; ++camera) {
            // Tiles are numbered target by target: with 4 cameras each, camera 2 of the second
            // target is tile 6. siteLost undoes this with 6 / 4 = 1, so both have to change
            // together.
            const int tile = static_cast<int>(r) * options.cameras + camera;
            control.SetLiveCamera(static_cast<std::int16_t>(tile), name, target.host,
                                  static_cast<std::int16_t>(target.port), options.user, secret,
                                  static_cast<std::int16_t>(camera), "", static_cast<std::uint32_t>(r + 1));
        }
    }
    control.ConnectLive();
    std::puts("ConnectLive done");
    std::fflush(stdout);

    // Four samples a second of the control's own screenshot, for the time asked and then, on a
    // host too busy to have shown every tile by then, until each has (or the limit). A lost site's
    // tiles are not waited for, and once every site is lost there is nothing left to watch.
    constexpr long long kPicturesLimitMs = 120'000;
    // For each tile, the number of samples in which it showed a picture.
    std::vector<int> seen(static_cast<std::size_t>(tiles), 0);
    const auto siteLost = [&](int tile) {
        return sink.lost.contains(siteName(static_cast<std::size_t>(tile / options.cameras)));
    };
    const auto everyTileSeen = [&] {
        for (int n = 0; n < tiles; ++n) {
            if (seen[static_cast<std::size_t>(n)] == 0 && !siteLost(n))
                return false;
        }
        return true;
    };
    // Holds because every target has a name of its own, so the map can reach the number of targets
    // only when each of them is lost.
    const auto everySiteLost = [&] { return sink.lost.size() == options.targets.size(); };
    // The pictures a second count from the first moment every tile not lost has decoded one,
    // so the connect and the first key frame's wait stay out of them.
    const auto decodedNow = [&] {
        std::vector<std::uint64_t> decoded(static_cast<std::size_t>(tiles));
        for (int n = 0; n < tiles; ++n)
            decoded[static_cast<std::size_t>(n)] =
                control.liveStatistics(static_cast<std::int16_t>(n)).decoded;
        return decoded;
    };
    // Passes over lost sites, so one dead recorder does not keep the others from getting a rate.
    const auto everyTileDecoding = [&](const std::vector<std::uint64_t>& decoded) {
        for (int n = 0; n < tiles; ++n) {
            if (decoded[static_cast<std::size_t>(n)] == 0 && !siteLost(n))
                return false;
        }
        return true;
    };
    // The decoded counts at the start of the rate measurement; until they are set, decodedFromMs
    // means nothing.
    std::optional<std::vector<std::uint64_t>> decodedFrom;
    long long decodedFromMs = 0;
    int samples = 0;
    QElapsedTimer clock;
    clock.start();
    // At least a second of the rates too, on a host that took the whole time asked to start.
    const auto rateCounted = [&] { return decodedFrom && clock.elapsed() - decodedFromMs >= 1000; };
    // With 10 seconds asked, the loop runs for those 10 in any case, then goes on only while a
    // tile is unseen or the rate has under a second behind it, up to 120 s. With 300 asked, the
    // first clause alone keeps it going and the limit plays no part. Losing every site ends it at
    // any point.
    while (!everySiteLost() &&
           (clock.elapsed() < options.seconds * 1000LL ||
            ((!everyTileSeen() || !rateCounted()) && clock.elapsed() < kPicturesLimitMs))) {
        host.pumpFor(250);
        // Taken once and then kept, so that the rate covers one unbroken stretch up to the end of
        // the loop.
        if (!decodedFrom) {
            if (auto decoded = decodedNow(); everyTileDecoding(decoded)) {
                decodedFrom = std::move(decoded);
                decodedFromMs = clock.elapsed();
            }
        }
        velmora::Ref<velmora::ImageStream> stream;
        // A screenshot that fails here or does not load below is skipped before samples is raised,
        // so it does not count against the tiles.
        if (!control.GetScreenshotEx(&stream, nullptr) || !stream)
            continue;
        QImage image;
        if (!image.loadFromData(stream->bytes().data(), static_cast<int>(stream->bytes().size()), "PNG"))
            continue;
        ++samples;
        // The screenshot holds a single page, so tiles past it are not tested: layout 1 covers
        // tiles 0 to 3.
        for (int n = 0; n < tiles && n < grid * grid; ++n)
            seen[static_cast<std::size_t>(n)] += showsPicture(image, n, grid) ? 1 : 0;
    }
    // Meaningful only once decodedFrom is set, which is why the rates below are printed under that
    // condition.
    const double rateSeconds = static_cast<double>(clock.elapsed() - decodedFromMs) / 1000.0;
    int drawn = 0;
    // Negative means that no rate has been worked out yet; a real rate of 0 must stay
    // distinguishable from that.
    double leastRate = -1;
    for (int n = 0; n < tiles; ++n) {
        const auto statistics = control.liveStatistics(static_cast<std::int16_t>(n));
        std::printf("TILE %d pictures in %d of %d samples; decoded %llu", n,
                    seen[static_cast<std::size_t>(n)], samples,
                    static_cast<unsigned long long>(statistics.decoded));
        if (decodedFrom && rateSeconds > 0) {
            // Pictures decoded since the baseline over the time since then: 30 at the start and
            // 330 after 12 s give 25.0 a second.
            const double rate =
                static_cast<double>(statistics.decoded - (*decodedFrom)[static_cast<std::size_t>(n)]) /
                rateSeconds;
            std::printf(" (%.1f/s)", rate);
            leastRate = leastRate < 0 ? rate : std::min(leastRate, rate);
        }
        std::printf(", dropped %llu, delay p50 %u ms p99 %u ms\n",
                    static_cast<unsigned long long>(statistics.dropped), statistics.delayP50Ms,
                    statistics.delayP99Ms);
        // A single sample with a picture is enough for the tile to count as drawn.
        drawn += seen[static_cast<std::size_t>(n)] > 0 ? 1 : 0;
    }
    std::printf("Tiles with pictures %d of %d\n", drawn, tiles);
    if (leastRate >= 0)
        std::printf("Pictures a second, least of any tile: %.1f over %.1f s\n", leastRate, rateSeconds);
    else
        std::puts("Pictures a second: not counted (not every tile decoded)");
    for (const auto& [name, reason] : sink.lost)
        std::printf("Site %s lost: reason %d\n", name.c_str(), reason);
    if (everySiteLost())
        std::puts("Every site lost");
    // Looks at the state when sampling ended: a site that dropped and returned has been erased
    // from the map by then.
    checks.expect(sink.lost.empty(), "no site lost");
    checks.expect(drawn == tiles, "every tile drew pictures");
    checks.expect(sink.connected == static_cast<int>(options.targets.size()), "every site connected");

    if (options.screenshot) {
        // Saved before the disconnect below, while the sessions that are still up are showing
        // their pictures.
        const bool written = host.saveScreenshot(*options.screenshot);
        std::printf("Screenshot %s\n", written ? options.screenshot->c_str() : "not written");
        checks.expect(written, "screenshot written");
    }

    const bool closed = control.DisconnectLiveAll(true, 0);
    std::printf("DisconnectLiveAll %s\n", closed ? "true" : "false");
    checks.expect(closed, "DisconnectLiveAll");
    // The closed sessions' notices may still be on their way to the UI thread.
    host.pumpUntil([&] { return sink.disconnected >= static_cast<int>(options.targets.size()); }, 10'000);
    // The sink is a local of this function, so the control must not keep it past the return.
    control.advise(nullptr);
    return checks.failed;
}

namespace {

// The look, the camera count and the layout are all set before Init, and the road runs only if
// Init succeeds. finish follows in both cases, so the control is cleaned up and the unload check
// is made.
int live(const LiveOptions& options, const std::string& secret) {
    Checks checks;
    const int tiles = static_cast<int>(options.road.targets.size()) * options.road.cameras;
    HostWindow host({options.host.window, options.host.width, options.host.height, "controlhost live"});
    IVelmora* control = host.control();
    if (!checks.expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    host.show();
    LiveRoadOptions road = options.road;
    // Given 8 tiles and no --layout, this picks 2, a page of 9. The road gets the same value as
    // the control, because it finds the tiles in the screenshot by it.
    road.layout = options.host.layout.value_or(pageLayoutFor(tiles));
    control->setMaxCameraCount(static_cast<std::int16_t>(tiles));
    control->setLayout(road.layout);
    if (host.init(checks))
        checks.failed += runLiveRoad(host, road, secret);
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace

const char* liveUsage() {
    return "  live                 live view of recorders through the control; prints every live event\n"
           "                       and, per tile, in how many screenshots it showed a picture, the\n"
           "                       pictures decoded (and a second, from when every tile decoded one),\n"
           "                       dropped to stay live, and the delay's p50 and p99\n"
           "      --target H:P     a recorder's live port; repeat for each recorder (at most 64 tiles)\n"
           "      --cameras N      cameras shown per recorder (default 4)\n"
           "      --seconds S      how long to watch at least (default 10; longer, up to two\n"
           "                       minutes, until every tile showed a picture)\n"
           "      --window | --headless, --size WxH, --layout L, --screenshot F as for init\n"
           "      --user NAME      the recorders' user (default admin)\n"
           "      --password-file F  the password is F's first line; else TORVO_PASSWORD\n"
           "      exits 0 when every site connected and every tile showed pictures; ends early,\n"
           "                       exiting 1 with each site's reason, once every site is lost\n";
}

// Window options are tried first and the command's own after them. Everything is checked, the
// password included, before Qt starts, so a usage error returns 2 without creating a control.
int runLive(int argc, char** argv) {
    LiveOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (const auto taken = takeWindowOption(argc, argv, i, options.host); taken != OptionTaken::No) {
            if (taken == OptionTaken::Bad) {
                // On Bad, i has moved on to the value, so argv[i] is what was wrong, while option
                // still holds the name copied before the call.
                liveUsageError(("bad " + option).c_str(), argv[i]);
                return 2;
            }
        } else if (option == "--target" && hasValue) {
            LiveTarget target;
            if (!parseHostPort(argv[++i], target.host, target.port)) {
                liveUsageError("bad target", argv[i]);
                return 2;
            }
            // The order of the --target options decides the site names and which tiles each
            // recorder gets.
            options.road.targets.push_back(target);
        } else if (option == "--cameras" && hasValue) {
            options.road.cameras = std::atoi(argv[++i]);
        } else if (option == "--seconds" && hasValue) {
            // Text that is not a number becomes 0 and is refused by the range check below, as it
            // is for --cameras.
            options.road.seconds = std::atoi(argv[++i]);
        } else if (option == "--user" && hasValue) {
            options.road.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else if (option == "--screenshot" && hasValue) {
            options.road.screenshot = argv[++i];
        } else {
            liveUsageError("unknown option", option.c_str());
            return 2;
        }
    }
    // 64 tiles are what the largest layout, 7, can show on one page: four recorders with 16
    // cameras each, or sixteen with 4.
    const int tiles = static_cast<int>(options.road.targets.size()) * options.road.cameras;
    if (options.road.targets.empty() || options.road.cameras < 1 || options.road.cameras > 16 || tiles > 64 ||
        options.road.seconds < 1) {
        liveUsageError("needs 1 to 64 tiles (--target, --cameras 1..16) and --seconds 1 or more", nullptr);
        return 2;
    }
    const auto secret = hostPassword(options.passwordFile);
    if (!secret) {
        liveUsageError("no password: set TORVO_PASSWORD or give --password-file", nullptr);
        return 2;
    }
    // Only a headless run changes the platform, and only if the user has not named one; it must
    // happen before QApplication reads the setting.
    if (!options.host.window && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Declared here so that it outlives the HostWindow that live creates and destroys.
    QApplication application(argc, argv);
    return live(options, *secret);
}

}  // namespace controlhost
