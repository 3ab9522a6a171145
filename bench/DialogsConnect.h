#pragma once

#include "bench/support/PairReporter.h"

namespace bench {

// The connection choices' benchmarks: the connection dialog over 1000 sites and 1000 favorites
// beside a bare sorted QTreeWidget, the favorite dialog over 1000 sites beside a bare
// QTableWidget with a QComboBox, and the storage pages' size and period texts. Registered with
// 3 iterations each for a smoke run.
void registerConnectBenchmarks(bool smoke);
void printConnectRatios(const PairReporter& reporter);

}  // namespace bench
