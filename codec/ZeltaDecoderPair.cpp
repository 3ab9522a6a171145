#include "codec/ZeltaDecoderPair.h"

#include "foundation/Exception.h"

namespace codec {

ZeltaDecoderPair::ZeltaDecoderPair(foundation::Mutex& familyMutex, h264::MarkValidatorMaker make)
    : _familyMutex(familyMutex), _make(make) {}

void ZeltaDecoderPair::create() {
    foundation::MutexLock lock(_familyMutex);
    _first = std::make_unique<h264::ZeltaH264Decoder>(_make);
    _second = std::make_unique<h264::ZeltaH264Decoder>(_make);
}

void ZeltaDecoderPair::destroy() {
    _first.reset();
    _second.reset();
}

void ZeltaDecoderPair::throwOpenFailed(std::source_location site) {
    throw foundation::Exception("Exception", 0, "Video decoder open failed.", site);
}

}  // namespace codec
