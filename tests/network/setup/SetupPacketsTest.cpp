// The setup requests byte for byte, and the replies as the client reads them: texts cut to
// their fields, lengths past the payload, the result word and the notices that end reading.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/Packet.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/setup/SetupClientFacade.h"
#include "network/session/SelectDispatcher.h"
#include "tests/support/Hex.h"

namespace network {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::fromHex;

// Copies from the first header byte up to limit(), so a comparison covers the type and length in
// the header as well as the payload.
Bytes wholeOf(const Packet& packet) {
    return Bytes(packet.data(), packet.data() + packet.limit());
}

// Reply payloads written by hand, big-endian, independent of the packet's own puts.
class Payload {
public:
    // The shift runs 24, 16, 8, 0 and each cast keeps the low eight bits, so the highest byte goes
    // out first: 1280 (0x500) becomes 00 00 05 00. Returning the object lets a payload be chained
    // in wire order.
    Payload& u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            _bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    Payload& u16(std::uint16_t v) {
        _bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        _bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Payload& raw(std::string_view text) {
        _bytes.insert(_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Payload& raw(const Bytes& bytes) {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The protocol string: u16 length, the characters, a zero.
    Payload& string(std::string_view text) {
        // The length counts the characters and not the closing zero, so "tile" becomes 00 04, the
        // four letters, 00. A length built with u16() and raw() alone can therefore claim more
        // than follows, which the malformed cases use.
        u16(static_cast<std::uint16_t>(text.size()));
        raw(text);
        _bytes.push_back(0);
        return *this;
    }
    const Bytes& bytes() const { return _bytes; }

private:
    Bytes _bytes;
};

// Bases are constructed in the order they are listed, so holding the dispatcher in a base named
// before SetupClientFacade has it ready when the facade's constructor receives it. As a plain
// member of CapturingFacade it would be built too late. It is also destroyed after the facade.
struct DispatcherOwner {
    SelectDispatcher ownDispatcher{1, 0, "Setup Dispatcher", 1};
};

// What the analyzer hands on, copied out while the record is valid.
class CapturingFacade : private DispatcherOwner, public SetupClientFacade {
public:
    CapturingFacade() : SetupClientFacade(1, ownDispatcher) {}

    // The handle is ignored and the notice's packet number noted instead, so the vector shows both
    // which notices came and in what order.
    void onFirstNotice(int) override { notices.push_back(771); }
    void onSecondNotice(int) override { notices.push_back(772); }
    void onScreenImage(int, const ScreenImage& image) override {
        // Building the string from data() reads up to the first zero, so the comparisons also
        // depend on the text field being terminated.
        imageProtocol = std::string(image.protocol.data());
        imagePosition = {image.x, image.y};
        imageBytes = Bytes(image.bytes().begin(), image.bytes().end());
    }
    void onScreenInfo(int, const ScreenInfo& info) override { screen = info; }
    void onUpgradeReady(int, const UpgradeReady& r) override { ready = r; }
    void onUpgradeResult(int, const UpgradeResult& r) override { result = r; }
    void onTitles(int, const TitleInfo& t) override { titles = t; }
    void onSetupStatus(int, std::uint32_t v) override { status = v; }
    void onImportRequest(int, std::uint32_t v) override { importRequest = v; }
    void onExportSize(int, std::uint32_t v) override { exportSize = v; }
    // FileTransferData carries a pointer to its bytes, and the packet it was read from is local to
    // read(). The bytes are copied here because the pointer is of no use once read() has returned.
    void onExportData(int, const FileTransferData& d) override {
        exportLast = d.last;
        exportBytes = Bytes(d.bytes().begin(), d.bytes().end());
    }
    void onRecorderFeedback(int, std::uint32_t v) override { feedback = v; }
    void onUnknownPacket(int, Packet& packet) override { unknownType = packet.type(); }
    void onConnected(int, void*) override {}
    void onDisconnected(int, const SessionEvent*, void*) override {}
    void onLoginOk(int, const LoginResult&) override {}
    void onLoginFailed(int, const LoginResult&) override {}
    void onFin(int, const FinOption&) override {}
    void onSystemInfo(int, const RemoteSystemInfo&) override {}
    void onProductInfo(int, const ProductInfo&) override {}

    // Reads a reply of the type with the payload, as the session's read path does.
    bool read(std::uint16_t type, const Bytes& payload) {
        Packet packet;
        packet.begin(type);
        // An empty vector may give a null data(), so put() is skipped and the packet consists of
        // its header alone, as for the two notices.
        if (!payload.empty()) {
            packet.put(payload.data(), 0, static_cast<int>(payload.size()));
        }
        packet.finish(false);
        // The callbacks above run inside this call, so a test can look at the fields as soon as
        // read() returns. True means reading goes on and false that it ends; a ByteBufferException
        // from a short payload passes through to the test.
        return analyzer().analyze(1, packet, *this);
    }
    // The cast is unchecked and holds as long as SetupClientFacade works with a
    // SetupClientPacketAnalyzer; the build functions are reached through it.
    SetupClientPacketAnalyzer& setupAnalyzer() { return static_cast<SetupClientPacketAnalyzer&>(analyzer()); }

    std::vector<int> notices;
    // An empty optional means the callback never ran, which is how the tests tell a rejected
    // packet from one that delivered zeros or an empty text.
    std::optional<std::string> imageProtocol;
    std::pair<std::uint32_t, std::uint32_t> imagePosition;
    Bytes imageBytes;
    std::optional<ScreenInfo> screen;
    std::optional<UpgradeReady> ready;
    std::optional<UpgradeResult> result;
    std::optional<TitleInfo> titles;
    std::optional<std::uint32_t> status, importRequest, exportSize, feedback;
    std::optional<std::uint32_t> exportLast;
    Bytes exportBytes;
    std::optional<std::uint16_t> unknownType;
};

// The framework makes a new fixture object for each test, so the captured fields start empty every
// time. Within one test they keep the last value delivered, and the one packet is built over again
// by each request.
class SetupPackets : public testing::Test {
protected:
    SetupClientPacketAnalyzer& analyzer() { return facade.setupAnalyzer(); }

    CapturingFacade facade;
    Packet packet;
};

// ---- requests

TEST_F(SetupPackets, BuildersWriteTheGoldenBytes) {
    // The expected text is the word 0617 shared by the requests here, the two-byte type, the
    // four-byte payload length and the payload. 0x0301 is type 769, and its length is zero because
    // nothing follows.
    ASSERT_TRUE(analyzer().buildSetupInfoRequest(packet));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0301 00000000"));

    // The kind, 1 for a key, comes first and the action second. The code 9 ends up in the sixth of
    // the eight payload bytes, with zeros around it.
    ASSERT_TRUE(analyzer().buildNetworkInput(packet, NetworkInput::key(1, 9, 0)));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0306 00000008 01 01 0000 0009 0000"));

    // A mouse input has kind 2, then action 2, button 3 and a zero byte. The position takes two
    // bytes for each coordinate: 640 is 0280 and 0x1E0, or 480, is 01E0.
    ASSERT_TRUE(analyzer().buildNetworkInput(packet, NetworkInput::mouse(2, 3, 640, 0x1E0)));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0306 00000008 02 02 03 00 0280 01E0"));

    // A kind that is neither key nor mouse is not refused: the builder still succeeds, but writes
    // a header with an empty payload.
    NetworkInput other;
    other.kind = 3;
    other.action = 1;
    ASSERT_TRUE(analyzer().buildNetworkInput(packet, other));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0306 00000000"));

    // The last mark is given as 7 and goes out as 1, so any nonzero value is written as one. The
    // five data bytes are filled up with zeros to a multiple of four: 4 + 4 + 5 + 3 gives the
    // length 0x10.
    const Bytes five = {1, 2, 3, 4, 5};
    ASSERT_TRUE(analyzer().buildFileTransferData(packet, FileTransferData{5, 7, five.data()}));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0402 00000010 00000005 00000001 0102030405 000000"));

    // With size zero the pointer may be null: only the two words are written, and no filling is
    // needed.
    ASSERT_TRUE(analyzer().buildFileTransferData(packet, FileTransferData{0, 1, nullptr}));
    EXPECT_EQ(wholeOf(packet), fromHex("0617 0402 00000008 00000000 00000001"));
}

TEST_F(SetupPackets, WordRequestsCarryTheirValues) {
    // Three bytes show the filling: the package's length is 4 + 4 + 3 + 1 = 12, while its size
    // word still says 3.
    const std::uint8_t chunk[3] = {0xAA, 0xBB, 0xCC};
    struct Case {
        const char* hex;
        std::function<bool()> build;
    };
    // Each lambda builds into the fixture's one packet, so building waits for the loop, where the
    // bytes are compared before the next case overwrites them. The numbers check the byte order:
    // 131072 is 0x00020000 and 300000 is 0x000493E0.
    const Case cases[] = {
        {"0617 030A 00000008 00000010 00020000",
         [&] { return analyzer().buildUpgradePackageInfo(packet, 16, 131072); }},
        {"0617 030B 0000000C 00000001 00000003 AABBCC 00",
         [&] { return analyzer().buildUpgradePackage(packet, 1, chunk); }},
        {"0617 030C 00000008 00000001 00020000",
         [&] { return analyzer().buildUpgradePackageDone(packet, 1, 131072); }},
        {"0617 0400 00000004 00000002", [&] { return analyzer().buildFileTransferGet(packet, 2); }},
        {"0617 0401 00000004 000493E0", [&] { return analyzer().buildFileTransferStart(packet, 300000); }},
        {"0617 0403 00000004 00000001", [&] { return analyzer().buildFileTransferFeedBack(packet, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        ASSERT_TRUE(c.build());
        EXPECT_EQ(wholeOf(packet), fromHex(c.hex));
    }
}

TEST_F(SetupPackets, TitlesGoOutUnterminatedAndComeBackTerminated) {
    const std::string full(32, 'T');
    TitleInfo titles;
    titles.head = {9, 16, 8, 7};
    for (int i = 0; i < TitleInfo::kTitles; ++i) {
        titles.setTitle(i, "CAM " + std::to_string(i + 1));
    }
    // Thirty-five characters are given, and only the first 32 may survive.
    titles.setTitle(3, full + "cut");
    ASSERT_TRUE(analyzer().buildTitleInfo(packet, titles));
    // Four head bytes and sixteen titles of 32 bytes make 4 + 16 * 32 = 516.
    ASSERT_EQ(packet.payloadLength(), 516);
    ASSERT_EQ(packet.limit(), Packet::kHeaderSize + 516);
    const std::uint8_t* payload = packet.data() + Packet::kHeaderSize;
    EXPECT_EQ(Bytes(payload, payload + 4), (Bytes{9, 16, 8, 7}));
    // The fourth title fills its 32 bytes and the fifth follows at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload + 4 + 3 * 32), 32), full);
    // The fifth title starts at 4 + 4 * 32 = 132; a terminator sent after the full fourth title
    // would push it one byte on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload + 4 + 4 * 32), 5), "CAM 5");

    ASSERT_TRUE(facade.read(kPacketTitleInfo, Bytes(payload, payload + 516)));
    ASSERT_TRUE(facade.titles.has_value());
    EXPECT_EQ(facade.titles->count(), 16);
    EXPECT_EQ(facade.titles->title(3), full);
    // The field in memory has one byte more than the 32 on the wire, and that byte holds the
    // terminator a full title needs.
    EXPECT_EQ(facade.titles->titles[3][32], '\0');
    EXPECT_EQ(facade.titles->title(15), "CAM 16");
}

TEST_F(SetupPackets, SendersRefuseAnUnknownHandleAndReleaseTheMutex) {
    // No session was ever added to this facade, so 77 names nothing and the sender has to leave by
    // an exception.
    EXPECT_THROW(facade.sendRequestSetupInfo(77), InvalidSessionHandleException);
    EXPECT_THROW(facade.sendTitleInfo(77, TitleInfo{}), InvalidSessionHandleException);
    // The mutex is free again: another thread can take it.
    std::thread other(
        [&] { EXPECT_THROW(facade.sendFileTransferFeedBack(78, 0), InvalidSessionHandleException); });
    // If a sender had kept the mutex, the other thread would wait for it and join() would not
    // return, so that failure shows as a hang. Trying again on this thread would prove less, since
    // a recursive mutex lets its owner in.
    other.join();
}

// ---- replies

TEST_F(SetupPackets, ScreenInfoAndImageAreHandedOn) {
    ASSERT_TRUE(
        facade.read(kPacketScreenInfo, Payload().u32(1).u32(2).u32(3).u32(4).u32(1280).u32(720).bytes()));
    ASSERT_TRUE(facade.screen.has_value());
    EXPECT_EQ(facade.screen->values[0], 1u);
    // The width and height are the fifth and sixth of the six words.
    EXPECT_EQ(facade.screen->width(), 1280u);
    EXPECT_EQ(facade.screen->height(), 720u);

    const Bytes png = {0x89, 'P', 'N', 'G', 1, 2};
    ASSERT_TRUE(
        facade.read(kPacketScreenImage, Payload().u32(64).u32(32).string("tile").u32(6).raw(png).bytes()));
    EXPECT_EQ(facade.imageProtocol, "tile");
    EXPECT_EQ(facade.imagePosition, std::make_pair(64u, 32u));
    EXPECT_EQ(facade.imageBytes, png);
}

TEST_F(SetupPackets, ScreenImageTextsAreCutToFifteen) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"fifteen-chars-x", "fifteen-chars-x"},
        {"twenty-characters-xy", "twenty-characte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // These bytes lie behind the text. With twenty characters sent and fifteen kept, a reader
        // that stopped after fifteen would take the rest of the text for the image length.
        const Bytes data = {7, 8, 9};
        ASSERT_TRUE(
            facade.read(kPacketScreenImage, Payload().u32(1).u32(2).string(c.text).u32(3).raw(data).bytes()));
        EXPECT_EQ(facade.imageProtocol, c.kept);
        // The rest of the packet is still read in its place.
        EXPECT_EQ(facade.imageBytes, data);
    }
}

TEST_F(SetupPackets, UpgradeReadyTextsKeepElevenBytesAndConsumeTheRest) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"eleven-byte", "eleven-byte"},
        {"twenty-bytes-of-text", "twenty-byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(facade.read(kPacketUpgradeReady, Payload()
                                                         .u32(2)
                                                         .u32(static_cast<std::uint32_t>(c.text.size()))
                                                         .raw(c.text)
                                                         .u32(16)
                                                         .u32(99)
                                                         .bytes()));
        ASSERT_TRUE(facade.ready.has_value());
        EXPECT_EQ(facade.ready->kind, 2u);
        // textLength reports the length as sent, 20 for the longest case, and not the eleven bytes
        // that were kept.
        EXPECT_EQ(facade.ready->textLength, c.text.size());
        EXPECT_EQ(std::string(facade.ready->text.data()), c.kept);
        // The last byte of the field stays zero even when the text fills the rest.
        EXPECT_EQ(facade.ready->text[UpgradeReady::kTextField - 1], '\0');
        EXPECT_EQ(facade.ready->value, 16u);
        // Both words after the text come out right only if all of the sent text was consumed.
        EXPECT_EQ(facade.ready->further, 99u);
    }
}

TEST_F(SetupPackets, LengthsPastThePayloadFailTheRead) {
    struct Case {
        const char* what;
        std::uint16_t type;
        Bytes payload;
    };
    // Some cases miss by little: the image claims 5 bytes and has 4, the titles are one byte short
    // of 516. The huge lengths would turn negative as signed 32-bit numbers or wrap when added to
    // a position, so a check done that way would let them pass.
    const Case cases[] = {
        {"image", kPacketScreenImage, Payload().u32(0).u32(0).string("tile").u32(5).raw("abcd").bytes()},
        {"image, huge", kPacketScreenImage, Payload().u32(0).u32(0).string("tile").u32(0xFFFFFFFF).bytes()},
        {"image text", kPacketScreenImage, Payload().u32(0).u32(0).u16(40).raw("short").bytes()},
        {"ready text", kPacketUpgradeReady, Payload().u32(2).u32(30).raw("short").bytes()},
        {"ready, huge", kPacketUpgradeReady, Payload().u32(2).u32(0x80000000).raw("short").bytes()},
        {"ready, no value", kPacketUpgradeReady, Payload().u32(2).u32(3).raw("abc").bytes()},
        {"file data", kPacketFileTransferData, Payload().u32(9).u32(1).raw("12345678").bytes()},
        {"file data, huge", kPacketFileTransferData, Payload().u32(0xFFFFFFF0).u32(1).bytes()},
        {"titles", kPacketTitleInfo, Bytes(515, 'x')},
        {"status", kPacketSetupStatus, Bytes{0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(facade.read(c.type, c.payload), ByteBufferException);
    }
    // The facade is shared by all the cases, so these three show that no image, ready or file case
    // reached its callback with a half-read record.
    EXPECT_FALSE(facade.imageProtocol.has_value());
    EXPECT_FALSE(facade.ready.has_value());
    EXPECT_FALSE(facade.exportLast.has_value());
}

TEST_F(SetupPackets, FileDataPointsIntoThePacket) {
    ASSERT_TRUE(
        facade.read(kPacketFileTransferData, Payload().u32(5).u32(1).raw("hello").raw("\0\0\0").bytes()));
    EXPECT_EQ(facade.exportLast, 1u);
    // The size word, 5, decides where the data ends.
    EXPECT_EQ(facade.exportBytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(SetupPackets, ResultWordsAndValuesPassUnchanged) {
    struct Case {
        std::uint32_t code, extra;
        std::intptr_t lParam;
    };
    // lParam() packs extra into the high half and the low 16 bits of code into the low half. For
    // code 0x12345 and extra 1 that is 65536 + 0x2345, while code itself keeps its full value.
    const Case cases[] = {
        {0, 7, 7 * 65536},
        {0, 3, 3 * 65536},
        {5, 2, 2 * 65536 + 5},
        {6, 7, 7 * 65536 + 6},
        {0x12345, 1, 65536 + 0x2345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(facade.read(kPacketUpgradeResult, Payload().u32(c.code).u32(c.extra).bytes()));
        EXPECT_EQ(facade.result->code, c.code);
        EXPECT_EQ(facade.result->extra, c.extra);
        EXPECT_EQ(facade.result->lParam(), c.lParam);
    }
    // The value 100 is delivered here like its neighbours; the analyzer does not filter it.
    for (std::uint32_t value : {99u, 100u, 101u}) {
        ASSERT_TRUE(facade.read(kPacketSetupStatus, Payload().u32(value).bytes()));
        EXPECT_EQ(facade.status, value);
    }
    // The transfer types are used in both directions. Coming from the recorder, Get is a request
    // for an import, Start gives the size of an export and FeedBack is the recorder's answer to an
    // import.
    ASSERT_TRUE(facade.read(kPacketFileTransferGet, Payload().u32(4).bytes()));
    EXPECT_EQ(facade.importRequest, 4u);
    ASSERT_TRUE(facade.read(kPacketFileTransferStart, Payload().u32(300000).bytes()));
    EXPECT_EQ(facade.exportSize, 300000u);
    ASSERT_TRUE(facade.read(kPacketFileTransferFeedBack, Payload().u32(2).bytes()));
    EXPECT_EQ(facade.feedback, 2u);
}

TEST_F(SetupPackets, NoticesEndReadingAndOtherTypesGoToTheBase) {
    EXPECT_FALSE(facade.read(kPacketSetupFirstNotice, {}));
    EXPECT_FALSE(facade.read(kPacketSetupSecondNotice, {}));
    EXPECT_EQ(facade.notices, (std::vector<int>{771, 772}));
    // Among these are types the client itself sends, such as 769, 774, 778 and 780; as replies
    // they count as unknown. Unlike the notices they return true, so reading goes on.
    for (std::uint16_t type : {769, 774, 776, 778, 780, 1028}) {
        SCOPED_TRACE(type);
        // Cleared each time so that a type left by the previous round cannot satisfy the check.
        facade.unknownType.reset();
        EXPECT_TRUE(facade.read(type, Payload().u32(1).bytes()));
        EXPECT_EQ(facade.unknownType, type);
    }
}

}  // namespace
}  // namespace network
