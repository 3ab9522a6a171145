// The setup dialog through real Qt input over real settings, log and users files, with the
// sqlite3 shell as the oracle: the log entries around every opening, OK saving the pages in tab
// order up to the first refusal, Default and Cancel storing nothing, one page shown per tab, and
// Load... and Save As... that check what they read and never leave half a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/dialogs/SystemLogFixture.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using support::testing::runShell;
using testing::readAll;
using Kind = testing::ScriptedFileChooser::Kind;

// A page that stores one key and tells its group, as the settings pages do, or refuses as a page
// with an invalid field does; every call is written to a shared journal.
class KeyPage final : public app::AbstractTabPage {
public:
    KeyPage(app::Setup& setup, std::string key, int group, std::vector<std::string>& journal)
        : _setup(setup), _key(std::move(key)), _group(group), _journal(journal) {}

    bool save() override {
        // Written before the refusal is decided, so the journal also shows the call to a page that
        // refused.
        _journal.push_back(_key + " save");
        if (refuse)
            return false;
        app::SetupTransaction write = _setup.begin();
        _setup.table().setInt(_key, value);
        // The commit comes before the listeners are told, so a listener that reads the setting
        // finds the stored value.
        write.commit();
        _setup.notifyListeners(_group);
        return true;
    }
    void resetDefaults() override { _journal.push_back(_key + " reset"); }
    void load() override { _journal.push_back(_key + " load"); }

    // Tests change this through the pointers in pages while the dialog owns the page.
    bool refuse = false;
    int value = 0;

private:
    app::Setup& _setup;
    std::string _key;
    int _group;
    // A reference to the fixture's journal: all key pages append to the same list, which makes the
    // order of calls between pages visible.
    std::vector<std::string>& _journal;
};

// Keeps the flags of each notification in order, so tests can tell which groups were announced and
// how often.
class SetupFlagsListener final : public app::ISetupListener {
public:
    void onSetupChanged(int flags) override { told.push_back(flags); }
    std::vector<int> told;
};

// Builds the dialog from pages whose behaviour a test can steer, and scripts the answers of
// message boxes and file choosers before the click that needs them. What happened is then read
// from the journal, the listener, the scripted boxes and the database files.
class SetupDialogTest : public testing::DialogsFixture {
protected:
    SetupDialogTest() {
        tables.tables.openLogs();
        tables.tables.openSettings();
        tables.tables.openUsers();
        tables.setup.addListener(&listener);
    }
    // The listener is a member of this class and is destroyed before the base fixture's tables, so
    // setup must let go of its pointer here.
    ~SetupDialogTest() override { tables.setup.removeListener(&listener); }

    // The dialog over three key pages and the real user page.
    std::unique_ptr<dialogs::SetupDialog> open() {
        auto system = std::make_unique<KeyPage>(tables.setup, "system/EventPopupDuration",
                                                app::Setup::kSystem, journal);
        auto display =
            std::make_unique<KeyPage>(tables.setup, "display/DateFormat", app::Setup::kDisplay, journal);
        auto sequence =
            std::make_unique<KeyPage>(tables.setup, "sequence/Duration", app::Setup::kSequence, journal);
        // Taken before the pages are moved into the dialog, which owns them from then on. The
        // pointers are valid while that dialog lives.
        pages = {system.get(), display.get(), sequence.get()};
        system->value = 60;
        display->value = 6;
        sequence->value = 120;
        auto dialog = std::make_unique<dialogs::SetupDialog>(
            dialogs::SetupPages{std::move(system), std::move(display), std::move(sequence),
                                std::make_unique<dialogs::AuthoritySetupPage>(dialogs::UserDialogServices{
                                    tables.users, tables.texts(), tables.oem, boxes})},
            dialogs::SetupDialogServices{tables.setup, tables.systemLog, tables.texts(), files, boxes});
        // Pages report themselves visible only inside a shown window, which the tab test relies
        // on.
        dialog->show();
        return dialog;
    }

    // The file name is put in single quotes and the SQL in double quotes for the shell, so names
    // such as "it's; gone.db" must not be passed here.
    std::string sqlite(const std::string& file, const std::string& sql) {
        const support::testing::ShellRun run = runShell("sqlite3 '" + file + "' \"" + sql + "\"");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }
    std::string store(const std::string& sql) { return sqlite(tables.file("setup.db"), sql); }
    std::string dump() { return store(".dump"); }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    static bool pressOk(dialogs::SetupDialog& dialog) {
        // A QDialog keeps its last result. Resetting it first means that Accepted can come only
        // from this click, also when the same dialog is pressed twice.
        dialog.setResult(QDialog::Rejected);
        QTest::mouseClick(dialog.button(dialogs::SetupDialog::kOk), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    }

    std::string text(std::string_view key) const { return tables.texts().getString(key); }

    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    SetupFlagsListener listener;
    std::vector<std::string> journal;
    std::vector<KeyPage*> pages;
    foundation::testing::TemporaryFolder folder{"torvo-setup-dialog"};
};

TEST_F(SetupDialogTest, OpeningAndCancellingLogsTypesSixAndSevenAndChangesNoSetting) {
    const std::string before = dump();
    {
        std::unique_ptr<dialogs::SetupDialog> dialog = open();
        EXPECT_EQ(dialog->windowTitle().toStdString(), text("IDS_SETUP"));
        EXPECT_EQ(dialog->button(dialogs::SetupDialog::kLoad)->text().toStdString(),
                  text("IDS_LOAD") + "...");
        EXPECT_EQ(dialog->button(dialogs::SetupDialog::kSaveAs)->text().toStdString(),
                  text("IDS_SAVE_AS") + "...");
        EXPECT_EQ(dialog->button(dialogs::SetupDialog::kLog)->text().toStdString(), text("IDS_LOG") + "...");
        // The inner block destroys the dialog before the log and the store are read.
        QTest::mouseClick(dialog->button(dialogs::SetupDialog::kCancel), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // One entry for opening and one for leaving, both of level 3; the shell separates columns with
    // a bar.
    EXPECT_EQ(sqlite(tables.file("system.log"), "SELECT level, type FROM log ORDER BY id;"), "3|6\n3|7\n");
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(listener.told.empty());
    // Opening does not ask the pages to load either.
    EXPECT_TRUE(journal.empty());
}

TEST_F(SetupDialogTest, OkSavesThePagesInTabOrderAndStaysOpenAtTheFirstThatRefuses) {
    // Read before the dialog opens, to show later that the refusing page's key kept its value.
    const std::string storedDuration = store("SELECT value FROM setup WHERE key = 'sequence/Duration';");
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    pages[2]->refuse = true;
    EXPECT_FALSE(pressOk(*dialog));
    EXPECT_TRUE(dialog->isVisible());
    // The refusing page is the last of the three, so its own attempt is in the journal after two
    // successful saves.
    EXPECT_EQ(journal, (std::vector<std::string>{"system/EventPopupDuration save", "display/DateFormat save",
                                                 "sequence/Duration save"}));
    EXPECT_EQ(listener.told, (std::vector<int>{app::Setup::kSystem, app::Setup::kDisplay}));
    // Pages saved before the refusal stay saved: OK does not roll them back, and their listeners
    // have been told.
    EXPECT_EQ(store("SELECT key, value FROM setup WHERE key IN ('system/EventPopupDuration', "
                    "'display/DateFormat') ORDER BY key;"),
              "display/DateFormat|6\nsystem/EventPopupDuration|60\n");
    EXPECT_EQ(store("SELECT value FROM setup WHERE key = 'sequence/Duration';"), storedDuration);

    pages[2]->refuse = false;
    EXPECT_TRUE(pressOk(*dialog));
    // The second OK starts again from the first page: 1, 2 from the first press are followed by 1,
    // 2, 4 from the second.
    EXPECT_EQ(listener.told, (std::vector<int>{1, 2, 1, 2, 4}));
    EXPECT_EQ(store("SELECT value FROM setup WHERE key = 'sequence/Duration';"), "120\n");
}

TEST_F(SetupDialogTest, DefaultAsksThenResetsTheControlsOnlyAndCancelStoresNothing) {
    const std::string before = dump();
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    // Answering no must leave the pages untouched, so the journal is checked before the second
    // click.
    boxes.answer(MessageAnswer::no);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kDefault), Qt::LeftButton);
    EXPECT_TRUE(journal.empty());
    boxes.answer(MessageAnswer::yes);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kDefault), Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, text("IDS_CONFIRM_LOAD_DEFAULT"));
    EXPECT_EQ(boxes.shown()[1].icon, MessageIcon::question);
    EXPECT_EQ(boxes.shown()[1].buttons, MessageButtons::yesNo);
    // The journal holds resets and no save, so the defaults reach the pages but not the store.
    EXPECT_EQ(journal, (std::vector<std::string>{"system/EventPopupDuration reset",
                                                 "display/DateFormat reset", "sequence/Duration reset"}));
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kCancel), Qt::LeftButton);
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(listener.told.empty());
}

TEST_F(SetupDialogTest, EachTabShowsExactlyOnePage) {
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    ASSERT_EQ(dialog->tabBar()->count(), 4);
    EXPECT_EQ(dialog->tabBar()->tabText(3).toStdString(), text("IDS_USER"));
    // The order jumps over neighbours and comes back to the first tab, so a page that stayed
    // visible after its tab was left would be found.
    for (int tab : {0, 3, 1, 2, 0}) {
        dialog->tabBar()->setCurrentIndex(tab);
        for (int index = 0; index < dialogs::SetupDialog::kPageCount; ++index)
            EXPECT_EQ(dialog->page(index)->isVisible(), index == tab) << tab << " " << index;
    }
    EXPECT_NE(dynamic_cast<dialogs::AuthoritySetupPage*>(dialog->page(3)), nullptr);
}

TEST_F(SetupDialogTest, LogOpensTheSystemLogDialogModally) {
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    bool shown = false;
    // The click below does not return while the modal dialog runs its own event loop. The timer is
    // set beforehand and fires inside that loop, where it notes the dialog's type and closes it;
    // without the reject the test would hang.
    QTimer::singleShot(0, [&shown] {
        auto* log = dynamic_cast<dialogs::SystemLogDialog*>(QApplication::activeModalWidget());
        shown = log != nullptr;
        if (log != nullptr)
            log->reject();
    });
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kLog), Qt::LeftButton);
    EXPECT_TRUE(shown);
}

TEST_F(SetupDialogTest, AFileThatCannotBeLoadedChangesNothingAndSaysWhy) {
    {
        std::ofstream(path("random.db"), std::ios::binary)
            << std::string("\x13\x37 not a database at all, really");
        std::ofstream(path("empty.db"), std::ios::binary);
    }
    sqlite(path("other.db"), "CREATE TABLE other(key, value);");
    // A view called setup must not pass for the settings table.
    sqlite(path("view.db"), "CREATE TABLE t(key, value); CREATE VIEW setup AS SELECT * FROM t;");
    // The quote and the semicolon would break a path pasted into SQL or a shell command unescaped.
    const std::string quoted = path("it's; gone.db");
    const std::string before = dump();
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    for (const std::string& file :
         {path("random.db"), path("empty.db"), path("other.db"), path("view.db"), quoted}) {
        files.answer(Kind::openFile, file);
        boxes.answer(MessageAnswer::ok);
        // The boxes pile up over the loop, so each round compares with the count before its click
        // and expects exactly one more.
        const std::size_t shown = boxes.shown().size();
        QTest::mouseClick(dialog->button(dialogs::SetupDialog::kLoad), Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), shown + 1) << file;
        const std::string said = boxes.shown().back().text;
        const std::string lead = app::substituteToken(text("IDS_LOAD_FAILED"), file);
        // rfind from position 0 matches only at the start: the message must begin with the
        // translated text naming the file, and the size check then asks for a reason after it.
        EXPECT_EQ(said.rfind(lead, 0), 0u) << said;
        EXPECT_GT(said.size(), lead.size()) << "a reason follows: " << said;
        EXPECT_EQ(dump(), before) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(quoted));
    // A failed load stops before the pages are reset or loaded, so what the user had entered is
    // kept.
    EXPECT_TRUE(journal.empty()) << "the pages stay as they were";
    const FileChoice& asked = files.asked().at(0).choice;
    EXPECT_EQ(asked.filter, text("IDS_SETUP_FILE") + " (*.db)");
    EXPECT_EQ(asked.defaultExtension, "db");
    EXPECT_TRUE(asked.mustExist);
}

TEST_F(SetupDialogTest, OnlyCheckedRowsAreLoadedTheRefusedAreNamedAndNoListenerIsTold) {
    // One good row among four bad ones: a port and a date format out of range, a text where an
    // integer belongs, and an unknown key. The good one must be stored all the same.
    sqlite(path("mixed.db"),
           "CREATE TABLE setup(key text NOT NULL COLLATE NOCASE, value NOT NULL DEFAULT '', UNIQUE(key));"
           "INSERT INTO setup VALUES('callback/Port', 0), ('display/DateFormat', 42), "
           "('sequence/Duration', 'ten'), ('no/SuchKey', 1), ('app/AudioVolume', 80);");
    const std::string others = "SELECT key, value FROM setup WHERE key != 'app/AudioVolume';";
    const std::string before = store(others);
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    files.answer(Kind::openFile, path("mixed.db"));
    boxes.answer(MessageAnswer::ok);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kLoad), Qt::LeftButton);
    EXPECT_EQ(store("SELECT value FROM setup WHERE key = 'app/AudioVolume';"), "80\n");
    EXPECT_EQ(store(others), before);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The refused keys are joined with commas in file order into a single message.
    EXPECT_EQ(boxes.shown()[0].text,
              app::substituteToken(text("IDS_SETTINGS_REFUSED"),
                                   "callback/Port, display/DateFormat, sequence/Duration, no/SuchKey"));
    // app/AudioVolume has changed in the store, yet loading sends no notification; that comes when
    // a page saves.
    EXPECT_TRUE(listener.told.empty());
    // After a load all pages are first reset and then all loaded, so a page does not keep values
    // it showed before.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"system/EventPopupDuration reset", "display/DateFormat reset",
                                        "sequence/Duration reset", "system/EventPopupDuration load",
                                        "display/DateFormat load", "sequence/Duration load"}));
}

TEST_F(SetupDialogTest, AFileSavedHereLoadsBackWholeAndKeepsThisInstallationsIdentity) {
    {
        app::SetupTransaction write = tables.setup.begin();
        tables.setup.table().setInt("app/AudioVolume", 80);
        tables.setup.table().setInt("callback/Port", 20000);
        write.commit();
    }
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    files.answer(Kind::saveFile, path("saved.db"));
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kSaveAs), Qt::LeftButton);
    EXPECT_TRUE(boxes.shown().empty());
    // These three come from the pages' own saves; the direct writes above notify nobody. The file
    // therefore holds the dialog's values, such as 120 for sequence/Duration.
    EXPECT_EQ(listener.told, (std::vector<int>{1, 2, 4})) << "the pages are saved first";
    EXPECT_TRUE(files.asked().at(0).choice.overwritePrompt);
    EXPECT_EQ(runShell("stat -c %a '" + path("saved.db") + "'").out, "600\n");
    EXPECT_EQ(sqlite(path("saved.db"), "SELECT count(*) FROM setup;"), "21\n");
    const std::string dumped = sqlite(path("saved.db"), ".dump");
    for (const char* key : {"Magic", "Version", "Initialized", "app/AudioVolume", "sequence/Duration"})
        EXPECT_NE(dumped.find("'" + std::string(key) + "'"), std::string::npos) << key;
    const std::string everything = "SELECT group_concat(key || '=' || value, ' ') FROM setup;";
    // Taken after Save As, so it includes what the pages stored, along with this store's Magic and
    // Version.
    const std::string saved = store(everything);

    // Gives the file a foreign identity. If loading copied it, Magic and Version would become 99
    // and the last comparison would fail.
    sqlite(path("saved.db"), "UPDATE setup SET value = 99 WHERE key IN ('Magic', 'Version');");
    {
        // Moves three keys away from the saved values, so that the load has something to restore:
        // 10 back to 80, 1500 to 20000 and 3600 to 120.
        app::SetupTransaction write = tables.setup.begin();
        tables.setup.table().setInt("app/AudioVolume", 10);
        tables.setup.table().setInt("callback/Port", 1500);
        tables.setup.table().setInt("sequence/Duration", 3600);
        write.commit();
    }
    files.answer(Kind::openFile, path("saved.db"));
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kLoad), Qt::LeftButton);
    // The differing Magic and Version are passed over without a message.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(store(everything), saved);
}

TEST_F(SetupDialogTest, SavingReplacesAFileWholeAndAFailureLeavesItAsItWas) {
    const std::string target = path("saved.db");
    // The older file is a working database with its own setup table, so a save that merely added
    // rows to it would leave old/Key behind.
    sqlite(target, "CREATE TABLE setup(key, value); INSERT INTO setup VALUES('old/Key', 1);");
    std::unique_ptr<dialogs::SetupDialog> dialog = open();
    files.answer(Kind::saveFile, target);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kSaveAs), Qt::LeftButton);
    EXPECT_EQ(sqlite(target, "SELECT count(*) FROM setup WHERE key = 'old/Key';"), "0\n");
    EXPECT_EQ(sqlite(target, "SELECT count(*) FROM setup;"), "21\n");

    const std::string bytes = readAll(target);
    // The target is a regular file by now, so a path below it cannot be created.
    files.answer(Kind::saveFile, target + "/under.db");
    boxes.answer(MessageAnswer::ok);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kSaveAs), Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string lead = app::substituteToken(text("IDS_SAVE_FAILED"), target + "/under.db");
    EXPECT_EQ(boxes.shown()[0].text.rfind(lead, 0), 0u) << boxes.shown()[0].text;
    EXPECT_GT(boxes.shown()[0].text.size(), lead.size());
    // The file named in the impossible path must keep its bytes through the failed save.
    EXPECT_EQ(readAll(target), bytes);

    // Save As saves the pages first, so a refusal by the second one has to stop it before a file
    // is written.
    pages[1]->refuse = true;
    const std::string other = path("refused.db");
    files.answer(Kind::saveFile, other);
    QTest::mouseClick(dialog->button(dialogs::SetupDialog::kSaveAs), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(other)) << "a page that refuses writes nothing";
}

}  // namespace
}  // namespace monitor
