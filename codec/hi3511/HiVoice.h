#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/ImaAdpcm.h"

// Our stand-in for the HiSilicon voice codec library that the Hi3511 codecs call: the same calls
// (reset and frame coding for the encoder and the decoder), the same codec type 3 (IMA/DVI
// ADPCM), the same answer codes, and the library's frame header.
//
// A voice frame is the 4-byte header 00 01 N 00, N being the length of the rest in 16-bit words,
// then N words of body. THE BODY LAYOUT IS OURS, TO CONFIRM AGAINST A RECORDER CAPTURE:
//   offset 0  s16 little-endian  predictor before the frame's first sample
//   offset 2  u8                 step index before the first sample (0..88)
//   offset 3  u8                 padding nibbles at the end of the codes (0..3)
//   offset 4  codes, one nibble per sample, the first sample in the high nibble, zero nibbles
//             padding them to whole words.
// The coder's state carries over from frame to frame, so consecutive bodies hold the codes a
// continuous IMA coder (FFmpeg's adpcm_ima_ssi) writes; the predictor is clamped to the 16-bit
// range.
namespace codec::hivoice {

inline constexpr int kCodecAdpcm = 3;
inline constexpr std::size_t kMaxSamples = 481;
inline constexpr std::size_t kHeaderBytes = 4;
inline constexpr std::size_t kBodyStateBytes = 4;

// Answer codes of the library (0: success).
inline constexpr int kSuccess = 0;
inline constexpr int kEncoderTypeInvalid = static_cast<int>(0xA1220001u);
inline constexpr int kFrameLengthInvalid = static_cast<int>(0xA1220002u);
inline constexpr int kDecoderTypeInvalid = static_cast<int>(0xA1220011u);
inline constexpr int kDecodedLengthInvalid = static_cast<int>(0xA1220012u);
inline constexpr int kFrameTypeInvalid = static_cast<int>(0xA1220013u);
inline constexpr int kOutputBufferInvalid = static_cast<int>(0xA1220103u);

// The coder's state (the library's 16-byte state record).
struct VoiceState {
    int type = 0;
    ima::State coder;
    std::uint32_t reserved[1] = {0};
};
static_assert(sizeof(VoiceState) == 16);

// The length of the frame that encodeFrame writes for a number of samples.
constexpr std::size_t frameBytes(std::size_t samples) {
    return kHeaderBytes + kBodyStateBytes + (samples + 3) / 4 * 2;
}

// HI_VOICE_EncReset: type 3 only, else kEncoderTypeInvalid.
int encReset(VoiceState& state, int type);
// HI_VOICE_EncodeFrame: samples (16-bit, host order) into one frame at the start of out.
// kFrameLengthInvalid for 0 or more than 481 samples, kOutputBufferInvalid when the frame does
// not fit in out, kEncoderTypeInvalid before a reset.
int encodeFrame(VoiceState& state, std::span<const std::int16_t> samples, std::span<std::uint8_t> out);
// HI_VOICE_DecReset: type 3 only, else kDecoderTypeInvalid.
int decReset(VoiceState& state, int type);
// HI_VOICE_DecodeFrame: the frame at the start of frame into samples (16-bit, host order) at out;
// sampleCount is set to their number. kDecodedLengthInvalid when the frame is longer than the
// bytes given or too short for its body state, kFrameTypeInvalid for another header or a body
// state out of range, kOutputBufferInvalid when the samples do not fit in out.
int decodeFrame(VoiceState& state, std::span<const std::uint8_t> frame, std::span<std::uint8_t> out,
                std::size_t& sampleCount);

}  // namespace codec::hivoice
