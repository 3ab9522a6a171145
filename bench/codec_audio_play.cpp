// Audio playback and capture costs.
//
// AudioPlayer::play of 320-sample blocks beside the bare OpenAL sequence it wraps (unqueue the
// processed buffers, fill a buffer, queue it, read the queue length and the state), plain and
// with the error read after the fill, all on the loopback device, which renders between
// batches so that buffers cycle, with the median time per block besides the mean; the
// synchroniser's videoDelay rate; and the capture thread's processor time on the ALSA file
// device of the tests. Allocations through operator new are counted over the measured work.
//
// The capture benchmark needs the tests' ALSA configuration in its environment:
//   HOME=<build>/tests/codec/audio/alsa-home ALSOFT_DRIVERS=alsa ALSOFT_LOGLEVEL=0

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "bench/support/ThreadAllocations.h"
#include "codec/MediaSyncher.h"
#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "tests/support/AudioBlocks.h"
#include "tests/support/LoopbackDevice.h"

namespace {

using codec::testing::LoopbackDevice;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockSamples = 320;
constexpr int kBatch = 10;  // blocks played between two renders
constexpr int kLead = 5;    // blocks kept queued, so that the source keeps playing

// The sequence AudioPlayer::play performs, written out on one source and 20 buffers; with
// checkError, also the error read after filling the buffer that the player needs to keep a
// refused buffer off the queue.
template <bool checkError>
class BarePlayer {
public:
    BarePlayer() {
        alGenBuffers(static_cast<ALsizei>(_buffers.size()), _buffers.data());
        alGenSources(1, &_source);
        for (ALuint buffer : _buffers) {
            _free.push_back(buffer);
        }
        _free.reserve(_buffers.size());
    }
    ~BarePlayer() {
        alDeleteSources(1, &_source);
        alDeleteBuffers(static_cast<ALsizei>(_buffers.size()), _buffers.data());
    }

    void play(std::span<const std::uint8_t> pcm, int startThreshold) {
        ALint processed = 0;
        alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(_source, 1, &buffer);
            _free.push_back(buffer);
        }
        if (_free.empty()) {
            return;
        }
        const ALuint buffer = _free.back();
        _free.pop_back();
        alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size()), 8000);
        if (checkError && alGetError() != AL_NO_ERROR) {
            _free.push_back(buffer);
            return;
        }
        alSourceQueueBuffers(_source, 1, &buffer);
        ALint queued = 0;
        ALint state = 0;
        alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && queued >= startThreshold) {
            alSourcePlay(_source);
        }
    }

private:
    std::array<ALuint, 20> _buffers{};
    ALuint _source = 0;
    std::vector<ALuint> _free;
};

template <class Player>
void playBlocks(benchmark::State& state) {
    LoopbackDevice device;
    Player player;
    const std::vector<std::uint8_t> block = codec::testing::pcmBlock(1, kBlockSamples);
    std::vector<std::int16_t> rendered(kBatch * kBlockSamples);
    for (int i = 0; i < kLead; ++i) {
        player.play(block, 1);
    }
    std::int64_t playAllocations = 0;
    std::vector<double> batchSeconds;
    batchSeconds.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::int64_t allocationsBefore = bench::allocationCount();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            player.play(block, 1);
        }
        const Clock::time_point end = Clock::now();
        playAllocations += bench::allocationCount() - allocationsBefore;
        const double batch = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(batch);
        batchSeconds.push_back(batch);
        alcRenderSamplesSOFT(device.device(), rendered.data(), static_cast<ALCsizei>(rendered.size()));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["allocations"] = static_cast<double>(playAllocations);
    // The mean time counts every batch during which a busy machine took the core away; the
    // median batch does not, so that is the figure the two sequences are compared by.
    if (!batchSeconds.empty()) {
        const auto middle = batchSeconds.begin() + static_cast<std::ptrdiff_t>(batchSeconds.size() / 2);
        std::nth_element(batchSeconds.begin(), middle, batchSeconds.end());
        state.counters["median_ns_per_block"] = *middle * 1e9 / kBatch;
    }
}

// Adapts AudioPlayer to the bare player's interface.
class OurPlayer {
public:
    void play(std::span<const std::uint8_t> pcm, int startThreshold) {
        benchmark::DoNotOptimize(_player.play(pcm, startThreshold));
    }

private:
    codec::AudioPlayer _player;
};

void BM_AudioPlayerPlay(benchmark::State& state) {
    playBlocks<OurPlayer>(state);
}
void BM_BareOpenAlSequence(benchmark::State& state) {
    playBlocks<BarePlayer<false>>(state);
}
void BM_BareOpenAlSequenceWithErrorRead(benchmark::State& state) {
    playBlocks<BarePlayer<true>>(state);
}
BENCHMARK(BM_AudioPlayerPlay)->UseManualTime();
BENCHMARK(BM_BareOpenAlSequence)->UseManualTime();
BENCHMARK(BM_BareOpenAlSequenceWithErrorRead)->UseManualTime();

// Playback without sound at four times the speed: the video clock answers every picture.
void BM_MediaSyncherVideoDelay(benchmark::State& state) {
    codec::MediaSyncher syncher;
    std::uint32_t tick = 1000;
    std::uint64_t time = 100'000'000;
    for (auto _ : state) {
        tick += 10;
        time += 40'000;
        benchmark::DoNotOptimize(syncher.videoDelay(tick, time, 4));
        syncher.videoShown(tick, time);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MediaSyncherVideoDelay);

// Playback with sound: each audio frame reported, each picture asked about.
void BM_MediaSyncherWithSound(benchmark::State& state) {
    codec::MediaSyncher syncher;
    std::uint32_t tick = 1000;
    std::uint64_t time = 100'000'000;
    for (auto _ : state) {
        tick += 40;
        time += 40'000;
        syncher.audioArrived(tick, time);
        benchmark::DoNotOptimize(syncher.videoDelay(tick, time, 1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MediaSyncherWithSound);

// Notes the capture thread's processor clock at its first chunk.
class ThreadClockListener final : public codec::IAudioGrabListener {
public:
    void onAudioGrabbed(std::span<const std::uint8_t>, int, int, const codec::CodecInfo&) override {
        if (chunks.fetch_add(1) == 0) {
            clockid_t id{};
            pthread_getcpuclockid(pthread_self(), &id);
            clock.store(id);
            first.store(true);
        }
    }
    std::atomic<int> chunks{0};
    std::atomic<clockid_t> clock{};
    std::atomic<bool> first{false};
};

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The capture thread for 2 s of real time at 8000 Hz in chunks of 320 samples.
void BM_GrabberTwoSeconds(benchmark::State& state) {
    for (auto _ : state) {
        ThreadClockListener listener;
        codec::AudioGrabber::Grabber grabber(listener);
        if (!grabber.start(1, codec::CodecInfo(), 8000, 320)) {
            state.SkipWithError(
                "no capture device: run with the tests' ALSA configuration (see the file's head)");
            return;
        }
        while (!listener.first.load()) {
            std::this_thread::yield();
        }
        const double cpuBefore = seconds(listener.clock.load());
        const int chunksBefore = listener.chunks.load();
        const std::int64_t allocationsBefore = bench::allocationCount();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = seconds(listener.clock.load()) - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const std::int64_t windowAllocations = bench::allocationCount() - allocationsBefore;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["chunks"] = listener.chunks.load() - chunksBefore;
        state.counters["allocations"] = static_cast<double>(windowAllocations);
        grabber.stop();
        grabber.join();
    }
}
BENCHMARK(BM_GrabberTwoSeconds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
