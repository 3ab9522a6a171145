// The Qt forms of the window's seams: the file dialogs answer what the user chose or nothing on
// Cancel, the dialogs not built yet answer Cancel with a debug-log line, the site and favorite
// dialogs run over the host's services, and the login dialog lists, selects and answers as the
// login needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/StringTable.h"
#include "app/oem/Editions.h"
#include "dialogs/qt/FavoriteSetupDialog.h"
#include "dialogs/qt/SiteSetupDialog.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "foundation/Exception.h"
#include "monitor/qt/LoginDialog.h"
#include "monitor/qt/QtDialogHost.h"
#include "monitor/qt/QtFileChooser.h"
#include "monitor/qt/QtMessageBoxes.h"
#include "platform/UiLoop.h"
#include "tests/dialogs/SystemLogFixture.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

// Runs act on the modal dialog of type T once it shows.
template <class T>
void whenShown(std::function<void(T&)> act) {
    // Has to be called before the dialog is opened, because opening blocks in the dialog's own
    // event loop and the timer fires inside it. The action is captured by value, so it survives
    // each retry even though the caller's function object is gone.
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        // Null when nothing modal is up yet and also when the modal widget is of another type;
        // both cases try again on the next pass.
        if (dialog == nullptr) {
            whenShown<T>(act);
            return;
        }
        act(*dialog);
    });
}

// The settings of a file dialog copied while it is open, for checks made after the chooser has
// returned and the dialog has closed.
struct FileDialogSeen {
    QString title;
    QStringList filters;
    QString suffix;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool confirmsOverwrite = true;
    QString directory;
};

// Qt's option is worded the other way round, as not asking, so it is negated here:
// confirmsOverwrite is true when the dialog would ask before overwriting.
FileDialogSeen see(const QFileDialog& dialog) {
    return {dialog.windowTitle(),
            dialog.nameFilters(),
            dialog.defaultSuffix(),
            dialog.acceptMode(),
            dialog.fileMode(),
            !dialog.testOption(QFileDialog::DontConfirmOverwrite),
            dialog.directory().absolutePath()};
}

class QtFileChooserTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which
    // QTemporaryDir deletes along with the fixture.
    struct Folder {
        QTemporaryDir dir;
        std::filesystem::path path() const { return dir.path().toStdString(); }
    };
    Folder folder;
    QtFileChooser chooser;
};

TEST_F(QtFileChooserTest, OpenAsksWhatTheChoiceSaysAndAnswersTheFileChosen) {
    const std::filesystem::path day = folder.path() / "day.strg";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // dialog, which accepts existing files only, is asked to select it.
    std::ofstream(day) << "x";
    FileDialogSeen seen;
    whenShown<QFileDialog>([&seen, &day](QFileDialog& dialog) {
        seen = see(dialog);
        dialog.selectFile(QString::fromStdString(day.string()));
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call possible, and as the method is virtual, QFileDialog's own checks still run.
        static_cast<QDialog&>(dialog).accept();
    });
    const auto chosen = chooser.openFile(
        {"Open storage", "Storage (*.strg *.strgx);;All (*)", "strg", folder.path().string(), true, true});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::path(*chosen), day);
    EXPECT_EQ(seen.title, QStringLiteral("Open storage"));
    // The two semicolons in the filter text separate entries, so one string becomes two name
    // filters.
    EXPECT_EQ(seen.filters,
              (QStringList{QStringLiteral("Storage (*.strg *.strgx)"), QStringLiteral("All (*)")}));
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::ExistingFile);
    // The temporary folder may be reached through a symbolic link; canonical() resolves it before
    // the comparison.
    EXPECT_EQ(std::filesystem::path(seen.directory.toStdString()), std::filesystem::canonical(folder.path()));
}

TEST_F(QtFileChooserTest, SaveGivesATypedNameTheDefaultExtensionAndAsksBeforeOverwritingOnlyWhenTold) {
    // Nothing is ever written here, so clip.mp4 does not exist on either pass and the dialog
    // accepts without a question. What is checked is the option the dialog was given.
    for (const bool overwritePrompt : {true, false}) {
        SCOPED_TRACE(overwritePrompt);
        FileDialogSeen seen;
        whenShown<QFileDialog>([&seen, this](QFileDialog& dialog) {
            seen = see(dialog);
            // The name is given without an extension; the default suffix mp4 turns "clip" into the
            // "clip.mp4" expected below.
            dialog.selectFile(QString::fromStdString((folder.path() / "clip").string()));
            static_cast<QDialog&>(dialog).accept();
        });
        const auto chosen = chooser.saveFile(
            {"Save", "MP4 (*.mp4)", "mp4", (folder.path() / "clip.mp4").string(), false, overwritePrompt});
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(std::filesystem::path(*chosen).filename(), "clip.mp4");
        EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptSave);
        EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);
        EXPECT_EQ(seen.suffix, QStringLiteral("mp4"));
        EXPECT_EQ(seen.confirmsOverwrite, overwritePrompt);
    }
}

// The system log's export through the real save dialog: the filter picked gives a bare name
// its extension and so its form (CSV read back by python3's csv module); a typed extension wins.
TEST_F(QtFileChooserTest, TheLogExportsFilterGivesABareNameItsExtensionAndForm) {
    struct Case {
        int filter;  // 0 text, 1 CSV, 2 all files
        const char* typed;
        const char* written;
        bool csv;
    };
    // The first three rows type a bare name, so the filter decides: text gives .txt, CSV gives
    // .csv, all files falls back to .txt. The last two set filter against extension: "four.txt"
    // under the CSV filter is still written as text, and "five.csv" under the text filter as CSV.
    const Case cases[] = {{0, "one", "one.txt", false},
                          {1, "two", "two.csv", true},
                          {2, "three", "three.txt", false},
                          {1, "four.txt", "four.txt", false},
                          {0, "five.csv", "five.csv", true}};
    app::StringTable texts;
    ASSERT_TRUE(texts.load((testing::kitFolder() / "lang" / "English.lng").string()));
    // Three log entries, which is why a CSV export counts 4 rows below: the heading and one for
    // each entry.
    testing::SystemLogFile file(3);
    testing::ScriptedMessageBoxes boxes;
    dialogs::SystemLogDialog dialog(file.logger, texts, chooser, boxes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        whenShown<QFileDialog>([&c, this](QFileDialog& save) {
            // The folder is set before the name is selected, so that the bare name lands in the
            // test's folder, wherever the dialog happened to open.
            save.setDirectory(QString::fromStdString(folder.path().string()));
            save.selectNameFilter(save.nameFilters().at(c.filter));
            save.selectFile(QString::fromUtf8(c.typed));
            static_cast<QDialog&>(save).accept();
        });
        // The click returns only after the save dialog has closed and the export is done, so the
        // handler above must already be scheduled.
        QTest::mouseClick(dialog.button(dialogs::SystemLogDialog::Button::kExport), Qt::LeftButton);
        // An export that goes well asks and reports nothing through the message boxes.
        EXPECT_TRUE(boxes.shown().empty());
        const std::filesystem::path written = folder.path() / c.written;
        // Prints the number of rows and the first row. A file that is absent or not valid UTF-8
        // makes python3 exit with an error, which the status check below turns into a failure with
        // its output.
        const support::testing::ShellRun read = support::testing::runShell(
            "python3 -c 'import csv, sys\n"
            "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
            "print(len(rows), rows[0])' '" +
            written.string() + "'");
        ASSERT_EQ(read.status, 0) << read.out;
        // A CSV export must parse to the heading row. A text export begins with a line of equals
        // signs, which the csv module reads as a first field starting "====".
        if (c.csv)
            EXPECT_EQ(read.out, "4 ['Type', 'Date', 'Time', 'Contents']\n");
        else
            EXPECT_TRUE(read.out.find("['====") != std::string::npos) << read.out;
    }
    // Names that would exist if a bare name had been kept, if the filter had been ignored, or if a
    // second extension had been added to a typed one.
    for (const char* other : {"one", "two", "three", "two.txt", "four.txt.csv"})
        EXPECT_FALSE(std::filesystem::exists(folder.path() / other)) << other;
}

TEST_F(QtFileChooserTest, CancelAnswersNothingForEachKindOfDialog) {
    // Kept as callables so that each dialog opens only inside the loop below, after the handler
    // that rejects it has been scheduled.
    const std::vector<std::function<std::optional<std::string>()>> asks{
        [this] {
            return chooser.openFile({"Open", "", "", folder.path().string(), true, true});
        },
        [this] {
            return chooser.saveFile({"Save", "", "", folder.path().string(), false, true});
        },
        [this] { return chooser.chooseFolder("Folder"); },
    };
    for (const auto& ask : asks) {
        whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        EXPECT_FALSE(ask().has_value());
    }
}

TEST_F(QtFileChooserTest, AFolderChoiceShowsFoldersOnlyAndAnswersTheFolder) {
    const std::filesystem::path target = folder.path() / "backups";
    std::filesystem::create_directory(target);
    FileDialogSeen seen;
    whenShown<QFileDialog>([&seen, &target](QFileDialog& dialog) {
        seen = see(dialog);
        // Nothing is selected inside the folder; entering it and accepting makes the folder itself
        // the answer.
        dialog.setDirectory(QString::fromStdString(target.string()));
        static_cast<QDialog&>(dialog).accept();
    });
    const auto chosen = chooser.chooseFolder("Backup folder");
    ASSERT_TRUE(chosen.has_value());
    // Both sides are made canonical, so a symbolic link on the way to the temporary folder does
    // not matter.
    EXPECT_EQ(std::filesystem::canonical(*chosen), std::filesystem::canonical(target));
    EXPECT_EQ(seen.title, QStringLiteral("Backup folder"));
    EXPECT_EQ(seen.fileMode, QFileDialog::Directory);
}

// A dialog asked for before the program gave the host its services, or a backup dialog of no
// known kind, is the caller's fault: it throws and leaves the caller's record as it was, where
// answering Cancel would hide it.
TEST(QtDialogHost, ADialogWithoutItsServicesOrOfNoKindThrowsAndLeavesTheRecord) {
    testing::ScriptedFileChooser files;
    testing::ScriptedMessageBoxes boxes;
    QtDialogHost host(files, boxes);
    app::Site site;
    // The name is a marker: if a run wrote to the record before throwing, the checks at the end
    // would find something else.
    site.setName("kept");
    app::Favorite favorite;
    favorite.setName("kept");
    // The connection dialog needs a receiver for its messages. This one fails the test if a
    // message arrives, as no dialog should have come far enough to send one.
    struct NoWindow final : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage&) override { ADD_FAILURE() << "a hand-over without a dialog"; }
    } window;
    const std::vector<std::pair<const char*, std::function<void()>>> runs{
        {"site setup", [&] { host.runSiteSetupDialog(site, false); }},
        {"favorite setup", [&] { host.runFavoriteSetupDialog(favorite, false); }},
        {"change password", [&] { host.runChangePasswordDialog(); }},
        {"setup", [&] { host.runSetupDialog(); }},
        {"connection",
         [&] {
             host.runConnectionDialog(1, ConnectionDialogPeers{window, nullptr, {}});
         }},
    };
    for (const auto& [dialog, run] : runs) {
        SCOPED_TRACE(dialog);
        EXPECT_THROW(run(), foundation::Exception);
        // The throw must not leave a dialog open behind it.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(site.getName(), "kept");
    EXPECT_EQ(favorite.getName(), "kept");
    // The choice carries the same kind of marker as the site and the favorite, so its path shows
    // whether the record was touched before the throw.
    BackupChoice choice;
    choice.path = "kept";
    EXPECT_THROW(host.runBackupDialog(2, foundation::DateTime(2013, 5, 1, 10, 0, 0), 4, choice),
                 foundation::Exception);
    EXPECT_EQ(choice.path, "kept");
}

TEST(QtDialogHost, TheDebugDialogShowsModallyUntilClosed) {
    testing::ScriptedFileChooser files;
    testing::ScriptedMessageBoxes boxes;
    QtDialogHost host(files, boxes);
    QString shown;
    QStringList tabs;
    QTimer::singleShot(0, [&shown, &tabs] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->windowTitle();
        // The tab bar is searched for among all descendants of the dialog. If there is none, the
        // list stays empty and the comparison below fails.
        if (const auto* bar = dialog->findChild<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i) {
                tabs << bar->tabText(i);
            }
        }
        // Rejecting ends the modal loop, and the host answers false for it.
        dialog->reject();
    });
    EXPECT_FALSE(host.runDebugDialog());
    EXPECT_EQ(shown, "Debug");
    EXPECT_EQ(tabs, (QStringList{"System", "Debug Log"}));
}

// Every dialog and box the window opens is owned by it and opens centred over it, wherever the
// window stands on the screen; a box or dialog that outlives its owner opens without one.
TEST(QtDialogHost, DialogsAndBoxesAreOwnedByTheWindowAndCentredOverIt) {
    // Held by pointer because the test destroys the window halfway through, while the objects it
    // owns dialogs for live on.
    auto window = std::make_unique<QWidget>();
    window->setGeometry(10, 10, 600, 480);
    window->show();
    QtFileChooser files;
    QtMessageBoxes boxes;
    QtDialogHost host(files, boxes);
    files.setOwner(window.get());
    boxes.setOwner(window.get());
    host.setOwner(window.get());
    struct Opened {
        QWidget* owner = nullptr;
        QPoint centre;
    };
    // Notes the parent and the centre of the modal widget, then closes it. Unlike whenShown it
    // tries once only, so the dialog has to be modal by the first pass of its loop. The cast holds
    // because the widgets opened here are all QDialogs, message boxes and file dialogs included.
    const auto seeWhenShown = [](Opened& seen) {
        QTimer::singleShot(0, [&seen] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seen = {modal->parentWidget(), modal->frameGeometry().center()};
            static_cast<QDialog*>(modal)->reject();
        });
    };
    const std::vector<std::pair<const char*, std::function<void()>>> opens{
        {"debug dialog", [&host] { host.runDebugDialog(); }},
        {"open dialog",
         [&files] {
             files.openFile({"Open", "", "", "", true, true});
         }},
        {"folder dialog", [&files] { files.chooseFolder("Folder"); }},
        {"message box",
         [&boxes] { boxes.show(MessageIcon::question, "Quit?", "Torvo2", MessageButtons::yesNo); }},
    };
    // Measured with the window's frame. Without a frame, x runs from 10 to 609 and y from 10 to
    // 489, which puts the centre at (309, 249).
    const QPoint centre = window->frameGeometry().center();
    for (const auto& [what, open] : opens) {
        SCOPED_TRACE(what);
        Opened seen;
        seeWhenShown(seen);
        open();
        EXPECT_EQ(seen.owner, window.get());
        // Within the screen's bounds, which may push a large dialog by a few pixels.
        EXPECT_LE((seen.centre - centre).manhattanLength(), 20) << seen.centre.x() << "," << seen.centre.y();
    }
    // The boxes were told of this window and not of its end. The next box must open without a
    // parent instead of using the destroyed one.
    window.reset();
    Opened seen;
    seeWhenShown(seen);
    boxes.show(MessageIcon::information, "Bye", "Torvo2", MessageButtons::ok);
    EXPECT_EQ(seen.owner, nullptr);
}

TEST(QtDialogHost, TheSiteAndFavoriteDialogsRunOverTheServicesAndOkEditsTheCallersRecord) {
    app::SiteSecrets secrets;
    app::SiteContainer sites(secrets);
    app::FavoriteContainer favorites;
    app::StringTable texts;
    texts.parse("[IDS_ADD_SITE_TITLE]\n\"Add Site\"\n");
    app::OemBLANK11 oem{app::Program::Monitoring};
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    QtDialogHost host(files, boxes);
    // The host receives a callable, not the services themselves, and the result refers to the
    // locals above, so they must live as long as the host may run a dialog. Without this step the
    // two runs below would throw, as the test of missing services shows.
    host.setServices([&] { return HostedDialogServices{sites, favorites, texts, oem, boxes}; });
    // Fills in the fields and presses the real OK button, so the dialog's own acceptance runs
    // before the host answers true and the caller's record holds the new name.
    whenShown<dialogs::SiteSetupDialog>([](dialogs::SiteSetupDialog& dialog) {
        dialog.nameEdit()->setText("Gate");
        dialog.addressEdit()->setText("10.0.0.9");
        dialog.okButton()->click();
    });
    app::Site site;
    ASSERT_TRUE(host.runSiteSetupDialog(site, true));
    EXPECT_EQ(site.getName(), "Gate");
    // No port is typed, so this value is the one a site has when the operator leaves it alone.
    EXPECT_EQ(site.getLivePort(), 10101);

    whenShown<dialogs::FavoriteSetupDialog>([](dialogs::FavoriteSetupDialog& dialog) {
        dialog.nameEdit()->setText("Lobby");
        dialog.okButton()->click();
    });
    app::Favorite favorite;
    ASSERT_TRUE(host.runFavoriteSetupDialog(favorite, true));
    EXPECT_EQ(favorite.getName(), "Lobby");
}

// The few texts the login dialog needs, in the language file's form: a key in brackets, then the
// text in quotes on the next line.
app::StringTable loginTexts() {
    app::StringTable texts;
    texts.parse(
        "[IDS_LOGIN]\n\"Log in\"\n[IDS_USER]\n\"User\"\n[IDS_PASSWORD]\n\"Password\"\n"
        "[IDS_OK]\n\"OK\"\n[IDS_CANCEL]\n\"Cancel\"\n");
    return texts;
}

// Reads the entries in list order, so a comparison checks the sorting as well as the names.
QStringList listed(const QComboBox& box) {
    QStringList names;
    for (int i = 0; i < box.count(); ++i) {
        names << box.itemText(i);
    }
    return names;
}

// "operator" and "Operator" are equal without regard to case, so they keep the order they came in,
// the lower-case one first. With sorting off the list comes back unchanged.
TEST(LoginDialog, SortsWithoutRegardToCaseKeepingEqualNamesInOrderOnlyWhenAsked) {
    const std::vector<std::string> names{"operator", "Administrator", "bob", "Operator", "alice"};
    EXPECT_EQ(loginDialogNames(names, true),
              (std::vector<std::string>{"Administrator", "alice", "bob", "operator", "Operator"}));
    EXPECT_EQ(loginDialogNames(names, false), names);
}

TEST(LoginDialog, ShowsItsTitleTheNamesAndThePreselectedName) {
    const app::StringTable texts = loginTexts();
    struct Case {
        std::string preselected;
        QString selected;
    };
    // The match answers the name as listed, not as asked for: "operator" selects "Operator". An
    // empty or unknown name falls back to the first entry after sorting, Administrator, although
    // Operator comes first in the names given.
    const Case cases[] = {
        {"Operator", QStringLiteral("Operator")},
        {"operator", QStringLiteral("Operator")},  // case-blind
        {"", QStringLiteral("Administrator")},     // the first
        {"Nobody", QStringLiteral("Administrator")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preselected);
        LoginDialog dialog({"Torvo2", {"Operator", "Administrator", "Guest"}, true, c.preselected}, texts);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Log in : Torvo2"));
        EXPECT_EQ(listed(*dialog.nameBox()),
                  (QStringList{QStringLiteral("Administrator"), QStringLiteral("Guest"),
                               QStringLiteral("Operator")}));
        EXPECT_EQ(dialog.nameBox()->currentText(), c.selected);
        EXPECT_EQ(dialog.passwordBox()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.nameBox()->lineEdit()->maxLength(), LoginDialog::kMaxNameLength);
        EXPECT_EQ(dialog.passwordBox()->maxLength(), LoginDialog::kMaxPasswordLength);
    }
}

// Program accounts are matched with case: what the operator types is the name answered, never
// a suggestion Qt completed it to or matched it with when the field was left.
TEST(LoginDialog, AnswersTheNameExactlyAsTypedOrAsPicked) {
    const app::StringTable texts = loginTexts();
    struct Case {
        QString typed;  // empty: the operator picks the next name of the list instead
        std::string answered;
    };
    const Case cases[] = {{"admin", "admin"},
                          {"ADMINISTRATOR", "ADMINISTRATOR"},
                          {"Adm", "Adm"},
                          {"user2", "user2"},
                          {"", "Guest"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Sorted, the list reads Admin, Administrator, Guest, with the second entry selected.
        LoginDialog dialog({"Torvo2", {"Administrator", "Admin", "Guest"}, true, "Administrator"}, texts);
        dialog.show();
        QLineEdit* name = dialog.nameBox()->lineEdit();
        name->setFocus();
        if (c.typed.isEmpty()) {
            // The first press moves from Administrator to Guest, the last entry; the second has
            // nowhere further to go, so the answer is Guest.
            QTest::keyClick(dialog.nameBox(), Qt::Key_Down);
            QTest::keyClick(dialog.nameBox(), Qt::Key_Down);
        } else {
            // The preselected name is cleared and the new one entered by key presses, because
            // setting the text directly would bypass the completion this test guards against.
            name->selectAll();
            QTest::keyClick(name, Qt::Key_Delete);
            QTest::keyClicks(name, c.typed);
            // With inline completion, typing "Adm" would already show a longer name from the list
            // here.
            EXPECT_EQ(name->text(), c.typed) << "nothing completed inline";
        }
        // Moving on to the password leaves the name field, the moment at which an editable combo
        // box may swap the text for a matching entry: "ADMINISTRATOR" must not become
        // "Administrator".
        dialog.passwordBox()->setFocus();
        QTest::keyClicks(dialog.passwordBox(), "pw");
        EXPECT_EQ(dialog.answer().name, c.answered);
    }
}

TEST(QtLoginPrompt, OkAnswersTheTypedNameAndPasswordAndCancelAnswersNothing) {
    const app::StringTable texts = loginTexts();
    QtLoginPrompt prompt(texts);
    whenShown<LoginDialog>([](LoginDialog& dialog) {
        // The name is not in the list offered, and the prompt still has to answer it unchanged.
        dialog.nameBox()->setEditText(QStringLiteral("Someone Else"));
        // The password holds a two-byte UTF-8 character, so the comparison below also shows that
        // it comes back as the same bytes after passing through Qt's strings.
        dialog.passwordBox()->setText(QString::fromUtf8("s3cr\xC3\xA9t"));
        static_cast<QDialog&>(dialog).accept();
    });
    const auto answer = prompt.ask({"Torvo2", {"Administrator"}, true, "Administrator"});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->name, "Someone Else");
    EXPECT_EQ(answer->password, "s3cr\xC3\xA9t");

    // The same prompt is asked a second time; Cancel must give no answer at all, not the name and
    // password of the first round.
    whenShown<LoginDialog>([](LoginDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(prompt.ask({"Torvo2", {"Administrator"}, true, ""}).has_value());
}

}  // namespace
}  // namespace monitor
