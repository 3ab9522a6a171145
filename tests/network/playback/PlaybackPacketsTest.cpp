// The playback requests byte for byte, and the replies as the client reads them: lists,
// texts, frames and the malformed counts and lengths a recorder may send.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/Packet.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/playback/PlaybackClientFacade.h"
#include "network/session/SelectDispatcher.h"
#include "tests/support/Hex.h"

namespace network {
namespace {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using Bytes = std::vector<std::uint8_t>;

using testsupport::fromHex;

// Copies what lies between the header and the packet's limit. The padding up to a multiple of four
// is part of it, so expected payloads must spell the padding out: a 9-byte event calendar request
// compares as 12 bytes.
Bytes payloadOf(const Packet& packet) {
    return Bytes(packet.data() + Packet::kHeaderSize, packet.data() + packet.limit());
}

// The facade's dispatcher must exist before the facade is built.
struct DispatcherOwner {
    SelectDispatcher ownDispatcher{1, 0, "Playback Dispatcher", 1};
};

// What the analyzer hands on, kept past the call.
class CapturingFacade : private DispatcherOwner, public PlaybackClientFacade {
public:
    // Bases are built in the order they are listed, so ownDispatcher is complete when its
    // reference goes to PlaybackClientFacade, and it is destroyed after the facade. Swapping the
    // two bases would pass on a dispatcher that does not exist yet.
    CapturingFacade() : PlaybackClientFacade(1, ownDispatcher) {}

    // Each reply handler stores a copy in its own optional. One that is still empty therefore
    // means the handler was not called, which an empty list could not tell.
    void onRecordingCalendar(int, const std::vector<Date>& d) override { dates = d; }
    void onTimeTable(int, const std::vector<TimeSlice>& s) override { slices = s; }
    void onSectionList(int, const SectionList& list) override { sections = list; }
    void onMedia(int, const codec::MediaFrame& frame, bool positionFrame,
                 const MediaPosition& position) override {
        // The bytes are copied into an owned vector because the packet they are read from is a
        // local of read() and is gone once that returns.
        media =
            Media{frame.id(), Bytes(frame.data(), frame.data() + frame.dataSize()), positionFrame, position};
    }
    void onPlayStopped(int, int r) override { reason = r; }
    void onCalendar(int, const std::vector<Date>& d) override { calendar = d; }
    void onEventList(int, const EventList& list) override { events = list; }
    void onTextInFrame(int, const codec::TextInFrame& frame, bool, const MediaPosition& position) override {
        textIn = frame;
        textInPosition = position;
    }
    void onTextInList(int, const TextInList& list) override { texts = list; }
    void onStorageList(int, const RemoteStorageList& list) override { storages = list; }
    void onStorageChanged(int) override { storageChanged = true; }
    void onUnknownPacket(int, Packet& packet) override { unknownType = packet.type(); }
    void onConnected(int, void*) override {}
    void onDisconnected(int, const SessionEvent*, void*) override {}
    void onLoginOk(int, const LoginResult&) override {}
    void onLoginFailed(int, const LoginResult&) override {}
    void onFin(int, const FinOption&) override {}
    void onSystemInfo(int, const RemoteSystemInfo&) override {}
    void onProductInfo(int, const ProductInfo&) override {}

    // Reads a reply of type with the payload, as the session's read path does.
    bool read(std::uint16_t type, const Bytes& payload) {
        // The facade plays both parts here: it supplies the analyzer and receives what the
        // analyzer reads. The session number 1 is arbitrary, since the handlers ignore it. Nothing
        // is caught, so a layout error reaches the test as an exception.
        Packet packet;
        packet.begin(type);
        packet.put(payload.data(), 0, static_cast<int>(payload.size()));
        packet.finish(false);
        return analyzer().analyze(1, packet, *this);
    }

    PlaybackClientPacketAnalyzer& playbackAnalyzer() {
        // The cast is unchecked. It relies on PlaybackClientFacade having been built with a
        // PlaybackClientPacketAnalyzer as its analyzer.
        return static_cast<PlaybackClientPacketAnalyzer&>(analyzer());
    }

    struct Media {
        std::uint64_t id;
        Bytes data;
        bool positionFrame;
        MediaPosition position;
    };
    // Replies 513 and 521 both carry plain dates, so they are kept in separate members; a reply
    // handed to the wrong handler would show up.
    std::optional<std::vector<Date>> dates, calendar;
    std::optional<std::vector<TimeSlice>> slices;
    std::optional<SectionList> sections;
    std::optional<Media> media;
    std::optional<int> reason;
    std::optional<EventList> events;
    std::optional<codec::TextInFrame> textIn;
    // This needs no optional: it is written together with textIn, and is meaningful only when
    // textIn is set.
    MediaPosition textInPosition;
    std::optional<TextInList> texts;
    std::optional<RemoteStorageList> storages;
    bool storageChanged = false;
    std::optional<std::uint16_t> unknownType;
};

class PlaybackPackets : public testing::Test {
protected:
    PlaybackClientPacketAnalyzer& analyzer() { return facade.playbackAnalyzer(); }

    // GoogleTest builds a new fixture for each test, so every test starts with nothing captured.
    CapturingFacade facade;
    Packet packet;
};

const Interval kHour(DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 11, 0, 0));
// All twelve bytes differ, so a swapped field or a reversed byte order changes the expected hex.
const MediaPosition kPosition{0x01020304, 0x05060708, 0x090A0B0C};

// ---- requests

TEST_F(PlaybackPackets, EveryRequestHasItsTypeAndPayloadByteForByte) {
    PlayRequest play;
    play.type = PlayRequest::kPlay;
    play.interval = kHour;
    play.channelMask = BitMask32(0x5);
    play.direction = PlayRequest::kForward;
    play.argument = 1;
    play.option = 3;
    EventListRequest events{kHour, BitMask32(0x3), 0x3F, 10};

    // A date-time takes eight bytes: the year in two, month, day, a zero byte, hour, minute,
    // second. 2013-05-01 10:00:00 is 07DD 05 01 00 0A 00 00.
    const std::string hour = "07DD0501000A0000 07DD0501000B0000";
    const std::string position = "01020304 05060708 090A0B0C";
    struct Case {
        const char* what;
        std::function<bool(PlaybackClientPacketAnalyzer&, Packet&)> build;
        std::uint16_t type;
        std::string payload;
    };
    // Numbers are big-endian and a true flag is written as FF, not 01. A calendar date has four
    // bytes, so 2100-12-31 becomes 0834 0C 1F. Most strings end with the zeros that fill the last
    // word: the storage name RO1 takes 2 + 3 + 1 bytes and is padded from 6 to 8.
    const Case cases[] = {
        {"recording calendar",
         [](auto& a, auto& p) { return a.buildRecordingCalendar(p, Date(1900, 1, 1), Date(2100, 12, 31)); },
         513, "076C0101 08340C1F"},
        {"time table", [](auto& a, auto& p) { return a.buildTimeTable(p, kHour, BitMask32(0xF)); }, 514,
         hour + "0000000F"},
        {"play", [&](auto& a, auto& p) { return a.buildPlay(p, play); }, 518,
         "00000001" + hour + "00000005 00000001 00000001 00000003"},
        {"section list (mask first)",
         [](auto& a, auto& p) { return a.buildSectionList(p, kHour, BitMask32(0x9)); }, 516,
         "00000009" + hour},
        {"pause", [](auto& a, auto& p) { return a.buildPause(p, kPosition); }, 519, position},
        {"event calendar",
         [](auto& a, auto& p) { return a.buildEventCalendar(p, Date(2013, 5, 1), Date(2013, 5, 2), false); },
         521, "07DD0501 07DD0502 00 000000"},
        {"text-in calendar (9 bytes padded)",
         [](auto& a, auto& p) { return a.buildEventCalendar(p, Date(2013, 5, 1), Date(2013, 5, 2), true); },
         521, "07DD0501 07DD0502 FF 000000"},
        {"event list", [&](auto& a, auto& p) { return a.buildEventList(p, events); }, 515,
         hour + "00000003 0000003F 0000000A"},
        {"event list continue", [](auto& a, auto& p) { return a.buildEventListContinue(p, 10, true); }, 522,
         "FF 0000000A 000000"},
        {"jump to position (no mask)",
         [](auto& a, auto& p) { return a.buildJumpToPosition(p, kPosition, 0x1122334455667788ULL); }, 523,
         position + "1122334455667788"},
        {"jump to event (zero time, mask)",
         [](auto& a, auto& p) { return a.buildJumpToEvent(p, kPosition, BitMask32(0x6)); }, 523,
         position + "0000000000000000 00000006"},
        {"jump to near position",
         [](auto& a, auto& p) {
             // 10:30:15 ends the date-time with 0A1E0F, and the -1 goes out as the two's
             // complement word FFFFFFFF.
             return a.buildJumpToNearPosition(p, kPosition, DateTime(2013, 5, 1, 10, 30, 15), -1,
                                              BitMask32(0x1));
         },
         524, position + "07DD0501000A1E0F FFFFFFFF 00000001"},
        {"playback interval", [](auto& a, auto& p) { return a.buildPlaybackInterval(p, kHour); }, 525, hour},
        {"text-in list",
         [](auto& a, auto& p) {
             // A text is written as a two-byte length, its characters and a zero byte, so the
             // empty one still takes three bytes. Together 16 + 4 + 4 + 5 + 3 + 1 = 33 bytes,
             // padded to 36.
             return a.buildTextInList(p, kHour, {"AB", ""}, true, 10);
         },
         527, hour + "0000000A 00000002 0002414200 000000 FF 000000"},
        {"text-in list continue", [](auto& a, auto& p) { return a.buildTextInListContinue(p, 5, false); },
         528, "00 00000005 000000"},
        {"jump to media id",
         [](auto& a, auto& p) { return a.buildJumpToMediaId(p, 7, 0x0102030405060708ULL, BitMask32(0x80)); },
         529, "00000007 0102030405060708 00000080"},
        {"storage list", [](auto& a, auto& p) { return a.buildStorageList(p, true); }, 530, "FF000000"},
        {"storage change", [](auto& a, auto& p) { return a.buildStorageChange(p, "RO1"); }, 531,
         "0003524F3100 0000"},
    };
    for (const Case& c : cases) {
        Packet out;
        // A failed build ends the test, because the packet would not be worth comparing. The type
        // and payload checks let the remaining cases run.
        ASSERT_TRUE(c.build(analyzer(), out)) << c.what;
        EXPECT_EQ(out.type(), c.type) << c.what;
        EXPECT_EQ(payloadOf(out), fromHex(c.payload)) << c.what;
    }
}

TEST_F(PlaybackPackets, SendersRefuseAnUnknownHandleBeforeBuilding) {
    // No session was ever opened on this facade, so there is no handle that 12345 could match.
    EXPECT_THROW(facade.sendPauseRequest(12345, kPosition), InvalidSessionHandleException);
}

// ---- replies

std::string dateTimeHex(int hour) {
    char text[32];
    // The hour becomes two hex digits while minute and second stay zero: 10 gives
    // 07DD0501000A0000. It has to be between 0 and 23 to make a valid time.
    std::snprintf(text, sizeof text, "07DD050100%02X0000", hour);
    return text;
}

TEST_F(PlaybackPackets, TheTimeTableIsSortedStablyByItsStart) {
    // Slices 1 and 3 both start at 10:00 and slice 2 at 9:00. Received as 1, 2, 3 they must come
    // out as 2, 1, 3: the tie keeps the order of arrival.
    const std::string slice10a = "00000001" + dateTimeHex(10) + dateTimeHex(11) + "00000001";
    const std::string slice9 = "00000002" + dateTimeHex(9) + dateTimeHex(10) + "00000002";
    const std::string slice10b = "00000003" + dateTimeHex(10) + dateTimeHex(12) + "00000004";

    ASSERT_TRUE(facade.read(514, fromHex("00000003" + slice10a + slice9 + slice10b)));

    ASSERT_TRUE(facade.slices);
    std::vector<std::uint32_t> order;
    for (const TimeSlice& slice : *facade.slices) {
        order.push_back(slice.sectionId);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 3}));
    EXPECT_EQ(facade.slices->front().interval,
              Interval(DateTime(2013, 5, 1, 9, 0, 0), DateTime(2013, 5, 1, 10, 0, 0)));
    EXPECT_EQ(facade.slices->back().channelMask, BitMask32(4));
}

TEST_F(PlaybackPackets, CalendarsAndSectionListsKeepTheReceivedOrder) {
    // The dates arrive unsorted and with 05-02 twice, and the analyzer must leave them so. Sorting
    // them and dropping doubles happens later, when the client posts them as a set.
    ASSERT_TRUE(facade.read(513, fromHex("00000003 07DD0502 07DD0501 07DD0502")));
    ASSERT_TRUE(facade.read(521, fromHex("00000001 07DD0501")));
    ASSERT_TRUE(facade.read(
        516, fromHex("00000005" + dateTimeHex(10) + dateTimeHex(11) + "00000002 00000009 00000003")));

    EXPECT_EQ(*facade.dates, (std::vector<Date>{Date(2013, 5, 2), Date(2013, 5, 1), Date(2013, 5, 2)}));
    EXPECT_EQ(*facade.calendar, (std::vector<Date>{Date(2013, 5, 1)}));
    EXPECT_EQ(facade.sections->channelMask, BitMask32(5));
    EXPECT_EQ(facade.sections->interval, kHour);
    EXPECT_EQ(facade.sections->sections, (std::vector<std::uint32_t>{9, 3}));
}

TEST_F(PlaybackPackets, EventListEntriesCarryTheirPositions) {
    // An entry has 34 bytes: type and id in one byte each, a four-byte mask, the time and the item
    // id in eight each, and a twelve-byte position. The count of 1 ends the list, so the last two
    // bytes are not taken for another entry.
    const std::string entry =
        "08 05 00000004" + dateTimeHex(10) + "0000000000000063" + "00000001 00000002 00000003";
    ASSERT_TRUE(facade.read(515, fromHex("00 FF 00000001" + entry + "0000")));

    const EventList& list = *facade.events;
    EXPECT_FALSE(list.hasPrevious);
    EXPECT_TRUE(list.hasNext);
    ASSERT_EQ(list.items.size(), 1U);
    EXPECT_EQ(list.items[0].type, 8);
    EXPECT_EQ(list.items[0].id, 5);
    EXPECT_EQ(list.items[0].channelMask, BitMask32(4));
    EXPECT_EQ(list.items[0].time, DateTime(2013, 5, 1, 10, 0, 0));
    EXPECT_EQ(list.items[0].itemId, 0x63U);
    EXPECT_EQ(list.items[0].position, (MediaPosition{1, 2, 3}));
}

std::string hexOf(std::string_view text) {
    std::string hex;
    char byte[3];
    for (char c : text) {
        // Without the cast a character above 0x7F could be negative and would print as FFFFFFxx
        // instead of two digits.
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        hex += byte;
    }
    return hex;
}

TEST_F(PlaybackPackets, ATextInListTextIsSixtyThreeBytesAndTheNextItemFollowsIt) {
    // A text of 63 characters fills its field and leaves no room for a zero on the wire, yet it is
    // read below as a C string, so the reader has to add the terminator itself.
    const std::string full(63, 'x');
    auto item = [](std::string_view mediaId, std::string_view text) {
        return std::string(mediaId) + "00000002" + dateTimeHex(10) + "00000003 0004 00000001" + hexOf(text);
    };
    const std::string shortText = std::string("abc") + std::string(60, '\0');
    // An item is 93 bytes long, 30 before the text and 63 of text. If the reader took 64 bytes of
    // text, the second item would start one byte late and its media id would not be 0x22.
    ASSERT_TRUE(facade.read(527, fromHex("FF 00 DEADBEEF 00000002" + item("0000000000000011", full) +
                                         item("0000000000000022", shortText) + "00")));

    const TextInList& list = *facade.texts;
    EXPECT_TRUE(list.hasPrevious);
    ASSERT_EQ(list.items.size(), 2U);
    EXPECT_EQ(std::string(list.items[0].text.data()), full);
    EXPECT_EQ(list.items[1].mediaId, 0x22U);
    EXPECT_EQ(list.items[1].source, 2U);
    EXPECT_EQ(list.items[1].sequence, 4);
    EXPECT_EQ(std::string(list.items[1].text.data()), "abc");
}

TEST_F(PlaybackPackets, AStorageNameKeepsTwoHundredFiftyFiveCharactersAndTheNextEntryIsRead) {
    const std::string longName(300, 'n');
    // 012C is 300, the length on the wire. The reader keeps 255 characters but has to move past
    // all 300 and the zero byte, or the second entry would be read from the middle of the first
    // name.
    const std::string payload = "00 00000002 00000001 012C" + hexOf(longName) + "00 00000002 0003 415243 00";
    ASSERT_TRUE(facade.read(530, fromHex(payload)));

    const RemoteStorageList& list = *facade.storages;
    ASSERT_EQ(list.items.size(), 2U);
    EXPECT_EQ(list.items[0].storageType, RemoteStorageItem::kReadOnly);
    EXPECT_EQ(list.items[0].storageId, std::string(255, 'n'));
    EXPECT_EQ(list.items[1].storageType, RemoteStorageItem::kArchive);
    EXPECT_EQ(list.items[1].storageId, "ARC");
}

// A 526 payload: position, mask, id, packet date-time, auxiliary, sequence, source, text.
std::string textInFrame(std::string_view text) {
    // The text field is always 64 bytes, filled up with zeros: 15 characters get 49 zero bytes.
    // The text must not be longer than 64, because the unsigned subtraction would wrap. With the
    // 42 bytes before it the payload has 106.
    std::string field = hexOf(text) + std::string((64 - text.size()) * 2, '0');
    return "00000001 00000002 00000003 00000010 0000000000000077 07DD05010A1E0000 00000005 0006 00000007" +
           field;
}

TEST_F(PlaybackPackets, TextInFrameFlagsAreReadOnlyWhenAWholeWordFollowsTheText) {
    struct Case {
        const char* what;
        std::string payload;
        std::uint32_t flags;
    };
    // What counts is how much is left after the 106 bytes. In the first case two bytes remain, too
    // few for a word, so the flags are 0. In the second six remain, and the first four are read as
    // 3.
    const Case cases[] = {
        {"106 bytes padded to 108, no flags", textInFrame("PLU 4011 BANANA") + "0000", 0},
        {"110 bytes with flags 3 padded to 112", textInFrame("PLU 4011 BANANA") + "00000003 0000", 3},
    };
    for (const Case& c : cases) {
        // Cleared so that the frame of the previous case cannot satisfy the check below.
        facade.textIn.reset();
        // The payload must already end on a word, so that finishing the packet adds no bytes and
        // the remainder is exactly what the case describes.
        ASSERT_EQ(fromHex(c.payload).size() % 4, 0U) << c.what;
        ASSERT_TRUE(facade.read(526, fromHex(c.payload))) << c.what;
        ASSERT_TRUE(facade.textIn) << c.what;
        const codec::TextInFrame& frame = *facade.textIn;
        EXPECT_EQ(frame.thirdMask().value(), c.flags) << c.what;
        EXPECT_EQ(frame.kind(), codec::TextInFrame::kTextInKind);
        EXPECT_EQ(frame.channelMask(), BitMask32(0x10));
        EXPECT_EQ(frame.id(), 0x77U);
        EXPECT_EQ(frame.dateTime(), DateTime(2013, 5, 1, 10, 30, 0));
        EXPECT_EQ(frame.auxiliary(), 5U);
        EXPECT_EQ(frame.sequence(), 6);
        EXPECT_EQ(frame.source(), 7U);
        // The payload holds no such mask; the reader sets all bits itself.
        EXPECT_EQ(frame.secondMask().value(), 0xFFFFFFFFU);
        EXPECT_EQ(frame.text(), "PLU 4011 BANANA");
        EXPECT_EQ(facade.textInPosition, (MediaPosition{1, 2, 3}));
    }
}

// A 517 payload: positionFrame, position, the 64-byte frame header and data + extension bytes.
std::string mediaPacket(std::uint32_t dataLength, std::uint32_t extensionLength, std::size_t bytesPresent) {
    // The two lengths are written into the header as given, whatever number of bytes really
    // follows. That is how the malformed cases claim more than they hold. The fixed part is 1 + 12
    // + 64 = 77 bytes, and each byte after it is AA.
    char header[256];
    std::snprintf(header, sizeof header,
                  "FF 00000001 00000002 00000003 "
                  "0001 0000 00000000 00000001 %08X 0000000000000042 07DD05010A000000 0160 00F0 "
                  "00015F90 0000000000000000 00000000 %08X 0000000000000000",
                  dataLength, extensionLength);
    return header + std::string(bytesPresent * 2, 'A');
}

TEST_F(PlaybackPackets, AMediaFrameKeepsItsDataInThePacket) {
    ASSERT_TRUE(facade.read(517, fromHex(mediaPacket(12, 0, 12))));
    ASSERT_TRUE(facade.media);
    EXPECT_EQ(facade.media->id, 0x42U);
    EXPECT_TRUE(facade.media->positionFrame);
    EXPECT_EQ(facade.media->position, (MediaPosition{1, 2, 3}));
    EXPECT_EQ(facade.media->data, Bytes(12, 0xAA));
}

TEST_F(PlaybackPackets, StopReasonsAndStorageChangesAreHandedOn) {
    ASSERT_TRUE(facade.read(519, fromHex("00000003")));
    // A storage change reply has nothing in it, so an empty payload is valid here, unlike for a
    // stop, which needs its reason.
    ASSERT_TRUE(facade.read(531, {}));
    EXPECT_EQ(facade.reason, 3);
    EXPECT_TRUE(facade.storageChanged);
}

TEST_F(PlaybackPackets, MalformedRepliesThrowAndHandNothingOn) {
    const std::string slice = "00000001" + dateTimeHex(10) + dateTimeHex(11) + "00000001";
    struct Case {
        const char* what;
        std::uint16_t type;
        std::string payload;
    };
    // The counts and lengths promise more than the packet holds. 0xFFFFFFF0 + 0x20 is only 0x10 in
    // 32 bits, so adding the two lengths before checking them would hide the huge one. The cut
    // text-in frame keeps 120 characters of hex, which leaves 14 of its 64 text bytes.
    const Case cases[] = {
        {"calendar count past its dates", 513, "00000003 07DD0501 07DD0502"},
        {"calendar count of four billion", 513, "FFFFFFFF 07DD0501"},
        {"time table count past its slices", 514, "00000002" + slice},
        {"section count past its numbers", 516,
         "00000001" + dateTimeHex(10) + dateTimeHex(11) + "00000003 00000001"},
        {"event count past its entries", 515, "00 00 00000009 0000"},
        {"text-in count past its items", 527, "00 00 00000000 00000005"},
        {"storage count past its entries", 530, "00 00000004 00000000 000000 00"},
        {"storage name without its zero", 530, "00 00000001 00000000 0003 41424344"},
        {"frame data past the packet", 517, mediaPacket(100, 0, 12)},
        {"frame extension past the packet", 517, mediaPacket(12, 8, 12)},
        {"frame lengths that wrap", 517, mediaPacket(0xFFFFFFF0, 0x20, 12)},
        {"frame header cut short", 517, "FF 00000001 00000002 00000003 0001"},
        {"text-in frame cut in its text", 526, textInFrame("A").substr(0, 120)},
        {"stop without its reason", 519, ""},
    };
    for (const Case& c : cases) {
        // A facade of its own for each case keeps one case's captures out of the next. The check
        // after the throw shows that a list is handed on only once it has been read completely,
        // not entry by entry.
        CapturingFacade fresh;
        EXPECT_THROW(fresh.read(c.type, fromHex(c.payload)), ByteBufferException) << c.what;
        EXPECT_FALSE(fresh.dates || fresh.slices || fresh.sections || fresh.events || fresh.texts ||
                     fresh.storages || fresh.media || fresh.textIn || fresh.reason)
            << c.what;
    }
}

TEST_F(PlaybackPackets, ATypeThePlaybackServiceDoesNotReadGoesToTheCommonAnalyzer) {
    // 518 never comes from a recorder: the common analyzer answers it as an unknown type.
    ASSERT_TRUE(facade.read(518, fromHex("00000001")));
    // Comparing an empty optional with a number is false, so this also proves that onUnknownPacket
    // was called.
    EXPECT_EQ(facade.unknownType, 518);
}

}  // namespace
}  // namespace network
