#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/aio/IoBackend.h"
#include "tools/strgio/RecordingIo.h"

namespace strgio {

// Crash enumeration: runs a workload over a RecordingIo on a base image, then hands the
// caller, for each chosen write point k, the image a crash after write k leaves (base + the
// first k writes). Every point 0..W by default; a caller may ask for a seeded sample of N
// points, and STRG_CRASH_POINTS (a number, or "all") overrides that choice for a run by hand;
// STRG_CRASH_AT (a comma-separated list of points) runs only those, to triage a failure.
//
// Writes issued together (one writeTogether batch) may reach the medium in any order, so a
// point that falls inside a batch of m writes, j of them logged before it, also gets every
// other choice of j writes of that batch on top of the writes before the batch: the same k,
// one check per choice.
class CrashHarness {
public:
    using Workload = std::function<void(storage::IoBackend& io)>;
    // k, the number of writes W, and the prefix image. A check reports its failures with k
    // and the workload's name(), so that a failing point can be replayed by hand.
    using Check = std::function<void(std::size_t k, std::size_t writes, std::vector<std::uint8_t>& image)>;
    // The same over the harness's own image, which the check reads and must not keep.
    using InPlaceCheck =
        std::function<void(std::size_t k, std::size_t writes, const std::vector<std::uint8_t>& image)>;

    CrashHarness(std::string name, std::vector<std::uint8_t> base, Workload workload);

    void sample(std::size_t points, std::uint32_t seed);
    // Points the sample always holds besides its seeded ones (ignored past the last write).
    void include(std::vector<std::size_t> points);
    // Runs the workload; answers its log (writes and syncs).
    const std::vector<LoggedWrite>& record();
    // The image after every write.
    std::vector<std::uint8_t> finalImage() const;
    std::size_t writeCount() const;
    // The chosen points, ascending.
    std::vector<std::size_t> points() const;
    // Records when needed, then runs check for every chosen point (and every other choice of
    // a batch it splits); answers how many checks ran.
    std::size_t run(const Check& check);
    // As run, without a copy of the image per check.
    std::size_t runInPlace(const InPlaceCheck& check);

    const std::string& name() const { return _name; }
    const std::vector<std::uint8_t>& base() const { return _base; }

private:
    std::string _name;
    std::vector<std::uint8_t> _base;
    Workload _workload;
    std::optional<std::vector<LoggedWrite>> _log;
    std::optional<std::size_t> _sample;
    std::uint32_t _seed = 1;
    std::vector<std::size_t> _included;
};

}  // namespace strgio
