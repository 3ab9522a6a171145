// The simulator's playback records: its readers of client requests against hand-written golden
// bytes, its writers against python3's struct, and its switch and option texts.
#include "tools/recsim/PlaybackWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Hex.h"
#include "tests/tools/PythonOracle.h"
#include "tools/recsim/CommandLine.h"
#include "tools/recsim/RecorderWire.h"
#include "tools/recsim/Scenario.h"

namespace recsim {
namespace {

using network::Packet;
using Bytes = std::vector<std::uint8_t>;

using testsupport::fromHex;
using testsupport::toHex;

// Copies from byte 0 to the limit, so the header is part of the result. The writer test relies on
// this, because its python expressions describe whole packets and not payloads.
Bytes sent(const Packet& packet) {
    return Bytes(packet.data(), packet.data() + packet.limit());
}

// A client's packet as the connection hands it over: header at 0, limit at the payload's end.
struct ClientPacket : Packet {
    // With pad on, finish rounds the payload up to a multiple of four: 9 bytes go out as 12, while
    // 36 stay 36. With pad off the payload keeps the length it was given, which lets a test send a
    // size or a tail that padding would alter.
    ClientPacket(std::uint16_t type, const Bytes& payload, bool pad = true) {
        begin(type);
        put(payload.data(), static_cast<int>(payload.size()));
        finish(pad);
    }
};

// The inner braces are the date, followed by hour, minute and second. These values must stay equal
// to the hex texts below, since the reader tests send the hex and compare with these.
const PlaybackDateTime kTen{{2013, 5, 1}, 10, 0, 0};
const PlaybackDateTime kEleven{{2013, 5, 1}, 11, 0, 0};
// 2013-05-01 10:00:00 and 11:00:00 in the playback form.
constexpr const char* kTenHex = "07DD0501 000A0000";
// Eight bytes: 07DD is 2013, 05 and 01 are month and day, 00 is the fixed zero byte, 0B is hour
// 11, and the last two bytes are minute and second.
constexpr const char* kElevenHex = "07DD0501 000B0000";

TEST(PlaybackWire, AcceptsTheClientsGoldenPlayRequest) {
    // {type 1, 10:00 to 11:00, mask 0x5, direction 1, argument 1, option 3}: 36 bytes beginning
    // 00 00 00 01 07 DD 05 01 00 0A 00 00.
    ClientPacket packet(kTypePlay, fromHex(std::string("00000001") + kTenHex + kElevenHex +
                                           "00000005 00000001 00000001 00000003"));
    // One word, two date-times of 8 bytes and four words make 4 + 16 + 16 = 36, so no padding is
    // added. The ASSERT ends the test here if the size is off, before any field is read from a
    // packet of the wrong shape.
    ASSERT_EQ(packet.payloadLength(), 36);
    const PlayRequestRecord request = readPlayRequest(packet);
    EXPECT_EQ(request.type, 1u);
    EXPECT_EQ(request.from, kTen);
    EXPECT_EQ(request.to, kEleven);
    EXPECT_EQ(request.mask, 5u);
    EXPECT_EQ(request.direction, 1u);
    EXPECT_EQ(request.argument, 1u);
    EXPECT_EQ(request.option, 3u);
}

TEST(PlaybackWire, AcceptsTheClientsGoldenCalendarRequests) {
    // A date alone takes four bytes and has no zero byte: 076C 01 01 is 1900-01-01 and 0834 0C 1F
    // is 2100-12-31.
    ClientPacket recording(kTypeRecordingCalendar, fromHex("076C0101 08340C1F"));
    const RecordingCalendarRequest calendar = readRecordingCalendarRequest(recording);
    // The parentheses around the braced value are needed: without them the preprocessor would
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(calendar.from, (PlaybackDate{1900, 1, 1}));
    EXPECT_EQ(calendar.to, (PlaybackDate{2100, 12, 31}));

    // textIn true: 9 bytes sent as 12, the ninth 0xFF.
    ClientPacket events(kTypeEventCalendar, fromHex("076C0101 08340C1F FF"));
    // payloadLength counts the padding, so the reader has to accept three zero bytes after the
    // ninth byte instead of insisting on exactly 9.
    ASSERT_EQ(events.payloadLength(), 12);
    const EventCalendarRequest textIn = readEventCalendarRequest(events);
    EXPECT_TRUE(textIn.textIn);
    EXPECT_EQ(textIn.to, (PlaybackDate{2100, 12, 31}));
    // On the wire a bool is one byte, FF for true and 00 for false. The two dates differ here by
    // their last byte only, 01 against 02.
    ClientPacket eventsOnly(kTypeEventCalendar, fromHex("07DD0501 07DD0502 00"));
    EXPECT_FALSE(readEventCalendarRequest(eventsOnly).textIn);
}

TEST(PlaybackWire, AcceptsTheClientsGoldenTextInListRequest) {
    // Texts "AB" and "": after the date-times and maxItemCount, 00 00 00 02, 00 02 41 42 00,
    // 00 00 00, then the bool.
    ClientPacket packet(kTypeTextInList, fromHex(std::string(kTenHex) + kElevenHex +
                                                 "0000000A 00000002 0002414200 000000 FF"));
    // Each text is a 16-bit length, its characters, and a zero byte that the length leaves out:
    // 0002 41 42 00 is "AB". The payload is 16 + 4 + 4 + 5 + 3 + 1 = 33 bytes, padded to 36, so
    // the bool sits at no aligned offset and can only be found by walking the texts.
    const TextInListRequestRecord request = readTextInListRequest(packet);
    EXPECT_EQ(request.from, kTen);
    EXPECT_EQ(request.maxItemCount, 10u);
    // The empty text keeps its place in the list; dropping it would leave fewer texts than the
    // count of 2 announces.
    EXPECT_EQ(request.texts, (std::vector<std::string>{"AB", ""}));
    EXPECT_TRUE(request.caseSensitive);
}

TEST(PlaybackWire, ReadsEveryOtherRequest) {
    {
        // The mask follows the interval in 514 and comes first in 516.
        ClientPacket timeTable(kTypeTimeTable, fromHex(std::string(kTenHex) + kElevenHex + "0000000F"));
        // This reader and the one for 516 return the same IntervalMaskRequest, so the difference
        // in field order ends here and callers use the fields by name.
        const IntervalMaskRequest table = readTimeTableRequest(timeTable);
        EXPECT_EQ(table.from, kTen);
        EXPECT_EQ(table.to, kEleven);
        EXPECT_EQ(table.mask, 0xFu);
        ClientPacket sections(kTypeSectionList, fromHex(std::string("00000003") + kTenHex + kElevenHex));
        const IntervalMaskRequest list = readSectionListRequest(sections);
        EXPECT_EQ(list.mask, 3u);
        EXPECT_EQ(list.from, kTen);
        EXPECT_EQ(list.to, kEleven);
    }
    {
        ClientPacket packet(kTypeEventList,
                            fromHex(std::string(kTenHex) + kElevenHex + "00000001 00000011 00000019"));
        // The three words after the interval hold different values, 1, 0x11 and 0x19 (25), so a
        // reader that swapped two of them would fail.
        const EventListRequestRecord request = readEventListRequest(packet);
        EXPECT_EQ(request.channelMask, 1u);
        EXPECT_EQ(request.eventMask, 0x11u);
        EXPECT_EQ(request.maxItemCount, 25u);
    }
    // Two packet types share this layout, which is why readContinueRequest is told the type it
    // should expect. The bool takes one byte and the count follows at once at offset 1, so the 5
    // bytes are sent as 8.
    for (const std::uint16_t type : {kTypeEventListContinue, kTypeTextInListContinue}) {
        ClientPacket backward(type, fromHex("00 0000000A"));
        const ContinueRequest request = readContinueRequest(backward, type);
        EXPECT_FALSE(request.forward);
        EXPECT_EQ(request.maxItemCount, 10u);
        ClientPacket forward(type, fromHex("FF 00000005"));
        EXPECT_TRUE(readContinueRequest(forward, type).forward);
    }
    {
        // The position is three 32-bit words; 0x97 is 151.
        ClientPacket pause(kTypePlayStopped, fromHex("00000001 00000097 00000000"));
        EXPECT_EQ(readPauseRequest(pause), (PositionWords{1, 151, 0}));
    }
    {
        // The two 523 forms differ only in their length.
        ClientPacket position(kTypeJumpToPosition, fromHex("00000001 00000097 00000000 0000000100000097"));
        // Three words and a 64-bit time make 12 + 8 = 20 bytes. The event form below adds one mask
        // word and has 24, and that length is what tells the reader whether a mask is there.
        const JumpToPositionRequest toPosition = readJumpToPositionRequest(position);
        EXPECT_EQ(toPosition.position, (PositionWords{1, 151, 0}));
        // The time needs more than 32 bits. A reader that kept only the low word would return
        // 0x97, so this value proves that both halves are read.
        EXPECT_EQ(toPosition.time, 0x100000097u);
        EXPECT_FALSE(toPosition.mask);
        ClientPacket event(kTypeJumpToPosition,
                           fromHex("00000002 00000001 00000002 0000000000000000 00000006"));
        const JumpToPositionRequest toEvent = readJumpToPositionRequest(event);
        EXPECT_EQ(toEvent.position, (PositionWords{2, 1, 2}));
        EXPECT_EQ(toEvent.mask, 6u);
    }
    {
        ClientPacket packet(kTypeJumpToNearPosition, fromHex(std::string("00000001 00000002 00000003") +
                                                             kTenHex + "00000001 00000009"));
        // The date-time stands between the position and the last two words, in the playback form
        // with its zero byte before the hour: 12 + 8 + 8 = 28 bytes.
        const NearPositionRequest request = readNearPositionRequest(packet);
        EXPECT_EQ(request.position, (PositionWords{1, 2, 3}));
        EXPECT_EQ(request.time, kTen);
        EXPECT_EQ(request.value, 1u);
        EXPECT_EQ(request.mask, 9u);
    }
    {
        ClientPacket packet(kTypePlaybackInterval, fromHex(std::string(kTenHex) + kElevenHex));
        const IntervalRequest request = readPlaybackIntervalRequest(packet);
        EXPECT_EQ(request.from, kTen);
        EXPECT_EQ(request.to, kEleven);
    }
    {
        // The 64-bit id follows a single 32-bit word, so it starts at offset 4 without alignment;
        // 0x1389 is 5001.
        ClientPacket packet(kTypeJumpToMediaId, fromHex("00000001 0000000000001389 00000001"));
        const MediaIdRequest request = readMediaIdRequest(packet);
        EXPECT_EQ(request.source, 1u);
        EXPECT_EQ(request.mediaId, 5001u);
        EXPECT_EQ(request.mask, 1u);
    }
    {
        ClientPacket list(kTypeStorageList, fromHex("00"));
        EXPECT_FALSE(readStorageListRequest(list));
        // A storage name has the same form as a text: length 3, the characters 52 4F 31, and a
        // zero byte that is not counted. These 6 bytes are sent as 8.
        ClientPacket change(kTypeStorageChange, fromHex("0003 524F31 00"));
        EXPECT_EQ(readStorageChangeRequest(change), "RO1");
        // A name of length 0 still brings its closing zero byte, so the request is 3 bytes before
        // padding.
        ClientPacket empty(kTypeStorageChange, fromHex("0000 00"));
        EXPECT_EQ(readStorageChangeRequest(empty), "");
    }
    {
        // Date-times that name no moment (an unset one) are kept as they came.
        ClientPacket unset(kTypePlaybackInterval, fromHex("FFFFFFFF 00FFFFFF FFFFFFFF 00FFFFFF"));
        // Both values have 00 as their fifth byte, and that is all the reader demands of them.
        // Ranges are not its concern: year 0xFFFF and hour 0xFF come through, and a caller has to
        // ask valid() before using them as a moment.
        const IntervalRequest request = readPlaybackIntervalRequest(unset);
        EXPECT_FALSE(request.from.valid());
        EXPECT_EQ(request.from.date.year, 0xFFFF);
        EXPECT_EQ(request.to.hour, 0xFF);
    }
}

TEST(PlaybackWire, RefusesRequestsThatBreakTheirLayout) {
    struct Case {
        const char* name;
        std::uint16_t type;
        std::string payload;
        // Rows that leave this out are padded. The row with payload 00 01 sets it to false so that
        // its stray 01 is sent as the last of exactly two bytes.
        bool pad = true;
    };
    // The sizes are chosen around the layouts: 523 takes 20 or 24 bytes, so 16 and 28 are refused,
    // and a continue request needs 5, so 4 is too short. The text-in request without its bool is
    // 24 bytes, already a multiple of four, so no padding byte can pass for the missing bool. The
    // storage name claims 0x10 = 16 characters where 6 bytes are left, padding included.
    const std::vector<Case> cases = {
        // The packet form puts the hour where the playback form has its zero byte.
        {"packet-form date-time", kTypePlaybackInterval, "07DD0501 0A000000 07DD0501 0B000000"},
        {"523 of 16 bytes", kTypeJumpToPosition, "00000001 00000002 00000003 00000000"},
        {"523 of 28 bytes", kTypeJumpToPosition,
         "00000001 00000002 00000003 0000000000000000 00000001 00000000"},
        {"play request cut short", kTypePlay, "00000001 07DD0501 000A0000"},
        {"bytes after the request", kTypePlayStopped, "00000001 00000002 00000003 00000004"},
        {"non-zero padding", kTypeStorageList, "00 01", false},
        {"text count beyond the payload", kTypeTextInList,
         std::string(kTenHex) + kElevenHex + "0000000A 00000100 0002414200 00"},
        {"text without its zero", kTypeTextInList,
         std::string(kTenHex) + kElevenHex + "0000000A 00000001 00024142 FF"},
        {"text-in request without its bool", kTypeTextInList,
         std::string(kTenHex) + kElevenHex + "0000000A 00000000"},
        {"storage name past the payload", kTypeStorageChange, "0010 4142 00"},
        {"continue request of 4 bytes", kTypeEventListContinue, "FF000000", false},
    };
    for (const Case& c : cases) {
        ClientPacket packet(c.type, fromHex(c.payload), c.pad);
        // Picks the reader that belongs to the row's type and drops its result, as only the
        // exception matters. A row with a new type needs its own label here; otherwise default
        // reads it by the continue layout and the row tests the wrong reader.
        const auto read = [&] {
            switch (c.type) {
                case kTypePlaybackInterval:
                    readPlaybackIntervalRequest(packet);
                    break;
                case kTypeJumpToPosition:
                    readJumpToPositionRequest(packet);
                    break;
                case kTypePlay:
                    readPlayRequest(packet);
                    break;
                case kTypePlayStopped:
                    readPauseRequest(packet);
                    break;
                case kTypeStorageList:
                    readStorageListRequest(packet);
                    break;
                case kTypeTextInList:
                    readTextInListRequest(packet);
                    break;
                case kTypeStorageChange:
                    readStorageChangeRequest(packet);
                    break;
                default:
                    readContinueRequest(packet, c.type);
                    break;
            }
        };
        EXPECT_THROW(read(), WireException) << c.name;
    }
    // The payload is well formed for the packet's own type and has the 20 bytes that a section
    // list request has too, so its length gives the reader no reason to refuse it.
    ClientPacket wrongType(kTypeTimeTable, fromHex(std::string(kTenHex) + kElevenHex + "00000001"));
    EXPECT_THROW(readSectionListRequest(wrongType), WireException);
}

// Pairs a writer call with a python expression for the same packet. The expression is the
// independent statement of the layout, so a change of layout has to be made by hand on both sides.
struct WriterCase {
    std::string name;
    std::function<void(Packet&)> write;
    std::string python;  // the whole packet
};

// The python form of a playback date-time: the zero byte after the day.
std::string pyDateTime(int y, int mo, int d, int h, int mi, int s) {
    // Returns python source, not bytes, so results are joined with " + " inside a larger
    // expression. The '>' gives big-endian fields without alignment, 2 + 6 = 8 bytes in all.
    return "struct.pack('>HBBBBBB', " + std::to_string(y) + ", " + std::to_string(mo) + ", " +
           std::to_string(d) + ", 0, " + std::to_string(h) + ", " + std::to_string(mi) + ", " +
           std::to_string(s) + ")";
}

// The write functions run only after this function has returned. Lambdas that use its locals
// therefore capture them by value; a reference to first, second or textInFrame would dangle by
// then.
std::vector<WriterCase> writerCases() {
    const PlaybackDate first{2013, 5, 2};
    const PlaybackDate second{2013, 5, 1};
    std::vector<WriterCase> cases;
    // The dates are out of order and one appears twice. The expected bytes keep all three as
    // given, so the writer must neither sort them nor drop duplicates.
    cases.push_back(
        {"RecordingCalendarInReceivedOrder",
         [=](Packet& p) {
             const std::vector<PlaybackDate> dates{first, second, first};
             writeDates(p, kTypeRecordingCalendar, dates);
         },
         "pkt(513, struct.pack('>I', 3) + struct.pack('>HBBHBBHBB', 2013, 5, 2, 2013, 5, 1, 2013, 5, "
         "2))"});
    // The last argument is added to the real count: one date with 2 extra is announced as 3, while
    // only one date follows.
    cases.push_back({"EventCalendarCountAboveItsDates",
                     [=](Packet& p) {
                         const std::vector<PlaybackDate> dates{second};
                         writeDates(p, kTypeEventCalendar, dates, 2);
                     },
                     "pkt(521, struct.pack('>IHBB', 3, 2013, 5, 1))"});
    // Each slice is a word, two date-times and a word, 24 bytes. The middle pack of 1 and 3 joins
    // the last word of the first slice to the first word of the second.
    cases.push_back({"TimeTable",
                     [](Packet& p) {
                         const std::vector<TimeSliceRecord> slices{
                             {7, {{2013, 5, 1}, 10, 5, 0}, {{2013, 5, 1}, 10, 5, 10}, 1},
                             {3, {{2013, 5, 2}, 9, 0, 0}, {{2013, 5, 2}, 9, 0, 20}, 2}};
                         writeTimeTable(p, slices);
                     },
                     "pkt(514, struct.pack('>I', 2) + struct.pack('>I', 7) + " +
                         pyDateTime(2013, 5, 1, 10, 5, 0) + " + " + pyDateTime(2013, 5, 1, 10, 5, 10) +
                         " + struct.pack('>II', 1, 3) + " + pyDateTime(2013, 5, 2, 9, 0, 0) + " + " +
                         pyDateTime(2013, 5, 2, 9, 0, 20) + " + struct.pack('>I', 2))"});
    // The request record holds from, to and mask in that order, but the mask 5 is written first,
    // then the interval, the count 2 and the sections.
    cases.push_back(
        {"SectionListEchoesMaskFirst",
         [](Packet& p) {
             const std::vector<std::uint32_t> sections{1, 2};
             writeSectionList(p, {{{2013, 5, 1}, 10, 0, 0}, {{2013, 5, 1}, 11, 0, 0}, 5}, sections);
         },
         "pkt(516, struct.pack('>I', 5) + " + pyDateTime(2013, 5, 1, 10, 0, 0) + " + " +
             pyDateTime(2013, 5, 1, 11, 0, 0) + " + struct.pack('>III', 2, 1, 2))"});
    // An item is 1 + 1 + 4 + 8 + 8 + 12 = 34 bytes, with no gap after the two single bytes. The
    // two bools and the count come before the items.
    cases.push_back({"EventListOf34ByteItems",
                     [](Packet& p) {
                         const std::vector<EventItemRecord> items{
                             {16, 5, 8, {{2013, 5, 1}, 10, 0, 35}, 1005, {6, 151, 3}}};
                         writeEventList(p, true, false, items);
                     },
                     "pkt(515, T + F + struct.pack('>IBBI', 1, 16, 5, 8) + " +
                         pyDateTime(2013, 5, 1, 10, 0, 35) + " + struct.pack('>QIII', 1005, 6, 151, 3))"});
    // The text field is always 63 bytes. The 70 characters are cut to 63 with no closing zero,
    // unlike the text-in frame, whose 64-byte field keeps one.
    cases.push_back({"TextInListOf63ByteTexts",
                     [](Packet& p) {
                         const std::vector<TextInItemRecord> items{
                             {5001, 1, {{2013, 5, 1}, 10, 0, 1}, 0, 1, 1, "POS1 SALE"},
                             {7, 2, {{2013, 5, 1}, 10, 0, 2}, 9, 2, 4, std::string(70, 'x')}};
                         writeTextInList(p, false, true, 25, items);
                     },
                     "pkt(527, F + T + struct.pack('>II', 25, 2) + struct.pack('>QI', 5001, 1) + " +
                         pyDateTime(2013, 5, 1, 10, 0, 1) +
                         " + struct.pack('>IHI', 0, 1, 1) + fixed('POS1 SALE', 63) " +
                         "+ struct.pack('>QI', 7, 2) + " + pyDateTime(2013, 5, 1, 10, 0, 2) +
                         " + struct.pack('>IHI', 9, 2, 4) + b'x' * 63)"});
    // The first pack holds the count 2 and the first storage's id 0. The doubled backslash hands
    // python the escape \0; a single one would put a real zero character into the expression.
    cases.push_back({"StorageList",
                     [](Packet& p) {
                         const std::vector<StorageRecord> storages{{0, "REC0"}, {2, "ARC2"}};
                         writeStorageList(p, false, storages);
                     },
                     "pkt(530, F + struct.pack('>II', 2, 0) + struct.pack('>H', 4) + b'REC0\\0' + "
                     "struct.pack('>I', 2) + struct.pack('>H', 4) + b'ARC2\\0')"});
    cases.push_back({"StorageChangedIsEmpty", [](Packet& p) { writeStorageChanged(p); }, "pkt(531, b'')"});
    cases.push_back(
        {"PlayStopped", [](Packet& p) { writePlayStopped(p, 4); }, "pkt(519, struct.pack('>I', 4))"});
    // After the bool and three position words comes a 64-byte frame header, then the data and the
    // extension area back to back. The header's dataLength 3 and extensionLength 2 are set by hand
    // to the sizes of those two buffers, and fields that are not set here are expected as zeros.
    cases.push_back(
        {"MediaFrameBehindPositionFrameAndPosition",
         [](Packet& p) {
             FrameHeader header;
             header.frameType = 1;
             header.channelMask = 4;
             header.dataLength = 3;
             header.id = 0x0000000200000010;
             header.dateTime = {2013, 5, 1, 10, 0, 15};
             header.width = 352;
             header.height = 240;
             header.timescale = 90000;
             header.timestamp = 45000;
             header.extensionLength = 2;
             const Bytes data{0xAA, 0xBB, 0xCC};
             const Bytes area{0xEE, 0xFF};
             writePlaybackFrame(p, false, {2, 16, 2}, header, {data, area});
         },
         // The packet form of the date-time: the zero byte last.
         "pkt(517, F + struct.pack('>III', 2, 16, 2) + struct.pack('>hHIIIq', 0, 1, 0, 4, 3, "
         "0x0000000200000010) + struct.pack('>HBBBBBB', 2013, 5, 1, 10, 0, 15, 0) + "
         "struct.pack('>HHIqIIII', 352, 240, 90000, 45000, 0, 2, 0, 0) + bytes([0xAA, 0xBB, 0xCC, "
         "0xEE, 0xFF]))"});
    // Builds the same record for both cases with only the flags varying, so both can share
    // textInPrefix and the second expression differs by one added word.
    const auto textInFrame = [](std::optional<std::uint32_t> flags) {
        TextInFrameRecord record;
        record.position = {1, 31, 0};
        record.mask = 1;
        record.id = 5001;
        record.dateTime = {2013, 5, 1, 10, 0, 1};
        record.auxiliary = 7;
        record.sequence = 1;
        record.source = 1;
        record.text = "POS1 SALE";
        record.flags = flags;
        return record;
    };
    const std::string textInPrefix =
        "struct.pack('>IIIIQ', 1, 31, 0, 1, 5001) + struct.pack('>HBBBBBB', 2013, 5, 1, 10, 0, 1, 0) + "
        "struct.pack('>IHI', 7, 1, 1) + fixed('POS1 SALE', 64)";
    cases.push_back({"TextInFrameWithoutFlags",
                     [=](Packet& p) { writeTextInFrame(p, textInFrame(std::nullopt)); },
                     "pkt(526, " + textInPrefix + ")"});
    cases.push_back({"TextInFrameWithFlags", [=](Packet& p) { writeTextInFrame(p, textInFrame(3u)); },
                     "pkt(526, " + textInPrefix + " + struct.pack('>I', 3))"});
    return cases;
}

TEST(PlaybackWire, WritersMatchPythonStructLayouts) {
    const std::vector<WriterCase> cases = writerCases();
    std::vector<std::string> expressions;
    for (const WriterCase& c : cases) {
        expressions.push_back(c.python);
    }
    // All expressions go to python in one call, and results are matched to cases by index, so
    // expressions must be collected in the order of cases.
    const auto expected = testing::pythonBytes(expressions);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Packet packet;
        cases[i].write(packet);
        EXPECT_EQ(toHex(sent(packet)), toHex(expected[i])) << cases[i].name;
    }
}

TEST(PlaybackWire, TextInFramesAre108BytesWithoutFlagsAnd112WithThem) {
    TextInFrameRecord record;
    record.text = std::string(100, 'y');  // cut to 63 characters and a zero
    Packet packet;
    writeTextInFrame(packet, record);
    // The fields before the text take 42 bytes and the text 64, which makes 106, padded to 108.
    // With the flags word it is 110, padded to 112.
    EXPECT_EQ(packet.payloadLength(), 108);
    // Offsets count from the packet's start: 8 bytes of header, 42 of fields, then the text. Index
    // 62 is the 63rd and last character kept, and index 63 is the closing zero.
    EXPECT_EQ(packet.data()[8 + 42 + 62], 'y');
    EXPECT_EQ(packet.data()[8 + 42 + 63], 0);
    // Flags of 0 are still present flags: the word is written because a value was set, whatever
    // that value is. The writer also starts the reused packet anew, or the length would be more
    // than 112.
    record.flags = 0;
    writeTextInFrame(packet, record);
    EXPECT_EQ(packet.payloadLength(), 112);
}

TEST(PlaybackWire, SwitchTextsSetThePlaybackSwitches) {
    Scenario scenario;
    applySwitches(
        scenario,
        "play-overcount=515,play-overcount=530:3,play-overlong-frame,play-big-key-frame=300000,"
        "play-long-storage-name,play-text-in-flags=never,play-reset-after=5,play-stall-after=0,"
        "play-pace=0.5,play-frame-bytes=20480,play-codec=hisi,play-half-height,play-gps,version-text=1.1");
    const PlaybackSwitches& play = scenario.play;
    // The number after the colon is the surplus for that packet type; 515 gives none and gets 1.
    // Repeating the switch adds an entry and keeps the earlier one.
    EXPECT_EQ(play.overcount, (std::map<int, int>{{515, 1}, {530, 3}}));
    EXPECT_TRUE(play.overlongFrame);
    EXPECT_EQ(play.bigKeyFrame, 300000);
    EXPECT_TRUE(play.longStorageName);
    EXPECT_EQ(play.textInFlags, false);
    EXPECT_EQ(play.resetAfter, 5);
    EXPECT_EQ(play.stallAfter, 0);
    EXPECT_EQ(play.pace, 0.5);
    EXPECT_EQ(play.frameBytes, 20480);
    EXPECT_TRUE(play.hisiCodec);
    EXPECT_TRUE(play.halfHeight);
    EXPECT_TRUE(play.gps);
    EXPECT_FALSE(scenario.live.gps) << "the live port's frames keep their own switch";
    EXPECT_EQ(scenario.versionText, "1.1");

    Scenario defaults;
    applySwitches(defaults, "play-big-key-frame,play-text-in-flags=always,version-text=");
    // Without a value this switch falls back to a default size, whereas play-overcount and
    // play-codec are refused below when they have none.
    EXPECT_EQ(defaults.play.bigKeyFrame, kDefaultBigKeyFrame);
    EXPECT_EQ(defaults.play.textInFlags, true);
    EXPECT_EQ(defaults.versionText, "");

    for (const char* bad :
         {"play-overcount=517", "play-overcount=515:0", "play-overcount", "play-overlong-frame=1",
          "play-big-key-frame=10", "play-text-in-flags=sometimes", "play-reset-after=-1", "play-pace=65",
          "play-pace=fast", "play-frame-bytes=2000000", "play-codec=sony", "play-codec", "play-half-height=1",
          "play-gps=on", "version-text=12345678901234567890123456789012345678901234567890123456789012345"}) {
        // A new scenario for each text keeps one refused switch from hiding what another left
        // behind. After the throw, a text such as play-overcount=515:0 must have put no entry in
        // the map.
        Scenario untouched;
        EXPECT_THROW(applySwitches(untouched, bad), ScenarioException) << bad;
        EXPECT_TRUE(untouched.play.overcount.empty() && !untouched.versionText) << bad;
    }
}

TEST(PlaybackWire, CommandLineReadsThePlaybackOptions) {
    // The arrays start with the first option; no program name stands in front.
    const char* defaults[] = {"--recorders", "1"};
    const CommandLine plain = parseCommandLine(defaults);
    EXPECT_EQ(plain.pace, 1.0);
    EXPECT_FALSE(plain.playbackStream);

    const char* given[] = {"--pace", "0", "--playback-stream", "/tmp/x.264"};
    const CommandLine line = parseCommandLine(given);
    // A pace of 0 is accepted and kept as given, not replaced by the default of 1.0.
    EXPECT_EQ(line.pace, 0.0);
    EXPECT_EQ(line.playbackStream, "/tmp/x.264");
    const char* fraction[] = {"--pace", "2.5"};
    EXPECT_EQ(parseCommandLine(fraction).pace, 2.5);

    for (const std::vector<const char*>& bad : std::vector<std::vector<const char*>>{
             {"--pace", "-1"}, {"--pace", "65"}, {"--pace", "x"}, {"--pace"}, {"--playback-stream", ""}}) {
        // The message prints only the option's name, so the failures of the different --pace rows
        // look alike and have to be told apart by running them singly.
        EXPECT_THROW(parseCommandLine(bad), UsageException) << bad.front();
    }
}

}  // namespace
}  // namespace recsim
