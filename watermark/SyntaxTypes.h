#pragma once

#include <cstddef>
#include <cstdint>

// The header records of H.264 that the slice parser needs, as read by HeaderParser.h, and the
// bounds under which they are accepted.
namespace watermark {

// The most macroblocks a picture may have (level 5.2 and 6.x frame sizes stay below it).
constexpr std::uint32_t kMaxMacroblocks = 139264;
constexpr std::uint32_t kMaxSequenceParameterSets = 32;
constexpr std::uint32_t kMaxPictureParameterSets = 256;
constexpr std::uint32_t kMaxActiveReferences = 32;
// The most memory management operations a slice header may carry before its terminating 0.
constexpr std::uint32_t kMaxMemoryOperations = 66;

// slice_type % 5.
enum class SliceKind : std::uint8_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

constexpr char sliceKindLetter(SliceKind kind) {
    switch (kind) {
        case SliceKind::P:
            return 'P';
        case SliceKind::B:
            return 'B';
        case SliceKind::I:
            return 'I';
        case SliceKind::SP:
            return 'S';
        case SliceKind::SI:
            return 'i';
    }
    return '?';
}

// NAL unit types this code acts on.
enum NalType : std::uint8_t {
    kNalSlice = 1,
    kNalPartitionA = 2,
    kNalIdrSlice = 5,
    kNalSei = 6,
    kNalSequenceParameterSet = 7,
    kNalPictureParameterSet = 8,
    kNalAccessUnitDelimiter = 9,
    kNalMarkParameter = 25,
};

struct NalHeader {
    std::uint8_t refIdc = 0;
    std::uint8_t type = 0;
};

struct SequenceParameterSet {
    std::uint32_t profileIdc = 0;
    std::uint32_t constraintFlags = 0;  // constraint_set0..5_flag and reserved_zero_2bits, as one byte
    std::uint32_t levelIdc = 0;
    std::uint32_t id = 0;
    std::uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    std::uint32_t bitDepthLuma = 8;
    std::uint32_t bitDepthChroma = 8;
    std::uint32_t log2MaxFrameNum = 4;
    std::uint32_t picOrderCntType = 0;
    std::uint32_t log2MaxPicOrderCntLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    std::uint32_t maxNumRefFrames = 0;
    std::uint32_t widthInMbs = 0;
    std::uint32_t heightInMapUnits = 0;
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    bool direct8x8Inference = false;
    bool vuiPresent = false;

    std::uint32_t frameHeightInMbs() const { return (frameMbsOnly ? 1u : 2u) * heightInMapUnits; }
    std::uint32_t chromaArrayType() const { return separateColourPlane ? 0 : chromaFormatIdc; }
    // The range of mb_qp_delta and slice QPs grows with the bit depth.
    int qpBdOffset() const { return 6 * static_cast<int>(bitDepthLuma - 8); }
};

struct PictureParameterSet {
    std::uint32_t id = 0;
    std::uint32_t spsId = 0;
    bool entropyCodingMode = false;  // CABAC
    bool bottomFieldPicOrderInFramePresent = false;
    std::uint32_t numSliceGroups = 1;
    std::uint32_t sliceGroupMapType = 0;
    std::uint32_t sliceGroupChangeRate = 1;
    std::uint32_t numRefIdxL0DefaultActive = 1;
    std::uint32_t numRefIdxL1DefaultActive = 1;
    bool weightedPred = false;
    std::uint32_t weightedBipredIdc = 0;
    std::int64_t picInitQp = 26;  // unbounded here: the slice's QP is what is checked
    int chromaQpIndexOffset = 0;
    bool deblockingFilterControlPresent = false;
    bool constrainedIntraPred = false;
    bool redundantPicCntPresent = false;
    bool transform8x8Mode = false;
};

// The parameter sets a slice header refers to. The pointers a lookup hands out stay valid until
// the next parameter set of that kind is stored.
class IParameterSets {
public:
    virtual ~IParameterSets() = default;
    virtual const SequenceParameterSet* sequenceSet(std::uint32_t id) const = 0;
    virtual const PictureParameterSet* pictureSet(std::uint32_t id) const = 0;
};

struct SliceHeader {
    NalHeader nal;
    std::uint32_t firstMbInSlice = 0;
    std::uint32_t sliceType = 0;  // as coded, 0..9
    SliceKind kind = SliceKind::P;
    std::uint32_t ppsId = 0;
    std::uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    std::uint32_t redundantPicCnt = 0;
    std::uint32_t numRefIdxL0Active = 0;
    std::uint32_t numRefIdxL1Active = 0;
    std::uint32_t memoryOperations = 0;  // memory_management_control_operation values before the 0
    int sliceQp = 26;
    std::uint32_t disableDeblockingFilterIdc = 0;
    // Bit position of the slice data in the RBSP.
    std::size_t dataOffset = 0;
    const SequenceParameterSet* sps = nullptr;
    const PictureParameterSet* pps = nullptr;

    bool idr() const { return nal.type == kNalIdrSlice; }
    bool mbaffFrame() const { return sps->mbAdaptiveFrameField && !fieldPic; }
    std::uint32_t picHeightInMbs() const { return sps->frameHeightInMbs() / (fieldPic ? 2u : 1u); }
    std::uint32_t picSizeInMbs() const { return sps->widthInMbs * picHeightInMbs(); }
};

// A field name as H.264 spells it, with up to two subscripts (-1: none).
struct FieldName {
    const char* base;
    int first = -1;
    int second = -1;
};

// Receives each header field as it is read: its name, its bit offset in the RBSP, its length in
// bits and its value. Used by the trace tool; the validator passes none.
class IFieldSink {
public:
    virtual ~IFieldSink() = default;
    virtual void field(const FieldName& name, std::size_t bitOffset, std::size_t bitCount,
                       std::int64_t value) = 0;
};

}  // namespace watermark
