// The control's face: a call by DISPID beside the same call through the typed face, and the
// connection table's lookups and status updates under two threads.
//
//   control_face [google benchmark options] | control_face --smoke
// --smoke runs each part a few times and checks only that it works.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/QuietVelmora.h"
#include "control/ConnectionTable.h"
#include "control/automation/DispatchTable.h"

namespace {

using velmora::HResult;
using velmora::Variant;
using velmora::dispatch::InvokeKind;

// Shared by the four call benchmarks and the smoke run. None of those benchmarks asks for threads,
// so one thread at a time calls it.
velmora::bench::QuietVelmora control;

// Pairs with TypedConnected: the same argument, 3, but packed in a Variant and found through the
// DISPID. The difference between the two is the cost of the dispatch layer.
void InvokeConnected(benchmark::State& state) {
    const Variant args[] = {Variant::i2(3)};
    // Kept outside the loop, so each call writes over the result of the one before, as a host
    // reusing its variable would see.
    Variant result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            velmora::dispatch::invoke(control, 0x105, InvokeKind::Method, args, &result));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InvokeConnected);

void TypedConnected(benchmark::State& state) {
    velmora::IVelmora* face = &control;
    for (auto _ : state) {
        // Hidden from the optimiser, so the call stays a virtual call as a host's is.
        benchmark::DoNotOptimize(face);
        benchmark::DoNotOptimize(face->Connected(3));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TypedConnected);

void InvokePropertyGet(benchmark::State& state) {
    Variant result;
    for (auto _ : state) {
        // A property read takes no arguments, hence the empty list. TypedPropertyGet is its typed
        // counterpart.
        benchmark::DoNotOptimize(velmora::dispatch::invoke(control, 1, InvokeKind::PropertyGet, {}, &result));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InvokePropertyGet);

void TypedPropertyGet(benchmark::State& state) {
    velmora::IVelmora* face = &control;
    for (auto _ : state) {
        benchmark::DoNotOptimize(face);
        benchmark::DoNotOptimize(face->LanguageID());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TypedPropertyGet);

// One table of 16 sites with four tiles each, shared by the benchmark's threads.
velmora::ConnectionTable& table() {
    // A function's static is initialised once even when two benchmark threads arrive together; the
    // second waits. The table is never deleted, so no destructor runs on it at exit.
    static velmora::ConnectionTable* shared = [] {
        auto* made = new velmora::ConnectionTable();
        for (std::int16_t tile = 0; tile < 64; ++tile) {
            // Four consecutive tiles share a site: tile 22 becomes camera 2 (22 % 4) of "Site 5"
            // (22 / 4).
            made->add(tile, static_cast<std::int16_t>(tile % 4), "Site " + std::to_string(tile / 4), "",
                      network::SessionTarget("10.0.0." + std::to_string(tile / 4), 8016, "admin", ""), 0);
        }
        for (int site = 0; site < 16; ++site) {
            // Sites 0 to 15 get handles 100 to 115. The handle 105 used below is therefore site 5.
            made->setHandle(site, site + 100);
        }
        return made;
    }();
    return *shared;
}

void CameraScreenMask(benchmark::State& state) {
    velmora::ConnectionTable& shared = table();
    // Each thread asks for a site of its own, handle 100 or 101, so two threads share the table
    // but not the entry they look up.
    std::int32_t handle = 100 + static_cast<std::int32_t>(state.thread_index());
    for (auto _ : state) {
        benchmark::DoNotOptimize(shared.getCameraScreenMask(handle, 2));
    }
    state.SetItemsProcessed(state.iterations());
}
// With two threads the rate must come from the wall clock; processor time would hide the time
// spent waiting for each other.
BENCHMARK(CameraScreenMask)->Threads(1)->Threads(2)->UseRealTime();

void UpdateStatus(benchmark::State& state) {
    velmora::ConnectionTable& shared = table();
    for (auto _ : state) {
        // Every thread updates the same handle, so two threads meet on one entry, unlike in
        // CameraScreenMask.
        shared.updateStatus(105, [](velmora::DvrStatus& status) { ++status.motion.count; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UpdateStatus)->Threads(1)->Threads(2)->UseRealTime();

int smoke() {
    const Variant args[] = {Variant::i2(3)};
    Variant result;
    for (int i = 0; i < 100; ++i) {
        // Automation represents true as -1, not 1, so that is the value a successful call must
        // leave in the result.
        if (velmora::dispatch::invoke(control, 0x105, InvokeKind::Method, args, &result) != HResult::Ok ||
            result.integer() != -1) {
            std::fprintf(stderr, "smoke: invoke of Connected failed\n");
            return 1;
        }
        table().updateStatus(105, [](velmora::DvrStatus& status) { ++status.motion.count; });
    }
    // The count is exactly 100 because the smoke run starts with a fresh table and makes one
    // update per pass. Handle 100 is site 0, whose camera 2 sits on tile 2, so bit 2 must be set.
    if (table().getStatusByHandle(105).motion.count != 100 ||
        table().getCameraScreenMask(100, 2).isSet(2) == false) {
        std::fprintf(stderr, "smoke: the table lost an update or a tile\n");
        return 1;
    }
    std::printf("smoke: 100 invokes and 100 status updates\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The option is looked for at any position, before the benchmark library sees the arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            return smoke();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
