#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The byte layouts of Kv780 recorders: the voice block header and the video chunk header, with a
// reader and a writer side by side (the writers serve the recorder side: tests and simulators).
namespace codec::kv780 {

// Voice block: 16-byte header, then one byte per two samples (first sample in the high nibble).
//   0..7  0xFF    8, 9  0    10  step index before the block (low 7 bits)    11  0
//   12..13  predictor before the block, s16 big-endian
//   14..15  block length (header + data) / 16, truncated, big-endian
inline constexpr std::size_t kVoiceHeaderBytes = 16;

struct VoiceBlockHeader {
    int predictor = 0;
    int stepIndex = 0;
    std::uint16_t lengthBy16 = 0;

    static VoiceBlockHeader read(std::span<const std::uint8_t, kVoiceHeaderBytes> bytes);
    void write(std::span<std::uint8_t, kVoiceHeaderBytes> bytes) const;
};

// Video chunk header: five big-endian 32-bit words w0..w4 at the start of a chunk.
//   w1 bits 8..23   n: the chunk's length, header included, is n rounded up to a multiple of 4,
//                   times 4
//   w1 bit 6        a flag, not used
//   w2 bits 0, 3    field kind = bit 3 + 2 x bit 0; kind 2: the frame holds two field chunks
//   w2 bit 4        decoder select of a single picture (0 first, 1 second)
//   w2 bits 12..14  the 3-bit mark parameter
//   w2 other bits, w0, w3, w4: not used.
inline constexpr std::size_t kChunkHeaderBytes = 20;
inline constexpr int kTwoFields = 2;

struct ChunkHeader {
    std::array<std::uint32_t, 5> words{};

    static ChunkHeader read(std::span<const std::uint8_t, kChunkHeaderBytes> bytes);
    void write(std::span<std::uint8_t, kChunkHeaderBytes> bytes) const;

    std::uint32_t n() const { return (words[1] >> 8) & 0xFFFF; }
    // The chunk's length in bytes, header included (64-bit: n comes from the network).
    std::uint64_t chunkLength() const { return chunkLengthOf(n()); }
    int fieldKind() const { return static_cast<int>(((words[2] >> 3) & 1) + 2 * (words[2] & 1)); }
    int decoderSelect() const { return static_cast<int>((words[2] >> 4) & 1); }
    int markParameter() const { return static_cast<int>((words[2] >> 12) & 7); }

    void setN(std::uint32_t n) { words[1] = (words[1] & ~0x00FFFF00u) | ((n & 0xFFFF) << 8); }
    void setFieldKind(int kind) { words[2] = (words[2] & ~0x9u) | ((kind & 1) << 3) | ((kind >> 1) & 1); }
    void setDecoderSelect(int select) { words[2] = (words[2] & ~0x10u) | ((select & 1) << 4); }
    void setMarkParameter(int mark) { words[2] = (words[2] & ~0x7000u) | ((mark & 7) << 12); }

    static constexpr std::uint64_t chunkLengthOf(std::uint32_t n) {
        return (std::uint64_t{n} + 3) / 4 * 4 * 4;
    }
};

}  // namespace codec::kv780
