#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "watermark/SliceDataParser.h"
#include "watermark/SyntaxTypes.h"
#include "watermark/WindowReader.h"

namespace watermark {

// Answers of the watermark detector.
inline constexpr int kDetectNotChecked = 0;     // mark parameter 0: nothing checked
inline constexpr int kDetectValid = 1;          // no checked grid macroblock has a wrong sign
inline constexpr int kDetectMismatch = 2;       // at least one has
inline constexpr int kDetectNoData = 3;         // no data, no decisive slice, or the parse failed
inline constexpr int kDetectNotBaseline = 4;    // a sequence parameter set other than Baseline
inline constexpr int kDetectNoSequenceSet = 5;  // a slice before any sequence parameter set

// The watermark detector's parser and its state: the item log (1,000,000 items, 8,000,000
// bytes), the last sequence and picture parameter sets (one record each, whatever their ids),
// and the macroblock records of the current slice.
//
// detect() examines the first decisive picture of the data: the slices with slice_type 7 (I) or
// 5 (P) of one picture, each parsed from its first_mb_in_slice to its own end with the standard
// neighbour availability. It answers once the picture's last slice in the data is read. Parse
// trouble is reported only by fixed texts on standard output. Not thread-safe; the process-wide
// detector (WatermarkDetector.h) serialises its callers.
class ParsingData final : private IParameterSets {
public:
    static constexpr std::size_t kItemCapacity = 1000000;

    ParsingData();
    ParsingData(const ParsingData&) = delete;
    ParsingData& operator=(const ParsingData&) = delete;

    DetectorItem* itemLog() { return _items.get(); }
    std::size_t itemCount() const { return _reader.itemCount(); }

    // mark: the stream's mark parameter, 0..7.
    int detect(std::span<const std::uint8_t> data, int mark);

private:
    // What the decision needs of one macroblock of the current slice.
    struct MacroblockRecord {
        std::uint32_t codedMbType;
        bool inter;
        std::int8_t markFlag;  // the first sign flag of the block the decision takes; -1: none
    };
    class RecordListener;

    const SequenceParameterSet* sequenceSet(std::uint32_t) const override { return _sps ? &*_sps : nullptr; }
    const PictureParameterSet* pictureSet(std::uint32_t) const override { return _pps ? &*_pps : nullptr; }

    // Mismatches among the grid macroblocks the slice covered.
    int countMismatches(const SliceHeader& header, std::uint32_t macroblocks, int mark) const;

    std::unique_ptr<DetectorItem[]> _items;
    WindowReader _reader;
    std::optional<SequenceParameterSet> _sps;
    std::optional<PictureParameterSet> _pps;
    std::vector<MacroblockRecord> _records;  // one per macroblock of the last sequence set
    SliceDataParser<WindowReader> _parser;
};

}  // namespace watermark
