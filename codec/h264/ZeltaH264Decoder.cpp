/*
 * Runs each access unit past the mark validator and through FFmpeg, and joins both answers in one
 * result. A unit is scanned before it is decoded, and settled only once FFmpeg has accepted it
 * with a slice inside. The verdict then follows a fixed rank: no context first, a refused slice
 * next, the validator's own answer last.
 */
#include "codec/h264/ZeltaH264Decoder.h"

#include <climits>
#include <cstring>

namespace codec::h264 {

// _make is declared before _validator, so it is already set when the validator is made from it.
ZeltaH264Decoder::ZeltaH264Decoder(MarkValidatorMaker make) : _make(make), _validator(_make()) {}

ZeltaH264Decoder::~ZeltaH264Decoder() = default;

bool ZeltaH264Decoder::open(int width, int height) {
    _width = width;
    _height = height;
    _decoder.close();
    _validator = _make();
    _validator->setDecodeMode(2, 0);
    _refused = false;
    return _decoder.open();
}

void ZeltaH264Decoder::close() {
    _decoder.close();
}

ZeltaH264Decoder::Result ZeltaH264Decoder::decode(std::span<const std::uint8_t> data,
                                                  std::span<std::uint8_t> out, int layout) {
    Result result;
    if (!_decoder.isOpen()) {
        result.validation = kNoContextResult;
        return result;
    }
    // The upper bound keeps the length within the int that consumed reports. A unit turned away
    // here leaves _refused as it was.
    if (data.size() < kShortestUnit || data.size() > static_cast<std::size_t>(INT_MAX)) {
        result.validation = validationResult();
        return result;
    }
    _validator->scanAccessUnit(data);
    const AvH264Decoder::Outcome outcome = _decoder.decode(data);
    // FFmpeg may refuse a unit of parameter sets alone, so a refusal counts only when a slice was
    // in it.
    const bool slice = holdsSlice(data);
    if (outcome.accepted && slice) {
        _validator->settle();
    }
    // The validator's verdict belongs to the last picture it settled: a slice FFmpeg refused
    // was never judged, so it cannot be called verified or tampered.
    _refused = !outcome.accepted && slice;
    result.validation = validationResult();
    if (!outcome.picture) {
        return result;
    }
    result.width = _decoder.width();
    result.height = _decoder.height();
    // An unknown layout skips the copy and still counts as consumed; only a failed copy leaves
    // consumed at 0.
    const bool known = layoutBytes(result.width, result.height, layout) > 0;
    if (!known || _decoder.copyPicture(layout, out)) {
        result.consumed = static_cast<int>(data.size());
    }
    return result;
}

bool ZeltaH264Decoder::copyPicture(std::span<std::uint8_t> out, int layout) const {
    return _decoder.copyPicture(layout, out);
}

void ZeltaH264Decoder::flush() {
    _decoder.flush();
}

int ZeltaH264Decoder::validationResult() const {
    if (!_decoder.isOpen())
        return kNoContextResult;
    return _refused ? kRefusedResult : _validator->validationResult();
}

bool holdsSlice(std::span<const std::uint8_t> unit) {
    const std::uint8_t* at = unit.data();
    const std::uint8_t* const end = unit.data() + unit.size();
    // A start code 00 00 01 followed by a header byte: look for the 01 behind two zeros.
    while (end - at >= 4) {
        // The search starts two bytes in and leaves out the last byte, so code[-2] and code[1]
        // stay inside the unit. In 00 00 01 65 only the third byte is searched, and 65 gives type
        // 5.
        const void* one = std::memchr(at + 2, 1, static_cast<std::size_t>(end - at - 3));
        if (one == nullptr) {
            return false;
        }
        const std::uint8_t* code = static_cast<const std::uint8_t*>(one);
        if (code[-1] == 0 && code[-2] == 0) {
            const unsigned type = code[1] & 0x1F;
            if (type == 1 || type == 5) {
                return true;
            }
        }
        // The next search begins two bytes after this, just past the 01 found, so the loop always
        // advances.
        at = code - 1;
    }
    return false;
}

}  // namespace codec::h264
