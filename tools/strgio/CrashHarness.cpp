/*
 * Records the writes of a workload once, then rebuilds the image at chosen points of that log and
 * hands each one to a check. The log is cached by record(), and writeCount, points and finalImage
 * treat a missing log as no writes, so they need record() or a run first. The walk over points and
 * the splitting of batches happen in runInPlace; run only adds a private copy for each check.
 */
#include "tools/strgio/CrashHarness.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string_view>

#include "tools/strgio/MemoryIo.h"

namespace strgio {

CrashHarness::CrashHarness(std::string name, std::vector<std::uint8_t> base, Workload workload)
    : _name(std::move(name)), _base(std::move(base)), _workload(std::move(workload)) {}

void CrashHarness::sample(std::size_t points, std::uint32_t seed) {
    _sample = points;
    _seed = seed;
}

void CrashHarness::include(std::vector<std::size_t> points) {
    _included = std::move(points);
}

const std::vector<LoggedWrite>& CrashHarness::record() {
    if (!_log) {
        MemoryIo memory(_base);
        RecordingIo recording(memory);
        _workload(recording);
        // Set only after the workload returns, so one that throws leaves no log and the next call
        // runs it again.
        _log = recording.log();
    }
    return *_log;
}

std::size_t CrashHarness::writeCount() const {
    if (!_log) {
        return 0;
    }
    // Syncs are logged but not counted, so a point k numbers writes alone: write, sync, write
    // gives 2.
    return static_cast<std::size_t>(
        std::count_if(_log->begin(), _log->end(), [](const LoggedWrite& w) { return !w.isSync; }));
}

std::vector<std::uint8_t> CrashHarness::finalImage() const {
    return _log ? replay(_base, *_log, writeCount()) : _base;
}

std::vector<std::size_t> CrashHarness::points() const {
    const std::size_t writes = writeCount();
    // SIZE_MAX stands for every point.
    std::size_t wanted = _sample.value_or(SIZE_MAX);
    if (const char* text = std::getenv("STRG_CRASH_POINTS"); text != nullptr && *text != '\0') {
        wanted = std::string_view(text) == "all" ? SIZE_MAX
                                                 : static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    }
    // STRG_CRASH_AT lists the points of a triage run ("1511,2541").
    if (const char* text = std::getenv("STRG_CRASH_AT"); text != nullptr && *text != '\0') {
        // A list replaces the sample and the included points altogether. Points past the last
        // write are dropped, and parsing stops at the first entry that is not a number: with 2000
        // writes, "1511,2541" yields only 1511.
        std::vector<std::size_t> listed;
        for (const char* at = text; *at != '\0';) {
            char* end = nullptr;
            const std::size_t k = std::strtoull(at, &end, 10);
            if (end == at) {
                break;
            }
            if (k <= writes) {
                listed.push_back(k);
            }
            at = *end == ',' ? end + 1 : end;
        }
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        return listed;
    }
    // W writes give W + 1 points, as point 0 is the base before any write.
    std::vector<std::size_t> all(writes + 1);
    for (std::size_t k = 0; k <= writes; ++k) {
        all[k] = k;
    }
    if (wanted >= all.size()) {
        return all;
    }
    // A fixed seed makes the sample repeatable for the same number of writes.
    std::mt19937 generator(_seed);
    std::shuffle(all.begin(), all.end(), generator);
    all.resize(wanted);
    // Added after the cut, so they do not use up the sample; the result may hold more than wanted
    // points. Duplicates are removed below.
    for (std::size_t k : _included) {
        if (k <= writes) {
            all.push_back(k);
        }
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::size_t CrashHarness::run(const Check& check) {
    return runInPlace([&check](std::size_t k, std::size_t writes, const std::vector<std::uint8_t>& image) {
        // The check may modify its image, while the one passed in is the running image that later
        // points build on.
        std::vector<std::uint8_t> copy = image;
        check(k, writes, copy);
    });
}

std::size_t CrashHarness::runInPlace(const InPlaceCheck& check) {
    record();
    const std::size_t writes = writeCount();
    // batchOf and inOrder both leave out syncs, so the same index means the same write in each.
    std::vector<std::uint64_t> batchOf;
    for (const LoggedWrite& entry : *_log) {
        if (!entry.isSync) {
            batchOf.push_back(entry.batch);
        }
    }
    std::vector<const LoggedWrite*> inOrder;
    for (const LoggedWrite& entry : *_log) {
        if (!entry.isSync) {
            inOrder.push_back(&entry);
        }
    }
    // The points ascend: one running image takes each point's writes on top of the last's, so
    // that a run over every point costs one pass over the log, not one per point.
    std::vector<std::uint8_t> running = _base;
    std::size_t laid = 0;
    std::size_t ran = 0;
    for (std::size_t k : points()) {
        // Relies on ascending points, as writes are never taken back: after point 3, point 7 adds
        // writes 3 to 6.
        for (; laid < k; ++laid) {
            applyLogged(running, *inOrder[laid]);
        }
        check(k, writes, running);
        ++ran;
        // Write k - 1 is the last one applied and k the first one not. Other choices exist only
        // when both share a nonzero batch; the bounds tests come first to keep both indexes valid.
        if (k == 0 || k >= writes || batchOf[k - 1] == 0 || batchOf[k] != batchOf[k - 1]) {
            continue;
        }
        // k splits a batch [start, end): every other choice of k - start of its writes.
        std::size_t start = k - 1;
        while (start > 0 && batchOf[start - 1] == batchOf[k]) {
            --start;
        }
        std::size_t end = k;
        while (end < writes && batchOf[end] == batchOf[k]) {
            ++end;
        }
        // Marks the first k - start writes of the batch, the choice already checked above. With a
        // batch of writes 4 to 6 and k = 6, this is 110, and the loop goes on to 101 and 011, two
        // more checks. The number grows fast: a batch of 10 split in the middle has 252 choices.
        std::vector<bool> chosen(end - start, false);
        std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(k - start), true);
        // prev_permutation from the first choice in order walks every other choice once.
        while (std::prev_permutation(chosen.begin(), chosen.end())) {
            std::vector<std::size_t> applied;
            for (std::size_t i = 0; i < start; ++i) {
                applied.push_back(i);
            }
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                if (chosen[i]) {
                    applied.push_back(start + i);
                }
            }
            // Built afresh from the base, because running must remain the plain prefix for the
            // next point.
            check(k, writes, replaySome(_base, *_log, applied));
            ++ran;
        }
    }
    return ran;
}

}  // namespace strgio
