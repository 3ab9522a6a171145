#pragma once

#include <cstdint>

#include "foundation/BitMask.h"
#include "foundation/Interval.h"
#include "storage/PagePosition.h"

namespace storage {

// One request to the player, copied into its queue. Fields a request does not use keep their
// empty values.
struct PlaybackMessage {
    // Request codes.
    static constexpr std::int32_t kPlay = 0;
    static constexpr std::int32_t kPause = 1;
    static constexpr std::int32_t kStep = 2;
    static constexpr std::int32_t kJumpToBegin = 3;
    static constexpr std::int32_t kJumpToEnd = 4;
    static constexpr std::int32_t kJumpToTime = 5;
    static constexpr std::int32_t kJumpToEvent = 6;
    static constexpr std::int32_t kJumpToPosition = 7;
    static constexpr std::int32_t kJumpToNearPosition = 8;
    static constexpr std::int32_t kJumpToMediaID = 9;
    static constexpr std::int32_t kJumpToEventWithTime = 10;
    static constexpr std::int32_t kQuit = 11;

    static constexpr std::int32_t kForward = 1;
    static constexpr std::int32_t kBackward = 2;

    std::uint64_t itemID = 0;    // target of kJumpToMediaID
    std::int32_t code = -1;      // -1 in an empty message
    std::int32_t direction = 0;  // kForward, kBackward; 0 when not given
    foundation::Interval interval;
    foundation::BitMask32 channelMask;
    std::int32_t speed = 0;       // 1 normal, larger for the fast modes
    PagePosition position;        // page 0 when not given
    std::uint32_t sectionID = 0;  // 0 when not given
};

// Why a request ended, as the listener's paused hears it.
enum PlayerStopReason : std::uint32_t {
    kReasonStorageException = 0,
    kReasonPaused = 1,
    kReasonFinished = 2,
    kReasonNothingDone = 3,
    kReasonOverwritten = 4,
    kReasonIoError = 5,
    kReasonInterrupted = 6,
};

}  // namespace storage
