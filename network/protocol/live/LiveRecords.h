#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/BitMask.h"
#include "network/protocol/NetStruct.h"

// The records of the live service (packet types 258 to 268). Every record begins with a
// one-byte subtype (kind for voice): serialize() writes it first, deserialize() starts after it,
// since the analyzer has read it to choose the record. Integers are big-endian, as the packet.
// Readers bound every count by the room of the record (16) and by the payload: a record whose
// declared entries run past the payload fails with ByteBufferException.
namespace network {

enum LivePacketType : std::uint16_t {
    kPacketMediaFrame = 257,
    kPacketCameraInfo = 258,
    kPacketVideoMask = 259,
    kPacketPtz = 260,
    kPacketMediaCapability = 261,
    kPacketEvent = 262,
    kPacketAlarm = 263,
    kPacketAudioMask = 267,
    kPacketVoice = 268,
};

// A record family member that can be copied for another thread.
template <class Family>
class LiveRecord : public INetStruct {
public:
    virtual std::uint8_t subtype() const = 0;
    virtual std::unique_ptr<Family> clone() const = 0;
};

// ---- cameras, type 258

class ICameraInfo : public LiveRecord<ICameraInfo> {};

struct CameraInfo final : ICameraInfo {
    static constexpr int kMaxCameras = 16;
    static constexpr std::size_t kTitleLength = 32;

    struct Camera {
        char title[kTitleLength + 1] = {};
        std::int8_t status = 0;
        std::int8_t covert = 0;
        bool ptzAvailable = false;
        bool audioAvailable = false;
        std::array<std::uint8_t, 4> colors{};
        std::int32_t ptzValueA = -1;
        std::int32_t ptzValueB = -1;
        char ptzText[kTitleLength + 1] = {};
    };

    int count = 0;  // cameras kept, at most 16
    std::array<Camera, kMaxCameras> cameras{};
    // Whether the optional per-camera arrays were present (when writing: whether to write them).
    bool hasPtzValuesA = false;
    bool hasPtzValuesB = false;

    std::uint8_t subtype() const override { return 1; }
    std::unique_ptr<ICameraInfo> clone() const override { return std::make_unique<CameraInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct CameraTitleInfo final : ICameraInfo {
    std::uint8_t camera = 0;
    char title[CameraInfo::kTitleLength + 1] = {};

    std::uint8_t subtype() const override { return 2; }
    std::unique_ptr<ICameraInfo> clone() const override { return std::make_unique<CameraTitleInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// Subtypes 3 (status), 4 (covert level): a camera and one signed byte.
struct CameraByteInfo final : ICameraInfo {
    explicit CameraByteInfo(std::uint8_t kind = 3) : _subtype(kind) {}
    std::uint8_t camera = 0;
    std::int8_t value = 0;

    std::uint8_t subtype() const override { return _subtype; }
    std::unique_ptr<ICameraInfo> clone() const override { return std::make_unique<CameraByteInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;

private:
    std::uint8_t _subtype;
};
using CameraStatusInfo = CameraByteInfo;
using CameraCovertInfo = CameraByteInfo;

struct CameraPtzAvailableInfo final : ICameraInfo {
    std::uint8_t camera = 0;
    bool available = false;
    std::int32_t ptzValueA = -1;  // -1 when the recorder sent none
    std::int32_t ptzValueB = -1;
    char ptzText[CameraInfo::kTitleLength + 1] = {};

    std::uint8_t subtype() const override { return 5; }
    std::unique_ptr<ICameraInfo> clone() const override {
        return std::make_unique<CameraPtzAvailableInfo>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct CameraAudioAvailableInfo final : ICameraInfo {
    std::uint8_t camera = 0;
    bool available = false;

    std::uint8_t subtype() const override { return 6; }
    std::unique_ptr<ICameraInfo> clone() const override {
        return std::make_unique<CameraAudioAvailableInfo>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct CameraColorInfo final : ICameraInfo {
    std::uint8_t camera = 0;
    std::array<std::uint8_t, 4> colors{};

    std::uint8_t subtype() const override { return 7; }
    std::unique_ptr<ICameraInfo> clone() const override { return std::make_unique<CameraColorInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// The camera record of a subtype (1 to 7); nullptr for any other.
std::unique_ptr<ICameraInfo> makeCameraInfo(std::uint8_t subtype);

// ---- events, type 262

class INetEventInfo : public LiveRecord<INetEventInfo> {};

// Subtypes 2 (motion), 3 (sensor), 4 (text-in): a count byte, three bytes, and the mask.
struct MaskEventInfo final : INetEventInfo {
    explicit MaskEventInfo(std::uint8_t kind = 2) : _subtype(kind) {}
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t third = 0;
    std::uint8_t fourth = 0;
    foundation::BitMask32 mask;

    std::uint8_t subtype() const override { return _subtype; }
    std::unique_ptr<INetEventInfo> clone() const override { return std::make_unique<MaskEventInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;

private:
    std::uint8_t _subtype;
};
using MotionEventInfo = MaskEventInfo;
using SensorEventInfo = MaskEventInfo;
using TextInEventInfo = MaskEventInfo;

struct SystemEventInfo final : INetEventInfo {
    std::array<bool, 8> flags{};

    std::uint8_t subtype() const override { return 5; }
    std::unique_ptr<INetEventInfo> clone() const override { return std::make_unique<SystemEventInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// Subtype 1: the four records above, each with its own subtype byte.
struct EventInfo final : INetEventInfo {
    MaskEventInfo motion{2};
    MaskEventInfo sensor{3};
    MaskEventInfo textIn{4};
    SystemEventInfo system;

    std::uint8_t subtype() const override { return 1; }
    std::unique_ptr<INetEventInfo> clone() const override { return std::make_unique<EventInfo>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// The event record of a subtype (1 to 5); nullptr for any other.
std::unique_ptr<INetEventInfo> makeEventInfo(std::uint8_t subtype);

// ---- PTZ, type 260

class ICameraPtzCommand : public LiveRecord<ICameraPtzCommand> {};

struct CameraPtzCommand final : ICameraPtzCommand {
    enum Argument : std::uint8_t { kStep = 0, kContinue = 1, kStop = 2 };
    std::uint8_t camera = 0;
    std::uint8_t command = 0;
    std::uint8_t argument = kStep;
    std::uint8_t fourth = 0;  // sent as 0

    std::uint8_t subtype() const override { return 1; }
    std::unique_ptr<ICameraPtzCommand> clone() const override {
        return std::make_unique<CameraPtzCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct CameraPtzPresetCommand final : ICameraPtzCommand {
    static constexpr std::size_t kLabelLength = 16;
    enum Operation : std::uint8_t { kStore = 1, kMove = 2 };
    std::uint8_t camera = 0;
    std::uint8_t operation = kMove;
    std::uint8_t preset = 0;
    char label[kLabelLength + 1] = {};  // on the wire for operations 0 and 1 only

    bool hasLabel() const { return operation == 0 || operation == 1; }
    std::uint8_t subtype() const override { return 3; }
    std::unique_ptr<ICameraPtzCommand> clone() const override {
        return std::make_unique<CameraPtzPresetCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct CameraPtzPresetListCommand final : ICameraPtzCommand {
    static constexpr int kMaxLabels = 16;
    std::uint8_t camera = 0;
    int count = 0;  // labels kept, at most 16
    std::array<std::array<char, CameraPtzPresetCommand::kLabelLength + 1>, kMaxLabels> labels{};

    std::uint8_t subtype() const override { return 4; }
    std::unique_ptr<ICameraPtzCommand> clone() const override {
        return std::make_unique<CameraPtzPresetListCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

std::unique_ptr<ICameraPtzCommand> makePtzCommand(std::uint8_t subtype);

// ---- alarms, type 263

class IAlarmCommand : public LiveRecord<IAlarmCommand> {};

struct AlarmCommand final : IAlarmCommand {
    static constexpr std::size_t kNameLength = 32;
    std::uint8_t alarm = 0;
    bool firstFlag = false;
    bool on = false;
    bool thirdFlag = false;
    char name[kNameLength + 1] = {};

    std::uint8_t subtype() const override { return 1; }
    std::unique_ptr<IAlarmCommand> clone() const override { return std::make_unique<AlarmCommand>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// A count, that many alarm entries (at most 16 kept) and one trailing entry.
struct AlarmListCommand final : IAlarmCommand {
    static constexpr int kMaxEntries = 16;
    int count = 0;
    std::array<AlarmCommand, kMaxEntries> entries{};
    AlarmCommand trailing;

    std::uint8_t subtype() const override { return 2; }
    std::unique_ptr<IAlarmCommand> clone() const override {
        return std::make_unique<AlarmListCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

std::unique_ptr<IAlarmCommand> makeAlarmCommand(std::uint8_t subtype);

// ---- voice, type 268

class IVoiceCommand : public LiveRecord<IVoiceCommand> {};

// Kinds 1 (VoiceInitiationCommand: open the channel) and 2 (VoiceFinishCommand: close it):
// nothing after the kind.
struct VoiceControlCommand final : IVoiceCommand {
    static constexpr std::uint8_t kInitiation = 1;
    static constexpr std::uint8_t kFinish = 2;
    explicit VoiceControlCommand(std::uint8_t kind = kInitiation) : _kind(kind) {}
    std::uint8_t subtype() const override { return _kind; }
    std::unique_ptr<IVoiceCommand> clone() const override {
        return std::make_unique<VoiceControlCommand>(*this);
    }
    void deserialize(ByteBuffer& /*buffer*/) override {}
    void serialize(ByteBuffer& buffer) const override { buffer.putByte(_kind); }

private:
    std::uint8_t _kind;
};

// Coded voice: u16 length, 6 zero bytes, the bytes. The data is borrowed, not owned: it must
// outlive the record (a received record points into the packet).
struct VoiceData final : IVoiceCommand {
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;

    std::uint8_t subtype() const override { return 3; }
    std::unique_ptr<IVoiceCommand> clone() const override { return std::make_unique<VoiceData>(*this); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct VoiceReadyCommand final : IVoiceCommand {
    std::uint8_t codec = 0;      // 1 to 3 kept, anything else 0
    std::uint8_t rateIndex = 0;  // 0: 8000 Hz ... 7: 48000 Hz; above 7 means 8000
    std::uint8_t third = 0;
    std::uint8_t fourth = 0;
    std::uint32_t value = 0;
    std::array<std::uint8_t, 20> codecInfo{};  // five four-character codes, raw

    // The sample rate of the index, 8000 for an unknown one.
    int sampleRate() const;
    std::uint8_t subtype() const override { return 4; }
    std::unique_ptr<IVoiceCommand> clone() const override {
        return std::make_unique<VoiceReadyCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

struct VoiceStoppedCommand final : IVoiceCommand {
    std::uint8_t reason = 0;
    std::array<std::uint8_t, 3> rest{};

    std::uint8_t subtype() const override { return 5; }
    std::unique_ptr<IVoiceCommand> clone() const override {
        return std::make_unique<VoiceStoppedCommand>(*this);
    }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

std::unique_ptr<IVoiceCommand> makeVoiceCommand(std::uint8_t kind);

// Type 261: its layout is not defined by the recorders' protocol; nothing builds it.
struct MediaCapability final : INetStruct {
    void deserialize(ByteBuffer& /*buffer*/) override {}
    void serialize(ByteBuffer& /*buffer*/) const override {}
};

}  // namespace network
