#include "codec/PackedPicture.h"

#include <algorithm>

#include "codec/h264/PictureLayout.h"

namespace codec {

void PackedPicture::fit(int width, int height, int otherWidth, int otherHeight) {
    const std::uint64_t needed = std::max(h264::layoutBytes(width, height, h264::kLayoutFrame),
                                          h264::layoutBytes(otherWidth, otherHeight, h264::kLayoutFrame));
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
                                                         std::span<const std::uint8_t> unit, int frameWidth,
                                                         int frameHeight) {
    if (_bytes.empty()) {
        fit(frameWidth, frameHeight, 0, 0);
    }
    h264::ZeltaH264Decoder::Result result = decoder.decode(unit, _bytes, h264::kLayoutFrame);
    if (result.consumed == 0 && result.width > 0) {
        fit(frameWidth, frameHeight, result.width, result.height);
        if (decoder.copyPicture(_bytes, h264::kLayoutFrame)) {
            result.consumed = static_cast<int>(unit.size());
        }
    }
    return result;
}

}  // namespace codec
