/*
 * Converts calendar fields to microsecond counts and back, and maps moments to frames of looped
 * video. A lookup by time goes from a storage to one of its sections, which derives a frame index
 * from its start and frame rate; that index modulo the stream's unit count picks the coded data.
 * The lookups rely on the rules that the validation enforces: cameras 0 to 31, a frame rate of at
 * least 1 and no overlap within one camera. The built-in set of three storages at the end keeps
 * these rules.
 */
#include "tools/recsim/Recordings.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace recsim {

RecordingsException::RecordingsException(std::string_view message, std::source_location where) noexcept
    : Exception("RecordingsException", 0, message, where) {}

namespace {

// The messages in check() spell out this limit and the next one as text, so a change here has to
// be made there too.
constexpr int kMostFps = 1000;
constexpr std::size_t kLongestStorageName = 255;
constexpr MicroTime kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // The year is counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted by 399 first to land in the
    // era below.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March is month 0 here. For 1 May the month index is 2 and (153 * 2 + 2) / 5 = 61, the days
    // of March and April.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // 2013-05-01 gives 5 * 146097 + 4809 - 719468 = 15826.
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(std::int64_t days, CivilTime& out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. Day 4809 of an era gives (4809
    // - 3) / 365 = 13.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverse of the month formula in daysFromCivil: day 61 gives 307 / 153 = 2, which is May, and
    // the day below becomes 61 - 61 + 1 = 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    out.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    out.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // Reads out.month, so the month has to be set first; January and February get back the year
    // that counting from March took away.
    out.year = static_cast<int>(yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0));
}

// Rounds down where plain division rounds toward zero: -1 by 1000000 gives -1, not 0. The divisor
// must be positive.
MicroTime floorDiv(MicroTime value, MicroTime divisor) {
    const MicroTime quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

}  // namespace

// The fields are not range-checked; hours, minutes and seconds are simply added, so a second of 90
// runs on into the next minute. 2013-05-01 10:00:00 becomes 1367402400 seconds, times 1000000.
MicroTime microTime(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t days = daysFromCivil(year, month, day);
    return ((days * kSecondsPerDay) + hour * 3600 + minute * 60 + second) * kMicrosPerSecond;
}

// Both divisions round down, which keeps the time of day within 0 to 86399 even before 1970: -1
// microsecond is second -1, day -1, second 86399 of that day, or 1969-12-31 23:59:59.
CivilTime civilTime(MicroTime time) {
    const MicroTime seconds = floorDiv(time, kMicrosPerSecond);
    const MicroTime days = floorDiv(seconds, kSecondsPerDay);
    const MicroTime ofDay = seconds - days * kSecondsPerDay;
    CivilTime civil;
    civilFromDays(days, civil);
    civil.hour = static_cast<int>(ofDay / 3600);
    civil.minute = static_cast<int>(ofDay / 60 % 60);
    civil.second = static_cast<int>(ofDay % 60);
    return civil;
}

std::string timeText(MicroTime time) {
    const CivilTime c = civilTime(time);
    char text[48];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    std::string result = text;
    // Measured from the second below, so the fraction is never negative.
    const MicroTime fraction = time - floorDiv(time, kMicrosPerSecond) * kMicrosPerSecond;
    if (fraction != 0) {
        // Cut to milliseconds, not rounded: 250000 prints ".250", and a fraction of 400
        // microseconds prints ".000".
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(fraction / 1000));
        result += text;
    }
    return result;
}

// ---- Section ----

std::uint32_t Section::frameCount() const {
    // Also keeps a negative product out of the unsigned cast below.
    if (to <= from || fps <= 0) {
        return 0;
    }
    // 20 seconds at 30 fps make 600 frames. A remainder shorter than a frame interval adds none:
    // 50 ms at 30 fps is 1.5, so 1 frame.
    return static_cast<std::uint32_t>((to - from) * fps / kMicrosPerSecond);
}

// Rounded down to a microsecond: at 30 fps frames 1 and 2 start 33333 and 66666 after from. The
// index is not checked, and fps must not be 0; the methods below make sure of that by testing
// frameCount() first.
MicroTime Section::frameTime(std::uint32_t index) const {
    return from + static_cast<MicroTime>(index) * kMicrosPerSecond / fps;
}

std::optional<std::uint32_t> Section::firstFrameFrom(MicroTime time) const {
    const std::uint32_t count = frameCount();
    // The test for 0 comes first because count - 1 would wrap around and frameTime() could divide
    // by 0.
    if (count == 0 || time > frameTime(count - 1)) {
        return std::nullopt;
    }
    if (time <= from) {
        return 0;
    }
    // A first estimate that can be one too low, as frame times are themselves rounded down: 33333
    // after from at 30 fps gives 0, though frame 1 starts right there. The loops then settle on
    // the exact frame, and the last-frame test above keeps the climb within the section.
    auto index = static_cast<std::uint32_t>((time - from) * fps / kMicrosPerSecond);
    while (frameTime(index) < time) {
        ++index;
    }
    while (index > 0 && frameTime(index - 1) >= time) {
        --index;
    }
    return index;
}

std::optional<std::uint32_t> Section::lastFrameUntil(MicroTime time) const {
    const std::uint32_t count = frameCount();
    if (count == 0 || time < from) {
        return std::nullopt;
    }
    // Any later time, even one far behind the end of the section, yields the last frame; frameAt()
    // has to exclude such times itself.
    if (time >= frameTime(count - 1)) {
        return count - 1;
    }
    auto index = static_cast<std::uint32_t>((time - from) * fps / kMicrosPerSecond);
    while (index > 0 && frameTime(index) > time) {
        --index;
    }
    // Makes up for the estimate being one too low, as in firstFrameFrom().
    while (index + 1 < count && frameTime(index + 1) <= time) {
        ++index;
    }
    return index;
}

std::optional<std::uint32_t> Section::frameAt(MicroTime time) const {
    // Without this test lastFrameUntil() would answer with the last frame for times behind the
    // section.
    if (!holds(time)) {
        return std::nullopt;
    }
    return lastFrameUntil(time);
}

bool Section::isKey(std::uint32_t index) const {
    return stream && stream->unitCount() > 0 && stream->unit(index % stream->unitCount()).key;
}

std::uint32_t Section::keyAtOrBefore(std::uint32_t index) const {
    // Without units there is no key frame to look for, so the frame counts as its own starting
    // point.
    if (!stream || stream->unitCount() == 0) {
        return index;
    }
    // The units repeat, so a key frame, when the stream has one, lies within one loop.
    const std::uint32_t lowest =
        index >= stream->unitCount() ? index - static_cast<std::uint32_t>(stream->unitCount()) + 1 : 0;
    // Walks down from index to lowest, both included; comparing before the decrement lets it end
    // properly when lowest is 0. With 10 units and index 25 it tries frames 25 to 16.
    for (std::uint32_t at = index + 1; at-- > lowest;) {
        if (isKey(at)) {
            return at;
        }
    }
    return 0;
}

std::span<const std::uint8_t> Section::unitBytes(std::uint32_t index) const {
    if (!stream || stream->unitCount() == 0) {
        return {};
    }
    return stream->unitBytes(index % stream->unitCount());
}

// ---- Storage and Recordings ----

const Section* Storage::section(std::uint32_t id) const {
    // The result points into the vector, so it holds only as long as sections is not changed.
    for (const Section& found : sections) {
        if (found.id == id) {
            return &found;
        }
    }
    return nullptr;
}

const Section* Storage::sectionAt(int camera, MicroTime time) const {
    for (const Section& found : sections) {
        // A section without frames is passed over, so a section found here has a frame for this
        // time.
        if (found.camera == camera && found.holds(time) && found.frameCount() > 0) {
            return &found;
        }
    }
    return nullptr;
}

PlayPosition Storage::positionAt(std::uint32_t mask, MicroTime time) const {
    for (int camera = 0; camera < kMostPlaybackCameras; ++camera) {
        if ((mask & (1u << camera)) == 0) {
            continue;
        }
        if (const Section* found = sectionAt(camera, time)) {
            if (const auto index = found->frameAt(time)) {
                // The index goes out plus 1 because 0 marks an unknown position. In REC0, mask 0x9
                // at 10:00:50 on 1 May gives {1, 1501, 0}: camera 0 comes before camera 3, and 50
                // seconds at 30 fps is index 1500.
                return {found->id, *index + 1, static_cast<std::uint32_t>(camera)};
            }
        }
    }
    return {};
}

std::int64_t Storage::framesBetween(std::uint32_t mask, MicroTime from, MicroTime to) const {
    std::int64_t frames = 0;
    for (const Section& found : sections) {
        // The shift needs a camera of 0 to 31, which check() enforces. A section without a stream
        // adds no frames, although positionAt() still finds positions in it.
        if ((mask & (1u << found.camera)) == 0 || !found.stream) {
            continue;
        }
        const auto first = found.firstFrameFrom(from);
        const auto last = found.lastFrameUntil(to);
        // Both ends count: the first 10 seconds of a 30 fps section give frames 0 to 300, so 301.
        // When the range falls between two frames, first is greater than last and nothing is
        // added.
        if (first && last && *first <= *last) {
            frames += *last - *first + 1;
        }
    }
    return frames;
}

const Storage* Recordings::find(std::string_view name) const {
    for (const Storage& storage : storages) {
        if (storage.name == name) {
            return &storage;
        }
    }
    return nullptr;
}

// Stops at the first broken rule. Section ids need to be unique within their storage only, storage
// names across all of them.
void Recordings::check() const {
    if (storages.empty()) {
        throw RecordingsException("the recordings hold no storage");
    }
    std::set<std::string> names;
    for (const Storage& storage : storages) {
        if (storage.name.size() > kLongestStorageName) {
            throw RecordingsException("the storage name '" + storage.name.substr(0, 32) +
                                      "...' is longer than 255 characters");
        }
        if (!names.insert(storage.name).second) {
            throw RecordingsException("two storages are named '" + storage.name + "'");
        }
        std::set<std::uint32_t> ids;
        for (const Section& section : storage.sections) {
            const std::string what = "section " + std::to_string(section.id) + " of " + storage.name;
            // insert() reports false for an id already seen, so one pass finds the duplicates.
            if (section.id == 0 || !ids.insert(section.id).second) {
                throw RecordingsException(what + ": section ids must be unique and not 0");
            }
            if (section.camera < 0 || section.camera >= kMostPlaybackCameras) {
                throw RecordingsException(what + ": the camera must be 0 to 31");
            }
            if (section.fps < 1 || section.fps > kMostFps) {
                throw RecordingsException(what + ": fps must be 1 to 1000");
            }
            if (section.frameCount() == 0) {
                throw RecordingsException(what + " holds no frame");
            }
            // Ranges exclude their end, so a section may start exactly where another of the same
            // camera stops. The address comparison keeps a section from clashing with itself.
            for (const Section& other : storage.sections) {
                if (&other != &section && other.camera == section.camera && other.from < section.to &&
                    section.from < other.to) {
                    throw RecordingsException(what + " overlaps section " + std::to_string(other.id));
                }
            }
        }
    }
}

// ---- The default ----

Recordings defaultRecordings(std::shared_ptr<const H264Stream> stream) {
    // Each section made here shares ownership of the one stream, which may be null.
    const auto section = [&](std::uint32_t id, int camera, MicroTime from, MicroTime to) {
        Section made;
        made.id = id;
        made.camera = camera;
        made.from = from;
        made.to = to;
        made.fps = 30;
        made.stream = stream;
        made.streamName = "cam352";
        return made;
    };
    const auto may1 = [](int hour, int minute, int second) {
        return microTime(2013, 5, 1, hour, minute, second);
    };
    const auto may2 = [](int hour, int minute, int second) {
        return microTime(2013, 5, 2, hour, minute, second);
    };
    const auto event = [](MicroTime time, std::uint8_t type, std::uint8_t id, std::uint32_t mask,
                          std::uint64_t itemId) {
        return RecordedEvent{time, type, id, mask, itemId};
    };

    Recordings recordings;

    Storage rec;
    rec.name = "REC0";
    rec.type = kStorageRecord;
    // Not in time order, and with dates repeating, on purpose: the client sorts.
    rec.sections = {
        section(3, 1, may2(9, 0, 0), may2(9, 0, 20)),   section(1, 0, may1(10, 0, 0), may1(10, 1, 0)),
        section(4, 0, may2(9, 0, 0), may2(9, 0, 20)),   section(6, 3, may1(10, 0, 30), may1(10, 1, 30)),
        section(2, 2, may1(10, 0, 0), may1(10, 0, 30)), section(5, 1, may1(10, 0, 10), may1(10, 0, 40)),
        section(7, 0, may1(10, 5, 0), may1(10, 5, 10)),
    };
    // Out of time order as well. A mask has one bit per camera, so 0x9 concerns cameras 0 and 3.
    rec.events = {
        event(may2(9, 0, 5), kEventMotion, 1, 0x2, 1009),
        event(may1(10, 0, 5), kEventMotion, 1, 0x1, 1001),
        event(may1(10, 0, 12), kEventSensor, 2, 0x2, 1002),
        event(may1(10, 0, 20), kEventVideoLoss, 3, 0x4, 1003),
        event(may1(10, 0, 25), kEventTextIn, 4, 0x1, 1004),
        event(may1(10, 0, 35), kEventPanic, 5, 0x8, 1005),
        event(may1(10, 0, 45), kEventGravitySensor, 6, 0x1, 1006),
        event(may1(10, 0, 50), kEventMotion, 1, 0x9, 1007),
        event(may1(12, 0, 0), kEventSensor, 2, 0x4, 1008),  // nothing recorded then: no position
        event(may1(10, 5, 5), kEventMotion, 1, 0x1, 1010),
    };
    // The values follow the field order of TextInItem: time, mask, source, auxiliary, sequence,
    // mediaId, text, flags. Reordering the fields would break these lists.
    rec.textIns.push_back({may2(9, 0, 10), 0x2, 3, 0, 1, 8001, "POS3 OPEN", std::nullopt});
    // One item every 2 seconds from 10:00:01 to 10:00:49, with sequences 1 to 25 and media ids
    // 5001 to 5025; the POS1 items after the loop continue both numberings.
    for (int k = 0; k < 25; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "POS1 SALE #%02d TOTAL %d.50", k + 1, 10 + k);
        TextInItem item;
        item.time = may1(10, 0, 1 + 2 * k);
        item.mask = 0x1;
        item.source = 1;
        item.auxiliary = static_cast<std::uint32_t>(k);
        item.sequence = static_cast<std::uint16_t>(k + 1);
        item.mediaId = 5001 + static_cast<std::uint64_t>(k);
        item.text = text;
        // Odd k leave the flags unset; even k run through 0, 1, 2, 3 and start over, so k = 6
        // gives 3 and k = 8 gives 0.
        if (k % 2 == 0) {
            item.flags = static_cast<std::uint32_t>(k / 2 % 4);
        }
        rec.textIns.push_back(item);
    }
    rec.textIns.push_back({may1(10, 0, 52), 0x1, 1, 0, 26, 5026, "POS1 VOID 3.00", 3u});
    rec.textIns.push_back({may1(10, 0, 54), 0x1, 1, 0, 27, 5027, "pos1 void 1.00", std::nullopt});
    rec.textIns.push_back({may1(10, 0, 56), 0x4, 2, 0, 1, 6001, "POS2 REFUND 2.00", std::nullopt});
    recordings.storages.push_back(std::move(rec));

    Storage readOnly;
    readOnly.name = "RO1";
    readOnly.type = kStorageReadOnly;
    readOnly.sections = {section(11, 0, may1(8, 0, 0), may1(8, 0, 20)),
                         section(12, 1, may1(8, 0, 0), may1(8, 0, 20))};
    readOnly.events = {event(may1(8, 0, 5), kEventMotion, 1, 0x1, 2001),
                       event(may1(8, 0, 10), kEventSensor, 2, 0x2, 2002)};
    for (int k = 0; k < 3; ++k) {
        readOnly.textIns.push_back({may1(8, 0, 2 + 2 * k), 0x1, 3, 0, static_cast<std::uint16_t>(k + 1),
                                    7001 + static_cast<std::uint64_t>(k), "RO TEXT " + std::to_string(k + 1),
                                    std::nullopt});
    }
    recordings.storages.push_back(std::move(readOnly));

    Storage archive;
    archive.name = "ARC2";
    archive.type = kStorageArchive;
    archive.sections = {section(21, 2, may2(7, 0, 0), may2(7, 0, 20))};
    archive.events = {event(may2(7, 0, 5), kEventVideoLoss, 3, 0x4, 3001)};
    recordings.storages.push_back(std::move(archive));
    return recordings;
}

}  // namespace recsim
