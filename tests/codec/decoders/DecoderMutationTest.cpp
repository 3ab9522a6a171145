#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/h264/PictureLayout.h"
#include "codec/h264/ZeltaH264Decoder.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "foundation/Exception.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"
#include "tests/support/TestTier.h"

// Recorder frames damaged at random, with a fixed seed and a bounded number of frames, through the
// recorder families' video decoders and the H.264 decoder wrapper: every call answers (true,
// false, or the family's foundation::Exception), and every picture a decoder hands out is read
// whole at its header's size, so that the address sanitizer sees any plane that is not there.
namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Random = std::mt19937;

struct QSize {
    int w;
    int h;
    int width() const { return w; }
    int height() const { return h; }
};

// Every frame in the default tree and the full tier; the first third of the same seeds in the
// address sanitizer's CI pass, where each frame costs about ten times as much.
const int kFramesPerFamily = static_cast<int>(testing_tier::addressSanitizerCount(300, 100));

// The streams the damage starts from: progressive CIF, marked CIF, and D1 fields.
struct Streams {
    testing::Stream cif = testing::loadStream("cif_base");
    testing::Stream marked = testing::loadStream("cif_noise_m3");
    testing::Stream top = testing::loadStream("d1_top");
    testing::Stream bottom = testing::loadStream("d1_bottom");
};
const Streams& streams() {
    static const Streams loaded;
    return loaded;
}

std::span<const std::uint8_t> anyUnit(Random& random) {
    const Streams& s = streams();
    const testing::Stream* const choice[] = {&s.cif, &s.marked, &s.top, &s.bottom};
    const testing::Stream& stream = *choice[random() % 4];
    return stream.units[random() % stream.units.size()];
}

// Header sizes: mostly the stream's own, else those that must be refused or disagree.
QSize headerSize(Random& random, QSize own) {
    static const QSize odd[] = {{0, 0},      {0, 288},    {352, 0},      {1, 1},     {16, 16},
                                {352, 288},  {720, 576},  {720, 288},    {720, 577}, {8208, 4352},
                                {65535, 16}, {16, 65535}, {65535, 65535}};
    if (random() % 3 != 0) {
        return own;
    }
    if (random() % 4 == 0) {
        return QSize{static_cast<int>(random() & 0xFFFF), static_cast<int>(random() & 0xFFFF)};
    }
    return odd[random() % std::size(odd)];
}

// Flips bits, overwrites bytes or cuts the tail, a few times, anywhere in bytes[from, to).
void damage(Bytes& bytes, Random& random, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    const int edits = static_cast<int>(random() % 4);
    for (int i = 0; i < edits && from < to; ++i) {
        const std::size_t at = from + random() % (to - from);
        switch (random() % 3) {
            case 0:
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            default:
                if (random() % 4 == 0) {
                    bytes.resize(at);
                    to = std::min(to, bytes.size());
                }
                break;
        }
    }
}

// Reads every byte of the planes of a picture shown at width x height.
std::uint64_t readWhole(const VideoPlanes& planes, QSize size) {
    const std::size_t luma = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < luma; ++i) {
        sum += planes.y[i];
    }
    for (std::size_t i = 0; i < luma / 4; ++i) {
        sum += planes.u[i] + planes.v[i];
    }
    return sum;
}

// One frame through a decoder: it answers, and a picture it shows is there.
void decodeOne(IVideoDecoder& decoder, Random& random, Bytes payload, QSize size, const char* maker,
               const char* chip) {
    const testing::VideoFrame frame(std::move(payload), size.width(), size.height(), random() % 4 == 0, maker,
                                    chip);
    VideoPlanes planes;
    try {
        if (decoder.decodeVideo(frame.frame, random() % 2 == 0, planes, {})) {
            ASSERT_NE(planes.y, nullptr);
            readWhole(planes, size);
        }
    } catch (const foundation::Exception&) {
        // The family's own error answer.
    }
}

TEST(DecoderMutation, Hi3511SliceTablesAndHeaders) {
    Random random(3511);
    Hi3511VideoDecoder decoder;
    decoder.init();
    for (int i = 0; i < kFramesPerFamily; ++i) {
        const std::span<const std::uint8_t> unit = anyUnit(random);
        Bytes payload = testing::hi3511Payload(unit);
        const std::size_t table = payload.size() - unit.size();
        if (random() % 2 == 0) {
            damage(payload, random, 0, table);  // the count and the sizes
        } else {
            damage(payload, random, table);
        }
        decodeOne(decoder, random, std::move(payload), headerSize(random, QSize{352, 288}), "HiSi", "3511");
    }
    decoder.cleanup();
}

TEST(DecoderMutation, Kv780ChunksAndFieldPairs) {
    Random random(780);
    Kv780VideoDecoder decoder;
    decoder.init();
    const Streams& s = streams();
    for (int i = 0; i < kFramesPerFamily; ++i) {
        Bytes payload;
        QSize own{352, 288};
        if (random() % 2 == 0) {
            // A field pair: mostly matching fields, else any two units.
            const std::size_t n = random() % s.top.units.size();
            const bool matching = random() % 3 != 0;
            payload = testing::kv780FieldPair(matching ? s.top.units[n] : anyUnit(random),
                                              matching ? s.bottom.units[n] : anyUnit(random));
            own = QSize{720, 576};
        } else {
            payload =
                testing::kv780Payload(anyUnit(random), {.fieldKind = static_cast<int>(random() % 4),
                                                        .decoderSelect = static_cast<int>(random() % 2),
                                                        .markParameter = static_cast<int>(random() % 8)});
        }
        // The chunk headers (the first one's and, for a pair, wherever the second may start)
        // or the coded data.
        damage(payload, random, 0, random() % 2 == 0 ? kv780::kChunkHeaderBytes : payload.size());
        if (random() % 4 == 0 && payload.size() >= kv780::kChunkHeaderBytes) {
            kv780::ChunkHeader header = kv780::ChunkHeader::read(
                std::span<const std::uint8_t>(payload).first<kv780::kChunkHeaderBytes>());
            header.setN(static_cast<std::uint32_t>(random() & 0xFFFF));
            header.write(std::span(payload).first<kv780::kChunkHeaderBytes>());
        }
        decodeOne(decoder, random, std::move(payload), headerSize(random, own), "ZELT", "K780");
    }
    decoder.cleanup();
}

TEST(DecoderMutation, Dm816XAccessUnits) {
    Random random(816);
    Dm816XVideoDecoder decoder;
    decoder.init();
    for (int i = 0; i < kFramesPerFamily; ++i) {
        Bytes payload = testing::dm816XPayload(anyUnit(random));
        damage(payload, random);
        decodeOne(decoder, random, std::move(payload), headerSize(random, QSize{352, 288}), "T.I.", "816x");
    }
    decoder.cleanup();
}

// The wrapper alone: damaged units into targets of every layout, some too small.
TEST(DecoderMutation, WrapperUnitsLayoutsAndTargets) {
    Random random(264);
    h264::ZeltaH264Decoder decoder;
    ASSERT_TRUE(decoder.open(352, 288));
    for (int i = 0; i < kFramesPerFamily; ++i) {
        const std::span<const std::uint8_t> source = anyUnit(random);
        Bytes unit(source.begin(), source.end());
        damage(unit, random);
        const int layout = static_cast<int>(random() % 4);
        const std::uint64_t fits = h264::layoutBytes(720, 576, layout);
        Bytes out(random() % 4 == 0 ? static_cast<std::size_t>(random() % 100'000)
                                    : static_cast<std::size_t>(fits));
        const h264::ZeltaH264Decoder::Result result = decoder.decode(unit, out, layout);
        EXPECT_GE(result.validation, 0);
        EXPECT_LE(result.validation, 4);
        if (result.consumed > 0) {
            EXPECT_EQ(result.consumed, static_cast<int>(unit.size()));
            EXPECT_LE(h264::layoutBytes(result.width, result.height, layout), out.size());
        }
        if (random() % 50 == 0) {
            decoder.flush();
        }
    }
    decoder.close();
}

}  // namespace
}  // namespace codec
