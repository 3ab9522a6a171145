#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "watermark/MarkRules.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"
#include "watermark/ValidationResult.h"

namespace watermark {

// The mark validation of one H.264 decoder object. The packaged FFmpeg cannot be changed, so
// this validator reads each access unit beside it, with its own slice parser, and gives the
// verdict of the picture that the decoder decodes from the same bytes (ValidationResult.h).
//
// Call order, for each call of the decoder wrapper on one access unit (one thread, FFmpeg with
// thread_count 1 and send/receive):
//   1. scanAccessUnit(bytes) before avcodec_send_packet on the same bytes (units shorter than
//      kShortestDecodedUnit are neither decoded nor scanned);
//   2. settle() only when FFmpeg accepted the packet;
//   3. validationResult(): the verdict of the picture that call decoded.
// A reopened decoder takes a fresh validator; flushing the decoder changes nothing here.
//
// What packaged FFmpeg does not let us match (each reason is traced once per validator):
//   - In decoding mode 2 a skipped P macroblock should be predicted from the last active
//     reference; FFmpeg predicts it from reference 0, so with several references the pixels
//     differ until the next IDR picture. The verdict is unaffected, skipped macroblocks being
//     waived.
//   - CABAC, MBAFF, slice-group, non-4:2:0 and deeper than 8-bit slices are not parsed: a marked
//     picture made of them keeps its grid pending and reports 3.
//
// Not thread-safe: one decoder thread uses it. Owns its map, buffers and parameter sets.
class H264MarkValidator {
public:
    static constexpr std::size_t kShortestDecodedUnit = 20;

    H264MarkValidator() = default;
    H264MarkValidator(const H264MarkValidator&) = delete;
    H264MarkValidator& operator=(const H264MarkValidator&) = delete;

    // Sets ZELTA_Decoding_Mode and WM_step; a later NAL unit of type 25 replaces WM_step.
    void setDecodeMode(int nMode, int nMark);
    // Reads the access unit's NAL units in order: parameter sets, mark parameters, slices.
    void scanAccessUnit(std::span<const std::uint8_t> bytes);
    // The end of the picture the last scanned unit decoded: a result of 0 becomes 1 or 3. When
    // that unit's slices all had headers this parser cannot read, the result is 3 for a marked
    // stream and 4 for an unmarked one. Does nothing when that unit held no slice.
    void settle();
    // WM_result: 0 before any picture, otherwise the verdict of the last picture.
    int validationResult() const { return _rules.result(); }

    int decodingMode() const { return _ZELTA_Decoding_Mode; }
    int markParameter() const { return _WM_step; }
    const MarkRules& rules() const { return _rules; }
    // Heap and object bytes this validator holds.
    std::size_t bytesHeld() const;

private:
    enum Limitation : unsigned {
        kSkipReference = 1u << 0,
        kCabac = 1u << 1,
        kMbaff = 1u << 2,
        kSliceGroups = 1u << 3,
        kFormat = 1u << 4,
    };

    void handleUnit(const NalUnit& unit);
    void handleSlice(const NalUnit& unit);
    void noteOnce(Limitation limitation);

    int _ZELTA_Decoding_Mode = 0;
    int _WM_step = 0;
    MarkRules _rules;
    NalUnitSplitter _splitter;
    ParameterSetStore _sets;
    SliceDataParser<RbspReader> _parser;
    bool _sliceInUnit = false;        // the last scanned unit started a picture
    bool _unreadSliceInUnit = false;  // it held a slice whose header could not be read
    std::uint32_t _pictureWidth = 0;
    std::uint32_t _pictureHeight = 0;
    unsigned _noted = 0;
};

}  // namespace watermark
