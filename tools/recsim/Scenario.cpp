/*
 * Parses a comma-separated list of switches, each NAME or NAME=VALUE, into the fields of a
 * scenario. The entry point at the end splits the list and passes each item on to the general
 * switches, then to the live ones, then to the playback ones; a name that none of them takes is an
 * error. Small parsers shared by the three groups check syntax and range before a field is set. A
 * failure is thrown as a ScenarioException, and since the work is done on a copy, the caller's
 * scenario then stays as it was.
 */
#include "tools/recsim/Scenario.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace recsim {

ScenarioException::ScenarioException(std::string_view message, std::source_location where) noexcept
    : Exception("ScenarioException", 0, message, where) {}

namespace {

// The message of parseSeconds() states this limit as text and has to change along with it; the
// same goes for the pace and version text limits below.
constexpr double kLongestDelay = 3600.0;
// Room for the frame header, the extension area and a slice table below the largest payload.
constexpr int kLargestBigKeyFrame = kLargestFramePayload - 0x1000;
constexpr double kFastestPace = 64.0;
constexpr std::size_t kLongestVersionText = 64;

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Decimal, or hexadecimal after "0x"; an optional leading minus.
std::int64_t parseInteger(std::string_view name, std::string_view text, std::int64_t lowest,
                          std::int64_t highest) {
    bool negative = false;
    std::string_view digits = text;
    // The sign is taken off before the prefix is looked for, so "-0x10" reads as -16.
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and is refused at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 5", "+5" and "--5"
    // are all refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // The end has to be reached, or "12a" would pass as 12. The bound on the magnitude makes the
    // cast and the negation below well defined.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw ScenarioException(std::string(name) + ": not a number: " + quoted(text));
    }
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // Callers narrow the result to int or a 32-bit type without another test, so the limits they
    // pass have to fit the target.
    if (value < lowest || value > highest) {
        throw ScenarioException(std::string(name) + ": " + quoted(text) + " is outside " +
                                std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return value;
}

double parseSeconds(std::string_view name, std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the test for a finite value. Exponents are
    // accepted: "1e3" is 1000 seconds.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0 || value > kLongestDelay) {
        throw ScenarioException(std::string(name) + ": seconds from 0 to 3600 expected, not " + quoted(text));
    }
    return value;
}

bool parseFlag(std::string_view name, std::string_view text) {
    // An empty text means yes, so the bare switch name turns the flag on. The words are
    // case-sensitive: "Yes" is refused.
    if (text.empty() || text == "yes" || text == "true" || text == "1") {
        return true;
    }
    if (text == "no" || text == "false" || text == "0") {
        return false;
    }
    throw ScenarioException(std::string(name) + ": yes or no expected, not " + quoted(text));
}

// The word for the later moment is a parameter because the switches name it differently: bad-magic
// calls it "logged-in", unterminated-string calls it "fin", and both mean Moment::kLoggedIn.
Moment parseMoment(std::string_view name, std::string_view text, Moment fallback,
                   std::string_view loggedInWord) {
    if (text.empty()) {
        return fallback;
    }
    if (text == "handshake") {
        return Moment::kHandshake;
    }
    if (text == loggedInWord) {
        return Moment::kLoggedIn;
    }
    throw ScenarioException(std::string(name) + ": 'handshake' or '" + std::string(loggedInWord) +
                            "' expected, not " + quoted(text));
}

// "ID:N" of the option switches.
std::pair<int, int> parseOptionPair(std::string_view name, std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw ScenarioException(std::string(name) + ": ID:N expected, not " + quoted(text));
    }
    // The split is at the first colon, so in "5:6:7" the second part is "6:7", which is refused as
    // a number.
    const auto id = static_cast<int>(parseInteger(name, text.substr(0, colon), 0, 255));
    const auto n = static_cast<int>(parseInteger(name, text.substr(colon + 1), 0, 65535));
    return {id, n};
}

// "REASON:TEXT:VALUE"; the text runs from the first to the last colon and may hold colons.
FinSpec parseFin(std::string_view name, std::string_view text) {
    // "-1:a:b:3" gives reason -1, text "a:b" and value 3, while "1::2" has an empty text. With a
    // single colon both searches find the same place and the text is refused. A comma cannot be
    // part of the text, as applySwitches() has already split there.
    const std::size_t first = text.find(':');
    const std::size_t last = text.rfind(':');
    if (first == std::string_view::npos || first == last) {
        throw ScenarioException(std::string(name) + ": REASON:TEXT:VALUE expected, not " + quoted(text));
    }
    FinSpec fin;
    fin.reason = static_cast<int>(parseInteger(name, text.substr(0, first), -128, 127));
    fin.text = std::string(text.substr(first + 1, last - first - 1));
    fin.value = static_cast<int>(parseInteger(name, text.substr(last + 1), 0, 65535));
    return fin;
}

// What counts is the equals sign, not the text behind it: "gps=" is refused too.
void requireNoValue(std::string_view name, bool hasValue) {
    if (hasValue) {
        throw ScenarioException(std::string(name) + " takes no value");
    }
}

// Passes "name=" with an empty value; the number parsers refuse that later, while version-text
// accepts it as an empty text.
void requireValue(std::string_view name, bool hasValue) {
    if (!hasValue) {
        throw ScenarioException(std::string(name) + " needs a value");
    }
}

std::optional<double> parsePeriod(std::string_view name, std::string_view value, bool hasValue) {
    requireValue(name, hasValue);
    const double seconds = parseSeconds(name, value);
    // parseSeconds() allows 0, which is no usable interval.
    if (seconds <= 0) {
        throw ScenarioException(std::string(name) + ": the interval must be above 0 seconds");
    }
    return seconds;
}

// The live port's switches; false for a name that is not one of them.
bool applyLive(LiveSwitches& s, std::string_view name, std::string_view value, bool hasValue) {
    // Returns false without touching s when the name is not known here, so that applyOne() can try
    // the playback switches. A known name with a bad value throws instead.
    if (name == "camera-info-count") {
        requireValue(name, hasValue);
        s.cameraInfoCount = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "camera-info-short") {
        requireNoValue(name, hasValue);
        s.cameraInfoShort = true;
    } else if (name == "preset-count") {
        requireValue(name, hasValue);
        // A signed byte's range, so a negative count can be given, unlike for the other counts
        // here.
        s.presetCount = static_cast<int>(parseInteger(name, value, -128, 127));
    } else if (name == "alarm-count") {
        requireValue(name, hasValue);
        s.alarmCount = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "camera-subtype") {
        requireValue(name, hasValue);
        s.cameraSubtype = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "event-subtype") {
        requireValue(name, hasValue);
        s.eventSubtype = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "fault-camera") {
        requireValue(name, hasValue);
        s.faultCamera = static_cast<int>(parseInteger(name, value, 0, 15));
    } else if (name == "overlong-frame") {
        requireNoValue(name, hasValue);
        s.overlongFrame = true;
    } else if (name == "bad-extension") {
        requireNoValue(name, hasValue);
        s.badExtension = true;
    } else if (name == "big-key-frame") {
        // The value is optional: the bare name takes the default size. "big-key-frame=" does not,
        // since an empty value is still parsed as a number and refused.
        s.bigKeyFrame = hasValue ? static_cast<int>(parseInteger(name, value, 1024, kLargestBigKeyFrame))
                                 : kDefaultBigKeyFrame;
    } else if (name == "max-frame") {
        requireNoValue(name, hasValue);
        s.maxFrame = true;
    } else if (name == "kind2-frame") {
        requireNoValue(name, hasValue);
        s.kind2Frame = true;
    } else if (name == "extension-order") {
        requireValue(name, hasValue);
        // Checked before the assignment below, which would otherwise take any misspelled word for
        // "little". The codec switches follow the same pattern.
        if (value != "big" && value != "little") {
            throw ScenarioException("extension-order: 'big' or 'little' expected, not " + quoted(value));
        }
        s.bigEndianExtension = value == "big";
    } else if (name == "codec") {
        requireValue(name, hasValue);
        if (value != "hisi" && value != "ti") {
            throw ScenarioException("codec: 'hisi' or 'ti' expected, not " + quoted(value));
        }
        s.hisiCodec = value == "hisi";
    } else if (name == "gps") {
        requireNoValue(name, hasValue);
        s.gps = true;
    } else if (name == "unpaced") {
        requireNoValue(name, hasValue);
        s.unpaced = true;
    } else if (name == "voice-busy") {
        requireNoValue(name, hasValue);
        s.voiceBusy = true;
    } else if (name == "motion-every") {
        // parsePeriod() itself insists on a value, so requireValue() is not called here.
        s.motionEvery = parsePeriod(name, value, hasValue);
    } else if (name == "title-every") {
        s.titleEvery = parsePeriod(name, value, hasValue);
    } else if (name == "status-every") {
        s.statusEvery = parsePeriod(name, value, hasValue);
    } else {
        return false;
    }
    return true;
}

// The reply types whose list count play-overcount can raise.
bool isListReply(int type) {
    // The error message of play-overcount repeats these numbers, so both places have to be kept in
    // step.
    return type == 513 || type == 514 || type == 515 || type == 516 || type == 521 || type == 527 ||
           type == 530;
}

// The playback port's switches; false for a name that is not one of them.
bool applyPlayback(PlaybackSwitches& s, std::string_view name, std::string_view value, bool hasValue) {
    if (name == "play-overcount") {
        requireValue(name, hasValue);
        const std::size_t colon = value.find(':');
        // Without a colon substr() takes the whole value, so "513" and "513:5" both yield type
        // 513.
        const auto type = static_cast<int>(parseInteger(name, value.substr(0, colon), 0, 65535));
        if (!isListReply(type)) {
            throw ScenarioException("play-overcount: " + std::to_string(type) +
                                    " is not a list reply (513, 514, 515, 516, 521, 527, 530)");
        }
        // The count is 1 when none is given. Naming the same type again replaces its earlier
        // count.
        s.overcount[type] = colon == std::string_view::npos
                                ? 1
                                : static_cast<int>(parseInteger(name, value.substr(colon + 1), 1, 1000000));
    } else if (name == "play-overlong-frame") {
        requireNoValue(name, hasValue);
        s.overlongFrame = true;
    } else if (name == "play-big-key-frame") {
        s.bigKeyFrame = hasValue ? static_cast<int>(parseInteger(name, value, 1024, kLargestBigKeyFrame))
                                 : kDefaultBigKeyFrame;
    } else if (name == "play-long-storage-name") {
        requireNoValue(name, hasValue);
        s.longStorageName = true;
    } else if (name == "play-text-in-flags") {
        requireValue(name, hasValue);
        if (value != "always" && value != "never") {
            throw ScenarioException("play-text-in-flags: 'always' or 'never' expected, not " + quoted(value));
        }
        s.textInFlags = value == "always";
    } else if (name == "play-reset-after") {
        requireValue(name, hasValue);
        // A whole number, so "1.5" is refused here, whereas the general reset-after reads seconds
        // and accepts it.
        s.resetAfter = static_cast<int>(parseInteger(name, value, 0, 1000000));
    } else if (name == "play-stall-after") {
        requireValue(name, hasValue);
        s.stallAfter = static_cast<int>(parseInteger(name, value, 0, 1000000));
    } else if (name == "play-pace") {
        requireValue(name, hasValue);
        double pace = 0;
        // Parsed here because the upper limit differs from that of parseSeconds(). Fractions such
        // as "0.5" are accepted, and so is 0.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pace);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            !std::isfinite(pace) || pace < 0 || pace > kFastestPace) {
            throw ScenarioException("play-pace: a factor from 0 to 64 expected, not " + quoted(value));
        }
        s.pace = pace;
    } else if (name == "play-frame-bytes") {
        requireValue(name, hasValue);
        // May go down to 0, whereas play-big-key-frame starts at 1024.
        s.frameBytes = static_cast<int>(parseInteger(name, value, 0, kLargestBigKeyFrame));
    } else if (name == "play-stop-delay") {
        requireValue(name, hasValue);
        // Whole milliseconds, not seconds as in the general delays: "250" is a quarter of a
        // second, and the limit is one minute.
        s.stopDelayMs = static_cast<int>(parseInteger(name, value, 0, 60000));
    } else if (name == "play-codec") {
        requireValue(name, hasValue);
        if (value != "hisi" && value != "ti") {
            throw ScenarioException("play-codec: 'hisi' or 'ti' expected, not " + quoted(value));
        }
        s.hisiCodec = value == "hisi";
    } else if (name == "play-half-height") {
        requireNoValue(name, hasValue);
        s.halfHeight = true;
    } else if (name == "play-gps") {
        requireNoValue(name, hasValue);
        s.gps = true;
    } else {
        return false;
    }
    return true;
}

// Sets one field of s for one switch. A switch given twice overwrites its field, except for those
// that collect values, such as no-option and unknown-type.
void applyOne(Scenario& s, std::string_view name, std::string_view value, bool hasValue) {
    if (name == "protocol-name") {
        requireValue(name, hasValue);
        // The size counts bytes, so a character outside ASCII in UTF-8 takes up more than one of
        // the four.
        if (value.size() != 4) {
            throw ScenarioException("protocol-name: exactly 4 characters expected, not " + quoted(value));
        }
        s.protocolName = std::string(value);
    } else if (name == "version") {
        requireValue(name, hasValue);
        s.version = static_cast<int>(parseInteger(name, value, -128, 127));
    } else if (name == "compatible") {
        // No test for a value: "compatible" and "compatible=yes" both turn it on, and
        // "compatible=no" turns it off.
        s.compatible = parseFlag(name, value);
    } else if (name == "no-login-reply") {
        requireNoValue(name, hasValue);
        s.noLoginReply = true;
    } else if (name == "channel-full") {
        requireNoValue(name, hasValue);
        s.channelFull = true;
    } else if (name == "profile-count") {
        requireValue(name, hasValue);
        s.profileCount = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "all-profiles") {
        requireNoValue(name, hasValue);
        s.allProfiles = true;
    } else if (name == "product") {
        requireValue(name, hasValue);
        // parseInteger() works in 64 bits, so the full unsigned 32-bit range passes before the
        // cast.
        s.productCode = static_cast<std::uint32_t>(parseInteger(name, value, 0, 0xFFFFFFFF));
    } else if (name == "version-text") {
        requireValue(name, hasValue);
        if (value.size() > kLongestVersionText) {
            throw ScenarioException("version-text: at most 64 characters");
        }
        s.versionText = std::string(value);
    } else if (name == "no-option") {
        requireValue(name, hasValue);
        s.omittedOptions.insert(static_cast<int>(parseInteger(name, value, 0, 255)));
    } else if (name == "option-length") {
        requireValue(name, hasValue);
        const auto [id, length] = parseOptionPair(name, value);
        // Kept per option id, so the switch can be repeated for several options; the same id again
        // replaces the length.
        s.optionLength[id] = length;
    } else if (name == "option-slack") {
        requireValue(name, hasValue);
        const auto [id, slack] = parseOptionPair(name, value);
        s.optionSlack[id] = slack;
    } else if (name == "bad-magic") {
        s.badMagic = parseMoment(name, value, Moment::kLoggedIn, "logged-in");
    } else if (name == "unterminated-string") {
        s.unterminatedString = parseMoment(name, value, Moment::kLoggedIn, "fin");
    } else if (name == "login-code") {
        requireValue(name, hasValue);
        s.loginCode = static_cast<int>(parseInteger(name, value, 0, 255));
    } else if (name == "payload-length") {
        requireValue(name, hasValue);
        // The range joins those of signed and unsigned 32-bit numbers, so both -1 and 0xFFFFFFFF
        // are accepted. There is no cast to int, which could not hold the upper half.
        s.payloadLength = parseInteger(name, value, std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFF);
    } else if (name == "cut-fin") {
        requireNoValue(name, hasValue);
        s.cutFin = true;
    } else if (name == "fin") {
        requireValue(name, hasValue);
        s.fin = parseFin(name, value);
    } else if (name == "unknown-type") {
        requireValue(name, hasValue);
        // Repeats are kept, in the order given.
        s.unknownTypes.push_back(static_cast<int>(parseInteger(name, value, 0, 65535)));
    } else if (name == "silence") {
        // Two switches in one: with a value it sets a delay, without one it sets silentNow.
        // "silence=0" is thus a delay of 0 and leaves silentNow alone.
        if (hasValue) {
            s.silenceAfter = parseSeconds(name, value);
        } else {
            s.silentNow = true;
        }
    } else if (name == "slow-reader") {
        requireNoValue(name, hasValue);
        s.slowReader = true;
    } else if (name == "close-after") {
        requireValue(name, hasValue);
        s.closeAfter = parseSeconds(name, value);
    } else if (name == "reset-after") {
        requireValue(name, hasValue);
        s.resetAfter = parseSeconds(name, value);
    } else if (name == "probe-every") {
        requireValue(name, hasValue);
        const double seconds = parseSeconds(name, value);
        // Zero is refused, as in parsePeriod().
        if (seconds <= 0) {
            throw ScenarioException("probe-every: the interval must be above 0 seconds");
        }
        s.probeEvery = seconds;
    } else if (!applyLive(s.live, name, value, hasValue) && !applyPlayback(s.play, name, value, hasValue)) {
        throw ScenarioException("unknown switch " + quoted(name));
    }
}

}  // namespace

// Applies the switches from left to right. An empty text is an error, as it counts as one empty
// switch.
void applySwitches(Scenario& scenario, std::string_view text) {
    // Changes go to a copy, so a bad switch late in the list does not leave the earlier ones
    // applied.
    Scenario changed = scenario;
    std::size_t start = 0;
    // Equality is included so that a trailing comma is noticed: for "gps," start reaches 4, the
    // size, and the empty item there is refused. After the last item start is size + 1 and the
    // loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view item = text.substr(start, end - start);
        if (item.empty()) {
            throw ScenarioException("empty switch in " + quoted(text));
        }
        // Splits at the first equals sign; later ones belong to the value, so "version-text=a=b"
        // sets "a=b".
        const std::size_t equals = item.find('=');
        const bool hasValue = equals != std::string_view::npos;
        applyOne(changed, item.substr(0, equals), hasValue ? item.substr(equals + 1) : std::string_view(),
                 hasValue);
        start = end + 1;
    }
    // Reached only when each switch was accepted.
    scenario = std::move(changed);
}

}  // namespace recsim
