// The frame's arithmetic without a window: the bandwidth display's text in any process locale,
// and what the title strip and the sizing corner do under the mouse.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <string>

#include "monitor/MainFrame.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

struct RateCase {
    double bps;
    const char* expected;
};

constexpr RateCase kRates[] = {
    {0.0, "BANDWIDTH:0.0bps"},
    {999.0, "BANDWIDTH:999.0bps"},
    {12.34, "BANDWIDTH:12.3bps"},
    // The units change at 1000, 1e6 and 1e9 exactly.
    {1000.0, "BANDWIDTH:1.0kbps"},
    {999949.0, "BANDWIDTH:999.9kbps"},
    {1000000.0, "BANDWIDTH:1.0Mbps"},
    {1500000.0, "BANDWIDTH:1.5Mbps"},
    {999900000.0, "BANDWIDTH:999.9Mbps"},
    {1e9, "BANDWIDTH:"},
    {2e9, "BANDWIDTH:"},
};

void expectRates(const char* localeName) {
    for (const RateCase& rate : kRates) {
        EXPECT_EQ(bandwidthText(rate.bps), rate.expected) << localeName << " " << rate.bps;
    }
}

TEST(FrameBandwidth, RateInBitsKilobitsOrMegabitsWithOneDecimal) {
    expectRates("C");
}

// The rounding of one decimal is printf's in the C locale, the text the display always had.
TEST(FrameBandwidth, RoundsAsPrintfDoesInTheCLocale) {
    for (const double bps : {0.05, 0.25, 0.35, 2.45, 999.94, 123.456, 87654.3, 4567890.1}) {
        std::array<char, 64> expected{};
        std::snprintf(expected.data(), expected.size(), "%.1f",
                      bps < 1000  ? bps
                      : bps < 1e6 ? bps / 1e3
                                  : bps / 1e6);
        const std::string text = bandwidthText(bps);
        EXPECT_EQ(text.substr(10, text.find_first_not_of("0123456789.", 10) - 10), expected.data()) << bps;
    }
}

// A locale whose decimal separator is a comma: an installed one, else one compiled into folder
// by localedef and found through LOCPATH. Nothing when neither is to be had.
std::optional<std::string> commaLocale(const std::filesystem::path& folder) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return name;
        }
    }
    // A single-byte character set: only the numbers' rules matter here, and compiling the
    // UTF-8 character map takes several times longer.
    const std::string compiled = (folder / "de_DE.ISO-8859-1").string();
    if (support::testing::runShell("localedef -i de_DE -f ISO-8859-1 '" + compiled + "'").status != 0) {
        return std::nullopt;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.ISO-8859-1") == nullptr) {
        ::unsetenv("LOCPATH");
        return std::nullopt;
    }
    return "de_DE.ISO-8859-1";
}

// The GUI toolkit switches the process to the user's locale, where "%.1f" writes a comma.
TEST(FrameBandwidth, TextKeepsItsDecimalPointInACommaLocale) {
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    const std::locale previousGlobal;
    foundation::testing::TemporaryFolder folder("torvo-locale");
    const std::optional<std::string> name = commaLocale(folder.path());
    if (!name) {
        std::setlocale(LC_ALL, previousC.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled";
    }
    std::locale::global(std::locale(*name));
    std::array<char, 16> printed{};
    std::snprintf(printed.data(), printed.size(), "%.1f", 1.5);
    // The locale is in force: printf itself would write the comma.
    EXPECT_STREQ(printed.data(), "1,5");

    expectRates(name->c_str());

    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previousC.c_str());
    ::unsetenv("LOCPATH");
}

// ---- Hit test

// A 400 x 300 client area, a 30-pixel strip and a 16 x 14 corner.
constexpr Rect kClient{0, 0, 400, 300};
constexpr FrameHotAreas kAreas{30, {16, 14}};

TEST(FrameHitTest, StripMovesCornerSizesRestIsTheWindows) {
    struct Case {
        const char* name;
        Point point;
        FrameHit normal;
    };
    const Case cases[] = {
        {"strip's top-left pixel", {0, 0}, FrameHit::move},
        {"strip's last row, right edge", {399, 29}, FrameHit::move},
        {"just below the strip", {200, 30}, FrameHit::none},
        {"middle", {200, 150}, FrameHit::none},
        {"corner's top-left pixel", {384, 286}, FrameHit::resizeCorner},
        {"corner's bottom-right pixel", {399, 299}, FrameHit::resizeCorner},
        {"left of the corner", {383, 299}, FrameHit::none},
        {"above the corner", {399, 285}, FrameHit::none},
        {"bottom-left pixel", {0, 299}, FrameHit::none},
        {"right of the window", {400, 10}, FrameHit::none},
        {"below the window", {399, 300}, FrameHit::none},
        {"above the window", {10, -1}, FrameHit::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hitTestFrame(kClient, c.point, kAreas, false), c.normal) << c.name;
        // A maximised window neither moves by its strip nor sizes by its corner.
        EXPECT_EQ(hitTestFrame(kClient, c.point, kAreas, true), FrameHit::none) << c.name << ", maximised";
    }
}

TEST(FrameHitTest, FollowsAClientAreaThatDoesNotStartAtTheOrigin) {
    const Rect client{100, 50, 200, 100};
    EXPECT_EQ(hitTestFrame(client, {100, 50}, kAreas, false), FrameHit::move);
    EXPECT_EQ(hitTestFrame(client, {150, 79}, kAreas, false), FrameHit::move);
    EXPECT_EQ(hitTestFrame(client, {150, 80}, kAreas, false), FrameHit::none);
    EXPECT_EQ(hitTestFrame(client, {299, 149}, kAreas, false), FrameHit::resizeCorner);
    EXPECT_EQ(hitTestFrame(client, {284, 136}, kAreas, false), FrameHit::resizeCorner);
    EXPECT_EQ(hitTestFrame(client, {283, 136}, kAreas, false), FrameHit::none);
    EXPECT_EQ(hitTestFrame(client, {0, 0}, kAreas, false), FrameHit::none);
}

// A window no higher than strip and corner together: the strip wins where they meet.
TEST(FrameHitTest, StripWinsWhereItMeetsTheCorner) {
    const Rect client{0, 0, 100, 35};
    EXPECT_EQ(hitTestFrame(client, {95, 25}, kAreas, false), FrameHit::move);
    EXPECT_EQ(hitTestFrame(client, {95, 30}, kAreas, false), FrameHit::resizeCorner);
}

TEST(FrameHitTest, DoubleClickOnTheStripRestoresAMaximisedWindowElseMaximises) {
    EXPECT_EQ(stripDoubleClickCommand(true), Command::restore);
    EXPECT_EQ(stripDoubleClickCommand(false), Command::maximize);
}

}  // namespace
}  // namespace monitor
