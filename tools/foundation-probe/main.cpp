// Reads one request per line on standard input and prints one answer line for each, so that a
// script can compare thousands of calendar and identifier results with another implementation
// in a single run.
//
//   plus Y M D h m s N        -> "Y M D h m s" of DateTime::plusSeconds(N), or "unset"
//   since Y M D h m s Y M D h m s -> first.secondsSince(second)
//   plusdays Y M D N          -> "Y M D" of Date::plusDays(N), or "unset"
//   dow Y M D                 -> Date::dayOfWeek
//   dim Y M                   -> Date::daysInMonth
//   leap Y                    -> 1 or 0
//   gmt Y M D h m s           -> DateTime::toGmtText
//   uuid TEXT                 -> the 16 stored bytes in hex, a blank, the text form
//   generate                  -> the same for a new identifier

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/UniqueID.h"

namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::UniqueID;

DateTime readDateTime(std::istream& in) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    in >> year >> month >> day >> hour >> minute >> second;
    return DateTime(year, month, day, hour, minute, second);
}

void printDateTime(const DateTime& value) {
    if (value.isUnset()) {
        std::cout << "unset\n";
        return;
    }
    std::cout << value.getYear() << ' ' << value.getMonth() << ' ' << value.getDay() << ' ' << value.getHour()
              << ' ' << value.getMinute() << ' ' << value.getSecond() << '\n';
}

void printIdentifier(const UniqueID& id) {
    for (std::uint8_t byte : id.bytes()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        std::cout << hex;
    }
    std::cout << ' ' << id.text() << '\n';
}

bool answer(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "plus") {
        const DateTime from = readDateTime(in);
        std::int64_t seconds = 0;
        in >> seconds;
        printDateTime(from.plusSeconds(seconds));
    } else if (verb == "since") {
        const DateTime first = readDateTime(in);
        const DateTime second = readDateTime(in);
        std::cout << first.secondsSince(second) << '\n';
    } else if (verb == "plusdays") {
        int year = 0, month = 0, day = 0;
        std::int64_t days = 0;
        in >> year >> month >> day >> days;
        const Date moved = Date(year, month, day).plusDays(days);
        if (moved.isUnset()) {
            std::cout << "unset\n";
        } else {
            std::cout << moved.getYear() << ' ' << moved.getMonth() << ' ' << moved.getDay() << '\n';
        }
    } else if (verb == "dow") {
        int year = 0, month = 0, day = 0;
        in >> year >> month >> day;
        std::cout << Date::dayOfWeek(year, month, day) << '\n';
    } else if (verb == "dim") {
        int year = 0, month = 0;
        in >> year >> month;
        std::cout << Date::daysInMonth(year, month) << '\n';
    } else if (verb == "leap") {
        int year = 0;
        in >> year;
        std::cout << (Date::isLeapYear(year) ? 1 : 0) << '\n';
    } else if (verb == "gmt") {
        foundation::FormatableBuffer<64> text;
        std::cout << readDateTime(in).toGmtText(text) << '\n';
    } else if (verb == "uuid") {
        std::string text;
        in >> text;
        printIdentifier(UniqueID(text));
    } else if (verb == "generate") {
        printIdentifier(UniqueID::generate());
    } else {
        std::cerr << "foundation-probe: unknown request '" << verb << "'\n";
        return false;
    }
    return true;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && !answer(line)) {
            return 2;
        }
    }
    return 0;
}
