#include "watermark/H264MarkValidator.h"

#include "foundation/Trace.h"
#include "watermark/HeaderParser.h"

namespace watermark {

void H264MarkValidator::setDecodeMode(int nMode, int nMark) {
    _ZELTA_Decoding_Mode = nMode;
    _WM_step = nMark;
}

void H264MarkValidator::scanAccessUnit(std::span<const std::uint8_t> bytes) {
    _sliceInUnit = false;
    _unreadSliceInUnit = false;
    if (bytes.size() < kShortestDecodedUnit) {
        return;
    }
    _splitter.split(bytes, [this](const NalUnit& unit) { handleUnit(unit); });
}

void H264MarkValidator::settle() {
    if (_sliceInUnit) {
        _rules.settle();
    } else if (_unreadSliceInUnit) {
        // The decoder made a picture of slices we could not read: it was never checked, and the
        // previous picture's verdict must not stand for it.
        _rules.settleUnchecked(_WM_step);
    }
}

std::size_t H264MarkValidator::bytesHeld() const {
    return sizeof(*this) + _rules.mapCapacity() + _parser.stateBytes() + _splitter.capacity() +
           ParameterSetStore::bytesHeld();
}

void H264MarkValidator::handleUnit(const NalUnit& unit) {
    switch (unit.header.type) {
        case kNalSequenceParameterSet:
            _sets.storeSequenceSet(unit);
            break;
        case kNalPictureParameterSet:
            _sets.storePictureSet(unit);
            break;
        case kNalMarkParameter:
            // Bits 41-43 of the RBSP as the decoder ends the unit, trailing zero bytes included:
            // a last byte of 0 carries the parameter 0. A unit too short to hold them leaves the
            // parameter alone: reading them as 0 would turn a marked stream into an unmarked one.
            if (unit.rbsp.size() >= 6) {
                _WM_step = (unit.rbsp[5] >> 4) & 7;
            }
            break;
        case kNalSlice:
        case kNalIdrSlice:
            handleSlice(unit);
            break;
        default:
            break;
    }
}

void H264MarkValidator::handleSlice(const NalUnit& unit) {
    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
    SliceHeader header;
    if (!parseSliceHeader(reader, unit.header, _sets, header)) {
        // The decoder may still read it; settle() then reports a picture we could not check.
        _unreadSliceInUnit = true;
        return;
    }
    if (header.redundantPicCnt > 0) {
        return;  // and ignores redundant slices
    }
    const std::uint32_t width = header.sps->widthInMbs;
    const std::uint32_t height = header.sps->frameHeightInMbs();
    // The decoder starts a picture with the first slice of a call and with first_mb_in_slice 0.
    const bool firstSlice = !_sliceInUnit || header.firstMbInSlice == 0;
    if (!firstSlice && (width != _pictureWidth || height != _pictureHeight)) {
        return;  // a sequence change inside a picture: the decoder refuses the slice
    }
    if (firstSlice) {
        _rules.beginPicture(header.kind, _WM_step, width, height, header.sps->heightInMapUnits);
        _pictureWidth = width;
        _pictureHeight = height;
        _sliceInUnit = true;
    }
    _rules.beginSlice(header.kind, _WM_step);
    if (_ZELTA_Decoding_Mode == 2 && header.kind == SliceKind::P && header.numRefIdxL0Active > 1) {
        noteOnce(kSkipReference);
    }
    if (_rules.result() == kValidationUnmarked) {
        return;  // unmarked: NAL units and slice headers are all that is read
    }
    if (header.kind != SliceKind::I && header.kind != SliceKind::P) {
        return;  // nothing is expected in B, SP and SI slices
    }
    if (!SliceDataParser<RbspReader>::supports(header)) {
        if (isMarkedParameter(_WM_step)) {
            if (header.pps->entropyCodingMode) {
                noteOnce(kCabac);
            } else if (header.mbaffFrame()) {
                noteOnce(kMbaff);
            } else if (header.pps->numSliceGroups > 1) {
                noteOnce(kSliceGroups);
            } else {
                noteOnce(kFormat);
            }
        }
        return;
    }
    _parser.parse(reader, header, _rules);
}

void H264MarkValidator::noteOnce(Limitation limitation) {
    if ((_noted & limitation) != 0) {
        return;
    }
    _noted |= limitation;
    switch (limitation) {
        case kSkipReference:
            foundation::tracePrint(
                "H264MarkValidator: decoding mode 2 asks skipped P macroblocks to use the last of %s, "
                "FFmpeg uses the first; pictures differ until the next IDR picture",
                "several references");
            break;
        case kCabac:
            foundation::tracePrint(
                "H264MarkValidator: marked CABAC slices are not checked; their pictures report 3");
            break;
        case kMbaff:
            foundation::tracePrint(
                "H264MarkValidator: marked MBAFF slices are not checked; their pictures report 3");
            break;
        case kSliceGroups:
            foundation::tracePrint(
                "H264MarkValidator: marked slices of several slice groups are not checked; their pictures "
                "report 3");
            break;
        case kFormat:
            foundation::tracePrint(
                "H264MarkValidator: marked slices other than 4:2:0 at 8 bits are not checked; their pictures "
                "report 3");
            break;
    }
}

}  // namespace watermark
