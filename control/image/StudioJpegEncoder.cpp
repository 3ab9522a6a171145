#include "control/image/StudioJpegEncoder.h"

// jpeglib.h expects size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <immintrin.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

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

// With AVX2, 32 samples a step: widened by unpacking against zero and narrowed by a saturating
// pack, which is the clamp. Both work within 128-bit halves, so the samples come back in order.
[[gnu::target("avx2")]] void stretchAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                         int offset, int scale, int base) {
    const __m256i extra = _mm256_set1_epi16(static_cast<std::int16_t>(scale - 256));
    const __m256i bias = _mm256_set1_epi16(static_cast<std::int16_t>(128 - offset * scale + base * 256));
    const __m256i zero = _mm256_setzero_si256();
    constexpr std::size_t kStep = sizeof(__m256i);
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i low = _mm256_unpacklo_epi8(bytes, zero);
        __m256i high = _mm256_unpackhi_epi8(bytes, zero);
        low = _mm256_add_epi16(low,
                               _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(low, extra), bias), 8));
        high = _mm256_add_epi16(
            high, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(high, extra), bias), 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
    stretchSamples(in + i, out + i, count - i, offset, scale, base);
}

using StretchFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, int, int, int);

// Chosen on first use by asking the processor, not through an ifunc resolver as target_clones
// would: resolvers run while the program is being loaded, before ThreadSanitizer's runtime is
// up, and crash it.
}  // namespace

void StudioJpegEncoder::stretch(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int offset,
                                int scale, int base) {
    static const StretchFunction chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? StretchFunction{&stretchAvx2}
                                              : StretchFunction{&stretchPlain};
    }();
    chosen(in, out, count, offset, scale, base);
}

void StudioJpegEncoder::stretchLuma(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    // Luma 16..235 to 0..255 (x 255/219).
    stretch(in, out, count, 16, 298, 0);
}

void StudioJpegEncoder::stretchChroma(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    // Chroma 16..240 about 128 (x 255/224).
    stretch(in, out, count, 128, 291, 128);
}

// libjpeg's compressor and the memory its callbacks reach. libjpeg reports failures through
// error_exit, which must not return: it jumps back to the setjmp of the call in progress, so the
// functions between the two hold nothing with a destructor.
struct StudioJpegEncoder::Library {
    static constexpr int kStripRows = 16;  // one MCU row of 4:2:0

    struct ErrorExit {
        jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to this
        std::jmp_buf jump;
    };

    jpeg_compress_struct compress{};
    ErrorExit error{};
    jpeg_destination_mgr destination{};
    std::span<std::uint8_t> target;
    bool created = false;
    std::vector<std::uint8_t> strip;

    Library() {
        compress.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = &Library::fail;
        error.manager.output_message = [](j_common_ptr) {};
        created = create();
    }

    ~Library() {
        if (created) {
            jpeg_destroy_compress(&compress);
        }
    }

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    [[noreturn]] static void fail(j_common_ptr common) {
        std::longjmp(reinterpret_cast<ErrorExit*>(common->err)->jump, 1);
    }

    // The output never grows: the target holds the bound, so running out of it is a failure.
    static void startOutput(j_compress_ptr compress) {
        auto* self = static_cast<Library*>(compress->client_data);
        compress->dest->next_output_byte = self->target.data();
        compress->dest->free_in_buffer = self->target.size();
    }
    static boolean outputFull(j_compress_ptr compress) { fail(reinterpret_cast<j_common_ptr>(compress)); }
    static void endOutput(j_compress_ptr) {}

    bool create() {
        if (setjmp(error.jump) != 0) {
            return false;
        }
        jpeg_create_compress(&compress);
        compress.client_data = this;
        destination.init_destination = &Library::startOutput;
        destination.empty_output_buffer = &Library::outputFull;
        destination.term_destination = &Library::endOutput;
        compress.dest = &destination;
        return true;
    }

    // Stretches the strip's rows from the planes, each row padded to its blocks' width with its
    // last sample, and points rows past the picture's end at its last row, as libjpeg needs
    // whole blocks.
    static void fillPlane(const std::uint8_t* plane, int width, int height, int top, int rows,
                          std::size_t rowBytes, std::uint8_t* strip, JSAMPROW* pointers,
                          void (*stretchRow)(const std::uint8_t*, std::uint8_t*, std::size_t)) {
        const auto columns = static_cast<std::size_t>(width);
        for (int r = 0; r < rows; ++r) {
            const int row = top + r;
            if (row >= height) {
                pointers[r] = pointers[r - 1];
                continue;
            }
            std::uint8_t* out = strip + static_cast<std::size_t>(r) * rowBytes;
            stretchRow(plane + static_cast<std::size_t>(row) * columns, out, columns);
            std::fill(out + columns, out + rowBytes, out[columns - 1]);
            pointers[r] = out;
        }
    }

    std::size_t encode(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width,
                       int height, int quality) {
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        const auto lumaRowBytes = static_cast<std::size_t>((width + 7) / 8 * 8);
        const auto chromaRowBytes = static_cast<std::size_t>((chromaWidth + 7) / 8 * 8);
        std::uint8_t* lumaStrip = strip.data();
        std::uint8_t* uStrip = lumaStrip + kStripRows * lumaRowBytes;
        std::uint8_t* vStrip = uStrip + kStripRows / 2 * chromaRowBytes;
        JSAMPROW lumaRows[kStripRows];
        JSAMPROW uRows[kStripRows / 2];
        JSAMPROW vRows[kStripRows / 2];
        JSAMPARRAY planes[3] = {lumaRows, uRows, vRows};

        if (setjmp(error.jump) != 0) {
            jpeg_abort_compress(&compress);
            return 0;
        }
        compress.image_width = static_cast<JDIMENSION>(width);
        compress.image_height = static_cast<JDIMENSION>(height);
        compress.input_components = 3;
        compress.in_color_space = JCS_RGB;
        jpeg_set_defaults(&compress);
        jpeg_set_quality(&compress, quality, TRUE);
        // libturbojpeg's choice for its planar call below quality 96.
        compress.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
        jpeg_set_colorspace(&compress, JCS_YCbCr);
        compress.comp_info[0].h_samp_factor = 2;
        compress.comp_info[0].v_samp_factor = 2;
        for (int component = 1; component < 3; ++component) {
            compress.comp_info[component].h_samp_factor = 1;
            compress.comp_info[component].v_samp_factor = 1;
        }
        compress.raw_data_in = TRUE;
        jpeg_start_compress(&compress, TRUE);
        for (int top = 0; top < height; top += kStripRows) {
            fillPlane(y, width, height, top, kStripRows, lumaRowBytes, lumaStrip, lumaRows, &stretchLuma);
            fillPlane(u, chromaWidth, chromaHeight, top / 2, kStripRows / 2, chromaRowBytes, uStrip, uRows,
                      &stretchChroma);
            fillPlane(v, chromaWidth, chromaHeight, top / 2, kStripRows / 2, chromaRowBytes, vStrip, vRows,
                      &stretchChroma);
            jpeg_write_raw_data(&compress, planes, kStripRows);
        }
        jpeg_finish_compress(&compress);
        return target.size() - destination.free_in_buffer;
    }
};

StudioJpegEncoder::StudioJpegEncoder() : _library(std::make_unique<Library>()) {}

StudioJpegEncoder::~StudioJpegEncoder() = default;

std::size_t StudioJpegEncoder::encode(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                      int width, int height, int quality, std::span<std::uint8_t> out) {
    if (!_library->created || y == nullptr || u == nullptr || v == nullptr || width <= 0 || height <= 0 ||
        out.empty()) {
        return 0;
    }
    const auto lumaRowBytes = static_cast<std::size_t>((width + 7) / 8 * 8);
    const auto chromaRowBytes = static_cast<std::size_t>(((width + 1) / 2 + 7) / 8 * 8);
    _library->strip.resize(Library::kStripRows * (lumaRowBytes + chromaRowBytes));
    _library->target = out;
    return _library->encode(y, u, v, width, height, std::clamp(quality, 1, 100));
}

}  // namespace velmora
