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

// The live port's switches (docs/recorder-simulator.md, "Live switches"). Records sent after the
// login follow the switches of the login; frame faults spoil the next suitable frame of the fault
// camera once per connection; the others apply from the next frame or tick.
struct LiveSwitches {
    // After-login records.
    std::optional<int> cameraInfoCount;  // CameraInfo for this many cameras (0-255)
    bool cameraInfoShort = false;        // CameraInfo without the PTZ values and texts
    std::optional<int> presetCount;      // the count byte of every preset list (-128-127)
    std::optional<int> alarmCount;       // entries of the alarm list (0-255)
    std::optional<int> cameraSubtype;    // one 258 of this subtype (4 zero bytes after it)
    std::optional<int> eventSubtype;     // one 262 of this subtype (8 zero bytes after it)

    // Frame faults, each once per connection on the fault camera.
    int faultCamera = 0;
    bool overlongFrame = false;      // dataLength + extensionLength beyond the payload
    bool badExtension = false;       // the last extension item runs past the area
    std::optional<int> bigKeyFrame;  // the next key frame grown to this many data bytes
    bool maxFrame = false;           // the next key frame grown to a 0x100000-byte payload
    bool kind2Frame = false;         // the next frame goes out as kind 2

    // Frame form.
    bool bigEndianExtension = false;
    bool hisiCodec = false;  // "HiSi"/"3511" with the slice table instead of "T.I."/"816x"
    bool gps = false;        // item 6 on every video frame
    bool unpaced = false;    // frames as fast as the socket takes them

    // Replies and timers.
    bool voiceBusy = false;  // 268/1 answered with 268/5 reason 1
    std::optional<double> motionEvery;
    std::optional<double> titleEvery;
    std::optional<double> statusEvery;
};

// The playback port's switches (docs/recorder-simulator.md, "Playback switches"). Reply
// switches apply to the next reply; frame faults and the stream ends once per connection, to its
// next stream that reaches them; pace and frame size from the next stream.
struct PlaybackSwitches {
    // Reply type (513, 514, 515, 516, 521, 527, 530) -> entries announced beyond those sent.
    std::map<int, int> overcount;
    bool overlongFrame = false;       // one 517 whose dataLength + extensionLength pass its payload
    std::optional<int> bigKeyFrame;   // the next key frame grown to this many bytes of coded data
    bool longStorageName = false;     // 530 begins with an entry named by 300 characters
    std::optional<bool> textInFlags;  // every 526 with (true) or without (false) the flags word
    std::optional<int> resetAfter;    // a stream's frames, then a reset of the connection
    std::optional<int> stallAfter;    // a stream's frames, then nothing more on it
    std::optional<double> pace;       // replaces PlaybackOptions::pace
    std::optional<int> frameBytes;    // replaces PlaybackOptions::frameBytes
    std::optional<int> stopDelayMs;   // replaces PlaybackOptions::stopDelayMs
    // Frame form, from the next stream.
    bool hisiCodec = false;  // "HiSi"/"3511" with the slice table instead of "T.I."/"816x"
    // "HiSi"/"3510" with the slice table, the height announced twice the coded one: a camera
    // of two fields whose recorder codes one.
    bool halfHeight = false;
    // Item 6 on every video frame: the vehicle's fix at the frame's second (VehicleTrack.h).
    bool gps = false;
};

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
    std::optional<std::string> versionText;  // ProductInfo's second text (the firmware version)
    std::set<int> omittedOptions;            // option ids left out of the reply
    std::map<int, int> optionLength;         // declared length that differs from the record
    std::map<int, int> optionSlack;          // zero bytes after the record, counted in its length
    std::optional<Moment> badMagic;
    std::optional<Moment> unterminatedString;

    // Login.
    std::optional<int> loginCode;  // replaces the result of the check
    bool noLoginReply = false;     // the login is read and never answered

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

    LiveSwitches live;
    PlaybackSwitches play;
};

// Applies a comma-separated list of switches ("login-code=4,no-option=13") to a scenario.
// Switches that can be repeated (no-option, unknown-type, option-length, option-slack) add to
// what is there; the others replace their value. All or nothing: on a ScenarioException the
// scenario is left as it was.
void applySwitches(Scenario& scenario, std::string_view text);

// The size of the big-key-frame switch without a value: 600 KiB of coded data.
inline constexpr int kDefaultBigKeyFrame = 600 * 1024;
// The largest packet payload a client reads; the max-frame switch fills it exactly.
inline constexpr int kLargestFramePayload = 0x100000;

// The packet type of the oversized-header switch: no service uses it, so a client that reads
// the payload answers it with a type 9 naming it.
inline constexpr std::uint16_t kPayloadLengthPacketType = 4095;

}  // namespace recsim
