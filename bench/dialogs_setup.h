#pragma once

#include "bench/support/PairReporter.h"

namespace bench {

// The setup dialog's opening and the check of a settings file beside bare peers
// (bench/dialogs_setup.cpp).
void registerSetupBenchmarks(bool smoke);
void printSetupRatios(const PairReporter& reporter);

}  // namespace bench
