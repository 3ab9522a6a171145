/*
 * Converts between 16-bit PCM and Kv780 voice blocks, two samples to a data byte with the first in
 * the high nibble. The encoder keeps its coder state between calls and writes the state from
 * before the block into the header. The decoder restarts from that header for each block, so
 * blocks can be decoded independently of one another. It goes by the size of the data it is given,
 * not by the length field in the header.
 */
#include <cstring>

#include "codec/kv780/Kv780AudioDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "codec/kv780/Kv780Format.h"
#include "mediaframe/MediaFrame.h"

namespace codec {

int Kv780AudioEncoder::encodeAudio(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> out) {
    // Only whole pairs are encoded and up to three trailing bytes are dropped: 10 bytes of PCM
    // give 2 pairs and an 18-byte block.
    const std::size_t pairs = pcm.size() / 4;
    const std::size_t length = kv780::kVoiceHeaderBytes + pairs;
    if (length > out.size() || length / 16 > 0xFFFF) {
        return 0;
    }
    kv780::VoiceBlockHeader header;
    // Taken before the loop advances the coder, since a decoder needs the state that precedes the
    // first sample.
    header.predictor = _state.predictor;
    header.stepIndex = _state.stepIndex;
    header.lengthBy16 = static_cast<std::uint16_t>(length / 16);
    const std::uint8_t* samples = pcm.data();
    std::uint8_t* data = out.data() + kv780::kVoiceHeaderBytes;
    ima::State state = _state;  // local, so that the output bytes cannot alias it
    for (std::size_t i = 0; i < pairs; ++i, samples += 4) {
        std::int16_t first;
        std::int16_t second;
        std::memcpy(&first, samples, 2);
        std::memcpy(&second, samples + 2, 2);
        const std::uint8_t high = ima::encodeSample<ima::kKv780Clamp>(state, first);
        const std::uint8_t low = ima::encodeSample<ima::kKv780Clamp>(state, second);
        data[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // Stored only once the block has been coded, so a refused call does not move the stream on.
    _state = state;
    header.write(out.first<kv780::kVoiceHeaderBytes>());
    return static_cast<int>(length);
}

bool Kv780AudioDecoder::decodeAudio(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                                    std::size_t& outLength) {
    outLength = 0;
    if (data.size() <= kv780::kVoiceHeaderBytes) {
        return true;
    }
    const std::size_t dataBytes = data.size() - kv780::kVoiceHeaderBytes;
    // Dividing the room by 4 avoids a product that could overflow: 100 data bytes need 400 bytes
    // of out.
    if (dataBytes > out.size() / 4) {
        return false;
    }
    const kv780::VoiceBlockHeader header =
        kv780::VoiceBlockHeader::read(data.first<kv780::kVoiceHeaderBytes>());
    // The header's index has 7 bits; the table has 89 entries.
    ima::State state{header.predictor, ima::clampTo(header.stepIndex, 0, ima::kMaxStepIndex)};
    std::uint8_t* target = out.data();
    const std::uint8_t* codes = data.data() + kv780::kVoiceHeaderBytes;
    for (std::size_t i = 0; i < dataBytes; ++i, target += 4) {
        // The unsigned cast keeps the sign bits of a negative sample out of the other half of the
        // pair: -1 becomes 0xFFFF, not 0xFFFFFFFF.
        const auto first =
            static_cast<std::uint16_t>(ima::decodeSample<ima::kKv780Clamp>(state, codes[i] >> 4));
        const auto second =
            static_cast<std::uint16_t>(ima::decodeSample<ima::kKv780Clamp>(state, codes[i] & 0x0F));
        // Both samples in one store, host order.
        const std::uint32_t pair = first | std::uint32_t{second} << 16;
        std::memcpy(target, &pair, 4);
    }
    outLength = 4 * dataBytes;
    return true;
}

bool Kv780AudioDecoder::decodeAudio(const MediaFrame& frame, std::span<std::uint8_t> out,
                                    std::size_t& outLength) {
    return decodeAudio(frame.codedData(), out, outLength);
}

}  // namespace codec
