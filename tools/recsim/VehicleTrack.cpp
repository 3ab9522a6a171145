/*
 * Places the simulated vehicle from a time alone and prints the fix as an NMEA sentence. trackFix
 * reduces the time to a second within the lap, turns that into an angle and then into north and
 * east offsets from the centre. trackSentence formats that fix with the calendar time and appends
 * the checksum. No state is kept between calls.
 */
#include "tools/recsim/VehicleTrack.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace recsim {

namespace {

constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

// "ddmm.mmmm" (width 2) or "dddmm.mmmm" (width 3) of a positive angle.
std::string degreesMinutes(double value, int width) {
    // Rounded to the printed precision first, so that 59.99995 minutes never prints as 60.0000.
    const double tenThousandths = std::round(value * 60 * 10000);
    // Degrees and minutes both come from the one rounded number, so a carry reaches the degrees:
    // 48.1173 gives 28870380, hence 48 and 7.0380, printed as 4807.0380.
    const auto whole = static_cast<long long>(tenThousandths / (60 * 10000));
    const double minutes = (tenThousandths - static_cast<double>(whole) * 60 * 10000) / 10000;
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld%07.4f", width, whole, minutes);
    return text;
}

}  // namespace

TrackFix trackFix(MicroTime time) {
    // Whole seconds of the recorder's clock, also before 1970.
    MicroTime seconds = time / kMicrosPerSecond;
    // Division truncates toward zero, so -1.5 seconds gives -1 and has to step down to -2.
    if (time % kMicrosPerSecond < 0) {
        --seconds;
    }
    MicroTime inLap = seconds % kTrackLapSeconds;
    // The remainder takes the sign of the dividend: -1 becomes 119.
    if (inLap < 0) {
        inLap += kTrackLapSeconds;
    }
    const double angle = 2 * std::numbers::pi * static_cast<double>(inLap) / kTrackLapSeconds;
    const double north = kTrackRadiusMetres * std::cos(angle);
    const double east = kTrackRadiusMetres * std::sin(angle);
    TrackFix fix;
    fix.latitude = kTrackCentreLatitude + degrees(north / kTrackEarthRadiusMetres);
    // A degree of longitude shrinks with the cosine of the latitude; without the division the
    // circle would be squeezed from east to west.
    fix.longitude = kTrackCentreLongitude +
                    degrees(east / (kTrackEarthRadiusMetres * std::cos(radians(kTrackCentreLatitude))));
    // One circumference per lap: about 2513 metres in 120 seconds is 20.9 m/s, or 40.7 knots.
    const double metresPerSecond = 2 * std::numbers::pi * kTrackRadiusMetres / kTrackLapSeconds;
    fix.knots = metresPerSecond / kMetresPerSecondPerKnot;
    // Clockwise round the centre: a quarter turn ahead of the bearing from the centre.
    fix.course = std::fmod(degrees(angle) + 90, 360);
    return fix;
}

std::string trackSentence(MicroTime time) {
    const TrackFix fix = trackFix(time);
    const CivilTime when = civilTime(time);
    char body[96];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%s,%c,%s,%c,%.1f,%.1f,%02d%02d%02d,,,A",
                  when.hour, when.minute, when.second, degreesMinutes(std::fabs(fix.latitude), 2).c_str(),
                  fix.latitude < 0 ? 'S' : 'N', degreesMinutes(std::fabs(fix.longitude), 3).c_str(),
                  fix.longitude < 0 ? 'W' : 'E', fix.knots, fix.course, when.day, when.month,
                  when.year % 100);
    unsigned checksum = 0;
    // The checksum is the XOR of the characters between the dollar sign and the star, so body
    // holds neither.
    for (const char* c = body; *c != '\0'; ++c) {
        checksum ^= static_cast<unsigned char>(*c);
    }
    char sentence[112];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X", body, checksum);
    return sentence;
}

}  // namespace recsim
