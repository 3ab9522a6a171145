#pragma once

#include "codec/VideoDeinterlacer.h"
#include "codec/ZeltaVideoDecoder.h"
#include "codec/kv780/Kv780Format.h"

namespace codec {

// Decodes the H.264 video of Kv780 recorders: chunks behind a 20-byte big-endian header
// (Kv780Format.h), one picture per frame or, for field kind 2, two field chunks that its weaver
// joins into one frame. Two zelta decoders (the first for first fields and selected pictures,
// the second for second fields and selected pictures) validate the marks; a picture is shown only
// for the verdicts 1 and 4, of both fields for a field pair.
//
// Owns its two decoders, its picture buffer and its weaver; the planes point into the buffer or
// the weaver and stay valid until the next decodeVideo or reset. The chunk headers are read by the
// decoder itself; only the H.264 data behind them reaches FFmpeg.
//
// init and cleanup are ZeltaVideoDecoder's, under the Kv780 codec mutex; after a failed
// open the next frame of that size decodes nothing and answers false.
class Kv780VideoDecoder : public ZeltaVideoDecoder {
public:
    explicit Kv780VideoDecoder(h264::MarkValidatorMaker make = &h264::makeMarkValidator);
    ~Kv780VideoDecoder() override;

    // ZeltaVideoDecoder::reopen under the family's codec mutex.
    void reset(int width, int height);

    // False, without decoding, when the header's size is not decodable (isDecodableFrameSize),
    // the payload is shorter than a header or a field pair's chunk lengths do not fit in it (first
    // chunk 20 bytes at least and leaving room for the second header, second chunk 20 bytes at
    // least and inside the rest). False, the frame counted as refused, for a single picture of
    // another size than the header's, and for a field pair unless both fields are half the
    // frame's height at the frame's width; such a pair also forgets the last picture. True when
    // this decoder has a picture since its reset and the call's verdicts (both, for a field pair)
    // are 1 or 4; the planes then show the newest picture. keepOnKeyFrame is not used.
    bool decodeVideo(const MediaFrame& frame, bool keepOnKeyFrame, VideoPlanes& planes,
                     std::span<std::uint8_t> buffer) override;
    // decodeVideo, then for a key frame whether the watermark detector finds the mark (with the
    // chunk header's mark parameter) in the first chunk's H.264 data. The detector must have been
    // started (initCodecLibraries).
    bool verify(const MediaFrame& frame, std::span<std::uint8_t> buffer) override;

    // Bytes of the pictures held: the packed picture and the weaver's frame.
    std::size_t pictureBytes() const { return _picture.capacity() + _weaver.bytesHeld(); }

protected:
    void forgetPicture() override;

private:
    bool decodeFields(std::span<const std::uint8_t> payload, const kv780::ChunkHeader& first);
    // Whether the field was woven.
    bool weave(const h264::ZeltaH264Decoder::Result& field, int flag);

    VideoDeinterlacer _weaver;
    bool _planesInPicture = false;  // the planes point into _picture, not into the weaver
};

}  // namespace codec
