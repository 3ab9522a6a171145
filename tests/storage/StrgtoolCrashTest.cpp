// strgtool crash against the campaign's own workloads: the points it lists are the campaign's,
// the image it writes for a point is the replay of that point, and bad requests are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/storage/CoreSupport.h"
#include "tests/support/ShellRun.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CrashWorkload.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

using CrashToolRun = support::testing::ShellRun;

// The tests tell outcomes apart by exit status: 0 for success, 1 for a point out of range, 2 for a
// usage error.
CrashToolRun runCrashTool(const std::string& arguments) {
    return support::testing::runShell(std::string(STRGTOOL_PROGRAM) + " crash " + arguments);
}

// Gathers page numbers from each chain whose type is the log's; an image with no log chain gives
// an empty set, and then no difference is excused.
std::set<std::uint32_t> logPagesOf(const std::vector<std::uint8_t>& image) {
    std::set<std::uint32_t> pages;
    for (const strgimage::ChainReport& chain : strgimage::inspectBytes(image, "crash").chains) {
        if (chain.entry.type == strgimage::code(strgimage::pagetype::kLog)) {
            for (const strgimage::PageReport& page : chain.pages) {
                pages.insert(page.number);
            }
        }
    }
    return pages;
}

// The page holding a byte of the image; 0 for bytes before the first page.
std::uint32_t pageAt(const strgio::CrashWorkload& workload, std::size_t at) {
    const std::uint64_t first = workload.regionOffset() + strgimage::superblock::kDataOffset;
    // Pages count from 1: with 4096-byte pages, first + 4095 is still in page 1 and first + 4096
    // opens page 2.
    return at < first ? 0 : static_cast<std::uint32_t>((at - first) / workload.pageSize() + 1);
}

class StrgtoolCrashTest : public ::testing::TestWithParam<const char*> {};

// Runs the workload in this process and again inside the tool, then compares the two: the listing
// against harness.points(), and the written images against replay() byte by byte.
TEST_P(StrgtoolCrashTest, ListsTheCampaignsPointsAndWritesTheirImages) {
    const std::string name = GetParam();
    // Each instantiated name must be one kindOf() knows, since its result is dereferenced here.
    strgio::CrashWorkload workload(*strgio::CrashWorkload::kindOf(name));
    strgio::CrashHarness& harness = workload.harness();
    const std::vector<std::size_t> points = harness.points();

    const CrashToolRun list = runCrashTool("--workload " + name + " --list");
    ASSERT_EQ(list.status, 0) << list.out;
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "workload " + name + ": " + std::to_string(harness.writeCount()) +
                        " writes after the format, " + std::to_string(points.size()) + " points");
    std::vector<std::size_t> listed;
    while (std::getline(lines, line)) {
        // Lines that open with a digit are points; stoul reads that leading number and ignores
        // what follows it. The cast is needed because isdigit is undefined for negative char
        // values.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            listed.push_back(std::stoul(line));
        }
    }
    EXPECT_EQ(listed, points);

    TempDir dir;
    // Two points are tried: one from the middle of the list (index 2 of 5) and the end of the
    // record, where k equals the write count.
    for (const std::size_t k : {points[points.size() / 2], harness.writeCount()}) {
        const std::string out = dir.file("crash-" + std::to_string(k) + ".img");
        const CrashToolRun written =
            runCrashTool("--workload " + name + " --at " + std::to_string(k) + " " + out);
        ASSERT_EQ(written.status, 0) << written.out;
        std::ifstream file(out, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
        const std::vector<std::uint8_t> replayed = strgio::replay(harness.base(), harness.record(), k);
        // Must stop the test on a mismatch, as the loop below indexes both images with the same
        // offset.
        ASSERT_EQ(bytes.size(), replayed.size());
        // The log track stamps its lines with the wall clock, not the storage environment: two
        // runs differ in the log's pages and nowhere else.
        const std::set<std::uint32_t> logPages = logPagesOf(replayed);
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (bytes[at] != replayed[at] && !logPages.contains(pageAt(workload, at))) {
                ADD_FAILURE() << "k " << k << ": byte " << at << " differs";
                break;
            }
        }
    }

    // One past the write count is a well-formed request for a point that does not exist, hence 1
    // and not the 2 of usage errors.
    EXPECT_EQ(runCrashTool("--workload " + name + " --at " + std::to_string(harness.writeCount() + 1) + " " +
                           dir.file("past.img"))
                  .status,
              1);
}

INSTANTIATE_TEST_SUITE_P(Workloads, StrgtoolCrashTest, ::testing::Values("default", "eio", "container"));

// The cases in order: an unknown workload, no workload, neither --list nor --at, both at once, and
// a point that is not a number.
TEST(StrgtoolCrashRefusals, UnknownWorkloadsAndMissingArgumentsAreUsageErrors) {
    for (const char* arguments :
         {"--workload nightly --list", "--list", "--workload default",
          "--workload default --list --at 3 x.img", "--workload default --at three x.img"}) {
        EXPECT_EQ(runCrashTool(arguments).status, 2) << arguments;
    }
}

}  // namespace
}  // namespace storage::testing
