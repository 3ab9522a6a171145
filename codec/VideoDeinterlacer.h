#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>

#include "foundation/Exception.h"

namespace codec {

// A field that cannot be woven; the code is one of the weaver's and the message its text:
// -5 "The input OSD number is invalid.", -4 "What is input not the field flag.", -3 "The input
// pointer is null.", -2 "The width or the height of the input or output picture is invalid.",
// -1 "Failed ot create the space.", any other "Unknown error.".
class Hi3511VideoDeinterlacerException : public foundation::Exception {
public:
    explicit Hi3511VideoDeinterlacerException(
        int code, std::source_location where = std::source_location::current()) noexcept;
    static const char* textOf(int code);
};

// One field as a decoder hands it over: planes with their pitches, the field's width and height,
// and which field it is (1 the first, woven into the even rows; 2 the second, the odd rows).
struct FieldRecord {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int width = 0;
    int fieldHeight = 0;
    int yPitch = 0;
    int chromaPitch = 0;
    int fieldFlag = 0;
};

// The woven frame: packed planes of width x height (chroma width/2 x height/2).
struct WovenFrame {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
};

// Weaves two fields into one frame: the rows of Y, U and V of the first field go to the frame's
// even rows, those of the second to its odd rows. Each weaving decoder owns one, so no two
// threads share its planes.
//
// It keeps planes for one frame size, made (16-byte aligned, zero-filled) for the first field
// and made again when a field of another size arrives. The planes belong to the weaver and stay
// valid until the next deinterlace of another size or the weaver's end. Not thread-safe.
class VideoDeinterlacer {
public:
    VideoDeinterlacer();
    ~VideoDeinterlacer();
    VideoDeinterlacer(const VideoDeinterlacer&) = delete;
    VideoDeinterlacer& operator=(const VideoDeinterlacer&) = delete;

    // Weaves the field into the frame and answers the frame (after a first field it holds that
    // field and the previous second field). Throws Hi3511VideoDeinterlacerException: -2 for a
    // width or field height that is not positive and even or a pitch below the row, -3 for a null
    // plane, -4 for a flag other than 1 and 2.
    WovenFrame deinterlace(const FieldRecord& field);

    // The frame as the last call left it; empty before the first field.
    WovenFrame frame() const;
    // Bytes of the planes held.
    std::size_t bytesHeld() const { return _bytes; }

private:
    struct AlignedFree {
        void operator()(std::uint8_t* bytes) const;
    };

    void makePlanes(int width, int height);

    std::unique_ptr<std::uint8_t, AlignedFree> _planes;
    std::size_t _bytes = 0;
    std::size_t _uOffset = 0;
    std::size_t _vOffset = 0;
    int _width = 0;
    int _height = 0;
};

}  // namespace codec
