// The live picture path from one thread: each tile's own decoder -> setCameraTime ->
// drawCameraImage (displays and border included) on a 1920x1080 Screen of 16 tiles (layout 3)
// or 64 (layout 7), from the CIF and D1 streams of the fixture script (bench_cif, bench_d1),
// while a second thread copies the dirty regions out of the frame at 60 Hz as a view's paint
// would. Beside it the same decoders decoding only, in the same run: items/s are pictures/s.
// "repaints/s" and "UI ms/s" are the copier's; "decode us" and "draw us" split the decoding
// thread's time per picture.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "screen/BuiltinImages.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"

namespace {

using codec::testing::VideoFrame;

struct Source {
    const char* name;
    int width, height;
};
constexpr Source sources[] = {{"bench_cif", 352, 288}, {"bench_d1", 720, 576}};

// One second of a stream (25 frames from the first key frame) as Hi3511 frames.
const std::vector<std::unique_ptr<VideoFrame>>& secondOf(int which) {
    static std::vector<std::unique_ptr<VideoFrame>> loaded[2];
    auto& frames = loaded[which];
    if (frames.empty()) {
        const Source& source = sources[which];
        const auto stream = codec::testing::loadStream(source.name);
        for (std::size_t i = 0; i < 25 && i < stream.units.size(); ++i) {
            frames.push_back(std::make_unique<VideoFrame>(
                codec::testing::hi3511Payload(stream.units[i]), source.width, source.height,
                codec::testing::isKeyUnit(stream.units[i]), "HiSi", "3511"));
        }
    }
    return frames;
}

// Collects invalidates into a region; a copier thread takes it at 60 Hz and copies its
// rectangles out of the frame, as the view's paint does (ScreenView keeps a QRegion, and its
// paint event copies each rectangle of the event's region).
class CopyingPresenter final : public screen::IPresenter {
public:
    void invalidate(const QRect& rect) override {
        std::lock_guard lock(_mutex);
        _dirty += rect;
    }
    void run(screen::DrawingContext& context, std::atomic<bool>& stop) {
        QImage shown(context.size(), QImage::Format_RGB32);
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
            QRegion dirty;
            {
                std::lock_guard lock(_mutex);
                dirty.swap(_dirty);
            }
            if (dirty.isEmpty()) {
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            QPainter painter(&shown);
            context.readFrame([&](const QImage& frame) {
                for (const QRect& rect : dirty) {
                    painter.drawImage(rect, frame, rect);
                }
            });
            painter.end();
            uiTime += std::chrono::steady_clock::now() - start;
            ++repaints;
        }
    }
    std::chrono::steady_clock::duration uiTime{};
    int repaints = 0;

private:
    std::mutex _mutex;
    QRegion _dirty;
};

void pipeline(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int tiles = static_cast<int>(state.range(1));
    const bool draw = state.range(2) != 0;
    const auto& frames = secondOf(which);
    CopyingPresenter presenter;
    const screen::Argb colours[7] = {0xFF101010, 0xFF202060, 0xFF602020, 0xFFFFFFFF,
                                     0xFF404040, 0xFF00C000, 0xFFC0C000};
    screen::Screen screen(&presenter, QSize(1920, 1080), screen::makeScreenResources(colours), tiles, 0,
                          tiles == 16 ? 3 : 7, 2);
    std::vector<std::unique_ptr<codec::Hi3511VideoDecoder>> decoders;
    for (int tile = 0; tile < tiles; ++tile) {
        screen.setCameraStatus(2, tile);
        screen.setConnectionState(3, tile);
        screen.setCameraTitle(tile, QStringLiteral("Camera %1").arg(tile + 1));
        decoders.push_back(std::make_unique<codec::Hi3511VideoDecoder>());
        decoders.back()->init();
    }
    std::atomic<bool> stop{false};
    std::thread copier([&] { presenter.run(screen.context(), stop); });
    const auto started = std::chrono::steady_clock::now();
    // Where the thread's time goes: decoding, and the time and the picture on the Screen.
    std::chrono::steady_clock::duration decoding{}, drawing{};
    int second = 0;
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const codec::MediaFrame& frame = frames[f]->frame;
            for (int tile = 0; tile < tiles; ++tile) {
                codec::VideoPlanes planes;
                const auto decodeStart = std::chrono::steady_clock::now();
                const bool decoded =
                    decoders[static_cast<std::size_t>(tile)]->decodeVideo(frame, true, planes, {});
                const auto drawStart = std::chrono::steady_clock::now();
                decoding += drawStart - decodeStart;
                if (!decoded || !draw) {
                    continue;
                }
                const int w = frame.width(), h = frame.height();
                const std::size_t luma = static_cast<std::size_t>(w) * h;
                const screen::YuvPlanes picture{
                    {planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
                screen.setCameraTime(foundation::DateTime(2024, 5, 1, 10, 0, second % 60), tile);
                screen.drawCameraImage(tile, picture);
                drawing += std::chrono::steady_clock::now() - drawStart;
            }
        }
        ++second;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop.store(true);
    copier.join();
    for (auto& decoder : decoders) {
        decoder->cleanup();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()) * tiles);
    state.counters["repaints/s"] = presenter.repaints / seconds;
    state.counters["UI ms/s"] = std::chrono::duration<double, std::milli>(presenter.uiTime).count() / seconds;
    const double pictures =
        static_cast<double>(state.iterations()) * static_cast<double>(frames.size()) * tiles;
    state.counters["decode us"] = std::chrono::duration<double, std::micro>(decoding).count() / pictures;
    state.counters["draw us"] = std::chrono::duration<double, std::micro>(drawing).count() / pictures;
}

BENCHMARK(pipeline)
    ->ArgNames({"src(0=CIF,1=D1)", "tiles", "draw"})
    ->Args({0, 16, 0})
    ->Args({0, 16, 1})
    ->Args({1, 16, 0})
    ->Args({1, 16, 1})
    ->Args({0, 64, 0})
    ->Args({0, 64, 1})
    ->Args({1, 64, 0})
    ->Args({1, 64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
