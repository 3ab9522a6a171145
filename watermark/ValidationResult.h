#pragma once

// The verdict of the mark validation beside the H.264 decoder, defined here and nowhere else.
// H264MarkValidator answers with these values; the decoder wrapper hands them to its caller, and
// the recorders' video decoders show a picture only for kValidationValid and kValidationUnmarked.
namespace watermark {

// Under way: a marked picture not settled yet; also the value before any picture.
inline constexpr int kValidationUnderWay = 0;
// A marked picture whose expected marks were all confirmed or waived.
inline constexpr int kValidationValid = 1;
// A checked block showed the wrong sign.
inline constexpr int kValidationMismatch = 2;
// An expected mark was never confirmed (also: the wrapper holds no decoder context).
inline constexpr int kValidationMarksMissing = 3;
// The stream carries no mark parameter: the picture is accepted without a check.
inline constexpr int kValidationUnmarked = 4;

constexpr bool isShownVerdict(int verdict) {
    return verdict == kValidationValid || verdict == kValidationUnmarked;
}

}  // namespace watermark
