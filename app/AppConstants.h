#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/thread/Singleton.h"

namespace app {

// The system the program runs on, recorded once from uname(2).
struct OsVersion {
    std::string systemName;  // "Linux"
    std::string release;     // "6.1.0-18-amd64"
    std::string machine;     // "x86_64"
    int major = 0;           // the leading numbers of the release
    int minor = 0;
    // The platform id and product type of the record the windows read were made for Windows:
    // 2 is the NT family and 1 a workstation. Linux is neither, but these values keep every
    // test written for older Windows releases false.
    int platformId = 2;
    int productType = 1;
};

// The display formats of dates and times, indexed by the settings display/DateFormat (0-8) and
// display/TimeFormat (0-1), the current indexes and control revision the windows share, and the
// system's version. The patterns are for foundation::formatDateTime, which formats in the C
// locale whatever locale the program runs in.
//
// The process's one is getInstance(). Used on the UI thread.
class AppConstants : public foundation::ISingleton {
public:
    AppConstants();
    static AppConstants& getInstance();

    static constexpr int kDateFormatCount = 9;
    static constexpr int kTimeFormatCount = 2;

    // strftime patterns; an index outside the table answers index 0's pattern.
    static const char* getDateFormat(int index);
    static const char* getTimeFormat(int index);
    static const char* getMonthYearFormat(int index);
    // The date and time edits' patterns ('quoted' literals, "tt" for AM/PM); an index outside
    // the table answers index 0's for dates and the 24-hour form for times.
    static const char* getDatePickerFormat(int index);
    static const char* getTimePickerFormat(int index);

    // The last number of the screen control's version, for the windows that show it.
    int controlRevision = 0;
    // The current format indexes, stored by the main window from the settings.
    int dateFormat = 0;
    int timeFormat = 0;

    const OsVersion& getOsVersion() const { return _osVersion; }

private:
    OsVersion _osVersion;
};

// A picker pattern in the form Qt's date and time edits read: "tt" becomes "AP"; quoted
// literals stay, since Qt reads them too.
std::string toQtPickerFormat(std::string_view pattern);

// The four-part version of one of our executables, read from its "Torvo" ELF note (type 1, four
// little-endian 16-bit numbers). True when read; otherwise the outputs are left as they were:
// the file is unreadable, not 64-bit little-endian ELF, has no such note, or is inconsistent.
bool getFileVersion(const std::string& path, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                    std::uint16_t& revision);

}  // namespace app
