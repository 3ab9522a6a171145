// The simulated vehicle recorder's GPS sentences read by the monitoring program's own parser: the
// fields the map panel splits, the fix decision and the script it runs on the map page. Every
// sentence is a well-formed RMC sentence with its checksum; the fixes lie on the simulator's
// circle at its speed, the course is the direction the vehicle moves in, frames of one second
// give one fix and one move, and a lap later the vehicle is where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>

#include "monitor/GpsSentence.h"
#include "tools/recsim/VehicleTrack.h"

namespace recsim {
namespace {

// What the page is told for one sentence: moveTo's arguments.
struct Move {
    double latitude = 0;
    double longitude = 0;
    double kmPerHour = 0;
    int hour = -1;
    int minute = -1;
    int second = -1;
    double course = -1;
};

// The move the client's parser makes of a sentence, with the fix before it in track; nullopt when
// it moves nothing.
std::optional<Move> moveOf(monitor::GpsTrack& track, const std::string& sentence) {
    const std::optional<monitor::GpsUpdate> update = track.handle(monitor::splitSentence(sentence));
    EXPECT_TRUE(update.has_value()) << sentence;
    if (!update) {
        return std::nullopt;
    }
    EXPECT_TRUE(update->bearing.has_value()) << sentence;
    for (const std::string& script : update->scripts) {
        Move move;
        if (std::sscanf(script.c_str(), "moveTo(%lf, %lf, %lf, %d, %d, %d, %lf)", &move.latitude,
                        &move.longitude, &move.kmPerHour, &move.hour, &move.minute, &move.second,
                        &move.course) == 7) {
            return move;
        }
    }
    return std::nullopt;
}

// A fresh panel's move for one sentence: no centring, no skipped move.
Move firstMove(const std::string& sentence) {
    monitor::GpsTrack track;
    track.setCentreOnNextFix(false);
    const std::optional<Move> move = moveOf(track, sentence);
    EXPECT_TRUE(move.has_value()) << sentence;
    return move.value_or(Move{});
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

// Metres between two points on the map's sphere (haversine).
double metres(double lat1, double lng1, double lat2, double lng2) {
    const double a =
        std::pow(std::sin(radians(lat2 - lat1) / 2), 2) +
        std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::pow(std::sin(radians(lng2 - lng1) / 2), 2);
    return 2 * kTrackEarthRadiusMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// The initial bearing from one point to another, degrees clockwise from north.
double bearing(double lat1, double lng1, double lat2, double lng2) {
    const double y = std::sin(radians(lng2 - lng1)) * std::cos(radians(lat2));
    const double x = std::cos(radians(lat1)) * std::sin(radians(lat2)) -
                     std::sin(radians(lat1)) * std::cos(radians(lat2)) * std::cos(radians(lng2 - lng1));
    return std::fmod(std::atan2(y, x) * 180 / std::numbers::pi + 360, 360);
}

double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360);
    return d > 180 ? 360 - d : d;
}

TEST(VehicleTrack, EverySentenceIsAChecksummedRmcSentenceOfItsSecond) {
    // The one docs/recorder-simulator.md shows; its checksum worked out by python3.
    EXPECT_EQ(trackSentence(microTime(2013, 5, 1, 10, 0, 0)),
              "$GPRMC,100000.00,A,4807.2536,N,01131.0000,E,40.7,90.0,010513,,,A*58");
    const MicroTime times[] = {microTime(2013, 5, 1, 10, 0, 0), microTime(2013, 5, 1, 10, 0, 59),
                               microTime(2013, 5, 2, 0, 0, 0), microTime(2013, 12, 31, 23, 59, 59),
                               microTime(2013, 5, 1, 10, 0, 30) + 999999};
    for (const MicroTime time : times) {
        const std::string sentence = trackSentence(time);
        SCOPED_TRACE(sentence);
        // NMEA's 82 characters include the line end the frame's item leaves out.
        EXPECT_LE(sentence.size(), 80u);
        ASSERT_EQ(sentence.front(), '$');
        const std::size_t star = sentence.rfind('*');
        ASSERT_EQ(star, sentence.size() - 3);
        unsigned checksum = 0;
        for (std::size_t i = 1; i < star; ++i) {
            checksum ^= static_cast<unsigned char>(sentence[i]);
        }
        EXPECT_EQ(std::stoul(sentence.substr(star + 1), nullptr, 16), checksum);
        EXPECT_EQ(sentence.find_first_of("abcdef", star), std::string::npos) << "upper-case hex";

        const monitor::SentenceFields fields = monitor::splitSentence(sentence);
        ASSERT_GE(fields.size(), 13u);
        EXPECT_EQ(fields[0], "$GPRMC");
        EXPECT_EQ(fields[2], "A") << "a valid fix";
        const CivilTime when = civilTime(time);
        char date[8];
        std::snprintf(date, sizeof date, "%02d%02d%02d", when.day, when.month, when.year % 100);
        EXPECT_EQ(fields[9], date);
        const Move move = firstMove(sentence);
        EXPECT_EQ(move.hour, when.hour);
        EXPECT_EQ(move.minute, when.minute);
        EXPECT_EQ(move.second, when.second);
    }
}

TEST(VehicleTrack, TheFixesGoRoundTheCircleAtItsSpeedHeadingTheWayTheVehicleMoves) {
    const double metresPerSecond = 2 * std::numbers::pi * kTrackRadiusMetres / kTrackLapSeconds;
    const MicroTime start = microTime(2013, 5, 1, 10, 0, 0);
    for (int second = 0; second < kTrackLapSeconds; second += 7) {
        SCOPED_TRACE(second);
        const Move here = firstMove(trackSentence(start + second * kMicrosPerSecond));
        const Move next = firstMove(trackSentence(start + (second + 1) * kMicrosPerSecond));
        // Four decimals of a minute: 0.2 m.
        EXPECT_NEAR(metres(kTrackCentreLatitude, kTrackCentreLongitude, here.latitude, here.longitude),
                    kTrackRadiusMetres, 0.5);
        EXPECT_NEAR(metres(here.latitude, here.longitude, next.latitude, next.longitude), metresPerSecond,
                    0.5);
        // The speed to a tenth of a knot.
        EXPECT_NEAR(here.kmPerHour, metresPerSecond * 3.6, 0.1);
        // The chord to the next fix turns half a second's worth ahead of the course.
        const double turn = 360.0 / kTrackLapSeconds;
        EXPECT_NEAR(angleBetween(here.course + turn / 2,
                                 bearing(here.latitude, here.longitude, next.latitude, next.longitude)),
                    0, 0.5);
        // Clockwise: the centre lies a quarter turn to the right of the course.
        EXPECT_NEAR(angleBetween(here.course + 90, bearing(here.latitude, here.longitude,
                                                           kTrackCentreLatitude, kTrackCentreLongitude)),
                    0, 0.5);
    }
}

TEST(VehicleTrack, FramesOfOneSecondMoveOnceAndALapLaterTheVehicleIsBack) {
    monitor::GpsTrack track;
    track.setCentreOnNextFix(false);
    const MicroTime start = microTime(2013, 5, 1, 10, 0, 10);
    const std::optional<Move> first = moveOf(track, trackSentence(start));
    ASSERT_TRUE(first.has_value());
    // The frames after it in the same second carry the same fix: no move of their own.
    for (const MicroTime later : {start + 40000, start + 500000, start + 999999}) {
        EXPECT_FALSE(moveOf(track, trackSentence(later)).has_value()) << later;
    }
    const std::optional<Move> next = moveOf(track, trackSentence(start + kMicrosPerSecond));
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(next->latitude, first->latitude);

    const Move lapLater = firstMove(trackSentence(start + kTrackLapSeconds * kMicrosPerSecond));
    EXPECT_EQ(lapLater.latitude, first->latitude);
    EXPECT_EQ(lapLater.longitude, first->longitude);
    EXPECT_EQ(lapLater.course, first->course);
    EXPECT_EQ(lapLater.second, first->second);
    EXPECT_EQ(lapLater.minute, first->minute + 2);
}

}  // namespace
}  // namespace recsim
