#pragma once

#include "codec/IVideoDecoder.h"
#include "codec/PackedPicture.h"
#include "codec/ZeltaDecoderPair.h"

namespace codec {

// Decodes the H.264 video of Dm816X recorders: plain access units, no header of their own. The
// second of its two zelta decoders decodes (the first is made and opened with it and decodes
// nothing); a picture is shown only for the verdicts 1 and 4.
//
// Owns its decoders and its picture buffer; the planes point into the buffer and stay valid
// until the next decodeVideo or reset.
class Dm816XVideoDecoder : public IVideoDecoder {
public:
    explicit Dm816XVideoDecoder(h264::MarkValidatorMaker make = &h264::makeMarkValidator);
    ~Dm816XVideoDecoder() override;

    // Creates both decoders under the Dm816X codec mutex.
    void init() override;
    void cleanup() override;
    // Remembers the size, forgets the last picture, opens both decoders under the Dm816X codec
    // mutex; "Video decoder open failed." (a plain Exception) when one does not open.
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
    // Frames refused for their sizes since construction.
    std::uint64_t refusedFrames() const { return _refusedFrames; }

private:
    ZeltaDecoderPair _decoders;
    int _width = 0;
    int _height = 0;
    PackedPicture _picture;
    bool _hasPicture = false;
    VideoPlanes _planes;
    std::uint64_t _refusedFrames = 0;
};

}  // namespace codec
