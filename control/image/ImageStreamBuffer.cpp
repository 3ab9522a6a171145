#include "control/image/ImageStreamBuffer.h"

#include <png.h>
#include <turbojpeg.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>

#include "screen/DrawingContext.h"

namespace velmora {

namespace {

constexpr int kJpegQuality = 75;  // the platform encoder's default
constexpr int kOutOfMemory = ENOMEM;

std::string allocationError(int code) {
    return "GlobalAlloc() returns " + std::to_string(code);
}

// Where libpng writes: scratch reserved beforehand, so that nothing allocates (or throws)
// while libpng's frames are on the stack.
struct PngSink {
    std::vector<std::uint8_t>* bytes;
    bool full;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->bytes->size() + length > sink->bytes->capacity()) {
        sink->full = true;
        png_error(png, "screenshot larger than its reserve");
    }
    sink->bytes->insert(sink->bytes->end(), data, data + length);
}

void flushSink(png_structp /*png*/) {}

// Encodes packed RGB rows. libpng reports failures by longjmp, so this function holds nothing
// with a destructor and calls nothing that does. False when the encoder could not start or
// failed; sink.full tells an output that outgrew its reserve.
bool encodePng(const std::uint8_t* pixels, int width, int height, int level, PngSink& sink, bool& started) {
    started = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    started = true;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, writeToSink, flushSink);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const auto stride = static_cast<std::size_t>(width) * 3;
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels + stride * static_cast<std::size_t>(row));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Sixteen samples, as bytes and widened to 16 bits (GCC's and Clang's vector extensions).
using SampleBytes = std::uint8_t __attribute__((vector_size(16)));
using SampleWords = std::int16_t __attribute__((vector_size(32)));

// Stretches studio-range samples (offset, scale / 256 to full range) with rounding and
// clamping: (sample * scale + bias) >> 8. This runs over every sample of a picture in front of
// the encoder, so it is written for 16-bit vector lanes: since sample * 256 >> 8 is the sample
// itself, and the rest, sample * (scale - 256) + bias, stays within 16 bits for the luma and
// chroma stretches (about -4,700..6,100); the clamps are two masks. With 32-bit lanes, as a
// plain loop over ints compiles, it took a quarter of an encoding.
[[gnu::always_inline]] inline void stretchSamples(const std::uint8_t* in, std::uint8_t* out,
                                                  std::size_t count, int offset, int scale, int base) {
    const int bias = 128 - offset * scale + base * 256;
    const auto extra = static_cast<std::int16_t>(scale - 256);
    const auto wordBias = static_cast<std::int16_t>(bias);
    constexpr std::size_t kLanes = sizeof(SampleBytes);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        SampleBytes bytes;
        std::memcpy(&bytes, in + i, kLanes);
        SampleWords value = __builtin_convertvector(bytes, SampleWords);
        value += (value * extra + wordBias) >> 8;
        value &= ~(value >> 15);       // below 0: 0
        value |= (255 - value) >> 15;  // above 255: all ones, whose low byte is 255
        bytes = __builtin_convertvector(value, SampleBytes);
        std::memcpy(out + i, &bytes, kLanes);
    }
    for (; i < count; ++i) {
        const int value = (in[i] * scale + bias) >> 8;
        out[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

// The same loop compiled twice, for the baseline and for AVX2's wider registers.
void stretchPlain(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int offset, int scale,
                  int base) {
    stretchSamples(in, out, count, offset, scale, base);
}

[[gnu::target("avx2")]] void stretchAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                         int offset, int scale, int base) {
    stretchSamples(in, out, count, offset, scale, base);
}

using StretchFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, int, int, int);

// Chosen on first use by asking the processor, not through an ifunc resolver as target_clones
// would: resolvers run while the program is being loaded, before ThreadSanitizer's runtime is
// up, and crash it.
void stretch(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int offset, int scale, int base) {
    static const StretchFunction chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? StretchFunction{&stretchAvx2}
                                              : StretchFunction{&stretchPlain};
    }();
    chosen(in, out, count, offset, scale, base);
}

}  // namespace

ImageStreamBuffer::ImageStreamBuffer(AllocationGate gate) : _gate(std::move(gate)) {}

ImageStreamBuffer::~ImageStreamBuffer() {
    if (_jpegHandle != nullptr) {
        tjDestroy(_jpegHandle);
    }
}

Ref<ImageStream> ImageStreamBuffer::makePngScreenshot(std::string& error,
                                                      const screen::DrawingContext& context, int width,
                                                      int height) {
    if (width <= 0 || height <= 0) {
        error = "Error from dc's makeImageStream";
        return nullptr;
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // Deflate at worst adds a little to its input; the rows add a filter byte each.
    const std::size_t reserve = pixelBytes + pixelBytes / 64 + static_cast<std::size_t>(height) + 4096;
    try {
        if (_pngPixels.size() < pixelBytes) {
            if (!allowed(pixelBytes)) {
                error = allocationError(kOutOfMemory);
                return nullptr;
            }
            _pngPixels.resize(pixelBytes);
        }
        if (_pngScratch.capacity() < reserve) {
            if (!allowed(reserve)) {
                error = allocationError(kOutOfMemory);
                return nullptr;
            }
            _pngScratch.reserve(reserve);
        }
    } catch (const std::bad_alloc&) {
        error = allocationError(kOutOfMemory);
        return nullptr;
    }
    bool readable = false;
    try {
        context.readFrame([&](const QImage& frame) {
            if (frame.isNull() || frame.width() < width || frame.height() < height || frame.depth() != 32) {
                return;
            }
            // The frame's pixels are 0xAARRGGBB words: B, G, R, A in memory.
            std::uint8_t* target = _pngPixels.data();
            for (int row = 0; row < height; ++row) {
                const std::uint8_t* source = frame.constScanLine(row);
                for (int column = 0; column < width; ++column, source += 4, target += 3) {
                    target[0] = source[2];
                    target[1] = source[1];
                    target[2] = source[0];
                }
            }
            readable = true;
        });
    } catch (const std::exception&) {
        readable = false;
    }
    if (!readable) {
        error = "Error from dc's makeImageStream";
        return nullptr;
    }
    _pngScratch.clear();
    PngSink sink{&_pngScratch, false};
    bool started = false;
    if (!encodePng(_pngPixels.data(), width, height, _pngLevel, sink, started)) {
        error = !started    ? std::string(" Error from encoderClassID")
                : sink.full ? allocationError(kOutOfMemory)
                            : std::string("Error from dc's makeImageStream");
        return nullptr;
    }
    if (!allowed(_pngScratch.size())) {
        error = allocationError(kOutOfMemory);
        return nullptr;
    }
    try {
        return makeRef<ImageStream>(std::vector<std::uint8_t>(_pngScratch.begin(), _pngScratch.end()));
    } catch (const std::bad_alloc&) {
        error = allocationError(kOutOfMemory);
        return nullptr;
    }
}

Ref<ImageStream> ImageStreamBuffer::makeJpegStream(const std::uint8_t* y, const std::uint8_t* u,
                                                   const std::uint8_t* v, int width, int height) {
    if (y == nullptr || u == nullptr || v == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    if (_jpegHandle == nullptr) {
        _jpegHandle = tjInitCompress();
        if (_jpegHandle == nullptr) {
            return nullptr;
        }
    }
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) {
        return nullptr;
    }
    // Decoded pictures are studio range (luma 16..235, chroma 16..240); a JPEG's samples are
    // full range, so the planes are stretched into the scratch on the way in.
    const int chromaWidth = (width + 1) / 2;
    const auto lumaSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto chromaSize =
        static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>((height + 1) / 2);
    try {
        if (_fullRange.size() < lumaSize + 2 * chromaSize) {
            if (!allowed(lumaSize + 2 * chromaSize)) {
                return nullptr;
            }
            _fullRange.resize(lumaSize + 2 * chromaSize);
        }
        if (_jpegScratch.size() < bound) {
            if (!allowed(bound)) {
                return nullptr;
            }
            _jpegScratch.resize(bound);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::uint8_t* fullY = _fullRange.data();
    std::uint8_t* fullU = fullY + lumaSize;
    std::uint8_t* fullV = fullU + chromaSize;
    // Luma 16..235 to 0..255 (x 255/219), chroma 16..240 about 128 (x 255/224).
    stretch(y, fullY, lumaSize, 16, 298, 0);
    stretch(u, fullU, chromaSize, 128, 291, 128);
    stretch(v, fullV, chromaSize, 128, 291, 128);
    const unsigned char* planes[3] = {fullY, fullU, fullV};
    const int strides[3] = {width, chromaWidth, chromaWidth};
    unsigned char* output = _jpegScratch.data();
    unsigned long size = bound;
    // The scratch is sized for the worst case, so the encoder never reallocates it.
    if (tjCompressFromYUVPlanes(_jpegHandle, planes, width, strides, height, TJSAMP_420, &output, &size,
                                kJpegQuality, TJFLAG_NOREALLOC) != 0) {
        return nullptr;
    }
    if (!allowed(size)) {
        return nullptr;
    }
    try {
        return makeRef<ImageStream>(std::vector<std::uint8_t>(output, output + size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ImageStreamBuffer::storeNotice(std::unique_ptr<PlayStartNotice> notice) {
    std::lock_guard lock(_noticeMutex);
    _pendingNotice = std::move(notice);
}

std::unique_ptr<PlayStartNotice> ImageStreamBuffer::takeNotice() {
    std::lock_guard lock(_noticeMutex);
    return std::move(_pendingNotice);
}

}  // namespace velmora
