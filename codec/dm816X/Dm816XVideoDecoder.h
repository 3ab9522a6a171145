#pragma once

#include "codec/ZeltaVideoDecoder.h"

namespace codec {

// Decodes the H.264 video of Dm816X recorders: plain access units, no header of their own. The
// second of its two zelta decoders decodes (the first is made and opened with it and decodes
// nothing); a picture is shown only for the verdicts 1 and 4.
//
// Owns its decoders and its picture buffer; the planes point into the buffer and stay valid
// until the next decodeVideo or reset.
//
// init and cleanup are ZeltaVideoDecoder's, under the Dm816X codec mutex.
class Dm816XVideoDecoder : public ZeltaVideoDecoder {
public:
    explicit Dm816XVideoDecoder(h264::MarkValidatorMaker make = &h264::makeMarkValidator);
    ~Dm816XVideoDecoder() override;

    // ZeltaVideoDecoder::reopen under the family's codec mutex.
    void reset(int width, int height);

    // True when this decoder has a picture since its reset and the call's verdict is 1 or 4; the
    // planes then show the newest picture. False, counted as refused, for a header size that is
    // not decodable (isDecodableFrameSize, nothing decoded) and for a picture of another size than
    // the header's (the last picture stays). keepOnKeyFrame is not used.
    bool decodeVideo(const MediaFrame& frame, bool keepOnKeyFrame, VideoPlanes& planes,
                     std::span<std::uint8_t> buffer) override;
    // Always true.
    bool verify(const MediaFrame& frame, std::span<std::uint8_t> buffer) override;

    std::size_t pictureBytes() const { return _picture.capacity(); }
};

}  // namespace codec
