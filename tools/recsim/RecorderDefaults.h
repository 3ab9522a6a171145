#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tools/recsim/RecorderWire.h"
#include "tools/recsim/Scenario.h"
#include "tools/recsim/Service.h"

// What a well-behaved simulated recorder says about itself, and how a scenario bends it.
// docs/recorder-simulator.md lists the same values; keep the two together.
namespace recsim {

inline constexpr std::uint8_t kProductKind = 1;
inline constexpr std::string_view kProductModel = "recsim";
// The version text: 1.2 and later tell a playback client that the recorder lists its storages.
inline constexpr std::string_view kProductFirmware = "1.2.0";
inline constexpr std::uint32_t kOemFlag = 1;
inline constexpr std::string_view kOemText = "Torvo recorder simulator";
// Locally administered MAC 02:52:53:00:hh:ll, hh:ll the recorder index.
inline constexpr std::array<std::uint8_t, 4> kMacPrefix{0x02, 0x52, 0x53, 0x00};
inline constexpr std::uint8_t kVideoSignalType = 1;
// Cameras, audio inputs, third count, sensors, alarm outputs, of a recorder without a live
// service; one with it counts its own cameras, and as many audio inputs as stream audio.
inline constexpr std::array<std::uint8_t, 5> kSystemCounts{16, 4, 1, 16, 4};
// The login reply's two values after the code: bit value 2 of the first marks PTZ support.
inline constexpr std::uint32_t kLoginFirstValue = 2;
inline constexpr std::uint32_t kLoginSecondValue = 0;

// The type 1 reply of the recorder's port: protocol record "QBNP" 1 / false / 1 / 1, the
// port's profile (or all three, or profile-count entries), ProductInfo, RemoteOemInfo, the
// key, RemoteSystemInfo and option 13, each bent as the scenario says. cameras: the live
// service's cameras per recorder, 0 without a live service.
HandshakeReply buildHandshakeReply(int recorder, PortKind port, const Scenario& scenario,
                                   const std::array<std::uint8_t, 4>& key, int cameras = 0);

}  // namespace recsim
