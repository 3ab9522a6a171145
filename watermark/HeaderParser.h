/*
 * Turns the bits of H.264 parameter sets and slice headers into plain records. Each parse function
 * wraps the caller's reader in a FieldReader, which reads one field, reports it and returns it.
 * Fields have to be read strictly in stream order, because earlier values decide whether later
 * fields are present and how many bits they take; fields nobody stores are still read to step over
 * them. The records build on one another: a picture set consults its sequence set, and a slice
 * header needs both, so sets must reach the IParameterSets lookup before the slices that name
 * them.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "watermark/SyntaxTypes.h"

// Readers of the sequence parameter set, the picture parameter set and the slice header
// (ITU-T H.264 7.3.2.1.1, 7.3.2.2, 7.3.3), one implementation for both bit readers (the
// decoder path's RbspReader and the detector's WindowReader). Each function answers false when
// the data runs out or a value breaks its bound; the record may then be partly filled and must
// not be used (the sequence set keeps profile_idc, which the detector judges on its own).
//
// Every field goes to the optional sink with its bit offset; field names are H.264's.
namespace watermark {

namespace detail {

// Couples reading with reporting, so the parse functions name a field once and the sink sees the
// same bits the record is filled from. It judges no values: a field is reported before its caller
// checks the bound, so the sink also receives the value that makes a parse fail.
template <class Reader>
class FieldReader {
public:
    FieldReader(Reader& reader, IFieldSink* sink) : _reader(reader), _sink(sink) {}

    // The position is taken before the read, since it is the field's offset and also the base from
    // which report() works out the length.
    std::uint32_t u(int bits, const FieldName& name) {
        const std::size_t at = _reader.position();
        const std::uint32_t value = _reader.readBits(bits);
        report(name, at, value);
        return value;
    }
    bool flag(const FieldName& name) { return u(1, name) != 0; }
    std::uint32_t ue(const FieldName& name) {
        const std::size_t at = _reader.position();
        const std::uint32_t value = _reader.readUe();
        report(name, at, value);
        return value;
    }
    std::int32_t se(const FieldName& name) {
        const std::size_t at = _reader.position();
        const std::int32_t value = _reader.readSe();
        report(name, at, value);
        return value;
    }
    bool failed() const { return _reader.failed(); }
    Reader& reader() { return _reader; }

private:
    // Must run after the read: the length is the distance the reader has moved since `at`, which
    // also gives the size of ue(v) and se(v) codes, known only once decoded. The 64-bit value
    // holds both unsigned and signed 32-bit fields unchanged.
    void report(const FieldName& name, std::size_t at, std::int64_t value) {
        if (_sink != nullptr) {
            _sink->field(name, at, _reader.position() - at, value);
        }
    }

    // Held by reference, so reads advance the caller's own reader; after a slice header it stands
    // at the slice data.
    Reader& _reader;
    IFieldSink* _sink;
};

// scaling_list(): the deltas are read and dropped.
template <class Reader>
bool skipScalingList(FieldReader<Reader>& in, int size) {
    // The scale has to be tracked although the list is dropped, because it decides where the list
    // ends. H.264 starts it at 8.
    int lastScale = 8;
    for (int j = 0; j < size; ++j) {
        const std::int32_t delta = in.se({"delta_scale", j});
        if (in.failed() || delta < -128 || delta > 127) {
            return false;
        }
        // Adding 256 keeps the sum positive before the modulo: lastScale is 1 to 255 here and
        // delta at least -128. From 8, a delta of -20 gives 244.
        const int nextScale = (lastScale + delta + 256) % 256;
        // A scale of 0 ends the deltas early, the remaining entries being implied. A first delta
        // of -8 gives (8 - 8 + 256) % 256 = 0, so the list takes a single code; reading on would
        // swallow the fields that follow it.
        if (nextScale == 0) {
            break;
        }
        lastScale = nextScale;
    }
    return true;
}

// Tells whether the sequence set carries the chroma format, bit depth and scaling matrix fields. A
// wrong answer shifts everything after them: chroma_format_idc would be taken for
// log2_max_frame_num_minus4, or the reverse.
inline bool isHighProfile(std::uint32_t profileIdc) {
    switch (profileIdc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// The smallest number of bits that can count `value` different things: 1 gives 0, 3 gives 2, 8
// gives 3. The shift is done in 64 bits so that the loop also ends for values above 2^31.
inline int ceilLog2(std::uint32_t value) {
    int bits = 0;
    while ((std::uint64_t{1} << bits) < value) {
        ++bits;
    }
    return bits;
}

}  // namespace detail

// Reads from the field after the NAL unit header up to vui_parameters_present_flag; the VUI
// itself is not read.
template <class Reader>
bool parseSequenceParameterSet(Reader& reader, SequenceParameterSet& sps, IFieldSink* sink = nullptr) {
    detail::FieldReader<Reader> in(reader, sink);
    // Clears what an earlier parse left in the record, so that fields absent from this stream keep
    // their defaults instead of stale values.
    sps = SequenceParameterSet{};
    sps.profileIdc = in.u(8, {"profile_idc"});
    static constexpr const char* kConstraintNames[] = {"constraint_set0_flag", "constraint_set1_flag",
                                                       "constraint_set2_flag", "constraint_set3_flag",
                                                       "constraint_set4_flag", "constraint_set5_flag"};
    // Shifts the flags in first to last; with the two reserved bits added below,
    // constraint_set0_flag ends in bit 7 and constraint_set5_flag in bit 2. Flags 0 and 1 alone
    // give 0xC0.
    for (const char* name : kConstraintNames) {
        sps.constraintFlags = (sps.constraintFlags << 1) | in.u(1, {name});
    }
    sps.constraintFlags = (sps.constraintFlags << 2) | in.u(2, {"reserved_zero_2bits"});
    sps.levelIdc = in.u(8, {"level_idc"});
    sps.id = in.ue({"seq_parameter_set_id"});
    if (in.failed() || sps.id >= kMaxSequenceParameterSets) {
        return false;
    }
    if (detail::isHighProfile(sps.profileIdc)) {
        sps.chromaFormatIdc = in.ue({"chroma_format_idc"});
        // Several bounds are tested without failed(). This relies on a failure staying set in the
        // reader: a failed read whose value happens to pass is caught by a later check, at the
        // latest by the return statement.
        if (sps.chromaFormatIdc > 3) {
            return false;
        }
        // Present for 4:4:4 only. parseSliceHeader() reads a colour_plane_id when this flag is
        // set.
        if (sps.chromaFormatIdc == 3) {
            sps.separateColourPlane = in.flag({"separate_colour_plane_flag"});
        }
        const std::uint32_t lumaMinus8 = in.ue({"bit_depth_luma_minus8"});
        const std::uint32_t chromaMinus8 = in.ue({"bit_depth_chroma_minus8"});
        if (lumaMinus8 > 6 || chromaMinus8 > 6) {
            return false;
        }
        sps.bitDepthLuma = lumaMinus8 + 8;
        sps.bitDepthChroma = chromaMinus8 + 8;
        in.flag({"qpprime_y_zero_transform_bypass_flag"});
        if (in.flag({"seq_scaling_matrix_present_flag"})) {
            // Six 4x4 lists come first, then the 8x8 ones: two of them, or six for 4:4:4. That is
            // why index 6 switches the list size from 16 to 64 entries.
            const int lists = sps.chromaFormatIdc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                // The order of the operands matters: the list's deltas exist only when its flag is
                // 1, and an absent list takes just that one bit.
                if (in.flag({"seq_scaling_list_present_flag", i}) &&
                    !detail::skipScalingList(in, i < 6 ? 16 : 64)) {
                    return false;
                }
            }
        }
    }
    const std::uint32_t log2MaxFrameNumMinus4 = in.ue({"log2_max_frame_num_minus4"});
    // Limits frame_num to 16 bits (12 + 4), the width parseSliceHeader() later passes to u().
    if (log2MaxFrameNumMinus4 > 12) {
        return false;
    }
    sps.log2MaxFrameNum = log2MaxFrameNumMinus4 + 4;
    sps.picOrderCntType = in.ue({"pic_order_cnt_type"});
    if (sps.picOrderCntType > 2) {
        return false;
    }
    // Type 2 derives the picture order from frame_num and has no fields, so it needs no branch.
    if (sps.picOrderCntType == 0) {
        const std::uint32_t lsbMinus4 = in.ue({"log2_max_pic_order_cnt_lsb_minus4"});
        if (lsbMinus4 > 12) {
            return false;
        }
        sps.log2MaxPicOrderCntLsb = lsbMinus4 + 4;
    } else if (sps.picOrderCntType == 1) {
        sps.deltaPicOrderAlwaysZero = in.flag({"delta_pic_order_always_zero_flag"});
        in.se({"offset_for_non_ref_pic"});
        in.se({"offset_for_top_to_bottom_field"});
        const std::uint32_t cycle = in.ue({"num_ref_frames_in_pic_order_cnt_cycle"});
        // The count is checked before it drives the loop, so a damaged set cannot ask for more
        // than 255 offsets.
        if (in.failed() || cycle > 255) {
            return false;
        }
        for (std::uint32_t i = 0; i < cycle; ++i) {
            in.se({"offset_for_ref_frame", static_cast<int>(i)});
        }
    }
    sps.maxNumRefFrames = in.ue({"max_num_ref_frames"});
    if (sps.maxNumRefFrames > 16) {
        return false;
    }
    in.flag({"gaps_in_frame_num_allowed_flag"});
    const std::uint32_t widthMinus1 = in.ue({"pic_width_in_mbs_minus1"});
    const std::uint32_t heightMinus1 = in.ue({"pic_height_in_map_units_minus1"});
    // Each dimension is bounded on its own first, so that adding 1 cannot wrap and the area check
    // below works on sensible factors.
    if (in.failed() || widthMinus1 >= kMaxMacroblocks || heightMinus1 >= kMaxMacroblocks) {
        return false;
    }
    sps.widthInMbs = widthMinus1 + 1;
    sps.heightInMapUnits = heightMinus1 + 1;
    sps.frameMbsOnly = in.flag({"frame_mbs_only_flag"});
    if (!sps.frameMbsOnly) {
        sps.mbAdaptiveFrameField = in.flag({"mb_adaptive_frame_field_flag"});
    }
    // This has to wait for frame_mbs_only_flag, because a map unit covers two macroblock rows of
    // the frame when the flag is 0: 34 map units then mean 68 rows. The product is taken in 64
    // bits to rule out overflow.
    if (static_cast<std::uint64_t>(sps.widthInMbs) * sps.frameHeightInMbs() > kMaxMacroblocks) {
        return false;
    }
    sps.direct8x8Inference = in.flag({"direct_8x8_inference_flag"});
    if (in.flag({"frame_cropping_flag"})) {
        in.ue({"frame_crop_left_offset"});
        in.ue({"frame_crop_right_offset"});
        in.ue({"frame_crop_top_offset"});
        in.ue({"frame_crop_bottom_offset"});
    }
    sps.vuiPresent = in.flag({"vui_parameters_present_flag"});
    return !in.failed();
}

// Reads the whole picture parameter set, its tail after more_rbsp_data() included. The
// sequence set it names shapes the scaling lists; without it 4:2:0 is assumed.
template <class Reader>
bool parsePictureParameterSet(Reader& reader, const IParameterSets& sets, PictureParameterSet& pps,
                              IFieldSink* sink = nullptr) {
    detail::FieldReader<Reader> in(reader, sink);
    pps = PictureParameterSet{};
    pps.id = in.ue({"pic_parameter_set_id"});
    pps.spsId = in.ue({"seq_parameter_set_id"});
    if (in.failed() || pps.id >= kMaxPictureParameterSets || pps.spsId >= kMaxSequenceParameterSets) {
        return false;
    }
    // The lookup happens when the picture set is parsed, so the sequence set known at that moment
    // counts. The chroma format only affects how many scaling lists are read in the tail.
    const SequenceParameterSet* sps = sets.sequenceSet(pps.spsId);
    const std::uint32_t chromaFormatIdc = sps != nullptr ? sps->chromaFormatIdc : 1;
    pps.entropyCodingMode = in.flag({"entropy_coding_mode_flag"});
    pps.bottomFieldPicOrderInFramePresent = in.flag({"bottom_field_pic_order_in_frame_present_flag"});
    const std::uint32_t groupsMinus1 = in.ue({"num_slice_groups_minus1"});
    if (in.failed() || groupsMinus1 > 7) {
        return false;
    }
    pps.numSliceGroups = groupsMinus1 + 1;
    if (groupsMinus1 > 0) {
        pps.sliceGroupMapType = in.ue({"slice_group_map_type"});
        if (in.failed() || pps.sliceGroupMapType > 6) {
            return false;
        }
        // Types 1 falls through without reading anything, as its pattern follows from the number
        // of groups alone.
        if (pps.sliceGroupMapType == 0) {
            for (std::uint32_t group = 0; group <= groupsMinus1; ++group) {
                in.ue({"run_length_minus1", static_cast<int>(group)});
            }
        } else if (pps.sliceGroupMapType == 2) {
            // One rectangle fewer than there are groups: the last group takes what the rectangles
            // leave over. Type 0 above needs a run length for every group, hence its `<=`.
            for (std::uint32_t group = 0; group < groupsMinus1; ++group) {
                in.ue({"top_left", static_cast<int>(group)});
                in.ue({"bottom_right", static_cast<int>(group)});
            }
        } else if (pps.sliceGroupMapType >= 3 && pps.sliceGroupMapType <= 5) {
            in.flag({"slice_group_change_direction_flag"});
            const std::uint32_t rateMinus1 = in.ue({"slice_group_change_rate_minus1"});
            if (in.failed() || rateMinus1 >= kMaxMacroblocks) {
                return false;
            }
            pps.sliceGroupChangeRate = rateMinus1 + 1;
        } else if (pps.sliceGroupMapType == 6) {
            const std::uint32_t unitsMinus1 = in.ue({"pic_size_in_map_units_minus1"});
            if (in.failed() || unitsMinus1 >= kMaxMacroblocks) {
                return false;
            }
            // The width of a group id depends on the number of groups: 3 groups need 2 bits, 8
            // need 3.
            const int bits = detail::ceilLog2(pps.numSliceGroups);
            // The failure test stops a truncated set at once; otherwise the loop would go on for
            // as many map units as the set claims.
            for (std::uint32_t i = 0; i <= unitsMinus1 && !in.failed(); ++i) {
                in.u(bits, {"slice_group_id", static_cast<int>(i)});
            }
        }
    }
    const std::uint32_t l0Minus1 = in.ue({"num_ref_idx_l0_default_active_minus1"});
    const std::uint32_t l1Minus1 = in.ue({"num_ref_idx_l1_default_active_minus1"});
    if (in.failed() || l0Minus1 >= kMaxActiveReferences || l1Minus1 >= kMaxActiveReferences) {
        return false;
    }
    pps.numRefIdxL0DefaultActive = l0Minus1 + 1;
    pps.numRefIdxL1DefaultActive = l1Minus1 + 1;
    pps.weightedPred = in.flag({"weighted_pred_flag"});
    pps.weightedBipredIdc = in.u(2, {"weighted_bipred_idc"});
    const std::int32_t initQpMinus26 = in.se({"pic_init_qp_minus26"});
    in.se({"pic_init_qs_minus26"});
    pps.chromaQpIndexOffset = in.se({"chroma_qp_index_offset"});
    // weighted_bipred_idc 3 and initial QPs outside their range are decoded all the same: only
    // B slices look at the former, the slice's own QP is checked, and the QS serves SP and SI
    // slices alone. A set the decoder keeps must be kept here too.
    if (in.failed() || pps.chromaQpIndexOffset < -12 || pps.chromaQpIndexOffset > 12) {
        return false;
    }
    // Summed in 64 bits, because the offset has no bound here and could overflow an int.
    // parseSliceHeader() checks the final QP instead.
    pps.picInitQp = std::int64_t{26} + initQpMinus26;
    pps.deblockingFilterControlPresent = in.flag({"deblocking_filter_control_present_flag"});
    pps.constrainedIntraPred = in.flag({"constrained_intra_pred_flag"});
    pps.redundantPicCntPresent = in.flag({"redundant_pic_cnt_present_flag"});
    // The tail is optional: a set may end right after redundant_pic_cnt_present_flag, and only
    // moreRbspData() can tell that from a set that goes on. Without a tail, transform8x8Mode keeps
    // its default.
    if (!in.failed() && reader.moreRbspData()) {
        pps.transform8x8Mode = in.flag({"transform_8x8_mode_flag"});
        if (in.flag({"pic_scaling_matrix_present_flag"})) {
            // The 8x8 lists are present only with the 8x8 transform: 6 lists without it, 8 with
            // it, or 12 for 4:4:4. Hence transform_8x8_mode_flag must be read first.
            const int lists = 6 + (chromaFormatIdc != 3 ? 2 : 6) * (pps.transform8x8Mode ? 1 : 0);
            for (int i = 0; i < lists; ++i) {
                if (in.flag({"pic_scaling_list_present_flag", i}) &&
                    !detail::skipScalingList(in, i < 6 ? 16 : 64)) {
                    return false;
                }
            }
        }
        const std::int32_t second = in.se({"second_chroma_qp_index_offset"});
        if (second < -12 || second > 12) {
            return false;
        }
    }
    return !in.failed();
}

// Reads the slice header up to the slice data; header.dataOffset is where the data begins.
// The picture and sequence sets must be known to the lookup.
template <class Reader>
bool parseSliceHeader(Reader& reader, NalHeader nal, const IParameterSets& sets, SliceHeader& header,
                      IFieldSink* sink = nullptr) {
    detail::FieldReader<Reader> in(reader, sink);
    header = SliceHeader{};
    header.nal = nal;
    header.firstMbInSlice = in.ue({"first_mb_in_slice"});
    header.sliceType = in.ue({"slice_type"});
    if (in.failed() || header.sliceType > 9 || header.firstMbInSlice >= kMaxMacroblocks) {
        return false;
    }
    header.kind = static_cast<SliceKind>(header.sliceType % 5);
    const bool isI = header.kind == SliceKind::I || header.kind == SliceKind::SI;
    // An IDR picture may be predicted from no other picture, so a P, B or SP slice in one marks a
    // damaged header.
    if (header.idr() && !isI) {
        return false;
    }
    header.ppsId = in.ue({"pic_parameter_set_id"});
    if (in.failed() || header.ppsId >= kMaxPictureParameterSets) {
        return false;
    }
    // The header keeps pointers to the sets, not copies. They must stay valid and unchanged for as
    // long as the header is in use, slice data included.
    header.pps = sets.pictureSet(header.ppsId);
    if (header.pps == nullptr) {
        return false;
    }
    header.sps = sets.sequenceSet(header.pps->spsId);
    if (header.sps == nullptr) {
        return false;
    }
    const SequenceParameterSet& sps = *header.sps;
    const PictureParameterSet& pps = *header.pps;
    if (sps.separateColourPlane) {
        in.u(2, {"colour_plane_id"});
    }
    header.frameNum = in.u(static_cast<int>(sps.log2MaxFrameNum), {"frame_num"});
    // Streams of frames only carry no field flags; fieldPic and bottomField then keep their
    // defaults, and the conditions below treat the slice as a frame.
    if (!sps.frameMbsOnly) {
        header.fieldPic = in.flag({"field_pic_flag"});
        if (header.fieldPic) {
            header.bottomField = in.flag({"bottom_field_flag"});
        }
    }
    if (header.idr()) {
        in.ue({"idr_pic_id"});
    }
    if (sps.picOrderCntType == 0) {
        in.u(static_cast<int>(sps.log2MaxPicOrderCntLsb), {"pic_order_cnt_lsb"});
        // A second order count is sent only for a whole frame, which has a bottom field of its own
        // to place; a field picture has just the one.
        if (pps.bottomFieldPicOrderInFramePresent && !header.fieldPic) {
            in.se({"delta_pic_order_cnt_bottom"});
        }
    } else if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZero) {
        in.se({"delta_pic_order_cnt", 0});
        if (pps.bottomFieldPicOrderInFramePresent && !header.fieldPic) {
            in.se({"delta_pic_order_cnt", 1});
        }
    }
    if (pps.redundantPicCntPresent) {
        header.redundantPicCnt = in.ue({"redundant_pic_cnt"});
        if (header.redundantPicCnt > 127) {
            return false;
        }
    }
    if (header.kind == SliceKind::B) {
        in.flag({"direct_spatial_mv_pred_flag"});
    }
    if (header.kind == SliceKind::P || header.kind == SliceKind::SP || header.kind == SliceKind::B) {
        // The picture set's counts apply unless the slice overrides them. The override for list 1
        // is present in B slices only.
        header.numRefIdxL0Active = pps.numRefIdxL0DefaultActive;
        header.numRefIdxL1Active = pps.numRefIdxL1DefaultActive;
        if (in.flag({"num_ref_idx_active_override_flag"})) {
            header.numRefIdxL0Active = in.ue({"num_ref_idx_l0_active_minus1"}) + 1;
            if (header.kind == SliceKind::B) {
                header.numRefIdxL1Active = in.ue({"num_ref_idx_l1_active_minus1"}) + 1;
            }
        }
        // Checks inherited and overriding counts alike, before they size the weight table loops.
        // In P and SP slices the list 1 count is still the picture set's, already bounded there,
        // and is cleared afterwards.
        if (in.failed() || header.numRefIdxL0Active - 1 >= kMaxActiveReferences ||
            header.numRefIdxL1Active - 1 >= kMaxActiveReferences) {
            return false;
        }
        if (header.kind != SliceKind::B) {
            header.numRefIdxL1Active = 0;
        }
    }
    // ref_pic_list_modification()
    const int lists = header.kind == SliceKind::B ? 2 : (isI ? 0 : 1);
    for (int list = 0; list < lists; ++list) {
        if (in.flag(
                {list == 0 ? "ref_pic_list_modification_flag_l0" : "ref_pic_list_modification_flag_l1"})) {
            std::uint32_t operation = 0;
            int count = 0;
            do {
                operation = in.ue({"modification_of_pic_nums_idc"});
                // The count includes the closing 3, so at most kMaxActiveReferences modifications
                // pass. This bounds a loop whose end otherwise depends on the data alone.
                if (in.failed() || operation > 3 || ++count > static_cast<int>(kMaxActiveReferences) + 1) {
                    return false;
                }
                if (operation == 0 || operation == 1) {
                    in.ue({"abs_diff_pic_num_minus1"});
                } else if (operation == 2) {
                    in.ue({"long_term_pic_num"});
                }
            } while (operation != 3);
        }
    }
    // pred_weight_table()
    if ((pps.weightedPred && (header.kind == SliceKind::P || header.kind == SliceKind::SP)) ||
        (pps.weightedBipredIdc == 1 && header.kind == SliceKind::B)) {
        // Without chroma samples in the slice (monochrome, or colour planes coded separately) the
        // table has no chroma fields, and reading them would consume luma weights.
        const bool chroma = sps.chromaArrayType() != 0;
        if (in.ue({"luma_log2_weight_denom"}) > 7) {
            return false;
        }
        if (chroma && in.ue({"chroma_log2_weight_denom"}) > 7) {
            return false;
        }
        for (int list = 0; list < (header.kind == SliceKind::B ? 2 : 1); ++list) {
            const std::uint32_t count = list == 0 ? header.numRefIdxL0Active : header.numRefIdxL1Active;
            for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
                const int index = static_cast<int>(i);
                if (in.flag({list == 0 ? "luma_weight_l0_flag" : "luma_weight_l1_flag", index})) {
                    in.se({list == 0 ? "luma_weight_l0" : "luma_weight_l1", index});
                    in.se({list == 0 ? "luma_offset_l0" : "luma_offset_l1", index});
                }
                if (chroma &&
                    in.flag({list == 0 ? "chroma_weight_l0_flag" : "chroma_weight_l1_flag", index})) {
                    for (int j = 0; j < 2; ++j) {
                        in.se({list == 0 ? "chroma_weight_l0" : "chroma_weight_l1", index, j});
                        in.se({list == 0 ? "chroma_offset_l0" : "chroma_offset_l1", index, j});
                    }
                }
            }
        }
    }
    // dec_ref_pic_marking()
    if (nal.refIdc != 0) {
        if (header.idr()) {
            in.flag({"no_output_of_prior_pics_flag"});
            in.flag({"long_term_reference_flag"});
        } else if (in.flag({"adaptive_ref_pic_marking_mode_flag"})) {
            // Runs until operation 0. A failed read, an unknown operation or too many operations
            // end the parse, so damaged data cannot keep it going.
            while (true) {
                const std::uint32_t operation = in.ue({"memory_management_control_operation"});
                if (in.failed() || operation > 6) {
                    return false;
                }
                if (operation == 0) {
                    break;
                }
                if (++header.memoryOperations > kMaxMemoryOperations) {
                    return false;
                }
                // These tests are separate rather than a switch because operation 3 has two
                // operands, the picture number difference first and the long-term index second.
                // Operation 5 has none.
                if (operation == 1 || operation == 3) {
                    in.ue({"difference_of_pic_nums_minus1"});
                }
                if (operation == 2) {
                    in.ue({"long_term_pic_num"});
                }
                if (operation == 3 || operation == 6) {
                    in.ue({"long_term_frame_idx"});
                }
                if (operation == 4) {
                    in.ue({"max_long_term_frame_idx_plus1"});
                }
            }
        }
    }
    if (pps.entropyCodingMode && !isI && in.ue({"cabac_init_idc"}) > 2) {
        return false;
    }
    // The one place where the QP is bounded, since the picture set accepts any starting value.
    // With a start of 26, a delta of 25 gives 51 and passes, while 30 gives 56 and is refused. Bit
    // depths above 8 extend the range below 0.
    const std::int64_t sliceQp = pps.picInitQp + in.se({"slice_qp_delta"});
    if (in.failed() || sliceQp < -sps.qpBdOffset() || sliceQp > 51) {
        return false;
    }
    header.sliceQp = static_cast<int>(sliceQp);
    if (header.kind == SliceKind::SP || header.kind == SliceKind::SI) {
        if (header.kind == SliceKind::SP) {
            in.flag({"sp_for_switch_flag"});
        }
        in.se({"slice_qs_delta"});
    }
    if (pps.deblockingFilterControlPresent) {
        header.disableDeblockingFilterIdc = in.ue({"disable_deblocking_filter_idc"});
        if (header.disableDeblockingFilterIdc > 2) {
            return false;
        }
        // A value of 1 switches the filter off, so no offsets follow; 0 and 2 both filter and
        // carry them.
        if (header.disableDeblockingFilterIdc != 1) {
            in.se({"slice_alpha_c0_offset_div2"});
            in.se({"slice_beta_offset_div2"});
        }
    }
    if (pps.numSliceGroups > 1 && pps.sliceGroupMapType >= 3 && pps.sliceGroupMapType <= 5) {
        // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)), the division exact.
        const std::uint64_t picSize = std::uint64_t{sps.widthInMbs} * sps.heightInMapUnits;
        int bits = 0;
        // Both sides are multiplied by the change rate to avoid a rounded division. With 75 map
        // units and a rate of 10, 8 * 10 is below 85, so 4 bits result; a truncating division
        // would give 7 + 1 = 8 and only 3 bits. The rate is at least 1 for these map types, so the
        // loop ends.
        while ((std::uint64_t{1} << bits) * pps.sliceGroupChangeRate < picSize + pps.sliceGroupChangeRate) {
            ++bits;
        }
        in.u(bits, {"slice_group_change_cycle"});
    }
    if (in.failed()) {
        return false;
    }
    // In MBAFF frames first_mb_in_slice counts macroblock pairs, hence the doubling. In a frame of
    // 1620 macroblocks, 809 stands for macroblock 1618 and passes, while 810 gives 1620 and is
    // refused.
    if (static_cast<std::uint64_t>(header.firstMbInSlice) * (header.mbaffFrame() ? 2u : 1u) >=
        header.picSizeInMbs()) {
        return false;
    }
    // A bit position, not a byte offset: slice data can begin in the middle of a byte.
    header.dataOffset = reader.position();
    return true;
}

}  // namespace watermark
