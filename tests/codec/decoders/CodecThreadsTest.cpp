#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

CodecInfo codes(std::string_view maker, std::string_view chip) {
    return CodecInfo(CodecInfo::fourCC(maker), CodecInfo::fourCC(chip));
}

// One adapter, its audio slot on one thread and its video slot on another, each switching
// families every round: the slots' mutexes keep them apart. Every round repeats the same
// switches, and ThreadSanitizer judges by the order of the accesses rather than by their timing,
// so a few rounds show what many would.
TEST(CodecAdapterThreads, UsesTheAudioAndVideoSlotsFromTwoThreads) {
    CodecAdapter adapter;
    constexpr int kRounds = 20;
    std::atomic<int> decodedAudio{0};
    std::atomic<int> videoDecoders{0};

    std::thread audio([&] {
        Kv780AudioEncoder encoder;
        encoder.init();
        std::vector<std::int16_t> samples(320, 1000);
        Bytes block(200);
        const int length = encoder.encodeAudio(
            {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2}, block);
        block.resize(static_cast<std::size_t>(length));
        Bytes out(IAudioDecoder::kOutputCapacity);
        for (int round = 0; round < kRounds; ++round) {
            IAudioDecoder* decoder =
                adapter.getAudioDecoder(round % 2 == 0 ? codes("ZELT", "K780") : codes("T.I.", "816x"));
            std::size_t outLength = 0;
            if (decoder != nullptr && decoder->decodeAudio(block, out, outLength) && outLength == 640) {
                ++decodedAudio;
            }
        }
    });
    std::thread video([&] {
        const testing::VideoFrame frame({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 352, 288, true, "HiSi", "3511");
        for (int round = 0; round < kRounds; ++round) {
            IVideoDecoder* decoder =
                adapter.getVideoDecoder(round % 2 == 0 ? codes("HiSi", "3511") : codes("T.I.", "816x"));
            if (decoder != nullptr) {
                ++videoDecoders;
                VideoPlanes planes;
                EXPECT_FALSE(decoder->decodeVideo(frame.frame, true, planes, {}));
            }
        }
    });
    audio.join();
    video.join();
    EXPECT_EQ(decodedAudio.load(), kRounds / 2);
    EXPECT_EQ(videoDecoders.load(), kRounds);
}

// Two Kv780 decoders, each on its own thread with its own weaver: both weave every frame exactly.
TEST(Kv780VideoDecoderThreads, TwoDecodersWeaveOnTwoThreads) {
    const testing::Stream top = testing::loadStream("d1_top");
    const testing::Stream bottom = testing::loadStream("d1_bottom");
    const Bytes source = testing::readBytes(testing::fixturePath("d1_src", ".yuv"));
    constexpr std::size_t kFrame = 720 * 576 * 3 / 2;
    constexpr std::size_t kLuma = 720 * 576;
    std::vector<Bytes> payloads;
    for (std::size_t i = 0; i < top.units.size(); ++i) {
        payloads.push_back(testing::kv780FieldPair(top.units[i], bottom.units[i]));
    }
    std::atomic<int> exact[2] = {0, 0};
    const auto run = [&](int index) {
        Kv780VideoDecoder decoder;
        decoder.init();
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            const testing::VideoFrame frame(payloads[i], 720, 576, i == 0, "ZELT", "K780");
            VideoPlanes planes;
            if (!decoder.decodeVideo(frame.frame, true, planes, {})) {
                continue;
            }
            const std::uint8_t* expected = source.data() + i * kFrame;
            if (std::memcmp(planes.y, expected, kLuma) == 0 &&
                std::memcmp(planes.u, expected + kLuma, kLuma / 4) == 0 &&
                std::memcmp(planes.v, expected + kLuma + kLuma / 4, kLuma / 4) == 0) {
                ++exact[index];
            }
        }
        decoder.cleanup();
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(exact[0].load(), static_cast<int>(payloads.size()));
    EXPECT_EQ(exact[1].load(), static_cast<int>(payloads.size()));
}

// A page of 64 tiles on four decode workers, 16 tiles each, all starting at once: every worker
// opens its tiles' decoders while the others open theirs, and each tile's pictures are ffmpeg's.
// The first CIF pictures of a stream are enough, since the openings are what overlap, and an
// opening costs the same at any size.
TEST(Dm816XVideoDecoderThreads, SixtyFourTilesOpenAtOnceOnFourWorkers) {
    const testing::Stream stream = testing::loadStream("cif_base");
    const std::vector<std::string> expected = testing::ffmpegYv12Md5s("cif_base");
    constexpr int kWorkers = 4;
    constexpr int kTilesPerWorker = 16;
    constexpr std::size_t kPictures = 3;
    ASSERT_GE(stream.units.size(), kPictures);
    std::vector<std::unique_ptr<testing::VideoFrame>> frames;
    for (std::size_t i = 0; i < kPictures; ++i) {
        frames.push_back(std::make_unique<testing::VideoFrame>(testing::dm816XPayload(stream.units[i]), 352,
                                                               288, testing::isKeyUnit(stream.units[i]),
                                                               "T.I.", "816x"));
    }
    std::atomic<int> exact{0};
    std::latch start(kWorkers);
    const auto work = [&] {
        std::vector<std::unique_ptr<Dm816XVideoDecoder>> tiles;
        for (int tile = 0; tile < kTilesPerWorker; ++tile) {
            tiles.push_back(std::make_unique<Dm816XVideoDecoder>());
            tiles.back()->init();
        }
        start.arrive_and_wait();
        // Picture by picture across the tiles, as a worker takes its tiles' frames in turn: the
        // first round opens every tile's decoders.
        for (std::size_t i = 0; i < kPictures; ++i) {
            for (auto& tile : tiles) {
                VideoPlanes planes;
                if (tile->decodeVideo(frames[i]->frame, true, planes, {}) &&
                    testing::planesMd5(planes.y, planes.u, planes.v, 352, 288) == expected[i]) {
                    ++exact;
                }
            }
        }
        for (auto& tile : tiles) {
            tile->cleanup();
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(exact.load(), kWorkers * kTilesPerWorker * static_cast<int>(kPictures));
}

}  // namespace
}  // namespace codec
