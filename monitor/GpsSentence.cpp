/*
 * Turns a raw sentence into map scripts and display texts in two steps. The poster splits it on
 * the calling thread and sends the fields to the UI loop; GpsTrack::handle then reads them by
 * position, converts them to signed degrees and km/h, and compares the result with the last fix.
 * That fix and the two one-shot flags are the only state kept between sentences. Text and numbers
 * convert through from_chars and to_chars, which ignore the process locale, so the scripts keep a
 * point as decimal separator.
 */
#include "monitor/GpsSentence.h"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "platform/UiLoop.h"

namespace monitor {

namespace {

constexpr std::size_t kMaxScript = 255;
constexpr double kKmPerKnot = 1.852;
constexpr double kMphPerKnot = 1.151;
constexpr std::string_view kDegree = "\xC2\xB0";

// The leading number of a field, 0 when it has none (as atof reads it, without its locale).
double number(std::string_view text) {
    // from_chars accepts neither leading blanks nor a plus sign, so both go first. When it finds
    // no number it leaves value untouched, which gives the 0.
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Reads text[at] and text[at + 1] without a bounds check, so the caller guarantees at + 2
// characters; handle does so by requiring six in the time field.
int twoDigits(std::string_view text, std::size_t at) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + 2, value);
    return value;
}

// A whole number with at least the digits; any size, so that no conversion to an integer type
// overflows on a corrupt sentence.
std::string padded(double value, std::size_t digits) {
    std::string text = fixedText(value, 0);
    if (text.size() < digits) {
        text.insert(0, digits - text.size(), '0');
    }
    return text;
}

// Works on the absolute value, so the sign shows only as the letter; zero gets the positive one.
// 48.1173 with two degree digits gives 48 degrees, 0.1173 * 60 = 7.038, hence minutes 07, and the
// remaining 0.038 minutes give 2.28 seconds: 48°07'2.28" N.
std::string positionText(double degrees, std::size_t degreeDigits, char positive, char negative) {
    const double absolute = std::fabs(degrees);
    const double whole = std::floor(absolute);
    const double fraction = absolute - whole;
    const double minutes = std::floor(fraction * 60);
    const double seconds = (fraction - minutes / 60) * 3600;
    std::string text = padded(whole, degreeDigits);
    text += kDegree;
    text += padded(minutes, 2);
    text += '\'';
    text += fixedText(seconds, 2);
    text += "\" ";
    text += degrees < 0 ? negative : positive;
    return text;
}

}  // namespace

SentenceFields splitSentence(std::string_view sentence) {
    SentenceFields fields;
    const std::size_t lastComma = sentence.rfind(',');
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = sentence.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        fields.emplace_back(sentence.substr(start, comma - start));
        start = comma + 1;
    }
    std::string_view rest = sentence.substr(start);
    // The asterisk counts only after a comma; a text without commas stays one field, even when
    // empty. "A,,5*1C" becomes "A", "", "5", "1C": empty fields are kept because handle finds
    // values by index.
    if (lastComma != std::string_view::npos) {
        if (const std::size_t star = rest.find('*'); star != std::string_view::npos) {
            fields.emplace_back(rest.substr(0, star));
            rest = rest.substr(star + 1);
        }
    }
    fields.emplace_back(rest);
    return fields;
}

std::string fixedText(double value, int decimals) {
    // The largest double has 309 digits before the point, so a sign, the point and the six
    // decimals used here at most fit into 400 characters.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// 4807.038 splits into floor(48.07038) = 48 degrees and 7.038 minutes, giving 48 + 0.1173. The
// value must not be negative, since floor would then pick the wrong degree; handle applies the
// hemisphere's sign afterwards.
double nmeaDegrees(double value) {
    const double degrees = std::floor(value / 100);
    return degrees + (value - degrees * 100) / 60;
}

std::string latitudeText(double degrees) {
    return positionText(degrees, 2, 'N', 'S');
}

std::string longitudeText(double degrees) {
    return positionText(degrees, 3, 'E', 'W');
}

std::string limitScript(std::string script) {
    if (script.size() > kMaxScript) {
        script.resize(kMaxScript);
    }
    return script;
}

std::optional<GpsUpdate> GpsTrack::handle(const SentenceFields& fields) {
    if (fields.size() < 9 || fields[1].size() < 6) {
        return std::nullopt;
    }
    Fix fix;
    fix.latitude = nmeaDegrees(number(fields[3]));
    if (fields[4] == "S") {
        fix.latitude = -fix.latitude;
    }
    fix.longitude = nmeaDegrees(number(fields[5]));
    if (fields[6] == "W") {
        fix.longitude = -fix.longitude;
    }
    GpsUpdate update;
    const std::string latitude = fixedText(fix.latitude, 6);
    const std::string longitude = fixedText(fix.longitude, 6);
    // Centring comes before the comparison with the last fix, so a requested centring happens even
    // when the fix is unchanged, and its script runs ahead of the move.
    if (_centre) {
        update.scripts.push_back(limitScript("setCenter(" + latitude + ", " + longitude + ")"));
        _centre = false;
    }
    const std::string_view time = fields[1];
    fix.hour = twoDigits(time, 0);
    fix.minute = twoDigits(time, 2);
    fix.second = twoDigits(time, 4);
    const double knots = number(fields[7]);
    fix.speed = knots * kKmPerKnot;
    const bool hasCourse = !fields[8].empty();
    // -1 marks a missing course, so that a course of 0 is still passed to the page.
    fix.course = hasCourse ? number(fields[8]) : -1;
    // The time is part of the comparison: the same position one second later is a changed fix. A
    // skipped move is still stored as the last fix, so repeating that sentence does not move the
    // map either.
    if (!(fix == _last)) {
        _last = fix;
        if (_skip) {
            _skip = false;
        } else {
            std::string move = "moveTo(" + latitude + ", " + longitude + ", " + fixedText(fix.speed, 6) +
                               ", " + std::to_string(fix.hour) + ", " + std::to_string(fix.minute) + ", " +
                               std::to_string(fix.second);
            if (fix.course >= 0) {
                move += ", " + fixedText(fix.course, 6);
            }
            update.scripts.push_back(limitScript(move + ")"));
        }
    }
    update.latitude = latitudeText(fix.latitude);
    update.longitude = longitudeText(fix.longitude);
    update.speed = fixedText(fix.speed, 2) + " km/h (" + fixedText(knots * kMphPerKnot, 2) + " mph)";
    if (hasCourse) {
        // "%03.2f": a width of 3 never pads a number with two decimals.
        update.bearing = fixedText(fix.course, 2) + std::string(kDegree);
    }
    return update;
}

void GpsSentencePoster::post(std::string_view sentence) {
    if (sentence.size() > kMaxBytes) {
        return;
    }
    // The fields are copies, so the caller's buffer may be reused once post returns.
    _loop.post(_messageId, 0, 0,
               platform::makePayload(std::make_unique<SentenceFields>(splitSentence(sentence))));
}

}  // namespace monitor
