// The map panel's reading of NMEA sentences: the field splitter, the fix decision with its two
// one-shot switches, the info box's texts, the scripts' C-locale numbers under a decimal-comma
// locale, and the sentences the poster drops.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "monitor/GpsSentence.h"
#include "platform/HeadlessUiLoop.h"

namespace monitor {
namespace {

using Scripts = std::vector<std::string>;

// The tests' worked fix. 4807.038 is 48 degrees and 7.038 minutes, so 48 + 7.038 / 60 = 48.1173;
// 01131.000 gives 11 + 31 / 60 = 11.516667. The speed is in knots: 22.4 * 1.852 = 41.4848 km/h.
constexpr std::string_view kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// A refused sentence fails the test here without ending it; the caller then goes on with an empty
// update, so its own checks still run.
GpsUpdate handled(GpsTrack& track, std::string_view sentence) {
    const std::optional<GpsUpdate> update = track.handle(splitSentence(sentence));
    EXPECT_TRUE(update.has_value()) << sentence;
    return update.value_or(GpsUpdate{});
}

TEST(GpsSentence, SplitsAtCommasAndTheChecksumsAsterisk) {
    struct SplitCase {
        std::string_view sentence;
        std::vector<std::string> fields;
    };
    // Empty fields keep their place, since a field is known by its position, and an empty sentence
    // still gives one empty field. Without a comma the asterisk doesn't split either.
    const std::vector<SplitCase> cases{
        {"$GPRMC,1,2*6A", {"$GPRMC", "1", "2", "6A"}},
        {"a,,b", {"a", "", "b"}},
        {"a*b,c", {"a*b", "c"}},         // an asterisk before the last comma stays
        {"a,b*c*d", {"a", "b", "c*d"}},  // only the first asterisk after it splits
        {"no comma*x", {"no comma*x"}},
        {"", {""}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitSentence(c.sentence), c.fields) << c.sentence;
    }
}

TEST(GpsSentence, TheFirstFixAfterANewDayCentresAndSkipsItsMove) {
    GpsTrack track;
    track.setCentreOnNextFix(true);
    track.setSkipNextMove(true);
    const GpsUpdate update = handled(track, kRmc);
    EXPECT_EQ(update.scripts, Scripts{"setCenter(48.117300, 11.516667)"});
    // The literal is in two pieces because a hex escape takes every hex digit after it: joined,
    // \xB0 would swallow the 07. The 0.038 of a minute left over is 2.28 seconds.
    EXPECT_EQ(update.latitude,
              "48\xC2\xB0"
              "07'2.28\" N");
    EXPECT_EQ(update.longitude,
              "011\xC2\xB0"
              "31'0.00\" E");
    EXPECT_EQ(update.speed, "41.48 km/h (25.78 mph)");
    EXPECT_EQ(update.bearing, "84.40\xC2\xB0");
}

TEST(GpsSentence, TheFirstFixOfAFreshTrackCentresThenMoves) {
    GpsTrack track;
    // The extra parentheses keep the comma between the two scripts from splitting the macro's
    // arguments; braces alone don't.
    EXPECT_EQ(handled(track, kRmc).scripts,
              (Scripts{"setCenter(48.117300, 11.516667)",
                       "moveTo(48.117300, 11.516667, 41.484800, 12, 35, 19, 84.400000)"}));
    EXPECT_TRUE(handled(track, kRmc).scripts.empty()) << "an identical sentence runs nothing";
}

TEST(GpsSentence, AnEmptyCourseMovesWithSixArgumentsAndNoBearing) {
    GpsTrack track;
    handled(track, kRmc);
    // The time is one second later than in the first sentence, because a repeated sentence would
    // run no script. The first fix has used up the centring, so only the move is left.
    const GpsUpdate update =
        handled(track, "$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,,230394,003.1,W*6A");
    EXPECT_EQ(update.scripts, Scripts{"moveTo(48.117300, 11.516667, 41.484800, 12, 35, 20)"});
    EXPECT_FALSE(update.bearing.has_value());
}

TEST(GpsSentence, SouthAndWestAreNegativeForThePageAndLettersInTheTexts) {
    GpsTrack track;
    const GpsUpdate update = handled(track, "$GPRMC,000000,A,3345.000,S,07030.000,W,0,90,010101,,*00");
    // 33 + 45 / 60 = 33.75 and 70 + 30 / 60 = 70.5, both negated for their hemisphere.
    EXPECT_EQ(update.scripts.at(0), "setCenter(-33.750000, -70.500000)");
    EXPECT_EQ(update.latitude,
              "33\xC2\xB0"
              "45'0.00\" S");
    EXPECT_EQ(update.longitude,
              "070\xC2\xB0"
              "30'0.00\" W");
    EXPECT_EQ(update.bearing, "90.00\xC2\xB0");
}

TEST(GpsSentence, ShortSentencesAreDropped) {
    GpsTrack track;
    EXPECT_FALSE(track.handle(splitSentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4")));  // 8 fields
    // Nine fields are enough here; the five-digit time is what gets it dropped.
    EXPECT_FALSE(track.handle(splitSentence("$GPRMC,12351,A,4807.038,N,01131.000,E,022.4,084.4")));
    EXPECT_TRUE(track.centreOnNextFix()) << "a dropped sentence changes nothing";
}

TEST(GpsSentence, ScriptsWriteAPointUnderADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    }
    GpsTrack track;
    const GpsUpdate update = handled(track, kRmc);
    // Put back before the checks, so that the locale doesn't leak into later tests. The skip above
    // needs no such step, as a failed setlocale changes nothing.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(update.scripts.at(1), "moveTo(48.117300, 11.516667, 41.484800, 12, 35, 19, 84.400000)");
    EXPECT_EQ(update.speed, "41.48 km/h (25.78 mph)");
}

TEST(GpsSentence, ScriptsAreCutTo255Characters) {
    GpsTrack track;
    // With centring off, the move is the only script, and the huge latitude writes out to some two
    // hundred digits, enough to bring it to the limit.
    track.setCentreOnNextFix(false);
    const GpsUpdate update = handled(track, "$GPRMC,123519,A,1e200,N,1,E,1,1,,,*0");
    ASSERT_EQ(update.scripts.size(), 1u);
    EXPECT_EQ(update.scripts[0].size(), 255u);
}

TEST(GpsSentencePoster, PostsTheFieldsAndDropsMoreThan127Bytes) {
    platform::HeadlessUiLoop loop;
    struct Handler : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage& message) override {
            ids.push_back(message.id);
            if (const auto* fields = message.payloadAs<SentenceFields>()) {
                sizes.push_back(fields->size());
            }
        }
        std::vector<std::uint32_t> ids;
        std::vector<std::size_t> sizes;
    } handler;
    loop.setHandler(&handler);
    GpsSentencePoster poster(loop, platform::kWmUser + 281);
    poster.post(std::string(127, ','));
    // One byte over the limit, so nothing is queued and the pending count stays at 1.
    poster.post(std::string(128, ','));
    EXPECT_EQ(loop.pending(), 1u);
    while (loop.pumpOne(std::chrono::milliseconds(0))) {
    }
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{platform::kWmUser + 281});
    // One element of value 128: 127 commas separate 128 empty fields.
    EXPECT_EQ(handler.sizes, std::vector<std::size_t>{128});
}

}  // namespace
}  // namespace monitor
