// Seeded mutations of builder images: flipped and overwritten header bytes give the inspector
// a verdict, never an exception, a crash or an endless walk.

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "tests/storage/tools/StrgImageSupport.h"
#include "tools/strgimage/Inspector.h"

namespace strgimage::testing {
namespace {

// Seeded and bounded by a count: flips and overwrites of header bytes (superblock, page
// headers, journal entries) give a verdict, never an exception, a crash or a hang.
TEST(StrgInspectMutation, MutatedHeadersGiveAVerdictAndNothingElse) {
    const std::vector<std::uint8_t> base = smallImage().bytes();
    std::mt19937 random(20261214);
    const std::size_t pageStart = 4096;
    std::array<int, 3> verdicts{};
    std::string reports = "[";
    for (int round = 0; round < 10000; ++round) {
        std::vector<std::uint8_t> image = base;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            std::size_t at;
            switch (random() % 3) {
                case 0:
                    at = random() % 160;  // the superblock's fields
                    break;
                case 1:
                    at = 512 + random() % 128;  // the track area
                    break;
                default:
                    at = pageStart + (random() % 6) * 4096 + random() % 400;  // page headers and first items
                    break;
            }
            if (random() % 2 == 0) {
                image[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            } else {
                image[at] = static_cast<std::uint8_t>(random());
            }
        }
        Report report;
        ASSERT_NO_THROW(report = inspectBytes(image, "mutant")) << "round " << round;
        ASSERT_NO_THROW((void)renderText(report));
        std::string json;
        ASSERT_NO_THROW(json = renderJson(report));
        if (round % 50 == 0) {
            reports += (reports.size() > 1 ? "," : "") + json;
        }
        ++verdicts[static_cast<std::size_t>(report.exitCode())];
    }
    // The mutations reach every verdict, so the walk above saw damaged images.
    EXPECT_GT(verdicts[1], 0);
    EXPECT_GT(verdicts[2], 0);
    // Whatever the bytes held, the JSON of their reports parses.
    TempFolder folder;
    std::ofstream(folder / "reports.json") << reports << "]";
    EXPECT_EQ(python("import json, sys\nsys.stdout.write(str(len(json.load(open('" + folder / "reports.json" +
                     "')))))\n"),
              "200");
}

}  // namespace
}  // namespace strgimage::testing
