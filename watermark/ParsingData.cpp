/*
 * Decides whether the first picture made of slice_type 5 or 7 slices has the signs expected for a
 * mark. detect() walks the NAL units, keeps the last sequence and picture sets, and parses each
 * decisive slice with a RecordListener, which notes one sign flag per macroblock in _records.
 * countMismatches() then compares these flags with the expected signs on the grid, and the sum
 * over the picture's slices gives the answer. Parameter sets and records outlive a call, so a
 * later call may start with a slice.
 */
#include "watermark/ParsingData.h"

#include <cstdio>

#include "watermark/HeaderParser.h"
#include "watermark/MarkConstants.h"

namespace watermark {

namespace {

constexpr std::uint32_t kBaselineProfile = 66;
constexpr std::uint32_t kDecisiveP = 5;  // slice_type 5: P, all slices of the picture P
constexpr std::uint32_t kDecisiveI = 7;  // slice_type 7: I, all slices of the picture I
// More memory management operations than the detector's slice record holds.
constexpr std::uint32_t kMaxDetectorMemoryOperations = 3;

// NAL unit types that begin a new access unit, and so end the picture being examined.
bool beginsAccessUnit(std::uint32_t type) {
    // Slices (types 1 and 5) fall outside both ranges, so further slices of the decided picture
    // are still read; a sequence set (7) or picture set (8) ends it.
    return (type >= 6 && type <= 11) || (type >= 14 && type <= 18);
}

}  // namespace

// Keeps, per macroblock of the slice, the block the decision takes: for inter macroblocks the
// first luma 4x4 block in decoding order that can carry a mark, for the others the designated
// block when it can. An Intra 16x16 macroblock has no luma 4x4 block, so none is taken. An
// I_PCM macroblock ends the parse.
class ParsingData::RecordListener {
public:
    RecordListener(std::vector<MacroblockRecord>& records, bool intraSlice)
        : _records(records), _intraSlice(intraSlice) {}

    void onMacroblock(const MacroblockEvent& event) {
        if (event.kind == MacroblockKind::IntraPcm) {
            std::fputs("What is this ? ... assert_1..ParsingData\n", stdout);
            _stop = true;
        }
        _current = &_records[event.address];
        *_current = MacroblockRecord{event.codedMbType, !_intraSlice && event.codedMbType < 5, -1};
    }
    void onSkip(std::uint32_t address, std::uint32_t, std::uint32_t) {
        _records[address] = MacroblockRecord{0, false, -1};
        _current = nullptr;
    }
    void onUncodedQuadrant(int) {}
    void onResidualBlock(const ResidualBlockEvent& block) {
        if (_current == nullptr || block.category != BlockCategory::Luma4x4 || _current->markFlag >= 0) {
            return;
        }
        if (!canCarryMark(block.totalCoeff, block.trailingOnes, block.totalZeros)) {
            return;
        }
        if (_current->inter || block.n == kDesignatedBlock) {
            _current->markFlag = block.firstSignFlag;
        }
    }
    bool stopRequested() const { return _stop; }

private:
    std::vector<MacroblockRecord>& _records;
    bool _intraSlice;
    MacroblockRecord* _current = nullptr;
    bool _stop = false;
};

// _items is declared before _reader, so the array exists when the reader gets its pointer.
ParsingData::ParsingData()
    : _items(std::make_unique<DetectorItem[]>(kItemCapacity)), _reader(_items.get(), kItemCapacity) {}

int ParsingData::countMismatches(const SliceHeader& header, std::uint32_t macroblocks, int mark) const {
    const std::uint32_t width = header.sps->widthInMbs;
    const std::uint32_t height = header.sps->heightInMapUnits;
    const bool intraSlice = header.kind == SliceKind::I;
    int mismatches = 0;
    // The count includes skipped macroblocks, so the range ends where the slice did; records
    // outside it may stem from earlier slices. With a width of 20, a first address of 45 and 3
    // macroblocks, this visits columns 5 to 7 of row 2.
    for (std::uint32_t address = header.firstMbInSlice; address < header.firstMbInSlice + macroblocks;
         ++address) {
        const std::uint32_t x = address % width;
        const std::uint32_t y = address / width;
        const bool onGrid =
            intraSlice ? isOnIGrid(x, y, width, height) : isOnPGrid(mark, x, y, width, height);
        const MacroblockRecord& record = _records[address];
        // A macroblock without a usable block counts as neither right nor wrong, so a picture with
        // none at all still answers kDetectValid for a nonzero mark.
        if (!onGrid || record.markFlag < 0) {
            continue;
        }
        const int expected = intraSlice ? expectedSignInI(x) : expectedSignInP(mark, x);
        if (markSign(record.markFlag) != expected) {
            ++mismatches;
        }
    }
    return mismatches;
}

int ParsingData::detect(std::span<const std::uint8_t> data, int mark) {
    _reader.clearError();
    if (data.empty()) {
        return kDetectNoData;
    }
    _reader.start(data.data(), data.size());
    bool decided = false;
    std::uint32_t decidedType = 0;
    int mismatches = 0;
    // A mark of 0 changes only this answer: the slices are parsed all the same, and a failure is
    // still reported.
    const auto answer = [&] {
        return mark == 0 ? kDetectNotChecked : (mismatches > 0 ? kDetectMismatch : kDetectValid);
    };
    while (true) {
        if (!_reader.findStartCode()) {
            if (decided) {
                return answer();
            }
            std::fputs("The end of file ... \n", stdout);
            return kDetectNoData;
        }
        _reader.readBits(1);  // forbidden_zero_bit
        const auto refIdc = static_cast<std::uint8_t>(_reader.readBits(2));
        const auto type = static_cast<std::uint8_t>(_reader.readBits(5));
        if (_reader.failed()) {
            return decided ? answer() : kDetectNoData;
        }
        if (decided && beginsAccessUnit(type)) {
            return answer();
        }
        switch (type) {
            case kNalSequenceParameterSet: {
                _reader.beginUnit();
                SequenceParameterSet sps;
                const bool read = parseSequenceParameterSet(_reader, sps);
                // The profile is judged before the parse result, so another profile answers
                // kDetectNotBaseline even if the rest of the set is broken. A profile of 0 with a
                // failed reader counts as a failed read and goes on to kDetectNoData.
                if (sps.profileIdc != kBaselineProfile && !(sps.profileIdc == 0 && _reader.failed())) {
                    return kDetectNotBaseline;
                }
                if (!read) {
                    return kDetectNoData;  // also a picture beyond the size bound
                }
                _sps = sps;
                // One record per macroblock of the whole frame, since the listener indexes by
                // address without a check.
                _records.assign(std::size_t{sps.widthInMbs} * sps.frameHeightInMbs(),
                                MacroblockRecord{0, false, -1});
                break;
            }
            case kNalPictureParameterSet: {
                _reader.beginUnit();
                PictureParameterSet pps;
                if (!parsePictureParameterSet(_reader, *this, pps)) {
                    return kDetectNoData;
                }
                _pps = pps;
                break;
            }
            case kNalSlice:
            case kNalIdrSlice: {
                if (!_sps) {
                    return kDetectNoSequenceSet;
                }
                if (!_pps) {
                    return kDetectNoData;
                }
                _reader.resetItems();
                _reader.beginUnit();
                SliceHeader header;
                if (!parseSliceHeader(_reader, NalHeader{refIdc, type}, *this, header) ||
                    header.memoryOperations > kMaxDetectorMemoryOperations) {
                    return kDetectNoData;
                }
                const bool decisive = header.sliceType == kDecisiveP || header.sliceType == kDecisiveI;
                // The picture ends at a slice that starts at macroblock 0, has another slice_type
                // or is not decisive. After a type 5 slice, another type 5 slice starting at 40
                // adds to the count, while one starting at 0 ends the search before its data is
                // read.
                if (decided && (!decisive || header.firstMbInSlice == 0 || header.sliceType != decidedType)) {
                    return answer();
                }
                if (!decisive) {
                    break;
                }
                decided = true;
                decidedType = header.sliceType;
                if (!SliceDataParser<WindowReader>::supports(header)) {
                    return kDetectNoData;
                }
                RecordListener listener(_records, header.kind == SliceKind::I);
                const SliceDataResult result = _parser.parse(_reader, header, listener);
                // One unreadable slice voids the whole answer, including mismatches already
                // counted in earlier slices.
                if (result.status != SliceDataStatus::Complete || _reader.failed() ||
                    _reader.itemsOverflowed()) {
                    return kDetectNoData;
                }
                mismatches += countMismatches(header, result.macroblocks, mark);
                break;
            }
            default:
                break;  // type 25 included: the caller passes the mark parameter
        }
    }
}

}  // namespace watermark
