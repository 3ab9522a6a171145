// Video and voice decoding costs.
//
// The 250-frame streams of the fixture script (bench_cif: CIF Baseline 512 kb/s, bench_d1: D1
// Baseline 2 Mb/s, bench_hd: 1080p Main 6 Mb/s; bench_cif_marked and bench_d1_marked: the same
// CIF and D1 marked with parameter 3, as Kv780 and Dm816X recorders send them; bench_top and
// bench_bottom: the two fields of a D1 stream, 1 Mb/s each) decoded through the exported wrapper
// (layout 0) and through each recorder family's video decoder, one pass of all frames per
// iteration: items/s are frames/s, our copy and the validator's walk included. The peer,
// libavcodec/<stream>, is libavcodec decoding the same access units in this process, opened as
// the wrapper opens it (thread_count 1, send/receive), pictures left in its frames.
// bench/run_codec.sh makes the streams, also times the ffmpeg program on the same files and prints
// the ratios.
//
// Also the weave of two D1 fields beside memcpy of the same bytes, and the voice codecs beside
// libavcodec's adpcm_ima_ssi (items/s are samples/s).
//
// A counting operator new shows what a decoder allocates: "news/frame" over the passes after
// the first (the first makes the pictures), "picture bytes" held by the decoder's own pictures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ThreadAllocations.h"
#include "codec/VideoDeinterlacer.h"
#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/h264/zelta_h264_decoder.h"
#include "codec/hi3511/Hi3511AudioDecoder.h"
#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780AudioDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"
#include "tests/support/SsiPeer.h"
#include "tools/h264kit/AvcodecDecoder.h"

namespace {

using codec::VideoPlanes;
using codec::testing::Stream;
using codec::testing::VideoFrame;

struct StreamCase {
    const char* name;
    int width;
    int height;
};
constexpr StreamCase kStreams[] = {{"bench_cif", 352, 288},
                                   {"bench_d1", 720, 576},
                                   {"bench_hd", 1920, 1080},
                                   {"bench_cif_marked", 352, 288},
                                   {"bench_d1_marked", 720, 576}};

const Stream& stream(const char* name) {
    static std::map<std::string, Stream> loaded;
    auto found = loaded.find(name);
    if (found == loaded.end()) {
        found = loaded.emplace(name, codec::testing::loadStream(name)).first;
    }
    return found->second;
}

// Counts the bytes newed from the decoder's creation to the end of the first pass, and the
// allocations inside the passes after the first (the benchmark's own work between passes is
// left out). Made before the decoder.
class AllocationMeter {
public:
    AllocationMeter() : _createdAt(bench::allocatedBytes()) {}
    void passBegins() { _start = bench::allocationCount(); }
    void passDone() {
        if (++_passes > 1) {
            _counted += bench::allocationCount() - _start;
        } else {
            _firstBytes = bench::allocatedBytes() - _createdAt;
        }
    }
    void report(benchmark::State& state, std::size_t frames) const {
        state.counters["news/frame"] =
            _passes > 1 ? static_cast<double>(_counted) / static_cast<double>((_passes - 1) * frames) : 0;
        state.counters["first-pass new bytes"] = static_cast<double>(_firstBytes);
    }

private:
    std::int64_t _createdAt;
    std::int64_t _passes = 0;
    std::int64_t _start = 0;
    std::int64_t _counted = 0;
    std::int64_t _firstBytes = 0;
};

void wrapper(benchmark::State& state, const StreamCase& c) {
    const Stream& input = stream(c.name);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width) * c.height * 3 / 2);
    AllocationMeter meter;
    zelta_h264_decoder* handle = zelta_h264_decoder_create();
    zelta_h264_decoder_open(handle, c.width, c.height);
    std::int64_t pictures = 0;
    for (auto _ : state) {
        meter.passBegins();
        for (const auto unit : input.units) {
            int validation = 0;
            pictures +=
                zelta_h264_decoder_decode(handle, unit.data(), static_cast<int>(unit.size()), out.data(),
                                          static_cast<int>(out.size()), &validation, 0) > 0;
        }
        meter.passDone();
    }
    zelta_h264_decoder_destroy(handle);
    if (pictures != static_cast<std::int64_t>(state.iterations() * input.units.size())) {
        state.SkipWithError("a unit gave no picture");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.units.size()));
    meter.report(state, input.units.size());
}

// The peer: libavcodec alone on the same access units.
void libavcodec(benchmark::State& state, const StreamCase& c) {
    const Stream& input = stream(c.name);
    h264kit::AvcodecDecoder decoder;
    decoder.keepPlanes(false);
    std::int64_t pictures = 0;
    for (auto _ : state) {
        for (const auto unit : input.units) {
            pictures += decoder.decode(unit).pictures;
        }
    }
    if (pictures != static_cast<std::int64_t>(state.iterations() * input.units.size())) {
        state.SkipWithError("a unit gave no picture");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.units.size()));
}

// Frames of one recorder family for every unit of the stream.
std::vector<std::unique_ptr<VideoFrame>> framesOf(const Stream& input, const StreamCase& c,
                                                  const char* family) {
    std::vector<std::unique_ptr<VideoFrame>> frames;
    for (const auto unit : input.units) {
        const bool key = codec::testing::isKeyUnit(unit);
        const std::string which = family;
        if (which == "Hi3511") {
            frames.push_back(std::make_unique<VideoFrame>(codec::testing::hi3511Payload(unit), c.width,
                                                          c.height, key, "HiSi", "3511"));
        } else if (which == "Kv780") {
            frames.push_back(std::make_unique<VideoFrame>(codec::testing::kv780Payload(unit), c.width,
                                                          c.height, key, "ZELT", "K780"));
        } else {
            frames.push_back(std::make_unique<VideoFrame>(codec::testing::dm816XPayload(unit), c.width,
                                                          c.height, key, "T.I.", "816x"));
        }
    }
    return frames;
}

template <class Decoder>
void videoDecoder(benchmark::State& state, const StreamCase& c, const char* family) {
    const auto frames = framesOf(stream(c.name), c, family);
    AllocationMeter meter;
    Decoder decoder;
    decoder.init();
    std::int64_t shown = 0;
    for (auto _ : state) {
        meter.passBegins();
        for (const auto& frame : frames) {
            VideoPlanes planes;
            shown += decoder.decodeVideo(frame->frame, true, planes, {});
            benchmark::DoNotOptimize(planes);
        }
        meter.passDone();
    }
    if (shown != static_cast<std::int64_t>(state.iterations() * frames.size())) {
        state.SkipWithError("a frame was not shown");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
    state.counters["picture bytes"] = static_cast<double>(decoder.pictureBytes());
    meter.report(state, frames.size());
    decoder.cleanup();
}

void kv780Fields(benchmark::State& state) {
    const Stream& top = stream("bench_top");
    const Stream& bottom = stream("bench_bottom");
    std::vector<std::unique_ptr<VideoFrame>> frames;
    for (std::size_t i = 0; i < top.units.size() && i < bottom.units.size(); ++i) {
        frames.push_back(
            std::make_unique<VideoFrame>(codec::testing::kv780FieldPair(top.units[i], bottom.units[i]), 720,
                                         576, codec::testing::isKeyUnit(top.units[i]), "ZELT", "K780"));
    }
    AllocationMeter meter;
    codec::Kv780VideoDecoder decoder;
    decoder.init();
    for (auto _ : state) {
        meter.passBegins();
        for (const auto& frame : frames) {
            VideoPlanes planes;
            benchmark::DoNotOptimize(decoder.decodeVideo(frame->frame, true, planes, {}));
        }
        meter.passDone();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
    state.counters["picture bytes"] = static_cast<double>(decoder.pictureBytes());
    meter.report(state, frames.size());
    decoder.cleanup();
}

// Two D1 fields (720 x 288, packed) woven into one frame, beside memcpy of the same bytes.
constexpr int kFieldWidth = 720;
constexpr int kFieldHeight = 288;
constexpr std::size_t kFieldBytes = kFieldWidth * kFieldHeight * 3 / 2;

std::vector<std::uint8_t> fieldBytes(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(kFieldBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

codec::FieldRecord fieldRecord(const std::vector<std::uint8_t>& bytes, int flag) {
    const std::size_t luma = kFieldWidth * kFieldHeight;
    return {bytes.data(),        bytes.data() + luma + luma / 4,
            bytes.data() + luma, kFieldWidth,
            kFieldHeight,        kFieldWidth,
            kFieldWidth / 2,     flag};
}

void weave(benchmark::State& state) {
    const auto first = fieldBytes(1);
    const auto second = fieldBytes(2);
    codec::VideoDeinterlacer weaver;
    for (auto _ : state) {
        weaver.deinterlace(fieldRecord(first, 1));
        benchmark::DoNotOptimize(weaver.deinterlace(fieldRecord(second, 2)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * kFieldBytes));
}

void weaveMemcpy(benchmark::State& state) {
    const auto first = fieldBytes(1);
    const auto second = fieldBytes(2);
    std::vector<std::uint8_t> frame(2 * kFieldBytes);
    for (auto _ : state) {
        std::memcpy(frame.data(), first.data(), kFieldBytes);
        std::memcpy(frame.data() + kFieldBytes, second.data(), kFieldBytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * kFieldBytes));
}

// 10 s of an 8 kHz sweep at 0.8 of full scale.
const std::vector<std::int16_t>& voice() {
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> s(80000);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / 8000;
            s[i] = static_cast<std::int16_t>(
                std::lround(0.8 * 32767 * std::sin(2 * M_PI * (50 * t + 192.5 * t * t))));
        }
        return s;
    }();
    return samples;
}

std::span<const std::uint8_t> pcm(std::span<const std::int16_t> samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2};
}

constexpr std::size_t kChunk = 320;  // samples per voice call, as the capture thread sends them

template <class Encoder>
void voiceEncode(benchmark::State& state) {
    const auto& samples = voice();
    Encoder encoder;
    encoder.init();
    std::vector<std::uint8_t> out(50000);
    for (auto _ : state) {
        for (std::size_t at = 0; at + kChunk <= samples.size(); at += kChunk) {
            benchmark::DoNotOptimize(encoder.encodeAudio(pcm(std::span(samples).subspan(at, kChunk)), out));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

template <class Encoder, class Decoder>
void voiceDecode(benchmark::State& state) {
    const auto& samples = voice();
    Encoder encoder;
    encoder.init();
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t> out(50000);
    for (std::size_t at = 0; at + kChunk <= samples.size(); at += kChunk) {
        const int length = encoder.encodeAudio(pcm(std::span(samples).subspan(at, kChunk)), out);
        blocks.emplace_back(out.begin(), out.begin() + length);
    }
    Decoder decoder;
    decoder.init();
    std::vector<std::uint8_t> pcmOut(codec::IAudioDecoder::kOutputCapacity);
    for (auto _ : state) {
        for (const auto& block : blocks) {
            std::size_t length = 0;
            benchmark::DoNotOptimize(decoder.decodeAudio(block, pcmOut, length));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void ssiEncode(benchmark::State& state) {
    const auto& samples = voice();
    for (auto _ : state) {
        codec::testing::SsiCodec encoder(true);
        benchmark::DoNotOptimize(encoder.encode(samples));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void ssiDecode(benchmark::State& state) {
    const auto& samples = voice();
    codec::testing::SsiCodec encoder(true);
    const std::vector<std::uint8_t> coded = encoder.encode(samples);
    codec::testing::SsiCodec decoder(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.decode(coded));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

// A page's start: 64 D1 tiles on four threads (16 each, as the live road's decode workers hold
// them) all take their first key picture at once, so every tile opens its decoders then. Time
// is the wall clock from the threads' release to the last first picture; "slowest tile ms" is
// the longest a tile waited for its first picture. tileOpenings runs the Dm816X video decoder
// (two wrapped libavcodec decoders and their validators a tile); the peer,
// libavcodecOpenings, opens two bare libavcodec decoders a tile and decodes the same unit.
constexpr int kOpeningThreads = 4;
constexpr int kOpeningTiles = 64;

// Runs tile(index) -> bool for every tile, 16 to a thread, all threads released together;
// answers the wall time in seconds and the slowest tile's, false when a tile failed.
bool runTiles(const std::function<bool(int)>& tile, double& wall, double& slowest) {
    using Clock = std::chrono::steady_clock;
    std::latch ready(kOpeningThreads + 1);
    std::atomic<bool> failed{false};
    std::vector<double> finished(kOpeningTiles, 0);
    Clock::time_point start;
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kOpeningThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.count_down();
            go.wait();
            for (int index = t; index < kOpeningTiles; index += kOpeningThreads) {
                if (!tile(index)) {
                    failed = true;
                }
                finished[static_cast<std::size_t>(index)] =
                    std::chrono::duration<double>(Clock::now() - start).count();
            }
        });
    }
    ready.arrive_and_wait();
    start = Clock::now();
    go.count_down();
    for (std::thread& thread : threads) {
        thread.join();
    }
    wall = std::chrono::duration<double>(Clock::now() - start).count();
    slowest = *std::max_element(finished.begin(), finished.end());
    return !failed;
}

void tileOpenings(benchmark::State& state) {
    const StreamCase c{"bench_d1", 720, 576};
    const auto frames = framesOf(stream(c.name), c, "Dm816X");
    double slowest = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<codec::Dm816XVideoDecoder>> tiles;
        for (int i = 0; i < kOpeningTiles; ++i) {
            tiles.push_back(std::make_unique<codec::Dm816XVideoDecoder>());
            tiles.back()->init();
        }
        double wall = 0;
        const bool shown = runTiles(
            [&](int index) {
                VideoPlanes planes;
                return tiles[static_cast<std::size_t>(index)]->decodeVideo(frames.front()->frame, true,
                                                                           planes, {});
            },
            wall, slowest);
        if (!shown) {
            state.SkipWithError("a tile showed no picture");
            return;
        }
        state.SetIterationTime(wall);
        for (auto& tile : tiles) {
            tile->cleanup();
        }
    }
    state.counters["slowest tile ms"] = slowest * 1e3;
}

void libavcodecOpenings(benchmark::State& state) {
    const auto key = stream("bench_d1").units.front();
    double slowest = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<h264kit::AvcodecDecoder>> decoders(2 * kOpeningTiles);
        double wall = 0;
        const bool shown = runTiles(
            [&](int index) {
                auto& first = decoders[static_cast<std::size_t>(2 * index)];
                auto& second = decoders[static_cast<std::size_t>(2 * index + 1)];
                first = std::make_unique<h264kit::AvcodecDecoder>();
                second = std::make_unique<h264kit::AvcodecDecoder>();
                first->keepPlanes(false);
                return first->decode(key).pictures > 0;
            },
            wall, slowest);
        if (!shown) {
            state.SkipWithError("a tile gave no picture");
            return;
        }
        state.SetIterationTime(wall);
    }
    state.counters["slowest tile ms"] = slowest * 1e3;
}

const bool registered = [] {
    for (const StreamCase& c : kStreams) {
        const std::string name = c.name;
        benchmark::RegisterBenchmark(("libavcodec/" + name).c_str(),
                                     [c](benchmark::State& s) { libavcodec(s, c); });
        benchmark::RegisterBenchmark(("wrapper/" + name).c_str(),
                                     [c](benchmark::State& s) { wrapper(s, c); });
        benchmark::RegisterBenchmark(("Hi3511/" + name).c_str(), [c](benchmark::State& s) {
            videoDecoder<codec::Hi3511VideoDecoder>(s, c, "Hi3511");
        });
        benchmark::RegisterBenchmark(("Kv780/" + name).c_str(), [c](benchmark::State& s) {
            videoDecoder<codec::Kv780VideoDecoder>(s, c, "Kv780");
        });
        benchmark::RegisterBenchmark(("Dm816X/" + name).c_str(), [c](benchmark::State& s) {
            videoDecoder<codec::Dm816XVideoDecoder>(s, c, "Dm816X");
        });
    }
    benchmark::RegisterBenchmark("tile_openings/Dm816X/bench_d1", tileOpenings)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tile_openings/libavcodec/bench_d1", libavcodecOpenings)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Kv780/fields_d1", kv780Fields);
    benchmark::RegisterBenchmark("weave/d1_fields", weave);
    benchmark::RegisterBenchmark("weave/memcpy", weaveMemcpy);
    benchmark::RegisterBenchmark("voice/Kv780_encode", voiceEncode<codec::Kv780AudioEncoder>);
    benchmark::RegisterBenchmark("voice/Hi3511_encode", voiceEncode<codec::Hi3511AudioEncoder>);
    benchmark::RegisterBenchmark("voice/ssi_encode", ssiEncode);
    benchmark::RegisterBenchmark("voice/Kv780_decode",
                                 voiceDecode<codec::Kv780AudioEncoder, codec::Kv780AudioDecoder>);
    benchmark::RegisterBenchmark("voice/Hi3511_decode",
                                 voiceDecode<codec::Hi3511AudioEncoder, codec::Hi3511AudioDecoder>);
    benchmark::RegisterBenchmark("voice/ssi_decode", ssiDecode);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
