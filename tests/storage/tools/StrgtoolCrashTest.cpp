// strgtool crash against the campaign's own workloads: the points it lists are the campaign's,
// the image it writes for a point is the replay of that point, and bad requests are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "foundation/thread/Clock.h"
#include "tests/storage/CoreSupport.h"
#include "tests/support/ShellRun.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CrashWorkload.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

using CrashToolRun = support::testing::ShellRun;

// Runs the crash subcommand in a shell and compares its printed points, written images and exit
// statuses with results computed in this process from a CrashWorkload of the same name. The
// harness supplies the base image, the recorded writes and the points, and strgio::replay turns
// these into the expected bytes for a point. This comparison needs two separate runs to record
// identical writes, which the racing clock test checks for the container workload. Another test
// inspects replayed bytes directly, without the tool.
CrashToolRun runCrashTool(const std::string& arguments) {
    return support::testing::runShell(std::string(STRGTOOL_PROGRAM) + " crash " + arguments);
}

class StrgtoolCrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StrgtoolCrashTest, ListsTheCampaignsPointsAndWritesTheirImages) {
    const std::string name = GetParam();
    // The result of kindOf is dereferenced unchecked, so each name in the suite's instantiation
    // must be one that it knows.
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
        // The summary line is already consumed, so a line starting with a digit is taken as a
        // point. stoul reads the leading number and ignores whatever follows it. The cast is
        // needed because isdigit is undefined for negative char values.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            listed.push_back(std::stoul(line));
        }
    }
    EXPECT_EQ(listed, points);

    TempDir dir;
    // One point from the middle of the list and the complete run: with 9 points, index 4 is used.
    for (const std::size_t k : {points[points.size() / 2], harness.writeCount()}) {
        const std::string out = dir.file("crash-" + std::to_string(k) + ".img");
        const CrashToolRun written =
            runCrashTool("--workload " + name + " --at " + std::to_string(k) + " " + out);
        ASSERT_EQ(written.status, 0) << written.out;
        std::ifstream file(out, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
        const std::vector<std::uint8_t> replayed = strgio::replay(harness.base(), harness.record(), k);
        ASSERT_EQ(bytes.size(), replayed.size());
        // The sizes were asserted equal, so one index serves both vectors. Stopping at the first
        // difference reports a single offset instead of one failure per byte.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (bytes[at] != replayed[at]) {
                ADD_FAILURE() << "k " << k << ": byte " << at << " differs";
                break;
            }
        }
    }

    // writeCount() is the last accepted point, so one more is refused with status 1, while
    // malformed requests give 2.
    EXPECT_EQ(runCrashTool("--workload " + name + " --at " + std::to_string(harness.writeCount() + 1) + " " +
                           dir.file("past.img"))
                  .status,
              1);
}

INSTANTIATE_TEST_SUITE_P(Workloads, StrgtoolCrashTest, ::testing::Values("default", "eio", "container"));

// A container cut off after its recording table reached the file but before the timeline page
// it names did: strginspect finds the elements naming entries the page does not hold, with
// their pages. The whole run leaves no such element.
TEST(StrgtoolCrashContainer, TableElementsNamingUnwrittenTimelineEntriesAreFaults) {
    strgio::CrashWorkload workload(strgio::CrashWorkloadKind::Container);
    strgio::CrashHarness& harness = workload.harness();
    // 700 is a fixed position in the recorded writes. If the container workload writes in another
    // order or number, this point may no longer fall between the table and its timeline page, and
    // has to be chosen again.
    const std::vector<std::uint8_t> cut = strgio::replay(harness.base(), harness.record(), 700);
    const strgimage::Report report = strgimage::inspectBytes(cut, "container at 700");
    ASSERT_FALSE(report.recordFaults.empty()) << strgimage::renderText(report);
    EXPECT_EQ(report.verdict, strgimage::Verdict::Inconsistent);
    // Item counts by page number, from timeline chains only, so a fault pointing at any other page
    // fails the lookup below.
    std::map<std::uint32_t, std::uint32_t> timelineCounts;
    for (const strgimage::ChainReport& chain : report.chains) {
        if (chain.entry.type == strgimage::code(strgimage::pagetype::kTimeline)) {
            for (const strgimage::PageReport& page : chain.pages) {
                timelineCounts[page.number] = page.header.itemCount;
            }
        }
    }
    for (const strgimage::RecordFault& fault : report.recordFaults) {
        // Checked before indexing, because operator[] would insert a count of 0 and the comparison
        // below would then hold for any entry.
        ASSERT_TRUE(timelineCounts.contains(fault.pointsAtPage)) << fault.reason;
        // Turns the byte offset into an entry index, with entries 64 bytes apart from offset 128.
        // Offset 320 gives index 3, which is past the end of a page holding 3 entries (0 to 2).
        EXPECT_GE((fault.pointsAtOffset - 128) / 64, timelineCounts[fault.pointsAtPage]);
        EXPECT_EQ(fault.reason,
                  "past the page's " + std::to_string(timelineCounts[fault.pointsAtPage]) + " entries");
    }

    const std::vector<std::uint8_t> whole =
        strgio::replay(harness.base(), harness.record(), harness.writeCount());
    const strgimage::Report finished = strgimage::inspectBytes(whole, "container");
    EXPECT_TRUE(finished.recordFaults.empty()) << strgimage::renderText(finished);
    EXPECT_EQ(finished.verdict, strgimage::Verdict::Consistent) << strgimage::renderText(finished);
}

// A process clock whose tick moves on 700 ms at every reading, as a loaded machine's would
// between the workload's steps.
class RacingClock final : public foundation::IClock {
public:
    // The step is added before returning, so the first reading is 700 and the second 1400.
    std::uint32_t tick() override { return _tick += 700; }
    // Advances the tick without waiting, so sleeping code sees its time pass at once.
    void sleep(std::uint32_t milliseconds) override { _tick += milliseconds; }

private:
    std::uint32_t _tick = 0;
};

TEST(CrashWorkloadTime, ARunWritesTheSameHoweverLongItTakes) {
    // Recorded before the racing clock is installed. The vector is a copy, so it outlives the
    // temporary workload.
    const std::vector<strgio::LoggedWrite> quick =
        strgio::CrashWorkload(strgio::CrashWorkloadKind::Container).harness().record();
    RacingClock racing;
    // Declared after racing, so it is destroyed first and the clock outlives the scope that refers
    // to it.
    foundation::ScopedClock scope(racing);
    const std::vector<strgio::LoggedWrite> slow =
        strgio::CrashWorkload(strgio::CrashWorkloadKind::Container).harness().record();
    ASSERT_EQ(slow.size(), quick.size());
    for (std::size_t i = 0; i < quick.size(); ++i) {
        ASSERT_EQ(slow[i].offset, quick[i].offset) << "entry " << i;
        ASSERT_EQ(slow[i].bytes, quick[i].bytes) << "entry " << i;
    }
}

TEST(StrgtoolCrashRefusals, UnknownWorkloadsAndMissingArgumentsAreUsageErrors) {
    // In order: an unknown name, no workload, neither --list nor --at, both together, and a point
    // that is not a number.
    for (const char* arguments :
         {"--workload nightly --list", "--list", "--workload default",
          "--workload default --list --at 3 x.img", "--workload default --at three x.img"}) {
        EXPECT_EQ(runCrashTool(arguments).status, 2) << arguments;
    }
}

}  // namespace
}  // namespace storage::testing
