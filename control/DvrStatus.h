#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"

namespace velmora {

// A count and the mask of its members in some state; bit numbers are taken modulo 32.
struct CountAndMask {
    std::uint32_t count = 0;
    foundation::BitMask32 mask;

    bool operator==(const CountAndMask& other) const {
        return count == other.count && mask.value() == other.mask.value();
    }
};

// The last known status of one live site, kept in its connection-table entry and copied out
// for the host. The dates and the version are never reported by a recorder and stay unset.
struct DvrStatus {
    std::string version;
    foundation::DateTime recordFrom;
    foundation::DateTime recordTo;
    foundation::DateTime archiveFrom;
    foundation::DateTime archiveTo;
    CountAndMask cameras;  // the mask: cameras in video loss
    CountAndMask motion;
    CountAndMask sensors;
    CountAndMask textIn;
    CountAndMask alarms;

    bool operator==(const DvrStatus& other) const {
        return version == other.version && recordFrom.equals(other.recordFrom) &&
               recordTo.equals(other.recordTo) && archiveFrom.equals(other.archiveFrom) &&
               archiveTo.equals(other.archiveTo) && cameras == other.cameras && motion == other.motion &&
               sensors == other.sensors && textIn == other.textIn && alarms == other.alarms;
    }
};

// One answer to a recording-section-list request, carried from the playback worker to the UI
// thread.
struct RecordingSectionListNotice {
    foundation::BitMask32 channelMask;
    foundation::Interval range;
    std::vector<std::int32_t> sectionIds;
};

}  // namespace velmora
