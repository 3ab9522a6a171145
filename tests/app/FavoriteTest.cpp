/*
 * Checks how favorites and sequences are kept: a favorite's byte form, and the containers that
 * store both kinds of record in an SQLite file. The fixture gives a test its own database file,
 * which a container writes and the sqlite shell reads or alters from outside, so table and cache
 * can be compared. Tests that need to see what was really stored close one container and open a
 * second on the same file. Calls on a favorites container's records are made with its _cacheMutex
 * held, while the sequence calls take no lock here. The last test opens four containers on one
 * file and checks the schema they leave.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/FavoriteContainer.h"
#include "app/SequenceContainer.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/UserContainer.h"
#include "foundation/Buffer.h"
#include "tests/app/TableTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::sqliteShell;

// Fixed, so that the serialised bytes are the same on each run and can match the golden file.
const foundation::UniqueID kFavoriteId("00112233-4455-6677-8899-aabbccddeeff");

// Puts tile + 1 in hexadecimal into the first and last groups: tile 9 gives
// 0000000a-0000-0000-0000-00000000000a. The added one keeps tile 0 from giving the zero
// identifier. The text has 36 characters and a terminator, which fit in the 40.
foundation::UniqueID tileId(int tile) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-0000-0000-%012x", tile + 1, tile + 1);
    return foundation::UniqueID(text);
}

// Keeps change codes and targets in two parallel vectors in the order of the calls, so a test can
// check both what was announced and in which order.
class SequenceChangeListener final : public IDatabaseListener {
public:
    void onDatabaseChanged(int change, const AbstractDatabaseRecord& record) override {
        changes.push_back(change);
        // The cast to a reference throws std::bad_cast if the record is not a Sequence, so the
        // listener suits a sequence container alone.
        targets.push_back(dynamic_cast<const Sequence&>(record).getTarget());
    }
    std::vector<int> changes;
    std::vector<foundation::UniqueID> targets;
};

// ---- favorites

TEST(Favorite, SerialisesToTheGoldenBytes) {
    Favorite favorite(kFavoriteId);
    for (int tile = 0; tile < Favorite::kTiles; ++tile) {
        favorite.setTile(tile, tileId(tile), 0);
    }
    ASSERT_EQ(favorite.size(), 1306u);
    std::vector<std::uint8_t> bytes(favorite.size());
    foundation::Buffer buffer(bytes.data(), bytes.size());
    favorite.write(buffer);
    // size() and write() must agree: the buffer is made from the first, and the second has to fill
    // it to the end.
    EXPECT_EQ(buffer.position(), 1306u);
    std::string hex;
    for (std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    std::ifstream golden(TORVO_APP_GOLDEN_DIR + std::string("/favorite_tiles.hex"));
    std::string expected;
    // Reading stops at white space, so a newline at the end of the golden file does no harm. A
    // file that can't be opened leaves the text empty and the comparison fails.
    golden >> expected;
    EXPECT_EQ(hex, expected);

    // A new favorite starts with random tile identifiers, so equality shows that read replaced
    // them.
    Favorite copy;
    foundation::Buffer reader(bytes.data(), bytes.size());
    copy.read(reader);
    EXPECT_TRUE(copy == favorite);
}

TEST(Favorite, NewTilesHoldDistinctRandomIdentifiers) {
    const Favorite favorite;
    std::set<std::string> ids;
    for (int tile = 0; tile < Favorite::kTiles; ++tile) {
        EXPECT_FALSE(favorite.getTileSite(tile).isZero());
        ids.insert(favorite.getTileSite(tile).text());
    }
    // The set drops duplicates, so 64 entries mean that no two tiles share an identifier.
    EXPECT_EQ(ids.size(), 64u);
    // Tiles run from 0 to 63; the first index past them throws.
    EXPECT_THROW(favorite.getTileSite(64), foundation::Exception);
}

class FavoriteTest : public ::testing::Test {
protected:
    std::string shell(const std::string& sql) { return sqliteShell(_path, sql); }

    ScratchFolder _folder;
    // Initialised from _folder, which therefore has to be declared before it.
    std::string _path = _folder.file("app.db");
};

TEST_F(FavoriteTest, FavoriteKeepsItsTilesAcrossAReopen) {
    Favorite favorite;
    // The percent sign and the quotes would be damaged if the name were pasted into SQL or a
    // format string unescaped.
    favorite.setName("50% 'front'");
    favorite.setLayout(3);
    // Tiles count from 0 and columns from 1, so tile 63 is stored in cam64_id and cam64.
    favorite.setTile(63, tileId(1), 15);
    {
        // This container is gone before the next one opens the file, so what is found later comes
        // from the table and not from this cache. The lock is declared after the container and so
        // is released before the mutex it holds is destroyed.
        FavoriteContainer favorites;
        ASSERT_TRUE(favorites.open(_path));
        foundation::MutexLock lock(favorites._cacheMutex);
        ASSERT_TRUE(favorites.add(std::make_unique<Favorite>(favorite)));
    }
    EXPECT_EQ(shell("SELECT name, cam64_id, cam64 FROM favorites"),
              "50% 'front'|" + tileId(1).text() + "|15");
    FavoriteContainer favorites;
    ASSERT_TRUE(favorites.open(_path));
    foundation::MutexLock lock(favorites._cacheMutex);
    ASSERT_NE(favorites.find(favorite.getId()), nullptr);
    EXPECT_TRUE(*favorites.find(favorite.getId()) == favorite);
}

TEST_F(FavoriteTest, UnparsableTileIdentifiersLoadAsZero) {
    Favorite favorite;
    {
        FavoriteContainer favorites;
        ASSERT_TRUE(favorites.open(_path));
        foundation::MutexLock lock(favorites._cacheMutex);
        ASSERT_TRUE(favorites.add(std::make_unique<Favorite>(favorite)));
    }
    // cam5_id belongs to tile 4. Its neighbour, tile 5, must keep its identifier, which shows that
    // one bad column does not spoil the rest of the row.
    shell("UPDATE favorites SET cam5_id = 'garbage'");
    FavoriteContainer favorites;
    ASSERT_TRUE(favorites.open(_path));
    foundation::MutexLock lock(favorites._cacheMutex);
    EXPECT_TRUE(favorites.find(favorite.getId())->getTileSite(4).isZero());
    EXPECT_EQ(favorites.find(favorite.getId())->getTileSite(5), favorite.getTileSite(5));
}

TEST_F(FavoriteTest, FullTableRefusesAndDeletesNothing) {
    // The argument is the most records the table may hold; the fourth add is refused, and neither
    // the table nor the cache changes.
    FavoriteContainer favorites(3);
    ASSERT_TRUE(favorites.open(_path));
    foundation::MutexLock lock(favorites._cacheMutex);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(favorites.add(std::make_unique<Favorite>()));
    }
    EXPECT_FALSE(favorites.add(std::make_unique<Favorite>()));
    EXPECT_EQ(shell("SELECT count(*) FROM favorites"), "3");
    EXPECT_EQ(favorites._cache.size(), 3u);
}

// ---- sequences

TEST_F(FavoriteTest, SequenceIsReadBackInListOrder) {
    // The targets 9, 1, 5 are in no sorted order, so a list sorted by target would not pass.
    const std::vector<Sequence> steps = {Sequence(Sequence::kSite, tileId(9)),
                                         Sequence(Sequence::kFavorite, tileId(1)),
                                         Sequence(Sequence::kSite, tileId(5))};
    {
        SequenceContainer sequences;
        ASSERT_TRUE(sequences.open(_path));
        SequenceChangeListener listener;
        sequences.addListener(&listener);
        // Puts two steps in place to be replaced; the records are then cleared so that they cover
        // the second setAll alone.
        ASSERT_TRUE(sequences.setAll({Sequence(), Sequence()}));
        listener.changes.clear();
        listener.targets.clear();
        ASSERT_TRUE(sequences.setAll(steps));
        // One change of code 0 for each new step, in list order, and none for the two steps that
        // were replaced.
        EXPECT_EQ(listener.changes, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(listener.targets, (std::vector<foundation::UniqueID>{tileId(9), tileId(1), tileId(5)}));
        // The listener is destroyed before the container, which would otherwise keep a pointer to
        // it.
        sequences.removeListener(&listener);
    }
    SequenceContainer sequences;
    ASSERT_TRUE(sequences.open(_path));
    // Starts with one step in it, so the comparison fails if getAll appends instead of replacing.
    std::vector<Sequence> read = {Sequence()};
    sequences.getAll(read);
    EXPECT_EQ(read, steps);
    EXPECT_EQ(sequences.getCount(), 3);

    ASSERT_TRUE(sequences.setAll({}));
    sequences.getAll(read);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(shell("SELECT count(*) FROM sequences"), "0");
}

TEST_F(FavoriteTest, FailedSetAllKeepsTheOldSequence) {
    SequenceContainer sequences;
    ASSERT_TRUE(sequences.open(_path));
    const std::vector<Sequence> old = {Sequence(0, tileId(1)), Sequence(1, tileId(2))};
    ASSERT_TRUE(sequences.setAll(old));
    // setAll makes the table anew, which would drop a trigger on it; a step whose identifier
    // repeats makes the second insert fail instead.
    const Sequence repeated(0, tileId(3));
    EXPECT_FALSE(sequences.setAll({repeated, repeated}));
    std::vector<Sequence> read;
    sequences.getAll(read);
    EXPECT_EQ(read, old);
    EXPECT_EQ(shell("SELECT target_id FROM sequences ORDER BY rowid"),
              tileId(1).text() + "\n" + tileId(2).text());
    EXPECT_EQ(sequences.getCount(), 2);
    // The same step passes when it is given once, so the repeat caused the failure, and the
    // container still accepts writes after it.
    EXPECT_TRUE(sequences.setAll({repeated}));
}

// ---- the data file as a whole

TEST_F(FavoriteTest, DataFileHoldsTheFourTablesAsDeclared) {
    SiteSecrets secrets(_folder.file("key/site.key"));
    SiteContainer sites(secrets);
    FavoriteContainer favorites;
    SequenceContainer sequences;
    UserContainer users(PasswordCost::minimum());
    ASSERT_TRUE(sites.open(_path));
    ASSERT_TRUE(favorites.open(_path));
    ASSERT_TRUE(sequences.open(_path));
    ASSERT_TRUE(users.open(_path));
    std::string favoritesCreate =
        "CREATE TABLE favorites (id TEXT PRIMARY KEY,name TEXT,description TEXT,layout INTEGER NOT NULL,";
    // The 64 identifier columns come first and the 64 integer columns after them, not in pairs;
    // the last one closes the statement.
    for (int tile = 1; tile <= 64; ++tile) {
        favoritesCreate += "cam" + std::to_string(tile) + "_id TEXT,";
    }
    for (int tile = 1; tile <= 64; ++tile) {
        favoritesCreate +=
            "cam" + std::to_string(tile) + (tile < 64 ? " INTEGER NOT NULL," : " INTEGER NOT NULL);");
    }
    const std::string schema = shell(".schema");
    EXPECT_NE(schema.find(favoritesCreate + "\nCREATE UNIQUE INDEX favorites_idx ON favorites(id);"),
              std::string::npos);
    EXPECT_NE(
        schema.find("CREATE TABLE sequences (id TEXT PRIMARY KEY,type INTEGER NOT NULL,target_id TEXT);\n"
                    "CREATE UNIQUE INDEX sequence_idx ON sequences(id);"),
        std::string::npos);
    EXPECT_NE(schema.find("CREATE TABLE sites ("), std::string::npos);
    EXPECT_NE(schema.find("CREATE TABLE users ("), std::string::npos);
    // 4 leading columns, 64 identifiers and 64 integers.
    EXPECT_EQ(shell("SELECT count(*) FROM pragma_table_info('favorites')"), "132");
    EXPECT_EQ(shell("SELECT count(*) FROM pragma_table_info('sites')"), "32");
    // Read and write for the owner, nothing for group and others.
    EXPECT_EQ(testing::modeOf(_path), "600");
}

}  // namespace
}  // namespace app
