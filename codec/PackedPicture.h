#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/IVideoDecoder.h"
#include "codec/h264/ZeltaH264Decoder.h"
#include "watermark/SyntaxTypes.h"

namespace codec {

// The largest frame a video decoder takes, in macroblocks: the mark check's own bound (8192x4352
// pixels), so that no decoder shows a picture the check refuses to read.
inline constexpr std::uint64_t kMaxFrameMacroblocks = watermark::kMaxMacroblocks;

// Whether a frame header's size can be decoded: neither dimension 0 and at most
// kMaxFrameMacroblocks macroblocks. The sizes come from the recorder's 16-bit header fields; a
// refused one is traced with the decoder's name, and the decoder allocates nothing for it.
bool isDecodableFrameSize(const char* decoder, int width, int height);

// A video decoder's own picture buffer: one packed YV12 frame (Y, then V, then U, rows without
// padding) of the frame header's size. It is made again only when that size changes, so a
// steady stream allocates nothing after its first picture.
class PackedPicture {
public:
    // Makes room for exactly one layout-0 frame of this size (the caller checked the size).
    void fit(int width, int height);
    std::span<std::uint8_t> bytes() { return _bytes; }
    std::size_t capacity() const { return _bytes.size(); }
    // The planes of a packed width x height frame at the start of the buffer.
    VideoPlanes planes(int width, int height) const;

    // Decodes an access unit with a zelta decoder and copies its picture into this buffer (layout
    // 0) when it is width x height, the size the frame header announces; a picture of another
    // size is neither copied nor given room, and the buffer keeps what it held. The result is the
    // decoder's; consumed > 0 means the buffer holds the new picture.
    h264::ZeltaH264Decoder::Result decodeInto(h264::ZeltaH264Decoder& decoder,
                                              std::span<const std::uint8_t> unit, int width, int height);

private:
    std::vector<std::uint8_t> _bytes;
};

}  // namespace codec
