/*
 * Pairs the codes of the Hi3511 codec failures with readable messages. Each constructor passes its
 * class name, the code, a message and the place of the throw to the base; the message comes from
 * the class's own textOf unless the thrower supplies one. The texts are string literals, so
 * looking one up allocates nothing and the pointer stays valid.
 */
#include "codec/hi3511/Hi3511Exceptions.h"

#include <cstdint>

namespace codec {

namespace {

// Shared by the three tables for a code they do not list.
constexpr const char* kUnknown = "Unknown error.";

}  // namespace

Hi3511AudioEncoderException::Hi3511AudioEncoderException(int code, std::source_location where) noexcept
    : Exception("Hi3511AudioEncoderException", code, textOf(code), where) {}

const char* Hi3511AudioEncoderException::textOf(int code) {
    // These codes have the top bit set and arrive as negative ints. The cast brings them back to
    // the form of the labels: -1591607294 becomes 0xA1220002.
    switch (static_cast<std::uint32_t>(code)) {
        case 0xA1220001:
            return "The encoder type is invalid.";
        case 0xA1220002:
            return "The length of the data frame is invalid.";
        case 0xA1220101:
            return "The pointer to the encoder is invalid.";
        case 0xA1220102:
            return "The input buffer is invalid.";
        case 0xA1220103:
            return "The output buffer is invalid.";
        default:
            return kUnknown;
    }
}

Hi3511AudioDecoderException::Hi3511AudioDecoderException(int code, std::source_location where) noexcept
    : Exception("Hi3511AudioDecoderException", code, textOf(code), where) {}

// Kept apart from the encoder's table because the two share codes with different wording:
// 0xA1220103 is the output buffer there and the audio output buffer here.
const char* Hi3511AudioDecoderException::textOf(int code) {
    switch (static_cast<std::uint32_t>(code)) {
        case 0xA1220011:
            return "The audio decoder type is invalid.";
        case 0xA1220012:
            return "The length of the decoded data is invalid.";
        case 0xA1220013:
            return "The type of the audio frame is invalid.";
        case 0xA1220101:
            return "The pointer to the audio decoder is invalid.";
        case 0xA1220102:
            return "The audio input buffer is invalid.";
        case 0xA1220103:
            return "The audio output buffer is invalid.";
        default:
            return kUnknown;
    }
}

Hi3511VideoDecoderException::Hi3511VideoDecoderException(int code, std::source_location where) noexcept
    : Exception("Hi3511VideoDecoderException", code, textOf(code), where) {}

// For failures that have no code of their own: the video decoder's init throws code 0 with its own
// message, where textOf would give only the unknown text.
Hi3511VideoDecoderException::Hi3511VideoDecoderException(int code, std::string_view message,
                                                         std::source_location where) noexcept
    : Exception("Hi3511VideoDecoderException", code, message, where) {}

// The codes here are small negative numbers, so no cast is needed. FFmpeg errors that decodeVideo
// passes on, such as AVERROR_INVALIDDATA, fall to the default, and only the code tells them apart.
const char* Hi3511VideoDecoderException::textOf(int code) {
    switch (code) {
        case -3:
            return "The decoder handle is null or the pointer to the output structure is null.";
        case -2:
            return "All the remaining pictures in the decoder are output.";
        case -1:
            return "The remaining stream is not enough for a frame, so more stream is needed.";
        default:
            return kUnknown;
    }
}

}  // namespace codec
