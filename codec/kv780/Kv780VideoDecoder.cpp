/*
 * Decodes Kv780 video frames, either one picture by the decoder that the header selects or a pair
 * of fields by both decoders. Decoded data lands in the shared picture buffer; single pictures are
 * shown from there, while fields pass on to the weaver and are shown from its frame. The planes,
 * the has-picture flag and the flag telling which buffer the planes point into must therefore
 * change together. The mark verdicts decide separately whether a call shows anything. verify
 * builds on a normal decode and adds the watermark search for key frames.
 */
#include "codec/kv780/Kv780VideoDecoder.h"

#include "codec/CodecLibraries.h"
#include "mediaframe/MediaFrame.h"
#include "watermark/ValidationResult.h"
#include "watermark/WatermarkDetector.h"

namespace codec {

Kv780VideoDecoder::Kv780VideoDecoder(h264::MarkValidatorMaker make)
    : ZeltaVideoDecoder(kv780CodecMutex(), make) {}

Kv780VideoDecoder::~Kv780VideoDecoder() = default;

void Kv780VideoDecoder::reset(int width, int height) {
    // Each call records its own source line, so reopen is given two places that can be told apart.
    const std::source_location firstFailed = std::source_location::current();
    const std::source_location secondFailed = std::source_location::current();
    reopen(width, height, firstFailed, secondFailed);
}

bool Kv780VideoDecoder::decodeVideo(const MediaFrame& frame, bool, VideoPlanes& planes,
                                    std::span<std::uint8_t>) {
    if (!isDecodableFrameSize("Kv780VideoDecoder", frame.width(), frame.height())) {
        ++_refusedFrames;
        return false;
    }
    if (frame.width() != _width || frame.height() != _height) {
        reset(frame.width(), frame.height());
    }
    const std::span<const std::uint8_t> payload = frame.codedData();
    // Must precede the read below, which takes 20 bytes from the payload without a check of its
    // own.
    if (payload.size() < kv780::kChunkHeaderBytes || !_decoders.exists()) {
        return false;
    }
    const kv780::ChunkHeader header = kv780::ChunkHeader::read(payload.first<kv780::kChunkHeaderBytes>());
    bool shown = false;
    if (header.fieldKind() == kv780::kTwoFields) {
        shown = decodeFields(payload, header);
    } else {
        h264::ZeltaH264Decoder& decoder =
            header.decoderSelect() == 0 ? *_decoders.first() : *_decoders.second();
        const h264::ZeltaH264Decoder::Result result =
            _picture.decodeInto(decoder, payload.subspan(kv780::kChunkHeaderBytes), _width, _height);
        // A consumed count above zero means the picture was taken into the buffer, so only then do
        // the planes move to it. Without a picture they stay on the last one.
        if (result.consumed > 0) {
            _planes = _picture.planes(result.width, result.height);
            _hasPicture = true;
            _planesInPicture = true;
        } else if (result.width > 0) {
            ++_refusedFrames;  // a picture of another size than the header's, left out of the buffer
        }
        // Width 0 means that no picture came out; with a good verdict the call then answers true
        // with the picture held from before. A picture that was refused for its size is not shown,
        // whatever its verdict.
        shown = (result.width == 0 || result.consumed > 0) && watermark::isShownVerdict(result.validation);
    }
    planes = _planes;
    return _hasPicture && shown;
}

bool Kv780VideoDecoder::decodeFields(std::span<const std::uint8_t> payload, const kv780::ChunkHeader& first) {
    // The chunk lengths come from the network: each must fit in what the payload holds.
    const std::uint64_t firstLength = first.chunkLength();
    // The length is rounded up, so n = 5 gives 8 x 4 = 32 bytes: the header and 12 bytes of data.
    // The payload must then hold at least 52 bytes, to leave room for the second header. n = 4
    // gives 16, less than a header, and is refused.
    if (firstLength < kv780::kChunkHeaderBytes || firstLength + kv780::kChunkHeaderBytes > payload.size()) {
        return false;
    }
    const std::span<const std::uint8_t> rest = payload.subspan(static_cast<std::size_t>(firstLength));
    const kv780::ChunkHeader second = kv780::ChunkHeader::read(rest.first<kv780::kChunkHeaderBytes>());
    const std::uint64_t secondLength = second.chunkLength();
    if (secondLength < kv780::kChunkHeaderBytes || secondLength > rest.size()) {
        return false;
    }
    // The fields are decoded into the picture buffer: a single picture held there is gone.
    if (_planesInPicture) {
        forgetPicture();
    }
    // A frame of 576 lines needs fields of 288. An odd height cannot pass weave, since twice the
    // field height never equals it.
    const int fieldHeight = _height / 2;
    const h264::ZeltaH264Decoder::Result top =
        _picture.decodeInto(*_decoders.first(),
                            payload.subspan(kv780::kChunkHeaderBytes,
                                            static_cast<std::size_t>(firstLength) - kv780::kChunkHeaderBytes),
                            _width, fieldHeight);
    // The top field has to be woven before the bottom one is decoded, because both are decoded
    // into the same picture buffer.
    const bool topWoven = weave(top, 1);
    const h264::ZeltaH264Decoder::Result bottom =
        _picture.decodeInto(*_decoders.second(),
                            rest.subspan(kv780::kChunkHeaderBytes,
                                         static_cast<std::size_t>(secondLength) - kv780::kChunkHeaderBytes),
                            _width, fieldHeight);
    // The bottom field has been decoded by now even if the top one was refused; only its weaving
    // is skipped.
    const bool bottomWoven = topWoven && weave(bottom, 2);
    if (!bottomWoven) {
        // Fields of another size than half the header's frame, or of sizes of their own: the
        // frame is dropped, and a woven frame half made of this pair is not shown later either.
        ++_refusedFrames;
        forgetPicture();
        return false;
    }
    return watermark::isShownVerdict(top.validation) && watermark::isShownVerdict(bottom.validation);
}

void Kv780VideoDecoder::forgetPicture() {
    ZeltaVideoDecoder::forgetPicture();
    // Kept in step with the planes: once they are dropped, nothing points into the picture buffer
    // any more.
    _planesInPicture = false;
}

bool Kv780VideoDecoder::weave(const h264::ZeltaH264Decoder::Result& field, int flag) {
    // Only a field that makes the frame the header announces is woven: the caller draws the
    // woven planes at the header's size.
    if (field.consumed == 0 || field.width != _width || 2 * field.height != _height) {
        return false;
    }
    const VideoPlanes packed = _picture.planes(field.width, field.height);
    FieldRecord record;
    record.y = packed.y;
    record.u = packed.u;
    record.v = packed.v;
    record.width = field.width;
    record.fieldHeight = field.height;
    // The picture buffer is packed without row padding, so the pitches follow from the width: 704
    // for luma gives 352 for chroma.
    record.yPitch = field.width;
    record.chromaPitch = field.width / 2;
    record.fieldFlag = flag;
    const WovenFrame woven = _weaver.deinterlace(record);
    // The frame is complete only with the second field; until then the planes must not move to the
    // weaver.
    if (flag == 2) {
        _planes = {woven.y, woven.u, woven.v};
        _hasPicture = true;
        _planesInPicture = false;
    }
    return true;
}

bool Kv780VideoDecoder::verify(const MediaFrame& frame, std::span<std::uint8_t> buffer) {
    VideoPlanes planes;
    // This is a full decode that advances the decoders like any other call, so a frame should not
    // also be passed to decodeVideo.
    if (!decodeVideo(frame, false, planes, buffer)) {
        return false;
    }
    // The watermark is looked for in key frames only; for other frames the decode and its verdicts
    // are the whole answer.
    if (!frame.isKeyFrame()) {
        return true;
    }
    const std::span<const std::uint8_t> payload = frame.codedData();
    // Needs no size check, because decodeVideo answers true only for a payload of at least 20
    // bytes.
    const kv780::ChunkHeader header = kv780::ChunkHeader::read(payload.first<kv780::kChunkHeaderBytes>());
    const std::uint64_t length = header.chunkLength();
    // decodeVideo does not check the chunk length of a single picture, so it is checked here
    // before the subtraction and before the detector reads that many bytes.
    if (length < kv780::kChunkHeaderBytes || length > payload.size()) {
        return false;
    }
    return watermark::detectWatermark(payload.data() + kv780::kChunkHeaderBytes,
                                      static_cast<unsigned>(length - kv780::kChunkHeaderBytes),
                                      header.markParameter()) == 1;
}

}  // namespace codec
