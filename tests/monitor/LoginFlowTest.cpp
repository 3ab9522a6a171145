// The login turn over real tables in a private kit folder: the boxes each answer of the login
// gives, Cancel's question, the command line's credentials used once, and the first run's
// password change, through the dialog or from a password file, read back by the sqlite3 shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Authorizer.h"
#include "app/Setup.h"
#include "app/User.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/LoginFlow.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;
using testing::ScriptedDialogHost;
using testing::ScriptedLoginPrompt;
using testing::ScriptedMessageBoxes;

// LoginFlow runs over real user tables, with a scripted prompt, message boxes and dialogs in the
// user's place. Answers are queued before run(), which plays one turn: it tries a login from the
// command line first, falls back to the prompt, and returns loggedIn, askAgain or quit. The
// scripted objects and the window record keep what they saw, so a test can check the order of
// events, the boxes and the rights left in the shared authorizer. Password hashes are read from
// the database file itself, which shows what was really stored.
constexpr const char* kProgram = "TORVO";

// The window's side of the login: what it applied and what its settings listener heard, in
// order.
class WindowRecord final : public app::ISetupListener {
public:
    // The rights callback and the listener write into one list, because their order is part of
    // what is tested.
    std::vector<std::string> events;
    void onSetupChanged(int flags) override { events.push_back("listener " + std::to_string(flags)); }
    void applyUserRights() { events.push_back("rights"); }
};

class LoginFlowTest : public ::testing::Test {
protected:
    explicit LoginFlowTest(bool seedOperator = true) {
        if (seedOperator) {
            auto user = std::make_unique<app::User>();
            user->setName("Operator");
            user->setAuthority(app::User::kRemoteLive);
            // The lowest hashing cost keeps the tests quick; the password check itself works the
            // same way.
            user->setPassword("secret", app::PasswordCost::minimum());
            EXPECT_TRUE(tables.users.add(std::move(user)));
        }
    }

    // The pointers may come from temporary strings. Those live until the calling statement ends,
    // and the arguments are parsed within that time.
    void parse(std::initializer_list<const char*> arguments) {
        for (const char* argument : arguments) {
            commandLine.parseArgument(argument);
        }
    }

    // A password file holding text, with mode.
    std::string passwordFile(const std::string& text, mode_t mode = 0600) {
        const std::string path = tables.file("password.txt");
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before its mode is set. The line break is not part of the password: a file
        // made from "secret" logs in with "secret".
        std::ofstream(path) << text << "\n";
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Plays one turn. The same record serves as the rights callback and as the settings listener.
    LoginOutcome run() {
        return flow.run([this] { window.applyUserRights(); }, window);
    }

    // A separate program reads the file, so it sees only what has been committed, not what the
    // container holds in memory.
    std::string storedHash(const std::string& name) {
        return sqliteShell(tables.file("app.db"), "SELECT password FROM users WHERE name = '" + name + "';");
    }

    testing::TestTables tables{testing::kitFolder()};
    CommandLineInfo commandLine;
    app::Authorizer authorizer{tables.users, app::PasswordCost::minimum()};
    ScriptedLoginPrompt prompt;
    ScriptedMessageBoxes boxes;
    ScriptedDialogHost dialogs;
    std::vector<std::string> debugLines;
    WindowRecord window;
    // Declared last because it is built from the members above, which must exist before it and
    // outlive it. The constructor's body adds the operator only after this, so the flow works on a
    // table that changes later.
    LoginFlow flow{commandLine,
                   authorizer,
                   tables.users,
                   tables.texts(),
                   {prompt, boxes, dialogs},
                   {kProgram, "Administrator"},
                   [this](std::string_view line) { debugLines.emplace_back(line); }};
};

constexpr int kLoginGroups = app::Setup::kSequence | app::Setup::kUsers;
// Built in the form WindowRecord writes, so expected lists can name the notification directly. The
// flags are the sequence and user groups joined.
const std::string kListened = "listener " + std::to_string(kLoginGroups);

TEST_F(LoginFlowTest, AFailedLoginShowsItsBoxTellsTheListenerAndAsksAgain) {
    struct Case {
        const char* name;
        const char* password;
        const char* key;
    };
    // The third case differs from the stored name only in its first letter, which shows that names
    // are matched with their case.
    for (const Case& c :
         {Case{"Nobody", "secret", "IDS_UNKNOWN_USER"}, Case{"Operator", "wrong", "IDS_INVALID_PASSWORD"},
          Case{"operator", "secret", "IDS_UNKNOWN_USER"}}) {
        SCOPED_TRACE(c.name + std::string("/") + c.password);
        window.events.clear();
        const std::size_t before = boxes.shown().size();
        prompt.answer(LoginAnswer{c.name, c.password});
        boxes.answer(MessageAnswer::ok);
        EXPECT_EQ(run(), LoginOutcome::askAgain);
        ASSERT_EQ(boxes.shown().size(), before + 1);
        const auto& box = boxes.shown().back();
        EXPECT_EQ(box.icon, MessageIcon::error);
        EXPECT_EQ(box.text, tables.texts().getString(c.key));
        // A key absent from the language file would give the same placeholder on both sides of the
        // comparison above and pass; this check rules that out.
        EXPECT_NE(box.text, app::StringTable::kMissing) << "the key is in the kit's language file";
        EXPECT_EQ(box.title, kProgram);
        EXPECT_EQ(window.events, std::vector<std::string>{kListened});
        EXPECT_EQ(authorizer.getAuthority(), 0u);
    }
}

TEST_F(LoginFlowTest, ARightLoginAppliesTheRightsThenTellsTheListener) {
    prompt.answer(LoginAnswer{"Operator", "secret"});
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    // The rights are applied before the listener hears of the login. A failed login notifies the
    // listener too, but without the rights.
    EXPECT_EQ(window.events, (std::vector<std::string>{"rights", kListened}));
    EXPECT_EQ(authorizer.getAuthority(), app::User::kRemoteLive);
    ASSERT_EQ(prompt.requests().size(), 1u);
    const LoginRequest& request = prompt.requests()[0];
    EXPECT_EQ(request.title, kProgram);
    EXPECT_TRUE(request.sorted);
    // The command line named no user, so the default name given to the flow is preselected.
    EXPECT_EQ(request.preselected, "Administrator");
    // The request asks the prompt to sort, so the order in which the names arrive is not fixed; a
    // sorted copy is compared.
    std::vector<std::string> names = request.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Administrator", "Operator"}));
}

TEST_F(LoginFlowTest, CancelAsksWhetherToCloseNoAsksAgainYesQuits) {
    struct Case {
        MessageAnswer answer;
        LoginOutcome outcome;
    };
    for (const Case& c :
         {Case{MessageAnswer::no, LoginOutcome::askAgain}, Case{MessageAnswer::yes, LoginOutcome::quit}}) {
        // An empty answer stands for Cancel in the login dialog.
        prompt.answer(std::nullopt);
        boxes.answer(c.answer);
        EXPECT_EQ(run(), c.outcome);
        const auto& box = boxes.shown().back();
        EXPECT_EQ(box.icon, MessageIcon::question);
        EXPECT_EQ(box.buttons, MessageButtons::yesNo);
        EXPECT_EQ(box.text, tables.texts().getString("IDS_CONFIRM_CLOSE"));
    }
    EXPECT_TRUE(window.events.empty()) << "no login was tried, so the listener hears nothing";
}

TEST_F(LoginFlowTest, TheCommandLinesCredentialsAreUsedOnce) {
    parse({"/user:Operator", ("/passwd-file:" + passwordFile("wrong")).c_str()});
    boxes.answer(MessageAnswer::ok);
    EXPECT_EQ(run(), LoginOutcome::askAgain);
    EXPECT_TRUE(prompt.requests().empty()) << "the command line's credentials need no dialog";
    EXPECT_EQ(boxes.shown().back().text, tables.texts().getString("IDS_INVALID_PASSWORD"));
    EXPECT_EQ(authorizer.getAuthority(), 0u) << "the first-run retry leaves nobody logged in";

    // The password from the command line is spent, so this turn opens the dialog. The user name
    // outlives it and is still preselected.
    prompt.answer(LoginAnswer{"Operator", "secret"});
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].preselected, "Operator");
}

TEST_F(LoginFlowTest, RightCommandLineCredentialsLogInWithoutADialog) {
    parse({"/user:Operator", ("/passwd-file:" + passwordFile("secret")).c_str()});
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_EQ(window.events, (std::vector<std::string>{"rights", kListened}));
}

TEST_F(LoginFlowTest, AUserAloneOnTheCommandLineIsPreselected) {
    parse({"/user:Operator"});
    prompt.answer(std::nullopt);
    boxes.answer(MessageAnswer::no);
    EXPECT_EQ(run(), LoginOutcome::askAgain);
    // The name stays preselected after a cancelled turn as well; unlike a password it is not used
    // up.
    prompt.answer(LoginAnswer{"Operator", "secret"});
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].preselected, "Operator");
    EXPECT_EQ(prompt.requests()[1].preselected, "Operator");
}

// A secondary copy: the login its parent handed over opens it without a dialog, with the rights
// both the handed-over session and the user's row grant; a name no single user has falls back
// to the dialog, with the command line's user preselected.
TEST_F(LoginFlowTest, AHandedOverLoginOpensTheCopyWithoutADialogAndAnyOtherAsks) {
    // Makes a new user on each call, since the table takes ownership of the one it is given. Two
    // rows named "Twin" make the name ambiguous, so a login handed over for it must not pick
    // either.
    auto twin = [] {
        auto user = std::make_unique<app::User>();
        user->setName("Twin");
        user->setAuthority(app::User::kAllRights);
        user->setPassword("twin", app::PasswordCost::minimum());
        return user;
    };
    ASSERT_TRUE(tables.users.add(twin()));
    ASSERT_TRUE(tables.users.add(twin()));
    struct Case {
        const char* name;
        std::uint32_t handedRights;
        bool loggedIn;
        std::uint32_t authority;
    };
    // The expected rights are the bits that both sides grant. All rights against a row with live
    // viewing leave live viewing; playback against that row leaves 0, and the login still
    // succeeds, just without rights.
    const Case cases[] = {
        {"Operator", app::User::kRemoteLive, true, app::User::kRemoteLive},
        // Never more than the user's row grants, nor more than the parent's session held.
        {"Operator", app::User::kAllRights, true, app::User::kRemoteLive},
        {"Operator", app::User::kRemotePlayback, true, 0},
        {"Nobody", app::User::kAllRights, false, 0},
        {"operator", app::User::kAllRights, false, 0},
        {"Twin", app::User::kAllRights, false, 0},
    };
    // Each case has its own command line, prompt, boxes and record, while the authorizer and the
    // user table are shared by all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.handedRights));
        CommandLineInfo line;
        line.parseArgument(std::string("/user:") + c.name);
        line.setHandedLogin(HandedLogin{c.name, c.handedRights});
        ScriptedLoginPrompt asked;
        // The answers are queued for each case, even where no dialog is expected; the empty
        // request list then shows that they were not needed.
        asked.answer(std::nullopt);
        ScriptedMessageBoxes closeBox;
        closeBox.answer(MessageAnswer::no);
        WindowRecord record;
        LoginFlow copyFlow{line,
                           authorizer,
                           tables.users,
                           tables.texts(),
                           {asked, closeBox, dialogs},
                           {kProgram, "Administrator"},
                           [](std::string_view) {}};
        const LoginOutcome outcome = copyFlow.run([&record] { record.applyUserRights(); }, record);
        if (c.loggedIn) {
            EXPECT_EQ(outcome, LoginOutcome::loggedIn);
            EXPECT_TRUE(asked.requests().empty()) << "a handed-over login needs no dialog";
            EXPECT_EQ(authorizer.getUser().getName(), c.name);
            EXPECT_EQ(authorizer.getAuthority(), c.authority);
            EXPECT_EQ(record.events, (std::vector<std::string>{"rights", kListened}));
        } else {
            EXPECT_EQ(outcome, LoginOutcome::askAgain);
            ASSERT_EQ(asked.requests().size(), 1u) << "the dialog asks";
            EXPECT_EQ(asked.requests()[0].preselected, c.name);
            EXPECT_EQ(authorizer.getAuthority(), 0u);
        }
        // The handed-over login is taken out of the command line whether it succeeded or not, so a
        // later turn cannot try it again.
        EXPECT_FALSE(line.handedLogin().has_value()) << "tried once";
    }
}

TEST_F(LoginFlowTest, APasswordFileOthersCanReadIsRefusedWithAWarningThenTheDialogAsks) {
    // The password in the file is the right one, so only its mode can be the cause of the refusal:
    // 0644 lets the group and others read it.
    parse({"/user:Operator", ("/passwd-file:" + passwordFile("secret", 0644)).c_str()});
    boxes.answer(MessageAnswer::ok);
    prompt.answer(LoginAnswer{"Operator", "secret"});
    // The refusal does not end the turn: after the warning the same run goes on to the dialog and
    // logs in there.
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_FALSE(boxes.shown()[0].text.empty());
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].preselected, "Operator");
}

// A fresh folder: the administrator with every right and the empty password alone.
class FirstRunTest : public LoginFlowTest {
protected:
    FirstRunTest() : LoginFlowTest(false) {}
};

TEST_F(FirstRunTest, AFreshFolderHoldsOneAdministratorWithEveryRight) {
    // The mask keeps the low 32 bits, so a row with every bit set reads as 4294967295 even if it
    // is stored as the signed value -1.
    EXPECT_EQ(
        sqliteShell(tables.file("app.db"), "SELECT name, description, authority & 4294967295 FROM users;"),
        "Administrator|Administrator|4294967295");
    // Opening the table again returns false because no administrator had to be made, and the count
    // below stays at one.
    EXPECT_FALSE(tables.tables.openUsers()) << "a table with a user gets no second administrator";
    EXPECT_EQ(sqliteShell(tables.file("app.db"), "SELECT count(*) FROM users;"), "1");
}

TEST_F(FirstRunTest, TheEmptyPasswordLeadsToThePasswordDialogAndCancelThereToTheLoginAgain) {
    prompt.answer(LoginAnswer{"Administrator", ""});
    dialogs.answer(ScriptedDialogHost::Dialog::changePassword, false);
    // The empty password is accepted as correct, but the account must change it first. Cancelling
    // that dialog therefore ends in askAgain, with the listener told and no rights applied.
    EXPECT_EQ(run(), LoginOutcome::askAgain);
    EXPECT_EQ(window.events, std::vector<std::string>{kListened}) << "no rights without a new password";
    EXPECT_EQ(authorizer.getAuthority(), 0u);

    const std::string emptyHash = storedHash("Administrator");
    prompt.answer(LoginAnswer{"Administrator", ""});
    // The callback does the dialog's work while it is open: it changes the password through the
    // authorizer that the flow shares.
    dialogs.answerChangePassword(true, [this] { EXPECT_TRUE(authorizer.changePassword("n3w")); });
    // Drops the notification of the first turn, so the list below holds only the second.
    window.events.clear();
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    EXPECT_EQ(window.events, (std::vector<std::string>{"rights", kListened}));
    EXPECT_EQ(authorizer.getAuthority(), app::User::kAllRights);
    EXPECT_NE(storedHash("Administrator"), emptyHash);
    EXPECT_EQ(dialogs.runs().size(), 2u);
}

TEST_F(FirstRunTest, APasswordDialogAnsweredOkWithoutAChangeGrantsNothing) {
    prompt.answer(LoginAnswer{"Administrator", ""});
    // The dialog reports OK although nothing called changePassword. The flow has to ask the
    // authorizer whether the password really changed and not rely on the dialog's answer.
    dialogs.answer(ScriptedDialogHost::Dialog::changePassword, true);
    EXPECT_EQ(run(), LoginOutcome::askAgain);
    EXPECT_EQ(authorizer.getAuthority(), 0u);
}

TEST_F(FirstRunTest, APasswordFileSetsTheFirstPasswordWithoutADialogAndASecondProcessLogsInWithIt) {
    const std::string emptyHash = storedHash("Administrator");
    // The stored password is still empty, so "demo-Pass" does not match it. On this first run the
    // file's content is taken as the new password instead of being refused as wrong.
    parse({"/user:Administrator", ("/passwd-file:" + passwordFile("demo-Pass")).c_str()});
    EXPECT_EQ(run(), LoginOutcome::loggedIn);
    EXPECT_TRUE(dialogs.runs().empty());
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_EQ(authorizer.getAuthority(), app::User::kAllRights);
    EXPECT_FALSE(authorizer.mustChangePassword());
    // No dialog tells the user what happened, so a single debug line does, naming the account and
    // the option that set its password.
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_NE(debugLines[0].find("Administrator"), std::string::npos);
    EXPECT_NE(debugLines[0].find("/passwd-file:"), std::string::npos);
    const std::string newHash = storedHash("Administrator");
    EXPECT_NE(newHash, emptyHash);
    // This prefix marks an encoded Argon2id hash, so the column holds a hash and not the
    // password's text.
    EXPECT_TRUE(newHash.starts_with("$argon2id$"));

    // Another program over the same file, as a second start of the program sees it.
    app::UserContainer again(app::PasswordCost::minimum());
    // A new container loads the rows from the file, so the logins below depend only on what was
    // saved and not on the first authorizer's state.
    ASSERT_TRUE(again.open(tables.file("app.db")));
    app::Authorizer second(again, app::PasswordCost::minimum());
    EXPECT_EQ(second.login("Administrator", "demo-Pass"), app::Authorizer::kLoggedIn);
    EXPECT_FALSE(second.mustChangePassword());
    // The empty password opened the account before the change and must now count as wrong.
    EXPECT_EQ(second.login("Administrator", ""), app::Authorizer::kWrongPassword);
    again.close();
}

}  // namespace
}  // namespace monitor
