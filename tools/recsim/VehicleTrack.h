#pragma once

#include <string>

#include "tools/recsim/Recordings.h"

// Where the simulated vehicle recorder was when it recorded a moment: a car driving round a
// circle of kTrackRadiusMetres about a fixed centre, clockwise, one lap every kTrackLapSeconds of
// the recorder's clock, fixed once a second as a GPS receiver reports. The same moment always
// gives the same fix, so that plays, steps, jumps and backward plays of any stretch agree.
namespace recsim {

inline constexpr double kTrackCentreLatitude = 48.1173;     // degrees north
inline constexpr double kTrackCentreLongitude = 11.516667;  // degrees east
inline constexpr double kTrackRadiusMetres = 400;
inline constexpr int kTrackLapSeconds = 120;
// The sphere the fixes are measured on (the map's Web Mercator sphere).
inline constexpr double kTrackEarthRadiusMetres = 6378137;

struct TrackFix {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double knots = 0;
    double course = 0;  // degrees clockwise from north, 0 to 360
};

// The fix of the whole second of time.
TrackFix trackFix(MicroTime time);

// The $GPRMC sentence of that fix, as a vehicle recorder stores it with a frame: the time and
// date of the recorder's clock, positions in degrees and minutes to four decimals, speed and
// course to one, and its checksum. At most 80 characters.
std::string trackSentence(MicroTime time);

}  // namespace recsim
