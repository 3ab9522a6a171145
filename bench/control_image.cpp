// The control's encoders: the PNG screenshot of a 1920x1080 frame beside Qt's PNG writer, at
// zlib levels 1 to 3; the play-start JPEG beside a bare tjCompressFromYUVPlanes call on the same
// planes and beside Qt's JPEG writer after the screen's RGB conversion; and the allocations of
// one JPEG encoding after the first.
//
//   control_image [google benchmark options] | control_image --smoke
// --smoke encodes each picture once and checks only that it works.

// Before Qt, whose slots macro would rename the counter's table.
#include "bench/support/ThreadAllocations.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "control/image/ImageStreamBuffer.h"
#include "screen/ColourConversion.h"
#include "screen/DrawingContexts.h"

namespace {

// A screen of video-like content: smooth gradients with a little noise, some flat tiles.
std::unique_ptr<screen::DrawingContext>& frame() {
    // Built on the first call, by which time main has created the QGuiApplication. The function
    // returns the pointer itself by reference so that main can release the context early.
    static std::unique_ptr<screen::DrawingContext> context = [] {
        auto made = screen::makeDrawingContext(1, QSize(1920, 1080), nullptr);
        made->init();
        QImage picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        // A fixed seed gives the same picture on every run, so the "bytes" counters of different
        // runs and levels can be compared.
        std::uint32_t noise = 12345;
        for (int y = 0; y < 1080; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < 1920; ++x) {
                // A linear congruential step; the unsigned arithmetic wraps modulo 2^32 by
                // definition.
                noise = noise * 1103515245 + 12345;
                // The top four bits give 0 to 15, so the jitter runs from -8 to 7. The high bits
                // are used because the low bits of such a generator repeat after a short period.
                const int jitter = static_cast<int>(noise >> 28) - 8;
                const int r = std::clamp(static_cast<int>(128 + 100 * std::sin(x / 97.0)) + jitter, 0, 255);
                const int g = std::clamp(static_cast<int>(128 + 100 * std::cos(y / 61.0)) + jitter, 0, 255);
                // Here the clamp matters: the first pixel can reach 0 - 8 = -8, and the last (1919
                // + 1079) / 12 + 7 = 256. Red and green stay within 20 to 235.
                const int b = std::clamp((x + y) / 12 + jitter, 0, 255);
                // qRgb sets alpha to 255, so the colour values are already valid as premultiplied
                // ones.
                line[x] = qRgb(r, g, b);
            }
        }
        made->drawPremultipliedImage(QPoint(0, 0), picture);
        // The flat part covers the top left quarter and is drawn last, over the gradients.
        made->fillRectangle(QRect(0, 0, 960, 540), 0xFF101010);
        return made;
    }();
    return context;
}

// A 4:2:0 picture without row padding: y has width * height bytes, u and v a quarter of that each.
// The encoders are given bare pointers, so the sizes must agree with width and height.
struct Planes {
    int width;
    int height;
    std::vector<std::uint8_t> y, u, v;
};

// Width and height must be even for the chroma size to fit: 704x480 gives 337,920 luma bytes and
// 84,480 for each chroma plane.
Planes picture(int width, int height) {
    Planes planes{width, height, {}, {}, {}};
    planes.y.resize(static_cast<std::size_t>(width * height));
    planes.u.resize(static_cast<std::size_t>(width * height / 4));
    planes.v.resize(planes.u.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Values run from 26 to 206, inside video's limited luma range of 16 to 235, so
            // fullRange can stretch them without clipping.
            planes.y[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(16 + 100 + 90 * std::sin(x / 53.0 + y / 71.0));
        }
    }
    for (std::size_t i = 0; i < planes.u.size(); ++i) {
        // The wave follows the plane's running index, not its rows and columns. Values stay
        // between 88 and 168.
        planes.u[i] = static_cast<std::uint8_t>(128 + 40 * std::sin(static_cast<double>(i) / 300.0));
        planes.v[i] = static_cast<std::uint8_t>(128 + 40 * std::cos(static_cast<double>(i) / 400.0));
    }
    return planes;
}

void PngOurs(benchmark::State& state) {
    velmora::ImageStreamBuffer buffer;
    buffer.setPngLevel(static_cast<int>(state.range(0)));
    std::string error;
    std::size_t size = 0;
    for (auto _ : state) {
        auto stream = buffer.makePngScreenshot(error, *frame(), 1920, 1080);
        // Keeps the size of the last stream, or 0 if that encoding failed.
        size = stream ? stream->size() : 0;
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(PngOurs)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void PngQt(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        frame()->makeImageStream(bytes, "image/png");
        size = static_cast<std::size_t>(bytes.size());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(PngQt)->Unit(benchmark::kMillisecond);

void JpegOurs(benchmark::State& state) {
    const Planes planes = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    velmora::ImageStreamBuffer buffer;
    // The first encoding happens before the count starts, so any buffers set up on first use do
    // not appear in "allocs/encode".
    buffer.makeJpegStream(planes.y.data(), planes.u.data(), planes.v.data(), planes.width, planes.height);
    const auto before = bench::ThreadAllocations::now();
    std::int64_t encodings = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.makeJpegStream(planes.y.data(), planes.u.data(), planes.v.data(),
                                                       planes.width, planes.height));
        ++encodings;
    }
    const auto after = bench::ThreadAllocations::now();
    state.counters["allocs/encode"] =
        static_cast<double>(after.since(before)) / static_cast<double>(encodings);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(JpegOurs)->Args({704, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The planes stretched to full range as the control stretches them, so that a bare call encodes
// the very samples ours does.
Planes fullRange(Planes planes) {
    // Maps 16 to 0 and 235 to 255; the 109 is half the divisor, for rounding. A sample of 26 gives
    // (10 * 255 + 109) / 219 = 12. The planes came in by value, so the caller's copy keeps its
    // range.
    for (auto& sample : planes.y) {
        sample = static_cast<std::uint8_t>(std::clamp(((sample - 16) * 255 + 109) / 219, 0, 255));
    }
    for (auto* plane : {&planes.u, &planes.v}) {
        for (auto& sample : *plane) {
            // Chroma is stretched around its neutral value 128, and the division truncates towards
            // zero on both sides: 168 becomes 128 + 45 = 173, and 88 becomes 83.
            sample = static_cast<std::uint8_t>(std::clamp(128 + (sample - 128) * 255 / 224, 0, 255));
        }
    }
    return planes;
}

void JpegBare(benchmark::State& state) {
    const Planes studio = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Done before the timed loop, so the stretching itself is not part of this figure.
    const Planes planes = state.range(2) != 0 ? fullRange(studio) : studio;
    tjhandle handle = tjInitCompress();
    // tjBufSize gives the largest size a JPEG of these dimensions can need. TJFLAG_NOREALLOC
    // depends on it, as the library may not enlarge the buffer.
    std::vector<unsigned char> out(tjBufSize(planes.width, planes.height, TJSAMP_420));
    const unsigned char* sources[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int strides[3] = {planes.width, planes.width / 2, planes.width / 2};
    for (auto _ : state) {
        // Both are set anew each time: size goes in as the buffer's capacity and comes back as the
        // JPEG's length, which would be the wrong capacity for the next call.
        unsigned char* target = out.data();
        unsigned long size = out.size();
        tjCompressFromYUVPlanes(handle, sources, planes.width, strides, planes.height, TJSAMP_420, &target,
                                &size, 75, TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(size);
    }
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations());
}
// Third argument 1: on the planes stretched beforehand, the same samples as ours encodes.
BENCHMARK(JpegBare)
    ->Args({704, 480, 0})
    ->Args({704, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

void JpegQt(benchmark::State& state) {
    const Planes planes = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(planes.width * planes.height * 3));
    for (auto _ : state) {
        screen::convertYuv420ToRgb24(planes.y, planes.u, planes.v, rgb, planes.width, planes.height);
        // The image wraps the rgb vector without copying it, so the vector must outlive it. The
        // row length is passed because QImage otherwise expects rows aligned to 32 bits.
        const QImage image(rgb.data(), planes.width, planes.height, planes.width * 3, QImage::Format_BGR888);
        QByteArray bytes;
        QBuffer device(&bytes);
        device.open(QIODevice::WriteOnly);
        // mirrored() returns a copy flipped top to bottom, so the flip counts towards Qt's time
        // along with the conversion and the encoding.
        image.mirrored().save(&device, "JPG");
        benchmark::DoNotOptimize(bytes.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(JpegQt)->Args({704, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

int smoke() {
    velmora::ImageStreamBuffer buffer;
    std::string error;
    const auto png = buffer.makePngScreenshot(error, *frame(), 1920, 1080);
    const Planes planes = picture(704, 480);
    const auto jpeg = buffer.makeJpegStream(planes.y.data(), planes.u.data(), planes.v.data(), 704, 480);
    if (!png || !jpeg) {
        std::fprintf(stderr, "smoke: an encoding failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("smoke: PNG %zu bytes, JPEG %zu bytes\n", png->size(), jpeg->size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, whose constructor picks the platform plugin; with
    // "offscreen" no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    int result = 0;
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
        result = smoke();
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    // Releases the context while the application still exists; as a static it would otherwise be
    // destroyed only after main has returned. If nothing has called frame() yet, this call builds
    // the picture just to drop it.
    frame().reset();
    return result;
}
