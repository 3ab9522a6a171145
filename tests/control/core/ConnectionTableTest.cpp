/*
 * Checks the table that ties screen tiles to sites and their connection handles, and the one-entry
 * table used for setup. Most tests fill a fresh table through add, give a site entry a handle by
 * index or identifier, then read the result back by tile, by site index or by handle. The handle
 * belongs to the site entry, so it is set after add, and the tiles of that site are then found
 * through it. Tile keys run from 0 to 63, and lookups that miss are expected to answer neutral
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/ConnectionTable.h"

namespace velmora {
namespace {

using network::SessionTarget;

constexpr const char* kSiteA = "11111111-2222-3333-4444-555555555555";
constexpr const char* kSiteB = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// Only the address varies, so two targets built here differ in nothing else. The fixed password is
// read back in HandlesFollowTheSiteAndOnlyAssignedTiles.
SessionTarget target(const char* address) {
    return SessionTarget(address, 8016, "admin", "secret");
}

// Lists the set positions in ascending order, so a whole mask can be compared with a vector. The
// bound of 64 covers tile keys 0 to 63.
std::vector<std::size_t> bitsOf(const foundation::BitMask<8>& mask) {
    std::vector<std::size_t> bits;
    for (std::size_t n = 0; n < 64; ++n) {
        if (mask.isSet(n)) {
            bits.push_back(n);
        }
    }
    return bits;
}

TEST(ConnectionTable, SixteenTilesOfOneSiteAreOneEntry) {
    ConnectionTable table;
    // Tile n shows camera n, so cameras 0 to 15 fill the low sixteen bits of the camera mask,
    // 0xFFFF below.
    for (std::int16_t tile = 0; tile < 16; ++tile) {
        table.add(tile, tile, "Lobby", kSiteA, target("10.0.0.1"), 77);
    }
    EXPECT_EQ(table.getSiteCount(), 1);
    EXPECT_EQ(bitsOf(table.getSiteScreenMask(0)).size(), 16u);
    EXPECT_EQ(table.getSiteId(0), kSiteA);
    EXPECT_EQ(table.getSiteData(0), 77u);
    table.setHandle(0, 5);
    EXPECT_EQ(bitsOf(table.getHandleScreenMask(5)).size(), 16u);
    EXPECT_EQ(table.getSiteCameraMask(5).value(), 0xFFFFu);
}

TEST(ConnectionTable, SitesAreFoundByIdentifierElseByNameAndAddress) {
    struct Case {
        const char* name;
        const char* firstId;
        const char* secondId;
        const char* secondName;
        const char* secondAddress;
        int sites;
    };
    // With identifiers on both sides they alone decide: SameIdOtherName joins although name and
    // address differ. Without them, name and address must both match exactly, so "lobby" makes a
    // second site.
    for (const Case& c : {
             Case{"SameNameAndAddressNoId", "", "", "Lobby", "10.0.0.1", 1},
             Case{"OtherAddressNoId", "", "", "Lobby", "10.0.0.2", 2},
             Case{"NameDiffersInCase", "", "", "lobby", "10.0.0.1", 2},
             Case{"DifferentIds", kSiteA, kSiteB, "Lobby", "10.0.0.1", 2},
             Case{"SameIdOtherName", kSiteA, kSiteA, "Hall", "10.9.9.9", 1},
         }) {
        ConnectionTable table;
        table.add(0, 0, "Lobby", c.firstId, target("10.0.0.1"), 1);
        table.add(1, 1, c.secondName, c.secondId, target(c.secondAddress), 2);
        EXPECT_EQ(table.getSiteCount(), c.sites) << c.name;
        // A tile that joins an existing entry takes the name the entry already has: in
        // SameIdOtherName tile 1 answers "Lobby", not "Hall".
        EXPECT_EQ(table.getCameraSiteName(1), c.sites == 1 ? "Lobby" : c.secondName) << c.name;
    }
}

TEST(ConnectionTable, EdgeCases) {
    ConnectionTable table;
    // 64 and -1 lie just outside the tile range; such an add must not leave a site entry behind
    // either.
    table.add(64, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.add(-1, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    EXPECT_EQ(table.getSiteCount(), 0);

    table.add(3, 2, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.setHandle(0, 9);
    EXPECT_EQ(table.getSiteIdByHandle(9), kSiteA);
    // Removing a handle only detaches it. The entry stays at its index, which is why the name is
    // still found below.
    table.removeHandle(9);
    EXPECT_EQ(table.getSiteIdByHandle(9), "");
    EXPECT_TRUE(bitsOf(table.getHandleScreenMask(9)).empty());
    EXPECT_EQ(table.getSiteName(0), "Lobby");

    EXPECT_EQ(table.getCameraSiteId(64), ConnectionTable::kNoSiteId);
    EXPECT_EQ(table.getCameraSiteId(-1), ConnectionTable::kNoSiteId);
    // Presets run from 0 to 15: 15 is kept, while the label put at 16 is ignored and reads back
    // empty.
    table.setPresetLabel(3, 15, "Gate");
    table.setPresetLabel(3, 16, "Nowhere");
    EXPECT_EQ(table.getPresetLabel(3, 15), "Gate");
    EXPECT_EQ(table.getPresetLabel(3, 16), "");
    EXPECT_EQ(table.getPresetLabel(3, -1), "");

    // Misses answer the neutral values.
    EXPECT_EQ(table.getHandle(1), -1);
    // The misses differ in kind: index 1 is past the only entry, handle 42 was never given, tile
    // 10 is in range but has no site, and tile 99 is out of range.
    EXPECT_EQ(table.getSiteName(1), "");
    EXPECT_EQ(table.getSiteData(1), 0u);
    EXPECT_EQ(std::string(table.getTarget(1).host()), "");
    EXPECT_EQ(table.getTarget(1).port(), 0);
    EXPECT_EQ(table.getSiteId(1), "");
    EXPECT_EQ(table.getStatusByHandle(42), DvrStatus());
    EXPECT_EQ(table.getCameraStatus(10), DvrStatus());
    EXPECT_EQ(table.getCameraSiteName(10), "");
    EXPECT_EQ(table.getCameraHandle(99), -1);
    EXPECT_EQ(table.getSiteCamera(99), -1);
}

TEST(ConnectionTable, ATileWithoutASiteHasNoSiteId) {
    ConnectionTable table;
    // A fresh tile, and one after clear, answer the one identifier of no site, never one of
    // their own.
    EXPECT_EQ(table.getCameraSiteId(0), ConnectionTable::kNoSiteId);
    // Tile 1 gets a site first, so clear has to reset the tile itself and not just drop the
    // entries.
    table.add(1, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.clear();
    EXPECT_EQ(table.getCameraSiteId(1), ConnectionTable::kNoSiteId);

    // A site that names itself with that identifier takes no tile the host did not give it.
    table.add(3, 0, "Odd", ConnectionTable::kNoSiteId, target("10.0.0.3"), 3);
    // Tiles never added answer the same identifier as this site. A search by identifier alone
    // would report them too, so the mask must hold tile 3 and no other.
    EXPECT_EQ(bitsOf(table.getSiteScreenMask(0)), std::vector<std::size_t>{3});
    table.setHandle(0, 21);
    EXPECT_EQ(bitsOf(table.getHandleScreenMask(21)), std::vector<std::size_t>{3});
    EXPECT_EQ(table.getCameraSiteName(0), "");

    // A tile swapped with a site's tile takes over having none.
    table.add(5, 1, "Yard", kSiteB, target("10.0.0.2"), 2);
    // Tile 6 was never added, so the swap has to carry the lack of a site to tile 5.
    table.swapCameras(5, 6);
    EXPECT_EQ(table.getCameraSiteId(5), ConnectionTable::kNoSiteId);
    EXPECT_EQ(table.getCameraSiteId(6), kSiteB);
}

TEST(ConnectionTable, SwapExchangesTilesAndLeavesSites) {
    ConnectionTable table;
    table.add(2, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.add(5, 3, "Yard", kSiteB, target("10.0.0.2"), 2);
    table.setHandle(0, 11);
    table.setHandle(1, 12);
    table.setPresetLabel(2, 0, "A0");
    table.setPresetLabel(5, 0, "B0");
    table.swapCameras(2, 5);
    EXPECT_EQ(table.getCameraSiteId(2), kSiteB);
    EXPECT_EQ(table.getSiteCamera(2), 3);
    EXPECT_EQ(table.getCameraHandle(2), 12);
    EXPECT_EQ(table.getPresetLabel(2, 0), "B0");
    EXPECT_EQ(table.getCameraSiteId(5), kSiteA);
    EXPECT_EQ(table.getSiteCamera(5), 0);
    EXPECT_EQ(table.getCameraHandle(5), 11);
    EXPECT_EQ(table.getPresetLabel(5, 0), "A0");
    // The swap moves what tiles point to, not the entries: index 0 is still "Lobby" with handle
    // 11, though tile 5 now shows it.
    EXPECT_EQ(table.getSiteName(0), "Lobby");
    EXPECT_EQ(table.getHandle(0), 11);
    EXPECT_EQ(table.getSiteName(1), "Yard");
    // With one tile out of range the swap does nothing at all, so tile 2 keeps its site.
    table.swapCameras(2, 64);
    EXPECT_EQ(table.getCameraSiteId(2), kSiteB);
}

TEST(ConnectionTable, HandlesFollowTheSiteAndOnlyAssignedTiles) {
    ConnectionTable table;
    table.add(0, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.add(1, 1, "Lobby", kSiteA, target("10.0.0.1"), 1);
    // Tile 1 loses its camera here, so the handle given to the site next must reach tile 0 only.
    table.clearSiteCamera(1);
    table.setHandleBySiteId(kSiteA, 4);
    EXPECT_EQ(table.getCameraHandle(0), 4);
    EXPECT_EQ(table.getCameraHandle(1), -1);
    table.removeHandle(4);
    // The handle was removed just before, so the -1 below shows that an unknown identifier writes
    // nothing.
    table.setHandleBySiteId("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", 6);  // no such site
    EXPECT_EQ(table.getHandle(0), -1);
    table.setHandleBySiteId("11111111-2222-3333-4444-555555555555", 7);
    EXPECT_EQ(table.getHandle(0), 7);
    EXPECT_EQ(table.getSiteNameByHandle(7), "Lobby");
    EXPECT_EQ(std::string(table.getTargetByHandle(7).password()), "secret");
    // Clearing one tile's handle leaves the handle of its site in place.
    table.clearCameraHandle(0);
    EXPECT_EQ(table.getCameraHandle(0), -1);
    EXPECT_EQ(table.getHandle(0), 7);
    // A later add moves the tile; the old site entry stays.
    table.add(0, 2, "Yard", kSiteB, target("10.0.0.2"), 2);
    EXPECT_EQ(table.getSiteCount(), 2);
    EXPECT_EQ(table.getCameraSiteName(0), "Yard");
    table.clear();
    EXPECT_EQ(table.getSiteCount(), 0);
    EXPECT_EQ(table.getSiteCamera(0), -1);
}

TEST(ConnectionTable, MasksReachKeysZeroAndSixtyThree) {
    ConnectionTable table;
    // Camera 33 is chosen because 33 - 32 = 1, the camera of tile 63, so both share one bit in the
    // last check.
    table.add(0, 33, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.add(63, 1, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.setHandle(0, 3);
    EXPECT_EQ(bitsOf(table.getSiteScreenMask(0)), (std::vector<std::size_t>{0, 63}));
    EXPECT_EQ(bitsOf(table.getHandleScreenMask(3)), (std::vector<std::size_t>{0, 63}));
    EXPECT_EQ(bitsOf(table.getCameraScreenMask(3, 1)), (std::vector<std::size_t>{63}));
    // Site camera 33 lands on bit 1 with camera 1.
    EXPECT_EQ(table.getSiteCameraMask(3).value(), 0x2u);
}

TEST(ConnectionTable, SixtyFourTilesOfOneSite) {
    ConnectionTable table;
    for (std::int16_t tile = 0; tile < 64; ++tile) {
        // The empty identifier makes name and address join the tiles. Tiles 5, 21, 37 and 53 all
        // give camera 5, as tile % 16.
        table.add(tile, static_cast<std::int16_t>(tile % 16), "Lobby", "", target("10.0.0.1"), 1);
    }
    table.setHandle(0, 8);
    EXPECT_EQ(table.getSiteCount(), 1);
    EXPECT_EQ(bitsOf(table.getHandleScreenMask(8)).size(), 64u);
    EXPECT_EQ(bitsOf(table.getCameraScreenMask(8, 5)), (std::vector<std::size_t>{5, 21, 37, 53}));
}

TEST(ConnectionTable, StatusGoesToEverySiteWithTheHandle) {
    ConnectionTable table;
    table.add(0, 0, "Lobby", kSiteA, target("10.0.0.1"), 1);
    table.add(1, 0, "Yard", kSiteB, target("10.0.0.2"), 2);
    table.setHandle(0, 3);
    // Both sites hold handle 3 on purpose; an update that stopped at the first match would miss
    // tile 1.
    table.setHandle(1, 3);
    table.updateStatus(3, [](DvrStatus& status) {
        status.alarms.count = 3;
        status.alarms.mask.set(1);
    });
    EXPECT_EQ(table.getCameraStatus(1).alarms.mask.value(), 0x2u);
    EXPECT_EQ(table.getCameraStatus(0).alarms.count, 3u);
    DvrStatus status;
    status.version = "v";
    // setStatus replaces the whole status: the alarm count of 3 must be gone for the comparison to
    // hold.
    table.setStatus(3, status);
    EXPECT_EQ(table.getCameraStatus(1), status);
}

TEST(SetupConnectionTable, OneEntryFilledByAdd) {
    SetupConnectionTable table;
    EXPECT_EQ(table.getSiteName(), "");
    EXPECT_EQ(table.getSiteId(), "");
    EXPECT_EQ(table.getAddress(), "");
    table.add(SessionTarget("10.0.0.9", 9000, "u", "p"), "Setup", kSiteA);
    EXPECT_EQ(table.getSiteName(), "Setup");
    EXPECT_EQ(table.getAddress(), "10.0.0.9");
    EXPECT_EQ(table.getSiteId(), kSiteA);
    EXPECT_EQ(table.getTarget().port(), 9000);
    table.setHandle(4);
    // Removing a handle the entry does not hold must leave handle 4 alone.
    table.removeHandle(5);
    EXPECT_EQ(table.getHandle(), 4);
    table.removeHandle(4);
    EXPECT_EQ(table.getHandle(), -1);
    // An empty identifier keeps the one the entry has.
    table.add(SessionTarget("10.0.0.9", 65535, "u", "p"), "Setup", "");
    // The second add replaces the target, as the new port shows, yet keeps the identifier.
    EXPECT_EQ(table.getSiteId(), kSiteA);
    EXPECT_EQ(table.getTarget().port(), 65535);
}

}  // namespace
}  // namespace velmora
