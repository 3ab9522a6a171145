// The client's golden setup packets as the simulated recorder reads them, and the recorder's
// packets as the client reads them: the two sides' layouts are written apart and must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/protocol/Packet.h"
#include "network/protocol/setup/SetupRecords.h"
#include "tools/recsim/SetupWire.h"

namespace network {
namespace {

namespace wire = recsim::setupwire;

// A finished packet as the receiving side hands it on: payload framed from its start.
Packet& received(Packet& packet) {
    // Works on the caller's packet and returns that same object, so a reference kept from the
    // first call also sees each packet built later. It belongs after the packet has been finished
    // and before anything reads it.
    packet.preparePayload();
    return packet;
}

// One packet object is rebuilt for each case, and `in` is an alias of it. That is why the later
// calls to received() can drop their result and the reads still go through `in`.
TEST(SetupWireRead, TheRecorderReadsTheGoldenInputs) {
    Packet packet;
    packet.begin(kPacketNetworkInput);
    NetworkInput::key(1, 9, 0).serialize(packet);
    packet.finish(true);
    Packet& in = received(packet);
    const wire::Input key = wire::readInput(in);
    EXPECT_EQ(key.kind, 1);
    EXPECT_EQ(key.action, 1);
    EXPECT_EQ(key.keyCode, 9);
    EXPECT_EQ(key.character, 0);

    packet.begin(kPacketNetworkInput);
    NetworkInput::mouse(3, 1, 639, 479).serialize(packet);
    packet.finish(true);
    received(packet);
    // Both coordinates are above 255 (639 is 0x27F, 479 is 0x1DF), so a layout that kept one byte
    // or swapped the byte order would show here.
    const wire::Input mouse = wire::readInput(in);
    EXPECT_EQ(mouse.kind, 2);
    EXPECT_EQ(mouse.action, 3);
    EXPECT_EQ(mouse.button, 1);
    EXPECT_EQ(mouse.x, 639);
    EXPECT_EQ(mouse.y, 479);

    // The kind is set by hand because neither factory used above yields 3. The reader must answer
    // kind 0, not pass the 3 on.
    NetworkInput other;
    other.kind = 3;
    packet.begin(kPacketNetworkInput);
    other.serialize(packet);
    packet.finish(true);
    received(packet);
    EXPECT_EQ(wire::readInput(in).kind, 0) << "an empty 774 carries nothing";
}

TEST(SetupWireRead, TheRecorderReadsTitlesAndFileData) {
    TitleInfo titles;
    titles.head = {1, 16, 3, 4};
    // Exactly 32 characters fill a name's field with no room for a terminator, so the reader has
    // to stop at the width. Slots 0 and 15 are the two ends of the table, and the untouched slot 1
    // must read back empty.
    const std::string full(32, 'Z');
    titles.setTitle(0, full);
    titles.setTitle(15, "last");
    Packet packet;
    packet.begin(kPacketTitleInfo);
    titles.serialize(packet);
    packet.finish(true);
    Packet& in = received(packet);
    ASSERT_EQ(in.remaining(), wire::kTitlesWire);
    const wire::Titles read = wire::readTitles(in);
    EXPECT_EQ(read.head[1], 16);
    EXPECT_EQ(read.names[0], full);
    EXPECT_EQ(read.names[1], "");
    EXPECT_EQ(read.names[15], "last");

    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    packet.begin(kPacketFileTransferData);
    FileTransferData{5, 1, five}.serialize(packet);
    packet.finish(true);
    received(packet);
    // The payload is longer than the five data bytes, so the reader must cut the data by the size
    // field and not by what remains.
    ASSERT_EQ(in.remaining(), 16);
    const wire::FileData data = wire::readFileData(in);
    EXPECT_EQ(data.size, 5u);
    EXPECT_TRUE(data.last);
    EXPECT_EQ(std::vector<std::uint8_t>(data.bytes.begin(), data.bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(SetupWireRead, TheClientReadsTheRecordersPackets) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 9};
    Packet packet;
    // The image length is passed apart from the bytes; here the two agree.
    wire::writeScreenImage(packet, 160, 120, "tile", png, static_cast<std::uint32_t>(png.size()));
    Packet& in = received(packet);
    ScreenImage image;
    image.deserialize(in);
    EXPECT_EQ(image.x, 160u);
    EXPECT_EQ(image.y, 120u);
    EXPECT_STREQ(image.protocol.data(), "tile");
    EXPECT_EQ(std::vector<std::uint8_t>(image.bytes().begin(), image.bytes().end()), png);

    wire::writeUpgradeReady(packet, 2, "RECSIM-FW", 16, 0);
    received(packet);
    UpgradeReady ready;
    ready.deserialize(in);
    EXPECT_EQ(ready.kind, 2u);
    EXPECT_STREQ(ready.text.data(), "RECSIM-FW");
    EXPECT_EQ(ready.value, 16u);

    wire::Titles titles;
    titles.head = {0, 16, 0, 0};
    titles.names[4] = std::string(40, 'L');  // cut to its 32 bytes
    wire::writeTitles(packet, titles);
    // Sixteen names of 32 bytes make 512, and the four head values add one byte each: 516.
    EXPECT_EQ(packet.payloadLength(), 516);
    received(packet);
    TitleInfo read;
    read.deserialize(in);
    EXPECT_EQ(read.title(4), std::string(32, 'L'));
    EXPECT_EQ(read.count(), 16);
}

}  // namespace
}  // namespace network
