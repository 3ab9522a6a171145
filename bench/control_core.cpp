// The control object's own costs: posted no-op notices pumped through VelmoraCtrl's message
// dispatcher beside a bare HeadlessUiLoop pump with an empty handler; GetScreenshotEx of a
// 1920x1080 control beside makePngScreenshot on the same frame; and Init/Cleanup cycles with
// the real services on the offscreen platform, with the resident set after 1 and after 100
// cycles and the service threads left (none).
//
//   control_core [google benchmark options] | control_core --smoke
// --smoke runs each path once and checks only that it works.

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/OffscreenBenchMain.h"
#include "bench/support/ResidentMemory.h"
#include "control/HeadlessControl.h"
#include "control/VelmoraCtrl.h"
#include "control/image/ImageStreamBuffer.h"
#include "platform/HeadlessUiLoop.h"
#include "screen/Screen.h"

namespace {

// A notice every control drops without work (its handler returns at once).
constexpr std::uint32_t kNoOpNotice = platform::kWmUser + 10205;
// One iteration posts this many notices, so item counts are iterations times kBatch and the
// reported rate is per notice: 500 iterations count as 500,000 items.
constexpr int kBatch = 1000;

struct EmptyHandler final : platform::IUiMessageHandler {
    void handleMessage(platform::UiMessage& /*message*/) override {}
};

// The services are built on the caller's loop by reference. Each caller declares its loop before
// the control, so the control is destroyed first.
std::unique_ptr<velmora::VelmoraCtrl> makeControl(platform::IUiLoop& loop, QSize size) {
    return std::make_unique<velmora::VelmoraCtrl>(
        std::make_unique<velmora::HeadlessControlServices>(loop, size));
}

void BM_NoticesBareLoop(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    EmptyHandler handler;
    loop.setHandler(&handler);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            loop.post(kNoOpNotice, 0, 0);
        // The condition does the work: the queue is drained until pumpOne returns false, so the
        // next batch starts from an empty loop.
        while (loop.pumpOne(std::chrono::milliseconds(0))) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NoticesBareLoop);

void BM_NoticesThroughControl(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    // Init is not called, so the notices pass through the dispatcher of a control that was never
    // started.
    auto control = makeControl(loop, QSize(320, 240));
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            loop.post(kNoOpNotice, 0, 0);
        // The batch is the same as in BM_NoticesBareLoop, so the gap between the two rates is the
        // control's dispatch plus this predicate's own calls.
        control->pumpUntil([&] { return loop.pending() == 0; }, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NoticesThroughControl);

void BM_ScreenshotBare(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    auto control = makeControl(loop, QSize(1920, 1080));
    // SkipWithError does not leave the function; the return does, and it keeps the screen from
    // being used after a failed Init.
    if (!control->Init(2)) {
        state.SkipWithError("Init failed");
        return;
    }
    velmora::ImageStreamBuffer buffer;
    std::string error;
    for (auto _ : state) {
        // Encodes straight from the screen's drawing context, without GetScreenshotEx. The buffer
        // outlives the iterations, so whatever it keeps from one call is there for the next.
        auto stream = buffer.makePngScreenshot(error, control->screen()->context(), 1920, 1080);
        benchmark::DoNotOptimize(stream);
    }
}
BENCHMARK(BM_ScreenshotBare)->Unit(benchmark::kMillisecond);

void BM_ScreenshotThroughControl(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    auto control = makeControl(loop, QSize(1920, 1080));
    if (!control->Init(2)) {
        state.SkipWithError("Init failed");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so every iteration starts with an empty stream and the release
        // of the last one is timed too.
        velmora::Ref<velmora::ImageStream> stream;
        std::string error;
        benchmark::DoNotOptimize(control->GetScreenshotEx(&stream, &error));
    }
}
BENCHMARK(BM_ScreenshotThroughControl)->Unit(benchmark::kMillisecond);

using bench::residentKiB;

// Linux lists each thread of the process as a directory under /proc/self/task. A result of -1
// means the listing could not be opened, which the smoke run's test against 0 also rejects.
int serviceThreads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = readdir(tasks)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between readdir and this open. The name then stays empty and matches
        // nothing.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps only 15 characters of a thread name, so the longer names are compared in
        // their cut form. A new service thread must be added here as its first 15 characters. Each
        // match adds 1.
        count += name == "Live Dispatcher" || name == "Playback Dispat" || name == "Setup Dispatche" ||
                 name == "LiveClient::Med" || name == "PlaybackClient:";
    }
    closedir(tasks);
    return count;
}

void BM_InitCleanupCycle(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    auto control = makeControl(loop, QSize(640, 480));
    long afterOne = -1;
    long cycles = 0;
    for (auto _ : state) {
        // The same control goes through every cycle, so memory a cycle leaves behind adds up in
        // the resident set.
        control->Init(2);
        control->Cleanup();
        if (++cycles == 1)
            afterOne = residentKiB();
    }
    state.counters["rss_after_1_kib"] = static_cast<double>(afterOne);
    state.counters["rss_after_n_kib"] = static_cast<double>(residentKiB());
    state.counters["threads_left"] = serviceThreads();
}
// The fixed count makes "n" in rss_after_n_kib 100; otherwise the library would choose the number
// of cycles itself.
BENCHMARK(BM_InitCleanupCycle)->Unit(benchmark::kMillisecond)->Iterations(100);

int smoke() {
    platform::HeadlessUiLoop loop;
    auto control = makeControl(loop, QSize(1920, 1080));
    for (int i = 0; i < 10; ++i)
        loop.post(kNoOpNotice, 0, 0);
    if (!control->pumpUntil([&] { return loop.pending() == 0; }, 0)) {
        std::fprintf(stderr, "smoke: the notices were not pumped\n");
        return 1;
    }
    if (!control->Init(2)) {
        std::fprintf(stderr, "smoke: Init failed\n");
        return 1;
    }
    velmora::Ref<velmora::ImageStream> stream;
    std::string error;
    if (!control->GetScreenshotEx(&stream, &error) || stream == nullptr) {
        std::fprintf(stderr, "smoke: no screenshot: %s\n", error.c_str());
        return 1;
    }
    control->Cleanup();
    // Counted only after Cleanup, since the services of an initialised control may still have
    // their threads before it. The stream is read after this point too, held by the Ref alone.
    if (serviceThreads() != 0) {
        std::fprintf(stderr, "smoke: service threads left after Cleanup\n");
        return 1;
    }
    std::printf("smoke: screenshot %zu bytes\n", stream->bytes().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBench(argc, argv, smoke);
}
