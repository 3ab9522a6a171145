#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The byte layouts of the boxes this writer puts into an MP4 backup file (ISO/IEC 14496-12 with
// the AVC sample entry of ISO/IEC 14496-15). Every multi-byte field is big-endian. The writer
// takes every size and fixed value from here, and the golden-byte tests check the same values
// against bytes written out by hand.
namespace velmora::mp4 {

// A box type: four characters as they stand in the file.
using BoxType = std::array<char, 4>;

constexpr BoxType boxType(std::string_view text) {
    return {text[0], text[1], text[2], text[3]};
}

// A header of 32-bit size and type; a payload from this size up gets the 16-byte header with
// size field 1 and a 64-bit size behind the type.
inline constexpr std::uint64_t kLargePayload = 0xFFFFFFF8u;
inline constexpr std::uint64_t kSmallHeaderSize = 8;
inline constexpr std::uint64_t kLargeHeaderSize = 16;
// Version byte and 24-bit flags of every full box.
inline constexpr std::uint64_t kFullBoxWordSize = 4;

// Seconds from 1904-01-01 (the file's epoch) to 1970-01-01 UTC.
inline constexpr std::uint32_t kEpochOffset1904 = 2082844800u;

// Fixed-point 16.16 one and the matrix of no transformation (the last column is 2.30).
inline constexpr std::uint32_t kFixedOne = 0x00010000u;
inline constexpr std::array<std::uint32_t, 9> kUnityMatrix = {kFixedOne, 0, 0, 0,          kFixedOne,
                                                              0,         0, 0, 0x40000000u};
inline constexpr std::uint16_t kFullVolume = 0x0100;

// "ftyp": major brand, minor version, compatible brands.
inline constexpr BoxType kIsomBrand = boxType("isom");
inline constexpr BoxType kMp41Brand = boxType("mp41");
inline constexpr std::uint32_t kIsomMinorVersion = 512;

// Content sizes of the full boxes (behind the version/flags word).
inline constexpr std::uint64_t kMvhdContentSize = 96;
inline constexpr std::uint64_t kTkhdContentSize = 80;
inline constexpr std::uint64_t kMdhdContentSize = 20;
inline constexpr std::uint64_t kHdlrContentSize = 21;
inline constexpr std::uint64_t kVmhdContentSize = 8;
inline constexpr std::uint64_t kSmhdContentSize = 4;
inline constexpr std::uint32_t kTkhdFlags = 7;  // enabled, in movie, in preview
inline constexpr std::uint32_t kVmhdFlags = 1;
inline constexpr std::uint32_t kUrlSelfContained = 1;  // the media is in this file

// Sample entries: 6 reserved bytes and the data reference index, then the entry's own fields.
inline constexpr std::uint64_t kSampleEntryHeadSize = 8;
inline constexpr std::uint16_t kDataReferenceIndex = 1;
inline constexpr std::uint64_t kVisualEntrySize = 70;
inline constexpr std::uint32_t kResolution72Dpi = 0x00480000u;
inline constexpr std::uint16_t kFrameCount = 1;
inline constexpr std::size_t kCompressorNameSize = 32;
inline constexpr std::string_view kAvcCompressorName = "AVC Coding";
inline constexpr std::uint16_t kVisualDepth = 0x0018;
inline constexpr std::uint16_t kPreDefinedMinusOne = 0xFFFF;

// "avcC": version, three SPS bytes, the length-size byte, the SPS count byte (3 reserved bits
// set), the SPS units, the PPS count and units.
inline constexpr std::uint64_t kAvcConfigFixedSize = 7;
inline constexpr std::uint8_t kAvcConfigVersion = 1;
inline constexpr std::uint8_t kAvcLengthSizeByte = 0xFF;  // 4-byte NAL lengths
inline constexpr std::uint8_t kAvcSpsCountBits = 0xE0;
inline constexpr std::size_t kMaxSpsUnits = 31;
inline constexpr std::size_t kMaxPpsUnits = 255;

// The sample tables take their room in blocks of this many entries, doubling from the first to
// the largest: a short file's tables stay small and a long one's leave little unused.
inline constexpr std::size_t kTableFirstBlockEntries = 1024;
inline constexpr std::size_t kTableLargestBlockEntries = 4096;

// Every sample is a chunk of its own; each NAL unit in "mdat" is behind a 4-byte length.
inline constexpr std::uint64_t kNalLengthSize = 4;
// The media timescale of the video track: milliseconds.
inline constexpr std::uint32_t kTrackTimescale = 1000;

// The "mdat" header is always the 8-byte form and the chunk offsets are 32 bits, so the box
// must end below 4 GiB.
inline constexpr std::uint64_t kMaxMediaDataBoxSize = 0xFFFFFFFFu;

}  // namespace velmora::mp4
