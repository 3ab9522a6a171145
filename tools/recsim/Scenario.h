#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"

namespace recsim {

// A switch text that cannot be understood: an unknown name, a missing or malformed value, a
// value out of its range. The message names the switch.
class ScenarioException : public foundation::Exception {
public:
    explicit ScenarioException(std::string_view message,
                               std::source_location where = std::source_location::current()) noexcept;
};

// A FIN the recorder sends: i8 reason, a protocol string, u16 value.
struct FinSpec {
    int reason = 0;
    std::string text;
    int value = 0;
};

// Where a malformed record goes: into the handshake reply, or into a packet sent right after a
// successful login.
enum class Moment { kHandshake, kLoggedIn };

// One recorder's misbehaviour switches. A default-constructed scenario is a well-behaved
// recorder; every field that is set departs from that on purpose. The texts that set the
// fields are listed (with the client outcome each is meant to provoke) in
// docs/recorder-simulator.md.
struct Scenario {
    // Handshake reply.
    std::optional<std::string> protocolName;  // exactly 4 characters
    std::optional<int> version;               // signed byte
    std::optional<bool> compatible;
    bool channelFull = false;         // type 8 instead of the reply
    std::optional<int> profileCount;  // entries of the profile list, 0-255
    bool allProfiles = false;         // offer profiles 1, 2 and 3 on every port
    std::optional<std::uint32_t> productCode;
    std::set<int> omittedOptions;     // option ids left out of the reply
    std::map<int, int> optionLength;  // declared length that differs from the record
    std::map<int, int> optionSlack;   // zero bytes after the record, counted in its length
    std::optional<Moment> badMagic;
    std::optional<Moment> unterminatedString;

    // Login.
    std::optional<int> loginCode;  // replaces the result of the check

    // After a successful login, in this order.
    std::optional<std::int64_t> payloadLength;  // the header of one packet of type 4095
    bool cutFin = false;
    std::optional<FinSpec> fin;
    std::vector<int> unknownTypes;

    // Behaviour over time, counted from the login reply (seconds).
    std::optional<double> silenceAfter;  // 0 right after the login reply
    bool silentNow = false;              // from the moment the switch is set
    bool slowReader = false;             // stops reading after the login
    std::optional<double> closeAfter;
    std::optional<double> resetAfter;
    std::optional<double> probeEvery;
};

// Applies a comma-separated list of switches ("login-code=4,no-option=13") to a scenario.
// Switches that can be repeated (no-option, unknown-type, option-length, option-slack) add to
// what is there; the others replace their value. All or nothing: on a ScenarioException the
// scenario is left as it was.
void applySwitches(Scenario& scenario, std::string_view text);

// The packet type of the oversized-header switch: no service uses it, so a client that reads
// the payload answers it with a type 9 naming it.
inline constexpr std::uint16_t kPayloadLengthPacketType = 4095;

}  // namespace recsim
