#pragma once

#include <cstdint>

namespace monitor {

// What the main window shows and connects (_mode): live pictures or recordings. Not the command
// line's service mode, which only chooses the first of these after the login.
enum class MainMode : std::int32_t { live = 0, playback = 1 };

// The disconnectAll flags: which connections close.
enum DisconnectFlag : std::uint32_t {
    kDisconnectLive = 0x1,
    kDisconnectPlayback = 0x2,
    kDisconnectSetup = 0x4,
    kDisconnectEverything = 0xFF,
};

}  // namespace monitor
