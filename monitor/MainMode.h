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

// The longest the close, a change of mode or a new connection waits for the connections to
// close; past it they go on and the connections are torn down all the same. A recorder that
// never lets its session end must not keep the window.
inline constexpr std::uint32_t kDisconnectWaitMs = 5000;

}  // namespace monitor
