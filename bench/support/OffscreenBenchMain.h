#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "foundation/Exception.h"

namespace bench {

// The main of a benchmark that draws: Qt offscreen and OpenAL silent unless the caller's
// environment says otherwise; `--smoke` runs the quick check that every part works instead of
// the measurements. A failure of the rig (a fixture not made, a port taken) is printed with its
// message and ends the run with status 1.
inline int runOffscreenBench(int argc, char** argv, int (*smoke)()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    QGuiApplication application(argc, argv);
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--smoke") == 0)
                return smoke();
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const foundation::Exception& failure) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], failure.getName(), failure.getMessage());
        return 1;
    }
    return 0;
}

}  // namespace bench
