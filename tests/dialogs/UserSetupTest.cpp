// The user page and the user and password dialogs through real Qt input over a real users table,
// with the sqlite3 shell as the oracle of what was stored: the cap of 100 users, the
// administrator in any case, the rights' dependencies, unique names, passwords stored as hashes
// only after the checks, and the rights text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/ui/Lists.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/PasswordSetupDialog.h"
#include "dialogs/qt/UserSetupDialog.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using support::testing::runShell;

// The bits of the nine rights that have a check box: 0x1, the four of 0xF00, the two of 0x30000
// and the two of 0x3000000.
constexpr std::uint32_t kUserNineBits = 0x3030F01;
// Indexes for rightBox(). The order has to follow that of the dialog's check boxes, or a test
// would click and check another right than it names.
enum DialogBox {
    boxSetup,
    boxLive,
    boxPtz,
    boxAlarm,
    boxVoice,
    boxPlayback,
    boxBackup,
    boxRemoteSetup,
    boxUpgrade
};

// Runs act on the modal dialog of type T once it shows.
template <class T>
void whenUserDialogShown(std::function<void(T&)> act) {
    // Must be called before the dialog is opened: a modal dialog blocks its caller, and the timer
    // then fires inside the dialog's own event loop. act is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        // The cast gives null both when nothing is modal yet and when a dialog of another type is
        // in front. In either case the wait is armed again, which lets a password dialog be
        // awaited from within the user dialog.
        if (dialog == nullptr) {
            whenUserDialogShown<T>(act);
            return;
        }
        act(*dialog);
    });
}

class UserSetupTest : public testing::DialogsFixture {
protected:
    // Opens the users table; a fresh one gets the edition's administrator.
    void openUsers() { tables.tables.openUsers(); }

    app::User storeUser(std::string_view name, std::uint32_t authority = 0, std::string_view password = "") {
        auto user = std::make_unique<app::User>();
        user->setName(name);
        user->setAuthority(authority);
        if (!password.empty())
            user->setPassword(password, app::PasswordCost::minimum());
        // The copy is taken before add(), because the table takes over the pointer and user is
        // empty afterwards.
        app::User copy = *user;
        EXPECT_TRUE(tables.users.add(std::move(user)));
        return copy;
    }

    dialogs::UserDialogServices services() { return {tables.users, tables.texts(), tables.oem, boxes}; }

    // Reads the database file from outside the program, so it sees what was written and not what
    // the table keeps in memory. The statement stands in double quotes on the command line, so its
    // own literals use single quotes. The shell ends each row with a newline, which the expected
    // texts include.
    std::string sqlite(const std::string& sql) {
        const support::testing::ShellRun run =
            runShell("sqlite3 '" + tables.file("app.db") + "' \"" + sql + "\"");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }

    // Compares with case, so "aDMINISTRATOR" and "Administrator" are different rows here. Answers
    // -1 when the list has no such name.
    int rowOf(dialogs::AuthoritySetupPage& page, const QString& name) {
        for (int row = 0; row < page.list()->itemCount(); ++row) {
            if (page.list()->itemText(row, 0) == name)
                return row;
        }
        return -1;
    }

    // ASSERT_GE can be used here because the helper returns void. On a failure it leaves this
    // helper and not the test that called it.
    void select(dialogs::AuthoritySetupPage& page, const QString& name) {
        const int row = rowOf(page, name);
        ASSERT_GE(row, 0) << name.toStdString();
        page.list()->selectRow(row);
    }

    // Clears the box with keys before typing, so the edit's signals fire as for a user. An empty
    // text just leaves the box empty.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // A click on a check box's mark, where a user clicks it.
    static void clickBox(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    static bool pressOk(QDialog& dialog, QPushButton* ok) {
        // Sets the result back first, so an Accepted left by an earlier press cannot pass for this
        // one. The dialogs tested this way are shown without exec(), so their result is read
        // directly after the click.
        dialog.setResult(QDialog::Rejected);
        QTest::mouseClick(ok, Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    }

    std::string text(std::string_view key) const { return tables.texts().getString(key); }

    testing::ScriptedMessageBoxes boxes;
};

TEST_F(UserSetupTest, AHundredUsersDisableAddAndRemovingOneEnablesIt) {
    openUsers();
    // 99 users and the administrator that openUsers() put in make the full hundred.
    for (int n = 1; n < 100; ++n)
        storeUser("user " + std::to_string(n));
    dialogs::AuthoritySetupPage page(services());
    page.show();
    EXPECT_EQ(page.list()->itemCount(), 100);
    EXPECT_FALSE(page.addButton()->isEnabled());
    // Edit and remove act on the selected user, and nothing is selected in a page just opened.
    EXPECT_FALSE(page.editButton()->isEnabled());
    EXPECT_FALSE(page.removeButton()->isEnabled());
    EXPECT_TRUE(page.rightsView()->toPlainText().isEmpty());

    select(page, "user 42");
    EXPECT_TRUE(page.removeButton()->isEnabled());
    // The answer is queued before the click, because the question is asked and answered while the
    // click is still being handled.
    boxes.answer(MessageAnswer::yes);
    QTest::mouseClick(page.removeButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Do you want to remove user 42?");
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::question);
    EXPECT_EQ(page.list()->itemCount(), 99);
    EXPECT_TRUE(page.addButton()->isEnabled());
    EXPECT_EQ(sqlite("SELECT count(*) FROM users WHERE name = 'user 42';"), "0\n");
    EXPECT_EQ(sqlite("SELECT count(*) FROM users;"), "99\n");
}

TEST_F(UserSetupTest, TheAdministratorInAnyCaseStaysAndOnlyHisPasswordCanChange) {
    // Opens the table directly and not through openUsers(), whose own administrator would
    // otherwise stand beside the one stored here.
    ASSERT_TRUE(tables.users.open(tables.file("app.db")));
    storeUser("aDMINISTRATOR", app::User::kAllRights);
    storeUser("Operator");
    dialogs::AuthoritySetupPage page(services());
    page.show();
    select(page, "aDMINISTRATOR");
    EXPECT_FALSE(page.removeButton()->isEnabled());
    EXPECT_TRUE(page.editButton()->isEnabled());
    // Calls remove() past the disabled button, so the page itself must refuse the administrator
    // before any question is asked.
    page.remove();
    EXPECT_TRUE(boxes.shown().empty()) << "nothing asked for the administrator";

    // The checks inside the dialog run in a callback. The flag proves that it ran, since otherwise
    // they would be skipped without a failure.
    bool checked = false;
    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        checked = true;
        EXPECT_TRUE(dialog.isAdministrator());
        EXPECT_FALSE(dialog.nameEdit()->isEnabled());
        EXPECT_FALSE(dialog.descriptionEdit()->isEnabled());
        EXPECT_FALSE(dialog.allBox()->isEnabled());
        EXPECT_TRUE(dialog.allBox()->isChecked());
        for (int box = 0; box < dialogs::RightsChoice::kCount; ++box) {
            EXPECT_FALSE(dialog.rightBox(box)->isEnabled()) << box;
            EXPECT_TRUE(dialog.rightBox(box)->isChecked()) << box;
        }
        EXPECT_TRUE(dialog.passwordButton()->isEnabled());
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.okButton()->click();
    });
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    EXPECT_TRUE(checked);
    // He was stored with kAllRights. After OK the column holds just the rights shown as boxes,
    // 0x3030F01, which the shell prints in decimal as 50532097.
    EXPECT_EQ(sqlite("SELECT authority FROM users WHERE name = 'aDMINISTRATOR';"),
              std::to_string(kUserNineBits) + "\n")
        << "his OK stores the nine right bits";
}

TEST_F(UserSetupTest, RemoteLiveClearsAndDisablesItsThreeAndAllChecksAndEnablesTheNine) {
    app::User user;
    user.setAuthority(kUserNineBits);
    dialogs::UserSetupDialog dialog(user, true, services());
    dialog.show();
    clickBox(dialog.rightBox(boxLive));
    for (int box : {boxPtz, boxAlarm, boxVoice}) {
        EXPECT_FALSE(dialog.rightBox(box)->isChecked()) << box;
        EXPECT_FALSE(dialog.rightBox(box)->isEnabled()) << box;
    }
    EXPECT_TRUE(dialog.rightBox(boxBackup)->isChecked());
    EXPECT_FALSE(dialog.allBox()->isChecked());
    // Remote live and its three dependents are the 0xF00 bits, so 0x3030F01 becomes 0x3030001. The
    // other five rights are untouched.
    EXPECT_EQ(dialog.getAuthority(), 0x3030001u);

    // The box for all rights had gone off by itself when one right was cleared, so this click
    // turns it on. It also has to enable the three dependent boxes again, not merely check them.
    clickBox(dialog.allBox());
    for (int box = 0; box < dialogs::RightsChoice::kCount; ++box) {
        EXPECT_TRUE(dialog.rightBox(box)->isChecked()) << box;
        EXPECT_TRUE(dialog.rightBox(box)->isEnabled()) << box;
    }
    EXPECT_EQ(dialog.getAuthority(), kUserNineBits);
}

TEST_F(UserSetupTest, AnotherUsersNameInOtherCaseIsRefusedAndTheOwnNameInOtherCaseAccepted) {
    openUsers();
    storeUser("Night Shift");
    app::User user = storeUser("Day Shift", 0x1);
    // The dialog edits user itself, so a copy is needed to show that a refused OK changed neither
    // the name nor the rights.
    const app::User before = user;
    dialogs::UserSetupDialog dialog(user, false, services());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), dialogs::languageText(tables.texts(), "IDS_EDIT_USER"));
    retype(dialog.nameEdit(), "NIGHT shift");
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(pressOk(dialog, dialog.okButton()));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_ENTER_DIFFERENT_USER_NAME"));
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_EQ(user.getName(), before.getName());
    EXPECT_EQ(user.getAuthority(), before.getAuthority());

    retype(dialog.nameEdit(), "");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // This matches a stored name apart from case, but that name is the user's own, so it is no
    // duplicate and the new spelling is taken over.
    retype(dialog.nameEdit(), "DAY SHIFT");
    EXPECT_TRUE(pressOk(dialog, dialog.okButton()));
    EXPECT_EQ(user.getName(), "DAY SHIFT");
}

TEST_F(UserSetupTest, TheDescriptionKeepsAtMost128CharactersAlsoWhenPasted) {
    app::User user;
    dialogs::UserSetupDialog dialog(user, true, services());
    dialog.show();
    // A single insertion of 200 characters passes by the key handling, so the limit has to cut the
    // text itself. The keys typed afterwards show that a full box takes no more.
    dialog.descriptionEdit()->insertPlainText(QString(200, QLatin1Char('d')));
    EXPECT_EQ(dialog.descriptionEdit()->toPlainText().size(), 128);
    QTest::keyClicks(dialog.descriptionEdit(), "more");
    EXPECT_EQ(dialog.descriptionEdit()->toPlainText().size(), 128);
}

TEST_F(UserSetupTest, ANewUsersPasswordDialogAcceptsOnlyAnEmptyCurrentPassword) {
    // A user never given a password. Anything typed as the current one is wrong, so "guess" is
    // refused even though the two new entries agree, and clearing the box is enough to be
    // accepted.
    const app::User fresh;
    dialogs::PasswordSetupDialog dialog(fresh, tables.texts(), boxes);
    dialog.show();
    EXPECT_EQ(dialog.currentEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.newEdit()->maxLength(), 16);
    QTest::keyClicks(dialog.currentEdit(), "guess");
    QTest::keyClicks(dialog.newEdit(), "n3w");
    QTest::keyClicks(dialog.confirmEdit(), "n3w");
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(pressOk(dialog, dialog.okButton()));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_CURRENT_PASSWORD_INCORRECT"));
    retype(dialog.currentEdit(), "");
    EXPECT_TRUE(pressOk(dialog, dialog.okButton()));
    EXPECT_EQ(dialog.newPassword(), "n3w");
}

TEST_F(UserSetupTest, AWrongCurrentPasswordOrAMismatchChangesNothingAndAChangeIsStoredAsAHash) {
    openUsers();
    storeUser("Operator", 0x100, "Old-pass1");
    dialogs::AuthoritySetupPage page(services());
    page.show();
    select(page, "Operator");
    const std::string storedBefore = sqlite("SELECT password FROM users WHERE name = 'Operator';");

    // The user dialog's password button, then OK of the password dialog with the given texts.
    const auto changePassword = [&](dialogs::UserSetupDialog& dialog, QString current, QString typed,
                                    QString confirm, bool expectAccepted) {
        // The callback is armed before the password button is clicked, because that click returns
        // after the password dialog has closed.
        whenUserDialogShown<dialogs::PasswordSetupDialog>([=](dialogs::PasswordSetupDialog& password) {
            QTest::keyClicks(password.currentEdit(), current);
            QTest::keyClicks(password.newEdit(), typed);
            QTest::keyClicks(password.confirmEdit(), confirm);
            password.okButton()->click();
            EXPECT_EQ(password.result() == QDialog::Accepted, expectAccepted) << typed.toStdString();
            // A refused OK leaves the password dialog open. It has to be closed here, or the click
            // on the password button would not return.
            if (password.isVisible())
                password.reject();
        });
        QTest::mouseClick(dialog.passwordButton(), Qt::LeftButton);
    };
    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        boxes.answer(MessageAnswer::ok);
        // The current password is wrong in the case of one letter, so this also shows that case
        // counts. The second attempt has the right current password but two different new ones.
        changePassword(dialog, "old-pass1", "New-pass2", "New-pass2", false);
        boxes.answer(MessageAnswer::ok);
        changePassword(dialog, "Old-pass1", "New-pass2", "New-pass3", false);
        dialog.okButton()->click();
    });
    page.edit();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_CURRENT_PASSWORD_INCORRECT"));
    EXPECT_EQ(boxes.shown()[1].text, text("IDS_NEW_PASSWORD_MISMATCH"));
    // The user dialog was closed with OK after both refusals, so its save ran too. An unchanged
    // hash shows that the save did not touch the password.
    EXPECT_EQ(sqlite("SELECT password FROM users WHERE name = 'Operator';"), storedBefore);

    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        changePassword(dialog, "Old-pass1", "New-pass2", "New-pass2", true);
        dialog.cancelButton()->click();
    });
    page.edit();
    EXPECT_EQ(sqlite("SELECT password FROM users WHERE name = 'Operator';"), storedBefore)
        << "a Cancel of the user dialog drops the new password";

    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        changePassword(dialog, "Old-pass1", "New-pass2", "New-pass2", true);
        // A second change within the same dialog starts from the password just set.
        changePassword(dialog, "New-pass2", "New-pass4", "New-pass4", true);
        dialog.okButton()->click();
    });
    page.edit();
    const std::string stored = sqlite("SELECT password FROM users WHERE name = 'Operator';");
    // rfind with position 0 finds a match at the very start or none, which makes it a test of the
    // prefix. The next check makes sure that the typed text appears nowhere in the stored value.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(stored.find("New-pass"), std::string::npos);
    app::User reloaded;
    {
        // The cache is read under its mutex, and the user is copied out so that the password check
        // below runs after the lock is released.
        foundation::MutexLock lock(tables.users._cacheMutex);
        for (const auto& [id, user] : tables.users._cache) {
            if (user->getName() == "Operator")
                reloaded = *user;
        }
    }
    EXPECT_TRUE(reloaded.checkPassword("New-pass4"));
    // Still the two refusals from the first round: neither the cancelled change nor the accepted
    // ones brought up a message.
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(UserSetupTest, AddAppendsTheUserAndTheRightsTextDescribesTheSelection) {
    openUsers();
    // Bravo is stored before Alpha, so the order expected below shows that the page sorts by name
    // when it fills its list.
    storeUser("Bravo", 0);
    storeUser("Alpha", app::User::kSetup | app::User::kRemoteLive | app::User::kRemotePtz);
    dialogs::AuthoritySetupPage page(services());
    page.show();
    EXPECT_EQ(page.list()->itemText(0, 0), "Administrator");
    EXPECT_EQ(page.list()->itemText(1, 0), "Alpha");
    EXPECT_EQ(page.list()->itemText(2, 0), "Bravo");
    select(page, "Bravo");
    // With no rights the text has a single line indented by four blanks. Each right held gets a
    // line with a plus sign instead.
    EXPECT_EQ(page.rightsView()->toPlainText().toStdString(),
              " [" + text("IDS_AUTHORITY") + "]\n    " + text("IDS_NONE") + "\n");
    select(page, "Alpha");
    EXPECT_EQ(page.rightsView()->toPlainText().toStdString(),
              " [" + text("IDS_AUTHORITY") + "]\n  + " + text("IDS_SETUP") + "\n  + " +
                  text("IDS_REMOTE_LIVE") + "\n  + " + text("IDS_REMOTE_PTZ") + "\n");

    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), dialogs::languageText(tables.texts(), "IDS_ADD_USER"));
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        QTest::keyClicks(dialog.nameEdit(), "Aaron");
        clickBox(dialog.rightBox(boxPlayback));
        clickBox(dialog.rightBox(boxBackup));
        dialog.okButton()->click();
    });
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    ASSERT_EQ(page.list()->itemCount(), 4);
    EXPECT_EQ(page.list()->itemText(3, 0), "Aaron") << "appended, not sorted in";
    // 196608 is 0x30000, the playback and backup bits. The vertical bar is the shell's column
    // separator with nothing after it, so a user added without a password is stored with an empty
    // column.
    EXPECT_EQ(sqlite("SELECT authority, password FROM users WHERE name = 'Aaron';"), "196608|\n");
}

TEST_F(UserSetupTest, ADoubleClickOpensTheUserDialogAsEditDoes) {
    openUsers();
    storeUser("Operator", 0x1);
    dialogs::AuthoritySetupPage page(services());
    page.show();
    select(page, "Operator");
    const int row = rowOf(page, "Operator");
    // Stays empty until the dialog has been seen, so it serves both as the sign to stop waiting
    // and as the value compared.
    QString title;
    whenUserDialogShown<dialogs::UserSetupDialog>([&](dialogs::UserSetupDialog& dialog) {
        title = dialog.windowTitle();
        EXPECT_EQ(dialog.nameEdit()->text(), "Operator");
        dialog.reject();
    });
    QTreeWidgetItem* item = page.list()->topLevelItem(row);
    // The item's rectangle is in viewport coordinates, but the event goes to the page's window, so
    // the point is mapped first.
    const QPoint centre = page.list()->viewport()->mapTo(&page, page.list()->visualItemRect(item).center());
    // Through the window, as the platform delivers a double click: press, release, double click.
    QTest::mouseDClick(page.windowHandle(), Qt::LeftButton, {}, centre);
    // Handles events until the dialog has opened and closed. The number of turns is bounded, so a
    // dialog that never opens ends in the failed comparison below and not in an endless wait.
    for (int turn = 0; turn < 1000 && title.isEmpty(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(title, dialogs::languageText(tables.texts(), "IDS_EDIT_USER"));
}

TEST_F(UserSetupTest, ATableThatRefusesAChangeSaysSoAndTheListStaysAsTheTableIs) {
    openUsers();
    storeUser("Operator");
    dialogs::AuthoritySetupPage page(services());
    page.show();
    select(page, "Operator");
    // The trigger makes each later delete on the table fail inside the database, so the page meets
    // a real refusal after the user has said yes.
    sqlite("CREATE TRIGGER kept BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    // Two answers are queued, the first for the question and the second for the message that the
    // change failed.
    boxes.answer(MessageAnswer::yes);
    boxes.answer(MessageAnswer::ok);
    page.remove();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, app::substituteToken(text("IDS_SAVE_FAILED"), "Operator"));
    EXPECT_GE(rowOf(page, "Operator"), 0);
    EXPECT_EQ(sqlite("SELECT count(*) FROM users WHERE name = 'Operator';"), "1\n");

    // Once the table is closed, the selected row is all that is left of the user. remove() must
    // look him up before asking, so the count of boxes stays at two.
    tables.users.close();
    page.remove();
    EXPECT_EQ(boxes.shown().size(), 2u) << "a user the table no longer holds is not asked about";
}

}  // namespace
}  // namespace monitor
