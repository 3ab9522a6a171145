#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Scanners over H.264 data in the byte-stream form (ITU-T H.264 Annex B: NAL units each behind
// the start code 00 00 01). They make one pass, copy nothing, and never read outside the bytes
// they are given.
namespace codec {

// One NAL unit inside a caller's buffer: its header byte and the bytes after it, without the
// start code. Borrowed: valid as long as that buffer.
struct NalUnitSpan {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;

    std::uint8_t type() const { return length > 0 ? data[0] & 0x1F : 0; }
};

// Appends to `collector` every NAL unit found in the first `length` bytes; start codes are
// looked for only below min(length - 3, scanLimit). Each unit ends at its last non-zero byte, so
// trailing zeros (among them the first zero of a following 4-byte start code) are dropped; bytes
// in front of the first start code form a unit of their own when they hold a non-zero byte; a
// unit of zeros only is not handed out, nor is a unit of only its header byte that the next
// start code follows at once. Fewer than 3 bytes are not scanned for start codes.
void splitAnnexBNalUnits(const std::uint8_t* data, std::size_t length, std::size_t scanLimit,
                         std::vector<NalUnitSpan>& collector);
// The same over the whole buffer.
void splitAnnexBNalUnits(const std::uint8_t* data, std::size_t length, std::vector<NalUnitSpan>& collector);

// Where nextPicturePiece stops at the latest: a piece is cut after this many bytes even inside
// a picture (`capped` tells so).
inline constexpr std::size_t kPieceScanCap = 0x7FFFF;

// The state of a piece scan. The first three fields are the scan's own; the last two record
// where and why it stopped, so that a caller can carry a capped scan on to a real boundary.
struct PieceScanState {
    int seenUnit = 0;               // a slice or parameter set was met in the current piece
    std::size_t pieceLength = 0;    // bytes from the start of the data that form the piece
    std::uint32_t lastFirstMb = 0;  // first_mb_in_slice of the last slice met
    bool capped = false;            // the piece ended at kPieceScanCap, not at a unit boundary
    std::size_t stoppedAt = 0;      // the index at which the scan stopped
};

// Measures the next piece of `data`: one SEI, parameter set or access unit delimiter (with
// whatever precedes it), or all slices of one picture (slices follow each other with rising
// first_mb_in_slice). A piece ends where the three-byte start code of the next unit begins, so
// the leading zero of a four-byte start code stays with the piece before it. Answers -1, leaving
// the state untouched, when data is null or length is 4 or less; otherwise fills the state and
// answers 0.
int nextPicturePiece(const std::uint8_t* data, std::size_t length, PieceScanState& state);

// Carries on a scan that nextPicturePiece (or this function) ended at the cap, as if the cap
// had not been there, over the same data and length: the piece then ends at the next real
// boundary or at the next cap (counted from where the scan resumed). Answers -1 for a state
// that is not capped.
int continuePicturePiece(const std::uint8_t* data, std::size_t length, PieceScanState& state);

// The first Exp-Golomb code (ue(v)) of the big-endian word made of four bytes. A word without a
// one bit holds no code; the answer is then 0xFFFFFFFF, more than any first_mb_in_slice.
std::uint32_t readUe(const std::uint8_t bytes[4]);

// One debug-trace line naming the unit's type, its length and (the low 32 bits of) its address.
void traceNalUnit(const NalUnitSpan& unit);

}  // namespace codec
