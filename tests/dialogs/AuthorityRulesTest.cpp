// The user page's rules without a window: the rights' dependencies and "All", the page's
// buttons, the rights text, and the password dialog's checks against a stored hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/StringTable.h"
#include "app/User.h"
#include "dialogs/AuthorityRules.h"

namespace monitor {
namespace {

// The nine rights as stored bits: 0x1, then 0x100 to 0x800, then 0x10000 and 0x20000, then
// 0x1000000 and 0x2000000. The tests expect any other bit to be gone from what is stored.
constexpr std::uint32_t kNineRightBits = 0x3030F01;
// Values are the box indexes given to setRight and the character positions in the strings below,
// so the order must match the order of boxes in RightsChoice.
enum RuleBox {
    ruleSetup,
    ruleLive,
    rulePtz,
    ruleAlarm,
    ruleVoice,
    rulePlayback,
    ruleBackup,
    ruleRemoteSetup,
    ruleUpgrade
};

// One character per box in index order, so a failed comparison shows which box differs:
// "x....xxxx" means boxes 1 to 4 are clear.
std::string checkedBoxes(const dialogs::RightsChoice& choice) {
    std::string marks;
    for (int index = 0; index < dialogs::RightsChoice::kCount; ++index)
        marks += choice.checked(index) ? 'x' : '.';
    return marks;
}

// Same layout as checkedBoxes. In "ee---e-e-" the disabled boxes are 2 to 4, 6 and 8, whose heads
// at 1, 5 and 7 are unchecked.
std::string enabledBoxes(const dialogs::RightsChoice& choice) {
    std::string marks;
    for (int index = 0; index < dialogs::RightsChoice::kCount; ++index)
        marks += choice.enabled(index) ? 'e' : '-';
    return marks;
}

TEST(RightsChoice, DependentRightsFollowTheirHead) {
    struct Case {
        const char* name;
        std::uint32_t authority;
        // Box and new state, applied in order after the choice is built from authority.
        std::vector<std::pair<int, bool>> clicks;
        const char* checked;
        const char* enabled;
        bool all;
        // What authority() gives back after the clicks, which can differ from the input even with
        // no clicks: 0xFFFFFFFF comes back as 0x3030F01.
        std::uint32_t stored;
    };
    // Clearing Remote Live takes 0xF00 out of 0x3030F01 and leaves 0x3030001. Checking it again
    // adds only its own 0x100, giving 0x3030101: the three dependents are enabled but their
    // earlier state is not restored.
    const Case cases[] = {
        {"nothing", 0, {}, ".........", "ee---e-e-", false, 0},
        {"every bit of a new administrator", 0xFFFFFFFF, {}, "xxxxxxxxx", "eeeeeeeee", true, kNineRightBits},
        {"a dependent bit without its head is dropped",
         0x200 | 0x20000 | 0x2000000,
         {},
         ".........",
         "ee---e-e-",
         false,
         0},
        {"unchecking Remote Live clears its three",
         kNineRightBits,
         {{ruleLive, false}},
         "x....xxxx",
         "ee---eeee",
         false,
         0x3030001},
        {"checking it again enables them unchecked",
         kNineRightBits,
         {{ruleLive, false}, {ruleLive, true}},
         "xx...xxxx",
         "eeeeeeeee",
         false,
         0x3030101},
        {"Remote Playback and Remote Backup",
         0x30000,
         {{rulePlayback, false}},
         ".........",
         "ee---e-e-",
         false,
         0},
        {"Remote Setup and Remote Upgrade",
         0x3000000,
         {{ruleRemoteSetup, false}},
         ".........",
         "ee---e-e-",
         false,
         0},
        {"the ninth box checks All",
         kNineRightBits & ~0x2000000u,
         {{ruleUpgrade, true}},
         "xxxxxxxxx",
         "eeeeeeeee",
         true,
         kNineRightBits},
    };
    for (const Case& c : cases) {
        dialogs::RightsChoice choice(c.authority);
        for (const auto& [box, checked] : c.clicks)
            choice.setRight(box, checked);
        EXPECT_EQ(checkedBoxes(choice), c.checked) << c.name;
        EXPECT_EQ(enabledBoxes(choice), c.enabled) << c.name;
        EXPECT_EQ(choice.all(), c.all) << c.name;
        EXPECT_EQ(choice.authority(), c.stored) << c.name;
    }
}

// Starts from Remote Live alone, so setAll(true) has to fill boxes that were still disabled under
// unchecked heads.
TEST(RightsChoice, AllSetsEveryBoxThenTheDependencies) {
    dialogs::RightsChoice choice(0x100);
    choice.setAll(true);
    EXPECT_EQ(checkedBoxes(choice), "xxxxxxxxx");
    EXPECT_EQ(enabledBoxes(choice), "eeeeeeeee");
    EXPECT_EQ(choice.authority(), kNineRightBits);
    choice.setAll(false);
    EXPECT_EQ(checkedBoxes(choice), ".........");
    // Clearing everything also disables the dependents, while Setup and the three heads stay
    // enabled so that rights can be chosen again.
    EXPECT_EQ(enabledBoxes(choice), "ee---e-e-");
    EXPECT_FALSE(choice.all());
}

// The cap is the last argument, 100 here. A count of 99 still allows Add and a count of 100 does
// not, while Edit and Remove ignore the count.
TEST(UserPageButtons, AddBelowTheCapEditWithARowRemoveNotForTheAdministrator) {
    struct Case {
        bool hasRow;
        bool administrator;
        int count;
        // Filled in the order add, edit, remove.
        dialogs::UserPageButtons expected;
    };
    const Case cases[] = {
        {false, false, 1, {true, false, false}},  {true, false, 2, {true, true, true}},
        {true, true, 2, {true, true, false}},     {true, false, 100, {false, true, true}},
        {false, false, 99, {true, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogs::userPageButtonsFor(c.hasRow, c.administrator, c.count, 100), c.expected)
            << c.hasRow << c.administrator << c.count;
    }
}

TEST(RightsText, AHeadingThenOneLinePerRightOrNone) {
    app::StringTable texts;
    texts.parse(
        "[IDS_AUTHORITY]\n\"Rights\"\n[IDS_NONE]\n\"None\"\n[IDS_SETUP]\n\"Setup\"\n"
        "[IDS_REMOTE_LIVE]\n\"Live\"\n[IDS_REMOTE_UPGRADE]\n\"Upgrade\"\n");
    EXPECT_EQ(dialogs::rightsText(0, texts), " [Rights]\n    None\n");
    // 0x2000101 is 0x1, 0x100 and 0x2000000. Upgrade is listed although its head bit 0x1000000 is
    // absent: the text follows the bits as given, whereas RightsChoice would drop that right.
    EXPECT_EQ(dialogs::rightsText(0x2000101, texts), " [Rights]\n  + Setup\n  + Live\n  + Upgrade\n");
    // The value is not zero, yet "None" appears, so that line depends on finding no known right
    // rather than on comparing with 0.
    EXPECT_EQ(dialogs::rightsText(0x80000000, texts), " [Rights]\n    None\n") << "a bit that is no right";
}

TEST(PasswordChange, TheCurrentPasswordIsCheckedAgainstTheStoredHash) {
    app::User stored;
    stored.setPassword("Secret1", app::PasswordCost::minimum());
    // The row that offers the stored string as a password only means something if that string is a
    // hash, so the test stops here otherwise.
    ASSERT_TRUE(stored.getPassword().starts_with("$argon2id$"));
    // Never given a password, unlike emptyPassword, which holds a hash of the empty string. Both
    // must accept an empty current password.
    const app::User fresh;
    app::User emptyPassword;
    emptyPassword.setPassword("", app::PasswordCost::minimum());
    struct Case {
        const char* name;
        // A reference, so the users declared above must outlive the table.
        const app::User& user;
        const char* current;
        const char* typed;
        const char* confirm;
        bool firstRun;
        dialogs::PasswordRefusal expected;
    };
    // The firstRun flag changes two rules: the current password is ignored, so "wrong" passes, and
    // an empty new password is refused, though it is accepted otherwise. A mismatch is refused
    // either way.
    const Case cases[] = {
        {"the right current password", stored, "Secret1", "n", "n", false, dialogs::PasswordRefusal::none},
        {"case counts", stored, "secret1", "n", "n", false, dialogs::PasswordRefusal::currentIncorrect},
        {"the hash itself is no password", stored, stored.getPassword().c_str(), "n", "n", false,
         dialogs::PasswordRefusal::currentIncorrect},
        {"a mismatch", stored, "Secret1", "n", "m", false, dialogs::PasswordRefusal::newMismatch},
        {"an empty new password is allowed here", stored, "Secret1", "", "", false,
         dialogs::PasswordRefusal::none},
        {"a new user has the empty password", fresh, "", "n", "n", false, dialogs::PasswordRefusal::none},
        {"and no other", fresh, "x", "n", "n", false, dialogs::PasswordRefusal::currentIncorrect},
        {"a hashed empty password", emptyPassword, "", "n", "n", false, dialogs::PasswordRefusal::none},
        {"first run: no current password asked", stored, "wrong", "n", "n", true,
         dialogs::PasswordRefusal::none},
        {"first run: an empty new one is refused", stored, "", "", "", true,
         dialogs::PasswordRefusal::newEmpty},
        {"first run: a mismatch", stored, "", "n", "m", true, dialogs::PasswordRefusal::newMismatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogs::checkPasswordChange(c.user, c.current, c.typed, c.confirm, c.firstRun), c.expected)
            << c.name;
    // Each refusal needs its own string table key, since the key selects the message; none is left
    // out because it refuses nothing.
    EXPECT_EQ(dialogs::refusalKey(dialogs::PasswordRefusal::currentIncorrect),
              "IDS_CURRENT_PASSWORD_INCORRECT");
    EXPECT_EQ(dialogs::refusalKey(dialogs::PasswordRefusal::newMismatch), "IDS_NEW_PASSWORD_MISMATCH");
    EXPECT_EQ(dialogs::refusalKey(dialogs::PasswordRefusal::newEmpty), "IDS_ENTER_NEW_PASSWORD");
}

}  // namespace
}  // namespace monitor
