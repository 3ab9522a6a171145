// The main window's backup dialog as the Qt dialog host runs it: Close answers false and leaves
// the choice as it was; Start fills the path, the stretch, the camera and the preview box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "dialogs/qt/SaveBackupDialog.h"
#include "monitor/qt/QtDialogHost.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::DateTime;

// Runs act on the MP4 dialog once it shows.
void whenShown(std::function<void(dialogs::SaveMP4Dialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<dialogs::SaveMP4Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            whenShown(act);
            return;
        }
        act(*dialog);
    });
}

class BackupDialogHostTest : public ::testing::Test {
protected:
    testing::ScriptedFileChooser files;
    testing::ScriptedMessageBoxes boxes;
    QtDialogHost host{files, boxes};
    const DateTime start{2013, 5, 1, 10, 0, 0};
};

TEST_F(BackupDialogHostTest, CloseAnswersFalseAndLeavesTheChoice) {
    BackupChoice choice;
    choice.path = "kept";
    choice.channelMask = foundation::BitMask32(0x8);
    whenShown(
        [](dialogs::SaveMP4Dialog& dialog) { QTest::mouseClick(dialog.closeButton(), Qt::LeftButton); });
    EXPECT_FALSE(host.runBackupDialog(0, start, 4, choice));
    EXPECT_EQ(choice.path, "kept");
    EXPECT_EQ(choice.channelMask.value(), 0x8u);
    EXPECT_TRUE(choice.from.isUnset());
}

TEST_F(BackupDialogHostTest, StartFillsPathStretchCameraAndPreview) {
    files.answer(testing::ScriptedFileChooser::Kind::saveFile, "/tmp/e57-out.mp4");
    whenShown([](dialogs::SaveMP4Dialog& dialog) {
        QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
        dialog.cameraList()->setCurrentIndex(1);
        dialog.toTime()->setTime(QTime(10, 1, 0));
        QTest::mouseClick(dialog.showPlaybackBox(), Qt::LeftButton, {},
                          QPoint(6, dialog.showPlaybackBox()->height() / 2));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    });
    BackupChoice choice;
    ASSERT_TRUE(host.runBackupDialog(0, start, 4, choice));
    EXPECT_EQ(choice.path, "/tmp/e57-out.mp4");
    EXPECT_EQ(choice.from, start);
    EXPECT_EQ(choice.to, DateTime(2013, 5, 1, 10, 1, 0));
    EXPECT_EQ(choice.channelMask.value(), 0x2u);
    EXPECT_TRUE(choice.preview);
}

}  // namespace
}  // namespace monitor
