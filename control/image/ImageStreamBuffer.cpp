/*
 * Makes the two kinds of picture that ImageStreamBuffer hands out. A screenshot is copied from the
 * frame into packed RGB, compressed by libpng into scratch reserved beforehand, and then copied
 * into a stream of exactly its own length. A JPEG goes from the planes through StudioJpegEncoder
 * into a scratch of worst-case size, and is copied out the same way. The scratch vectors grow but
 * are not shrunk here, so later pictures reuse them. Apart from the pictures, a single slot under
 * its own mutex passes a play-start notice between threads.
 */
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

// Runs inside libpng's frames. The capacity test comes first because an insert that fits cannot
// reallocate, and so cannot throw through C code. png_error does not return: it jumps to the
// setjmp in encodePng, so a block that does not fit is not stored even in part.
void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->bytes->size() + length > sink->bytes->capacity()) {
        sink->full = true;
        png_error(png, "screenshot larger than its reserve");
    }
    sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// Nothing to flush, as writeToSink puts each block straight into the vector.
void flushSink(png_structp /*png*/) {}

// Encodes packed RGB rows. libpng reports failures by longjmp, so this function holds nothing
// with a destructor and calls nothing that does. False when the encoder could not start or
// failed; sink.full tells an output that outgrew its reserve.
bool encodePng(const std::uint8_t* pixels, int width, int height, int level, PngSink& sink, bool& started) {
    started = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Also reached when png itself is null; png_destroy_write_struct accepts a pointer to a null
    // structure.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    started = true;
    // Must stand before the first libpng call that can fail. Neither pointer changes between here
    // and a jump back, so both can still be used to free the structures.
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
    // Rows follow each other without padding, just as makePngScreenshot packs them.
    const auto stride = static_cast<std::size_t>(width) * 3;
    for (int row = 0; row < height; ++row) {
        png_write_row(png, pixels + stride * static_cast<std::size_t>(row));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

ImageStreamBuffer::ImageStreamBuffer(AllocationGate gate) : _gate(std::move(gate)) {}

ImageStreamBuffer::~ImageStreamBuffer() = default;

Ref<ImageStream> ImageStreamBuffer::makePngScreenshot(std::string& error,
                                                      const screen::DrawingContext& context, int width,
                                                      int height) {
    if (width <= 0 || height <= 0) {
        error = "Error from dc's makeImageStream";
        return nullptr;
    }
    // Each factor is widened before multiplying, so the product is not computed in int. For 1920 x
    // 1080 it is 6,220,800 bytes, and the reserve below is 6,220,800 + 97,200 + 1,080 + 4,096 =
    // 6,323,176.
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // Deflate at worst adds a little to its input; the rows add a filter byte each.
    const std::size_t reserve = pixelBytes + pixelBytes / 64 + static_cast<std::size_t>(height) + 4096;
    try {
        // A smaller screenshot after a larger one keeps the larger buffer and uses only its first
        // pixelBytes bytes, without asking the gate.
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
            // A larger frame is accepted and cropped to its top-left corner. The depth must be 32
            // because the loop below steps four bytes a pixel.
            if (frame.isNull() || frame.width() < width || frame.height() < height || frame.depth() != 32) {
                return;
            }
            // The frame's pixels are 0xAARRGGBB words: B, G, R, A in memory.
            std::uint8_t* target = _pngPixels.data();
            // The source is looked up anew for each row, since a QImage's rows may be padded,
            // while the target runs on without gaps. A pixel stored as 30 20 10 FF comes out as 10
            // 20 30.
            for (int row = 0; row < height; ++row) {
                const std::uint8_t* source = frame.constScanLine(row);
                for (int column = 0; column < width; ++column, source += 4, target += 3) {
                    target[0] = source[2];
                    target[1] = source[1];
                    target[2] = source[0];
                }
            }
            // Set only after the last row, so a rejected frame, an exception or a callback that
            // did not run all end in the same error.
            readable = true;
        });
    } catch (const std::exception&) {
        readable = false;
    }
    if (!readable) {
        error = "Error from dc's makeImageStream";
        return nullptr;
    }
    // Clearing keeps the capacity, which is what writeToSink measures against.
    _pngScratch.clear();
    PngSink sink{&_pngScratch, false};
    bool started = false;
    if (!encodePng(_pngPixels.data(), width, height, _pngLevel, sink, started)) {
        error = !started    ? std::string(" Error from encoderClassID")
                : sink.full ? allocationError(kOutOfMemory)
                            : std::string("Error from dc's makeImageStream");
        return nullptr;
    }
    // The gate is asked once more, now for the finished length, because the stream gets its own
    // copy and the scratch stays here to be overwritten next time.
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
    // tjBufSize answers -1, seen here as the largest unsigned long, for dimensions it cannot
    // handle.
    const unsigned long bound = tjBufSize(width, height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) {
        return nullptr;
    }
    try {
        // Created at the first JPEG, so a buffer used only for screenshots holds no encoder.
        if (!_jpeg) {
            _jpeg = std::make_unique<StudioJpegEncoder>();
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
    // The scratch holds the worst case, so the encoder never runs out of room.
    const std::size_t size = _jpeg->encode(y, u, v, width, height, kJpegQuality, _jpegScratch);
    // Zero is the encoder's only sign of failure; otherwise just the first size bytes of the
    // scratch are the picture.
    if (size == 0) {
        return nullptr;
    }
    const std::uint8_t* output = _jpegScratch.data();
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
    foundation::LeafLock lock(_noticeMutex);
    // A notice that was not taken yet is replaced and destroyed here.
    _pendingNotice = std::move(notice);
}

std::unique_ptr<PlayStartNotice> ImageStreamBuffer::takeNotice() {
    foundation::LeafLock lock(_noticeMutex);
    // Moving out empties the slot, so a second call gets null until another notice is stored.
    return std::move(_pendingNotice);
}

}  // namespace velmora
