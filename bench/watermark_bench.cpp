// The mark validation beside libavcodec: time per frame of decoding alone (thread_count 1,
// send/receive, as the decoder wrapper opens it), of the validator alone and of both, on the
// fixture script's benchmark streams (250 frames at 25 fps of testsrc2 with temporal noise),
// made on first use. Also the validator's memory per decoder, its allocations once a picture
// size was seen, and WM_detect on a D1 key picture. Beside them a bare walk of the same slices'
// blocks with no check (walk/, decode+walk/), the least reading every block costs. A summary
// with the validator / decode ratios and the walk's follows Google Benchmark's table.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/ThreadAllocations.h"
#include "tools/h264kit/AccessUnits.h"
#include "tools/h264kit/AvcodecDecoder.h"
#include "watermark/DetectorExports.h"
#include "watermark/H264MarkValidator.h"
#include "watermark/HeaderParser.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"

extern char** environ;

namespace {

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::span<const std::uint8_t>> units;
};

const char* const kStreams[] = {"wm-d1-m3",      "wm-d1-slices4-m3", "wm-d1",
                                "wm-d1-high-m3", "wm-cif-m3",        "wm-1080p-m3"};

std::map<std::string, Stream>& streams() {
    static std::map<std::string, Stream> loaded;
    return loaded;
}

bool makeFixtures() {
    std::vector<std::string> arguments = {"bash", TORVO_FIXTURE_SCRIPT,
                                          std::string("--h264mark=") + H264MARK_PROGRAM};
    for (const char* name : kStreams) {
        arguments.emplace_back(name);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void decodeOnly(benchmark::State& state, const Stream* stream) {
    for (auto _ : state) {
        h264kit::AvcodecDecoder decoder;
        decoder.keepPlanes(false);
        for (const auto unit : stream->units) {
            benchmark::DoNotOptimize(decoder.decode(unit));
        }
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(stream->units.size()) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void validateOnly(benchmark::State& state, const Stream* stream) {
    for (auto _ : state) {
        watermark::H264MarkValidator validator;
        validator.setDecodeMode(2, 0);
        for (const auto unit : stream->units) {
            validator.scanAccessUnit(unit);
            validator.settle();
            benchmark::DoNotOptimize(validator.validationResult());
        }
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(stream->units.size()) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void decodeAndValidate(benchmark::State& state, const Stream* stream) {
    int verdicts = 0;
    for (auto _ : state) {
        h264kit::AvcodecDecoder decoder;
        decoder.keepPlanes(false);
        watermark::H264MarkValidator validator;
        validator.setDecodeMode(2, 0);
        for (const auto unit : stream->units) {
            verdicts +=
                h264kit::decodeWithValidation(decoder, validator, unit) == watermark::kValidationValid;
        }
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(stream->units.size()) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["valid_share"] =
        static_cast<double>(verdicts) / static_cast<double>(stream->units.size() * state.iterations());
}

// A bare walk of the slices' blocks with no check: the NAL units, parameter sets and slice
// headers read as the validator reads them, then every slice's data through the slice parser
// with a listener that judges nothing and never stops, so each block's entropy-coded data is
// read and no rule runs. What reading the blocks alone costs, beside the validation that must
// read them to reach the marked ones.
class BareWalk {
public:
    void scanAccessUnit(std::span<const std::uint8_t> bytes) {
        if (bytes.size() < watermark::H264MarkValidator::kShortestDecodedUnit) {
            return;
        }
        _splitter.split(bytes, [this](const watermark::NalUnit& unit) { handleUnit(unit); });
    }
    std::uint64_t macroblocks() const { return _macroblocks; }

private:
    struct NoCheck {
        void onMacroblock(const watermark::MacroblockEvent&) {}
        void onSkip(std::uint32_t, std::uint32_t, std::uint32_t) {}
        void onUncodedQuadrant(int) {}
        void onResidualBlock(const watermark::ResidualBlockEvent&) {}
        bool needsResidualBlocks() const { return false; }
        bool stopRequested() const { return false; }
    };

    void handleUnit(const watermark::NalUnit& unit) {
        switch (unit.header.type) {
            case watermark::kNalSequenceParameterSet:
                _sets.storeSequenceSet(unit);
                return;
            case watermark::kNalPictureParameterSet:
                _sets.storePictureSet(unit);
                return;
            case watermark::kNalSlice:
            case watermark::kNalIdrSlice:
                break;
            default:
                return;
        }
        watermark::RbspReader reader(unit.rbsp.data(), unit.rbspBits);
        watermark::SliceHeader header;
        if (!watermark::parseSliceHeader(reader, unit.header, _sets, header) ||
            !watermark::SliceDataParser<watermark::RbspReader>::supports(header)) {
            return;
        }
        NoCheck listener;
        _macroblocks += _parser.parse(reader, header, listener).macroblocks;
    }

    watermark::NalUnitSplitter _splitter;
    watermark::ParameterSetStore _sets;
    watermark::SliceDataParser<watermark::RbspReader> _parser;
    std::uint64_t _macroblocks = 0;
};

void walkOnly(benchmark::State& state, const Stream* stream) {
    for (auto _ : state) {
        BareWalk walk;
        for (const auto unit : stream->units) {
            walk.scanAccessUnit(unit);
        }
        benchmark::DoNotOptimize(walk.macroblocks());
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(stream->units.size()) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The walk where the validation sits: before the decoder, on the same bytes.
void decodeAndWalk(benchmark::State& state, const Stream* stream) {
    for (auto _ : state) {
        h264kit::AvcodecDecoder decoder;
        decoder.keepPlanes(false);
        BareWalk walk;
        for (const auto unit : stream->units) {
            walk.scanAccessUnit(unit);
            benchmark::DoNotOptimize(decoder.decode(unit));
        }
        benchmark::DoNotOptimize(walk.macroblocks());
    }
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(stream->units.size()) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Memory of one validator after the stream, and what it allocates on a second pass (every
// picture size and buffer already seen) and on the first pass after its first access unit.
void validatorMemory(benchmark::State& state, const Stream* stream) {
    std::size_t held = 0;
    std::size_t firstPass = 0;
    std::size_t secondPass = 0;
    for (auto _ : state) {
        watermark::H264MarkValidator validator;
        validator.setDecodeMode(2, 0);
        validator.scanAccessUnit(stream->units.front());
        validator.settle();
        const std::size_t start = bench::allocationCount();
        for (std::size_t i = 1; i < stream->units.size(); ++i) {
            validator.scanAccessUnit(stream->units[i]);
            validator.settle();
        }
        firstPass = bench::allocationCount() - start;
        const std::size_t again = bench::allocationCount();
        for (const auto unit : stream->units) {
            validator.scanAccessUnit(unit);
            validator.settle();
        }
        secondPass = bench::allocationCount() - again;
        held = validator.bytesHeld();
    }
    state.counters["bytes_held"] = static_cast<double>(held);
    state.counters["allocs_first_pass"] = static_cast<double>(firstPass);
    state.counters["allocs_second_pass"] = static_cast<double>(secondPass);
}

void detectKeyPicture(benchmark::State& state, const Stream* stream) {
    if (Init() == nullptr) {
        state.SkipWithError("Init failed");
        return;
    }
    int answer = 0;
    const auto key = stream->units.front();
    for (auto _ : state) {
        answer = WM_detect(key.data(), static_cast<unsigned>(key.size()), 3);
        benchmark::DoNotOptimize(answer);
    }
    PostProcessing();
    state.counters["answer"] = answer;
}

// Keeps each repetition's time per frame for the summary: the fastest and the median of each
// benchmark, since other work on a shared host slows single repetitions (run them interleaved:
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto frame = run.counters.find("frame_us");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && frame != run.counters.end()) {
                _perFrame[run.run_name.str()].push_back(frame->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void summarize() const {
        std::printf("\nTime per frame in microseconds, fastest / median of the repetitions:\n");
        std::printf("%-18s %17s %17s %17s %15s\n", "stream", "decode", "validate", "both", "val/dec");
        for (const char* name : kStreams) {
            const Figures decode = find(std::string("decode/") + name);
            const Figures validate = find(std::string("validate/") + name);
            const Figures both = find(std::string("decode+validate/") + name);
            if (decode.fastest > 0) {
                std::printf("%-18s %8.1f /%7.1f %8.1f /%7.1f %8.1f /%7.1f %7.3f /%6.3f\n", name,
                            decode.fastest, decode.median, validate.fastest, validate.median, both.fastest,
                            both.median, validate.fastest / decode.fastest, validate.median / decode.median);
            }
        }
        // Medians of the repetitions: decoding against decoding with the validation, and against
        // decoding with the bare walk of the same blocks; the validation against the walk.
        std::printf(
            "\nMedians: decode / (decode + validation), decode / (decode + walk), validation / walk:\n");
        std::printf("%-18s %9s %9s %9s %9s %11s %10s %9s\n", "stream", "walk", "dec+walk", "dec/both",
                    "dec/d+w", "val/walk", "(d+v)/(d+w)", "");
        for (const char* name : kStreams) {
            const Figures decode = find(std::string("decode/") + name);
            const Figures validate = find(std::string("validate/") + name);
            const Figures both = find(std::string("decode+validate/") + name);
            const Figures walk = find(std::string("walk/") + name);
            const Figures walked = find(std::string("decode+walk/") + name);
            if (decode.median > 0 && both.median > 0 && walk.median > 0 && walked.median > 0) {
                std::printf("%-18s %9.1f %9.1f %8.3fx %8.3fx %10.3f %10.3f\n", name, walk.median,
                            walked.median, decode.median / both.median, decode.median / walked.median,
                            validate.median / walk.median, both.median / walked.median);
            }
        }
    }

private:
    struct Figures {
        double fastest = 0;
        double median = 0;
    };
    Figures find(const std::string& name) const {
        const auto found = _perFrame.find(name);
        if (found == _perFrame.end() || found->second.empty()) {
            return {};
        }
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        const double median =
            values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        return {values.front(), median};
    }
    std::map<std::string, std::vector<double>> _perFrame;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeFixtures()) {
        std::fprintf(stderr, "watermark_bench: the fixture script could not make the benchmark streams\n");
        return 1;
    }
    for (const char* name : kStreams) {
        Stream& stream = streams()[name];
        stream.bytes = h264kit::readFile(std::string(TORVO_FIXTURES_DIR) + "/" + name + ".264");
        stream.units = h264kit::splitAccessUnits(stream.bytes);
        const Stream* pointer = &stream;
        benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(), decodeOnly, pointer)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("validate/") + name).c_str(), validateOnly, pointer)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decode+validate/") + name).c_str(), decodeAndValidate,
                                     pointer)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("walk/") + name).c_str(), walkOnly, pointer)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decode+walk/") + name).c_str(), decodeAndWalk, pointer)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("validator_memory/wm-d1-m3", validatorMemory, &streams()["wm-d1-m3"])
        ->Iterations(1);
    benchmark::RegisterBenchmark("validator_memory/wm-1080p-m3", validatorMemory, &streams()["wm-1080p-m3"])
        ->Iterations(1);
    benchmark::RegisterBenchmark("WM_detect/wm-d1-m3-key-picture", detectKeyPicture, &streams()["wm-d1-m3"])
        ->Unit(benchmark::kMicrosecond);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarize();
    benchmark::Shutdown();
    return 0;
}
