/*
 * Checks the byte format of connection items in both directions. Items are written with toBlock()
 * and read back by a plain ConnectionItem, which creates and holds an item of the kind named in
 * the header. A block is an 8-byte header, four fixed bytes and a 32-bit kind, followed by the
 * item's fields. Valid blocks must give the same bytes when written again, and refused ones must
 * leave both the receiver and the buffer position untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"

namespace app {
namespace {

using Block = std::vector<std::uint8_t>;

Block blockOf(int kind) {
    std::unique_ptr<ConnectionItem> item = ConnectionItem::create(kind);
    return item->toBlock();
}

// Copies the value in the machine's byte order, which fits the header on a little-endian machine.
// There is no bounds check: four bytes from at must lie inside the block.
void putInt32(Block& block, std::size_t at, std::uint32_t value) {
    std::memcpy(block.data() + at, &value, 4);
}

// A receiver that holds a decoded favorite, so a refusal can be seen to leave it alone.
struct Receiver {
    // Uses EXPECT because a fatal gtest assertion returns from the function, which a constructor
    // does not allow. The pointer is kept for comparison; the item remains the owner.
    Receiver() {
        ConnectionFavoriteItem favorite;
        favorite._favorite.setName("held");
        EXPECT_TRUE(item.readFrom(favorite.toBlock()));
        held = item.getItem();
    }
    void expectUnchanged() const {
        EXPECT_EQ(item.getKind(), ConnectionItem::kFavorite);
        // Must be fatal: if the item had been replaced, held could dangle and the next line would
        // dereference it.
        ASSERT_EQ(item.getItem(), held);
        EXPECT_EQ(dynamic_cast<const ConnectionFavoriteItem&>(*held)._favorite.getName(), "held");
    }
    ConnectionItem item;
    ConnectionItem* held = nullptr;
};

TEST(ConnectionItem, FavoriteBlockRoundTrips) {
    ConnectionFavoriteItem favorite;
    favorite._favorite.setName("Lobby");
    favorite._favorite.setTile(7, foundation::UniqueID(), 3);
    const Block block = favorite.toBlock();
    // The name adds its 5 letters to the 1306 bytes of an empty favorite, while setting a tile
    // adds nothing. The empty one is thus 8 + 1306 = 1314.
    EXPECT_EQ(block.size(), 8u + 1306u + 5u);
    ConnectionFavoriteItem fresh;
    const Block freshBlock = fresh.toBlock();
    ASSERT_EQ(freshBlock.size(), 1314u);
    EXPECT_EQ(Block(freshBlock.begin(), freshBlock.begin() + 8),
              (Block{0x82, 0x00, 0x4B, 0xFF, 0x02, 0x00, 0x00, 0x00}));

    ConnectionItem receiver;
    ASSERT_TRUE(receiver.readFrom(freshBlock));
    EXPECT_EQ(receiver.getKind(), ConnectionItem::kFavorite);
    const auto* decoded = dynamic_cast<const ConnectionFavoriteItem*>(receiver.getItem());
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->_favorite == fresh._favorite);
}

// The kinds share no single site member, so casts find it and the fields special to the kind. A
// favorite matches none of them and leaves site null.
TEST(ConnectionItem, EveryKindRoundTripsWithoutThePassword) {
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<ConnectionItem> item = ConnectionItem::create(kind);
        EXPECT_EQ(item->getKind(), kind);
        EXPECT_EQ(item->getItem(), nullptr);
        Site* site = nullptr;
        if (auto* dated = dynamic_cast<ConnectionSiteDateItem*>(item.get())) {
            EXPECT_TRUE(dated->_dateTime.isUnset());
            dated->_dateTime = foundation::DateTime(2026, 1, 2, 3, 4, 5);
            site = &dated->_site;
        } else if (auto* camera = dynamic_cast<ConnectionSiteCameraBase*>(item.get())) {
            EXPECT_EQ(camera->_siteCamera, 0);
            EXPECT_EQ(camera->_screenCamera, 0);
            camera->_siteCamera = 11;
            camera->_screenCamera = 63;
            site = &camera->_site;
        } else if (auto* automatic = dynamic_cast<ConnectionAutoSiteItem*>(item.get())) {
            site = &automatic->_site;
        }
        if (site != nullptr) {
            site->setName("Depot");
            site->setAccount("admin", "secret", true);
        }
        const Block block = item->toBlock();
        EXPECT_EQ(block.size(), 8 + item->size());
        // Searches the raw bytes, so the password would be found in whatever field it had slipped
        // into.
        EXPECT_EQ(std::string(block.begin(), block.end()).find("secret"), std::string::npos);
        ConnectionItem receiver;
        ASSERT_TRUE(receiver.readFrom(block));
        EXPECT_EQ(receiver.getKind(), kind);
        // Writing the decoded item again compares its stored fields in one step, for kinds that
        // have no field checks here.
        EXPECT_EQ(receiver.getItem()->toBlock(), block);
        if (auto* camera = dynamic_cast<ConnectionSiteCameraBase*>(receiver.getItem())) {
            EXPECT_EQ(camera->_siteCamera, 11);
            EXPECT_EQ(camera->_screenCamera, 63);
            EXPECT_EQ(camera->_site.getPassword(), "");
            EXPECT_EQ(camera->_site.getUser(), "admin");
        }
    }
}

TEST(ConnectionItem, SecondBlockReplacesTheHeldItem) {
    Receiver receiver;
    ConnectionSiteCameraItem camera;
    camera._siteCamera = 2;
    ASSERT_TRUE(receiver.item.readFrom(camera.toBlock()));
    EXPECT_EQ(receiver.item.getKind(), ConnectionItem::kSiteCamera);
    EXPECT_EQ(dynamic_cast<const ConnectionSiteCameraItem&>(*receiver.item.getItem())._siteCamera, 2);
}

TEST(ConnectionItem, TrailingBytesAreIgnored) {
    Block block = blockOf(ConnectionItem::kAutoSite);
    const std::size_t size = block.size();
    block.insert(block.end(), 100, 0xEE);
    ConnectionItem receiver;
    foundation::Buffer buffer(block.data(), block.size());
    ASSERT_TRUE(receiver.readFrom(buffer));
    // Reading stops at the end of the block itself, not of the buffer, so the 100 extra bytes stay
    // unread.
    EXPECT_EQ(buffer.position(), size);
}

TEST(ConnectionItem, BadBlocksAreRefusedWithTheReceiverUnchanged) {
    struct Case {
        std::string name;
        Block block;
    };
    std::vector<Case> cases;
    const Block valid = blockOf(ConnectionItem::kSite);
    for (std::size_t length = 0; length < 8; ++length) {
        cases.push_back({"length " + std::to_string(length),
                         Block(valid.begin(), valid.begin() + static_cast<long>(length))});
    }
    Block magic = valid;
    magic[3] = 0xFE;
    cases.push_back({"magic 82 00 4B FE", magic});
    // Kinds run from 0 to 5, so 6 is the first beyond them. 0xFFFFFFFF is -1 when read as signed,
    // which a check of the upper bound alone would let through.
    for (std::uint32_t kind : {6u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        Block bad = valid;
        putInt32(bad, 4, kind);
        cases.push_back({"kind " + std::to_string(kind), bad});
    }
    for (int kind : {ConnectionItem::kSite, ConnectionItem::kFavorite}) {
        const Block whole = blockOf(kind);
        // Cuts after each byte from the bare header to one short of the end, so each field gets to
        // be the one that is incomplete.
        for (std::size_t length = 8; length < whole.size(); ++length) {
            cases.push_back({"kind " + std::to_string(kind) + " cut at " + std::to_string(length),
                             Block(whole.begin(), whole.begin() + static_cast<long>(length))});
        }
    }
    // The site's name string starts after the header and the 16 identifier bytes.
    constexpr std::size_t kNameAt = 8 + 16;
    // A string is a two-byte length that counts the closing zero, then its bytes. An empty name
    // therefore has length 1, at offsets 24 and 25, with its zero at 26; a length of 0 has no room
    // for the zero and is invalid.
    Block zeroLength = valid;
    zeroLength[kNameAt] = 0;
    zeroLength[kNameAt + 1] = 0;
    cases.push_back({"string length 0", zeroLength});
    Block pastEnd = valid;
    pastEnd[kNameAt] = 0xFF;
    pastEnd[kNameAt + 1] = 0xFF;
    cases.push_back({"string length past the end", pastEnd});
    Block noZero = valid;
    noZero[kNameAt + 2] = 'x';  // the empty name's terminator
    cases.push_back({"string without its zero", noZero});
    Block noZeroLong = valid;
    noZeroLong[kNameAt] = 2;  // claims one byte of text and the zero, finds two texts' lengths
    cases.push_back({"string whose zero is elsewhere", noZeroLong});

    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        // A new receiver for each case, so damage from one block cannot show up under another's
        // name.
        Receiver receiver;
        Block copy = tested.block;
        foundation::Buffer buffer(copy.data(), copy.size());
        EXPECT_FALSE(receiver.item.readFrom(buffer));
        // The position goes back to the start even when the fault lies deep in the block.
        EXPECT_EQ(buffer.position(), 0u);
        receiver.expectUnchanged();
    }
}

TEST(ConnectionItem, WriteToAShortBufferWritesNothing) {
    ConnectionFavoriteItem favorite;
    // A block needs 8 header bytes, so 7 is one byte short. The space must be checked before the
    // first write, or some of the 0xAB filling would be overwritten.
    Block block(favorite.size() + 7, 0xAB);
    foundation::Buffer buffer(block.data(), block.size());
    EXPECT_THROW(favorite.writeTo(buffer), foundation::BufferBoundsException);
    EXPECT_EQ(block, Block(favorite.size() + 7, 0xAB));
}

TEST(ConnectionItem, MimeTypeIsPrivate) {
    EXPECT_EQ(kConnectionItemMimeType, "application/x-torvo-connection-item");
}

}  // namespace
}  // namespace app
