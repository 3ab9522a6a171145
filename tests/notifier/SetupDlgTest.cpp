// The setup dialog on the offscreen platform; its message box answers through the seam, except
// in the one test that lets a real box appear and closes it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StringTable.h"
#include "notifier/qt/SetupDlg.h"
#include "tests/app/ControlsTestSupport.h"

namespace notifier {
namespace {

// Exercises a setup dialog built on the English string table: tests fill it through its setters,
// type into its widgets, click its buttons, and then read back the port, the flag and the result.
// Warnings go to a recorder that joins caption and text with a bar, so a refusal can be compared
// as one string. The fixture owns the texts and the recorder, and they outlive the dialogs that
// the tests build as locals. The recorder keeps what it was told until it is cleared, so a test
// that reuses it clears it first.
class RecordingSetupMessages : public SetupDlgMessages {
public:
    void warning(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back(caption + "|" + text);
    }
    std::vector<QString> shown;
};

class SetupDlgTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no dialog is checked against
    // an empty string table.
    void SetUp() override {
        ASSERT_TRUE(texts.load(TORVO_SOURCE_DIR + std::string("/app/lang/English.lng")));
    }

    app::StringTable texts;
    RecordingSetupMessages messages;
};

TEST_F(SetupDlgTest, OpensWithTheTextsThePortAndTheFlag) {
    SetupDlg dialog(texts, "TORVO Callback", messages);
    dialog.setPort(10110);
    dialog.setAutoRunnable(true);
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(texts.getString("IDS_SETUP")));
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog.autoRunBox()->text(),
              QString::fromStdString(texts.getString("IDS_CALLBACK_AUTO_RUNNABLE")));
    EXPECT_EQ(dialog.portEdit()->text(), "10110");
    EXPECT_TRUE(dialog.autoRunBox()->isChecked());
    EXPECT_EQ(dialog.size(), QSize(SetupDlg::kWidth, SetupDlg::kHeight));
    dialog.show();
    // Focus is checked only after the window is exposed, because a widget holds the focus only in
    // an active window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.portEdit()->hasFocus());
}

TEST_F(SetupDlgTest, OkRefusesPortsOutOfRangeAndStaysOpen) {
    struct Case {
        QString text;
        bool accepted;
        int port;
    };
    // Both limits are accepted and their outer neighbours, 1499 and 32001, are refused. Text that
    // is not a number reads as port 0, which is out of range as well.
    const std::vector<Case> cases{{"1499", false, 1499}, {"32001", false, 32001}, {"abc", false, 0},
                                  {"", false, 0},        {"1500", true, 1500},    {"32000", true, 32000}};
    for (const Case& c : cases) {
        messages.shown.clear();
        SetupDlg dialog(texts, "TORVO Callback", messages);
        dialog.setPort(10110);
        dialog.setAutoRunnable(false);
        dialog.show();
        dialog.portEdit()->setText(c.text);
        dialog.autoRunBox()->setChecked(true);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.text.toStdString();
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.text.toStdString();
        // A refused OK still takes over what was typed: after 1499 the dialog is open and port()
        // says 1499, no longer 10110. The ticked box is taken over in the same way.
        EXPECT_EQ(dialog.port(), c.port);
        EXPECT_TRUE(dialog.autoRunnable());
        if (c.accepted) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            EXPECT_EQ(messages.shown,
                      std::vector<QString>{"TORVO Callback|Enter an integer between 1500 and 32000."});
        }
    }
}

TEST_F(SetupDlgTest, CancelChangesNothing) {
    SetupDlg dialog(texts, "TORVO Callback", messages);
    dialog.setPort(10110);
    dialog.setAutoRunnable(false);
    dialog.show();
    dialog.portEdit()->setText("20000");
    dialog.autoRunBox()->setChecked(true);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Unlike a refused OK, Cancel leaves the values from the setters readable, whatever the
    // widgets show.
    EXPECT_EQ(dialog.port(), 10110);
    EXPECT_FALSE(dialog.autoRunnable());
}

// The real message box appears over the dialog, modal, with the range message.
TEST_F(SetupDlgTest, TheRealRangeBoxAppears) {
    QtSetupDlgMessages real;
    SetupDlg dialog(texts, "TORVO Callback", real);
    dialog.setPort(1499);
    dialog.show();
    QString seen;
    // This has to be queued before onOK(), which blocks in the box's own event loop. The timer
    // fires inside that loop, and accept() there is what lets onOK() return.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                seen = box->windowTitle() + "|" + box->text();
                box->accept();
            }
        }
    });
    dialog.onOK();
    // If no box had been found, seen would still be empty and the comparison would fail.
    EXPECT_EQ(seen, "TORVO Callback|Enter an integer between 1500 and 32000.");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SetupDlgTest, Screenshot) {
    const char* shotPath = std::getenv("TORVO_SHOT_PATH");
    if (shotPath == nullptr) {
        GTEST_SKIP() << "no TORVO_SHOT_PATH";
    }
    SetupDlg dialog(texts, "TORVO Callback", messages);
    dialog.setPort(10110);
    dialog.setAutoRunnable(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Saving an image does not create folders, so the path's parent is made first.
    std::filesystem::create_directories(std::filesystem::path(shotPath).parent_path());
    ASSERT_TRUE(dialog.grab().save(QString::fromUtf8(shotPath), "PNG"));
    EXPECT_EQ(QImageReader(QString::fromUtf8(shotPath)).size(), dialog.size());
}

}  // namespace
}  // namespace notifier
