#include "codec/ZeltaVideoDecoder.h"

namespace codec {

ZeltaVideoDecoder::ZeltaVideoDecoder(foundation::Mutex& familyMutex, h264::MarkValidatorMaker make)
    : _decoders(familyMutex, make) {}

void ZeltaVideoDecoder::init() {
    _decoders.create();
}

void ZeltaVideoDecoder::cleanup() {
    _decoders.destroy();
}

void ZeltaVideoDecoder::reopen(int width, int height, std::source_location firstSite,
                               std::source_location secondSite) {
    _width = width;
    _height = height;
    forgetPicture();
    _picture.fit(width, height);
    _decoders.open(
        width, height,
        [this](h264::ZeltaH264Decoder& decoder, int w, int h) { return openDecoder(decoder, w, h); },
        firstSite, secondSite);
}

bool ZeltaVideoDecoder::openDecoder(h264::ZeltaH264Decoder& decoder, int width, int height) {
    return decoder.open(width, height);
}

void ZeltaVideoDecoder::forgetPicture() {
    _hasPicture = false;
    _planes = {};
}

}  // namespace codec
