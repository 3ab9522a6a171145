/*
 * Packs 16-bit samples into small IMA ADPCM voice frames and unpacks them again. A reset has to
 * accept the codec type first, because the frame calls refuse a state whose type is still 0. The
 * encoder carries its coder from frame to frame and also writes the starting predictor and step
 * index into each body. The decoder starts from those written values, so a lost frame does not
 * disturb the next one. Both frame calls check their sizes before they write samples or codes, and
 * an error answer leaves the coder as it was.
 */
#include "codec/hi3511/HiVoice.h"

#include <cstring>

namespace codec::hivoice {

int encReset(VoiceState& state, int type) {
    // Cleared before the type is checked, so a refused reset leaves type 0 behind and encodeFrame
    // keeps refusing until a reset succeeds.
    state = VoiceState{};
    if (type != kCodecAdpcm) {
        return kEncoderTypeInvalid;
    }
    state.type = type;
    return kSuccess;
}

int encodeFrame(VoiceState& state, std::span<const std::int16_t> samples, std::span<std::uint8_t> out) {
    if (state.type != kCodecAdpcm) {
        return kEncoderTypeInvalid;
    }
    if (samples.empty() || samples.size() > kMaxSamples) {
        return kFrameLengthInvalid;
    }
    const std::size_t total = frameBytes(samples.size());
    if (total > out.size()) {
        return kOutputBufferInvalid;
    }
    const std::size_t codeBytes = total - kHeaderBytes - kBodyStateBytes;
    std::uint8_t* frame = out.data();
    frame[0] = 0;
    frame[1] = 1;
    // frameBytes rounds the codes up to whole words, so the division is exact. The largest frame,
    // 481 samples, is 250 bytes long and gives (250 - 4) / 2 = 123, which fits the byte.
    frame[2] = static_cast<std::uint8_t>((total - kHeaderBytes) / 2);
    frame[3] = 0;
    const auto predictor = static_cast<std::uint16_t>(static_cast<std::int16_t>(state.coder.predictor));
    frame[4] = static_cast<std::uint8_t>(predictor & 0xFF);
    frame[5] = static_cast<std::uint8_t>(predictor >> 8);
    frame[6] = static_cast<std::uint8_t>(state.coder.stepIndex);
    // Five samples take 4 code bytes, which is 8 nibbles, so 3 is stored as padding.
    frame[7] = static_cast<std::uint8_t>(codeBytes * 2 - samples.size());
    std::uint8_t* codes = frame + kHeaderBytes + kBodyStateBytes;
    // The loop ORs nibbles into the codes, so the bytes must start at zero; this also leaves the
    // padding nibbles zero.
    std::memset(codes, 0, codeBytes);
    ima::State coder = state.coder;  // local, so that the output bytes cannot alias it
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t code = ima::encodeSample<ima::kHi3511Clamp>(coder, samples[i]);
        codes[i / 2] |= (i % 2 == 0) ? static_cast<std::uint8_t>(code << 4) : code;
    }
    state.coder = coder;
    return kSuccess;
}

int decReset(VoiceState& state, int type) {
    state = VoiceState{};
    if (type != kCodecAdpcm) {
        return kDecoderTypeInvalid;
    }
    state.type = type;
    return kSuccess;
}

int decodeFrame(VoiceState& state, std::span<const std::uint8_t> frame, std::span<std::uint8_t> out,
                std::size_t& sampleCount) {
    sampleCount = 0;
    if (state.type != kCodecAdpcm) {
        return kDecoderTypeInvalid;
    }
    if (frame.size() < kHeaderBytes) {
        return kDecodedLengthInvalid;
    }
    if (frame[0] != 0 || frame[1] != 1 || frame[3] != 0) {
        return kFrameTypeInvalid;
    }
    const std::size_t bodyBytes = 2 * std::size_t{frame[2]};
    // Bytes after the announced body are allowed and ignored; only a body that is cut short is
    // refused.
    if (kHeaderBytes + bodyBytes > frame.size() || bodyBytes < kBodyStateBytes) {
        return kDecodedLengthInvalid;
    }
    const std::uint8_t* body = frame.data() + kHeaderBytes;
    const int stepIndex = body[2];
    const std::size_t padding = body[3];
    const std::size_t codeBytes = bodyBytes - kBodyStateBytes;
    // The padding check also protects the unsigned subtraction below: no code bytes with padding 1
    // would wrap to a huge sample count.
    if (stepIndex > ima::kMaxStepIndex || padding > 3 || padding > codeBytes * 2) {
        return kFrameTypeInvalid;
    }
    const std::size_t samples = codeBytes * 2 - padding;
    if (samples * 2 > out.size()) {
        return kOutputBufferInvalid;
    }
    // A local coder: the output bytes cannot alias it, so it stays in registers.
    ima::State coder{static_cast<std::int16_t>(static_cast<std::uint16_t>(body[0] | body[1] << 8)),
                     stepIndex};
    const std::uint8_t* codes = body + kBodyStateBytes;
    std::uint8_t* target = out.data();
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned code = (i % 2 == 0) ? codes[i / 2] >> 4 : codes[i / 2] & 0x0F;
        const std::int16_t sample = ima::decodeSample<ima::kHi3511Clamp>(coder, code);
        // Copied bytewise because out is a byte buffer that need not be aligned for 16-bit stores.
        std::memcpy(target + 2 * i, &sample, 2);
    }
    state.coder = coder;
    sampleCount = samples;
    return kSuccess;
}

}  // namespace codec::hivoice
