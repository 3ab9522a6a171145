// The screen's colour conversion beside libswscale, on the same pictures and output sizes, from
// one thread: D1 and CIF 4:2:0 pictures (ffmpeg's testsrc2, as the decoders give them) into
// 32-bit pixels at 1:1, 1920x1080, 480x270 (a 16-tile cell of 1080p) and 240x135 (a 64-tile cell).
// Also the displays and border of a tile after its picture, against that picture's conversion.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "screen/BuiltinImages.h"
#include "screen/ColourConversion.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"

namespace {

// The three 4:2:0 planes share one buffer. planes() returns spans into it and copies nothing, so a
// Picture must outlive, and must not resize under, the YuvPlanes taken from it.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // Y, then U, then V
    screen::YuvPlanes planes() const {
        // Each chroma plane has a quarter of the luma samples. For 352x288, luma is 101376 bytes,
        // U starts there with 25344, V starts at 126720, and the end, 152064, is the buffer's
        // size.
        const std::size_t luma = static_cast<std::size_t>(width) * height;
        const std::span<const std::uint8_t> all(bytes);
        return screen::YuvPlanes{all.subspan(0, luma),
                                 all.subspan(luma, luma / 4),
                                 all.subspan(luma + luma / 4, luma / 4),
                                 width,
                                 height,
                                 width};
    }
};

// One picture of testsrc2 through ffmpeg, yuv420p.
Picture testPicture(int width, int height) {
    // The cast comes first so that the product is computed in size_t. 720x576 gives 622080 bytes.
    Picture picture{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3 / 2)};
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                                std::to_string(height) +
                                ":rate=25 -frames:v 1 -pix_fmt yuv420p -f rawvideo -";
    FILE* pipe = popen(command.c_str(), "r");
    // popen succeeds once the shell starts, so a missing ffmpeg shows up only here, as a short
    // read.
    if (pipe == nullptr ||
        fread(picture.bytes.data(), 1, picture.bytes.size(), pipe) != picture.bytes.size()) {
        throw std::runtime_error("ffmpeg gave no picture: " + command);
    }
    pclose(pipe);
    return picture;
}

// The function-local static runs ffmpeg once, on first use. Callers fetch the picture before their
// timing loop, so decoding is never measured.
const Picture& d1() {
    static const Picture picture = testPicture(720, 576);
    return picture;
}

const Picture& cif() {
    static const Picture picture = testPicture(352, 288);
    return picture;
}

const Picture& source(int which) {
    return which == 0 ? d1() : cif();
}

void ours(benchmark::State& state) {
    const Picture& picture = source(static_cast<int>(state.range(0)));
    // A 0 argument means the picture's own size, which gives the 1:1 case.
    const int width = state.range(1) != 0 ? static_cast<int>(state.range(1)) : picture.width;
    const int height = state.range(2) != 0 ? static_cast<int>(state.range(2)) : picture.height;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    const screen::YuvPlanes planes = picture.planes();
    const screen::ScaledTarget target{width, height, 0, 0, width, height, out.data(), width};
    for (auto _ : state) {
        screen::convertYuv420ToRgb32Scaled(planes, target);
        benchmark::DoNotOptimize(out.data());
    }
    // One conversion per iteration, so items/s reads as pictures/s.
    state.SetItemsProcessed(state.iterations());
}

void swscale(benchmark::State& state) {
    const Picture& picture = source(static_cast<int>(state.range(0)));
    const int width = state.range(1) != 0 ? static_cast<int>(state.range(1)) : picture.width;
    const int height = state.range(2) != 0 ? static_cast<int>(state.range(2)) : picture.height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    // Built once outside the loop, so the setup cost is not timed. SWS_POINT picks nearest samples
    // without filtering.
    SwsContext* context = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, width, height,
                                         AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const screen::YuvPlanes planes = picture.planes();
    const std::uint8_t* sourcePlanes[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int sourceStrides[3] = {picture.width, picture.width / 2, picture.width / 2};
    std::uint8_t* destination[1] = {out.data()};
    // libswscale takes strides in bytes: 1920 pixels make 7680. The target in ours() gets the
    // plain width, over 32-bit elements.
    const int destinationStrides[1] = {width * 4};
    for (auto _ : state) {
        // The slice from row 0 over the full source height converts the whole picture in one call.
        sws_scale(context, sourcePlanes, sourceStrides, 0, picture.height, destination, destinationStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations());
}

// Both converters are registered with this same list, so each of its eight rows has a direct
// counterpart.
void conversionSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"src(0=D1,1=CIF)", "w", "h"});
    for (int which : {0, 1}) {
        b->Args({which, 0, 0});
        b->Args({which, 1920, 1080});
        b->Args({which, 480, 270});
        b->Args({which, 240, 135});
    }
}

BENCHMARK(ours)->Apply(conversionSizes);
BENCHMARK(swscale)->Apply(conversionSizes);

// Drops every invalidate, so no repaint work enters the timings.
class NullPresenter final : public screen::IPresenter {
public:
    void invalidate(const QRect&) override {}
};

// A picture into one of 64 tiles of a 1920x1080 Screen (layout 7), with its time and the
// displays and border drawn over it, against the picture's conversion alone.
void tilePicture(benchmark::State& state, bool withDisplays) {
    // Static, so it outlives each Screen that is given its address.
    static NullPresenter presenter;
    const screen::Argb colours[7] = {0xFF101010, 0xFF202060, 0xFF602020, 0xFFFFFFFF,
                                     0xFF404040, 0xFF00C000, 0xFFC0C000};
    screen::Screen screen(&presenter, QSize(1920, 1080), screen::makeScreenResources(colours), 64, 0, 7, 2);
    screen.setCameraStatus(2, 9);
    screen.setConnectionState(3, 9);
    screen.setCameraTitle(9, QStringLiteral("Camera 10"));
    const screen::YuvPlanes planes = d1().planes();
    const QRect tile = screen.tile(9).rect();
    int second = 0;
    for (auto _ : state) {
        if (withDisplays) {
            // The counter counts pictures, not seconds: 0 to 24 show second 0, 25 shows 1, and
            // 1500 wraps to 0. The displayed time thus changes on one picture in 25, as at 25
            // frames a second.
            screen.setCameraTime(foundation::DateTime(2024, 5, 1, 10, 0, (second++ / 25) % 60), 9);
            screen.drawCameraImage(9, planes);
        } else {
            // This branch bypasses drawCameraImage and draws on the context directly, so it takes
            // the drawing lock itself, once per picture and inside the timed loop.
            std::lock_guard drawing(screen.context().drawingLock());
            screen.context().drawImageData(tile, planes, 1);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void pictureOnly(benchmark::State& state) {
    tilePicture(state, false);
}
void pictureWithDisplays(benchmark::State& state) {
    tilePicture(state, true);
}
// The difference in time per iteration between these two is the cost of the displays and border.
BENCHMARK(pictureOnly);
BENCHMARK(pictureWithDisplays);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin on construction. "offscreen"
    // needs no display server, and the 1 overrides a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
