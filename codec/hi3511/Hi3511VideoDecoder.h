#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "codec/IVideoDecoder.h"
#include "codec/PackedPicture.h"
#include "codec/h264/AvH264Decoder.h"

namespace codec {

// Decodes the H.264 video of Hi3511 recorders: a little-endian slice table (VideoSliceInfo),
// then the byte stream. FFmpeg is fed one piece at a time (nextPicturePiece: a parameter set, an
// SEI or the slices of one picture), so the first picture of a frame comes out as soon as its
// piece is decoded; FFmpeg gives whole frames for interlaced pictures (MBAFF and field pairs).
//
// Owns its FFmpeg decoder ("the handle": none before init, after cleanup or a failed init) and
// its picture buffer; the planes point into that buffer.
class Hi3511VideoDecoder final : public IVideoDecoder {
public:
    // The maker's identity texts that verify looks for in a picture's SEI user data.
    static constexpr std::array<std::string_view, 2> kIdentityTexts = {"TORVO-H3511-REC", "TORVO-H3511-REC2"};

    Hi3511VideoDecoder() = default;
    ~Hi3511VideoDecoder() override = default;

    // Creates the decoder; Hi3511VideoDecoderException code 0 "Failed to create decoder." when it
    // cannot. A decoder whose init failed has no size, so its next frame tries again.
    void init() override;
    // Destroys the decoder and forgets the size.
    void cleanup() override;
    // cleanup, init, then remembers the size.
    void reset(int width, int height);

    // Starts afresh on a size change (or a key frame when keepOnKeyFrame is false), skips the
    // slice table and decodes pieces until a picture comes out: true with the planes then. False
    // when the data ends first, when the table claims more than the data, or without a decoder;
    // false, counted as refused, for a header size that is not decodable (isDecodableFrameSize,
    // nothing decoded) and for a picture of another size than the header's.
    // An FFmpeg error throws Hi3511VideoDecoderException with the AVERROR code.
    bool decodeVideo(const MediaFrame& frame, bool keepOnKeyFrame, VideoPlanes& planes,
                     std::span<std::uint8_t> buffer) override;
    // Decodes the frame's access unit as one packet and answers whether its picture's first SEI
    // user_data_unregistered payload (after the 16-byte UUID) is the start of an identity text.
    bool verify(const MediaFrame& frame, std::span<std::uint8_t> buffer) override;

    bool hasDecoder() const { return _decoder.isOpen(); }
    int width() const { return _width; }
    int height() const { return _height; }
    std::size_t pictureBytes() const { return _picture.capacity(); }
    // Pieces handed to FFmpeg since the decoder was last created.
    std::uint64_t piecesDecoded() const { return _decoder.packetsSent(); }
    // Frames refused for their sizes since construction.
    std::uint64_t refusedFrames() const { return _refusedFrames; }

private:
    // The coded data behind the slice table; empty (false) when the table does not fit.
    static bool codedData(const MediaFrame& frame, std::span<const std::uint8_t>& coded);
    // Copies the picture that came out; false when it is not of the header's size.
    bool keepPicture(VideoPlanes& planes);

    h264::AvH264Decoder _decoder;
    std::uint16_t _width = 0;
    std::uint16_t _height = 0;
    PackedPicture _picture;
    std::uint64_t _refusedFrames = 0;
};

}  // namespace codec
