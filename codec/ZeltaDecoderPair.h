#pragma once

#include <memory>
#include <source_location>

#include "codec/h264/ZeltaH264Decoder.h"
#include "foundation/thread/Mutex.h"

namespace codec {

// The two zelta decoders of a Kv780 or Dm816X video decoder. Creating them takes the family's
// codec mutex (CodecLibraries.h); opening and decoding run without it. An opening builds nothing
// that decoders share: libavcodec serialises the initialisation of a codec that needs it with a
// lock of its own, and each decoder gets a fresh validator. An opening takes some tens of
// milliseconds, so the tiles of a page open theirs at once on their own threads rather than
// each waiting for all the others. Owns both decoders.
class ZeltaDecoderPair {
public:
    ZeltaDecoderPair(foundation::Mutex& familyMutex, h264::MarkValidatorMaker make);
    ZeltaDecoderPair(const ZeltaDecoderPair&) = delete;
    ZeltaDecoderPair& operator=(const ZeltaDecoderPair&) = delete;

    // Makes both decoders (not opened).
    void create();
    void destroy();
    bool exists() const { return _first != nullptr; }

    // Opens the first, then the second decoder with open(decoder, width, height) -> bool. A
    // decoder that does not open throws a plain Exception ("Exception", code 0, "Video decoder
    // open failed.") recorded at firstSite or secondSite; the second is not opened when the first
    // fails.
    template <class Open>
    void open(int width, int height, Open&& open, std::source_location firstSite,
              std::source_location secondSite) {
        if (!exists()) {
            return;
        }
        if (!open(*_first, width, height)) {
            throwOpenFailed(firstSite);
        }
        if (!open(*_second, width, height)) {
            throwOpenFailed(secondSite);
        }
    }

    // Null before create.
    h264::ZeltaH264Decoder* first() { return _first.get(); }
    h264::ZeltaH264Decoder* second() { return _second.get(); }

private:
    [[noreturn]] static void throwOpenFailed(std::source_location site);

    foundation::Mutex& _familyMutex;
    h264::MarkValidatorMaker _make;
    std::unique_ptr<h264::ZeltaH264Decoder> _first;
    std::unique_ptr<h264::ZeltaH264Decoder> _second;
};

}  // namespace codec
