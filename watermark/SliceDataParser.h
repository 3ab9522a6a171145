#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "watermark/CavlcTables.h"
#include "watermark/SliceEvents.h"
#include "watermark/SyntaxTypes.h"

// The CAVLC slice data parser (ITU-T H.264 7.3.4, 7.3.5, 9.2) shared by the validator, the
// detector and the test tools. It reads I and P slices of frame or field pictures (no MBAFF),
// one slice group, 4:2:0 at 8 bits, and reports what it reads to a listener:
//
//   void onMacroblock(const MacroblockEvent&);
//   void onSkip(std::uint32_t address, std::uint32_t x, std::uint32_t y);
//   void onUncodedQuadrant(int i8x8);
//   void onResidualBlock(const ResidualBlockEvent&);
//   bool stopRequested() const;   // asked after each macroblock
//
// The Reader is RbspReader or the detector's WindowReader (see RbspReader.h for the calls).
// Every value is bounded; the first broken bound or an overrun ends the slice as an error. A
// slice is complete only when its last macroblock ends exactly on the rbsp_stop_one_bit.
namespace watermark {

enum class SliceDataStatus { Complete, Error, Stopped };

struct SliceDataResult {
    SliceDataStatus status;
    std::uint32_t macroblocks;  // reached, skipped ones included
};

template <class Reader>
class SliceDataParser {
public:
    // Whether the slice's data is of the kind this parser reads.
    static bool supports(const SliceHeader& header) {
        const SequenceParameterSet& sps = *header.sps;
        const PictureParameterSet& pps = *header.pps;
        return (header.kind == SliceKind::I || header.kind == SliceKind::P) && !pps.entropyCodingMode &&
               !header.mbaffFrame() && pps.numSliceGroups == 1 && sps.chromaArrayType() == 1 &&
               sps.bitDepthLuma == 8 && sps.bitDepthChroma == 8;
    }

    // Reads the slice data from the reader's position (header.dataOffset). The header must be
    // one that supports() accepts.
    template <class Listener>
    SliceDataResult parse(Reader& reader, const SliceHeader& header, Listener& listener);

    // The neighbour state this parser keeps: one record per column of the picture.
    std::size_t stateBytes() const { return _states.capacity() * sizeof(MacroblockState); }

private:
    enum class Outcome { Ok, Error, Stop };

    // Whether the macroblock parser reads from a local copy of the reader, kept in registers.
    static constexpr bool kLocalReader = std::is_trivially_copyable_v<Reader> && sizeof(Reader) <= 64;

    // Takes the block events of a macroblock whose listener needs none.
    struct SilentListener {
        void onUncodedQuadrant(int) {}
        void onResidualBlock(const ResidualBlockEvent&) {}
    };

    // Per column, the last macroblock read in it: the slice that holds it (for neighbour
    // availability) and the TotalCoeff of the 4x4 blocks that later macroblocks predict from, its
    // bottom row and right column. Macroblocks of a slice come in address order, so when a
    // macroblock is read its column still holds the one above it and the column to its left the
    // one before it, if these are of the same slice; a record of any other slice counts as
    // unavailable. One row of records instead of a picture's keeps the parser's share of the
    // cache small beside the decoder.
    struct MacroblockState {
        std::uint32_t slice;
        std::array<std::uint8_t, 4> lumaBottom;    // left to right
        std::array<std::uint8_t, 4> lumaRight;     // top to bottom
        std::array<std::uint8_t, 4> chromaBottom;  // Cb's two, then Cr's
        std::array<std::uint8_t, 4> chromaRight;
    };

    // TotalCoeff of the current macroblock's 4x4 blocks, framed by those of the left and upper
    // neighbours' edge blocks, which nC is predicted from (luma: 5 rows of 8, the block at
    // (bx, by) at (by + 1) * 8 + bx + 1; each chroma component: 3 rows of 4; the bytes right of
    // the blocks are never read). kUnavailable marks a neighbour outside the picture or the slice,
    // so that prediction needs no branch.
    static constexpr std::uint8_t kUnavailable = 64;
    // The top left block of each 8x8 luma quadrant, and of a chroma component.
    static constexpr std::array<std::uint8_t, 4> kQuadrantPosition = {9, 11, 25, 27};
    static constexpr unsigned kChromaPosition = 5;
    struct Context {
        Reader& reader;
        const SliceHeader& header;
        std::uint32_t slice;
        std::array<std::uint8_t, 40> luma;
        std::array<std::array<std::uint8_t, 12>, 2> chroma;
    };

    template <class Listener>
    Outcome parseMacroblock(Context& context, std::uint32_t address, std::uint32_t x, std::uint32_t y,
                            Listener& listener);
    template <class Listener>
    [[gnu::always_inline]] inline Outcome parseMacroblockWith(Reader& reader, Context& context,
                                                              std::uint32_t address, std::uint32_t x,
                                                              std::uint32_t y, Listener& listener);
    // A residual block, kept inline in the macroblock parser. With a reader that peeks 64 bits most
    // blocks come whole from one entry of a block shape table (CavlcTables::blockShapes), with
    // no branch on what they hold; the others, and all blocks of other readers, are read from
    // their coeff_token on, their coefficients out of line by readCoefficients().
    //
    // The category is a template argument so that each kind of block gets its own copy, in
    // which the listener's choices by category are settled at compile time.
    //
    // `window` holds the bits from the reader's position on, as peek64() answers them; a block
    // read from its shape shifts them along, so that the next block of a group is looked up from
    // a register instead of a load at the new position. Shapes are at most kBlockShapeBits long,
    // so after three of them the window still holds the 16 + 3 bits a coeff_token and its signs
    // need. A block read otherwise leaves the window answered afresh.
    template <BlockCategory kCategory, class Listener>
    // `neighbours` is nA + nB as the neighbour frame holds them (see lumaNeighbours()), or
    // kChromaDcNeighbours.
    [[gnu::always_inline]] inline int readBlock(Reader& reader, std::uint64_t& window, int n,
                                                unsigned neighbours, Listener& listener);
    // The window of a group's first block (unused by readers without peek64()).
    [[gnu::always_inline]] static std::uint64_t windowAt(const Reader& reader) {
        if constexpr (requires { reader.peek64(); }) {
            return reader.peek64();
        } else {
            return 0;
        }
    }
    template <BlockCategory kCategory, class Listener>
    int readCoefficients(Reader& reader, int n, std::uint8_t token, int signs, Listener& listener);
    // The residual blocks of a macroblock whose mb_qp_delta was read; false on an error.
    template <class Listener>
    [[gnu::always_inline]] inline bool readResidual(Reader& reader, Context& context,
                                                    const MacroblockEvent& event, Listener& listener);
    // The four blocks of a 2x2 group, an 8x8 luma quadrant or a chroma component's AC blocks:
    // blocks n to n + 3 at frame[p], frame[p + 1], frame[p + kStride] and frame[p + kStride + 1].
    // Within the group a block's count reaches the next block's prediction in a register, not
    // through the frame.
    template <BlockCategory kCategory, unsigned kStride, class Listener>
    [[gnu::always_inline]] inline bool readGroup(Reader& reader, std::uint8_t* frame, unsigned p, int n,
                                                 Listener& listener);
    // The luma 4x4 blocks (or 8x8 parts) of the coded quadrants.
    template <BlockCategory kCategory, class Listener>
    [[gnu::always_inline]] inline bool readLumaBlocks(Reader& reader, Context& context,
                                                      std::uint8_t lumaPattern, Listener& listener);

    static constexpr int maxCoeffOf(BlockCategory category) {
        switch (category) {
            case BlockCategory::Intra16x16Ac:
            case BlockCategory::ChromaAc:
                return 15;
            case BlockCategory::ChromaDc:
                return 4;
            default:
                return 16;
        }
    }

    [[gnu::always_inline]] static inline bool readRefIdx(Reader& reader, std::uint32_t activeReferences);

    static int levelSuffixSize(std::uint32_t prefix, int suffixLength) {
        if (prefix == 14 && suffixLength == 0) {
            return 4;
        }
        return prefix >= 15 ? static_cast<int>(prefix) - 3 : suffixLength;
    }
    // nA + nB from the neighbour frame: up to 32 with both available, 64 to 80 with one, 128
    // with none. The tables below are indexed by it, so that nC costs no arithmetic.
    static constexpr unsigned kChromaDcNeighbours = 2 * kUnavailable + 1;
    // (nA + nB + 1) >> 1 with both available, the available one alone, or 0.
    static constexpr int predictedNc(int neighbours) {
        return (neighbours < kUnavailable ? (neighbours + 1) >> 1 : neighbours) & 31;
    }

    const CavlcTables& _tables = cavlcTables();
    // The block shapes and the coeff_token table for each nA + nB and for chroma DC, apart: most
    // blocks need only their shape.
    using ShapeTable = std::array<std::uint16_t, 1u << CavlcTables::kBlockShapeBits>;
    const std::array<const ShapeTable*, kChromaDcNeighbours + 1> _shapeTables = [this] {
        std::array<const ShapeTable*, kChromaDcNeighbours + 1> tables{};
        for (unsigned neighbours = 0; neighbours < kChromaDcNeighbours; ++neighbours) {
            const int nC = predictedNc(static_cast<int>(neighbours));
            tables[neighbours] = &_tables.blockShapes[nC < 2 ? 1 : nC < 4 ? 2 : nC < 8 ? 3 : 4];
        }
        tables[kChromaDcNeighbours] = &_tables.blockShapes[0];
        return tables;
    }();
    const std::array<const VlcTable*, kChromaDcNeighbours + 1> _tokenTables = [this] {
        std::array<const VlcTable*, kChromaDcNeighbours + 1> tables{};
        for (unsigned neighbours = 0; neighbours < kChromaDcNeighbours; ++neighbours) {
            tables[neighbours] = &coeffTokenTable(_tables, predictedNc(static_cast<int>(neighbours)));
        }
        tables[kChromaDcNeighbours] = &_tables.chromaDcCoeffToken;
        return tables;
    }();
    std::vector<MacroblockState> _states;
    std::uint32_t _width = 0;
    std::uint32_t _sliceCounter = 0;
};

template <class Reader>
template <class Listener>
SliceDataResult SliceDataParser<Reader>::parse(Reader& reader, const SliceHeader& header,
                                               Listener& listener) {
    const std::uint32_t width = header.sps->widthInMbs;
    const std::uint32_t size = header.picSizeInMbs();
    if (_width != width || _states.size() != width) {
        _states.assign(width, MacroblockState{});
        _width = width;
        _sliceCounter = 0;
    }
    if (++_sliceCounter == 0) {
        std::fill(_states.begin(), _states.end(), MacroblockState{});
        _sliceCounter = 1;
    }
    Context context{reader, header, _sliceCounter, {}, {}};
    const bool intraSlice = header.kind == SliceKind::I;
    std::uint32_t address = header.firstMbInSlice;
    // The column and row follow the address without a division per macroblock.
    std::uint32_t x = address % width;
    std::uint32_t y = address / width;
    const auto advance = [&] {
        ++address;
        if (++x == width) {
            x = 0;
            ++y;
        }
    };
    std::uint32_t reached = 0;
    while (true) {
        if (!intraSlice) {
            const std::uint32_t run = reader.readUe();
            if (reader.failed() || run > size - address) {
                return {SliceDataStatus::Error, reached};
            }
            for (std::uint32_t k = 0; k < run; ++k, ++reached) {
                _states[x] = MacroblockState{context.slice, {}, {}, {}, {}};
                listener.onSkip(address, x, y);
                advance();
            }
            if (run > 0 && !reader.moreRbspData()) {
                break;
            }
        }
        if (address >= size) {
            return {SliceDataStatus::Error, reached};
        }
        const Outcome outcome = parseMacroblock(context, address, x, y, listener);
        ++reached;
        if (outcome != Outcome::Ok) {
            return {outcome == Outcome::Stop ? SliceDataStatus::Stopped : SliceDataStatus::Error, reached};
        }
        advance();
        if (!reader.moreRbspData()) {
            break;
        }
    }
    return {reader.failed() ? SliceDataStatus::Error : SliceDataStatus::Complete, reached};
}

template <class Reader>
bool SliceDataParser<Reader>::readRefIdx(Reader& reader, std::uint32_t activeReferences) {
    const std::uint32_t range = activeReferences - 1;
    if (range == 1) {
        reader.readFlag();
        return true;
    }
    return reader.readUe() <= range;
}

template <class Reader>
template <class Listener>
typename SliceDataParser<Reader>::Outcome SliceDataParser<Reader>::parseMacroblock(
    Context& context, std::uint32_t address, std::uint32_t x, std::uint32_t y, Listener& listener) {
    if constexpr (kLocalReader) {
        // A copy that nothing else can reach stays in registers: the listener's and the
        // neighbour records' byte stores would otherwise make every read reload the position.
        Reader local = context.reader;
        const Outcome outcome = parseMacroblockWith(local, context, address, x, y, listener);
        context.reader = local;
        return outcome;
    } else {
        return parseMacroblockWith(context.reader, context, address, x, y, listener);
    }
}

template <class Reader>
template <class Listener>
typename SliceDataParser<Reader>::Outcome SliceDataParser<Reader>::parseMacroblockWith(
    Reader& reader, Context& context, std::uint32_t address, std::uint32_t x, std::uint32_t y,
    Listener& listener) {
    const SliceHeader& header = context.header;
    MacroblockState& current = _states[x];
    const MacroblockState* left =
        (x > 0 && _states[x - 1].slice == context.slice) ? &_states[x - 1] : nullptr;
    const MacroblockState* above = (y > 0 && current.slice == context.slice) ? &current : nullptr;
    static constexpr std::array<std::uint8_t, 4> kNone = {kUnavailable, kUnavailable, kUnavailable,
                                                          kUnavailable};
    const std::array<std::uint8_t, 4> lumaAbove = above != nullptr ? above->lumaBottom : kNone;
    const std::array<std::uint8_t, 4> chromaAbove = above != nullptr ? above->chromaBottom : kNone;
    const std::array<std::uint8_t, 4> lumaLeft = left != nullptr ? left->lumaRight : kNone;
    const std::array<std::uint8_t, 4> chromaLeft = left != nullptr ? left->chromaRight : kNone;
    auto& luma = context.luma;
    luma = {};
    std::memcpy(&luma[1], lumaAbove.data(), 4);
    for (int row = 0; row < 4; ++row) {
        luma[(row + 1) * 8] = lumaLeft[row];
    }
    for (int component = 0; component < 2; ++component) {
        auto& chroma = context.chroma[component];
        chroma = {};
        std::memcpy(&chroma[1], &chromaAbove[component * 2], 2);
        chroma[4] = chromaLeft[component * 2];
        chroma[8] = chromaLeft[component * 2 + 1];
    }
    current.slice = context.slice;

    const bool intraSlice = header.kind == SliceKind::I;
    const std::uint32_t mbType = reader.readUe();
    if (reader.failed() || mbType > (intraSlice ? 25u : 30u)) {
        return Outcome::Error;
    }
    MacroblockEvent event{address, x, y, MacroblockKind::Inter, Partition::None, mbType, 0, 0, false};
    std::uint32_t intraType = 0;
    if (!intraSlice && mbType < 5) {
        event.kind = MacroblockKind::Inter;
    } else {
        intraType = intraSlice ? mbType : mbType - 5;
        event.kind = intraType == 0    ? MacroblockKind::IntraNxN
                     : intraType == 25 ? MacroblockKind::IntraPcm
                                       : MacroblockKind::Intra16x16;
    }

    if (event.kind == MacroblockKind::IntraPcm) {
        reader.alignToByte();
        reader.skipBits(384 * 8);
        if (reader.failed()) {
            return Outcome::Error;
        }
        current.lumaBottom.fill(16);
        current.lumaRight.fill(16);
        current.chromaBottom.fill(16);
        current.chromaRight.fill(16);
        listener.onMacroblock(event);
        return listener.stopRequested() ? Outcome::Stop : Outcome::Ok;
    }

    const PictureParameterSet& pps = *header.pps;
    std::uint8_t pattern = 0;
    if (event.kind == MacroblockKind::IntraNxN) {
        event.transform8x8 = pps.transform8x8Mode && reader.readFlag();
        const int modes = event.transform8x8 ? 4 : 16;
        for (int i = 0; i < modes; ++i) {
            if (!reader.readFlag()) {
                reader.skipBits(3);  // rem_intra_pred_mode
            }
        }
        if (reader.readUe() > 3) {  // intra_chroma_pred_mode
            return Outcome::Error;
        }
        const std::uint32_t code = reader.readUe();
        if (code > 47) {
            return Outcome::Error;
        }
        pattern = kIntraCodedBlockPattern[code];
    } else if (event.kind == MacroblockKind::Intra16x16) {
        if (reader.readUe() > 3) {
            return Outcome::Error;
        }
        pattern = static_cast<std::uint8_t>((((intraType - 1) / 4) % 3) << 4 | (intraType >= 13 ? 15 : 0));
    } else {
        static constexpr Partition kPartitions[5] = {Partition::P16x16, Partition::P16x8, Partition::P8x16,
                                                     Partition::P8x8, Partition::P8x8};
        event.partition = kPartitions[mbType];
        const std::uint32_t references = header.numRefIdxL0Active;
        bool all8x8 = true;
        if (event.partition == Partition::P8x8) {
            static constexpr int kSubPartitions[4] = {1, 2, 2, 4};
            std::array<std::uint32_t, 4> sub{};
            for (auto& value : sub) {
                value = reader.readUe();
                if (value > 3) {
                    return Outcome::Error;
                }
                all8x8 = all8x8 && value == 0;
            }
            if (mbType == 3 && references > 1) {
                for (int i = 0; i < 4; ++i) {
                    if (!readRefIdx(reader, references)) {
                        return Outcome::Error;
                    }
                }
            }
            for (std::uint32_t value : sub) {
                for (int p = 0; p < kSubPartitions[value]; ++p) {
                    reader.readSe();
                    reader.readSe();
                }
            }
        } else {
            const int parts = event.partition == Partition::P16x16 ? 1 : 2;
            if (references > 1) {
                for (int p = 0; p < parts; ++p) {
                    if (!readRefIdx(reader, references)) {
                        return Outcome::Error;
                    }
                }
            }
            for (int p = 0; p < parts; ++p) {
                reader.readSe();
                reader.readSe();
            }
        }
        const std::uint32_t code = reader.readUe();
        if (code > 47) {
            return Outcome::Error;
        }
        pattern = kInterCodedBlockPattern[code];
        if ((pattern & 15) != 0 && pps.transform8x8Mode && all8x8) {
            event.transform8x8 = reader.readFlag();
        }
    }
    if (reader.failed()) {
        return Outcome::Error;
    }
    event.lumaPattern = pattern & 15;
    event.chromaPattern = pattern >> 4;
    listener.onMacroblock(event);

    if (pattern != 0 || event.kind == MacroblockKind::Intra16x16) {
        const int halfOffset = header.sps->qpBdOffset() / 2;
        const std::int32_t qpDelta = reader.readSe();
        if (reader.failed() || qpDelta < -(26 + halfOffset) || qpDelta > 25 + halfOffset) {
            return Outcome::Error;
        }
        // A listener that has no use for this macroblock's blocks is not told about them: they
        // are still read in full, which keeps the position and the neighbours' counts exact.
        bool read = true;
        if constexpr (requires { listener.needsResidualBlocks(); }) {
            if (!listener.needsResidualBlocks()) {
                SilentListener silent;
                read = readResidual(reader, context, event, silent);
            } else {
                read = readResidual(reader, context, event, listener);
            }
        } else {
            read = readResidual(reader, context, event, listener);
        }
        if (!read) {
            return Outcome::Error;
        }
    }
    // What later neighbours see of this macroblock.
    std::memcpy(current.lumaBottom.data(), &context.luma[4 * 8 + 1], 4);
    for (int row = 0; row < 4; ++row) {
        current.lumaRight[row] = context.luma[(row + 1) * 8 + 4];
    }
    for (int component = 0; component < 2; ++component) {
        std::memcpy(&current.chromaBottom[component * 2], &context.chroma[component][2 * 4 + 1], 2);
        current.chromaRight[component * 2] = context.chroma[component][1 * 4 + 2];
        current.chromaRight[component * 2 + 1] = context.chroma[component][2 * 4 + 2];
    }
    if (reader.failed()) {
        return Outcome::Error;
    }
    return listener.stopRequested() ? Outcome::Stop : Outcome::Ok;
}

template <class Reader>
template <class Listener>
bool SliceDataParser<Reader>::readResidual(Reader& reader, Context& context, const MacroblockEvent& event,
                                           Listener& listener) {
    if (event.kind == MacroblockKind::Intra16x16) {
        std::uint64_t window = windowAt(reader);
        if (readBlock<BlockCategory::Intra16x16Dc>(
                reader, window, 25,
                context.luma[kQuadrantPosition[0] - 1] + context.luma[kQuadrantPosition[0] - 8],
                listener) < 0) {
            return false;
        }
        if (event.lumaPattern != 0) {
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                if (!readGroup<BlockCategory::Intra16x16Ac, 8>(
                        reader, context.luma.data(), kQuadrantPosition[quadrant], quadrant * 4, listener)) {
                    return false;
                }
            }
        }
    } else {
        const bool read =
            event.transform8x8
                ? readLumaBlocks<BlockCategory::Luma8x8Part>(reader, context, event.lumaPattern, listener)
                : readLumaBlocks<BlockCategory::Luma4x4>(reader, context, event.lumaPattern, listener);
        if (!read) {
            return false;
        }
    }
    if (event.chromaPattern != 0) {
        std::uint64_t window = windowAt(reader);
        for (int component = 0; component < 2; ++component) {
            if (readBlock<BlockCategory::ChromaDc>(reader, window, 26, kChromaDcNeighbours, listener) < 0) {
                return false;
            }
        }
        if (event.chromaPattern == 2) {
            for (int component = 0; component < 2; ++component) {
                if (!readGroup<BlockCategory::ChromaAc, 4>(reader, context.chroma[component].data(),
                                                           kChromaPosition, 16 + component * 4, listener)) {
                    return false;
                }
            }
        }
    }
    return true;
}

template <class Reader>
template <BlockCategory kCategory, class Listener>
bool SliceDataParser<Reader>::readLumaBlocks(Reader& reader, Context& context, std::uint8_t lumaPattern,
                                             Listener& listener) {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        if ((lumaPattern & (1 << quadrant)) == 0) {
            listener.onUncodedQuadrant(quadrant);
            continue;
        }
        if (!readGroup<kCategory, 8>(reader, context.luma.data(), kQuadrantPosition[quadrant], quadrant * 4,
                                     listener)) {
            return false;
        }
    }
    return true;
}

template <class Reader>
template <BlockCategory kCategory, unsigned kStride, class Listener>
bool SliceDataParser<Reader>::readGroup(Reader& reader, std::uint8_t* frame, unsigned p, int n,
                                        Listener& listener) {
    std::uint64_t window = windowAt(reader);
    const int topLeft = readBlock<kCategory>(reader, window, n, frame[p - 1] + frame[p - kStride], listener);
    if (topLeft < 0) {
        return false;
    }
    const int topRight = readBlock<kCategory>(
        reader, window, n + 1, static_cast<unsigned>(topLeft) + frame[p + 1 - kStride], listener);
    if (topRight < 0) {
        return false;
    }
    const int bottomLeft = readBlock<kCategory>(
        reader, window, n + 2, frame[p + kStride - 1] + static_cast<unsigned>(topLeft), listener);
    if (bottomLeft < 0) {
        return false;
    }
    const int bottomRight = readBlock<kCategory>(
        reader, window, n + 3, static_cast<unsigned>(bottomLeft) + static_cast<unsigned>(topRight), listener);
    if (bottomRight < 0) {
        return false;
    }
    frame[p] = static_cast<std::uint8_t>(topLeft);
    frame[p + 1] = static_cast<std::uint8_t>(topRight);
    frame[p + kStride] = static_cast<std::uint8_t>(bottomLeft);
    frame[p + kStride + 1] = static_cast<std::uint8_t>(bottomRight);
    return true;
}

template <class Reader>
template <BlockCategory kCategory, class Listener>
inline int SliceDataParser<Reader>::readBlock(Reader& reader, std::uint64_t& window, int n,
                                              unsigned neighbours, Listener& listener) {
    constexpr int maxCoeff = maxCoeffOf(kCategory);
    std::uint8_t token = 0;
    int signs = -1;  // the trailing ones' sign flags, when read together with the token
    if constexpr (requires { reader.peek64(); }) {
        const auto next = static_cast<std::uint32_t>(window >> 32);
        // Most blocks are whole in one entry of the shape table: no branch on what they hold.
        const BlockShape shape{(*_shapeTables[neighbours])[next >> (32 - CavlcTables::kBlockShapeBits)]};
        if (shape.entry != 0) [[likely]] {
            reader.consume(shape.length());
            window <<= shape.length();
            if constexpr (std::is_same_v<Listener, SilentListener>) {
                // Nothing to report: the failure stays, and the macroblock's end catches it.
                return shape.totalCoeff();
            }
            // A block that ends past the data is not reported, whatever it holds.
            if (reader.failed()) [[unlikely]] {
                return -1;
            }
            const int totalCoeff = shape.totalCoeff();
            const std::size_t signBit =
                reader.position() - static_cast<std::size_t>(shape.length() - shape.tokenLength());
            listener.onResidualBlock(ResidualBlockEvent{
                kCategory, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(maxCoeff),
                static_cast<std::uint8_t>(totalCoeff), static_cast<std::uint8_t>(totalCoeff),
                static_cast<std::uint8_t>(shape.totalZeros()),
                static_cast<std::int8_t>(totalCoeff != 0 ? shape.firstSignFlag() : -1),
                totalCoeff != 0 ? signBit : 0});
            return totalCoeff;
        }
        // coeff_token and the trailing ones' sign flags (at most 16 + 3 bits) from one look.
        const VlcTable::Decoded decoded = _tokenTables[neighbours]->decode(next >> 16);
        if (decoded.length == 0) [[unlikely]] {
            reader.fail();
            return -1;
        }
        token = decoded.symbol;
        const int ones = token & 3;
        if (ones > 0) {
            signs = static_cast<int>((next << decoded.length) >> (32 - ones));
        }
        reader.consume(decoded.length + ones);
        if (token == 0 && reader.failed()) [[unlikely]] {
            return -1;
        }
        if constexpr (maxCoeff > 4) {
            // Two or three coefficients, all trailing ones: the rest of the block from one entry,
            // without the general reader's call and loops.
            const int totalCoeff = token >> 2;
            if (totalCoeff == ones && totalCoeff >= 2) {
                const std::uint8_t tail =
                    _tables.trailingOnesTails[static_cast<std::size_t>(totalCoeff - 2)]
                                             [reader.peek64() >> (64 - CavlcTables::kTailBits)];
                if (tail != 0) [[likely]] {
                    reader.consume(tail & 15);
                    window = reader.peek64();
                    if constexpr (std::is_same_v<Listener, SilentListener>) {
                        // Nothing to report: the failure stays, and the macroblock's end catches it.
                        return totalCoeff;
                    }
                    if (reader.failed()) [[unlikely]] {
                        return -1;
                    }
                    listener.onResidualBlock(ResidualBlockEvent{
                        kCategory, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(maxCoeff),
                        static_cast<std::uint8_t>(totalCoeff), static_cast<std::uint8_t>(totalCoeff),
                        static_cast<std::uint8_t>(tail >> 4), static_cast<std::int8_t>(signs >> (ones - 1)),
                        reader.position() - static_cast<std::size_t>((tail & 15) + ones)});
                    return totalCoeff;
                }
            }
        }
    } else {
        token = reader.readCode(*_tokenTables[neighbours], CodeKind::CoeffToken);
        if (reader.failed()) {
            return -1;
        }
    }
    int count = 0;
    if (token != 0) {
        if constexpr (kLocalReader) {
            // The out-of-line reader takes the address of a copy, not of the caller's own.
            Reader copy = reader;
            count = readCoefficients<kCategory>(copy, n, token, signs, listener);
            reader = copy;
        } else {
            count = readCoefficients<kCategory>(reader, n, token, signs, listener);
        }
    } else {
        listener.onResidualBlock(ResidualBlockEvent{kCategory, static_cast<std::uint8_t>(n),
                                                    static_cast<std::uint8_t>(maxCoeff), 0, 0, 0, -1, 0});
    }
    window = windowAt(reader);
    return count;
}

template <class Reader>
template <BlockCategory kCategory, class Listener>
int SliceDataParser<Reader>::readCoefficients(Reader& reader, int n, std::uint8_t token, int signs,
                                              Listener& listener) {
    constexpr int maxCoeff = maxCoeffOf(kCategory);
    const CavlcTables& tables = _tables;
    const int totalCoeff = token >> 2;
    const int trailingOnes = token & 3;
    if (totalCoeff > maxCoeff) {
        return -1;
    }
    ResidualBlockEvent event{kCategory,
                             static_cast<std::uint8_t>(n),
                             static_cast<std::uint8_t>(maxCoeff),
                             static_cast<std::uint8_t>(totalCoeff),
                             static_cast<std::uint8_t>(trailingOnes),
                             0,
                             -1,
                             0};
    if (totalCoeff > 0) {
        int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
        if (trailingOnes > 0) {
            if (signs < 0) {
                event.firstSignBit = reader.position();
                signs = static_cast<int>(reader.readBits(trailingOnes));
            } else {
                event.firstSignBit = reader.position() - static_cast<std::size_t>(trailingOnes);
            }
            event.firstSignFlag = static_cast<std::int8_t>(signs >> (trailingOnes - 1));
        }
        for (int i = trailingOnes; i < totalCoeff; ++i) {
            // The standard allows prefixes above 15 only with High profiles; the decoder accepts
            // up to 28 whatever the profile, and so does this parser.
            std::uint32_t prefix = 0;
            std::uint32_t suffix = 0;
            int suffixSize = 0;
            if constexpr (requires { reader.peek64(); }) {
                // Prefix and suffix (at most 29 + 25 bits) from one look; a short level's length
                // and the next suffixLength from one table entry.
                const std::uint64_t next = reader.peek64();
                const std::uint8_t level =
                    tables.levels[i == trailingOnes && trailingOnes < 3][static_cast<std::size_t>(
                        suffixLength)][next >> (64 - CavlcTables::kLevelBits)];
                if (level != 0) [[likely]] {
                    reader.consume(level & 15);
                    suffixLength = level >> 4;
                    continue;
                }
                prefix = static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint32_t>(next >> 32)));
                if (prefix > 28) {
                    reader.fail();
                    return -1;
                }
                suffixSize = levelSuffixSize(prefix, suffixLength);
                suffix = suffixSize == 0
                             ? 0
                             : static_cast<std::uint32_t>((next << (prefix + 1)) >> (64 - suffixSize));
                reader.consume(static_cast<int>(prefix) + 1 + suffixSize);
            } else {
                prefix = reader.readLevelPrefix(28);
                if (reader.failed()) {
                    return -1;
                }
                suffixSize = levelSuffixSize(prefix, suffixLength);
                suffix = suffixSize > 0 ? reader.readBits(suffixSize) : 0;
            }
            std::int64_t levelCode =
                (static_cast<std::int64_t>(std::min<std::uint32_t>(15, prefix)) << suffixLength) + suffix;
            if (prefix >= 15 && suffixLength == 0) {
                levelCode += 15;
            }
            if (prefix >= 16) {
                levelCode += (std::int64_t{1} << (prefix - 3)) - 4096;
            }
            if (i == trailingOnes && trailingOnes < 3) {
                levelCode += 2;
            }
            const std::int64_t magnitude = (levelCode + 2) >> 1;
            if (suffixLength == 0) {
                suffixLength = 1;
            }
            if (magnitude > (std::int64_t{3} << (suffixLength - 1)) && suffixLength < 6) {
                ++suffixLength;
            }
        }
        int zerosLeft = 0;
        if constexpr (requires { reader.peek64(); }) {
            // total_zeros and the runs (codes of at most 9 and 11 bits), each code one load from
            // a flat table, from the bits of one look while enough of them are left.
            std::uint64_t bits = reader.peek64();
            int left = Reader::kPeekedBits;
            const auto take = [&](int length) {
                reader.consume(length);
                bits <<= length;
                left -= length;
            };
            if (totalCoeff < maxCoeff) {
                const auto next = static_cast<std::uint32_t>(bits >> 32);
                const std::uint8_t entry = maxCoeff == 4
                                               ? tables.chromaDcTotalZerosFlat[totalCoeff - 1][next >> 29]
                                               : tables.totalZerosFlat[totalCoeff - 1][next >> 23];
                if (entry == 0) {
                    reader.fail();
                    return -1;
                }
                take(entry >> 4);
                zerosLeft = entry & 15;
                event.totalZeros = static_cast<std::uint8_t>(zerosLeft);
            }
            for (int i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
                if (left < 11) {
                    bits = reader.peek64();
                    left = Reader::kPeekedBits;
                }
                const auto next = static_cast<std::uint32_t>(bits >> 32);
                const std::uint8_t entry = tables.runBeforeFlat[std::min(zerosLeft, 7) - 1][next >> 29];
                if (entry != 0) [[likely]] {
                    take(entry >> 4);
                    zerosLeft -= entry & 15;
                } else {
                    // More than 6 zeros left and 000: 0001 is a run of 7, each further 0 one more.
                    const int zeros = std::countl_zero(next);
                    if (zeros > 10) {
                        reader.fail();
                        return -1;
                    }
                    take(zeros + 1);
                    zerosLeft -= zeros + 4;
                }
            }
        } else {
            if (totalCoeff < maxCoeff) {
                const VlcTable& zerosTable = maxCoeff == 4 ? tables.chromaDcTotalZeros[totalCoeff - 1]
                                                           : tables.totalZeros[totalCoeff - 1];
                zerosLeft = reader.readCode(zerosTable, CodeKind::TotalZeros);
                if (reader.failed()) {
                    return -1;
                }
                event.totalZeros = static_cast<std::uint8_t>(zerosLeft);
            }
            for (int i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
                zerosLeft -=
                    reader.readCode(tables.runBefore[std::min(zerosLeft, 7) - 1], CodeKind::RunBefore);
                if (reader.failed()) {
                    return -1;
                }
            }
        }
        if (reader.failed()) {
            return -1;
        }
        if (zerosLeft < 0) {
            return -1;
        }
    }
    listener.onResidualBlock(event);
    return totalCoeff;
}

}  // namespace watermark
