// control_backup: the control's backups beside their peers.
// - mp4_writer: MB/s and samples/s of the MP4 agent writing the 1080p libx264 stream (cam1080,
//   made on request by tools/fixtures/make-fixtures.sh cam1080) from memory into a file;
// - libavformat_remux: libavformat in this process remuxing the same access units from memory
//   into an MP4 file on the same disk (avformat_alloc_output_context2 "mp4", av_write_frame):
//   the bar's peer (the writer at least 1.0x its throughput);
// - synced_write_floor: the writer's own bytes for that stream written in its buffer's size
//   with its writeback hints and one fdatasync, and no MP4 work: the floor of any writer that
//   makes its file durable on this disk;
// - ffmpeg_copy: `ffmpeg -v error -f h264 -i cam1080.264 -c copy -f mp4 out.mp4`, a second peer;
// - mp4_backup / storage_backup: a backup of 29 s of the same stream through the control from an
//   unpaced in-process recsim, MB/s of the stream's coded data;
// - writer_allocations: heap allocations per sample in steady state, and the heap the writer
//   holds after 100,000 small samples, per sample beyond its buffer, beside the bytes its sample
//   tables will write.
//   control_backup [google benchmark options] | control_backup --smoke
// --smoke writes cam352 with the writer and libavformat and backs up 2 s through the control
// once each way; no speed asserted.
extern "C" {
#include <libavformat/avformat.h>
}
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/OffscreenBenchMain.h"
#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadAllocations.h"
#include "control/HeadlessControl.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/mp4/MP4BackupAgent.h"
#include "control/mp4/Mp4Output.h"
#include "control/mp4/Mp4Sink.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string streamPath(const char* name) {
    return std::string(TORVO_FIXTURES_DIR) + "/" + name + ".264";
}

// The extension area of a "816x" frame: its codec item.
void appendPlainCodecItem(std::vector<std::uint8_t>& payload) {
    const std::uint8_t head[8] = {0xFF, 0xFF, 1, 0, 2, 0, 20, 0};
    payload.insert(payload.end(), head, head + 8);
    const std::uint32_t codes[5] = {codec::CodecInfo::fourCC("T.I."), codec::CodecInfo::fourCC("816x"), 0, 0,
                                    0};
    const auto* codeBytes = reinterpret_cast<const std::uint8_t*>(codes);
    payload.insert(payload.end(), codeBytes, codeBytes + 20);
}

// The stream's access units as a "816x" recorder sends them: plain Annex B, the codec item
// behind it, 90 kHz timestamps.
class RecorderFrames {
public:
    explicit RecorderFrames(const char* name, std::size_t limit = ~std::size_t{0}) {
        _stream = recsim::H264Stream::load(streamPath(name));
        const std::size_t count = std::min(limit, _stream->unitCount());
        _payloads.resize(count);
        _frames.resize(count);
        const auto& info = _stream->info();
        for (std::size_t i = 0; i < count; ++i) {
            const auto unit = _stream->unitBytes(i);
            std::vector<std::uint8_t>& payload = _payloads[i];
            payload.assign(unit.begin(), unit.end());
            appendPlainCodecItem(payload);
            codec::MediaFrame& frame = _frames[i];
            frame.setKind(codec::MediaFrame::kVideo);
            frame.setFrameType(_stream->unit(i).key ? 0 : 1);
            frame.setDataSize(static_cast<std::uint32_t>(unit.size()));
            frame.setExtensionLength(28);
            frame.setWidth(static_cast<std::uint16_t>(info.width));
            frame.setHeight(static_cast<std::uint16_t>(info.height));
            frame.setTimescale(90000);
            frame.setTimestamp(i * 90000 * static_cast<std::uint64_t>(info.rateDenominator) /
                               static_cast<std::uint64_t>(info.rateNumerator));
            frame.setData(std::span<const std::uint8_t>(payload));
            _codedBytes += unit.size();
        }
    }

    const std::vector<codec::MediaFrame>& frames() const { return _frames; }
    std::span<const std::uint8_t> unit(std::size_t i) const { return _stream->unitBytes(i); }
    bool key(std::size_t i) const { return _stream->unit(i).key; }
    const recsim::StreamInfo& info() const { return _stream->info(); }
    std::uint64_t codedBytes() const { return _codedBytes; }

private:
    std::shared_ptr<const recsim::H264Stream> _stream;
    std::vector<std::vector<std::uint8_t>> _payloads;
    std::vector<codec::MediaFrame> _frames;
    std::uint64_t _codedBytes = 0;
};

// Removes the file written by an iteration outside the timing. Freeing a file's blocks is no
// part of writing it, and costs most where a peer's data already reached the disk (a synced
// file's blocks are freed and discarded; a file still in the page cache has none yet).
void removeUntimed(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

bool writeWithAgent(const RecorderFrames& frames, const std::string& path) {
    velmora::MP4BackupAgent agent;
    if (!agent.open(path))
        return false;
    for (const codec::MediaFrame& frame : frames.frames()) {
        if (!agent.write(frame))
            return false;
    }
    return agent.finish();
}

// The parameter sets in front of the first IDR slice of the first unit: the muxer's extradata.
std::vector<std::uint8_t> parameterSets(std::span<const std::uint8_t> unit) {
    for (std::size_t i = 0; i + 4 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            const std::size_t begin = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
            return {unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(begin)};
        }
    }
    return {unit.begin(), unit.end()};
}

// sync: then the file's data is made durable with fdatasync, as the writer does before it answers.
bool remuxWithLibavformat(const RecorderFrames& frames, const std::string& path, bool sync = false) {
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp4", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(context, nullptr);
    const std::vector<std::uint8_t> extra = parameterSets(frames.unit(0));
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = frames.info().width;
    stream->codecpar->height = frames.info().height;
    stream->codecpar->extradata =
        static_cast<std::uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(stream->codecpar->extradata, extra.data(), extra.size());
    stream->codecpar->extradata_size = static_cast<int>(extra.size());
    stream->time_base = AVRational{1, 90000};
    bool ok = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(context, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    for (std::size_t i = 0; ok && i < frames.frames().size(); ++i) {
        const auto unit = frames.unit(i);
        av_packet_unref(packet);
        packet->data = const_cast<std::uint8_t*>(unit.data());
        packet->size = static_cast<int>(unit.size());
        packet->stream_index = stream->index;
        packet->pts = packet->dts = av_rescale_q(static_cast<std::int64_t>(frames.frames()[i].timestamp()),
                                                 AVRational{1, 90000}, stream->time_base);
        packet->duration = 0;
        packet->flags = frames.key(i) ? AV_PKT_FLAG_KEY : 0;
        ok = av_write_frame(context, packet) >= 0;
    }
    av_packet_free(&packet);
    ok = ok && av_write_trailer(context) >= 0;
    avio_closep(&context->pb);
    avformat_free_context(context);
    if (ok && sync) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ok = fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    return ok;
}

void mp4_writer(benchmark::State& state) {
    const RecorderFrames frames("cam1080");
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("writer.mp4");
    for (auto _ : state) {
        if (!writeWithAgent(frames, path)) {
            state.SkipWithError("the writer failed");
            return;
        }
        removeUntimed(state, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.codedBytes()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.frames().size()));
}
BENCHMARK(mp4_writer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes of the writer's file, written as the writer writes them: through its sink in blocks
// of its buffer's size, the device's writeback started every step, one sync at the end.
bool writeDurably(std::span<const std::uint8_t> bytes, const std::string& path) {
    using velmora::mp4::Mp4Output;
    try {
        foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        velmora::mp4::FileSink sink(file);
        std::uint64_t writebackFrom = 0;
        for (std::uint64_t at = 0; at < bytes.size(); at += Mp4Output::kDefaultBufferSize) {
            const auto block =
                bytes.subspan(at, std::min<std::uint64_t>(Mp4Output::kDefaultBufferSize, bytes.size() - at));
            if (sink.write(at, block) != block.size())
                return false;
            const std::uint64_t end = at + block.size();
            if (end >= writebackFrom + Mp4Output::kWritebackStep) {
                sink.startWriteback(writebackFrom, end - writebackFrom);
                writebackFrom = end;
            }
        }
        sink.sync();
        return file.close();
    } catch (const foundation::SystemException&) {
        return false;
    }
}

void synced_write_floor(benchmark::State& state) {
    const RecorderFrames frames("cam1080");
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("floor.bin");
    if (!writeWithAgent(frames, path)) {
        state.SkipWithError("the writer failed");
        return;
    }
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    {
        foundation::File file(path.c_str(), foundation::File::kRead);
        file.read(bytes.data(), bytes.size());
    }
    std::filesystem::remove(path);
    for (auto _ : state) {
        if (!writeDurably(bytes, path)) {
            state.SkipWithError("the write failed");
            return;
        }
        removeUntimed(state, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.codedBytes()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(synced_write_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): 1 when the file is made durable at the end, as the writer's is.
void libavformat_remux(benchmark::State& state) {
    const RecorderFrames frames("cam1080");
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("libavformat.mp4");
    for (auto _ : state) {
        if (!remuxWithLibavformat(frames, path, state.range(0) != 0)) {
            state.SkipWithError("libavformat failed");
            return;
        }
        removeUntimed(state, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.codedBytes()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.frames().size()));
}
BENCHMARK(libavformat_remux)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ffmpeg_copy(benchmark::State& state) {
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("ffmpeg.mp4");
    const std::string command = "ffmpeg -nostdin -v error -y -f h264 -i '" + streamPath("cam1080") +
                                "' -c copy -f mp4 '" + path + "'";
    const auto bytes = std::filesystem::file_size(streamPath("cam1080"));
    for (auto _ : state) {
        const auto begin = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        std::filesystem::remove(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(ffmpeg_copy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// What a backup's host hears.
class BackupEvents final : public velmora::IVelmoraEvents {
public:
    void PlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t) override {
        connected = true;
    }
    void PlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                    velmora::ComRemoteSystemInfo*) override {
        systemInfo = true;
    }
    void PlaybackStorageChanged() override { storageChanged = true; }
    void PlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                 std::int32_t value) override {
        result = value;
    }
    bool connected = false, systemInfo = false, storageChanged = false;
    int result = -1;
};

// A control with camera 0 of an unpaced in-process recorder as its playback site, on "REC0".
class BackupRig {
public:
    explicit BackupRig(const char* stream) {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = streamPath(stream);
        options.playback->pace = 0;
        _simulator = std::make_unique<recsim::Simulator>(std::move(options));
        _simulator->start();
        _control = std::make_unique<velmora::VelmoraCtrl>(
            std::make_unique<velmora::HeadlessControlServices>(_loop, QSize(704, 480)));
        _control->advise(&_events);
        if (!_control->Init(2))
            return;
        _control->InitPlaybackCamera();
        _control->SetPlaybackCamera(
            0, "rec", "127.0.0.1", static_cast<std::int16_t>(_simulator->playbackPort(0)),
            std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword), 0, "", 1);
        _control->ConnectPlayback();
        if (!pumpUntil([&] { return _events.connected && _events.systemInfo; }))
            return;
        _control->RequestStorageChange("REC0");
        _ready = pumpUntil([&] { return _events.storageChanged; });
    }
    ~BackupRig() {
        if (_control) {
            _control->DisconnectPlaybackAll(true, 0);
            _control->Cleanup();
        }
        _control.reset();
        _simulator.reset();
    }
    bool ready() const { return _ready; }

    // Backs up [10:00:00, 10:00:00 + seconds) of camera 0; the result, -1 without one.
    int backUp(int type, const std::string& path, int seconds) {
        _events.result = -1;
        const foundation::DateTime from(2013, 5, 1, 10, 0, 0);
        _control->StartBackup(type, path, *velmora::toOleDate(from),
                              *velmora::toOleDate(from.plusSeconds(seconds - 1)), 0x1, false);
        pumpUntil([&] { return _events.result >= 0; });
        return _events.result;
    }

private:
    template <class Done>
    bool pumpUntil(Done done) {
        const auto until = Clock::now() + std::chrono::seconds(300);
        while (!done()) {
            if (Clock::now() > until)
                return false;
            _loop.pumpOne(std::chrono::milliseconds(2));
        }
        return true;
    }

    platform::HeadlessUiLoop _loop;
    BackupEvents _events;
    std::unique_ptr<recsim::Simulator> _simulator;
    std::unique_ptr<velmora::VelmoraCtrl> _control;
    bool _ready = false;
};

constexpr int kBackupSeconds = 29;

void backupThroughControl(benchmark::State& state, int type) {
    BackupRig rig("cam1080");
    if (!rig.ready()) {
        state.SkipWithError("the playback site did not connect");
        return;
    }
    // The coded data of the stretch's frames (30 a second, the section's first).
    const RecorderFrames frames("cam1080", kBackupSeconds * 30);
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file(type == velmora::vlmBackupTypeMP4 ? "through.mp4" : "through.strg");
    for (auto _ : state) {
        if (rig.backUp(type, path, kBackupSeconds) != velmora::vlmBackupSucceeded) {
            state.SkipWithError("the backup failed");
            return;
        }
        removeUntimed(state, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.codedBytes()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.frames().size()));
}

void mp4_backup(benchmark::State& state) {
    backupThroughControl(state, velmora::vlmBackupTypeMP4);
}
BENCHMARK(mp4_backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void storage_backup(benchmark::State& state) {
    backupThroughControl(state, velmora::vlmBackupTypeStorage);
}
BENCHMARK(storage_backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The bare writer on the stretch the backups above play, for the share spent in the client.
void mp4_writer_stretch(benchmark::State& state) {
    const RecorderFrames frames("cam1080", kBackupSeconds * 30);
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("stretch.mp4");
    for (auto _ : state) {
        if (!writeWithAgent(frames, path)) {
            state.SkipWithError("the writer failed");
            return;
        }
        removeUntimed(state, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.codedBytes()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.frames().size()));
}
BENCHMARK(mp4_writer_stretch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heap in use, blocks the allocator maps on their own included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 100,000 samples of a few bytes after cam352's first key frame: the allocations of the steady
// state (after the first 1,000) and the heap the writer holds at the end, beyond its buffer.
void writer_allocations(benchmark::State& state) {
    constexpr std::size_t kSamples = 100000;
    const RecorderFrames key("cam352", 1);
    // A small non-IDR slice: NAL type 1, a few bytes of payload.
    std::vector<std::uint8_t> small = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80};
    appendPlainCodecItem(small);
    codec::MediaFrame frame = key.frames()[0];
    bench::ScratchFolder folder("control-backup");
    const std::string path = folder.file("small.mp4");
    double perSample = 0, heldPerSample = 0, tableBytes = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = heapInUse();
        velmora::MP4BackupAgent agent;
        if (!agent.open(path) || !agent.write(key.frames()[0])) {
            state.SkipWithError("open failed");
            return;
        }
        frame.setFrameType(1);
        frame.setDataSize(12);
        frame.setData(std::span<const std::uint8_t>(small));
        std::uint64_t steadyFrom = 0;
        for (std::size_t i = 1; i < kSamples; ++i) {
            if (i == 1000)
                steadyFrom = bench::currentThreadAllocations();
            frame.setTimestamp(i * 3000);
            if (!agent.write(frame)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        const std::uint64_t steady = bench::currentThreadAllocations() - steadyFrom;
        const std::size_t held = heapInUse() - heapBefore;
        const auto& track = agent.videoTrack();
        tableBytes =
            static_cast<double>(track.timeToSample().contentSize() + track.syncSamples().contentSize() +
                                track.sampleToChunk().contentSize() + track.sampleSizes().contentSize() +
                                track.chunkOffsets().contentSize()) /
            static_cast<double>(kSamples);
        perSample = static_cast<double>(steady) / static_cast<double>(kSamples - 1000);
        heldPerSample =
            (static_cast<double>(held) - static_cast<double>(velmora::mp4::Mp4Output::kDefaultBufferSize)) /
            static_cast<double>(kSamples);
        agent.finish();
        std::filesystem::remove(path);
    }
    state.counters["allocations_per_sample"] = perSample;
    state.counters["held_bytes_per_sample"] = heldPerSample;
    state.counters["table_bytes_per_sample"] = tableBytes;
}
BENCHMARK(writer_allocations)->Unit(benchmark::kMillisecond)->Iterations(1);

int smoke() {
    const RecorderFrames frames("cam352", 60);
    bench::ScratchFolder folder("control-backup-smoke");
    if (!writeWithAgent(frames, folder.file("w.mp4")) ||
        !remuxWithLibavformat(frames, folder.file("l.mp4"))) {
        std::fprintf(stderr, "smoke: a writer failed\n");
        return 1;
    }
    BackupRig rig("cam352");
    if (!rig.ready() || rig.backUp(velmora::vlmBackupTypeMP4, folder.file("b.mp4"), 2) != 0 ||
        rig.backUp(velmora::vlmBackupTypeStorage, folder.file("b.strg"), 2) != 0) {
        std::fprintf(stderr, "smoke: a backup through the control failed\n");
        return 1;
    }
    std::puts("smoke: the writer, libavformat and both backups through the control");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBench(argc, argv, smoke);
}
