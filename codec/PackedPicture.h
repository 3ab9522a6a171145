#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/IVideoDecoder.h"
#include "codec/h264/ZeltaH264Decoder.h"

namespace codec {

// A video decoder's own picture buffer: one packed YV12 frame (Y, then V, then U, rows without
// padding). It is made large enough for the frames of two sizes (the frame header's and the
// decoded picture's) and made again only when that need changes, so a steady stream allocates
// nothing after its first picture.
class PackedPicture {
public:
    // Makes room for a layout-0 frame of either size.
    void fit(int width, int height, int otherWidth, int otherHeight);
    std::span<std::uint8_t> bytes() { return _bytes; }
    std::size_t capacity() const { return _bytes.size(); }
    // The planes of a packed width x height frame at the start of the buffer.
    VideoPlanes planes(int width, int height) const;

    // Decodes an access unit with a zelta decoder into this buffer (layout 0). A picture larger
    // than the buffer grows it (to fit both it and the frame header's size) and is copied then.
    // The result is the decoder's; consumed > 0 means the buffer holds the new picture.
    h264::ZeltaH264Decoder::Result decodeInto(h264::ZeltaH264Decoder& decoder,
                                              std::span<const std::uint8_t> unit, int frameWidth,
                                              int frameHeight);

private:
    std::vector<std::uint8_t> _bytes;
};

}  // namespace codec
