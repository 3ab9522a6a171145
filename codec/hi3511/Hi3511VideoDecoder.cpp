#include "codec/hi3511/Hi3511VideoDecoder.h"

#include <algorithm>
#include <cstring>

#include "codec/H264ByteStream.h"
#include "codec/VideoSliceInfo.h"
#include "codec/h264/PictureLayout.h"
#include "codec/h264/ZeltaH264Decoder.h"
#include "codec/hi3511/Hi3511Exceptions.h"
#include "mediaframe/MediaFrame.h"

namespace codec {

namespace {

// A decoding error. FFmpeg refuses a packet without a slice ("no frame") after it has taken its
// parameter sets or SEI; the HiSilicon library said -2 (no picture yet) there, and the loop goes on.
bool failed(const h264::AvH264Decoder::Outcome& outcome, std::span<const std::uint8_t> piece) {
    return outcome.error != 0 && h264::holdsSlice(piece);
}

}  // namespace

void Hi3511VideoDecoder::init() {
    if (!_decoder.open()) {
        throw Hi3511VideoDecoderException(0, "Failed to create decoder.");
    }
}

void Hi3511VideoDecoder::cleanup() {
    if (_decoder.isOpen()) {
        _decoder.close();
        _width = 0;
        _height = 0;
    }
}

void Hi3511VideoDecoder::reset(int width, int height) {
    cleanup();
    init();
    _width = static_cast<std::uint16_t>(width);
    _height = static_cast<std::uint16_t>(height);
    _picture.fit(width, height);
}

bool Hi3511VideoDecoder::codedData(const MediaFrame& frame, std::span<const std::uint8_t>& coded) {
    if (frame.data() == nullptr) {
        return false;
    }
    const std::span<const std::uint8_t> payload = frame.codedData();
    VideoSliceInfo table;
    if (!table.readFrom(payload) || table.size() > payload.size()) {
        return false;
    }
    coded = payload.subspan(static_cast<std::size_t>(table.size()));
    return true;
}

bool Hi3511VideoDecoder::keepPicture(VideoPlanes& planes) {
    // The planes are read at the header's size: a picture of another size is dropped, and the
    // buffer, made for the header's size, takes no other.
    if (_decoder.width() != _width || _decoder.height() != _height) {
        ++_refusedFrames;
        return false;
    }
    if (!_decoder.copyPicture(h264::kLayoutFrame, _picture.bytes())) {
        return false;
    }
    planes = _picture.planes(_width, _height);
    return true;
}

bool Hi3511VideoDecoder::decodeVideo(const MediaFrame& frame, bool keepOnKeyFrame, VideoPlanes& planes,
                                     std::span<std::uint8_t>) {
    if (!isDecodableFrameSize("Hi3511VideoDecoder", frame.width(), frame.height())) {
        ++_refusedFrames;
        return false;
    }
    if (frame.width() != _width || frame.height() != _height || (frame.isKeyFrame() && !keepOnKeyFrame)) {
        reset(frame.width(), frame.height());
    }
    std::span<const std::uint8_t> coded;
    if (!codedData(frame, coded) || !_decoder.isOpen()) {
        return false;
    }
    while (coded.size() > 4) {
        PieceScanState state;
        nextPicturePiece(coded.data(), coded.size(), state);
        // A piece cut at the scanner's cap is one picture over 512 KiB: FFmpeg would end the
        // picture with the packet, so the piece runs on to the picture's real end.
        while (state.capped) {
            continuePicturePiece(coded.data(), coded.size(), state);
        }
        const std::size_t length = std::max<std::size_t>(state.pieceLength, 1);
        const std::span<const std::uint8_t> piece = coded.first(length);
        const h264::AvH264Decoder::Outcome outcome = _decoder.decode(piece);
        if (failed(outcome, piece)) {
            throw Hi3511VideoDecoderException(outcome.error);
        }
        if (outcome.picture) {
            return keepPicture(planes);
        }
        coded = coded.subspan(length);
    }
    return false;
}

bool Hi3511VideoDecoder::verify(const MediaFrame& frame, std::span<std::uint8_t>) {
    if (!isDecodableFrameSize("Hi3511VideoDecoder", frame.width(), frame.height())) {
        return false;
    }
    if (frame.width() != _width || frame.height() != _height) {
        reset(frame.width(), frame.height());
    }
    std::span<const std::uint8_t> coded;
    if (!codedData(frame, coded) || coded.empty() || !_decoder.isOpen()) {
        return false;
    }
    const h264::AvH264Decoder::Outcome outcome = _decoder.decode(coded);
    if (outcome.error != 0 || !outcome.picture) {
        return false;
    }
    const std::span<const std::uint8_t> payload = _decoder.unregisteredUserData();
    constexpr std::size_t kUuidBytes = 16;
    if (payload.size() <= kUuidBytes) {
        return false;
    }
    const std::span<const std::uint8_t> userData = payload.subspan(kUuidBytes);
    return std::any_of(kIdentityTexts.begin(), kIdentityTexts.end(), [&](std::string_view text) {
        return userData.size() <= text.size() &&
               std::memcmp(userData.data(), text.data(), userData.size()) == 0;
    });
}

}  // namespace codec
