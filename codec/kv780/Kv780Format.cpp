/*
 * Reads and writes the Kv780 headers byte by byte, so the result does not depend on the host's
 * byte order or on alignment. The fixed-size spans make the caller prove the length beforehand,
 * and nothing here checks the contents. Each reader and writer must change together, or the two
 * sides stop understanding each other.
 */
#include "codec/kv780/Kv780Format.h"

namespace codec::kv780 {

namespace {

// Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

void putBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

VoiceBlockHeader VoiceBlockHeader::read(std::span<const std::uint8_t, kVoiceHeaderBytes> bytes) {
    VoiceBlockHeader header;
    // Seven bits can hold up to 127, more than the step table has entries, so whoever uses the
    // index must bound it.
    header.stepIndex = bytes[10] & 0x7F;
    // Going through 16 bits restores the sign: FF FE becomes 0xFFFE and then -2.
    header.predictor = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[12] << 8 | bytes[13]));
    header.lengthBy16 = static_cast<std::uint16_t>(bytes[14] << 8 | bytes[15]);
    return header;
}

void VoiceBlockHeader::write(std::span<std::uint8_t, kVoiceHeaderBytes> bytes) const {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = 0xFF;
    }
    bytes[8] = 0;
    bytes[9] = 0;
    bytes[10] = static_cast<std::uint8_t>(stepIndex & 0x7F);
    bytes[11] = 0;
    const auto predictorWord = static_cast<std::uint16_t>(static_cast<std::int16_t>(predictor));
    bytes[12] = static_cast<std::uint8_t>(predictorWord >> 8);
    bytes[13] = static_cast<std::uint8_t>(predictorWord);
    bytes[14] = static_cast<std::uint8_t>(lengthBy16 >> 8);
    bytes[15] = static_cast<std::uint8_t>(lengthBy16);
}

ChunkHeader ChunkHeader::read(std::span<const std::uint8_t, kChunkHeaderBytes> bytes) {
    ChunkHeader header;
    for (std::size_t i = 0; i < header.words.size(); ++i) {
        // Held in host order, which is what the bit accessors of the header expect.
        header.words[i] = bigEndian32(bytes.data() + 4 * i);
    }
    return header;
}

void ChunkHeader::write(std::span<std::uint8_t, kChunkHeaderBytes> bytes) const {
    for (std::size_t i = 0; i < words.size(); ++i) {
        putBigEndian32(bytes.data() + 4 * i, words[i]);
    }
}

}  // namespace codec::kv780
