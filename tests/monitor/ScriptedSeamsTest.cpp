// The scripted seams later window tests lean on: they answer in the order scripted, hand the
// caller's record to the edit, and fail the test on a question nobody scripted.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "app/Site.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using testing::ScriptedDialogHost;
using testing::ScriptedFileChooser;
using testing::ScriptedLoginPrompt;
using testing::ScriptedMessageBoxes;

// Answers come out first in, first out, and the questions are kept beside them, so a test can
// script a whole dialogue in advance and check its wording afterwards.
TEST(ScriptedSeams, AnswerInTheScriptedOrderAndRecordTheQuestions) {
    ScriptedMessageBoxes boxes;
    boxes.answer(MessageAnswer::no);
    boxes.answer(MessageAnswer::yes);
    EXPECT_EQ(boxes.show(MessageIcon::question, "first", "T", MessageButtons::yesNo), MessageAnswer::no);
    EXPECT_EQ(boxes.show(MessageIcon::warning, "second", "T", MessageButtons::yesNo), MessageAnswer::yes);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, "second");
    EXPECT_EQ(boxes.shown()[1].icon, MessageIcon::warning);

    ScriptedLoginPrompt login;
    login.answer(LoginAnswer{"Operator", "pw"});
    // A scripted nullopt is an answer in its own right, a prompt that gives no login. It differs
    // from an empty script, which fails the test.
    login.answer(std::nullopt);
    EXPECT_EQ(login.ask({"Login", {"Administrator", "Operator"}, true, "Operator"})->name, "Operator");
    EXPECT_FALSE(login.ask({"Login", {}, true, ""}).has_value());
    EXPECT_EQ(login.requests().at(0).preselected, "Operator");

    ScriptedFileChooser files;
    // The answer is tied to a kind of question, so it serves saveFile() and not the chooser's
    // other calls.
    files.answer(ScriptedFileChooser::Kind::saveFile, "/tmp/a.png");
    EXPECT_EQ(files.saveFile({"Save", "PNG (*.png)", "png", "/tmp", false, true}), "/tmp/a.png");
    EXPECT_EQ(files.asked().at(0).choice.defaultExtension, "png");
}

TEST(ScriptedSeams, TheSiteDialogEditsTheCallersRecord) {
    ScriptedDialogHost dialogs;
    // The callback runs on the caller's own site object, which is how a test plays the user's
    // typing; the bool is what the dialog returns.
    dialogs.answerSiteSetup(true, [](app::Site& site) { site.setName("Gate"); });
    app::Site site;
    EXPECT_TRUE(dialogs.runSiteSetupDialog(site, true));
    EXPECT_EQ(site.getName(), "Gate");
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_TRUE(dialogs.runs()[0].isNew);
    // Counts scripted answers that were not used. Checking for 0 catches a dialog that was
    // expected but never opened.
    EXPECT_EQ(dialogs.unanswered(), 0u);
}

// A scripted choice is copied into the caller's record and gives true; nullopt stands for closing
// the dialog and gives false.
TEST(ScriptedSeams, TheBackupDialogHandsItsChoiceOnStartAndLeavesItOnClose) {
    ScriptedDialogHost dialogs;
    BackupChoice chosen;
    chosen.path = "/tmp/cam1.mp4";
    chosen.from = foundation::DateTime(2013, 5, 1, 10, 0, 0);
    chosen.to = foundation::DateTime(2013, 5, 1, 10, 0, 10);
    chosen.channelMask = foundation::BitMask32(0x1);
    chosen.preview = true;
    dialogs.answerBackup(chosen);
    dialogs.answerBackup(std::nullopt);
    const foundation::DateTime start(2013, 5, 1, 9, 0, 0);
    BackupChoice out;
    EXPECT_TRUE(dialogs.runBackupDialog(0, start, 4, out));
    EXPECT_EQ(out.path, "/tmp/cam1.mp4");
    EXPECT_EQ(out.to, chosen.to);
    EXPECT_EQ(out.channelMask.value(), 0x1u);
    EXPECT_TRUE(out.preview);
    BackupChoice untouched;
    // A marker value: if closing the dialog wrote anything to the record's path, "kept" would be
    // gone.
    untouched.path = "kept";
    EXPECT_FALSE(dialogs.runBackupDialog(1, start, 16, untouched));
    EXPECT_EQ(untouched.path, "kept");
    // The closed dialog is logged as well, and the entry at index 1 carries the arguments of the
    // second call.
    ASSERT_EQ(dialogs.runs().size(), 2u);
    EXPECT_EQ(dialogs.runs()[1].dialog, ScriptedDialogHost::Dialog::backup);
    EXPECT_EQ(dialogs.runs()[1].kind, 1);
    EXPECT_EQ(dialogs.runs()[1].cameraCount, 16);
    EXPECT_EQ(dialogs.runs()[1].start, start);
    EXPECT_EQ(dialogs.unanswered(), 0u);
}

TEST(ScriptedSeams, AQuestionNobodyScriptedFailsTheTest) {
    ScriptedMessageBoxes boxes;
    // EXPECT_NONFATAL_FAILURE passes only if the statement raises exactly one non-fatal failure
    // containing the given text, so the seam's complaint is checked without failing this test.
    EXPECT_NONFATAL_FAILURE(boxes.show(MessageIcon::error, "boom", "T", MessageButtons::ok),
                            "unexpected message box");
    ScriptedDialogHost dialogs;
    // An answer is waiting, but for another dialog. The debug dialog must not take it.
    dialogs.answer(ScriptedDialogHost::Dialog::setup, true);
    EXPECT_NONFATAL_FAILURE(dialogs.runDebugDialog(), "unexpected debug dialog");
    ScriptedLoginPrompt login;
    EXPECT_NONFATAL_FAILURE(login.ask({"Login", {}, true, ""}), "unexpected login dialog");
    ScriptedFileChooser files;
    // Likewise an answer for opening a file must not serve a question for a folder.
    files.answer(ScriptedFileChooser::Kind::openFile, "/x.strg");
    EXPECT_NONFATAL_FAILURE(files.chooseFolder("Folder"), "unexpected file dialog");
}

}  // namespace
}  // namespace monitor
