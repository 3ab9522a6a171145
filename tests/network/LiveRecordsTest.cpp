#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/protocol/Packet.h"
#include "network/protocol/live/LiveRecords.h"

namespace network {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload bytes a record serializes to (subtype included).
Bytes serialized(const INetStruct& record) {
    Packet packet;
    packet.begin(0);
    record.serialize(packet);
    packet.finish(false);
    return Bytes(packet.data() + Packet::kHeaderSize, packet.data() + packet.limit());
}

// A packet whose payload is bytes, positioned after the subtype byte.
struct Incoming {
    explicit Incoming(const Bytes& bytes) {
        packet.begin(0);
        packet.put(bytes.data(), static_cast<int>(bytes.size()));
        packet.finish(false);
        packet.preparePayload();
        subtype = packet.getByte();
    }
    Packet packet;
    std::uint8_t subtype = 0;
};

template <class Record>
Record roundTrip(const Record& record) {
    Incoming in(serialized(record));
    Record back;
    EXPECT_EQ(in.subtype, record.subtype());
    back.deserialize(in.packet);
    EXPECT_EQ(in.packet.remaining(), 0);
    return back;
}

TEST(LiveRecords, SizesOfTheFixedRecords) {
    CameraPtzPresetCommand move;
    move.operation = CameraPtzPresetCommand::kMove;
    CameraPtzPresetCommand store;
    store.operation = CameraPtzPresetCommand::kStore;
    std::strcpy(store.label, "gate");
    VoiceData voice;
    const Bytes coded(320, 0x33);
    voice.data = coded.data();
    voice.length = 320;
    struct Case {
        const char* what;
        std::size_t size;
        std::function<Bytes()> bytes;
    };
    const Case cases[] = {
        {"EventInfo", 37, [] { return serialized(EventInfo()); }},
        {"preset move", 4, [&] { return serialized(move); }},
        {"preset store", 20, [&] { return serialized(store); }},
        {"VoiceData of 320", 329, [&] { return serialized(voice); }},
        {"AlarmListCommand of 0", 1 + 1 + 37, [] { return serialized(AlarmListCommand()); }},
        {"PTZ command", 5, [] { return serialized(CameraPtzCommand()); }},
        {"voice initiation", 1,
         [] { return serialized(VoiceControlCommand(VoiceControlCommand::kInitiation)); }},
        {"VoiceReady", 29, [] { return serialized(VoiceReadyCommand()); }},
        {"VoiceStopped", 5, [] { return serialized(VoiceStoppedCommand()); }},
        {"SystemEventInfo", 9, [] { return serialized(SystemEventInfo()); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes().size(), c.size) << c.what;
    }
}

TEST(LiveRecords, CameraInfoWithoutTheOptionalArrays) {
    Bytes bytes{1, 4};
    for (int i = 0; i < 4; ++i) {
        std::string title = "CAM" + std::to_string(i + 1);
        title.resize(32, '\0');
        bytes.insert(bytes.end(), title.begin(), title.end());
    }
    bytes.insert(bytes.end(), {1, 0, 1, 0, 0, 0, 2, 2, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0});
    bytes.insert(bytes.end(), 16, 7);  // colours
    Incoming in(bytes);
    CameraInfo info;
    info.deserialize(in.packet);
    EXPECT_EQ(info.count, 4);
    EXPECT_STREQ(info.cameras[2].title, "CAM3");
    EXPECT_EQ(info.cameras[0].status, 1);
    EXPECT_EQ(info.cameras[2].covert, 2);
    EXPECT_TRUE(info.cameras[0].ptzAvailable);
    EXPECT_TRUE(info.cameras[1].audioAvailable);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(info.cameras[static_cast<std::size_t>(i)].ptzValueA, -1);
        EXPECT_EQ(info.cameras[static_cast<std::size_t>(i)].ptzValueB, -1);
        EXPECT_STREQ(info.cameras[static_cast<std::size_t>(i)].ptzText, "");
    }
}

TEST(LiveRecords, CameraInfoRoundTripsWithEveryArray) {
    CameraInfo info;
    info.count = 3;
    info.hasPtzValuesA = info.hasPtzValuesB = true;
    for (int i = 0; i < 3; ++i) {
        auto& camera = info.cameras[static_cast<std::size_t>(i)];
        std::snprintf(camera.title, sizeof camera.title, "Gate %d", i);
        camera.status = static_cast<std::int8_t>(-i);
        camera.ptzValueA = 100 + i;
        camera.ptzValueB = 200 + i;
        std::snprintf(camera.ptzText, sizeof camera.ptzText, "dome %d", i);
        camera.colors = {1, 2, 3, static_cast<std::uint8_t>(i)};
    }
    const CameraInfo back = roundTrip(info);
    EXPECT_EQ(back.count, 3);
    EXPECT_STREQ(back.cameras[1].title, "Gate 1");
    EXPECT_EQ(back.cameras[2].status, -2);
    EXPECT_EQ(back.cameras[2].ptzValueB, 202);
    EXPECT_STREQ(back.cameras[0].ptzText, "dome 0");
    EXPECT_EQ(back.cameras[2].colors[3], 2);
}

TEST(LiveRecords, CountsAboveSixteenKeepTheFirstSixteenAndConsumeTheRest) {
    CameraInfo twenty;
    twenty.count = 16;  // serialize writes 16; patch the count to 20 with four more cameras' bytes
    Bytes bytes{1, 20};
    for (int i = 0; i < 20; ++i) {
        std::string title = "C" + std::to_string(i);
        title.resize(32, '\0');
        bytes.insert(bytes.end(), title.begin(), title.end());
    }
    for (int array = 0; array < 4; ++array) {
        for (int i = 0; i < 20; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(i));
        }
    }
    bytes.insert(bytes.end(), 80, 9);  // colours
    bytes.push_back(0xEE);             // what follows the record stays unread
    Incoming in(bytes);
    CameraInfo info;
    info.deserialize(in.packet);
    EXPECT_EQ(info.count, 16);
    EXPECT_STREQ(info.cameras[15].title, "C15");
    EXPECT_EQ(info.cameras[15].status, 15);
    EXPECT_EQ(in.packet.remaining(), 1);

    Bytes presets{4, 3, 20};
    for (int i = 0; i < 20; ++i) {
        std::string label = "P" + std::to_string(i);
        label.resize(16, '\0');
        presets.insert(presets.end(), label.begin(), label.end());
    }
    Incoming list(presets);
    CameraPtzPresetListCommand read;
    read.deserialize(list.packet);
    EXPECT_EQ(read.count, 16);
    EXPECT_STREQ(read.labels[15].data(), "P15");
    EXPECT_EQ(list.packet.remaining(), 0);
}

TEST(LiveRecords, DeclaredEntriesPastThePayloadAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(ByteBuffer&)> read;
    };
    const Case cases[] = {
        {"camera info of 20 with 2 cameras' bytes", Bytes(2 + 2 * 32, 1),
         [](ByteBuffer& b) { CameraInfo().deserialize(b); }},
        {"preset list of 20 with one label", Bytes{4, 1, 20, 'A'},
         [](ByteBuffer& b) { CameraPtzPresetListCommand().deserialize(b); }},
        {"alarm list of 200 with nothing", Bytes{2, 200},
         [](ByteBuffer& b) { AlarmListCommand().deserialize(b); }},
        {"alarm list of 0 without its trailing entry", Bytes{2, 0, 1, 1},
         [](ByteBuffer& b) { AlarmListCommand().deserialize(b); }},
        {"voice data longer than the payload", Bytes{3, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 1, 2},
         [](ByteBuffer& b) { VoiceData().deserialize(b); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        if (std::string(c.what).rfind("camera info", 0) == 0) {
            bytes[0] = 1;
            bytes[1] = 20;
        }
        Incoming in(bytes);
        EXPECT_THROW(c.read(in.packet), ByteBufferException) << c.what;
    }
}

TEST(LiveRecords, OptionalTailOfPtzAvailable) {
    Incoming flagOnly(Bytes{5, 2, 0xFF});
    CameraPtzAvailableInfo info;
    info.deserialize(flagOnly.packet);
    EXPECT_EQ(info.camera, 2);
    EXPECT_TRUE(info.available);
    EXPECT_EQ(info.ptzValueA, -1);
    EXPECT_EQ(info.ptzValueB, -1);

    CameraPtzAvailableInfo full;
    full.camera = 1;
    full.ptzValueA = 7;
    full.ptzValueB = 8;
    std::strcpy(full.ptzText, "speed dome");
    const CameraPtzAvailableInfo back = roundTrip(full);
    EXPECT_EQ(back.ptzValueA, 7);
    EXPECT_EQ(back.ptzValueB, 8);
    EXPECT_STREQ(back.ptzText, "speed dome");
}

TEST(LiveRecords, AlarmListKeepsItsTrailingEntry) {
    AlarmListCommand list;
    list.count = 2;
    list.entries[0].alarm = 1;
    list.entries[0].on = true;
    list.entries[1].alarm = 2;
    std::strcpy(list.entries[1].name, "door");
    list.trailing.alarm = 9;
    const AlarmListCommand back = roundTrip(list);
    EXPECT_EQ(back.count, 2);
    EXPECT_TRUE(back.entries[0].on);
    EXPECT_STREQ(back.entries[1].name, "door");
    EXPECT_EQ(back.trailing.alarm, 9);
}

TEST(LiveRecords, VoiceRecords) {
    VoiceReadyCommand ready;
    ready.codec = 2;
    ready.rateIndex = 6;
    ready.value = 320;
    std::memcpy(ready.codecInfo.data(), "HiSi3511", 8);
    const VoiceReadyCommand back = roundTrip(ready);
    EXPECT_EQ(back.codec, 2);
    EXPECT_EQ(back.sampleRate(), 44100);
    EXPECT_EQ(back.value, 320u);
    EXPECT_EQ(std::memcmp(back.codecInfo.data(), "HiSi3511", 8), 0);
    VoiceReadyCommand odd;
    odd.rateIndex = 9;
    EXPECT_EQ(odd.sampleRate(), 8000);

    Incoming unknownCodec(
        Bytes{4, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    VoiceReadyCommand read;
    read.deserialize(unknownCodec.packet);
    EXPECT_EQ(read.codec, 0);

    const Bytes coded = {1, 2, 3};
    VoiceData data;
    data.data = coded.data();
    data.length = 3;
    Incoming in(serialized(data));
    VoiceData dataBack;
    dataBack.deserialize(in.packet);
    ASSERT_EQ(dataBack.length, 3);
    EXPECT_EQ(std::memcmp(dataBack.data, coded.data(), 3), 0);
}

TEST(LiveRecords, EventsAndFactories) {
    EventInfo events;
    events.motion.first = 3;
    events.motion.mask = foundation::BitMask32(0x11);
    events.sensor.mask = foundation::BitMask32(0x22);
    events.system.flags[7] = true;
    const EventInfo back = roundTrip(events);
    EXPECT_EQ(back.motion.first, 3);
    EXPECT_EQ(back.motion.mask.value(), 0x11u);
    EXPECT_EQ(back.sensor.mask.value(), 0x22u);
    EXPECT_TRUE(back.system.flags[7]);
    EXPECT_EQ(makeCameraInfo(8), nullptr);
    EXPECT_EQ(makeEventInfo(9), nullptr);
    EXPECT_EQ(makeCameraInfo(4)->subtype(), 4);
    EXPECT_EQ(makeEventInfo(3)->subtype(), 3);
    EXPECT_EQ(makeVoiceCommand(2)->subtype(), 2);
    EXPECT_EQ(makeAlarmCommand(3), nullptr);
}

}  // namespace
}  // namespace network
