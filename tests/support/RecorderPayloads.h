#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/kv780/Kv780Format.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveWire.h"

// The coded data of the recorder families' video frames, built from fixture access units.
namespace codec::testing {

// Hi3511: the little-endian slice table (one size per NAL unit), then the access unit; both from
// the simulator's writers.
inline std::vector<std::uint8_t> hi3511Payload(std::span<const std::uint8_t> unit) {
    std::vector<std::uint8_t> payload;
    recsim::appendSliceTable(payload, recsim::nalUnitSizes(unit));
    payload.insert(payload.end(), unit.begin(), unit.end());
    return payload;
}

// Dm816X: the access unit as it is.
inline std::vector<std::uint8_t> dm816XPayload(std::span<const std::uint8_t> unit) {
    return {unit.begin(), unit.end()};
}

// Kv780: a 20-byte big-endian chunk header, the access unit, zeros up to a multiple of 16 bytes,
// so that the header's n is the chunk's length / 4.
struct Kv780Chunk {
    int fieldKind = 0;
    int decoderSelect = 0;
    int markParameter = 0;
    std::uint32_t word3 = 0;  // unused by the decoder
    std::uint32_t word4 = 0;
};

inline void appendKv780Chunk(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit,
                             const Kv780Chunk& chunk) {
    const std::size_t length = (kv780::kChunkHeaderBytes + unit.size() + 15) / 16 * 16;
    kv780::ChunkHeader header;
    header.setN(static_cast<std::uint32_t>(length / 4));
    header.setFieldKind(chunk.fieldKind);
    header.setDecoderSelect(chunk.decoderSelect);
    header.setMarkParameter(chunk.markParameter);
    header.words[3] = chunk.word3;
    header.words[4] = chunk.word4;
    const std::size_t at = out.size();
    out.resize(at + length, 0);
    header.write(std::span(out).subspan(at).first<kv780::kChunkHeaderBytes>());
    std::copy(unit.begin(), unit.end(),
              out.begin() + static_cast<std::ptrdiff_t>(at + kv780::kChunkHeaderBytes));
}

inline std::vector<std::uint8_t> kv780Payload(std::span<const std::uint8_t> unit,
                                              const Kv780Chunk& chunk = {}) {
    std::vector<std::uint8_t> payload;
    appendKv780Chunk(payload, unit, chunk);
    return payload;
}

// Two field chunks in one frame, both of field kind 2.
inline std::vector<std::uint8_t> kv780FieldPair(std::span<const std::uint8_t> top,
                                                std::span<const std::uint8_t> bottom) {
    std::vector<std::uint8_t> payload;
    appendKv780Chunk(payload, top, {.fieldKind = kv780::kTwoFields});
    appendKv780Chunk(payload, bottom, {.fieldKind = kv780::kTwoFields});
    return payload;
}

}  // namespace codec::testing
