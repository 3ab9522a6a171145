#pragma once

#include "bench/support/PairReporter.h"

namespace bench {

// The system log dialog's page and export beside bare peers (bench/dialogs_logs.cpp).
void registerLogBenchmarks(bool smoke);
void printLogRatios(const PairReporter& reporter);

}  // namespace bench
