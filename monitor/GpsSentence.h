#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class IUiLoop;
}  // namespace platform

// The map panel's reading of the recorder's NMEA sentences, without windows: the fields, the
// fix the page is moved to, and the texts the panel shows. Numbers are written the same in every
// process locale.
namespace monitor {

using SentenceFields = std::vector<std::string>;

// The fields: the sentence split at every comma and, after the last comma, at the first
// asterisk (the checksum, when there is one, is the last field).
SentenceFields splitSentence(std::string_view sentence);

// A real number as "%.<decimals>f" writes it in the C locale.
std::string fixedText(double value, int decimals);

// The degrees of an NMEA ddmm.mmmm or dddmm.mmmm value.
double nmeaDegrees(double value);

// The info box's texts for a position: whole degrees (at least 2 digits for a latitude, 3 for a
// longitude), whole minutes, seconds with two decimals, and the hemisphere letter instead of a
// sign.
std::string latitudeText(double degrees);
std::string longitudeText(double degrees);

// A script cut to the page's limit of 255 characters.
std::string limitScript(std::string script);

// What one sentence changes: the scripts to run in order and the info box's texts; bearing is
// absent when the sentence carried no course.
struct GpsUpdate {
    std::vector<std::string> scripts;
    std::string latitude;
    std::string longitude;
    std::string speed;
    std::optional<std::string> bearing;
};

// The fix decision: centres the map on the first fix after a start, skips the one move after a
// new day, and moves only for a changed fix.
class GpsTrack {
public:
    // std::nullopt for a sentence lacking a field (fewer than nine) or a short time.
    std::optional<GpsUpdate> handle(const SentenceFields& fields);

    void setCentreOnNextFix(bool centre) { _centre = centre; }
    void setSkipNextMove(bool skip) { _skip = skip; }
    bool centreOnNextFix() const { return _centre; }
    bool skipNextMove() const { return _skip; }

private:
    struct Fix {
        double latitude = 0;
        double longitude = 0;
        double speed = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        double course = 0;
        bool operator==(const Fix&) const = default;
    };

    Fix _last;
    bool _centre = true;
    bool _skip = false;
};

// Hands sentences from the control's playback media thread to the panel's UI thread: at most
// kMaxBytes (a longer one is dropped), split, and posted as the message id with the fields as
// the message's payload. Any thread; the loop must outlive it.
class GpsSentencePoster {
public:
    static constexpr std::size_t kMaxBytes = 127;

    GpsSentencePoster(platform::IUiLoop& loop, std::uint32_t messageId)
        : _loop(loop), _messageId(messageId) {}

    void post(std::string_view sentence);

private:
    platform::IUiLoop& _loop;
    std::uint32_t _messageId;
};

}  // namespace monitor
