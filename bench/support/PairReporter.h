#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace bench {

// A benchmark of ours beside the peer it is compared with, and the least ratio of their rates
// the target asks.
struct BenchPair {
    const char* ours;
    const char* peer;
    double target;
};

// Collects each benchmark's time per iteration, so that the pairs' ratios can be printed after
// the console's table: the median of repetitions when there are any, else the one run.
class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                _seconds[name] = run.GetAdjustedRealTime();
                _fromMedian.insert(name);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                       !_fromMedian.contains(name)) {
                _seconds[name] = run.GetAdjustedRealTime();
            }
        }
    }

    // The time per iteration of a benchmark that ran, in its unit.
    std::optional<double> time(const std::string& name) const {
        const auto found = _seconds.find(name);
        return found == _seconds.end() ? std::nullopt : std::optional<double>(found->second);
    }

    // A line for each pair whose two sides ran: the peer's time over ours, named as a share of
    // what (e.g. "the peer's rate"), in columns of the widths given.
    void printRatios(std::span<const BenchPair> pairs, int oursWidth, int peerWidth, const char* what) const {
        for (const BenchPair& pair : pairs) {
            const auto ours = time(pair.ours);
            const auto peer = time(pair.peer);
            if (ours && peer && *ours > 0) {
                std::printf("%-*s vs %-*s %.2fx of %s (target >= %.1fx)\n", oursWidth, pair.ours, peerWidth,
                            pair.peer, *peer / *ours, what, pair.target);
            }
        }
    }

private:
    std::map<std::string, double> _seconds;
    std::set<std::string> _fromMedian;
};

}  // namespace bench
