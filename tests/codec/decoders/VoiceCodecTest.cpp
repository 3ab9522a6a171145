/*
 * Runs generated speech-band signals through the Kv780 and Hi3511 voice coders and compares them
 * with testing::SsiCodec as the reference. Both formats put a header in front of 4-bit ADPCM
 * codes, so the encode helpers keep the whole blocks for decoding and also join the bare codes for
 * comparison with one continuous reference stream. That comparison works because a single encoder
 * carries its state from chunk to chunk. The remaining tests fix the header bytes, the clamping
 * limits and the answer to sizes that do not fit: Kv780 reports these by return value, Hi3511 by
 * exceptions with codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codec/hi3511/Hi3511AudioDecoder.h"
#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "codec/hi3511/Hi3511Exceptions.h"
#include "codec/kv780/Kv780AudioDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "mediaframe/MediaFrame.h"
#include "tests/support/SsiPeer.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// A linear sweep from 50 Hz to 3900 Hz at 8 kHz, at `scale` of full scale.
Samples sweep(double seconds, double scale) {
    // Ten seconds make 80000 samples.
    const std::size_t count = static_cast<std::size_t>(seconds * 8000);
    Samples samples(count);
    const double f0 = 50;
    const double f1 = 3900;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000;
        // The phase is the integral of a frequency rising linearly from f0 to f1. Multiplying the
        // momentary frequency by t instead would sweep too far, hence the division by 2 * seconds.
        const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        // A scale above 1 would leave the 16-bit range.
        samples[i] = static_cast<std::int16_t>(std::lround(scale * 32767 * std::sin(phase)));
    }
    return samples;
}

// Full-scale square wave: the predictor runs into both ends of its range.
Samples square(std::size_t count, std::size_t period) {
    Samples samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // With period 40, samples 0 to 19 are 32767 and 20 to 39 are -32768. A period below 2
        // would divide by zero.
        samples[i] = (i / (period / 2)) % 2 == 0 ? 32767 : -32768;
    }
    return samples;
}

// A view without a copy: the samples must outlive it, and the bytes are in the machine's own
// order.
std::span<const std::uint8_t> bytesOf(std::span<const std::int16_t> samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2};
}

// Copies through memcpy because a byte buffer need not be aligned for 16-bit access. An odd last
// byte is dropped.
Samples samplesOf(const std::uint8_t* bytes, std::size_t length) {
    Samples samples(length / 2);
    std::memcpy(samples.data(), bytes, samples.size() * 2);
    return samples;
}

// ---- Kv780 ----

struct Kv780Coded {
    std::vector<Bytes> blocks;
    Bytes data;  // the blocks' ADPCM bytes back to back
};

// Codes the samples chunk by chunk with one encoder, so the predictor and step index run on across
// blocks. Chunks should hold an even number of samples, since two share a byte.
Kv780Coded encodeKv780(const Samples& samples, std::size_t chunk) {
    Kv780AudioEncoder encoder;
    encoder.init();
    Kv780Coded coded;
    Bytes out(50000);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, samples.size() - at);
        const int length = encoder.encodeAudio(bytesOf(std::span(samples).subspan(at, count)), out);
        // A chunk of 320 samples gives 16 header bytes and 160 data bytes, 176 in all.
        EXPECT_EQ(length, static_cast<int>(16 + count / 2));
        coded.blocks.emplace_back(out.begin(), out.begin() + length);
        coded.data.insert(coded.data.end(), out.begin() + 16, out.begin() + length);
    }
    return coded;
}

// Decodes the blocks in order with one decoder and joins their samples.
Samples decodeKv780(const std::vector<Bytes>& blocks) {
    Kv780AudioDecoder decoder;
    Samples samples;
    Bytes out(IAudioDecoder::kOutputCapacity);
    for (const Bytes& block : blocks) {
        // A value no block of these tests yields, so a decoder that left the length alone would be
        // noticed.
        std::size_t length = 99;
        EXPECT_TRUE(decoder.decodeAudio(block, out, length));
        // One data byte holds two codes and so becomes two 16-bit samples, or four bytes: 176 - 16
        // = 160 data bytes give 640.
        EXPECT_EQ(length, 4 * (block.size() - 16));
        const Samples part = samplesOf(out.data(), length);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

TEST(Kv780Voice, CodesASweepAsFfmpegsSsiCoderDoes) {
    const Samples input = sweep(10, 0.8);
    const Kv780Coded ours = encodeKv780(input, 320);
    // The reference codes the whole input in one go, which also shows that block borders leave no
    // trace in the codes.
    testing::SsiCodec ssiEncoder(true);
    const Bytes ssi = ssiEncoder.encode(input);
    EXPECT_EQ(ours.data.size(), input.size() / 2);
    EXPECT_TRUE(ours.data == ssi);

    // Block by block through one ssi decoder, which carries its state over.
    testing::SsiCodec ssiDecoder(false);
    Samples theirs;
    for (const Bytes& block : ours.blocks) {
        // The reference knows nothing of the block header, so the first 16 bytes are cut off.
        const Samples part = ssiDecoder.decode(std::span(block).subspan(16));
        theirs.insert(theirs.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(decodeKv780(ours.blocks) == theirs);
}

TEST(Kv780Voice, WritesTheBlockHeaderAfterTheData) {
    Kv780AudioEncoder encoder;
    encoder.init();
    const Samples pairs = {1000, 2000, -3000, 500};
    Bytes out(64, 0xAA);
    // Four samples make two data bytes behind the 16 of the header. The state bytes in that header
    // are zero because they describe the encoder before this block, not after it.
    ASSERT_EQ(encoder.encodeAudio(bytesOf(pairs), out), 18);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0x01}));
    // The first byte past the block keeps its fill value: the encoder writes no further than the
    // length it returns.
    EXPECT_EQ(out[18], 0xAA);

    // The next block starts from the state the first one left, in its header.
    const ima::State after = encoder.state();
    ASSERT_EQ(encoder.encodeAudio(bytesOf(pairs), out), 18);
    EXPECT_EQ(out[10], after.stepIndex);
    // The predictor is stored high byte first, in bytes 12 and 13, with the step index in byte 10.
    EXPECT_EQ(static_cast<std::int16_t>(out[12] << 8 | out[13]), after.predictor);

    // Decoding a block reproduces the encoder's reconstruction.
    Kv780AudioEncoder again;
    again.init();
    Bytes block(18);
    again.encodeAudio(bytesOf(pairs), block);
    const Samples decoded = decodeKv780({block});
    ASSERT_EQ(decoded.size(), 4u);
    // The encoder's predictor after a block is the value a decoder reaches with the last code, so
    // a difference here means the two sides have drifted apart.
    EXPECT_EQ(decoded.back(), again.state().predictor);
    testing::SsiCodec ssi(false);
    // The reference starts afresh and never sees the header; it agrees because this first block
    // starts from the zero state too.
    EXPECT_EQ(decoded, ssi.decode(std::span(block).subspan(16)));
}

// The input goes down to -32768 but the decoded samples stop one short of it, at both ends the
// same distance from zero. Hi3511 does reach -32768 with its own square wave, so the two coders
// cannot share one lower limit.
TEST(Kv780Voice, ClampsThePredictorAtMinus32767) {
    const Samples input = square(4000, 40);
    const Kv780Coded coded = encodeKv780(input, 400);
    const Samples decoded = decodeKv780(coded.blocks);
    EXPECT_EQ(*std::min_element(decoded.begin(), decoded.end()), -32767);
    EXPECT_EQ(*std::max_element(decoded.begin(), decoded.end()), 32767);
}

TEST(Kv780Voice, DecodesNothingOrRefusesWhatDoesNotFit) {
    Kv780AudioDecoder decoder;
    Bytes out(64, 0xAA);
    std::size_t length = 77;
    {
        SCOPED_TRACE("a block of 16 bytes or less gives no samples");
        for (std::size_t size : {0u, 1u, 15u, 16u}) {
            const Bytes block(size, 0xFF);
            // An empty result counts as success, with the length set to 0 over the 77 from before.
            EXPECT_TRUE(decoder.decodeAudio(block, out, length));
            EXPECT_EQ(length, 0u);
        }
    }
    {
        SCOPED_TRACE("samples that do not fit the output are not written");
        Bytes block(16 + 16, 0x77);
        // Sixteen data bytes need 16 * 4 = 64 bytes of output, so 63 is one too few and 64 just
        // enough.
        EXPECT_FALSE(decoder.decodeAudio(block, std::span(out).first(63), length));
        EXPECT_EQ(length, 0u);
        // Covers the header-only blocks above as well, as they were given the same buffer.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAA), 64);
        EXPECT_TRUE(decoder.decodeAudio(block, out, length));
        EXPECT_EQ(length, 64u);
    }
    {
        SCOPED_TRACE("a step index above 88 counts as 88");
        Bytes block(16 + 8, 0x3C);
        // Clears the header, so that the two blocks differ in nothing but the step index, 127
        // against 88.
        std::fill_n(block.begin(), 16, 0);
        block[10] = 0x7F;
        Bytes clamped = block;
        clamped[10] = 88;
        Bytes first(64);
        Bytes second(64);
        std::size_t firstLength = 0;
        std::size_t secondLength = 0;
        EXPECT_TRUE(decoder.decodeAudio(block, first, firstLength));
        EXPECT_TRUE(decoder.decodeAudio(clamped, second, secondLength));
        EXPECT_EQ(first, second);
    }
    {
        SCOPED_TRACE("an encoder output too small for the block");
        Kv780AudioEncoder encoder;
        encoder.init();
        const Samples samples(40, 1234);
        // Forty samples need 16 + 20 = 36 bytes.
        EXPECT_EQ(encoder.encodeAudio(bytesOf(samples), std::span(out).first(35)), 0);
        // A refused call must not advance the state, or the next block would start from samples
        // that were never sent.
        EXPECT_EQ(encoder.state().predictor, 0);
        EXPECT_EQ(encoder.encodeAudio(bytesOf(samples), std::span(out).first(36)), 36);
    }
}

// ---- Hi3511 ----

struct Hi3511Coded {
    std::vector<Bytes> frames;
    Bytes codes;  // the frames' codes back to back
};

// Like encodeKv780, with one encoder for all chunks. The joined codes match a continuous stream
// only if the chunks are multiples of four samples; other sizes bring padding nibbles.
Hi3511Coded encodeHi3511(const Samples& samples, std::size_t chunk) {
    Hi3511AudioEncoder encoder;
    encoder.init();
    Hi3511Coded coded;
    Bytes out(50000);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, samples.size() - at);
        const int length = encoder.encodeAudio(bytesOf(std::span(samples).subspan(at, count)), out);
        // Byte 2 counts the 16-bit words after the first four bytes. For 320 samples it is 82, and
        // 4 + 2 * 82 = 168.
        EXPECT_EQ(length, 4 + 2 * out[2]);
        coded.frames.emplace_back(out.begin(), out.begin() + length);
        // The codes start at byte 8, behind two groups of four header bytes.
        coded.codes.insert(coded.codes.end(), out.begin() + 8, out.begin() + length);
    }
    return coded;
}

// Leaves the decoded length unchecked, because it depends on the padding of each frame; callers
// compare the samples instead.
Samples decodeHi3511(const std::vector<Bytes>& frames) {
    Hi3511AudioDecoder decoder;
    decoder.init();
    Samples samples;
    Bytes out(IAudioDecoder::kOutputCapacity);
    for (const Bytes& frame : frames) {
        std::size_t length = 0;
        EXPECT_TRUE(decoder.decodeAudio(frame, out, length));
        const Samples part = samplesOf(out.data(), length);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

TEST(Hi3511Voice, CodesFramesOf320SamplesAsFfmpegsSsiCoderDoes) {
    const struct {
        const char* name;
        Samples input;
    } cases[] = {
        {"sweep at 0.8 of full scale", sweep(10, 0.8)},
        {"full-scale square wave, down to -32768", square(16000, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Hi3511Coded ours = encodeHi3511(c.input, 320);
        for (const Bytes& frame : ours.frames) {
            // Eight header bytes and 320 / 2 = 160 bytes of codes.
            ASSERT_EQ(frame.size(), 168u);
            EXPECT_EQ(frame[7], 0) << "no padding nibbles";
        }
        testing::SsiCodec encoder(true);
        EXPECT_TRUE(ours.codes == encoder.encode(c.input));
        testing::SsiCodec decoder(false);
        EXPECT_TRUE(decodeHi3511(ours.frames) == decoder.decode(ours.codes));
    }
    // Makes sure the wave really drives the decoder to the bottom of the range; the comparison
    // above would also pass if both sides stopped short of it.
    const Samples decoded = decodeHi3511(encodeHi3511(square(16000, 64), 320).frames);
    EXPECT_EQ(*std::min_element(decoded.begin(), decoded.end()), -32768);
}

TEST(Hi3511Voice, RoundTripsAnySampleCountFrom1To481) {
    const Samples input = sweep(0.2, 0.5);
    // The counts cover every remainder modulo 4, and 481 is the largest, since 482 samples are
    // refused.
    for (std::size_t count : {1u, 2u, 3u, 5u, 159u, 320u, 321u, 479u, 481u}) {
        SCOPED_TRACE(count);
        Hi3511AudioEncoder encoder;
        encoder.init();
        Bytes frame(300);
        const int length = encoder.encodeAudio(bytesOf(std::span(input).first(count)), frame);
        // Codes are padded to whole 16-bit words of four nibbles: 5 samples take 8 / 4 = 2 words,
        // so the frame is 4 + 4 + 4 = 12 bytes long.
        ASSERT_EQ(length, static_cast<int>(4 + 4 + (count + 3) / 4 * 2));
        EXPECT_EQ(frame[0], 0);
        EXPECT_EQ(frame[1], 1);
        EXPECT_EQ(frame[3], 0);
        // For 5 samples the last word has three nibbles to spare; for 320 it has none.
        EXPECT_EQ(frame[7], (4 - count % 4) % 4) << "padding nibbles";
        // The decoder takes the vector's size as the frame length, so the unused tail has to go.
        frame.resize(static_cast<std::size_t>(length));
        const Samples decoded = decodeHi3511({frame});
        ASSERT_EQ(decoded.size(), count);
        testing::SsiCodec ssi(false);
        const Samples reference = ssi.decode(std::span(frame).subspan(8));
        // The reference also decodes the padding nibbles and may return up to three samples more,
        // so just the first count samples are compared.
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin()));
    }
}

// Runs the call and checks the code and message of the exception. An exception of another type is
// not caught here and fails the test by itself.
template <class Thrown, class Call>
void expectCode(Call call, std::uint32_t code, const char* message) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown, expected " << message;
    } catch (const Thrown& thrown) {
        // The codes have their top bit set; the cast lets 0xA1220002 compare equal even when
        // getCode returns it as a negative int.
        EXPECT_EQ(static_cast<std::uint32_t>(thrown.getCode()), code);
        EXPECT_STREQ(thrown.getMessage(), message);
    }
}

TEST(Hi3511Voice, ThrowsTheLibrarysCodes) {
    Hi3511AudioEncoder encoder;
    encoder.init();
    Hi3511AudioDecoder decoder;
    decoder.init();
    Bytes out(1024);
    // One sample more than the longest frame RoundTripsAnySampleCountFrom1To481 accepts.
    const Samples many(482, 100);
    expectCode<Hi3511AudioEncoderException>([&] { encoder.encodeAudio(bytesOf(many), out); }, 0xA1220002,
                                            "The length of the data frame is invalid.");
    expectCode<Hi3511AudioEncoderException>([&] { encoder.encodeAudio({}, out); }, 0xA1220002,
                                            "The length of the data frame is invalid.");
    expectCode<Hi3511AudioEncoderException>(
        [&] { encoder.encodeAudio(bytesOf(std::span(many).first(320)), std::span(out).first(167)); },
        0xA1220103, "The output buffer is invalid.");

    Bytes frame(168);
    // The same encoder still codes a full frame after three refused calls.
    ASSERT_EQ(encoder.encodeAudio(bytesOf(std::span(many).first(320)), frame), 168);
    std::size_t length = 0;
    expectCode<Hi3511AudioDecoderException>(
        [&] { decoder.decodeAudio(std::span(frame).first(167), out, length); }, 0xA1220012,
        "The length of the decoded data is invalid.");
    // Three bytes do not even hold the first header group with its word count.
    expectCode<Hi3511AudioDecoderException>(
        [&] { decoder.decodeAudio(std::span(frame).first(3), out, length); }, 0xA1220012,
        "The length of the decoded data is invalid.");
    // The frame decodes to 320 samples, or 640 bytes, one more than is offered.
    expectCode<Hi3511AudioDecoderException>(
        [&] { decoder.decodeAudio(frame, std::span(out).first(639), length); }, 0xA1220103,
        "The audio output buffer is invalid.");
    Bytes badHeader = frame;
    // Byte 1 is 1 in the frames the encoder writes.
    badHeader[1] = 2;
    expectCode<Hi3511AudioDecoderException>([&] { decoder.decodeAudio(badHeader, out, length); }, 0xA1220013,
                                            "The type of the audio frame is invalid.");
    Bytes badIndex = frame;
    // An index above 88 is refused here, whereas Kv780 takes it as 88.
    badIndex[6] = 89;
    expectCode<Hi3511AudioDecoderException>([&] { decoder.decodeAudio(badIndex, out, length); }, 0xA1220013,
                                            "The type of the audio frame is invalid.");
    // The word count of 1 matches the length, 4 + 2 = 6, but six bytes end before the codes could
    // start at byte 8.
    Bytes tooShort = {0, 1, 1, 0, 0, 0};
    expectCode<Hi3511AudioDecoderException>([&] { decoder.decodeAudio(tooShort, out, length); }, 0xA1220012,
                                            "The length of the decoded data is invalid.");
    // A code without a text of its own still gets a message.
    EXPECT_STREQ(Hi3511AudioDecoderException(0x1234).getMessage(), "Unknown error.");
    EXPECT_STREQ(Hi3511AudioDecoderException(0x1234).getName(), "Hi3511AudioDecoderException");
}

TEST(Hi3511Voice, DecodesTheCodedDataOfAFrame) {
    Hi3511AudioEncoder encoder;
    encoder.init();
    const Samples input = sweep(0.04, 0.5);  // 320 samples
    Bytes payload(168 + 12, 0xEE);           // the frame, then bytes of an extension area
    ASSERT_EQ(encoder.encodeAudio(bytesOf(input), payload), 168);
    MediaFrame frame;
    frame.setKind(MediaFrame::kAudio);
    // The data size leaves out the 12 extension bytes, so the decoder must see exactly the 168
    // bytes of the voice frame.
    frame.setDataSize(168);
    frame.setExtensionLength(12);
    ASSERT_TRUE(frame.setData(std::span<const std::uint8_t>(payload)));
    Hi3511AudioDecoder decoder;
    decoder.init();
    Bytes out(IAudioDecoder::kOutputCapacity);
    std::size_t length = 0;
    EXPECT_TRUE(decoder.decodeAudio(frame, out, length));
    EXPECT_EQ(length, 640u);

    // A frame whose voice header claims more than its data length.
    frame.setDataSize(100);
    expectCode<Hi3511AudioDecoderException>([&] { decoder.decodeAudio(frame, out, length); }, 0xA1220012,
                                            "The length of the decoded data is invalid.");
}

}  // namespace
}  // namespace codec
