/*
 * Pins down which request lines parseProgramRequest accepts, what it reports for the others, and
 * which UI messages carry a reply. One parameterised test runs over a table of lines: an accepted
 * line must yield its kind and flags and format back to itself, while a refused one must yield the
 * expected error text. A separate test covers programReplyOf, which recovers a reply's address
 * from a message.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/ProgramChannel.h"

namespace platform {
namespace {

// kind and flags are compared only for accepted rows, so refused rows hold Kind::show and 0 as
// fillers. error is compared only for refused rows, because an accepted line must leave it empty.
struct RequestCase {
    std::string_view line;
    bool accepted;
    ProgramRequest::Kind kind;
    std::uint32_t flags;
    std::string_view error;
};

class ProgramRequestParse : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ProgramRequestParse, AcceptsExactlyTheTwoRequests) {
    const RequestCase& c = GetParam();
    const ParsedProgramRequest parsed = parseProgramRequest(c.line);
    // An ASSERT, since it leaves the test on a mismatch before an empty optional could be
    // dereferenced below.
    ASSERT_EQ(parsed.request.has_value(), c.accepted) << c.line;
    if (c.accepted) {
        EXPECT_EQ(parsed.request->kind, c.kind);
        EXPECT_EQ(parsed.request->flags, c.flags);
        EXPECT_TRUE(parsed.error.empty());
        // What the client writes for it is the line read.
        EXPECT_EQ(formatProgramRequest(*parsed.request), c.line);
    } else {
        EXPECT_EQ(parsed.error, c.error) << c.line;
    }
}

using Kind = ProgramRequest::Kind;
// The one space after SETTINGS decides the error: with it the rest is a "bad number", without it
// the line is an "unknown request". 4294967295 is the largest value that fits 32 bits, so
// 4294967296 is the first one refused. The SHOW row with a NUL gives its length, 5, because a view
// built from the bare literal would end at the NUL and equal the accepted "SHOW".
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgramRequestParse,
    ::testing::Values(RequestCase{"SHOW", true, Kind::show, 0, {}},
                      RequestCase{"SETTINGS 0", true, Kind::settings, 0, {}},
                      RequestCase{"SETTINGS 65536", true, Kind::settings, 65536, {}},
                      RequestCase{"SETTINGS 131072", true, Kind::settings, 0x20000, {}},
                      // -1, "every group", travels as the unsigned value.
                      RequestCase{"SETTINGS 4294967295", true, Kind::settings, 0xFFFFFFFFu, {}},
                      RequestCase{"SETTINGS 4294967296", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS 99999999999999999999999", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS -1", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS +1", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS x", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS 1x", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS 0x20000", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS ", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS  1", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS 1 ", false, Kind::show, 0, "bad number"},
                      RequestCase{"SETTINGS", false, Kind::show, 0, "unknown request"},
                      RequestCase{"show", false, Kind::show, 0, "unknown request"},
                      RequestCase{"SHOW ", false, Kind::show, 0, "unknown request"},
                      RequestCase{"SHOW\r", false, Kind::show, 0, "unknown request"},
                      RequestCase{" SHOW", false, Kind::show, 0, "unknown request"},
                      RequestCase{"", false, Kind::show, 0, "unknown request"},
                      RequestCase{std::string_view("SHOW\0", 5), false, Kind::show, 0, "unknown request"},
                      RequestCase{"QUIT", false, Kind::show, 0, "unknown request"}));

TEST(ProgramReplyOf, OnlyTheChannelsMessagesCarryAReply) {
    ProgramReply reply;
    const auto at = reinterpret_cast<std::intptr_t>(&reply);
    EXPECT_EQ(programReplyOf(UiMessage{kSettingsChangedMessage, at, 1, nullptr}), &reply);
    EXPECT_EQ(programReplyOf(UiMessage{kShowProgramMessage, at, 0, nullptr}), &reply);
    // The same address is passed as above, so the message id alone decides whether the number may
    // be read as a pointer.
    EXPECT_EQ(programReplyOf(UiMessage{102, at, 0, nullptr}), nullptr);
}

}  // namespace
}  // namespace platform
