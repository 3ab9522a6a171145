#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "codec/h264/AvH264Decoder.h"
#include "codec/h264/MarkValidatorSeam.h"

namespace codec::h264 {

// The object behind a zelta_h264_decoder handle (zelta_h264_decoder.h): FFmpeg's H.264 decoder
// with the mark validation beside it. Each call decodes one access unit, copies the picture that
// comes out into the caller's buffer in a picture layout, and reports the validation result
// (watermark/ValidationResult.h) of the picture decoded: 1 and 4 mean show it.
//
// Owns its decoder and its validator; the validator is made afresh at every open (by `make`,
// which tests replace with a double). Not thread-safe: one thread uses an object at a time.
class ZeltaH264Decoder {
public:
    // The verdict reported without a decoder context (never opened, or the last open failed).
    static constexpr int kNoContextResult = 3;
    // The verdict of a unit with a slice FFmpeg refused: cannot be verified.
    static constexpr int kRefusedResult = 3;
    // Shorter access units are neither scanned nor decoded.
    static constexpr std::size_t kShortestUnit = 20;

    explicit ZeltaH264Decoder(MarkValidatorMaker make = &makeMarkValidator);
    virtual ~ZeltaH264Decoder();
    ZeltaH264Decoder(const ZeltaH264Decoder&) = delete;
    ZeltaH264Decoder& operator=(const ZeltaH264Decoder&) = delete;

    // Closes, opens a fresh decoder and a fresh validator in decoding mode 2 with mark parameter
    // 0. The size is only recorded: pictures have the size the stream gives them. False when the
    // decoder cannot be opened; the object then holds no context.
    bool open(int width, int height);
    void close();
    bool isOpen() const { return _decoder.isOpen(); }

    struct Result {
        int consumed = 0;    // the unit's length when a picture came out and was copied, else 0
        int validation = 0;  // the verdict after the call
        int width = 0;       // the size of the picture that came out in this call, else 0
        int height = 0;
    };
    // Decodes one access unit. Without a context: nothing, verdict 3. Below 20 bytes: nothing,
    // the verdict from before. A unit with a slice FFmpeg refuses: verdict 3, until the next
    // unit FFmpeg takes. Otherwise the validator scans the unit, FFmpeg decodes it, and a
    // picture is copied into out in the layout when it fits there; a picture that does not fit
    // is not copied (consumed 0, its size reported) and stays available to copyPicture. A layout
    // other than 0, 1 and 2 copies nothing and is answered as a copy.
    Result decode(std::span<const std::uint8_t> data, std::span<std::uint8_t> out, int layout);
    // Copies the picture of the last decode call that gave one; false when it does not fit.
    bool copyPicture(std::span<std::uint8_t> out, int layout) const;
    // Drops the pictures FFmpeg holds back. The validator, and so the mark parameter, stay.
    void flush();

    // The verdict as the last call reported it (3 without a context or after a refused slice).
    int validationResult() const;
    int openedWidth() const { return _width; }
    int openedHeight() const { return _height; }
    // The decoder, for callers that read more of the picture (Hi3511's identity check).
    const AvH264Decoder& decoder() const { return _decoder; }

private:
    MarkValidatorMaker _make;
    std::unique_ptr<IMarkValidator> _validator;
    AvH264Decoder _decoder;
    int _width = 0;
    int _height = 0;
    bool _refused = false;  // the last unit scanned held a slice FFmpeg refused
};

// Whether an access unit holds a slice (NAL unit type 1 or 5); stops at the first one.
bool holdsSlice(std::span<const std::uint8_t> unit);

}  // namespace codec::h264
