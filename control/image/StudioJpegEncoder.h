#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velmora {

// Encodes decoded 4:2:0 pictures, whose samples are studio range (luma 16..235, chroma 16..240),
// to baseline JPEG, whose samples are full range. The stretch to full range runs one MCU row
// (16 luma rows) at a time just ahead of libjpeg's raw-data input, so each plane is read once and
// the stretched rows are still in the cache when the encoder reads them; the output is the same
// stream libturbojpeg's planar call makes from planes stretched beforehand. One encoder serves
// one thread.
class StudioJpegEncoder {
public:
    StudioJpegEncoder();
    ~StudioJpegEncoder();
    StudioJpegEncoder(const StudioJpegEncoder&) = delete;
    StudioJpegEncoder& operator=(const StudioJpegEncoder&) = delete;

    // The picture (planes of width and (width + 1) / 2 bytes a row) at the quality (1..100) into
    // out, which must hold the library's bound for the size (tjBufSize with 4:2:0). Answers the
    // stream's length, or 0 when libjpeg failed or out was too small.
    std::size_t encode(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width,
                       int height, int quality, std::span<std::uint8_t> out);

    // Studio to full range for count samples: (sample - offset) * scale / 256 + base, rounded and
    // clamped to 0..255. Exposed for the tests' reference planes.
    static void stretch(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int offset, int scale,
                        int base);
    static void stretchLuma(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
    static void stretchChroma(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

private:
    struct Library;
    std::unique_ptr<Library> _library;
};

}  // namespace velmora
