#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"
#include "tests/support/TraceCapture.h"
#include "tools/recsim/H264Stream.h"

// The allocations and bytes this program asks of operator new, counted per thread as the
// benchmarks count allocations (bench/ThreadAllocations.h): the decoders' picture buffers are
// vectors.
namespace {
thread_local std::uint64_t bytesAllocatedByThisThread = 0;
thread_local std::uint64_t allocationsByThisThread = 0;
}  // namespace

// Kept out of line: inlined, g++ would pair the built-in new with the free() below and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    bytesAllocatedByThisThread += size;
    ++allocationsByThisThread;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameSize {
    const char* name;
    int width;
    int height;
    bool decodable;  // within the one limit of the decoders and the mark check
};

// 8192x4352 is 139,264 macroblocks, the limit; a row of macroblocks more is above it.
constexpr FrameSize kSizes[] = {
    {"0x0", 0, 0, false},
    {"0x288", 0, 288, false},
    {"352x0", 352, 0, false},
    {"1x1", 1, 1, true},
    {"16x16", 16, 16, true},
    {"D1", 720, 576, true},
    {"limit", 8192, 4352, true},
    {"limit+16", 8192, 4368, false},
    {"8208x4352", 8208, 4352, false},
    {"65535x65535", 65535, 65535, false},
};

// One recorder family: its decoder, and a frame of it around an access unit.
struct Family {
    const char* name;
    std::function<std::unique_ptr<IVideoDecoder>()> make;
    std::function<Bytes(std::span<const std::uint8_t>)> payload;
    const char* maker;
    const char* chip;
    std::function<std::uint64_t(const IVideoDecoder&)> refused;
};

template <class Decoder>
std::uint64_t refusedBy(const IVideoDecoder& decoder) {
    return static_cast<const Decoder&>(decoder).refusedFrames();
}

// A frame header's size that no picture of the stream has, above the limit or of a zero
// dimension, costs that frame and nothing else: no picture buffer for it, a trace, and the
// stream's next frame at its own size decodes.
TEST(VideoDecoderFrameSizes, AHeaderSizeOutsideTheLimitIsRefusedWithoutAllocating) {
    const testing::Stream stream = testing::loadStream("cif_base");
    const std::vector<std::string> expected = testing::ffmpegYv12Md5s("cif_base");
    const Family families[] = {
        {"Hi3511", [] { return std::make_unique<Hi3511VideoDecoder>(); },
         [](std::span<const std::uint8_t> unit) { return testing::hi3511Payload(unit); }, "HiSi", "3511",
         &refusedBy<Hi3511VideoDecoder>},
        {"Kv780", [] { return std::make_unique<Kv780VideoDecoder>(); },
         [](std::span<const std::uint8_t> unit) { return testing::kv780Payload(unit); }, "ZELT", "K780",
         &refusedBy<Kv780VideoDecoder>},
        {"Dm816X", [] { return std::make_unique<Dm816XVideoDecoder>(); },
         [](std::span<const std::uint8_t> unit) { return testing::dm816XPayload(unit); }, "T.I.", "816x",
         &refusedBy<Dm816XVideoDecoder>},
    };
    for (const Family& family : families) {
        for (const FrameSize& size : kSizes) {
            SCOPED_TRACE(std::string(family.name) + " " + size.name);
            const std::unique_ptr<IVideoDecoder> decoder = family.make();
            decoder->init();
            VideoPlanes planes;
            const testing::VideoFrame first(family.payload(stream.units[0]), 352, 288, true, family.maker,
                                            family.chip);
            ASSERT_TRUE(decoder->decodeVideo(first.frame, true, planes, {}));

            const testing::VideoFrame odd(family.payload(stream.units[0]), size.width, size.height, true,
                                          family.maker, family.chip);
            foundation::testing::TraceCapture trace;
            const std::uint64_t before = bytesAllocatedByThisThread;
            // The stream's pictures are CIF: no header size of the table matches them.
            EXPECT_FALSE(decoder->decodeVideo(odd.frame, true, planes, {}));
            if (!size.decodable) {
                // The trace line is all: no picture buffer, not even one of the last size.
                EXPECT_LT(bytesAllocatedByThisThread - before, 1024u);
                ASSERT_EQ(trace.lines().size(), 1u);
                EXPECT_NE(
                    trace.lines()[0].find(std::to_string(size.width) + "x" + std::to_string(size.height)),
                    std::string::npos);
            }
            EXPECT_EQ(family.refused(*decoder), 1u);

            // The key frame again, then the next frame, at the stream's own size.
            for (std::size_t i = 0; i < 2; ++i) {
                const testing::VideoFrame good(family.payload(stream.units[i]), 352, 288, i == 0,
                                               family.maker, family.chip);
                ASSERT_TRUE(decoder->decodeVideo(good.frame, true, planes, {})) << i;
                EXPECT_EQ(testing::planesMd5(planes.y, planes.u, planes.v, 352, 288), expected[i]) << i;
            }
            decoder->cleanup();
        }
    }
}

// The recorders' D1 stream opens lighter than it goes on: its first key picture is 18 KB, its
// later ones up to 34 KB. A decoder past its first group of pictures decodes the rest, the
// larger key pictures among them, without asking for memory: the live view decodes every
// camera's pictures on threads that must not allocate per picture.
TEST(VideoDecoderAllocations, ADecoderPastItsFirstGroupOfPicturesAllocatesNothing) {
    const auto stream = recsim::H264Stream::load(testing::fixturePath("cam704"));
    std::vector<std::unique_ptr<testing::VideoFrame>> frames;
    std::size_t secondKey = 0;
    for (std::size_t i = 0; i < stream->unitCount(); ++i) {
        const auto unit = stream->unitBytes(i);
        frames.push_back(std::make_unique<testing::VideoFrame>(testing::dm816XPayload(unit),
                                                               stream->info().width, stream->info().height,
                                                               stream->unit(i).key, "T.I.", "816x"));
        if (i > 0 && stream->unit(i).key && secondKey == 0)
            secondKey = i;
    }
    ASSERT_GT(secondKey, 0u);
    ASSERT_TRUE(frames.front()->frame.isKeyFrame());
    Dm816XVideoDecoder decoder;
    decoder.init();
    VideoPlanes planes;
    for (std::size_t i = 0; i < secondKey; ++i)
        ASSERT_TRUE(decoder.decodeVideo(frames[i]->frame, true, planes, {})) << i;

    // Twice over the stream, as the recorders loop it.
    std::size_t refused = 0;
    const std::uint64_t before = allocationsByThisThread;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = pass == 0 ? secondKey : 0; i < frames.size(); ++i)
            refused += decoder.decodeVideo(frames[i]->frame, true, planes, {}) ? 0 : 1;
    }
    const std::uint64_t allocations = allocationsByThisThread - before;
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(allocations, 0u);
    decoder.cleanup();
}

}  // namespace
}  // namespace codec
