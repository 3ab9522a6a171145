#pragma once

#include <cstdint>
#include <source_location>

#include "codec/IVideoDecoder.h"
#include "codec/PackedPicture.h"
#include "codec/ZeltaDecoderPair.h"

namespace codec {

// What the Kv780 and Dm816X video decoders share: their two zelta decoders, made under the
// family's codec mutex, the size they were opened for, the picture buffer and the planes shown
// from it.
class ZeltaVideoDecoder : public IVideoDecoder {
public:
    // Creates both decoders under the family's codec mutex.
    void init() override;
    // Destroys both.
    void cleanup() override;
    int width() const { return _width; }
    int height() const { return _height; }
    // Frames refused for their sizes since construction.
    std::uint64_t refusedFrames() const { return _refusedFrames; }

protected:
    ZeltaVideoDecoder(foundation::Mutex& familyMutex, h264::MarkValidatorMaker make);

    // Remembers the size, forgets the last picture, then opens both decoders (without the
    // family's codec mutex, see ZeltaDecoderPair); "Video decoder open failed." (a plain
    // Exception), recorded at the site of the decoder that did not open: the family's own reset.
    // The size stays remembered, so the next frame of that size is not opened again.
    void reopen(int width, int height, std::source_location firstSite, std::source_location secondSite);
    // Opens one decoder; tests override it to make an opening fail.
    virtual bool openDecoder(h264::ZeltaH264Decoder& decoder, int width, int height);
    // No picture since the reset any more; the planes show nothing.
    virtual void forgetPicture();

    ZeltaDecoderPair _decoders;
    int _width = 0;
    int _height = 0;
    PackedPicture _picture;
    bool _hasPicture = false;
    VideoPlanes _planes;
    std::uint64_t _refusedFrames = 0;
};

}  // namespace codec
