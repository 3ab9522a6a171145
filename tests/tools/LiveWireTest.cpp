/*
 * Checks that the live-link writers and readers agree on the byte layout of each record they
 * exchange. The writer cases pair a call with a Python expression for the same packet; one test
 * has all the expressions evaluated in one batch and compares the results by index. The reader
 * tests feed hand-built payloads through ClientPacket, so a mistake shared by a writer and its
 * reader can't hide there. Round trips then run both sides together, and the last test passes
 * truncated or mislabelled records that must end in WireException.
 */
#include "tools/recsim/LiveWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Hex.h"
#include "tests/tools/PythonOracle.h"
#include "tools/recsim/LiveFrames.h"
#include "tools/recsim/RecorderWire.h"

namespace recsim {
namespace {

using network::Packet;
using Bytes = std::vector<std::uint8_t>;
using testsupport::toHex;

// Copies from offset 0 up to the limit, so the 8-byte header and the padding after the payload are
// compared as well as the fields.
Bytes sent(const Packet& packet) {
    return Bytes(packet.data(), packet.data() + packet.limit());
}

// The name only labels a failed comparison. The write function gets a packet nothing has been
// written to, and must leave one finished record in it.
struct WriterCase {
    std::string name;
    std::function<void(Packet&)> write;
    std::string python;  // the whole packet
};

// Neighbouring fields get different values, and the two cameras differ in each field set on both,
// so swapped fields or cameras change the bytes. The second camera leaves its three PTZ extras at
// their defaults, which the wire must show as zeros and an empty text.
std::vector<CameraEntry> twoCameras() {
    CameraEntry first;
    first.title = "CAM1";
    first.status = 1;
    first.covert = 2;
    first.ptz = true;
    first.audio = false;
    first.color = {1, 2, 3, 4};
    first.ptzA = 0x01020304;
    first.ptzB = 9600;
    first.ptzText = "PELCO-D";
    CameraEntry second;
    second.title = "a title of exactly thirty-two b.";  // 32 bytes: no terminator on the wire
    second.status = -1;
    second.covert = 3;
    second.ptz = false;
    second.audio = true;
    second.color = {250, 0, 128, 7};
    return {first, second};
}

// The python form of twoCameras' arrays.
const std::string kTwoCamerasCore =
    "bytes([1, 2]) + fixed('CAM1', 32) + fixed('a title of exactly thirty-two b.', 32)"
    " + struct.pack('>bb', 1, -1) + struct.pack('>bb', 2, 3) + T + F + F + T + bytes([1, 2, 3, 4, 250, 0, "
    "128, 7])";
// The record goes field by field, not camera by camera: both A values, then both B values, then
// both texts. The core above follows the same rule, so its T + F + F + T is ptz for both cameras
// and then audio for both. The extras are a separate string because they follow the complete core,
// which lets the case without extras use the core alone.
const std::string kTwoCamerasExtras =
    " + struct.pack('>II', 0x01020304, 0) + struct.pack('>II', 9600, 0) + fixed('PELCO-D', 32) + fixed('', "
    "32)";

// Builds the table in a fixed order that the comparing test relies on, since results are matched
// to cases by position. A new case needs only an entry here, with a Python expression that spells
// out the layout independently of the C++ constants.
std::vector<WriterCase> writerCases() {
    std::vector<WriterCase> cases;
    cases.push_back({"CameraInfoWithExtras", [](Packet& p) { writeCameraInfo(p, twoCameras(), true); },
                     "pkt(258, " + kTwoCamerasCore + kTwoCamerasExtras + ")"});
    cases.push_back({"CameraInfoWithoutExtras", [](Packet& p) { writeCameraInfo(p, twoCameras(), false); },
                     "pkt(258, " + kTwoCamerasCore + ")"});
    // Extras are asked for, but with no cameras every array is empty, so only subtype 1 and the
    // count 0 remain.
    cases.push_back(
        {"CameraInfoOfNoCamera", [](Packet& p) { writeCameraInfo(p, {}, true); }, "pkt(258, bytes([1, 0]))"});
    // The 40 digits are cut to the 32-byte field, which leaves no room for a terminator.
    cases.push_back({"CameraTitleCutAt32Bytes",
                     [](Packet& p) { writeCameraTitle(p, 3, "0123456789012345678901234567890123456789"); },
                     "pkt(258, bytes([2, 3]) + b'01234567890123456789012345678901')"});
    cases.push_back(
        {"CameraStatus", [](Packet& p) { writeCameraStatus(p, 15, 3); }, "pkt(258, bytes([3, 15, 3]))"});
    // The value is a signed byte, so -2 travels as 0xFE.
    cases.push_back({"CameraCovertNegative", [](Packet& p) { writeCameraCovert(p, 0, -2); },
                     "pkt(258, bytes([4, 0]) + struct.pack('>b', -2))"});
    cases.push_back({"PtzAvailableFlagOnly",
                     [](Packet& p) {
                         // With neither optional value set the record ends after the flag: three
                         // bytes of content, with no zeros standing in for the absent values.
                         writeCameraPtzAvailable(p, {2, true, {}, {}, ""});
                     },
                     "pkt(258, bytes([5, 2]) + T)"});
    cases.push_back({"PtzAvailableWithValueA",
                     [](Packet& p) {
                         // Value B is absent, so the text is dropped even though one is given; the
                         // record ends after the four bytes of value A.
                         writeCameraPtzAvailable(p, {2, false, 7u, {}, "ignored"});
                     },
                     "pkt(258, bytes([5, 2]) + F + struct.pack('>I', 7))"});
    cases.push_back(
        {"PtzAvailableWithAll",
         [](Packet& p) {
             // Both values are present, so the 32-byte text follows them. 0xFFFFFFFF checks that
             // value B keeps its full unsigned range.
             writeCameraPtzAvailable(p, {2, true, 7u, 0xFFFFFFFFu, "PELCO-P"});
         },
         "pkt(258, bytes([5, 2]) + T + struct.pack('>II', 7, 0xFFFFFFFF) + fixed('PELCO-P', 32))"});
    cases.push_back({"AudioAvailable", [](Packet& p) { writeCameraAudioAvailable(p, 1, true); },
                     "pkt(258, bytes([6, 1]) + T)"});
    cases.push_back({"Color",
                     [](Packet& p) {
                         writeCameraColor(p, 9, {10, 20, 30, 40});
                     },
                     "pkt(258, bytes([7, 9, 10, 20, 30, 40]))"});
    // The raw writer puts the subtype byte in front of the bytes it is given and adds no structure
    // of its own.
    cases.push_back({"CameraSubtype8", [](Packet& p) { writeSubtypeBytes(p, kTypeCamera, 8, Bytes(4, 0)); },
                     "pkt(258, bytes([8, 0, 0, 0, 0]))"});
    cases.push_back({"EventInfoIs37Bytes",
                     [](Packet& p) {
                         // Each inner record keeps its own subtype byte, 2 to 5, after the outer
                         // 1. That gives 1 + 3 * (1 + 8) + (1 + 8) = 37 bytes. The motion mask has
                         // its top bit set, so a signed conversion that lost it would show.
                         EventInfoRecord record;
                         record.motion = {1, 2, 3, 4, 0x80000001};
                         record.sensor = {5, 0, 0, 0, 0x10};
                         record.textIn = {0, 0, 0, 9, 0};
                         record.system = {true, false, false, false, false, false, false, true};
                         writeEventInfo(p, record);
                     },
                     "pkt(262, bytes([1, 2]) + struct.pack('>BBBBI', 1, 2, 3, 4, 0x80000001)"
                     " + bytes([3]) + struct.pack('>BBBBI', 5, 0, 0, 0, 0x10)"
                     " + bytes([4]) + struct.pack('>BBBBI', 0, 0, 0, 9, 0)"
                     " + bytes([5]) + T + F * 6 + T)"});
    cases.push_back({"MotionEvent",
                     [](Packet& p) {
                         writeEventBits(p, kMotionEvent, {1, 0, 0, 0, 1u << 3});
                     },
                     "pkt(262, bytes([2]) + struct.pack('>BBBBI', 1, 0, 0, 0, 8))"});
    cases.push_back({"SensorEvent",
                     [](Packet& p) {
                         writeEventBits(p, kSensorEvent, {2, 0, 0, 0, 3});
                     },
                     "pkt(262, bytes([3]) + struct.pack('>BBBBI', 2, 0, 0, 0, 3))"});
    cases.push_back({"TextInEvent",
                     [](Packet& p) {
                         // An event with nothing set still carries all eight bytes; it is not
                         // shortened to its subtype.
                         writeEventBits(p, kTextInEvent, {0, 0, 0, 0, 0});
                     },
                     "pkt(262, bytes([4]) + bytes(8))"});
    cases.push_back({"SystemEvent",
                     [](Packet& p) {
                         // Only two of the eight flags are listed; the rest are initialised to
                         // false, which is the F * 6 of the expected bytes.
                         writeSystemEvent(p, {false, true});
                     },
                     "pkt(262, bytes([5]) + F + T + F * 6)"});
    cases.push_back({"EventSubtype9", [](Packet& p) { writeSubtypeBytes(p, kTypeEvent, 9, Bytes(8, 0)); },
                     "pkt(262, bytes([9]) + bytes(8))"});
    cases.push_back({"PresetListOfTwo",
                     [](Packet& p) {
                         // The second label has 17 characters and loses its last one to the
                         // 16-byte field, while HOME is filled up with zeros.
                         const std::vector<std::string> labels{"HOME", "sixteen-bytes-xyz"};
                         writePresetList(p, 4, 2, labels);
                     },
                     "pkt(260, bytes([4, 4, 2]) + fixed('HOME', 16) + b'sixteen-bytes-xy')"});
    // A count of -1 is sent as 0xFF with no labels behind it. The count is therefore passed on as
    // given, not derived from the number of labels.
    cases.push_back({"PresetListCountMinusOne", [](Packet& p) { writePresetList(p, 0, -1, {}); },
                     "pkt(260, bytes([4, 0, 0xFF]))"});
    cases.push_back({"Alarm",
                     [](Packet& p) {
                         writeAlarm(p, {3, false, true, true, "ALARM4"});
                     },
                     "pkt(263, bytes([1, 3]) + F + T + T + fixed('ALARM4', 32))"});
    // The count is 0, yet a full 37-byte entry with its own subtype byte 1 follows. A reader must
    // expect count + 1 entries.
    cases.push_back({"AlarmListOfNoneKeepsItsTrailingEntry",
                     [](Packet& p) { writeAlarmList(p, {}, AlarmEntry{}); },
                     "pkt(263, bytes([2, 0, 1, 0]) + F * 3 + fixed('', 32))"});
    cases.push_back({"AlarmListOfTwo",
                     [](Packet& p) {
                         // The count says 2 although three entries are written: the trailing one
                         // is not included in it.
                         const std::vector<AlarmEntry> entries{{0, false, true, false, "A"},
                                                               {1, true, false, false, "B"}};
                         writeAlarmList(p, entries, {255, false, false, true, "END"});
                     },
                     "pkt(263, bytes([2, 2]) + bytes([1, 0]) + F + T + F + fixed('A', 32)"
                     " + bytes([1, 1]) + T + F + F + fixed('B', 32)"
                     " + bytes([1, 255]) + F + F + T + fixed('END', 32))"});
    cases.push_back({"VoiceReady",
                     [](Packet& p) {
                         // The codec info is five four-character codes run together, 20 bytes with
                         // no separator or terminator.
                         VoiceReadyRecord record;
                         record.codec = 1;
                         record.rateIndex = 0;
                         record.third = 5;
                         record.fourth = 6;
                         record.value = 320;
                         record.codecInfo = codecInfo("HiSi", "3511", "apcm", "16kb", "1.00");
                         writeVoiceReady(p, record);
                     },
                     "pkt(268, bytes([4, 1, 0, 5, 6]) + struct.pack('>I', 320) + b'HiSi3511apcm16kb1.00')"});
    cases.push_back({"VoiceStopped",
                     [](Packet& p) {
                         writeVoiceStopped(p, {20, {1, 2, 3}});
                     },
                     "pkt(268, bytes([5, 20, 1, 2, 3]))"});
    cases.push_back({"FrameHeaderAndPayload",
                     [](Packet& p) {
                         // The fixed part has no subtype byte and takes 24 + 8 + 24 + 8 = 64
                         // bytes. The date fills seven bytes and a zero makes it eight. dataLength
                         // and extensionLength are set here by hand to match the 3 and 2 bytes
                         // handed to writeFrame, because they tell where the picture data ends and
                         // the extension area begins.
                         FrameHeader header;
                         header.kind = 1;
                         header.frameType = 7;
                         header.auxiliary = 0xA1B2C3D4;
                         header.channelMask = 1u << 31;
                         header.dataLength = 3;
                         header.id = -2;
                         header.dateTime = {2024, 2, 29, 23, 59, 58};
                         header.width = 704;
                         header.height = 480;
                         header.timescale = 90000;
                         header.timestamp = 0x0102030405060708;
                         header.secondMask = 0x0F;
                         header.extensionLength = 2;
                         const Bytes data{9, 8, 7};
                         const Bytes area{0xFF, 0xFF};
                         writeFrame(p, header, {data, area});
                     },
                     "pkt(257, struct.pack('>hHIIIq', 1, 7, 0xA1B2C3D4, 1 << 31, 3, -2)"
                     " + struct.pack('>HBBBBBB', 2024, 2, 29, 23, 59, 58, 0)"
                     " + struct.pack('>HHIqII', 704, 480, 90000, 0x0102030405060708, 15, 2) + bytes(8)"
                     " + bytes([9, 8, 7, 0xFF, 0xFF]))"});
    // The client's records, which the simulator writes only to check a client's reader.
    cases.push_back({"VideoMask", [](Packet& p) { writeVideoMask(p, 0x80000001); },
                     "pkt(259, struct.pack('>I', 0x80000001))"});
    cases.push_back({"AudioMask", [](Packet& p) { writeAudioMask(p, 5); }, "pkt(267, struct.pack('>I', 5))"});
    cases.push_back({"PtzCommand",
                     [](Packet& p) {
                         // The command byte is 255 to cover the top of its unsigned range.
                         writePtzCommand(p, {1, 255, 2, 0});
                     },
                     "pkt(260, bytes([1, 1, 255, 2, 0]))"});
    cases.push_back({"PresetStoreIs20Bytes",
                     [](Packet& p) {
                         // Operation 1 carries a label, so the record is 4 + 16 = 20 bytes,
                         // already a multiple of four and not padded.
                         writePresetCommand(p, {3, 1, 9, "DOOR"});
                     },
                     "pkt(260, bytes([3, 3, 1, 9]) + fixed('DOOR', 16))"});
    cases.push_back({"PresetMoveIs4Bytes",
                     [](Packet& p) {
                         // Operation 2 has no label on the wire, so the one given here must leave
                         // no trace.
                         writePresetCommand(p, {3, 2, 9, "ignored"});
                     },
                     "pkt(260, bytes([3, 3, 2, 9]))"});
    cases.push_back({"PresetOperation0CarriesAnEmptyLabel",
                     [](Packet& p) {
                         // Operation 0 is sized like a store: the label field is sent even when no
                         // label is set, as 16 zero bytes.
                         writePresetCommand(p, {0, 0, 1, {}});
                     },
                     "pkt(260, bytes([3, 0, 0, 1]) + bytes(16))"});
    cases.push_back({"VoiceInitiation",
                     [](Packet& p) {
                         writeVoiceCommand(p, {kVoiceInitiation, 0, {}, {}});
                     },
                     "pkt(268, bytes([1]))"});
    cases.push_back({"VoiceFinish",
                     [](Packet& p) {
                         writeVoiceCommand(p, {kVoiceFinish, 0, {}, {}});
                     },
                     "pkt(268, bytes([2]))"});
    cases.push_back({"VoiceDataOf320BytesIs329",
                     [](Packet& p) {
                         // The 0 passed as length does not reach the wire; the writer takes 320
                         // from the data. The record is 1 + 2 + 6 + 320 = 329 bytes: kind, length,
                         // reserved bytes and data.
                         writeVoiceCommand(p, {kVoiceData, 0, {}, Bytes(320, 0x5A)});
                     },
                     "pkt(268, bytes([3]) + struct.pack('>H', 320) + bytes(6) + b'\\x5a' * 320)"});
    return cases;
}

TEST(LiveWire, WritersMatchPythonStructLayouts) {
    const auto cases = writerCases();
    std::vector<std::string> expressions;
    for (const WriterCase& c : cases) {
        expressions.push_back(c.python);
    }
    // One call evaluates all the expressions, and its results come back in the order they were
    // added.
    const auto expected = testing::pythonBytes(expressions);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new packet for each case keeps bytes of an earlier, longer record out of the
        // comparison.
        Packet packet;
        cases[i].write(packet);
        // Compared as hex text so that a mismatch prints readable bytes beside the name of the
        // case.
        EXPECT_EQ(toHex(sent(packet)), toHex(expected[i])) << cases[i].name;
    }
}

// One packet is used for all four records, so this also shows that a writer starts over: the
// second length is 40 again, not 80.
TEST(LiveWire, RecordSizesAreTheOnesTheLayoutGives) {
    Packet packet;
    writeEventInfo(packet, EventInfoRecord{});
    EXPECT_EQ(packet.payloadLength(), 40);  // 37 bytes, padded
    // The limit counts the 8-byte header, which payloadLength leaves out.
    EXPECT_EQ(packet.limit(), 8 + 40);
    writeAlarmList(packet, {}, AlarmEntry{});
    EXPECT_EQ(packet.payloadLength(), 40);  // subtype, count 0, the trailing entry's 37 bytes, padded
    const std::vector<CameraEntry> four(4);
    writeCameraInfo(packet, four, false);
    // Each camera takes 40 bytes, so the content is 2 + 160 = 162, and two bytes of padding bring
    // it to 164, the next multiple of four.
    EXPECT_EQ(packet.payloadLength(), 2 + 4 * (32 + 1 + 1 + 1 + 1 + 4) + 2);  // padded
    writeCameraInfo(packet, four, true);
    // The extras add 4 + 4 + 32 bytes, which makes 80 for each camera: 2 + 320 = 322, padded to
    // 324.
    EXPECT_EQ(packet.payloadLength(), 2 + 4 * (32 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 32) + 2);
}

// Builds the same four items in both byte orders. The item headers and the words follow the chosen
// order, while text and codec codes are plain bytes and stay the same.
TEST(LiveWire, ExtensionAreaCarriesItsOwnByteOrder) {
    for (const bool big : {false, true}) {
        ExtensionArea area(big ? ExtensionArea::Order::kBig : ExtensionArea::Order::kLittle);
        // The text is stored with its terminator and the length counts it, so CAM1 has length 5.
        // No padding follows, and the next item starts at an odd offset.
        area.addText(kItemTitle, "CAM1");
        area.add(kItemCodecInfo, videoCodecInfo(false));
        area.addWords(kItemSendTime, {7, 0x00000001, 0x80000000});
        // The declared length 0x1234 is written as it is, though only two bytes follow. This is
        // how an item with a wrong length can be produced on purpose.
        area.addDeclared(kItemText, 0x1234, Bytes{1, 2});
        const char order = big ? '>' : '<';
        // The mark reads the same in either byte order, so a reader can interpret it before it
        // knows the order of the rest.
        const std::string mark = big ? "0" : "0xFFFF";
        const std::string expression = std::string("struct.pack('") + order + "HH', " + mark + ", 4)" +
                                       " + struct.pack('" + order + "HH', 1, 5) + b'CAM1\\0'" +
                                       " + struct.pack('" + order + "HH', 2, 20) + b'T.I.816xh264base1.00'" +
                                       " + struct.pack('" + order + "HHIII', 7, 12, 7, 1, 0x80000000)" +
                                       " + struct.pack('" + order + "HH', 8, 0x1234) + bytes([1, 2])";
        const auto expected = testing::pythonBytes({expression});
        const Bytes got(area.bytes().begin(), area.bytes().end());
        EXPECT_EQ(toHex(got), toHex(expected[0])) << (big ? "big-endian" : "little-endian");
        EXPECT_EQ(area.count(), 4);
    }
}

// The table is a four-byte count followed by one four-byte size for each slice, so 0x01020304
// appears as 04030201.
TEST(LiveWire, SliceTableIsLittleEndianWhateverTheArea) {
    Bytes table;
    const std::vector<std::uint32_t> sizes{0x01020304, 16};
    appendSliceTable(table, sizes);
    EXPECT_EQ(toHex(table),
              "02000000"
              "04030201"
              "10000000");
    // appendSliceTable adds to whatever the vector holds, so it must be emptied before the next
    // check. An empty list still writes its count of zero.
    table.clear();
    appendSliceTable(table, {});
    EXPECT_EQ(toHex(table), "00000000");
}

TEST(LiveWire, CodecCodesArePaddedWithSpaces) {
    // Each code gets exactly four characters: aac gains one space, the empty code becomes four,
    // and 1.00x loses its x. That is why five spaces stand in a row.
    const auto info = codecInfo("T.I.", "816x", "aac", "", "1.00x");
    EXPECT_EQ(std::string(info.begin(), info.end()), "T.I.816xaac     1.00");
}

// A client's record framed as its builder leaves it: header at 0, limit at the end.
struct ClientPacket : Packet {
    // With pad left on, the payload is filled to a multiple of four. Pass false when a test needs
    // a short payload to stay short, since padding would otherwise supply the lacking bytes.
    ClientPacket(std::uint16_t type, const Bytes& payload, bool pad = true) {
        begin(type);
        put(payload.data(), static_cast<int>(payload.size()));
        finish(pad);
    }
};

// A mask is exactly four payload bytes, most significant first, under the right packet type;
// shorter and longer payloads are both refused.
TEST(LiveWire, ReadsTheClientsMasks) {
    ClientPacket video(kTypeVideoMask, {0x80, 0x00, 0x00, 0x05});
    EXPECT_EQ(readVideoMask(video), 0x80000005u);
    ClientPacket audio(kTypeAudioMask, {0, 0, 0, 0});
    EXPECT_EQ(readAudioMask(audio), 0u);
    ClientPacket wrongType(kTypeAudioMask, {0, 0, 0, 1});
    EXPECT_THROW(readVideoMask(wrongType), WireException);
    // Padding must be off here: it would turn the two bytes into a four-byte payload, which has
    // the size of a valid mask.
    ClientPacket shortMask(kTypeVideoMask, {0, 1}, false);
    EXPECT_THROW(readVideoMask(shortMask), WireException);
    ClientPacket longMask(kTypeVideoMask, {0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_THROW(readVideoMask(longMask), WireException);
}

TEST(LiveWire, ReadsPtzAndPresetCommands) {
    // Five bytes padded to eight, so the reader has to accept padding behind the record.
    ClientPacket ptz(kTypePtz, {1, 3, 8, 1, 0});
    const PtzCommand command = readPtzCommand(ptz);
    EXPECT_EQ(command.camera, 3);
    EXPECT_EQ(command.command, 8);
    EXPECT_EQ(command.argument, 1);
    EXPECT_EQ(command.fourth, 0);

    Bytes store{3, 2, 1, 5};
    const std::string label = "GATE";
    store.insert(store.end(), label.begin(), label.end());
    // Zeros fill the label up to its 16 bytes. The reader has to drop them again, as the
    // comparison with GATE shows.
    store.resize(4 + 16, 0);
    ClientPacket stored(kTypePtz, store);
    EXPECT_EQ(stored.payloadLength(), 20);
    const PresetCommand storeCommand = readPresetCommand(stored);
    EXPECT_EQ(storeCommand.camera, 2);
    EXPECT_EQ(storeCommand.operation, 1);
    EXPECT_EQ(storeCommand.preset, 5);
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(storeCommand.label);
    EXPECT_EQ(*storeCommand.label, "GATE");

    ClientPacket move(kTypePtz, {3, 2, 2, 5});
    EXPECT_EQ(move.payloadLength(), 4);
    const PresetCommand moveCommand = readPresetCommand(move);
    EXPECT_EQ(moveCommand.operation, 2);
    EXPECT_FALSE(moveCommand.label);

    // A store without its label, and a move that carries one.
    ClientPacket cut(kTypePtz, {3, 2, 1, 5});
    EXPECT_THROW(readPresetCommand(cut), WireException);
    Bytes moveWithLabel{3, 2, 2, 5};
    // 20 bytes would be right for a store, but operation 2 allows no label. The length is checked
    // against the operation, so neither form passes for the other.
    moveWithLabel.resize(20, 'x');
    ClientPacket extra(kTypePtz, moveWithLabel);
    EXPECT_THROW(readPresetCommand(extra), WireException);
    ClientPacket wrongSubtype(kTypePtz, {1, 3, 8, 1, 0});
    EXPECT_THROW(readPresetCommand(wrongSubtype), WireException);
}

TEST(LiveWire, ReadsAlarmCommandsWithAFullTitle) {
    // The middle flag is 0xFF and is read as true, so a flag byte does not have to be exactly 1.
    Bytes payload{1, 2, 0, 0xFF, 0};
    const std::string name(32, 'N');  // no terminator on the wire
    payload.insert(payload.end(), name.begin(), name.end());
    ClientPacket packet(kTypeAlarm, payload);
    const AlarmEntry entry = readAlarmCommand(packet);
    EXPECT_EQ(entry.alarm, 2);
    EXPECT_FALSE(entry.first);
    EXPECT_TRUE(entry.on);
    EXPECT_FALSE(entry.third);
    EXPECT_EQ(entry.name, name);
    // One byte less leaves 36, already a multiple of four, so padding does not fill the gap and
    // the name really is too short.
    ClientPacket cut(kTypeAlarm, Bytes(payload.begin(), payload.end() - 1));
    EXPECT_THROW(readAlarmCommand(cut), WireException);
}

// A data record must announce as many bytes as it carries, apart from padding. The two broken
// copies change one length byte each and leave the data as it was.
TEST(LiveWire, ReadsVoiceCommandsAndChecksTheDataLength) {
    ClientPacket initiation(kTypeVoice, {1});
    EXPECT_EQ(readVoiceCommand(initiation).kind, kVoiceInitiation);
    ClientPacket finish(kTypeVoice, {2});
    EXPECT_EQ(readVoiceCommand(finish).kind, kVoiceFinish);

    // 0x01, 0x40 is 320 with the high byte first; six reserved bytes follow before the data.
    Bytes data{3, 0x01, 0x40, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 320; ++i) {
        data.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(data.size(), 329u);
    ClientPacket voice(kTypeVoice, data);
    const VoiceCommand command = readVoiceCommand(voice);
    EXPECT_EQ(command.kind, kVoiceData);
    EXPECT_EQ(command.length, 320);
    ASSERT_EQ(command.data.size(), 320u);
    // The fill value wraps at 256, so the last byte is 319 - 256 = 63. Checking it shows that the
    // data is read right to its end.
    EXPECT_EQ(command.data[319], 319 & 0xFF);

    Bytes past = data;
    past[1] = 0x02;  // 576 bytes announced, 320 present
    ClientPacket tooLong(kTypeVoice, past);
    EXPECT_THROW(readVoiceCommand(tooLong), WireException);
    Bytes shortened = data;
    // The 64 bytes left over are far more than the three that padding can add, so they can't be
    // taken for it.
    shortened[2] = 0x00;  // 256 announced, 64 more bytes behind it
    ClientPacket tooShort(kTypeVoice, shortened);
    EXPECT_THROW(readVoiceCommand(tooShort), WireException);
    // Kind 4 is the recorder's own ready record, which this reader of client commands does not
    // accept.
    ClientPacket recorderKind(kTypeVoice, {4, 0, 0, 0});
    EXPECT_THROW(readVoiceCommand(recorderKind), WireException);
}

TEST(LiveWire, ReadersRefuseAHeaderThatPromisesMoreThanThePacket) {
    ClientPacket packet(kTypeVideoMask, {0, 0, 0, 1});
    // Overwrites the length field at offset 4 after the packet was finished; the limit stays where
    // it was, so header and contents disagree.
    packet.putInt(4, 8);  // announces 8 payload bytes, the packet holds 4
    EXPECT_THROW(readVideoMask(packet), WireException);
    // With no payload there is not even a subtype byte to look at, so the peek has to throw as
    // well.
    ClientPacket empty(kTypeVoice, {});
    EXPECT_THROW(peekSubtype(empty), WireException);
    EXPECT_THROW(readVoiceCommand(empty), WireException);
}

// Everything a writer puts in, its reader gives back.
TEST(LiveWire, RecorderRecordsReadBackWhatWasWritten) {
    Packet packet;
    // Nothing in the record says whether the extras are there, so the reader has to tell from how
    // much payload is left. The shorter form goes second into the same packet, where leftovers of
    // the longer one must not count.
    for (const bool extras : {true, false}) {
        writeCameraInfo(packet, twoCameras(), extras);
        const CameraInfoRecord info = readCameraInfo(packet);
        EXPECT_EQ(info.withExtras, extras);
        ASSERT_EQ(info.cameras.size(), 2u);
        // The second camera has the harder values: a title without a terminator and a negative
        // status.
        const CameraEntry& second = info.cameras[1];
        EXPECT_EQ(second.title, "a title of exactly thirty-two b.");
        EXPECT_EQ(second.status, -1);
        EXPECT_EQ(second.covert, 3);
        EXPECT_FALSE(second.ptz);
        EXPECT_TRUE(second.audio);
        EXPECT_EQ(second.color, (std::array<std::uint8_t, 4>{250, 0, 128, 7}));
        EXPECT_EQ(info.cameras[0].ptzA, extras ? 0x01020304u : 0u);
        EXPECT_EQ(info.cameras[0].ptzText, extras ? "PELCO-D" : "");
    }
    writeCameraTitle(packet, 3, "GATE");
    EXPECT_EQ(readCameraTitle(packet).title, "GATE");
    writeCameraStatus(packet, 4, 3);
    EXPECT_EQ(readCameraStatus(packet).value, 3);
    writeCameraCovert(packet, 5, -2);
    EXPECT_EQ(readCameraCovert(packet).camera, 5);
    // These are the three lengths the record can have. The first two end off a four-byte boundary,
    // so the reader must not take their padding for a value.
    for (const auto& record :
         {CameraPtzAvailable{1, true, {}, {}, ""}, CameraPtzAvailable{1, false, 7u, {}, ""},
          CameraPtzAvailable{1, true, 7u, 8u, "PELCO-P"}}) {
        writeCameraPtzAvailable(packet, record);
        const CameraPtzAvailable back = readCameraPtzAvailable(packet);
        EXPECT_EQ(back.available, record.available);
        EXPECT_EQ(back.valueA, record.valueA);
        EXPECT_EQ(back.valueB, record.valueB);
        EXPECT_EQ(back.text, record.text);
    }
    writeCameraAudioAvailable(packet, 2, true);
    EXPECT_TRUE(readCameraAudioAvailable(packet).value);
    writeCameraColor(packet, 2, {1, 2, 3, 4});
    EXPECT_EQ(readCameraColor(packet).color, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));

    // One field is set in each of three inner records and the rest stay zero, so a reader that is
    // off by a byte finds a wrong value.
    EventInfoRecord events;
    events.motion.mask = 5;
    events.textIn.count = 2;
    events.system[6] = true;
    writeEventInfo(packet, events);
    const EventInfoRecord eventsBack = readEventInfo(packet);
    EXPECT_EQ(eventsBack.motion.mask, 5u);
    EXPECT_EQ(eventsBack.textIn.count, 2);
    EXPECT_TRUE(eventsBack.system[6]);
    writeEventBits(packet, kSensorEvent, {1, 2, 3, 4, 9});
    EXPECT_EQ(readEventBits(packet, kSensorEvent).fourth, 4);
    writeSystemEvent(packet, {true});
    EXPECT_TRUE(readSystemEvent(packet)[0]);

    const std::vector<std::string> labels{"A", "B", "C"};
    writePresetList(packet, 6, 3, labels);
    const PresetList list = readPresetList(packet);
    EXPECT_EQ(list.camera, 6);
    EXPECT_EQ(list.labels, labels);
    // The count -1 must come back as an empty list, not as 255 labels.
    writePresetList(packet, 6, -1, {});
    EXPECT_TRUE(readPresetList(packet).labels.empty());

    const std::vector<AlarmEntry> entries{{0, false, true, false, "A"}, {1, true, false, true, "B"}};
    // The trailing entry has its own alarm number and name, so it can't be confused with the two
    // counted entries when read back.
    writeAlarmList(packet, entries, {9, false, false, false, "T"});
    const AlarmList alarms = readAlarmList(packet);
    ASSERT_EQ(alarms.entries.size(), 2u);
    EXPECT_TRUE(alarms.entries[0].on);
    EXPECT_TRUE(alarms.entries[1].third);
    EXPECT_EQ(alarms.trailing.alarm, 9);
    EXPECT_EQ(alarms.trailing.name, "T");
    // The recorder's alarm record and the client's alarm command share one layout, so the command
    // reader serves for both.
    writeAlarm(packet, {2, true, true, true, "X"});
    EXPECT_EQ(readAlarmCommand(packet).name, "X");

    VoiceReadyRecord ready;
    ready.rateIndex = 7;
    ready.value = 640;
    ready.codecInfo = codecInfo("HiSi", "3511", "apcm", "16kb", "1.00");
    writeVoiceReady(packet, ready);
    const VoiceReadyRecord readyBack = readVoiceReady(packet);
    EXPECT_EQ(readyBack.rateIndex, 7);
    EXPECT_EQ(readyBack.value, 640u);
    EXPECT_EQ(readyBack.codecInfo, ready.codecInfo);
    writeVoiceStopped(packet, {22, {1, 2, 3}});
    EXPECT_EQ(readVoiceStopped(packet).reason, 22);
}

TEST(LiveWire, ClientRecordsReadBackWhatWasWritten) {
    Packet packet;
    writePtzCommand(packet, {1, 13, 2, 0});
    EXPECT_EQ(readPtzCommand(packet).command, 13);
    writePresetCommand(packet, {2, 1, 15, "LABEL"});
    // Compares the optional itself, so a missing label fails the check without being dereferenced.
    EXPECT_EQ(readPresetCommand(packet).label, "LABEL");
    // The length is given as 0 and must come back as 7, the size of the data.
    writeVoiceCommand(packet, {kVoiceData, 0, {1, 2, 3, 4, 5, 6}, Bytes(7, 1)});
    const VoiceCommand voice = readVoiceCommand(packet);
    EXPECT_EQ(voice.length, 7);
    EXPECT_EQ(voice.reserved, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    writeVideoMask(packet, 0xFFFF);
    EXPECT_EQ(readVideoMask(packet), 0xFFFFu);
}

TEST(LiveWire, RecorderRecordReadersRefuseBrokenLayouts) {
    // CameraInfo for 4 cameras whose colours are cut short.
    Bytes cameras{1, 4};
    // 36 bytes a camera cover title, status, covert, ptz and audio. Only 8 of the 16 colour bytes
    // follow, and padding brings the total to 156, still short of the 162 needed.
    cameras.resize(2 + 4 * 36 + 8, 0);
    ClientPacket cut(kTypeCamera, cameras);
    EXPECT_THROW(readCameraInfo(cut), WireException);
    // The PTZ values begin but the texts are missing.
    Bytes partial{1, 1};
    // 40 bytes complete the camera without extras, and 8 more hold its two PTZ values. The payload
    // is then too long for the short form and, lacking the 32-byte text, too short for the long
    // one.
    partial.resize(2 + 40 + 8, 0);
    ClientPacket noTexts(kTypeCamera, partial);
    EXPECT_THROW(readCameraInfo(noTexts), WireException);
    // A preset list that counts more labels than it carries.
    ClientPacket presets(kTypePtz, {4, 0, 2, 'A'});
    // Two labels need 32 bytes and there is one.
    EXPECT_THROW(readPresetList(presets), WireException);
    // An EventInfo whose inner records lack their subtype bytes.
    ClientPacket events(kTypeEvent, Bytes{1, 9, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                          4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0});
    // The motion record's own 2 is left out, so a 9 stands in its place and the later subtype
    // bytes sit one position early.
    EXPECT_THROW(readEventInfo(events), WireException);
    // An alarm list without its trailing entry.
    Bytes alarms{2, 0};
    ClientPacket noTrailing(kTypeAlarm, alarms);
    // Even with a count of 0 the trailing entry is required, so subtype and count alone are not a
    // valid list.
    EXPECT_THROW(readAlarmList(noTrailing), WireException);
    ClientPacket title(kTypeCamera, {2, 1, 'A'});
    EXPECT_THROW(readCameraTitle(title), WireException);
    // Value B is present, so the 32-byte text has to follow; a record that stops after the two
    // values matches none of the three permitted lengths.
    ClientPacket ptz(kTypeCamera, {5, 1, 0xFF, 0, 0, 0, 1, 0, 0, 0, 2});
    EXPECT_THROW(readCameraPtzAvailable(ptz), WireException);
}

}  // namespace
}  // namespace recsim
