/*
 * Rewrites an Annex B stream so that chosen sign bits in its slices carry a mark, and keeps one
 * row per picture for the CSV. markStream splits the stream into access units, handleAccessUnit
 * passes parameter sets through and sends slices to handleSlice, and the parser there calls a
 * Listener that picks blocks and queues bit flips. The Listener also feeds _shadow and _records
 * with the signs as written, so the verdicts describe the output. finishPicture must close a
 * picture before the next one reuses _row, _records and _shadow. pcmPicture builds a stream and
 * its row without parsing.
 */
#include "tools/h264mark/Marker.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Exception.h"
#include "tools/h264kit/AccessUnits.h"
#include "tools/h264kit/BitWriter.h"
#include "watermark/HeaderParser.h"
#include "watermark/MarkConstants.h"
#include "watermark/NalUnits.h"

namespace h264mark {

using namespace watermark;

namespace {

// RBSP bytes 0..4 of our type-25 units; byte 5 carries the parameter in bits 0x70 and the
// rbsp_stop_one_bit in bit 0x08.
constexpr std::uint8_t kMarkUnitHeader = 0x79;  // nal_ref_idc 3, nal_unit_type 25
constexpr std::uint8_t kMarkUnitPayload[5] = {'W', 'M', 'A', 'R', 'K'};

[[noreturn]] void fail(const std::string& message) {
    throw foundation::Exception("MarkerException", 0, message);
}

// Where slice_type stands in a slice header.
class SliceTypeField final : public IFieldSink {
public:
    void field(const FieldName& name, std::size_t bitOffset, std::size_t bitCount, std::int64_t) override {
        if (std::string_view(name.base) == "slice_type") {
            offset = bitOffset;
            length = bitCount;
        }
    }
    std::size_t offset = 0;
    std::size_t length = 0;
};

}  // namespace

// Parser callbacks for one slice. Each event goes on to the marker's _shadow, in the parser's
// order, while the macroblock callbacks set the state (_index, _onGrid, _chosen, _record) that
// onResidualBlock relies on for the blocks that follow. It changes no bits itself: _flips collects
// them for handleSlice.
class Marker::Listener {
public:
    Listener(Marker& marker, const SliceHeader& header, bool marking, std::vector<Flip>& flips)
        : _marker(marker),
          _width(header.sps->widthInMbs),
          _height(header.sps->heightInMapUnits),
          _intra(header.kind == SliceKind::I),
          _marking(marking),
          _flips(flips) {
        const MarkerOptions::Tamper* tamper = marker.tamperFor(marker._picture);
        // A picture has one Listener per slice, so a tamper that an earlier slice has made must
        // not start again. The start is a raster address: at width 20, x 3 and y 2 give 43.
        if (tamper != nullptr && marker._tampersDone.count(marker._picture) == 0) {
            _tamperFrom = static_cast<std::int64_t>(tamper->y) * _width + tamper->x;
        }
    }

    void onMacroblock(const MacroblockEvent& event) {
        _marker._shadow.onMacroblock(event);
        _x = event.x;
        _index = event.y * _width + event.x;
        _chosen = false;
        _inter = !_intra && event.codedMbType < 5;
        _onGrid = _intra ? isOnIGrid(event.x, event.y, _width, _height)
                         : isOnPGrid(_marker._mark, event.x, event.y, _width, _height);
        _record = &_marker._records[event.address];
        *_record = DetectorRecord{_inter, -1};
        if (event.kind == MacroblockKind::IntraPcm) {
            _marker._row.detectorParsed = false;  // the detector stops at I_PCM
        }
    }
    void onSkip(std::uint32_t address, std::uint32_t x, std::uint32_t y) {
        _marker._shadow.onSkip(address, x, y);
        _marker._records[address] = DetectorRecord{false, -1};
        _record = nullptr;
    }
    void onUncodedQuadrant(int quadrant) { _marker._shadow.onUncodedQuadrant(quadrant); }
    void onResidualBlock(const ResidualBlockEvent& block) {
        ResidualBlockEvent written = block;
        const bool carries = block.category == BlockCategory::Luma4x4 &&
                             canCarryMark(block.totalCoeff, block.trailingOnes, block.totalZeros);
        // Inter macroblocks take the first luma block that can carry a mark, others just the
        // designated one; _chosen stops a second block of the same macroblock.
        if (carries && _marking && _onGrid && !_chosen && (_inter || block.n == kDesignatedBlock)) {
            _chosen = true;
            const int expected = _intra ? expectedSignInI(_x) : expectedSignInP(_marker._mark, _x);
            int flag = signFlagFor(expected);
            // A non-zero map entry is a macroblock the shadow still has pending, so this is read
            // before the shadow gets the block below.
            const bool examined = _marker._shadow.map()[_index] != 0;
            if (_tamperFrom >= 0 && _index >= _tamperFrom && examined) {
                flag = 1 - flag;
                // -1 ends the search in this slice; the entry in _tampersDone ends it for later
                // slices and tells finishPicture that the tamper was made.
                _tamperFrom = -1;
                _marker._tampersDone.insert(_marker._picture);
                ++_marker._row.tampered;
                _marker._row.tamperedMb = _index;
            }
            // Queued even when the sign is already right: a Flip holds the value to write, not a
            // toggle. marked counts these, rewritten those that differ.
            _flips.push_back(Flip{block.firstSignBit, flag});
            ++_marker._row.marked;
            if (flag != block.firstSignFlag) {
                ++_marker._row.rewritten;
            }
            written.firstSignFlag = static_cast<std::int8_t>(flag);
        }
        _marker._shadow.onResidualBlock(written);
        if (carries && _record != nullptr && _record->flag < 0 &&
            (_record->inter || block.n == kDesignatedBlock)) {
            _record->flag = written.firstSignFlag;
        }
    }
    bool stopRequested() const { return false; }

private:
    Marker& _marker;
    std::uint32_t _width;
    std::uint32_t _height;
    bool _intra;
    bool _marking;
    std::vector<Flip>& _flips;
    std::int64_t _tamperFrom = -1;
    std::uint32_t _x = 0;
    std::int64_t _index = 0;
    bool _chosen = false;
    bool _inter = false;
    bool _onGrid = false;
    DetectorRecord* _record = nullptr;
};

Marker::Marker(MarkerOptions options) : _options(std::move(options)), _mark(_options.mark.value_or(0)) {}

const MarkerOptions::Tamper* Marker::tamperFor(int picture) const {
    for (const auto& tamper : _options.tampers) {
        if (tamper.picture == picture) {
            return &tamper;
        }
    }
    return nullptr;
}

void Marker::appendMarkParameter(std::vector<std::uint8_t>& out, int mark) const {
    std::uint8_t rbsp[6];
    std::copy(std::begin(kMarkUnitPayload), std::end(kMarkUnitPayload), rbsp);
    rbsp[5] = static_cast<std::uint8_t>(((mark & 7) << 4) | 0x08);
    h264kit::appendNalUnit(out, kMarkUnitHeader, rbsp);
}

void Marker::appendUnit(std::vector<std::uint8_t>& out, const NalUnit& unit) const {
    std::size_t length = unit.raw.size();
    while (length > 1 && unit.raw[length - 1] == 0) {
        --length;  // the zero byte of the next 4-byte start code
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.raw.begin(), unit.raw.begin() + static_cast<std::ptrdiff_t>(length));
}

std::vector<std::uint8_t> Marker::markStream(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> out;
    out.reserve(stream.size() + stream.size() / 16 + 64);
    for (const auto accessUnit : h264kit::splitAccessUnits(stream)) {
        handleAccessUnit(accessUnit, out);
    }
    // The last picture has no following access unit to close it.
    finishPicture();
    return out;
}

void Marker::handleAccessUnit(std::span<const std::uint8_t> accessUnit, std::vector<std::uint8_t>& out) {
    finishPicture();
    const std::vector<std::uint8_t> types = h264kit::nalTypes(accessUnit);
    if (std::any_of(types.begin(), types.end(), [](std::uint8_t type) { return type == 1 || type == 5; })) {
        ++_picture;
        // Slice 0 switches take effect here, ahead of appendMarkParameter, so the unit written
        // before this access unit already carries the new mark. handleSlice does the later slices.
        for (const auto& change : _options.switches) {
            if (change.picture == _picture && change.slice == 0) {
                _mark = change.mark;
            }
        }
    }
    if (_options.mark) {
        appendMarkParameter(out, _mark);
    }
    NalUnitSplitter splitter;
    int slice = 0;
    splitter.split(accessUnit, [&](const NalUnit& unit) {
        switch (unit.header.type) {
            case kNalSequenceParameterSet:
                // Stored as it came in even when noSps or profile77 alters the output, because
                // slice headers are parsed against it.
                _sets.storeSequenceSet(unit);
                if (!_options.noSps) {
                    const std::size_t start = out.size();
                    appendUnit(out, unit);
                    if (_options.profile77) {
                        out[start + 5] = 77;  // profile_idc, the byte after the header
                    }
                }
                break;
            case kNalPictureParameterSet:
                _sets.storePictureSet(unit);
                appendUnit(out, unit);
                break;
            case kNalMarkParameter:
                break;  // ours replace any the input carries
            case kNalSlice:
            case kNalIdrSlice:
                handleSlice(unit, slice, slice == 0, out);
                // Dropped slices are counted too, so slice numbers in the options refer to the
                // input.
                ++slice;
                break;
            default:
                appendUnit(out, unit);
                break;
        }
    });
}

void Marker::handleSlice(const NalUnit& unit, int slice, bool firstInUnit, std::vector<std::uint8_t>& out) {
    // Runs before the drop test, so a switch set on a dropped slice still takes effect.
    if (slice > 0) {
        for (const auto& change : _options.switches) {
            if (change.picture == _picture && change.slice == slice) {
                _mark = change.mark;
                appendMarkParameter(out, _mark);
            }
        }
    }
    if (_options.droppedSlices.count({_picture, slice}) != 0) {
        return;
    }
    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
    SliceTypeField typeField;
    SliceHeader header;
    if (!parseSliceHeader(reader, unit.header, _sets, header, &typeField)) {
        fail("picture " + std::to_string(_picture) + " slice " + std::to_string(slice) +
             ": unreadable header");
    }
    const std::uint32_t width = header.sps->widthInMbs;
    const std::uint32_t frameHeight = header.sps->frameHeightInMbs();
    // With slice 0 dropped, the first slice kept finds no open picture and starts it.
    // finishPicture must come first, since everything below overwrites the state it reads.
    if (!_pictureOpen || firstInUnit || header.firstMbInSlice == 0) {
        finishPicture();
        _shadow.beginPicture(header.kind, _mark, width, frameHeight, header.sps->heightInMapUnits);
        _row = PictureRow{};
        _row.picture = _picture;
        _row.type = sliceKindLetter(header.kind);
        _row.grid = static_cast<int>(std::count_if(_shadow.map().begin(), _shadow.map().end(),
                                                   [](std::uint8_t pending) { return pending != 0; }));
        _row.leftAlone = _options.leftAlone.count(_picture) != 0;
        // slice_type 5 and 7 promise that the whole picture is P or I; with sliceType2 a 7 goes
        // out as 2 and loses that promise.
        _row.decisive = header.sliceType == 5 || (header.sliceType == 7 && !_options.sliceType2);
        _row.mark = _mark;
        _records.assign(std::size_t{width} * frameHeight, DetectorRecord{false, -1});
        _pictureOpen = true;
    }
    ++_row.slices;
    _shadow.beginSlice(header.kind, _mark);

    // Edits go to a copy, since the reader still parses unit.rbsp.
    std::vector<std::uint8_t> rbsp(unit.rbsp.begin(),
                                   unit.rbsp.begin() + static_cast<std::ptrdiff_t>(unit.rbspLength));
    const bool parsable = (header.kind == SliceKind::I || header.kind == SliceKind::P) &&
                          SliceDataParser<RbspReader>::supports(header);
    if (parsable) {
        std::vector<Flip> flips;
        Listener listener(*this, header, isMarkedParameter(_mark) && !_row.leftAlone, flips);
        const SliceDataResult result = _parser.parse(reader, header, listener);
        if (result.status != SliceDataStatus::Complete) {
            fail("picture " + std::to_string(_picture) + " slice " + std::to_string(slice) +
                 ": slice data does not parse");
        }
        // Must precede the slice_type rewrite: flip.bit counts in the input's layout, which that
        // rewrite shifts.
        for (const Flip& flip : flips) {
            h264kit::setBit(rbsp, flip.bit, flip.flag != 0);
        }
        const bool intra = header.kind == SliceKind::I;
        // Compared per slice, because a switch may change _mark before the next one. Address 43 at
        // width 20 is x 3, y 2; a record without a sign (flag -1) is passed over, a tampered one
        // counts as a mismatch.
        for (std::uint32_t address = header.firstMbInSlice;
             address < header.firstMbInSlice + result.macroblocks; ++address) {
            const std::uint32_t x = address % width;
            const std::uint32_t y = address / width;
            const bool onGrid = intra ? isOnIGrid(x, y, width, header.sps->heightInMapUnits)
                                      : isOnPGrid(_mark, x, y, width, header.sps->heightInMapUnits);
            const DetectorRecord& record = _records[address];
            if (isMarkedParameter(_mark) && onGrid && record.flag >= 0 &&
                markSign(record.flag) != (intra ? expectedSignInI(x) : expectedSignInP(_mark, x))) {
                ++_row.detectorMismatches;
            }
        }
    } else {
        _row.detectorParsed = false;
    }
    if (_options.sliceType2 && header.sliceType == 7) {
        // slice_type 7 takes 7 bits (0001000) and 2 takes 3 (011), so all that follows moves 4
        // bits towards the start and the slice has to be copied bit by bit around the field.
        h264kit::BitWriter writer;
        writer.copyBits(rbsp, 0, typeField.offset);
        writer.ue(2);
        const std::size_t after = typeField.offset + typeField.length;
        writer.copyBits(rbsp, after, unit.rbspBits - after);
        writer.trailingBits();
        rbsp = writer.bytes();
    }
    // Escaped anew, because a changed bit can create or remove a byte pattern that needs escaping.
    // raw[0] keeps the input's nal_ref_idc and type.
    h264kit::appendNalUnit(out, unit.raw[0], rbsp);
}

// Does nothing when no picture is open, so callers may call it at every boundary. The shadow has
// to settle before its result is read, and a tamper that met no fitting block fails here, once the
// picture's slices have been seen.
void Marker::finishPicture() {
    if (!_pictureOpen) {
        return;
    }
    _shadow.settle();
    _row.verdict = _shadow.result();
    _rows.push_back(_row);
    _pictureOpen = false;
    if (tamperFor(_row.picture) != nullptr && _tampersDone.count(_row.picture) == 0) {
        fail("picture " + std::to_string(_row.picture) + ": no grid macroblock to tamper with");
    }
}

std::vector<std::uint8_t> Marker::pcmPicture(int width, int height) {
    if (width <= 0 || height <= 0 || width % 16 != 0 || height % 16 != 0) {
        fail("the picture size must be a positive multiple of 16");
    }
    const int columns = width / 16;
    const int rows = height / 16;
    std::vector<std::uint8_t> out;
    if (_options.mark) {
        appendMarkParameter(out, _mark);
    }
    h264kit::BitWriter sps;
    sps.bits(66, 8);    // profile_idc: Baseline
    sps.bits(0xC0, 8);  // constraint_set0_flag, constraint_set1_flag
    sps.bits(30, 8);    // level_idc
    sps.ue(0);          // seq_parameter_set_id
    sps.ue(0);          // log2_max_frame_num_minus4
    // Type 2 derives output order from frame_num, so the slice header below carries no picture
    // order field.
    sps.ue(2);          // pic_order_cnt_type
    sps.ue(1);          // max_num_ref_frames
    sps.flag(false);    // gaps_in_frame_num_value_allowed_flag
    // Both sizes are coded minus one: 320 x 240 gives 20 x 15 macroblocks, written as 19 and 14.
    sps.ue(static_cast<std::uint32_t>(columns - 1));
    sps.ue(static_cast<std::uint32_t>(rows - 1));
    sps.flag(true);   // frame_mbs_only_flag
    sps.flag(true);   // direct_8x8_inference_flag
    sps.flag(false);  // frame_cropping_flag
    sps.flag(false);  // vui_parameters_present_flag
    sps.trailingBits();
    h264kit::appendNalUnit(out, 0x67, sps.bytes());

    h264kit::BitWriter pps;
    pps.ue(0);  // pic_parameter_set_id
    pps.ue(0);  // seq_parameter_set_id
    // entropy_coding_mode_flag: 0 selects CAVLC, so mb_type below is an Exp-Golomb code.
    pps.flag(false);
    pps.flag(false);
    pps.ue(0);  // num_slice_groups_minus1
    pps.ue(0);
    pps.ue(0);
    pps.flag(false);
    pps.bits(0, 2);
    pps.se(0);  // pic_init_qp_minus26
    pps.se(0);
    pps.se(0);
    pps.flag(true);  // deblocking_filter_control_present_flag
    pps.flag(false);
    pps.flag(false);
    pps.trailingBits();
    h264kit::appendNalUnit(out, 0x68, pps.bytes());

    h264kit::BitWriter slice;
    slice.ue(0);        // first_mb_in_slice
    slice.ue(7);        // slice_type: I, all slices I
    slice.ue(0);        // pic_parameter_set_id
    // Four bits wide because log2_max_frame_num_minus4 is 0.
    slice.bits(0, 4);   // frame_num
    slice.ue(0);        // idr_pic_id
    slice.flag(false);  // no_output_of_prior_pics_flag
    slice.flag(false);  // long_term_reference_flag
    slice.se(0);        // slice_qp_delta
    slice.ue(1);        // disable_deblocking_filter_idc
    for (int mb = 0; mb < columns * rows; ++mb) {
        // I_PCM samples are whole bytes starting at a byte boundary: 256 luma, then 64 of each
        // chroma plane.
        slice.ue(25);  // I_PCM
        slice.alignWithZeros();
        for (int sample = 0; sample < 256; ++sample) {
            // Luma stays in 16 to 215 and chroma in 96 to 159, so no sample byte is zero and none
            // needs escaping.
            slice.bits(static_cast<std::uint32_t>(16 + (sample * 3 + mb * 29) % 200), 8);
        }
        for (int sample = 0; sample < 128; ++sample) {
            slice.bits(static_cast<std::uint32_t>(96 + (sample + mb * 7) % 64), 8);
        }
    }
    slice.trailingBits();
    h264kit::appendNalUnit(out, 0x65, slice.bytes());

    // Filled by hand since nothing is parsed: I_PCM has no coefficients and so no signs, which
    // leaves marks missing wherever the grid is not empty.
    PictureRow row;
    row.picture = 0;
    row.type = 'I';
    row.slices = 1;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            row.grid += isOnIGrid(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows))
                            ? 1
                            : 0;
        }
    }
    row.decisive = true;
    row.detectorParsed = false;
    row.mark = _mark;
    row.verdict = !isMarkedParameter(_mark) ? kValidationUnmarked
                  : row.grid > 0            ? kValidationMarksMissing
                                            : kValidationValid;
    _rows.push_back(row);
    return out;
}

std::string Marker::sidecar() const {
    std::string text =
        "picture,type,slices,grid,marked,rewritten,tampered,tampered_mb,left_alone,validator_mismatch,"
        "detector_mismatch,verdict,detect\n";
    for (const PictureRow& row : _rows) {
        std::string detect = "-";
        if (row.decisive) {
            // Tested in order: 3 for a picture the detector cannot parse, even an unmarked one, 0
            // for mark 0, 2 for a mismatch, 1 otherwise. row.mark is the mark in force when the
            // picture opened.
            detect = !row.detectorParsed ? "3" : row.mark == 0 ? "0" : row.detectorMismatches > 0 ? "2" : "1";
        }
        char line[160];
        std::snprintf(line, sizeof line, "%d,%c,%d,%d,%d,%d,%d,%lld,%d,%d,%d,%d,%s\n", row.picture, row.type,
                      row.slices, row.grid, row.marked, row.rewritten, row.tampered,
                      static_cast<long long>(row.tamperedMb), row.leftAlone ? 1 : 0,
                      row.verdict == kValidationMismatch ? 1 : 0, row.detectorMismatches > 0 ? 1 : 0,
                      row.verdict, detect.c_str());
        text += line;
    }
    return text;
}

}  // namespace h264mark
