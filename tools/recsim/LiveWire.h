#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/protocol/Packet.h"

// The recorder's side of the live port's records (packet types 257 to 268), written from the
// wire layout on their own: writers of what a recorder sends (257 frames, 258/1-7, 260/4,
// 262/1-5, 263/1-2, 268/4-5) and readers of what a client sends (259, 260/1, 260/3, 263/1, 267,
// 268/1-3). For round trips in both directions with a client's records, the mirror functions
// are here too: readers of the recorder's records and writers of the client's. Packets are
// big-endian; the extension area inside a frame has its own byte order.
//
// Every writer begins the packet with its type, writes the record and finishes the packet padded
// to 4 bytes, as the simulator sends it. Every reader takes a whole packet (the 8-byte header at
// offset 0, the limit at the end of its payload: what a client's builder produced, or what the
// simulator received), checks the type, reads the payload from offset 8 and throws WireException
// (RecorderWire.h) when the record does not follow its layout or leaves more than padding (fewer
// than 4 zero bytes) after it. Readers move the packet's position.
namespace recsim {

enum LiveType : std::uint16_t {
    kTypeFrame = 257,
    kTypeCamera = 258,
    kTypeVideoMask = 259,
    kTypePtz = 260,
    kTypeMediaCapability = 261,
    kTypeEvent = 262,
    kTypeAlarm = 263,
    kTypeAudioMask = 267,
    kTypeVoice = 268,
};

inline constexpr int kFrameHeaderSize = 64;
inline constexpr int kTitleBytes = 32;
inline constexpr int kPresetLabelBytes = 16;
inline constexpr int kAlarmNameBytes = 32;
inline constexpr int kPtzTextBytes = 32;
inline constexpr int kCodecInfoBytes = 20;

// ---- Media frames (257) ----

// The packet date-time form: u16 year, u8 month, day, hour, minute, second, one zero byte.
struct WireDateTime {
    std::uint16_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// The date-time in its packet form; the records of the playback port carry it too.
void putWireDateTime(network::Packet& packet, const WireDateTime& value);

// The 64-byte frame header. The lengths are written as given, so that a caller can make them
// disagree with the payload on purpose.
struct FrameHeader {
    std::int16_t kind = 0;        // 0 video, 1 audio
    std::uint16_t frameType = 0;  // 0 key frame
    std::uint32_t auxiliary = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t dataLength = 0;
    std::int64_t id = 0;
    WireDateTime dateTime;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t timescale = 0;
    std::int64_t timestamp = 0;
    std::uint32_t secondMask = 0;
    std::uint32_t extensionLength = 0;
};

// A type 257 packet: the header, then the payload parts back to back (coded data, extension
// area, ...), padded to 4 bytes.
void writeFrame(network::Packet& packet, const FrameHeader& header,
                std::initializer_list<std::span<const std::uint8_t>> payload);
// The 64 bytes of the header alone, at the packet's position (the playback frame, 517, carries
// the same header behind its own fields).
void putFrameHeader(network::Packet& packet, const FrameHeader& header);

// The extension area behind a frame's coded data: u16 byte-order mark (0xFFFF little-endian,
// 0x0000 big-endian), u16 item count, then items of u16 type, u16 length, value (no padding),
// all in the area's own order. Values are raw bytes; addWords writes u32 words in the area's
// order. The buffer is kept between frames (clear does not free it).
class ExtensionArea {
public:
    enum class Order { kLittle, kBig };

    explicit ExtensionArea(Order order = Order::kLittle) { clear(order); }

    void clear(Order order);
    Order order() const { return _order; }
    void add(std::uint16_t type, std::span<const std::uint8_t> value);
    // An item whose length field says declaredLength whatever the value's size.
    void addDeclared(std::uint16_t type, std::uint16_t declaredLength, std::span<const std::uint8_t> value);
    // A zero-terminated text item (types 1, 6 and 8).
    void addText(std::uint16_t type, std::string_view text);
    void addWords(std::uint16_t type, std::initializer_list<std::uint32_t> words);
    std::span<const std::uint8_t> bytes() const { return _bytes; }
    int count() const { return _count; }

private:
    void put16(std::uint16_t value);
    void put32(std::uint32_t value);
    void countItem();

    Order _order = Order::kLittle;
    int _count = 0;
    std::vector<std::uint8_t> _bytes;
};

// Extension item types.
enum ExtensionType : std::uint16_t {
    kItemTitle = 1,
    kItemCodecInfo = 2,
    kItemSharedAudio = 4,
    kItemGps = 6,
    kItemSendTime = 7,
    kItemText = 8,
};

// Five four-character codes, raw, as item 2 and the voice-ready record carry them. Each code is
// its first four characters, padded with spaces.
std::array<std::uint8_t, kCodecInfoBytes> codecInfo(std::string_view maker, std::string_view chip,
                                                    std::string_view third, std::string_view fourth,
                                                    std::string_view fifth);

// The Hi3511 slice table in front of the coded data, always little-endian: u32 count, then count
// u32 sizes. Appended to out.
void appendSliceTable(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> sizes);

// ---- Camera records (258) ----

struct CameraEntry {
    std::string title;  // fixed text of 32 bytes
    std::int8_t status = 1;
    std::int8_t covert = 1;
    bool ptz = false;
    bool audio = false;
    std::array<std::uint8_t, 4> color{};
    std::uint32_t ptzA = 0;
    std::uint32_t ptzB = 0;
    std::string ptzText;  // fixed text of 32 bytes
};

// 258/1 `CameraInfo`: u8 n = cameras.size() (at most 255), n titles, n status, n covert levels,
// n PTZ bools, n audio bools, n x 4 colours; withExtras adds n PTZ values A, n values B and n
// PTZ texts.
void writeCameraInfo(network::Packet& packet, std::span<const CameraEntry> cameras, bool withExtras);
// 258/2 u8 camera, 32-byte title.
void writeCameraTitle(network::Packet& packet, std::uint8_t camera, std::string_view title);
// 258/3 u8 camera, i8 status.
void writeCameraStatus(network::Packet& packet, std::uint8_t camera, std::int8_t status);
// 258/4 u8 camera, i8 covert level.
void writeCameraCovert(network::Packet& packet, std::uint8_t camera, std::int8_t level);
// 258/5: u8 camera, bool; then u32 A when given, then (only after A) u32 B and a 32-byte text
// when B is given.
struct CameraPtzAvailable {
    std::uint8_t camera = 0;
    bool available = false;
    std::optional<std::uint32_t> valueA;
    std::optional<std::uint32_t> valueB;
    std::string text;
};
void writeCameraPtzAvailable(network::Packet& packet, const CameraPtzAvailable& record);
// 258/6 u8 camera, bool audio available.
void writeCameraAudioAvailable(network::Packet& packet, std::uint8_t camera, bool available);
// 258/7 u8 camera, four u8 colour values.
void writeCameraColor(network::Packet& packet, std::uint8_t camera, const std::array<std::uint8_t, 4>& color);

// The readers of the recorder's camera records. readCameraInfo sets withExtras when the PTZ
// values and texts follow the colours.
struct CameraInfoRecord {
    std::vector<CameraEntry> cameras;
    bool withExtras = false;
};
CameraInfoRecord readCameraInfo(network::Packet& packet);
struct CameraTitle {
    std::uint8_t camera = 0;
    std::string title;
};
CameraTitle readCameraTitle(network::Packet& packet);
// 258/3 and 258/4: camera and one signed byte.
struct CameraValue {
    std::uint8_t camera = 0;
    std::int8_t value = 0;
};
CameraValue readCameraStatus(network::Packet& packet);
CameraValue readCameraCovert(network::Packet& packet);
CameraPtzAvailable readCameraPtzAvailable(network::Packet& packet);
struct CameraFlag {
    std::uint8_t camera = 0;
    bool value = false;
};
CameraFlag readCameraAudioAvailable(network::Packet& packet);
struct CameraColor {
    std::uint8_t camera = 0;
    std::array<std::uint8_t, 4> color{};
};
CameraColor readCameraColor(network::Packet& packet);

// Any type with any subtype byte and the bytes after it (subtypes no record has, such as 258/8
// or 262/9).
void writeSubtypeBytes(network::Packet& packet, std::uint16_t type, std::uint8_t subtype,
                       std::span<const std::uint8_t> bytes);

// ---- Event records (262) ----

// The motion, sensor and text-in record: u8 count byte, u8, u8, u8, u32 mask.
struct EventBits {
    std::uint8_t count = 0;
    std::uint8_t second = 0;
    std::uint8_t third = 0;
    std::uint8_t fourth = 0;
    std::uint32_t mask = 0;
};

struct EventInfoRecord {
    EventBits motion;
    EventBits sensor;
    EventBits textIn;
    std::array<bool, 8> system{};
};

enum EventSubtype : std::uint8_t {
    kEventInfo = 1,
    kMotionEvent = 2,
    kSensorEvent = 3,
    kTextInEvent = 4,
    kSystemEvent = 5,
};

// 262/1: the four records, each with its own subtype byte (2, 3, 4, 5): 37 bytes.
void writeEventInfo(network::Packet& packet, const EventInfoRecord& record);
// 262/2, 262/3 or 262/4.
void writeEventBits(network::Packet& packet, std::uint8_t subtype, const EventBits& record);
// 262/5: 8 bools.
void writeSystemEvent(network::Packet& packet, const std::array<bool, 8>& flags);
// Readers of the same; the inner subtype bytes of 262/1 must be 2, 3, 4 and 5.
EventInfoRecord readEventInfo(network::Packet& packet);
EventBits readEventBits(network::Packet& packet, std::uint8_t subtype);
std::array<bool, 8> readSystemEvent(network::Packet& packet);

// ---- PTZ records (260) ----

enum PtzSubtype : std::uint8_t {
    kPtzCommand = 1,
    kPresetCommand = 3,
    kPresetList = 4,
};

// 260/4: u8 camera, the count byte as given (a signed byte), then the given labels (16 bytes
// each), however many the count says.
void writePresetList(network::Packet& packet, std::uint8_t camera, std::int8_t count,
                     std::span<const std::string> labels);

struct PresetList {
    std::uint8_t camera = 0;
    std::int8_t count = 0;
    std::vector<std::string> labels;  // max(count, 0) of them
};
PresetList readPresetList(network::Packet& packet);

struct PtzCommand {
    std::uint8_t camera = 0;
    std::uint8_t command = 0;
    std::uint8_t argument = 0;
    std::uint8_t fourth = 0;
};
// 260/1.
PtzCommand readPtzCommand(network::Packet& packet);
void writePtzCommand(network::Packet& packet, const PtzCommand& command);

struct PresetCommand {
    std::uint8_t camera = 0;
    std::uint8_t operation = 0;
    std::uint8_t preset = 0;
    std::optional<std::string> label;  // operations 0 and 1 carry a 16-byte label
};
// 260/3.
PresetCommand readPresetCommand(network::Packet& packet);
// Writes the label (empty when not given) exactly when the operation is 0 or 1.
void writePresetCommand(network::Packet& packet, const PresetCommand& command);

// ---- Alarm records (263) ----

enum AlarmSubtype : std::uint8_t {
    kAlarmCommand = 1,
    kAlarmList = 2,
};

struct AlarmEntry {
    std::uint8_t alarm = 0;
    bool first = false;
    bool on = false;
    bool third = false;
    std::string name;  // fixed text of 32 bytes
};

// 263/1: u8 alarm, bool, bool on, bool, 32-byte name.
void writeAlarm(network::Packet& packet, const AlarmEntry& entry);
// 263/2: u8 count = entries.size() (at most 255), each entry preceded by subtype 1, then the
// trailing entry the same way.
void writeAlarmList(network::Packet& packet, std::span<const AlarmEntry> entries, const AlarmEntry& trailing);
// 263/1 as either side sends it (writeAlarm writes it).
AlarmEntry readAlarmCommand(network::Packet& packet);
struct AlarmList {
    std::vector<AlarmEntry> entries;
    AlarmEntry trailing;
};
// 263/2; each entry's subtype byte must be 1.
AlarmList readAlarmList(network::Packet& packet);

// ---- Voice records (268) ----

enum VoiceKind : std::uint8_t {
    kVoiceInitiation = 1,
    kVoiceFinish = 2,
    kVoiceData = 3,
    kVoiceReady = 4,
    kVoiceStopped = 5,
};

// 268/4: u8 codec, u8 sample-rate index, u8, u8, u32 value, 20 bytes of codec information.
struct VoiceReadyRecord {
    std::uint8_t codec = 1;
    std::uint8_t rateIndex = 0;
    std::uint8_t third = 0;
    std::uint8_t fourth = 0;
    std::uint32_t value = 0;
    std::array<std::uint8_t, kCodecInfoBytes> codecInfo{};
};
void writeVoiceReady(network::Packet& packet, const VoiceReadyRecord& record);
VoiceReadyRecord readVoiceReady(network::Packet& packet);

// 268/5: u8 stop reason, u8, u8, u8.
struct VoiceStoppedRecord {
    std::uint8_t reason = 0;
    std::array<std::uint8_t, 3> rest{};
};
void writeVoiceStopped(network::Packet& packet, const VoiceStoppedRecord& record);
VoiceStoppedRecord readVoiceStopped(network::Packet& packet);

// A client's 268: kinds 1 and 2 carry nothing; kind 3 carries u16 length, 6 bytes, then length
// bytes of coded voice. A length that runs past the payload is a WireException.
struct VoiceCommand {
    std::uint8_t kind = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, 6> reserved{};
    std::vector<std::uint8_t> data;
};
VoiceCommand readVoiceCommand(network::Packet& packet);
// Kinds 1 and 2 write the kind alone; kind 3 writes length = data.size(), the reserved bytes and
// the data.
void writeVoiceCommand(network::Packet& packet, const VoiceCommand& command);

// ---- Masks (259, 267) and subtypes ----

// 259 and 267: one u32 mask.
std::uint32_t readVideoMask(network::Packet& packet);
std::uint32_t readAudioMask(network::Packet& packet);
void writeVideoMask(network::Packet& packet, std::uint32_t mask);
void writeAudioMask(network::Packet& packet, std::uint32_t mask);

// The first payload byte of a whole packet (the subtype or kind of 258, 260, 262, 263, 268);
// WireException when the payload is empty.
std::uint8_t peekSubtype(const network::Packet& packet);

}  // namespace recsim
