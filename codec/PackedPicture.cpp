#include "codec/PackedPicture.h"

#include <algorithm>

#include "codec/h264/PictureLayout.h"
#include "foundation/Trace.h"

namespace codec {

bool isDecodableFrameSize(const char* decoder, int width, int height) {
    const std::uint64_t macroblocks = ((static_cast<std::uint64_t>(std::max(width, 0)) + 15) / 16) *
                                      ((static_cast<std::uint64_t>(std::max(height, 0)) + 15) / 16);
    if (width > 0 && height > 0 && macroblocks <= kMaxFrameMacroblocks) {
        return true;
    }
    foundation::tracePrint("%s: a frame of %dx%d is not decoded", decoder, width, height);
    return false;
}

void PackedPicture::fit(int width, int height) {
    const std::uint64_t needed = h264::layoutBytes(width, height, h264::kLayoutFrame);
    if (needed != _bytes.size()) {
        _bytes.assign(static_cast<std::size_t>(needed), 0);
        _bytes.shrink_to_fit();
    }
}

VideoPlanes PackedPicture::planes(int width, int height) const {
    const std::size_t area =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    const std::uint8_t* base = _bytes.data();
    return {base, base + area + area / 4, base + area};
}

h264::ZeltaH264Decoder::Result PackedPicture::decodeInto(h264::ZeltaH264Decoder& decoder,
                                                         std::span<const std::uint8_t> unit, int width,
                                                         int height) {
    // Decoded without a target first: the buffer must not take a picture of another size, since
    // the planes handed out of it are read at the header's size.
    h264::ZeltaH264Decoder::Result result = decoder.decode(unit, {}, h264::kLayoutFrame);
    result.consumed = 0;
    if (result.width != width || result.height != height) {
        return result;
    }
    if (_bytes.size() < h264::layoutBytes(width, height, h264::kLayoutFrame)) {
        fit(width, height);
    }
    if (decoder.copyPicture(_bytes, h264::kLayoutFrame)) {
        result.consumed = static_cast<int>(unit.size());
    }
    return result;
}

}  // namespace codec
