#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cstring>

namespace bench {

// The main of a benchmark that draws: Qt offscreen and OpenAL silent unless the caller's
// environment says otherwise; `--smoke` runs the quick check that every part works instead of
// the measurements.
inline int runOffscreenBench(int argc, char** argv, int (*smoke)()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    QGuiApplication application(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            return smoke();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
