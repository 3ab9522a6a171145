// strgtool crash: the images of the crash-replay campaign, for triage and for fixtures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/strgio/CrashWorkload.h"
#include "tools/strgtool/Commands.h"

namespace strgtool {
namespace {

// Cuts a recorded crash workload at a chosen write, or lists the points where it can be cut. The
// workload's harness supplies a base image and a log of writes; replaying the first k of them over
// the base gives the medium as a crash after write k would leave it. Listing and cutting exclude
// each other, and no output file is touched until the arguments and k have been checked.
int crashUsage() {
    std::fputs("usage: strgtool crash --workload default|eio|container --list | --at K OUT.img\n", stderr);
    return 2;
}

}  // namespace

int crash(int argc, char** argv) {
    std::optional<strgio::CrashWorkloadKind> kind;
    bool list = false;
    std::optional<std::size_t> at;
    std::string out;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--workload" && i + 1 < argc) {
            kind = strgio::CrashWorkload::kindOf(argv[++i]);
            if (!kind) {
                return crashUsage();
            }
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--at" && i + 2 < argc) {
            // Both checks are needed: an end pointer that has not moved means no digits were read,
            // and a leftover character refuses input such as "12x".
            char* end = nullptr;
            const unsigned long long k = std::strtoull(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0') {
                return crashUsage();
            }
            at = static_cast<std::size_t>(k);
            out = argv[i + 2];
            i += 2;
        } else {
            return crashUsage();
        }
    }
    // Refuses both and neither of --list and --at, since the two flags are then equal.
    if (!kind || list == at.has_value()) {
        return crashUsage();
    }
    strgio::CrashWorkload workload(*kind);
    strgio::CrashHarness& harness = workload.harness();
    const std::size_t writes = harness.writeCount();
    if (list) {
        const std::vector<std::size_t> points = harness.points();
        std::printf("workload %s: %zu writes after the format, %zu points\n", workload.name().c_str(), writes,
                    points.size());
        // Each pair is a first and last k, so a cut inside a journaled commit can be picked from
        // the list.
        for (const auto& [from, to] : workload.firstCommits()) {
            std::printf("journaled commit: k %zu..%zu\n", from, to);
        }
        for (std::size_t k : points) {
            std::printf("%zu\n", k);
        }
        return 0;
    }
    // k may equal the number of writes, which gives the complete image; 0 gives the base image
    // alone.
    if (*at > writes) {
        std::fprintf(stderr, "strgtool crash: the %s workload has %zu writes\n", workload.name().c_str(),
                     writes);
        return 1;
    }
    const std::vector<std::uint8_t> image = strgio::replay(harness.base(), harness.record(), *at);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The flush brings out errors still hidden in the stream's buffer, so success is reported only
    // after the bytes were handed to the system.
    if (!file.flush()) {
        std::fprintf(stderr, "strgtool crash: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("wrote %s: the %s workload cut after write %zu of %zu\n", out.c_str(),
                workload.name().c_str(), *at, writes);
    return 0;
}

}  // namespace strgtool
