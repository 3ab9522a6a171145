#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/automation/Ref.h"
#include "control/image/ImageStream.h"
#include "control/image/PlayStartNotice.h"
#include "control/image/StudioJpegEncoder.h"
#include "foundation/thread/Mutex.h"

namespace screen {
class DrawingContext;
}

namespace velmora {

// Encodes the control's pictures for the host: the screen as PNG and the first picture of a
// playback as JPEG. Every result is a stream of its own; only the encoders' scratch memory is
// kept and reused. The control holds one buffer per path (the PNG path on the UI thread, the
// JPEG path on the playback media thread); only the notice slot may be used from several
// threads.
class ImageStreamBuffer {
public:
    // zlib level of the screenshots, chosen by bench/control_image.
    static constexpr int kPngLevel = 1;

    // Asked before each allocation with its size; false refuses it. Tests inject failures.
    using AllocationGate = std::function<bool(std::size_t bytes)>;

    explicit ImageStreamBuffer(AllocationGate gate = {});
    ~ImageStreamBuffer();
    ImageStreamBuffer(const ImageStreamBuffer&) = delete;
    ImageStreamBuffer& operator=(const ImageStreamBuffer&) = delete;

    // The top-left width x height pixels of the context's frame as PNG. The caller holds the
    // screen's mutex. Null with the reason in error when the encoder cannot start
    // (" Error from encoderClassID"), the frame cannot be read ("Error from dc's
    // makeImageStream") or memory runs out ("GlobalAlloc() returns <errno>").
    Ref<ImageStream> makePngScreenshot(std::string& error, const screen::DrawingContext& context, int width,
                                       int height);

    // An upright JPEG of a decoded 4:2:0 picture (studio-range planes of width and
    // (width + 1) / 2 bytes a row) at the encoder's default quality; null when it cannot be
    // encoded.
    Ref<ImageStream> makeJpegStream(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                    int width, int height);

    // Another zlib level (0..9), for the benchmark that compares them.
    void setPngLevel(int level) { _pngLevel = level; }

    // The play start that the next decoded picture completes.
    void storeNotice(std::unique_ptr<PlayStartNotice> notice);
    std::unique_ptr<PlayStartNotice> takeNotice();

private:
    bool allowed(std::size_t bytes) const { return !_gate || _gate(bytes); }

    AllocationGate _gate;
    int _pngLevel = kPngLevel;
    std::unique_ptr<StudioJpegEncoder> _jpeg;
    std::vector<std::uint8_t> _jpegScratch;
    std::vector<std::uint8_t> _pngScratch;
    std::vector<std::uint8_t> _pngPixels;
    foundation::LeafMutex _noticeMutex;
    std::unique_ptr<PlayStartNotice> _pendingNotice GUARDED_BY(_noticeMutex);
};

}  // namespace velmora
