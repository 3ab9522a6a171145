#include "codec/dm816X/Dm816XVideoDecoder.h"

#include "codec/CodecLibraries.h"
#include "mediaframe/MediaFrame.h"
#include "watermark/ValidationResult.h"

namespace codec {

Dm816XVideoDecoder::Dm816XVideoDecoder(h264::MarkValidatorMaker make)
    : ZeltaVideoDecoder(dm816XCodecMutex(), make) {}

Dm816XVideoDecoder::~Dm816XVideoDecoder() = default;

void Dm816XVideoDecoder::reset(int width, int height) {
    const std::source_location firstFailed = std::source_location::current();
    const std::source_location secondFailed = std::source_location::current();
    reopen(width, height, firstFailed, secondFailed);
}

bool Dm816XVideoDecoder::decodeVideo(const MediaFrame& frame, bool, VideoPlanes& planes,
                                     std::span<std::uint8_t>) {
    if (!isDecodableFrameSize("Dm816XVideoDecoder", frame.width(), frame.height())) {
        ++_refusedFrames;
        return false;
    }
    if (frame.width() != _width || frame.height() != _height) {
        reset(frame.width(), frame.height());
    }
    if (frame.data() == nullptr || !_decoders.exists()) {
        return false;
    }
    const h264::ZeltaH264Decoder::Result result =
        _picture.decodeInto(*_decoders.second(), frame.codedData(), _width, _height);
    if (result.consumed > 0) {
        _planes = _picture.planes(result.width, result.height);
        _hasPicture = true;
    } else if (result.width > 0) {
        ++_refusedFrames;  // a picture of another size than the header's, left out of the buffer
    }
    planes = _planes;
    return _hasPicture && (result.width == 0 || result.consumed > 0) &&
           watermark::isShownVerdict(result.validation);
}

bool Dm816XVideoDecoder::verify(const MediaFrame&, std::span<std::uint8_t>) {
    return true;
}

}  // namespace codec
