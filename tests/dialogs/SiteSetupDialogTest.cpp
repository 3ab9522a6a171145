// The site dialog through real Qt input over a real sites table: the edition's port for a new
// site, OK only with the required fields, the checks of OK in their order (each refusal leaves
// the Site as it was), the account kept only with auto-login, the layout index, and the name
// order the dialogs share.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "dialogs/qt/SiteSetupDialog.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

// Drives the site dialog with simulated keys and clicks, then compares the Site it was given, its
// widgets and the recorded message boxes with what is expected. The fixture opens the data tables
// first, and services() gives the dialog the same tables and scripted boxes that the tests look at
// afterwards. Tests that expect a refusal queue the answer in boxes, press OK through pressOk and
// then read the recorded text. The last test needs no dialog: it checks the name comparison
// directly.
class SiteSetupDialogTest : public testing::DialogsFixture {
protected:
    // The tables must be open before a test body runs, because storeSite adds to tables.sites and
    // the dialogs get the same table through services().
    SiteSetupDialogTest() { tables.tables.openData(); }

    // A stored site named name, at 10.0.0.1:9000.
    app::Site storeSite(std::string_view name) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress("10.0.0.1");
        site->setPorts(9000, 9001, 9002);
        // Copied before the move, after which site must not be read. The caller thus edits an
        // object of its own, while the table keeps the one it was handed.
        app::Site copy = *site;
        EXPECT_TRUE(tables.sites.add(std::move(site)));
        return copy;
    }

    dialogs::SiteDialogServices services() { return {tables.sites, tables.texts(), tables.oem, boxes}; }

    // Empties and refills the field with key events, so the text passes the field's validator as
    // an operator's typing would; setText would go round it. An empty text sends no keys after
    // Delete and leaves the field blank.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // OK pressed; true when the dialog accepted.
    static bool pressOk(dialogs::SiteSetupDialog& dialog) {
        // Cleared first, so that an Accepted left from an earlier press cannot count for this one.
        // setResult only stores the code and does not close the dialog. A click on a disabled OK
        // changes nothing and therefore gives false.
        dialog.setResult(QDialog::Rejected);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    }

    // at() throws when fewer boxes were shown, so a missing message fails the test instead of
    // reading past the end.
    std::string shownText(std::size_t index) const { return boxes.shown().at(index).text; }

    testing::ScriptedMessageBoxes boxes;
};

TEST_F(SiteSetupDialogTest, ANewSiteShowsTheEditionsPortAndOkWaitsForNameAndAddress) {
    app::Site site;
    dialogs::SiteSetupDialog dialog(site, true, services());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), dialogs::languageText(tables.texts(), "IDS_ADD_SITE_TITLE"));
    EXPECT_EQ(dialog.portEdit()->text(), "10101");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    QTest::keyClicks(dialog.nameEdit(), "Gate");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    QTest::keyClicks(dialog.addressEdit(), "10.0.0.2");
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    // The port is a required field too: with name and address still filled in, emptying it alone
    // disables OK again.
    retype(dialog.portEdit(), "");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // The keys arrive one by one, so x and - are dropped singly while 9, 0, 0 and 0 stay, which
    // leaves 9000.
    QTest::keyClicks(dialog.portEdit(), "9x0-00");
    EXPECT_EQ(dialog.portEdit()->text(), "9000") << "the port takes digits only";

    ASSERT_TRUE(pressOk(dialog));
    EXPECT_EQ(site.getName(), "Gate");
    EXPECT_EQ(site.getAddress(), "10.0.0.2");
    // The dialog has one port field, and the site's three ports follow from it in sequence: 9000
    // typed gives 9000, 9001 and 9002.
    EXPECT_EQ(site.getLivePort(), 9000);
    EXPECT_EQ(site.getPlaybackPort(), 9001);
    EXPECT_EQ(site.getSetupPort(), 9002);
    EXPECT_TRUE(boxes.shown().empty());
}

// The titles say what the dialog does; the system log's texts of the same events ("Site added",
// "Site changed") are past events, not titles.
TEST_F(SiteSetupDialogTest, TheTitleSaysAddOrEditInTheKitsWords) {
    for (const bool isNew : {true, false}) {
        // Each round stores its site under another name, since both share one table. OK is not
        // pressed here; only the title counts.
        app::Site site = storeSite(isNew ? "New" : "Old");
        dialogs::SiteSetupDialog dialog(site, isNew, services());
        EXPECT_EQ(dialog.windowTitle().toStdString(), isNew ? "Add Site" : "Edit Site");
        EXPECT_NE(dialog.windowTitle(),
                  dialogs::languageText(tables.texts(), isNew ? "IDS_ADD_SITE" : "IDS_EDIT_SITE"));
    }
}

TEST_F(SiteSetupDialogTest, APortOutsideOneTo65533IsRefusedAndTheSiteStaysAsItWas) {
    app::Site site = storeSite("Gate");
    const app::Site before = site;
    dialogs::SiteSetupDialog dialog(site, false, services());
    dialog.show();
    EXPECT_EQ(dialog.portEdit()->text(), "9000");
    // 0 and 65534 lie just outside the range on either side. 99999999999 does not fit in 32 bits,
    // so it must be refused and not wrap round to some valid port.
    const char* ports[] = {"0", "65534", "99999999999"};
    for (const char* port : ports) {
        retype(dialog.portEdit(), port);
        // The name is changed as well, so a dialog that stored the name before it checked the port
        // would be caught by the comparison with before.
        retype(dialog.nameEdit(), "Renamed");
        boxes.answer(MessageAnswer::ok);
        EXPECT_FALSE(pressOk(dialog)) << port;
        EXPECT_TRUE(dialog.isVisible()) << port;
        EXPECT_EQ(site, before) << port;
    }
    ASSERT_EQ(boxes.shown().size(), 3u);
    for (const auto& shown : boxes.shown()) {
        EXPECT_EQ(shown.text, "Enter an integer between 1 and 65533.");
        EXPECT_EQ(shown.icon, MessageIcon::warning);
    }
    // An empty port is stopped by the disabled OK and not by a message, which is why it is no case
    // of the loop above.
    retype(dialog.portEdit(), "");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    retype(dialog.portEdit(), "65533");
    EXPECT_TRUE(pressOk(dialog));
    // This is where the upper bound comes from: the setup port is the typed port plus 2, and 65533
    // + 2 = 65535 is the highest port number there is.
    EXPECT_EQ(site.getSetupPort(), 65535);
}

TEST_F(SiteSetupDialogTest, AnAddressWithABlankInsideIsRefusedAndOuterBlanksAreDropped) {
    app::Site site;
    dialogs::SiteSetupDialog dialog(site, true, services());
    dialog.show();
    QTest::keyClicks(dialog.nameEdit(), "Gate");
    QTest::keyClicks(dialog.addressEdit(), "a b");
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(pressOk(dialog));
    EXPECT_EQ(shownText(0), tables.texts().getString("IDS_ENTER_VALID_ADDRESS"));
    // The name was valid, yet it is not stored either: a refusal for one field keeps back all of
    // them.
    EXPECT_TRUE(site.getName().empty());
    // Only blanks at the ends are dropped: "  gate.local " becomes "gate.local", while the one
    // inside "a b" above was refused.
    retype(dialog.addressEdit(), "  gate.local ");
    EXPECT_TRUE(pressOk(dialog));
    EXPECT_EQ(site.getAddress(), "gate.local");
}

TEST_F(SiteSetupDialogTest, ANameIsCheckedFirstAndAnotherSitesNameInOtherCaseIsRefused) {
    storeSite("Front Gate");
    app::Site site = storeSite("Yard");
    const app::Site before = site;
    dialogs::SiteSetupDialog dialog(site, false, services());
    dialog.show();
    retype(dialog.nameEdit(), "FRONT gate");
    // Name and port are both wrong now. The single box that follows carries the name's text, which
    // shows that the name is checked first and that checking stops at the first refusal.
    retype(dialog.portEdit(), "0");
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(pressOk(dialog));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(shownText(0), tables.texts().getString("IDS_ENTER_DIFFERENT_SITE_NAME"));
    EXPECT_EQ(site, before);

    // The table still holds this very site as "Yard", so a check that did not leave out the edited
    // site would refuse "YARD" as a clash.
    retype(dialog.nameEdit(), "YARD");
    retype(dialog.portEdit(), "9100");
    EXPECT_TRUE(pressOk(dialog)) << "the site's own name in other case is its own";
    EXPECT_EQ(site.getName(), "YARD");
}

TEST_F(SiteSetupDialogTest, WithoutAutoLoginTheSiteKeepsNoUserAndNoPassword) {
    app::Site site = storeSite("Gate");
    site.setAccount("Admin", "secret", true);
    {
        // The inner block destroys this dialog before the site is checked and opened again, so
        // what the second dialog shows can come only from the site.
        dialogs::SiteSetupDialog dialog(site, false, services());
        dialog.show();
        EXPECT_TRUE(dialog.autoLoginBox()->isChecked());
        EXPECT_EQ(dialog.userBox()->currentText(), "Admin");
        EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.userBox()->count(), 3) << "the edition's user names";
        // Space toggles the box that has just been seen checked, which turns auto-login off and
        // disables both account fields.
        QTest::keyClick(dialog.autoLoginBox(), Qt::Key_Space);
        EXPECT_FALSE(dialog.userBox()->isEnabled());
        EXPECT_FALSE(dialog.passwordEdit()->isEnabled());
        ASSERT_TRUE(pressOk(dialog));
    }
    EXPECT_FALSE(site.isAutoLogin());
    EXPECT_EQ(site.getUser(), "");
    EXPECT_EQ(site.getPassword(), "");

    dialogs::SiteSetupDialog again(site, false, services());
    again.show();
    EXPECT_EQ(again.userBox()->currentText(), "");
    EXPECT_EQ(again.passwordEdit()->text(), "");
    QTest::keyClick(again.autoLoginBox(), Qt::Key_Space);
    QTest::keyClicks(again.userBox()->lineEdit(), "Operator");
    // 19 characters are typed; the first 16 are kept and XYZ is lost.
    QTest::keyClicks(again.passwordEdit(), "0123456789abcdefXYZ");
    ASSERT_TRUE(pressOk(again));
    EXPECT_TRUE(site.isAutoLogin());
    EXPECT_EQ(site.getUser(), "Operator");
    EXPECT_EQ(site.getPassword(), "0123456789abcdef") << "16 characters at most";
}

// Recorder accounts are matched with case: the stored user is the text as typed, never a
// suggestion Qt completed it to or matched it with in other case; only a pick from the list
// takes the suggestion. Read back from the sites table by the sqlite3 shell.
TEST_F(SiteSetupDialogTest, TheUserIsStoredExactlyAsTypedOrAsPicked) {
    struct Case {
        QString typed;  // empty: the operator picks the list's next suggestion instead
        std::string stored;
    };
    // "admin" and "ADMIN" differ from the suggestion "Admin" only in case, "Adm" is its beginning
    // and "Administrator" runs past it, so completion or matching without case would alter at
    // least one of them.
    const Case cases[] = {{"admin", "admin"}, {"ADMIN", "ADMIN"}, {"Adm", "Adm"},
                          {"user2", "user2"}, {"", "Admin"},      {"Administrator", "Administrator"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The number keeps the names apart, both for the dialog's clash check and for the query
        // below, which must find exactly one row.
        const std::string name = "Site " + std::to_string(++n);
        auto site = std::make_unique<app::Site>();
        {
            // The dialog works on *site, so it has to be gone before the site is moved into the
            // table.
            dialogs::SiteSetupDialog dialog(*site, true, services());
            dialog.show();
            QTest::keyClicks(dialog.nameEdit(), QString::fromStdString(name));
            QTest::keyClicks(dialog.addressEdit(), "10.0.0.9");
            QTest::keyClick(dialog.autoLoginBox(), Qt::Key_Space);
            QLineEdit* user = dialog.userBox()->lineEdit();
            user->setFocus();
            if (c.typed.isEmpty()) {
                QTest::keyClick(dialog.userBox(), Qt::Key_Down);
            } else {
                QTest::keyClicks(user, c.typed);
                EXPECT_EQ(user->text(), c.typed) << "nothing completed inline";
                // Return ends the edit as well, so the typed text has to survive this and the loss
                // of focus below.
                QTest::keyClick(user, Qt::Key_Return);
            }
            // Leaving the field ends the edit, where Qt matches the text with the suggestions.
            dialog.passwordEdit()->setFocus();
            QTest::keyClicks(dialog.passwordEdit(), "pw");
            ASSERT_TRUE(pressOk(dialog));
        }
        EXPECT_EQ(site->getUser(), c.stored);
        ASSERT_TRUE(tables.sites.add(std::move(site)));
        // The shell ends its output with a line break, hence the "\n" added to the expected text.
        EXPECT_EQ(support::testing::commandOutput("sqlite3 '" + tables.file("app.db") +
                                                  "' \"select user from sites where name='" + name + "'\""),
                  c.stored + "\n");
    }
}

TEST_F(SiteSetupDialogTest, TheLayoutListStoresItsIndex) {
    const std::pair<int, int> cases[] = {{0, 0}, {8, 8}, {3, 3}};
    for (const auto& [index, stored] : cases) {
        app::Site site = storeSite("Gate " + std::to_string(index));
        // 5 is none of the indexes chosen below, so a dialog that failed to store the choice would
        // show up in every case.
        site.setLayout(5);
        dialogs::SiteSetupDialog dialog(site, false, services());
        dialog.show();
        // Nine entries take the indexes 0 to 8, so the case with 8 picks the last one.
        EXPECT_EQ(dialog.layoutList()->count(), 9);
        EXPECT_EQ(dialog.layoutList()->itemText(8), "8x8");
        dialog.layoutList()->setCurrentIndex(index);
        ASSERT_TRUE(pressOk(dialog));
        EXPECT_EQ(site.getLayout(), stored);
    }
}

TEST(NameOrder, CaseIsIgnoredAndTiesGoByTheExactText) {
    // Plain byte order would put "Banana" first, as B is 0x42 and a is 0x61.
    EXPECT_LT(dialogs::compareNames("apple", "Banana"), 0);
    EXPECT_GT(dialogs::compareNames("banana", "Apple"), 0);
    // Names that differ only in case still get an order, so a sort gives the same result whatever
    // order they came in. "Gate" goes before "gate", because G (0x47) is less than g (0x67).
    EXPECT_NE(dialogs::compareNames("Gate", "gate"), 0);
    EXPECT_EQ(dialogs::compareNames("Gate", "gate") < 0, std::string_view("Gate") < std::string_view("gate"));
    EXPECT_EQ(dialogs::compareNames("Gate", "Gate"), 0);
    // Folding only A to Z would miss this pair, as Ä and ä lie outside ASCII.
    EXPECT_TRUE(dialogs::namesClash("ÄRGER", "ärger"));
    EXPECT_FALSE(dialogs::namesClash("Gate 1", "Gate 2"));
}

}  // namespace
}  // namespace monitor
