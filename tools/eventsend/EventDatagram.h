#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eventsend {

// The fields of one event as a recorder sends them. Written from the datagram's field table on
// its own, never through the receiver's parser, so a misreading cannot hide in both.
struct EventFields {
    std::string name;
    std::int32_t type = 1;
    // The number sent; the receiver lists it plus one.
    std::int32_t id = 0;
    std::string title;
    std::int32_t channel = 0;
    std::uint32_t date = 0;  // year << 16 | month << 8 | day
    std::uint32_t time = 0;  // hour << 16 | minute << 8 | second
    std::string address = "127.0.0.1";
    std::int32_t sitePort = 0;
    std::string mac;
};

// The datagram text: the eleven fields joined by commas, the fourth "0". An empty text is sent
// as one blank, since commas in a row make no empty field, and a comma inside the name or the
// title is sent as 0x1F, which the receiver turns back into a comma.
std::string formatEventDatagram(const EventFields& fields);

// The datagram of fields with the title lengthened by 'x' so that it is exactly size bytes;
// throws std::invalid_argument when the datagram without padding is already longer.
std::string formatEventDatagramOfSize(EventFields fields, std::size_t size);

// The packed date and time of the local clock now.
std::uint32_t packedDateNow();
std::uint32_t packedTimeNow();

}  // namespace eventsend
