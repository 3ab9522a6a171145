// The backup dialogs, their camera selector and the saving dialog, driven through real Qt input
// offscreen: the Start rule on its triggers, the choice Start reads, the camera caption, the
// selector's items and hiding, and the saving dialog's keys, progress and cancel message.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "app/oem/Oem.h"
#include "dialogs/qt/CameraMaskSelector.h"
#include "dialogs/qt/LabelFit.h"
#include "dialogs/qt/SaveBackupDialog.h"
#include "dialogs/qt/SavingDialog.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "seams/MainMessages.h"
#include "tests/dialogs/DialogsFixture.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

using foundation::BitMask;
using foundation::DateTime;
using testing::ScriptedFileChooser;
using testing::ScriptedMessageBoxes;

// The plain edition's storage extension.
class PlainOem final : public app::Oem {
public:
    PlainOem() : Oem(app::Program::Monitoring) {}
    std::string getName() const override { return "torvo2"; }
    std::string getTitle() const override { return "torvo2"; }
};

class BackupDialogsTest : public testing::DialogsFixture {
protected:
    // The dialogs work on the fixture's own chooser and message boxes, so an answer scripted after
    // a dialog is built still reaches it.
    dialogs::BackupDialogSeams seams() { return {files, boxes, tables.texts()}; }

    // Picks a path through the browse button, as the operator does.
    static void browseTo(dialogs::SaveBackupDialog& dialog, ScriptedFileChooser& chooser,
                         const std::string& path) {
        // The answer has to be queued before the click, because the chooser is asked while the
        // click is being handled.
        chooser.answer(ScriptedFileChooser::Kind::saveFile, path);
        QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    }

    // Runs the dialog modally with the steps done once it shows.
    static bool run(dialogs::SaveBackupDialog& dialog, const std::function<void()>& steps) {
        // A zero timer fires only once an event loop runs, which here is the one inside runModal,
        // so it is set before that blocking call. The steps must end by closing the dialog, or
        // runModal does not return.
        QTimer::singleShot(0, &dialog, steps);
        return dialog.runModal();
    }

    ScriptedFileChooser files;
    ScriptedMessageBoxes boxes;
    // Both ends of the period start out at this moment, which the Start rule accepts because equal
    // times are in order.
    const DateTime start{2024, 3, 9, 10, 0, 0};
};

TEST_F(BackupDialogsTest, AnEmptyPathKeepsStartDisabledAndTheThirdCameraIsBitTwo) {
    dialogs::SaveMP4Dialog dialog(start, 4, seams());
    EXPECT_EQ(dialog.cameraList()->count(), 4);
    EXPECT_EQ(dialog.cameraList()->itemText(2), "CAM3");
    EXPECT_FALSE(dialog.startButton()->isEnabled());
    dialog.cameraList()->setCurrentIndex(2);
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no path";
    browseTo(dialog, files, "/tmp/out.mp4");
    ASSERT_EQ(files.asked().size(), 1u);
    EXPECT_EQ(files.asked()[0].choice.filter, "MP4 File (*.mp4)");
    EXPECT_EQ(files.asked()[0].choice.defaultExtension, "mp4");
    EXPECT_TRUE(files.asked()[0].choice.overwritePrompt);
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    // Index -1 is how a combo box holds no selection. The path is already set by now, so the
    // missing camera alone disables Start.
    dialog.cameraList()->setCurrentIndex(-1);
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no camera";

    dialog.cameraList()->setCurrentIndex(2);
    ASSERT_TRUE(run(dialog, [&dialog] { QTest::mouseClick(dialog.startButton(), Qt::LeftButton); }));
    // Start turns the list index into a single bit: index 2, shown as CAM3, becomes 1 << 2 = 0x4.
    EXPECT_EQ(dialog.chosenMask(), 0x4u);
    EXPECT_EQ(dialog.filePath(), "/tmp/out.mp4");
    EXPECT_EQ(dialog.from(), start);
    EXPECT_EQ(dialog.to(), start);
}

// From stays at 10:00:00 on 9 March throughout. The end moves to 09:00:00 that day, then to the
// next day, and only an edit of the time makes the dialog compare the two again.
TEST_F(BackupDialogsTest, OnlyATimeChangeRechecksFromAgainstTo) {
    dialogs::SaveMP4Dialog dialog(start, 4, seams());
    dialog.cameraList()->setCurrentIndex(0);
    browseTo(dialog, files, "/tmp/out.mp4");
    ASSERT_TRUE(dialog.startButton()->isEnabled());

    dialog.toTime()->setFocus();
    dialog.toTime()->setTime(QTime(9, 0, 0));
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "to before from on one day";
    // The period is valid from here on, 9 March 10:00 to 10 March 09:00, yet Start keeps the state
    // of the last check.
    dialog.toDate()->setDate(QDate(2024, 3, 10));
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "a date change alone checks nothing";
    // The time has to differ from 09:00:00, if only by a second: Qt sends no change signal when
    // the same value is set again.
    dialog.toTime()->setTime(QTime(9, 0, 1));
    EXPECT_TRUE(dialog.startButton()->isEnabled());
}

TEST_F(BackupDialogsTest, StartWithFromAfterToWarnsAndReadsNothing) {
    dialogs::SaveMP4Dialog dialog(start, 4, seams());
    dialog.cameraList()->setCurrentIndex(0);
    browseTo(dialog, files, "/tmp/out.mp4");
    dialog.fromDate()->setDate(QDate(2024, 3, 11));  // no check runs: Start stays enabled
    ASSERT_TRUE(dialog.startButton()->isEnabled());
    // Queued before the click on Start, which raises the warning and takes its answer at once.
    boxes.answer(MessageAnswer::ok);
    bool stillOpen = false;
    EXPECT_FALSE(run(dialog, [&] {
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // Visibility is noted between the two clicks, since after the close button it could no
        // longer show that the refused Start left the dialog open.
        stillOpen = dialog.isVisible();
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    }));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_EQ(boxes.shown()[0].text, "The start time is later than the end time.");
    // The results are filled in only by an accepted Start, so after the warning and Close they
    // still hold their empty values.
    EXPECT_TRUE(dialog.filePath().empty());
    EXPECT_EQ(dialog.chosenMask(), 0u);
    EXPECT_TRUE(dialog.from().isUnset());
}

TEST_F(BackupDialogsTest, TheStorageDialogsCaptionFollowsTheSelector) {
    const PlainOem oem;
    dialogs::SaveOndrelDialog dialog(16, start, oem, seams());
    browseTo(dialog, files, "/tmp/out.strg");
    EXPECT_EQ(files.asked()[0].choice.filter, "Backup File (*.strg)");
    EXPECT_EQ(files.asked()[0].choice.defaultExtension, "strg");
    EXPECT_FALSE(dialog.startButton()->isEnabled()) << "no camera ticked";
    dialog.show();
    QTest::mouseClick(dialog.cameraButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog.selector()->isVisible());
    // As wide as the button at least, and wide enough for every camera's whole text.
    EXPECT_GE(dialog.selector()->width(), dialog.cameraButton()->width());
    EXPECT_EQ(dialogs::clippedTexts(*dialog.selector()), QStringList());
    EXPECT_EQ(dialog.selector()->height(), dialogs::SaveOndrelDialog::kSelectorHeight);
    // Clicking cameras 9 to 16 sets bits 8 to 15. That gives the caption "9~16" and, once Start
    // has read the choice, the mask 0xFF00.
    for (int camera = 9; camera <= 16; ++camera)
        dialog.selector()->item(camera)->click();
    EXPECT_EQ(dialog.cameraButton()->text(), "9~16");
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    ASSERT_TRUE(run(dialog, [&dialog] { QTest::mouseClick(dialog.startButton(), Qt::LeftButton); }));
    EXPECT_EQ(dialog.chosenMask(), 0xFF00u);
}

TEST_F(BackupDialogsTest, TheSelectorTicksAllAndPlacesItsItemsInTwoColumns) {
    QWidget owner;
    dialogs::CameraMaskSelector selector(9, &owner, BitMask<8>(), tables.texts());
    int notices = 0;
    // The listener is called once for a click, not once for each camera: All changes nine bits and
    // gives one notice.
    selector.setMaskListener([&notices] { ++notices; });
    EXPECT_EQ(selector.item(0)->text(), "All");
    selector.item(0)->click();
    EXPECT_EQ(selector.mask().low32().value(), 0x1FFu);
    EXPECT_EQ(notices, 1);
    selector.item(4)->click();
    // Camera 4 is bit 3, so 0x1FF loses 0x8 and becomes 0x1F7. All stays checked, which is why the
    // next click on it unticks and empties the mask.
    EXPECT_EQ(selector.mask().low32().value(), 0x1F7u);
    EXPECT_TRUE(selector.item(0)->isChecked());
    EXPECT_EQ(notices, 2);
    selector.item(0)->click();
    EXPECT_TRUE(selector.mask().isEmpty());

    const struct {
        int cameras;
        int lastLeft;
    } cases[] = {{9, 4}, {16, 8}};
    for (const auto& c : cases) {
        dialogs::CameraMaskSelector sized(c.cameras, &owner, BitMask<8>(), tables.texts());
        // The left column's x is taken from the All item rather than fixed, so the test pins the
        // columns' order and the 16 pixel rows but not the margin.
        const int left = sized.item(0)->x();
        for (int item = 1; item <= c.cameras; ++item) {
            const QCheckBox* box = sized.item(item);
            // Item 0 fills the top row on the left, so the right column starts one row down. With
            // nine cameras CAM5 is at y = 16 * (5 - 4) = 16, beside CAM1.
            if (item <= c.lastLeft) {
                EXPECT_EQ(box->x(), left) << c.cameras << " CAM" << item;
                EXPECT_EQ(box->y(), 16 * item);
            } else {
                EXPECT_GT(box->x(), left) << c.cameras << " CAM" << item;
                EXPECT_EQ(box->y(), 16 * (item - c.lastLeft)) << "level with CAM1 and down";
            }
        }
    }
    EXPECT_EQ(dialogs::CameraMaskSelector(80, &owner, BitMask<8>(), tables.texts()).cameraCount(), 64);
}

TEST_F(BackupDialogsTest, AClickOutsideHidesTheSelectorAndKeepsTheMask) {
    const PlainOem oem;
    dialogs::SaveOndrelDialog dialog(4, start, oem, seams());
    dialog.show();
    QTest::mouseClick(dialog.cameraButton(), Qt::LeftButton);
    dialog.selector()->item(2)->click();
    ASSERT_TRUE(dialog.selector()->isVisible());
    // A press outside a pop-up reaches the pop-up, which closes.
    QTest::mouseClick(dialog.selector(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(dialog.selector()->isVisible());
    // Hiding the selector is not a cancel: camera 2, bit 1, stays in the mask and in the button's
    // caption.
    EXPECT_EQ(dialog.selector()->mask().low32().value(), 0x2u);
    EXPECT_EQ(dialog.cameraButton()->text(), "2");
}

// Records what the blender asks of the window system.
class RecordingWindows final : public platform::IWindowSystem {
public:
    bool isWindow(QWidget* window) override { return window != nullptr; }
    // Each call adds one entry to both lists, so the same index in layered and keys belongs to the
    // same call. The flag is not recorded.
    void setLayered(QWidget* window, bool, const platform::WindowAttributes& attributes) override {
        layered.push_back(window);
        keys.push_back(attributes.colourKey);
    }
    std::vector<QWidget*> layered;
    std::vector<std::uint32_t> keys;
};

class SavingDialogTest : public BackupDialogsTest {
protected:
    SavingDialogTest() {
        auto system = std::make_unique<RecordingWindows>();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. The
        // blender owns the object from then on, so windows is valid only as long as blender is.
        windows = system.get();
        blender = std::make_unique<platform::WindowAlphaBlender>(std::move(system));
    }

    // Empties the loop and returns how many of the messages were backup cancels. Others are taken
    // out uncounted, so a second call in a row returns 0.
    std::size_t cancels() {
        std::size_t count = 0;
        while (loop.pending() > 0) {
            struct Counter final : platform::IUiMessageHandler {
                // A local class cannot use the enclosing function's variables, so the total is
                // reached through this pointer, set before the handler is installed.
                std::size_t* count;
                void handleMessage(platform::UiMessage& message) override {
                    *count += message.id == static_cast<std::uint32_t>(MainMessage::backupCancel) ? 1 : 0;
                }
            } counter;
            counter.count = &count;
            loop.setHandler(&counter);
            loop.pumpOne(std::chrono::milliseconds(0));
            // The counter ends with this turn of the loop, so the loop must not keep its address.
            loop.setHandler(nullptr);
        }
        return count;
    }

    platform::HeadlessUiLoop loop;
    RecordingWindows* windows = nullptr;
    std::unique_ptr<platform::WindowAlphaBlender> blender;
    QWidget screen;
};

// The cancel has two stages. Yes to the question posts a single message and swaps the cancel
// button for the close button, but the dialog stays open until finish brings the result, and Enter
// then closes it.
TEST_F(SavingDialogTest, EscAsksAndYesPostsOneCancelThenEnterClosesAfterTheResult) {
    dialogs::SavingDialog dialog(&screen, loop, boxes, tables.texts(), *blender);
    dialog.setKind(0);
    dialog.setProgress(12);  // not open: ignored
    QWidget* opened = nullptr;
    std::size_t posted = 0;
    // Queued ahead of runModal, which blocks. The steps run inside its loop and may use the locals
    // by reference, because the test function is still waiting there.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(dialog.isOpen());
        opened = dialog.window();
        EXPECT_EQ(dialog.firstLine(), "Saving the MP4 file...");
        EXPECT_EQ(dialog.percentText(), "0%");
        EXPECT_TRUE(dialog.cancelShown());
        EXPECT_FALSE(dialog.closeShown());
        EXPECT_TRUE(blender->isRegistered(opened));

        QTest::keyClick(opened, Qt::Key_Return);  // no close button yet: nothing
        EXPECT_TRUE(dialog.isOpen());
        boxes.answer(MessageAnswer::no);
        QTest::keyClick(opened, Qt::Key_Escape);
        EXPECT_TRUE(dialog.cancelShown()) << "No changes nothing";
        // Answering No posts no message, and the cancel button stays for another try.
        EXPECT_EQ(loop.pending(), 0u);

        dialog.setProgress(37);
        EXPECT_EQ(dialog.percentText(), "37%");
        EXPECT_EQ(dialog.progress(), 37);

        boxes.answer(MessageAnswer::yes);
        QTest::keyClick(opened, Qt::Key_Escape);
        EXPECT_FALSE(dialog.cancelShown());
        EXPECT_TRUE(dialog.closeShown());
        // With the cancel button gone Escape neither asks nor posts. The two boxes and the one
        // cancel counted after the run prove it.
        QTest::keyClick(opened, Qt::Key_Escape);  // the cancel button is gone: nothing more
        // Counted while the dialog is still open, so the message is known to come from the Yes and
        // not from closing.
        posted = cancels();
        EXPECT_TRUE(dialog.isOpen()) << "the dialog waits for the result";

        dialog.finish("", false, "IDS_MSG_CANCEL");
        EXPECT_EQ(dialog.secondLine(), "");
        QTest::keyClick(opened, Qt::Key_Return);
    });
    dialog.runModal();
    EXPECT_EQ(posted, 1u);
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, "Do you want to stop saving?");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::yesNo);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_FALSE(dialog.isOpen());
    // The window was made layered once, with the colour key 0xFF00FF, and closing took it off the
    // blender again.
    ASSERT_EQ(windows->layered.size(), 1u);
    EXPECT_EQ(windows->layered[0], opened);
    EXPECT_EQ(windows->keys[0], 0xFF00FFu);
    EXPECT_FALSE(blender->isRegistered(opened));
    // Progress and results can arrive after the dialog has closed. They are ignored and do not
    // open it again.
    dialog.setProgress(50);
    dialog.finish("", true, "IDS_MSG_COMPLETED");
    EXPECT_FALSE(dialog.isOpen());
}

TEST_F(SavingDialogTest, ACompletedBackupShowsAHundredAndTheCloseButtonCloses) {
    dialogs::SavingDialog dialog(&screen, loop, boxes, tables.texts(), *blender);
    // The kind picks the first line: 0 speaks of the MP4 file, 1 of the backup file.
    dialog.setKind(1);
    std::vector<int> shown;
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(dialog.firstLine(), "Saving the backup file...");
        EXPECT_EQ(dialog.secondLine(), "Do not turn off the system.");
        dialog.setProgress(40);
        // Success raises the progress from 40 to 100 by itself, with no last setProgress(100).
        dialog.finish("", true, "IDS_MSG_COMPLETED");
        EXPECT_EQ(dialog.progress(), 100);
        EXPECT_EQ(dialog.percentText(), "100%");
        // Once the result is in, Escape asks nothing, so no box is shown and no cancel is posted
        // by the end of the test.
        QTest::keyClick(dialog.window(), Qt::Key_Escape);  // after the result: nothing
        EXPECT_TRUE(dialog.isOpen());
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    });
    dialog.runModal();
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(loop.pending(), 0u);
}

TEST_F(SavingDialogTest, ItMeasures243By78UnitsWithItsButtonsAtTheTemplatesPixels) {
    dialogs::SavingDialog dialog(&screen, loop, boxes, tables.texts(), *blender);
    QDialog* window = dialog.open();
    // Dialog units depend on the font, so the expected size is worked out with the same Tahoma 9
    // instead of being written in pixels.
    const app::DialogUnits units(QFont(QStringLiteral("Tahoma"), 9));
    EXPECT_EQ(window->size(), units.toPixels(QSize(243, 78)));
    // Cancel and Close share one rectangle because one replaces the other. Their place is fixed in
    // pixels, unlike the window's size.
    EXPECT_EQ(dialog.cancelButton()->geometry(), QRect(168, 104, 88, 26));
    EXPECT_EQ(dialog.closeButton()->geometry(), QRect(168, 104, 88, 26));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
}

}  // namespace
}  // namespace monitor
