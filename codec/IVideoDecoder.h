#pragma once

#include <cstdint>
#include <span>

namespace codec {

class MediaFrame;

// The three planes of a decoded picture, packed (a row of Y is the frame's width, a row of U
// and V half of it). They point into memory the decoder owns and stay valid until the decoder's
// next decodeVideo or reset.
struct VideoPlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
};

// Turns a recorder's video frames into YV12 pictures. One thread uses a decoder at a time; the
// codec adapter calls init once after creation and cleanup once before deletion.
//
// Every decoder keeps its pictures in memory of its own, so the work buffer of the calls is not
// used; it stays in the calls for the callers that pass one.
class IVideoDecoder {
public:
    virtual ~IVideoDecoder() = default;
    virtual void init() = 0;
    virtual void cleanup() = 0;
    // Decodes the frame (its coded data: dataLength bytes at its payload, checked by the caller).
    // True when a picture is to be shown; planes then point at it. keepOnKeyFrame false makes a
    // key frame start the decoder afresh. Decoder failures throw an Exception of the family.
    virtual bool decodeVideo(const MediaFrame& frame, bool keepOnKeyFrame, VideoPlanes& planes,
                             std::span<std::uint8_t> buffer) = 0;
    // Whether the frame's picture passes the platform's authenticity check.
    virtual bool verify(const MediaFrame& frame, std::span<std::uint8_t> buffer) = 0;
};

}  // namespace codec
