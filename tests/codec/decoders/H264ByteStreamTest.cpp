/*
 * Checks the byte-stream helpers on hand-made buffers and on recorded fixtures. The splitter hands
 * out spans that point into the caller's buffer, so the tests copy or compare them while that
 * buffer is alive. The piece scanner works one step at a time: each call measures the piece at the
 * given pointer into a PieceScanState, and the caller advances by that length until the answer is
 * no longer 0. Many buffers are copied to an exact-size heap block first, which turns a read past
 * the end into a sanitizer error. Reading of ue(v) codes and the trace line of a unit are checked
 * on their own.
 */
#include "codec/H264ByteStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/TraceCapture.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Splits with an explicit scan limit and returns copies, so that results compare by value. Each
// span is first checked to lie inside data, because the copy would otherwise read foreign memory.
std::vector<Bytes> split(const Bytes& data, std::size_t scanLimit) {
    std::vector<NalUnitSpan> units;
    splitAnnexBNalUnits(data.data(), data.size(), scanLimit, units);
    std::vector<Bytes> copies;
    for (const NalUnitSpan& unit : units) {
        EXPECT_GE(unit.data, data.data());
        EXPECT_LE(unit.data + unit.length, data.data() + data.size());
        copies.emplace_back(unit.data, unit.data + unit.length);
    }
    return copies;
}

// A heap block of exactly the bytes given, so that ASan sees any read past them.
std::unique_ptr<std::uint8_t[]> exactCopy(const Bytes& bytes) {
    // An empty input still gives a non-null pointer to an array of no elements, so the "empty"
    // case passes a real address with length 0.
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

// units holds the expected units in stream order, without their start codes.
struct SplitCase {
    const char* name;
    Bytes data;
    std::vector<Bytes> units;
};

// A zero before a three-byte start code counts as a trailing zero of the unit in front. In the
// first case the unit after the first start code therefore ends at 0xAA, and the four-byte start
// code needs no handling of its own. A lone header byte is dropped when another start code follows
// (0x09) but kept at the end of the buffer (0x06).
TEST(SplitAnnexBNalUnits, CutsUnitsAndDropsTrailingZerosAndHeaderOnlyUnits) {
    const std::vector<SplitCase> cases = {
        {"four-byte start codes, trailing zeros dropped",
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0},
         {{0x67, 0xAA}, {0x68, 0xBB}}},
        {"a header-only unit before the next start code",
         {0, 0, 1, 0x09, 0, 0, 1, 0x68, 0xBB},
         {{0x68, 0xBB}}},
        {"no start code: the buffer up to its last non-zero byte", {0x12, 0, 0x34, 0, 0}, {{0x12, 0, 0x34}}},
        {"bytes before the first start code form a unit",
         {0x55, 0, 0, 1, 0x65, 0x88},
         {{0x55}, {0x65, 0x88}}},
        {"a unit of zeros only is not handed out", {0, 0, 1, 0x65, 0x10, 0, 0, 1, 0, 0, 0}, {{0x65, 0x10}}},
        {"a trailing header byte alone is handed out",
         {0, 0, 1, 0x41, 0x99, 0, 0, 1, 0x06},
         {{0x41, 0x99}, {0x06}}},
        {"empty", {}, {}},
        {"one zero", {0}, {}},
        {"one byte", {0x42}, {{0x42}}},
        {"two bytes", {0, 0x42}, {{0, 0x42}}},
        {"a bare start code", {0, 0, 1}, {{0, 0, 1}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exact = exactCopy(c.data);
        std::vector<NalUnitSpan> units;
        splitAnnexBNalUnits(exact.get(), c.data.size(), units);
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(units.size(), c.units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(Bytes(units[i].data, units[i].data + units[i].length), c.units[i]) << "unit " << i;
        }
    }
}

// The start codes are at offsets 0 and 5. With limit 4 the second is not looked for, yet the first
// unit still runs to the end of the buffer: the limit bounds the search, not the unit's length.
TEST(SplitAnnexBNalUnits, LooksForStartCodesOnlyBelowTheScanLimit) {
    const Bytes data = {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB};
    EXPECT_EQ(split(data, 4), (std::vector<Bytes>{{0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}}));
    EXPECT_EQ(split(data, 100), (std::vector<Bytes>{{0x67, 0xAA}, {0x68, 0xBB}}));
}

TEST(SplitAnnexBNalUnits, FindsEveryUnitFfmpegTracesInAStream) {
    const testing::Stream stream = testing::loadStream("cif_base");
    std::vector<NalUnitSpan> units;
    splitAnnexBNalUnits(stream.bytes.data(), stream.bytes.size(), units);
    // ffmpeg's trace of the same file; the extradata it prints first is not counted.
    const recsim::testing::Finished trace =
        recsim::testing::runToEnd({FFMPEG_PROGRAM, "-nostdin", "-i", testing::fixturePath("cif_base"), "-c:v",
                                   "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
    ASSERT_EQ(trace.status, 0);
    std::istringstream lines(trace.output);
    std::string line;
    bool inPackets = false;
    std::size_t traced = 0;
    while (std::getline(lines, line)) {
        // Latches on the first packet line and stays set, which skips the header units printed
        // before it.
        inPackets = inPackets || line.find("Packet:") != std::string::npos;
        if (inPackets && line.find("nal_unit_type") != std::string::npos) {
            ++traced;
        }
    }
    // The fixed count keeps the comparison below from passing on an empty trace and an empty
    // split.
    EXPECT_EQ(traced, 55u);
    EXPECT_EQ(units.size(), traced);
}

// Bytes of a slice NAL unit: start code, header, then first_mb_in_slice as ue(v) in a byte.
Bytes slice(std::uint8_t header, std::uint8_t firstMbByte) {
    return {0, 0, 1, header, firstMbByte, 0x88, 0x84, 0x21};
}

TEST(NextPicturePiece, AnswersMinusOneForFourBytesOrLess) {
    PieceScanState state;
    // An arbitrary mark: a refused call must leave the state as it found it.
    state.pieceLength = 77;
    const Bytes data = {0, 0, 1, 0x65, 0x88};
    for (std::size_t length = 0; length <= 4; ++length) {
        EXPECT_EQ(nextPicturePiece(data.data(), length, state), -1);
    }
    EXPECT_EQ(nextPicturePiece(nullptr, 10, state), -1);
    EXPECT_EQ(state.pieceLength, 77u);
}

TEST(NextPicturePiece, MeasuresParameterSetsAndTheSlicesOfOnePicture) {
    // SPS, PPS, IDR slice (first_mb 0: 0x80), slice (first_mb 40: ue 0x0029 -> 00000101001),
    // slice (first_mb 0) of the next picture.
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    const Bytes idr = slice(0x65, 0x80);
    const Bytes slice40 = {0, 0, 1, 0x65, 0x05, 0x28, 0x84, 0x21};
    const Bytes next = slice(0x41, 0x80);
    Bytes stream;
    for (const Bytes* part : {&sps, &pps, &idr, &slice40, &next}) {
        stream.insert(stream.end(), part->begin(), part->end());
    }
    const auto exact = exactCopy(stream);
    // Each part is 8 bytes long, so the pieces come to 9, 7, 16 and 8, which add up to the 40
    // bytes of the stream. The slice with first_mb 40 joins the IDR slice because only a first_mb
    // of 0 opens a new picture.
    std::vector<std::size_t> pieces;
    std::size_t at = 0;
    PieceScanState state;
    // Ends by itself: after the last piece no bytes are left, and a length of 4 or less answers
    // -1.
    while (nextPicturePiece(exact.get() + at, stream.size() - at, state) == 0) {
        pieces.push_back(state.pieceLength);
        at += state.pieceLength;
    }
    // The leading zero of a four-byte start code stays with the piece before it.
    EXPECT_EQ(pieces, (std::vector<std::size_t>{sps.size() + 1, pps.size() - 1, idr.size() + slice40.size(),
                                                next.size()}));
    EXPECT_FALSE(state.capped);
}

TEST(NextPicturePiece, ReadsNoByteOutsideAShortBuffer) {
    // A slice header in the last 1 to 3 bytes: first_mb_in_slice is read with zeros after the end.
    for (std::size_t tail = 1; tail <= 3; ++tail) {
        SCOPED_TRACE(tail);
        Bytes data = {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65};
        // 0xFF starts with a 1 bit, which is ue(v) 0, so even a single byte of it makes the slice
        // the start of a picture and ends the delimiter's piece.
        data.insert(data.end(), tail, 0xFF);
        const auto exact = exactCopy(data);
        PieceScanState state;
        ASSERT_EQ(nextPicturePiece(exact.get(), data.size(), state), 0);
        EXPECT_EQ(state.pieceLength, 5u);  // the delimiter's piece ends before the slice's start code
        std::vector<NalUnitSpan> units;
        splitAnnexBNalUnits(exact.get(), data.size(), units);
        EXPECT_EQ(units.size(), 2u);
    }
}

TEST(NextPicturePiece, CutsAtTheCapAndCarriesOnToTheRealBoundary) {
    // One picture of a single slice over 512 KiB, then the next picture's slice (first_mb 0).
    Bytes data = slice(0x65, 0x80);
    // The filler has no zero byte, so no start code can appear in it by accident. 0x90000 bytes
    // are 576 KiB.
    data.resize(0x90000, 0x5A);
    const std::size_t nextAt = data.size();
    const Bytes next = slice(0x41, 0x80);
    data.insert(data.end(), next.begin(), next.end());
    const auto exact = exactCopy(data);

    PieceScanState state;
    ASSERT_EQ(nextPicturePiece(exact.get(), data.size(), state), 0);
    EXPECT_TRUE(state.capped);
    EXPECT_EQ(state.pieceLength, kPieceScanCap - 3);

    // Takes the same start pointer and state as the capped call, not a pointer moved to the cut.
    // The length it gives is the whole piece counted from that start.
    ASSERT_EQ(continuePicturePiece(exact.get(), data.size(), state), 0);
    EXPECT_FALSE(state.capped);
    EXPECT_EQ(state.pieceLength, nextAt);
    // The piece is complete and no longer capped, so there is nothing to carry on with.
    EXPECT_EQ(continuePicturePiece(exact.get(), data.size(), state), -1);
}

TEST(NextPicturePiece, GivesOnePiecePerPictureOfAThreeSliceStream) {
    const testing::Stream stream = testing::loadStream("cif_slices3");
    Bytes joined;
    std::size_t at = 0;
    std::size_t picturePieces = 0;
    PieceScanState state;
    while (nextPicturePiece(stream.bytes.data() + at, stream.bytes.size() - at, state) == 0) {
        const std::uint8_t* piece = stream.bytes.data() + at;
        std::vector<NalUnitSpan> units;
        splitAnnexBNalUnits(piece, state.pieceLength, units);
        std::size_t slices = 0;
        for (const NalUnitSpan& unit : units) {
            // Types 1 and 5 are the non-IDR and IDR slices; the bool adds 0 or 1.
            slices += unit.type() == 1 || unit.type() == 5;
        }
        // Pieces without a slice, such as parameter sets, are passed over. A piece with slices
        // must hold its three slices and no other unit.
        if (slices > 0) {
            ++picturePieces;
            EXPECT_EQ(slices, 3u) << "piece at " << at;
            EXPECT_EQ(units.size(), 3u) << "piece at " << at;
        }
        joined.insert(joined.end(), piece, piece + state.pieceLength);
        at += state.pieceLength;
    }
    // The bytes the scan left behind when it stopped are added, so that the pieces and the rest
    // together must cover the file.
    joined.insert(joined.end(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(at), stream.bytes.end());
    EXPECT_EQ(joined, stream.bytes);
    EXPECT_EQ(picturePieces, 50u);
}

// A code of n zeros, a 1 and n more bits has the value 2^n - 1 plus those bits. 0x60 is 011, so 1
// + 1 = 2. 00 01 FF FF has 15 zeros, so 32767 + 32767 = 0xFFFE. With 31 zeros the last bits lie
// past the four bytes and count as zeros, giving 0x7FFFFFFF. Four zero bytes hold no 1 bit and
// give 0xFFFFFFFF.
TEST(ReadUe, ReadsTheFirstExpGolombCode) {
    const struct {
        std::uint8_t bytes[4];
        std::uint32_t value;
    } cases[] = {
        {{0x80, 0, 0, 0}, 0},
        {{0x40, 0, 0, 0}, 1},
        {{0x60, 0, 0, 0}, 2},
        {{0x05, 0x28, 0, 0}, 40},
        {{0x00, 0x01, 0xFF, 0xFF}, 0xFFFE},
        {{0, 0, 0, 1}, 0x7FFFFFFF},
        {{0, 0, 0, 0}, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readUe(c.bytes), c.value) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    }
}

TEST(TraceNalUnit, NamesTheUnitTypeAndItsLength) {
    // Has to exist before the calls to traceNalUnit, whose lines it collects.
    foundation::testing::TraceCapture capture;
    const std::uint8_t sps[] = {0x67, 0x42, 0x00};
    const std::uint8_t reserved[] = {0x19, 0x10};
    traceNalUnit({sps, sizeof sps});
    traceNalUnit({reserved, sizeof reserved});
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix, so what follows the length is left open. The type
    // is in the low five bits of the first byte: 0x67 gives 7, 0x19 gives 25.
    EXPECT_EQ(lines[0].rfind("SequenceParameterSet (3 bytes) ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Reserved (2 bytes) ", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace codec
