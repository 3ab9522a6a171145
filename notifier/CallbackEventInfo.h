#pragma once

#include <cstdint>
#include <string>

#include "foundation/DateTime.h"

namespace notifier {

// One event a recorder announced. The texts are the bytes as received (they may be invalid
// UTF-8: they are decoded only where they are shown or exported), the numbers as sent. A plain
// value, copied by whoever keeps it.
struct CallbackEventInfo {
    std::string dvrName;
    std::string siteAddress;
    std::string siteMACAddress;
    std::string fromIP;
    std::int32_t sitePort = 0;
    std::int32_t eventType = 0;
    std::int32_t eventID = 0;
    std::string eventTitle;
    std::int32_t channel = 0;
    foundation::DateTime dateTime;

    bool operator==(const CallbackEventInfo& other) const {
        return dvrName == other.dvrName && siteAddress == other.siteAddress &&
               siteMACAddress == other.siteMACAddress && fromIP == other.fromIP &&
               sitePort == other.sitePort && eventType == other.eventType && eventID == other.eventID &&
               eventTitle == other.eventTitle && channel == other.channel &&
               dateTime.date().word() == other.dateTime.date().word() &&
               dateTime.time().word() == other.dateTime.time().word();
    }
};

}  // namespace notifier
