/*
 * Turns PCM bytes into Hi3511 voice frames and back through the hivoice functions, with two bytes
 * to a sample. Each class keeps a coder state that init resets and every frame call hands on, and
 * raises its own exception type with the library's code when a call does not succeed.
 */
#include <array>
#include <cstring>

#include "codec/hi3511/Hi3511AudioDecoder.h"
#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "codec/hi3511/Hi3511Exceptions.h"
#include "mediaframe/MediaFrame.h"

namespace codec {

void Hi3511AudioEncoder::init() {
    const int code = hivoice::encReset(_state, hivoice::kCodecAdpcm);
    if (code != hivoice::kSuccess) {
        throw Hi3511AudioEncoderException(code);
    }
}

int Hi3511AudioEncoder::encodeAudio(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> out) {
    // The samples may sit at any address: copy them into aligned ones first.
    std::array<std::int16_t, hivoice::kMaxSamples> samples;
    // An odd last byte is dropped: 321 bytes give 160 samples. The count is checked before the
    // copy, which would otherwise run past the array.
    const std::size_t count = pcm.size() / 2;
    if (count == 0 || count > samples.size()) {
        throw Hi3511AudioEncoderException(hivoice::kFrameLengthInvalid);
    }
    std::memcpy(samples.data(), pcm.data(), count * 2);
    const int code = hivoice::encodeFrame(_state, {samples.data(), count}, out);
    if (code != hivoice::kSuccess) {
        throw Hi3511AudioEncoderException(code);
    }
    // Valid only after a successful encode, which has written the header. The third byte counts
    // the body in two-byte units: 80 gives 4 + 160 = 164 bytes.
    return static_cast<int>(hivoice::kHeaderBytes + 2 * std::size_t{out[2]});
}

void Hi3511AudioDecoder::init() {
    const int code = hivoice::decReset(_state, hivoice::kCodecAdpcm);
    if (code != hivoice::kSuccess) {
        throw Hi3511AudioDecoderException(code);
    }
}

bool Hi3511AudioDecoder::decodeAudio(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                                     std::size_t& outLength) {
    // Zeroed first, so that a throw leaves the caller no old length.
    outLength = 0;
    std::size_t samples = 0;
    const int code = hivoice::decodeFrame(_state, data, out, samples);
    if (code != hivoice::kSuccess) {
        throw Hi3511AudioDecoderException(code);
    }
    outLength = samples * 2;
    return true;
}

bool Hi3511AudioDecoder::decodeAudio(const MediaFrame& frame, std::span<std::uint8_t> out,
                                     std::size_t& outLength) {
    return decodeAudio(frame.codedData(), out, outLength);
}

}  // namespace codec
