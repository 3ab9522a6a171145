/*
 * Writes a record of a workload's frames, events and text-in lines as tab-separated text and reads
 * it back. write() and read() mirror each other: they share the head line, the four common fields
 * after the tag and the fixed time format, so a change to one needs the same change in the other.
 * Reading is strict, and a single malformed line makes the whole result empty instead of giving a
 * partial manifest.
 */
#include "tools/strgworkload/Manifest.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>

namespace strgworkload {

namespace {

constexpr std::string_view kManifestHead = "# strgtool manifest 1";

// Returns one field more than there are tabs, keeping empty ones, so there is always a first field
// to use as the tag. The views point into the line and are valid only until it is changed.
std::vector<std::string_view> manifestFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Succeeds only if the number uses up the whole text. from_chars skips no spaces, takes no plus
// sign and reports values too large for the type, so all of these fail.
template <typename Number>
bool manifestNumber(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The fields every record starts with: CAMERA ID TIME SECTION.
template <typename Record>
bool manifestCommon(const std::vector<std::string_view>& fields, Record& record) {
    // Indexes up to 4 without a check; callers test the number of fields first.
    const auto time = parseManifestTime(fields[3]);
    if (!time || !manifestNumber(fields[1], record.camera) || !manifestNumber(fields[2], record.id) ||
        !manifestNumber(fields[4], record.section)) {
        return false;
    }
    record.time = *time;
    return true;
}

void manifestLine(std::ostream& out, std::string_view tag, int camera, std::uint64_t id,
                  const foundation::DateTime& time, std::uint32_t section) {
    out << tag << '\t' << camera << '\t' << id << '\t' << manifestTime(time) << '\t' << section;
}

}  // namespace

void Manifest::write(std::ostream& out) const {
    out << kManifestHead << '\n';
    for (const ManifestFrame& frame : frames) {
        // 16 hexadecimal digits and the terminating zero. Leading zeros are kept because read()
        // insists on exactly 16 digits.
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(frame.hash));
        manifestLine(out, frame.video ? "video" : "audio", frame.camera, frame.id, frame.time, frame.section);
        out << '\t' << hash << '\t' << frame.size << '\t' << frame.frameIndex << '\n';
    }
    for (const ManifestEvent& event : events) {
        manifestLine(out, "event", event.camera, event.id, event.time, event.section);
        out << '\t' << event.type << '\n';
    }
    for (const ManifestTextIn& line : textIns) {
        manifestLine(out, "text-in", line.camera, line.id, line.time, line.section);
        out << '\t' << line.text << '\n';
    }
}

std::optional<Manifest> Manifest::read(std::istream& in) {
    Manifest manifest;
    std::string line;
    // An empty stream and another version's head line are both refused.
    if (!std::getline(in, line) || line != kManifestHead) {
        return std::nullopt;
    }
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::vector<std::string_view> fields = manifestFields(line);
        const std::string_view tag = fields[0];
        // The tag, four common fields and three of its own make 8; events and text-in lines have
        // one of their own and make 6. A known tag with another count falls through to the refusal
        // at the end.
        if ((tag == "video" || tag == "audio") && fields.size() == 8) {
            ManifestFrame frame;
            frame.video = tag == "video";
            if (!manifestCommon(fields, frame) || fields[5].size() != 16 ||
                !manifestNumber(fields[5], frame.hash, 16) || !manifestNumber(fields[6], frame.size) ||
                !manifestNumber(fields[7], frame.frameIndex)) {
                return std::nullopt;
            }
            manifest.frames.push_back(frame);
        } else if (tag == "event" && fields.size() == 6) {
            ManifestEvent event;
            if (!manifestCommon(fields, event) || !manifestNumber(fields[5], event.type)) {
                return std::nullopt;
            }
            manifest.events.push_back(event);
        } else if (tag == "text-in" && fields.size() == 6) {
            ManifestTextIn text;
            if (!manifestCommon(fields, text)) {
                return std::nullopt;
            }
            text.text = fields[5];
            manifest.textIns.push_back(std::move(text));
        } else {
            return std::nullopt;
        }
    }
    return manifest;
}

std::uint64_t payloadHash(std::span<const std::uint8_t> bytes) {
    // The starting value is also the hash of an empty payload. The multiplication is meant to wrap
    // modulo 2 to the 64th, which unsigned arithmetic guarantees.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

std::string manifestTime(const foundation::DateTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.getYear(), time.getMonth(),
                  time.getDay(), time.getHour(), time.getMinute(), time.getSecond());
    return text;
}

std::optional<foundation::DateTime> parseManifestTime(std::string_view text) {
    // Fixed positions: "YYYY-MM-DD hh:mm:ss".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int parts[6];
    // Start and length of the year, month, day, hour, minute and second within the 19 characters,
    // matching the separators checked above.
    const std::size_t at[6] = {0, 5, 8, 11, 14, 17};
    const std::size_t length[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        if (!manifestNumber(text.substr(at[i], length[i]), parts[i])) {
            return std::nullopt;
        }
    }
    return foundation::DateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

// Gives the index of the lowest set bit: 0x8 is camera 3, and 0x6 is camera 1. An empty mask gives
// camera 0, the same as mask 0x1.
int cameraOfMask(std::uint32_t mask) {
    return mask == 0 ? 0 : std::countr_zero(mask);
}

}  // namespace strgworkload
