/*
 * Splits a received type 257 packet into its 64-byte header, the data behind it and an extension
 * area of typed items. parseFrame fills a RawFrame in one pass, and the frame's lookups then
 * search the items it collected. A packet of another type or a shorter payload throws, but lengths
 * that do not fit only leave lengthsFit false, with data, area and items empty, so that tests can
 * examine malformed frames too.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/RawClient.h"

// A type 257 packet taken apart by hand from the wire layout, for the simulator's tests.
namespace recsim::testing {

inline std::uint64_t be64(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint64_t>(be32(bytes, at)) << 32 | be32(bytes, at + 4);
}

// One entry of the extension area. length is the announced one, even when the value could not be
// read.
struct RawItem {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    Bytes value;  // empty when the item runs past the area
    bool runsPast = false;
};

struct RawFrame {
    std::int16_t kind = 0;
    std::uint16_t frameType = 0;
    std::uint32_t auxiliary = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t dataLength = 0;
    std::int64_t id = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t timescale = 0;
    std::int64_t timestamp = 0;
    std::uint32_t secondMask = 0;
    std::uint32_t extensionLength = 0;
    std::size_t payloadAfterHeader = 0;  // bytes behind the 64-byte header, padding included
    bool lengthsFit = false;             // dataLength + extensionLength within them
    Bytes data;
    Bytes area;
    bool bigEndianArea = false;
    std::vector<RawItem> items;

    // The first complete item of the type wins. The pointer leads into items and is good only
    // while that vector is unchanged.
    const RawItem* item(std::uint16_t type) const {
        for (const RawItem& found : items) {
            if (found.type == type && !found.runsPast) {
                return &found;
            }
        }
        return nullptr;
    }
    // The text ends at its first zero byte, or with the value if there is none. A missing item and
    // an empty text both give an empty string.
    std::string text(std::uint16_t type) const {
        const RawItem* found = item(type);
        if (found == nullptr) {
            return {};
        }
        std::string value(found->value.begin(), found->value.end());
        return value.substr(0, value.find('\0'));
    }
    // Item 7's words in the area's order.
    std::vector<std::uint32_t> words(std::uint16_t type) const {
        std::vector<std::uint32_t> result;
        const RawItem* found = item(type);
        // Bytes left over after the last full word are dropped: a value of 10 bytes gives 2 words.
        for (std::size_t at = 0; found != nullptr && at + 4 <= found->value.size(); at += 4) {
            const Bytes& v = found->value;
            // The top byte is widened before its shift because 0x80 << 24 does not fit an int. In
            // little-endian order 01 00 00 80 gives 0x80000001.
            result.push_back(bigEndianArea
                                 ? be32(v, at)
                                 : static_cast<std::uint32_t>(v[at] | v[at + 1] << 8 | v[at + 2] << 16 |
                                                              static_cast<std::uint32_t>(v[at + 3]) << 24));
        }
        return result;
    }
    // The index of the only bit set: mask 0x8 gives 3, while 0 or 0x9 gives -1.
    int camera() const {
        for (int i = 0; i < 32; ++i) {
            if (channelMask == (1u << i)) {
                return i;
            }
        }
        return -1;
    }
};

inline RawFrame parseFrame(const RawPacket& packet) {
    // The minimum of 64 bytes keeps every fixed offset below inside the payload.
    if (packet.type != 257 || packet.payload.size() < 64) {
        throw std::runtime_error("not a frame packet");
    }
    const Bytes& p = packet.payload;
    RawFrame frame;
    frame.kind = static_cast<std::int16_t>(be16(p, 0));
    frame.frameType = be16(p, 2);
    frame.auxiliary = be32(p, 4);
    frame.channelMask = be32(p, 8);
    frame.dataLength = be32(p, 12);
    frame.id = static_cast<std::int64_t>(be64(p, 16));
    frame.year = be16(p, 24);
    frame.month = p[26];
    frame.day = p[27];
    frame.hour = p[28];
    frame.minute = p[29];
    frame.second = p[30];
    frame.width = be16(p, 32);
    frame.height = be16(p, 34);
    frame.timescale = be32(p, 36);
    frame.timestamp = static_cast<std::int64_t>(be64(p, 40));
    frame.secondMask = be32(p, 48);
    frame.extensionLength = be32(p, 52);
    frame.payloadAfterHeader = p.size() - 64;
    // Added in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 in 32 and seem to fit.
    frame.lengthsFit =
        static_cast<std::uint64_t>(frame.dataLength) + frame.extensionLength <= frame.payloadAfterHeader;
    if (!frame.lengthsFit) {
        return frame;
    }
    frame.data.assign(p.begin() + 64, p.begin() + 64 + frame.dataLength);
    frame.area.assign(p.begin() + 64 + frame.dataLength,
                      p.begin() + 64 + frame.dataLength + frame.extensionLength);
    if (frame.area.size() < 4) {
        return frame;
    }
    const Bytes& a = frame.area;
    // Two leading zero bytes mean big-endian. This has to be settled before word() reads anything.
    frame.bigEndianArea = a[0] == 0 && a[1] == 0;
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint16_t>(frame.bigEndianArea ? a[at] << 8 | a[at + 1]
                                                              : a[at] | a[at + 1] << 8);
    };
    const int count = word(2);
    std::size_t at = 4;
    // The count is not relied on: the walk also ends when no full item header of 4 bytes is left.
    for (int i = 0; i < count && at + 4 <= a.size(); ++i) {
        RawItem item;
        item.type = word(at);
        item.length = word(at + 2);
        // Without a usable length the next item's start is unknown, so this one is kept as a
        // marker and the walk stops.
        if (at + 4 + item.length > a.size()) {
            item.runsPast = true;
            frame.items.push_back(item);
            break;
        }
        item.value.assign(a.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          a.begin() + static_cast<std::ptrdiff_t>(at + 4 + item.length));
        frame.items.push_back(item);
        // Items follow each other without padding: one at 4 with length 5 puts the next at 13.
        at += 4 + item.length;
    }
    return frame;
}

}  // namespace recsim::testing
