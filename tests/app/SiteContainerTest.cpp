/*
 * Tests how a site record is turned into bytes, how a container keeps such records in an SQLite
 * table with a cache beside it, and how the passwords among them are sealed under a key file. The
 * container tests share a fixture that gives each test its own folder, database path and key path.
 * They change sites through the container, then look at the file through a separate shell or
 * reopen it, so that stored data and cached data are checked apart. The cache mutex is held around
 * lookups and must be released before its container is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "foundation/Buffer.h"
#include "foundation/Exception.h"
#include "tests/app/TableTestSupport.h"

namespace app {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::ScratchFolder;
using testing::sqliteShell;

// A new Site gets a generated identifier, so tests that compare exact bytes or need two sites with
// the same identifier use this one.
const foundation::UniqueID kFixedId("00112233-4455-6677-8899-aabbccddeeff");

// Allocates just what size() announces and then expects write() to end at that position, so every
// test that serialises a site also checks that the two methods agree. A field added to one and not
// to the other shows up here.
std::vector<std::uint8_t> serialise(const Site& site) {
    std::vector<std::uint8_t> bytes(site.size());
    foundation::Buffer buffer(bytes.data(), bytes.size());
    site.write(buffer);
    EXPECT_EQ(buffer.position(), bytes.size());
    return bytes;
}

// Gives two lowercase digits for each byte, high half first: 0xAF yields 10 and then 15, so "af".
// The golden file is compared as text and must therefore use lowercase too.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Fills the record with values that differ from a new site's, and from one another within the
// ports and the counts, so that a field that is lost or swapped with its neighbour makes a
// comparison fail. The quotes, the percent sign, the non-ASCII text and the negative level are
// there for the encodings they pass through.
Site fullSite() {
    Site site;
    site.setName("Gate 'north' 100%");
    site.setAddress("10.1.2.3");
    site.setDescription("Ünïcode ok");
    site.setMac("00:11:22:33:44:55");
    site.setPorts(9000, 9001, 9002);
    site.setAccount("admin", "s3cret!", true);
    site.setLayout(4);
    site.setCounts(8, 4, 2, 1);
    site.setCameraName(15, "Yard");
    site.setVersion("v1.2");
    // These values are set on the record directly; they travel in the serialised form but have no
    // column in the table, which is why the reload test resets them in its expected site.
    site._cameraMask.setValue(0x8001);
    site._cameraStatus[3] = 7;
    site._covertLevel[4] = -2;
    site._ptzAvailable[5] = true;
    site._voiceAvailable[15] = true;
    return site;
}

// ---- the record and its serialised form

TEST(Site, NewSiteHasItsDefaults) {
    const Site site;
    EXPECT_FALSE(site.getId().isZero());
    EXPECT_EQ(site.getName(), "");
    EXPECT_EQ(site.getLivePort(), 0);
    EXPECT_EQ(site.getCameraCount(), 16);
    EXPECT_EQ(site.getAlarmCount(), 16);
    // Indexes count from 0 and the default names from 1, so index 15 is "CAM16".
    EXPECT_EQ(site.getCameraName(0), "CAM1");
    EXPECT_EQ(site.getCameraName(15), "CAM16");
    EXPECT_EQ(site._cameraMask.value(), 0u);
}

TEST(Site, CameraIndexOutsideTheSixteenThrows) {
    Site site;
    // -1 and 16 lie just outside the two ends of the valid range 0 to 15. The check after the loop
    // shows that the rejected writes did not reach the last name.
    for (int index : {-1, 16, 1000}) {
        EXPECT_THROW(site.setCameraName(index, "x"), foundation::Exception) << index;
    }
    EXPECT_EQ(site.getCameraName(15), "CAM16");
}

TEST(Site, NewSiteSerialisesToTheGoldenBytes) {
    const Site site(kFixedId);
    EXPECT_EQ(site.size(), 350u);
    // The stream operator reads up to the first white space, so the golden file must hold its 700
    // digits in one unbroken run. If the file can't be opened, the expected text stays empty and
    // the comparison fails.
    std::ifstream golden(TORVO_APP_GOLDEN_DIR + std::string("/site_new.hex"));
    std::string expected;
    golden >> expected;
    EXPECT_EQ(hexOf(serialise(site)), expected);
}

TEST(Site, PasswordNeverEntersTheSerialisedForm) {
    Site site = fullSite();
    const std::vector<std::uint8_t> bytes = serialise(site);
    // The whole block is searched as text, so the password would be found wherever it was written.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("s3cret!"), std::string::npos);
    EXPECT_EQ(site.size(), bytes.size());

    Site copy;
    // The version is not taken from the block: the reader sets its own beforehand and must still
    // have it after read().
    copy.setVersion("reader's own");
    // Buffer takes a pointer to writable memory even when it is only read from, hence the cast.
    foundation::Buffer buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    copy.read(buffer);
    EXPECT_EQ(buffer.position(), bytes.size());
    EXPECT_EQ(copy.getPassword(), "");
    EXPECT_EQ(copy.getVersion(), "reader's own");
    // What should arrive is the original without its password and with the reader's version; all
    // other values compared must have survived the trip.
    Site expected = site;
    expected.setAccount(site.getUser().c_str(), "", site.isAutoLogin());
    expected.setVersion("reader's own");
    EXPECT_TRUE(copy == expected);
}

TEST(Site, ReadDiscardsAPasswordAnotherWriterPutInTheBlock) {
    // A block from an older writer may carry the password; it is not taken.
    Site site(kFixedId);
    // An empty text takes three bytes: a two-byte length, low byte first, that counts the closing
    // byte, and that closing byte. The password of a new site therefore starts at 16 + 12 + 12 + 3
    // = 43 with the length 1.
    std::vector<std::uint8_t> bytes = serialise(site);
    // The password string follows the identifier, four empty texts, three ports and the user.
    const std::size_t at = 16 + 4 * 3 + 12 + 3;
    ASSERT_EQ(bytes[at], 1);
    // The length becomes 3 for two letters and the closing byte, and the letters go in at 45,
    // right behind the length. Both edits are needed, or each field after the password would be
    // read from a shifted position; the check of the last camera name guards that.
    bytes[at] = 3;
    bytes.insert(bytes.begin() + static_cast<long>(at) + 2, {'p', 'w'});
    Site copy;
    foundation::Buffer buffer(bytes.data(), bytes.size());
    copy.read(buffer);
    EXPECT_EQ(copy.getPassword(), "");
    EXPECT_EQ(copy.getCameraName(15), "CAM16");
}

// ---- the container

class SiteContainerTest : public ::testing::Test {
protected:
    // Points the user's data folder into the scratch folder and replaces a value already set, so
    // that code that looks it up stays out of the real one. The members are already built when
    // this runs.
    SiteContainerTest() { ::setenv("XDG_DATA_HOME", _folder.file("data").c_str(), 1); }

    // Opens the fixture's database with the fixture's secrets. A failed open is recorded but the
    // container is still returned, so the test goes on and may report further failures. Calling it
    // again after the first container is gone stands for a program restart.
    std::unique_ptr<SiteContainer> openSites(int cap = SiteContainer::kMaxCount) {
        auto sites = std::make_unique<SiteContainer>(_secrets, cap);
        EXPECT_TRUE(sites->open(_path));
        return sites;
    }
    // Goes to the file by its path and not through the container, so it shows what is stored and
    // not what is cached.
    std::string shell(const std::string& sql) { return sqliteShell(_path, sql); }

    // The order of these members matters: the paths are made from the folder and the secrets from
    // the key path, and members are initialised in the order of their declaration.
    ScratchFolder _folder;
    std::string _path = _folder.file("app.db");
    std::string _keyPath = _folder.file("data/torvo/site.key");
    SiteSecrets _secrets{_keyPath};
};

// Notes the kind of each change and, when given a container, whether the site could be found in it
// at the moment of the notice. The second list shows the order of notice and cache update, which
// can't be seen once the call has returned.
class RecordingListener final : public IDatabaseListener {
public:
    explicit RecordingListener(SiteContainer* sites = nullptr) : _sites(sites) {}
    void onDatabaseChanged(int change, const AbstractDatabaseRecord& record) override {
        // The cast to a reference throws std::bad_cast when the record is not a Site, so a notice
        // with another record can't pass unnoticed.
        const auto& site = dynamic_cast<const Site&>(record);
        changes.push_back(change);
        if (_sites != nullptr) {
            cachedDuringNotice.push_back(_sites->find(site.getId()) != nullptr);
        }
    }
    std::vector<int> changes;
    std::vector<bool> cachedDuringNotice;

private:
    // Not owned, and null when only the changes matter.
    SiteContainer* _sites;
};

// SQLite keeps the text of a CREATE statement, so comparing the schema as a string also fixes the
// order, the types and the spacing of the columns. An edit to the declaration has to be repeated
// here.
TEST_F(SiteContainerTest, TableFileAndIndexAreMadeAsDeclared) {
    auto sites = openSites();
    std::string expected =
        "CREATE TABLE sites (id TEXT PRIMARY KEY,name TEXT,address TEXT,description TEXT,mac TEXT,"
        "live_port INTEGER NOT NULL,playback_port INTEGER NOT NULL,setup_port INTEGER NOT NULL,user TEXT,"
        "password TEXT,auto_login INTEGER NOT NULL,layout INTEGER NOT NULL,camera_count INTEGER NOT NULL,"
        "audio_count INTEGER NOT NULL,sensor_count INTEGER NOT NULL,alarm_count INTEGER NOT NULL,";
    // Camera columns count from 1, and the last one closes the statement instead of adding a
    // comma. With the 16 columns before them they make the 32 checked below.
    for (int camera = 1; camera <= 16; ++camera) {
        expected += "cam" + std::to_string(camera) + (camera < 16 ? " TEXT," : " TEXT);");
    }
    expected += "\nCREATE UNIQUE INDEX sites_idx ON sites(id);";
    EXPECT_EQ(shell(".schema"), expected);
    EXPECT_EQ(shell("SELECT count(*) FROM pragma_table_info('sites')"), "32");
    EXPECT_EQ(modeOf(_path), "600");
    EXPECT_EQ(sites->getCount(), 0);
}

TEST_F(SiteContainerTest, StoredSiteReloadsWithoutItsInMemoryValues) {
    const Site original = fullSite();
    {
        auto sites = openSites();
        // Declared after the container, so it is destroyed first and the mutex is free again
        // before the container that owns it goes away.
        foundation::MutexLock lock(sites->_cacheMutex);
        ASSERT_TRUE(sites->add(std::make_unique<Site>(original)));
    }
    auto sites = openSites();
    foundation::MutexLock lock(sites->_cacheMutex);
    ASSERT_EQ(sites->_cache.size(), 1u);
    const Site& loaded = *sites->find(original.getId());
    // Builds what the table can give back: the version and the live camera values have no column,
    // so they return to their empty state.
    Site expected = original;
    expected.setVersion("");
    expected._cameraMask.setValue(0);
    expected._cameraStatus = {};
    expected._covertLevel = {};
    expected._ptzAvailable = {};
    expected._voiceAvailable = {};
    EXPECT_TRUE(loaded == expected);
    EXPECT_EQ(loaded.getPassword(), "s3cret!");
    EXPECT_EQ(sites->getCount(), 1);
}

TEST_F(SiteContainerTest, QuotesAndPercentSignsStoreUnchanged) {
    auto sites = openSites();
    auto site = std::make_unique<Site>();
    // A quote would end an SQL literal, and %s and %q are directives of SQLite's own formatting
    // functions. Either would change the text or break the statement if the name were pasted into
    // it.
    site->setName("it's 100% 'x' %s %q");
    // Taken now because the pointer is moved into add() below and is null afterwards.
    const std::string id = site->getId().text();
    foundation::MutexLock lock(sites->_cacheMutex);
    ASSERT_TRUE(sites->add(std::move(site)));
    EXPECT_EQ(shell("SELECT name FROM sites WHERE id = '" + id + "'"), "it's 100% 'x' %s %q");
    // Opening again makes the lookup answer from the reloaded row and not from the object that was
    // handed to add().
    sites->close();
    ASSERT_TRUE(sites->open(_path));
    EXPECT_EQ(sites->find(foundation::UniqueID(id))->getName(), "it's 100% 'x' %s %q");
}

TEST_F(SiteContainerTest, DuplicateIdentifierFailsWithoutWedgingTheFile) {
    auto sites = openSites();
    foundation::MutexLock lock(sites->_cacheMutex);
    auto first = std::make_unique<Site>(kFixedId);
    first->setName("stored");
    ASSERT_TRUE(sites->add(std::move(first)));
    auto duplicate = std::make_unique<Site>(kFixedId);
    duplicate->setName("duplicate");
    EXPECT_FALSE(sites->add(std::move(duplicate)));
    EXPECT_EQ(sites->getCount(), 1);
    EXPECT_EQ(sites->find(kFixedId)->getName(), "stored");
    // A site with another identifier must still go in after the failure, which leaves two rows for
    // the UPDATE below to count.
    EXPECT_TRUE(sites->add(std::make_unique<Site>()));
    EXPECT_EQ(sites->getCount(), 2);
    // No transaction was left open: the shell, which does not wait for locks, writes at once.
    EXPECT_EQ(shell("UPDATE sites SET layout = 2; SELECT changes();"), "2");
}

TEST_F(SiteContainerTest, FullTableRefusesAndDeletesNothing) {
    // The cap of 3 is reached by the loop, so the fourth add is the first one over it. It must be
    // refused without making room by dropping an older site, in the table as well as in the cache.
    auto sites = openSites(3);
    foundation::MutexLock lock(sites->_cacheMutex);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sites->add(std::make_unique<Site>()));
    }
    EXPECT_FALSE(sites->add(std::make_unique<Site>()));
    EXPECT_EQ(shell("SELECT count(*) FROM sites"), "3");
    EXPECT_EQ(sites->_cache.size(), 3u);
    EXPECT_EQ(sites->getCount(), 3);
}

TEST_F(SiteContainerTest, AbsentIdentifierIsNeitherUpdatedNorRemoved) {
    auto sites = openSites();
    RecordingListener listener;
    sites->addListener(&listener);
    foundation::MutexLock lock(sites->_cacheMutex);
    ASSERT_TRUE(sites->add(std::make_unique<Site>()));
    // Has a generated identifier that was never stored, so no row matches it.
    const Site absent;
    EXPECT_FALSE(sites->remove(absent));
    EXPECT_FALSE(sites->update(absent));
    EXPECT_EQ(shell("SELECT count(*) FROM sites"), "1");
    EXPECT_EQ(sites->getCount(), 1);
    // The one entry comes from the add; the failed remove and update must not be announced.
    EXPECT_EQ(listener.changes, std::vector<int>{IDatabaseListener::kInserted});
}

// Follows one site through insert, update and removal and compares both lists of the listener at
// the end.
TEST_F(SiteContainerTest, ListenersHearEachChangeOnceBeforeTheCacheChanges) {
    auto sites = openSites();
    RecordingListener listener(sites.get());
    sites->addListener(&listener);
    // Registering the same listener twice must not double its notices: three changes give three
    // entries.
    sites->addListener(&listener);
    foundation::MutexLock lock(sites->_cacheMutex);
    Site site;
    // The container gets a copy with the same identifier, so the local site can go on to serve as
    // the argument of update() and remove().
    ASSERT_TRUE(sites->add(std::make_unique<Site>(site)));
    site.setName("renamed");
    ASSERT_TRUE(sites->update(site));
    EXPECT_EQ(sites->find(site.getId())->getName(), "renamed");
    ASSERT_TRUE(sites->remove(site));
    EXPECT_EQ(sites->find(site.getId()), nullptr);
    EXPECT_EQ(listener.changes, (std::vector<int>{0, 1, 2}));
    // On insert the site is not yet found, on update it is there already, and on removal it is
    // still there. A listener can thus look up a site that is about to go.
    EXPECT_EQ(listener.cachedDuringNotice, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(sites->getCount(), 0);
}

TEST_F(SiteContainerTest, UnparsableIdentifierRowsAreSkipped) {
    {
        auto sites = openSites();
        foundation::MutexLock lock(sites->_cacheMutex);
        ASSERT_TRUE(sites->add(std::make_unique<Site>()));
    }
    // Written while no container is open, so the row is first met by the load below. It fills the
    // identifier and the NOT NULL columns; the rest stay null.
    shell(
        "INSERT INTO sites (id, live_port, playback_port, setup_port, auto_login, layout, camera_count, "
        "audio_count, sensor_count, alarm_count) VALUES ('not an id', 0, 0, 0, 0, 0, 16, 16, 16, 16)");
    auto sites = openSites();
    foundation::MutexLock lock(sites->_cacheMutex);
    EXPECT_EQ(sites->_cache.size(), 1u);
    // The bad row must not be filed under the zero identifier either.
    EXPECT_EQ(sites->find(foundation::UniqueID::zero()), nullptr);
}

TEST_F(SiteContainerTest, ResetEmptiesTheTableAndReloadOfAnEmptyTableKeepsTheCache) {
    auto sites = openSites();
    foundation::MutexLock lock(sites->_cacheMutex);
    ASSERT_TRUE(sites->add(std::make_unique<Site>()));
    sites->reset();
    EXPECT_EQ(sites->getCount(), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM sites"), "0");
    // Both names are still in the schema: reset removes the rows and leaves the table and its
    // index usable.
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_master WHERE name IN ('sites', 'sites_idx')"), "2");
    // With a count of 0 reload runs no query: the cache is the caller's to empty.
    EXPECT_EQ(sites->reload(), 0);
    EXPECT_EQ(sites->_cache.size(), 1u);
    // The count follows the table and not the cache: one site is still cached when this add runs,
    // yet the count ends at 1.
    EXPECT_TRUE(sites->add(std::make_unique<Site>()));
    EXPECT_EQ(sites->getCount(), 1);
}

TEST_F(SiteContainerTest, ClosedTableAnswersFalse) {
    auto sites = openSites();
    sites->close();
    foundation::MutexLock lock(sites->_cacheMutex);
    const Site site;
    EXPECT_FALSE(sites->add(std::make_unique<Site>(site)));
    EXPECT_FALSE(sites->update(site));
    EXPECT_FALSE(sites->remove(site));
    // A site whose insert failed must not stay behind in the cache.
    EXPECT_TRUE(sites->_cache.empty());
    ScratchFolder elsewhere;
    SiteContainer missing(_secrets);
    // SQLite creates a missing database file but not the folders above it, so this open has to
    // fail.
    EXPECT_FALSE(missing.open(elsewhere.file("no/such/folder/app.db")));
}

// ---- passwords at rest

TEST_F(SiteContainerTest, PasswordsAreStoredSealedOnly) {
    // Covers both ways a password reaches the table, insert and update, and then searches the raw
    // file for either text.
    auto sites = openSites();
    Site site = fullSite();
    {
        foundation::MutexLock lock(sites->_cacheMutex);
        ASSERT_TRUE(sites->add(std::make_unique<Site>(site)));
        site.setAccount("admin", "an0ther", false);
        ASSERT_TRUE(sites->update(site));
        ASSERT_TRUE(sites->add(std::make_unique<Site>()));  // an empty password stays empty
    }
    sites->close();
    // Rows come in the order of insertion, so the sealed password is on the first line and the
    // empty one on the second.
    const std::string stored = shell("SELECT password FROM sites ORDER BY rowid");
    EXPECT_EQ(stored.substr(0, 5), "enc1:");
    EXPECT_EQ(stored.substr(stored.size() - 1), "\n");  // the second row holds ""
    // Reads the whole file and not only the live rows, because SQLite may leave old content in
    // unused parts of its pages.
    const std::string bytes = readFile(_path);
    EXPECT_EQ(bytes.find("s3cret!"), std::string::npos);
    EXPECT_EQ(bytes.find("an0ther"), std::string::npos);
    EXPECT_EQ(modeOf(_keyPath), "600");
    EXPECT_EQ(modeOf(_folder.file("data/torvo")), "700");
    ASSERT_TRUE(sites->open(_path));
    foundation::MutexLock lock(sites->_cacheMutex);
    EXPECT_EQ(sites->find(site.getId())->getPassword(), "an0ther");
}

TEST_F(SiteContainerTest, ClearPasswordsOfAnOlderFileAreSealedAtOpen) {
    // Creates the table and lets the container go, so the clear rows can be added from outside.
    openSites()->close();
    // Index 35 is the last character of an identifier, so the two rows get the passwords "Plain-1"
    // and "Plain-2".
    for (const char* id : {"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002"}) {
        shell(
            std::string("INSERT INTO sites (id, password, live_port, playback_port, setup_port, auto_login, "
                        "layout, camera_count, audio_count, sensor_count, alarm_count) VALUES ('") +
            id + "', 'Plain-" + id[35] + "', 0, 0, 0, 0, 0, 16, 16, 16, 16)");
    }
    // Proves that the search finds clear text in this file; without it, finding nothing at the end
    // would mean little.
    ASSERT_NE(readFile(_path).find("Plain-1"), std::string::npos);
    auto sites = openSites();
    {
        foundation::MutexLock lock(sites->_cacheMutex);
        EXPECT_EQ(sites->find(foundation::UniqueID("00000000-0000-0000-0000-000000000002"))->getPassword(),
                  "Plain-2");
    }
    sites->close();
    EXPECT_EQ(shell("SELECT count(*) FROM sites WHERE password LIKE 'enc1:%'"), "2");
    const std::string bytes = readFile(_path);
    EXPECT_EQ(bytes.find("Plain-1"), std::string::npos);
    EXPECT_EQ(bytes.find("Plain-2"), std::string::npos);
}

// Stores a site with a good key, damages the key file and opens the database again with a new pair
// of objects. Only the password may be lost to the reader: the site still loads, and its envelope
// stays in the table.
TEST_F(SiteContainerTest, UnopenableEnvelopesLoadEmpty) {
    struct Case {
        const char* name;
        std::function<void(const std::string& keyPath)> damage;
        // True when the damage leaves a key file behind. That file must then keep its bytes, and a
        // new password must be refused.
        bool keyFileKept;
    };
    const std::vector<Case> cases = {
        {"key deleted", [](const std::string& key) { std::filesystem::remove(key); }, false},
        {"key of 31 bytes",
         [](const std::string& key) {
             // The stream is a temporary that closes at the end of its statement, so the 31 bytes
             // are in the file when this returns.
             std::filesystem::remove(key);
             std::ofstream(key, std::ios::binary) << std::string(31, 'k');
         },
         true},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        ScratchFolder folder;
        const std::string path = folder.file("app.db");
        const std::string keyPath = folder.file("torvo/site.key");
        Site site = fullSite();
        {
            // The scope closes the first container before the key is touched.
            SiteSecrets secrets(keyPath);
            SiteContainer sites(secrets);
            ASSERT_TRUE(sites.open(path));
            foundation::MutexLock lock(sites._cacheMutex);
            ASSERT_TRUE(sites.add(std::make_unique<Site>(site)));
        }
        tested.damage(keyPath);
        const std::string keyBefore = readFile(keyPath);
        // A new object knows only the path, so it has to work with the key file as it is now.
        SiteSecrets secrets(keyPath);
        SiteContainer sites(secrets);
        ASSERT_TRUE(sites.open(path));
        foundation::MutexLock lock(sites._cacheMutex);
        ASSERT_NE(sites.find(site.getId()), nullptr);
        EXPECT_EQ(sites.find(site.getId())->getPassword(), "");
        EXPECT_EQ(sites.find(site.getId())->getName(), site.getName());
        // The site says so, and writing it back keeps the stored envelope, not the empty one.
        EXPECT_TRUE(sites.find(site.getId())->isPasswordUnreadable());
        const std::string stored = sqliteShell(path, "SELECT password FROM sites");
        ASSERT_TRUE(stored.starts_with("enc1:")) << stored;
        Site renamed = *sites.find(site.getId());
        renamed.setName("renamed");
        EXPECT_TRUE(sites.update(renamed));
        // The shell puts a bar between columns, so one comparison shows both that the new name was
        // stored and that the envelope did not change.
        EXPECT_EQ(sqliteShell(path, "SELECT name, password FROM sites"), "renamed|" + stored);
        if (tested.keyFileKept) {
            EXPECT_EQ(readFile(keyPath), keyBefore);
            // Without a usable key nothing new is stored with a password.
            auto another = std::make_unique<Site>();
            another->setAccount("u", "p", false);
            EXPECT_FALSE(sites.add(std::move(another)));
        }
    }
}

// Checks that two processes racing to create one key file end up with the same key. If each kept
// its own, one of the two passwords would come back empty in the parent.
TEST_F(SiteContainerTest, TwoProcessesCreatingTheKeyAgreeOnIt) {
    // Each child opens the same file with its own SiteSecrets on the not yet existing key and
    // stores one site; the last to finish must read both passwords.
    openSites()->close();
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit, with no destructors run: the fixture's folder
        // belongs to the parent, and returning from here would let a second process carry on with
        // the test run.
        if (pid == 0) {
            SiteSecrets secrets(_folder.file("shared/torvo/site.key"));
            SiteContainer sites(secrets);
            bool ok = sites.open(_path);
            Site site(foundation::UniqueID(child == 0 ? "00000000-0000-0000-0000-00000000000a"
                                                      : "00000000-0000-0000-0000-00000000000b"));
            site.setAccount("u", child == 0 ? "first" : "second", false);
            foundation::MutexLock lock(sites._cacheMutex);
            // The password is not empty, so this add needs the key. It is skipped if the open
            // failed, and the exit status reports either failure.
            ok = ok && sites.add(std::make_unique<Site>(site));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal counts
        // as failed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SiteSecrets secrets(_folder.file("shared/torvo/site.key"));
    SiteContainer sites(secrets);
    ASSERT_TRUE(sites.open(_path));
    foundation::MutexLock lock(sites._cacheMutex);
    EXPECT_EQ(sites.find(foundation::UniqueID("00000000-0000-0000-0000-00000000000a"))->getPassword(),
              "first");
    EXPECT_EQ(sites.find(foundation::UniqueID("00000000-0000-0000-0000-00000000000b"))->getPassword(),
              "second");
    // Creating the key must not leave temporary files of either process beside it.
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(_folder.file("shared/torvo"))) {
        leftovers.push_back(entry.path().filename());
    }
    EXPECT_EQ(leftovers, std::vector<std::string>{"site.key"});
}

TEST(SiteSecrets, SealedValuesOpenOnlyWithTheirKey) {
    ScratchFolder folder;
    SiteSecrets secrets(folder.file("k/site.key"));
    SiteSecrets other(folder.file("other/site.key"));
    // An empty text has no envelope, which matches the empty password column of a site without a
    // password.
    EXPECT_EQ(secrets.seal(""), "");
    const std::string sealed = secrets.seal("pässword");
    EXPECT_TRUE(sealed.starts_with("enc1:"));
    EXPECT_NE(secrets.seal("pässword"), sealed);  // a fresh nonce each time
    EXPECT_EQ(secrets.open(sealed), "pässword");
    // Sealing first makes sure that the other object has a working key of its own, so the refusal
    // on the next line is due to the wrong key and not to a missing one.
    EXPECT_EQ(other.open(other.seal("x")), "x");
    EXPECT_EQ(other.open(sealed), std::nullopt);
    // In turn: a prefix with nothing behind it, characters that don't decode, an envelope cut to
    // 20 characters, and text without the prefix, which is refused and not handed back as it is.
    for (std::string damaged :
         {std::string("enc1:"), std::string("enc1:!!!"), sealed.substr(0, 20), std::string("clear")}) {
        EXPECT_EQ(secrets.open(damaged), std::nullopt) << damaged;
    }
    std::string flipped = sealed;
    // Index 10 lies behind the five characters of the prefix, and choosing between A and B makes
    // sure that the character really changes. One altered character must be enough for a refusal.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(secrets.open(flipped), std::nullopt);
}

}  // namespace
}  // namespace app
