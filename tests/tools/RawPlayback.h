/*
 * Builds play and pause requests as raw big-endian bytes and turns reply packets into plain
 * structs that tests can compare. The append helpers grow a payload, which packetBytes then wraps
 * under its type number. The parse functions read at fixed offsets through be16, be32, be64 and
 * the At helpers, stepping by a constant entry size where the entries have one. Nothing is kept
 * between calls. A nonzero byte where a date-time or a storage name needs a zero throws, so a
 * misread layout does not pass as data.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/RawClient.h"
#include "tests/tools/RawFrame.h"

// The playback replies taken apart by hand from the wire layout, and the requests put together
// the same way, for the simulator's tests: no code shared with the simulator's own records.
namespace recsim::testing {

// ---- Requests ----

inline void appendBe16(Bytes& out, std::uint16_t value) {
    // The high byte goes first and the cast keeps the low eight bits: 518, or 0x0206, becomes 02
    // 06.
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendBe32(Bytes& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline void appendBe64(Bytes& out, std::uint64_t value) {
    // High half first; the casts to 32 bits cut each half out of the value.
    appendBe32(out, static_cast<std::uint32_t>(value >> 32));
    appendBe32(out, static_cast<std::uint32_t>(value));
}

// No field is checked for its range, so a test can also build an impossible date. The defaults
// give midnight at the start of 1 May 2013.
struct Moment {
    int year = 2013, month = 5, day = 1, hour = 0, minute = 0, second = 0;
};

// The playback form: u16 year, month, day, a zero byte, hour, minute, second.
inline void appendMoment(Bytes& out, const Moment& m) {
    // Eight bytes in all: the default Moment gives 07 DD 05 01 00 00 00 00, since 2013 is 0x07DD.
    // Fields after the year are cut to one byte.
    appendBe16(out, static_cast<std::uint16_t>(m.year));
    out.push_back(static_cast<std::uint8_t>(m.month));
    out.push_back(static_cast<std::uint8_t>(m.day));
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(m.hour));
    out.push_back(static_cast<std::uint8_t>(m.minute));
    out.push_back(static_cast<std::uint8_t>(m.second));
}

// The same four bytes that open the playback form, for a day that stands without a time; dayAt
// reads them back.
inline void appendDay(Bytes& out, int year, int month, int day) {
    appendBe16(out, static_cast<std::uint16_t>(year));
    out.push_back(static_cast<std::uint8_t>(month));
    out.push_back(static_cast<std::uint8_t>(day));
}

// The payload is 36 bytes: the type word, two 8-byte date-times and four more words. The defaults
// let a test name just the type, the span and the mask.
inline Bytes playRequest(std::uint32_t type, const Moment& from, const Moment& to, std::uint32_t mask,
                         std::uint32_t direction = 1, std::uint32_t argument = 1, std::uint32_t option = 3) {
    Bytes p;
    appendBe32(p, type);
    appendMoment(p, from);
    appendMoment(p, to);
    // The order of this list is the order on the wire.
    for (const std::uint32_t word : {mask, direction, argument, option}) {
        appendBe32(p, word);
    }
    return packetBytes(518, p);
}

// Twelve bytes in the layout that wordsAt reads, so a position taken from a reply can be sent back
// unchanged.
inline Bytes positionWords(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    Bytes p;
    appendBe32(p, first);
    appendBe32(p, second);
    appendBe32(p, third);
    return p;
}

inline Bytes pauseRequest(std::uint32_t first = 0, std::uint32_t second = 0, std::uint32_t third = 0) {
    return packetBytes(519, positionWords(first, second, third));
}

// ---- Replies ----

inline std::uint64_t be64At(const Bytes& bytes, std::size_t at) {
    return be64(bytes, at);
}

struct Day {
    int year = 0, month = 0, day = 0;
    bool operator==(const Day&) const = default;
};

inline Day dayAt(const Bytes& p, std::size_t at) {
    return {be16(p, at), p.at(at + 2), p.at(at + 3)};
}

// The playback form read back; throws when the zero byte is not zero.
inline Moment momentAt(const Bytes& p, std::size_t at) {
    // Without this check, bytes read at a wrong offset could pass for a plausible date.
    if (p.at(at + 4) != 0) {
        throw std::runtime_error("a playback date-time without its zero byte");
    }
    return {be16(p, at), p.at(at + 2), p.at(at + 3), p.at(at + 5), p.at(at + 6), p.at(at + 7)};
}

// Moment has no operator==, so the fields are compared one by one.
inline bool sameMoment(const Moment& a, const Moment& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

struct Words {
    std::uint32_t first = 0, second = 0, third = 0;
    bool operator==(const Words&) const = default;
};

inline Words wordsAt(const Bytes& p, std::size_t at) {
    return {be32(p, at), be32(p, at + 4), be32(p, at + 8)};
}

// 513 and 521: the announced count and the dates present.
struct DateList {
    // As announced, so it can be larger than dates.size(); a test can compare the two.
    std::uint32_t count = 0;
    std::vector<Day> dates;
};
inline DateList parseDates(const RawPacket& packet) {
    DateList list;
    list.count = be32(packet.payload, 0);
    // Ends at the announced count or at the last whole date, whichever comes first: 14 bytes that
    // announce 5 dates yield the two at offsets 4 and 8.
    for (std::size_t at = 4; at + 4 <= packet.payload.size() && list.dates.size() < list.count; at += 4) {
        list.dates.push_back(dayAt(packet.payload, at));
    }
    return list;
}

struct Slice {
    std::uint32_t section = 0;
    Moment from, to;
    std::uint32_t mask = 0;
};
inline std::vector<Slice> parseTimeTable(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    std::vector<Slice> slices;
    const std::uint32_t count = be32(p, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry takes 4 + 8 + 8 + 4 = 24 bytes after the count, so entry 2 starts at 52.
        const std::size_t at = 4 + 24 * i;
        slices.push_back({be32(p, at), momentAt(p, at + 4), momentAt(p, at + 12), be32(p, at + 20)});
    }
    return slices;
}

struct SectionListReply {
    std::uint32_t mask = 0;
    Moment from, to;
    std::vector<std::uint32_t> sections;
};
inline SectionListReply parseSectionList(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    SectionListReply reply;
    reply.mask = be32(p, 0);
    reply.from = momentAt(p, 4);
    reply.to = momentAt(p, 12);
    // The mask and two date-times fill bytes 0 to 19, which puts the count at 20 and the first
    // section at 24.
    const std::uint32_t count = be32(p, 20);
    for (std::uint32_t i = 0; i < count; ++i) {
        reply.sections.push_back(be32(p, 24 + 4 * i));
    }
    return reply;
}

// The members stand in wire order because parseEventList fills them by position; moving one would
// mix up the fields.
struct EventEntry {
    int type = 0, id = 0;
    std::uint32_t mask = 0;
    Moment time;
    std::uint64_t itemId = 0;
    Words position;
};
struct EventPage {
    bool hasPrevious = false, hasNext = false;
    std::vector<EventEntry> items;
};
inline EventPage parseEventList(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    EventPage page;
    page.hasPrevious = p.at(0) != 0;
    page.hasNext = p.at(1) != 0;
    const std::uint32_t count = be32(p, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The two flags and the count take 6 bytes, and an entry takes 1 + 1 + 4 + 8 + 8 + 12 =
        // 34.
        const std::size_t at = 6 + 34 * i;
        page.items.push_back({p.at(at), p.at(at + 1), be32(p, at + 2), momentAt(p, at + 6), be64(p, at + 14),
                              wordsAt(p, at + 22)});
    }
    return page;
}

// Filled by position as well, so the order of the members has to follow the wire.
struct TextEntry {
    std::uint64_t mediaId = 0;
    std::uint32_t source = 0;
    Moment time;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    std::uint32_t mask = 0;
    std::string text;  // up to the first zero of its 63 bytes
};
struct TextPage {
    bool hasPrevious = false, hasNext = false;
    std::uint32_t word = 0;
    std::vector<TextEntry> items;
};
inline TextPage parseTextInList(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    TextPage page;
    page.hasPrevious = p.at(0) != 0;
    page.hasNext = p.at(1) != 0;
    page.word = be32(p, 2);
    const std::uint32_t count = be32(p, 6);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Ten bytes of page header, then entries of 30 bytes of numbers and 63 of text; entry 1
        // starts at 103.
        const std::size_t at = 10 + 93 * i;
        TextEntry entry{be64(p, at),
                        be32(p, at + 8),
                        momentAt(p, at + 12),
                        be32(p, at + 20),
                        be16(p, at + 24),
                        be32(p, at + 26),
                        {}};
        const std::string field(p.begin() + static_cast<std::ptrdiff_t>(at + 30),
                                p.begin() + static_cast<std::ptrdiff_t>(at + 93));
        // When the field holds no zero, find returns npos and substr keeps all 63 characters.
        entry.text = field.substr(0, field.find('\0'));
        page.items.push_back(entry);
    }
    return page;
}

struct StorageEntry {
    std::uint32_t type = 0;
    std::string name;
};
struct StorageReply {
    bool flag = true;
    std::uint32_t count = 0;
    std::vector<StorageEntry> storages;
};
inline StorageReply parseStorageList(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    StorageReply reply;
    reply.flag = p.at(0) != 0;
    reply.count = be32(p, 1);
    std::size_t at = 5;
    // Seven bytes is the smallest entry: type, length and the zero of an empty name. When the
    // payload ends early the loop ends too, and storages holds fewer entries than count.
    for (std::uint32_t i = 0; i < reply.count && at + 7 <= p.size(); ++i) {
        const std::uint32_t type = be32(p, at);
        const std::size_t length = be16(p, at + 4);
        reply.storages.push_back(
            {type, std::string(p.begin() + static_cast<std::ptrdiff_t>(at + 6),
                               p.begin() + static_cast<std::ptrdiff_t>(at + 6 + length))});
        if (p.at(at + 6 + length) != 0) {
            throw std::runtime_error("a storage name without its zero");
        }
        // An entry named "disk" takes 4 + 2 + 4 + 1 = 11 bytes.
        at += 7 + length;
    }
    return reply;
}

// 517: positionFrame, the position words, then the live frame header and payload.
struct PlayedFrame {
    bool positionFrame = false;
    Words position;
    RawFrame frame;
    std::size_t payloadLength = 0;  // as announced, padding included
};
inline PlayedFrame parsePlayedFrame(const RawPacket& packet) {
    // One flag byte and 12 position bytes come before a 64-byte frame header, so fewer than 77
    // bytes cannot hold a frame.
    if (packet.type != 517 || packet.payload.size() < 13 + 64) {
        throw std::runtime_error("not a playback frame");
    }
    PlayedFrame played;
    played.positionFrame = packet.payload[0] != 0;
    played.position = wordsAt(packet.payload, 1);
    RawPacket inner;
    // From byte 13 on the layout is that of a live frame, so the rest is repacked under type 257
    // for parseFrame.
    inner.type = 257;
    inner.payload.assign(packet.payload.begin() + 13, packet.payload.end());
    played.frame = parseFrame(inner);
    // Measured on the outer packet, so it includes the 13 bytes that parseFrame does not get.
    played.payloadLength = packet.payload.size();
    return played;
}

// 526.
struct TextInFrame {
    Words position;
    std::uint32_t mask = 0;
    std::uint64_t id = 0;
    // Separate fields, not a Moment: this date-time has no zero byte between day and hour, so
    // momentAt would misread it.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    std::uint32_t source = 0;
    std::string text;
    std::optional<std::uint32_t> flags;  // when a whole word follows the text
    std::size_t payloadLength = 0;
};
inline TextInFrame parseTextInFrame(const RawPacket& packet) {
    const Bytes& p = packet.payload;
    TextInFrame frame;
    frame.position = wordsAt(p, 0);
    frame.mask = be32(p, 12);
    frame.id = be64(p, 16);
    frame.year = be16(p, 24);
    frame.month = p.at(26);
    frame.day = p.at(27);
    frame.hour = p.at(28);
    frame.minute = p.at(29);
    frame.second = p.at(30);
    // Byte 31 is passed over: the seconds sit at 30 and this word starts at 32.
    frame.auxiliary = be32(p, 32);
    frame.sequence = be16(p, 36);
    frame.source = be32(p, 38);
    // The text field here is 64 bytes, 42 to 105, one more than in a list entry.
    const std::string field(p.begin() + 42, p.begin() + 106);
    frame.text = field.substr(0, field.find('\0'));
    // Flags stay empty unless bytes 106 to 109 are all there, so a test can tell a missing word
    // from a zero one.
    if (p.size() >= 110) {
        frame.flags = be32(p, 106);
    }
    frame.payloadLength = p.size();
    return frame;
}

}  // namespace recsim::testing
