/*
 * Checks the user table and the login against a real SQLite file in a scratch folder. The fixture
 * opens a UserContainer on the file and gives it to an Authorizer; tests change users through the
 * container, log in through the authorizer and read the stored rows back with a sqlite shell on
 * the same file. The tests hold the container's _cacheMutex around add, find, update and remove.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Authorizer.h"
#include "app/UserContainer.h"
#include "tests/app/TableTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::sqliteShell;

// The login tests verify many hashes, so they use the least work per hash; in the stored text it
// shows as m=8,t=1,p=1.
const PasswordCost kCheap = PasswordCost::minimum();

// The identifier is given by the caller because its order decides between users of one name.
std::unique_ptr<User> makeUser(const char* id, const char* name, const char* password,
                               std::uint32_t authority) {
    auto user = std::make_unique<User>(foundation::UniqueID(id));
    user->setName(name);
    user->setDescription(std::string("about ") + name);
    user->setAuthority(authority);
    user->setPassword(password, kCheap);
    return user;
}

class UserTest : public ::testing::Test {
protected:
    // EXPECT, as gtest's ASSERT macros contain a return and do not compile in a constructor.
    UserTest() { EXPECT_TRUE(_users.open(_path)); }

    // Takes ownership of the user. A failed ASSERT leaves only this helper, so the calling test
    // goes on.
    void add(std::unique_ptr<User> user) {
        foundation::MutexLock lock(_users._cacheMutex);
        ASSERT_TRUE(_users.add(std::move(user)));
    }
    std::string shell(const std::string& sql) { return sqliteShell(_path, sql); }

    // The order of these members matters: the path needs the folder, and the authorizer refers to
    // _users. Destruction runs in reverse, so the table goes before its folder.
    ScratchFolder _folder;
    std::string _path = _folder.file("app.db");
    UserContainer _users{kCheap};
    Authorizer _authorizer{_users, kCheap};
};

TEST(User, RightsKeysFollowTheTableOrder) {
    EXPECT_EQ(User::rightsKeys(0), std::vector<std::string_view>{"IDS_NONE"});
    // The top bit has no key of its own, so the answer is the same as for no rights.
    EXPECT_EQ(User::rightsKeys(0x80000000), std::vector<std::string_view>{"IDS_NONE"});
    // 0x2000201 sets bits 0, 9 and 25, which gives three keys.
    EXPECT_EQ(User::rightsKeys(0x2000201),
              (std::vector<std::string_view>{"IDS_SETUP", "IDS_REMOTE_PTZ", "IDS_REMOTE_UPGRADE"}));
    EXPECT_EQ(User::rightsKeys(User::kAllRights).size(), 9u);
}

TEST_F(UserTest, TableIsMadeAsDeclared) {
    EXPECT_EQ(shell(".schema"),
              "CREATE TABLE users (id TEXT PRIMARY KEY,name TEXT,description TEXT,authority INTEGER NOT NULL,"
              "password TEXT);\nCREATE UNIQUE INDEX users_idx ON users(id);");
    // Only the owner may read or write the file, which holds the password hashes.
    EXPECT_EQ(testing::modeOf(_path), "600");
}

TEST_F(UserTest, RealCostHashIsStoredInThePasswordColumn) {
    auto user = std::make_unique<User>();
    user->setName("real");
    user->setPassword("correct horse", PasswordCost::interactive());
    add(std::move(user));
    const std::string stored = shell("SELECT password FROM users");
    EXPECT_TRUE(stored.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << stored;
    EXPECT_EQ(_authorizer.login("real", "correct horsE"), Authorizer::kWrongPassword);
    // A failed login must leave the row as it was; only a successful one may replace the hash.
    EXPECT_EQ(shell("SELECT password FROM users"), stored);
    // This authorizer's cost is the minimum, so a successful login makes the hash again at it.
    EXPECT_EQ(_authorizer.login("real", "correct horse"), Authorizer::kLoggedIn);
    const std::string rehashed = shell("SELECT password FROM users");
    EXPECT_TRUE(rehashed.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << rehashed;
    // The logged-in user carries the new hash too, not the one it was loaded with.
    EXPECT_EQ(_authorizer.getUser().getPassword(), rehashed);
    EXPECT_EQ(_authorizer.login("real", "correct horse"), Authorizer::kLoggedIn);
}

TEST_F(UserTest, ClearRowsOfAnOlderFileAreHashedAtOpen) {
    // The rows are written while the container is closed, because the conversion happens in open.
    _users.close();
    shell(
        "INSERT INTO users VALUES ('00000000-0000-0000-0000-000000000001', 'old', 'd', 257, 'cleartext');"
        "INSERT INTO users VALUES ('00000000-0000-0000-0000-000000000002', 'nul', 'd', 1, NULL);");
    ASSERT_TRUE(_users.open(_path));
    // Both rows count: a NULL password is hashed as well as a clear one.
    EXPECT_EQ(shell("SELECT count(*) FROM users WHERE password LIKE '$argon2id$%'"), "2");
    // Searches the raw bytes, since SQLite can leave overwritten text in unused parts of a file
    // where no query shows it.
    EXPECT_EQ(testing::readFile(_path).find("cleartext"), std::string::npos);
    EXPECT_EQ(_authorizer.login("old", "cleartext"), Authorizer::kLoggedIn);
    EXPECT_EQ(_authorizer.getAuthority(), 257u);
}

TEST_F(UserTest, LoginAnswersByNameAndPassword) {
    add(makeUser("00000000-0000-0000-0000-000000000001", "Anna", "pw-a", 0x101));
    // Two users of one name: the first in identifier order whose password verifies wins.
    add(makeUser("00000000-0000-0000-0000-000000000003", "Twin", "pw-3", 0x3));
    // Added after identifier 3, so insertion order and identifier order differ. "pw-2" fits
    // identifiers 2 and 4, and the expected authority 0x2 shows that 2 wins.
    add(makeUser("00000000-0000-0000-0000-000000000002", "Twin", "pw-2", 0x2));
    add(makeUser("00000000-0000-0000-0000-000000000004", "Twin", "pw-2", 0x4));
    struct Case {
        const char* name;
        const char* password;
        int answer;
        std::uint32_t authority;
    };
    // The cases share one authorizer and run in order, so a failure after a success also shows
    // that the earlier rights are gone: "Nobody" follows a login with 0x101 and must leave 0.
    const std::vector<Case> cases = {
        {"Anna", "pw-a", Authorizer::kLoggedIn, 0x101},  {"anna", "pw-a", Authorizer::kUnknownName, 0},
        {"Anna", "pw-b", Authorizer::kWrongPassword, 0}, {"Anna", "pw-a", Authorizer::kLoggedIn, 0x101},
        {"Nobody", "", Authorizer::kUnknownName, 0},     {"Twin", "pw-3", Authorizer::kLoggedIn, 0x3},
        {"Twin", "pw-2", Authorizer::kLoggedIn, 0x2},    {"Twin", "pw-4", Authorizer::kWrongPassword, 0},
        {"Anna", "", Authorizer::kWrongPassword, 0},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(std::string(tested.name) + "/" + tested.password);
        EXPECT_EQ(_authorizer.login(tested.name, tested.password), tested.answer);
        EXPECT_EQ(_authorizer.getAuthority(), tested.authority);
        EXPECT_FALSE(_authorizer.mustChangePassword());
    }
}

TEST_F(UserTest, DefaultAdministratorMustSetAPasswordBeforeHoldingRights) {
    EXPECT_TRUE(_users.addDefaultAdministrator("Administrator"));
    EXPECT_FALSE(_users.addDefaultAdministrator("Administrator"));
    // The shell prints the authority as a signed number, where -1 has all bits set.
    EXPECT_EQ(shell("SELECT name, description, authority FROM users"), "Administrator|Administrator|-1");

    EXPECT_EQ(_authorizer.login("Administrator", "x"), Authorizer::kWrongPassword);
    // The empty password logs in but gives no rights until it is changed.
    EXPECT_EQ(_authorizer.login("Administrator", ""), Authorizer::kLoggedIn);
    EXPECT_EQ(_authorizer.getAuthority(), 0u);
    EXPECT_TRUE(_authorizer.mustChangePassword());
    const std::string before = shell("SELECT password FROM users");

    EXPECT_FALSE(_authorizer.changePassword(""));
    EXPECT_EQ(_authorizer.getAuthority(), 0u);
    // The rights arrive with the change itself, without a second login.
    EXPECT_TRUE(_authorizer.changePassword("x"));
    EXPECT_EQ(_authorizer.getAuthority(), User::kAllRights);
    EXPECT_FALSE(_authorizer.mustChangePassword());
    const std::string after = shell("SELECT password FROM users");
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.starts_with("$argon2id$"));
    EXPECT_EQ(_authorizer.getUser().getPassword(), after);
    EXPECT_EQ(_authorizer.login("Administrator", ""), Authorizer::kWrongPassword);
    EXPECT_EQ(_authorizer.login("Administrator", "x"), Authorizer::kLoggedIn);
}

TEST_F(UserTest, LoggedInUserFollowsTheTable) {
    add(makeUser("00000000-0000-0000-0000-000000000001", "Bo", "pw", User::kRemoteLive));
    add(makeUser("00000000-0000-0000-0000-000000000002", "Cy", "pw", User::kSetup));
    ASSERT_EQ(_authorizer.login("Bo", "pw"), Authorizer::kLoggedIn);
    // Held to the end of the test, so the authorizer's getters below also run with it locked.
    foundation::MutexLock lock(_users._cacheMutex);
    // A copy: the edits reach the table and the logged-in user only through update.
    User bo = *_users.find(foundation::UniqueID("00000000-0000-0000-0000-000000000001"));
    bo.setAuthority(User::kRemoteLive | User::kRemotePlayback);
    bo.setName("Bo2");
    ASSERT_TRUE(_users.update(bo));
    EXPECT_EQ(_authorizer.getAuthority(), User::kRemoteLive | User::kRemotePlayback);
    EXPECT_EQ(_authorizer.getUser().getName(), "Bo2");
    // Another user's change leaves the logged-in one alone.
    User cy = *_users.find(foundation::UniqueID("00000000-0000-0000-0000-000000000002"));
    cy.setAuthority(User::kAllRights);
    ASSERT_TRUE(_users.update(cy));
    EXPECT_EQ(_authorizer.getUser().getName(), "Bo2");
    // Removing the logged-in user takes away its rights and leaves an empty user.
    ASSERT_TRUE(_users.remove(bo));
    EXPECT_EQ(_authorizer.getAuthority(), 0u);
    EXPECT_EQ(_authorizer.getUser().getName(), "");
}

TEST_F(UserTest, FullTableRefusesAndDeletesNothing) {
    // A separate container with room for 3 users, in a folder of its own.
    UserContainer users(kCheap, 3);
    ScratchFolder folder;
    ASSERT_TRUE(users.open(folder.file("app.db")));
    foundation::MutexLock lock(users._cacheMutex);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(users.add(std::make_unique<User>()));
    }
    EXPECT_FALSE(users.add(std::make_unique<User>()));
    // The refused fourth user must be missing from the file as well as from the cache.
    EXPECT_EQ(sqliteShell(folder.file("app.db"), "SELECT count(*) FROM users"), "3");
    EXPECT_EQ(users._cache.size(), 3u);
}

}  // namespace
}  // namespace app
