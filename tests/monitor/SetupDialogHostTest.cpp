// The setup dialog and the first-run password form as the window runs them through its dialog
// host, over a private application folder's real tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/Authorizer.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/PasswordSetupDialog.h"
#include "dialogs/qt/SetupDialog.h"
#include "monitor/qt/QtDialogHost.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using support::testing::runShell;

// Runs act on the modal dialog of type T once it shows.
template <class T>
void whenHostDialogShown(std::function<void(T&)> act) {
    // Must be called before the dialog is run, since the run blocks in its own event loop, and
    // that loop fires this timer. Until a T is the active modal widget it queues itself again,
    // with no limit. The action has to close the dialog, or the blocked call does not return.
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            whenHostDialogShown<T>(act);
            return;
        }
        act(*dialog);
    });
}

class SetupDialogHostTest : public ::testing::Test {
protected:
    SetupDialogHostTest() {
        // The host gets functions rather than finished bundles; they capture the fixture and read
        // its members when called, so the fixture must outlive their use.
        host.setServices([this] {
            return HostedDialogServices{tables.sites, tables.favorites, tables.texts(), tables.oem, boxes};
        });
        host.setSetupTables([this] {
            return SetupDialogTables{tables.setup, tables.sequences, tables.users, tables.systemLog,
                                     authorizer};
        });
    }

    // The statement goes to the shell inside double quotes, so it must not hold double quotes,
    // dollar signs or backticks. A failed command is reported, but its output is still returned.
    std::string sqlite(const std::string& file, const std::string& sql) {
        const support::testing::ShellRun run =
            runShell("sqlite3 '" + tables.file(file) + "' \"" + sql + "\"");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }

    testing::TestTables tables{testing::kitFolder()};
    app::Authorizer authorizer{tables.users, app::PasswordCost::minimum()};
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    QtDialogHost host{files, boxes};
};

TEST_F(SetupDialogHostTest, TheSetupDialogRunsWithItsFourTabsAndTheUserPage) {
    bool seen = false;
    whenHostDialogShown<dialogs::SetupDialog>([&seen](dialogs::SetupDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.tabBar()->count(), dialogs::SetupDialog::kPageCount);
        // Pages count from 0, so this is the fourth tab.
        EXPECT_NE(dynamic_cast<dialogs::AuthoritySetupPage*>(dialog.page(3)), nullptr);
        dialog.button(dialogs::SetupDialog::kCancel)->click();
    });
    EXPECT_FALSE(host.runSetupDialog());
    EXPECT_TRUE(seen);
    // The run leaves two log rows, in this order, even though the dialog was cancelled.
    EXPECT_EQ(sqlite("system.log", "SELECT type FROM log ORDER BY id;"), "6\n7\n");
}

TEST_F(SetupDialogHostTest, TheFirstRunFormRefusesAnEmptyPasswordThenStoresTheNewOne) {
    ASSERT_EQ(authorizer.login("Administrator", ""), app::Authorizer::kLoggedIn);
    ASSERT_TRUE(authorizer.mustChangePassword());
    whenHostDialogShown<dialogs::PasswordSetupDialog>([this](dialogs::PasswordSetupDialog& dialog) {
        EXPECT_FALSE(dialog.currentEdit()->isVisible());
        // The answer is set before the click because the message box opens inside it. With the new
        // password still empty, the click shows that one box and leaves the form open for a second
        // try.
        boxes.answer(MessageAnswer::ok);
        dialog.okButton()->click();
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClicks(dialog.newEdit(), "First-run1");
        QTest::keyClicks(dialog.confirmEdit(), "First-run1");
        dialog.okButton()->click();
    });
    EXPECT_TRUE(host.runChangePasswordDialog());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, tables.texts().getString("IDS_ENTER_NEW_PASSWORD"));
    EXPECT_FALSE(authorizer.mustChangePassword());
    EXPECT_EQ(authorizer.getAuthority(), app::User::kAllRights) << "the administrator holds his rights";
    const std::string stored = sqlite("app.db", "SELECT password FROM users;");
    // Searching backwards from position 0 makes this a prefix test: the column must hold an
    // Argon2id hash, not the password itself.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    // The logged-in user in memory must know the new password too, not just the database.
    EXPECT_TRUE(authorizer.getUser().checkPassword("First-run1"));
}

TEST_F(SetupDialogHostTest, TheFirstRunFormAnswersFalseWhenTheChangeIsNotStored) {
    whenHostDialogShown<dialogs::PasswordSetupDialog>([](dialogs::PasswordSetupDialog& dialog) {
        QTest::keyClicks(dialog.newEdit(), "First-run1");
        QTest::keyClicks(dialog.confirmEdit(), "First-run1");
        dialog.okButton()->click();
    });
    // The call above has only queued its action, so this answer is still in place before the form
    // is shown and clicked.
    boxes.answer(MessageAnswer::ok);
    // The two entries match, so the form accepts them and the failure comes from storing. One
    // error box is shown, and the form closes without another click.
    EXPECT_FALSE(host.runChangePasswordDialog()) << "nobody is logged in";
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::error);
}

}  // namespace
}  // namespace monitor
