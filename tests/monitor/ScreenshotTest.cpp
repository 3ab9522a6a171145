// The screenshot window: its size from the picture, the control's screenshot or its failure in
// the debug log (read back by the sqlite3 shell), the save's file types as the `file` program
// reads them, and a save that writes nothing said in a box.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "monitor/qt/ScreenshotDialog.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ShellRun.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;
using support::testing::runShell;
using testing::FakeVelmora;
using testing::ScriptedFileChooser;

// An 800 x 600 view of four coloured quarters.
QImage controlView() {
    QImage view(800, 600, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the whole view is filled before part of it is
    // painted over.
    view.fill(Qt::darkBlue);
    // Columns 0 to 399 of rows 0 to 299 turn red, which is the top left quarter; the rest stays
    // dark blue. The decoding test relies on this when it reads pixel (10, 10).
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            view.setPixel(x, y, qRgb(200, 40, 40));
        }
    }
    return view;
}

// Encodes in memory, so a test can hand the fake control the bytes of a real PNG without touching
// the disk.
std::vector<std::uint8_t> pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The braces hold two iterators, which do not convert to bytes, so this picks the range
    // constructor and copies the whole array rather than making a vector of two elements.
    return {bytes.begin(), bytes.end()};
}

class ScreenshotTest : public ::testing::Test {
protected:
    // A dialog over the picture, with the save's answer scripted.
    std::unique_ptr<ScreenshotDialog> dialog(QImage picture) {
        // The size is passed apart from the picture, so a null picture still gets a frame of 800 x
        // 600.
        return std::make_unique<ScreenshotDialog>(std::move(picture), QSize(800, 600), files, boxes,
                                                  tables.texts(), nullptr);
    }
    // The answer has to be queued before save() runs, because the scripted chooser fails the test
    // when it is asked something nobody scripted. The path comes back as a string for use in shell
    // commands and expected messages.
    std::string saveAs(const std::filesystem::path& path) {
        files.answer(ScriptedFileChooser::Kind::saveFile, path.string());
        dialog(controlView())->save();
        return path.string();
    }

    testing::TestTables tables{testing::kitFolder()};
    FakeVelmora control;
    testing::ScriptedMessageBoxes boxes;
    ScriptedFileChooser files;
};

// Checks distances between the widgets rather than fixed coordinates, so the margins can change
// without breaking the test as long as the layout keeps its shape.
TEST_F(ScreenshotTest, TheFrameGetsThePicturesSizeWithTheButtonsUnderItCloseAtTheRight) {
    const auto shown = dialog(controlView());
    const QRect frame = shown->frameRect();
    EXPECT_EQ(frame.size(), QSize(800, 600));
    EXPECT_EQ(shown->width(), 800 + 2 * frame.x());
    const QRect save = shown->saveButton()->geometry();
    const QRect close = shown->closeButton()->geometry();
    EXPECT_GT(save.top(), frame.bottom());
    EXPECT_EQ(save.top(), close.top());
    EXPECT_EQ(save.left(), frame.left());
    // QRect::right() is left + width - 1, hence the extra 1. In a window 820 wide, a button whose
    // right() is 809 leaves 820 - 809 - 1 = 10 free pixels, to match a left margin of 10.
    EXPECT_EQ(shown->width() - close.right() - 1, save.left()) << "Close keeps its distance to the right";
    EXPECT_TRUE(shown->saveButton()->isEnabled());
    // The dialog is never shown here, so isVisible() would be false for every button. isHidden()
    // is true for a child only when it was hidden explicitly.
    EXPECT_TRUE(shown->printButton()->isHidden());
    EXPECT_EQ(shown->saveButton()->text(), QStringLiteral("Save..."));
    EXPECT_EQ(shown->closeButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Screenshot"));

    // A smaller view gives a smaller window around the same margins.
    const auto small = std::make_unique<ScreenshotDialog>(controlView(), QSize(320, 240), files, boxes,
                                                          tables.texts(), nullptr);
    // The picture handed over is still 800 x 600, so this shows that the frame follows the size
    // argument and not the picture.
    EXPECT_EQ(small->frameRect(), QRect(frame.topLeft(), QSize(320, 240)));
    // 800 - 320 = 480 and 600 - 240 = 360: the windows differ by exactly what their frames differ,
    // so nothing around the frame scales.
    EXPECT_EQ(shown->width() - small->width(), 480);
    EXPECT_EQ(shown->height() - small->height(), 360);
    // The buttons keep their distances to the bottom, and Close its distance to the right.
    for (QPushButton* button : {small->saveButton(), small->closeButton()}) {
        EXPECT_EQ(small->height() - button->geometry().bottom(), shown->height() - save.bottom());
    }
    // No correction by 1 is needed here, since both sides carry the same offset from right().
    EXPECT_EQ(small->width() - small->closeButton()->geometry().right(), shown->width() - close.right());
}

TEST_F(ScreenshotTest, EachEndingWritesItsTypeAtThePicturesSize) {
    struct Case {
        const char* name;
        const char* type;  // as `file` names it
    };
    // The mixed case of the endings shows that the type is chosen without regard to case.
    for (const Case& c : {Case{"shot.PNG", "PNG image data, 800 x 600"}, Case{"shot.bmp", "PC bitmap"},
                          Case{"shot.JPG", "JPEG image data"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = saveAs(tables.folder.path() / c.name);
        // The type is read from the file's content, so a bitmap saved under a .PNG name would
        // fail. The quotes keep a path with spaces in one piece.
        const std::string seen = runShell("file -b '" + path + "'").out;
        EXPECT_NE(seen.find(c.type), std::string::npos) << seen;
        // The `file` program writes the size with or without spaces depending on the picture's
        // type, so both spellings are accepted.
        EXPECT_TRUE(seen.find("800 x 600") != std::string::npos || seen.find("800x600") != std::string::npos)
            << seen;
    }
    EXPECT_TRUE(boxes.shown().empty());
    // The filter in its order, bmp by default, an existing file confirmed.
    ASSERT_FALSE(files.asked().empty());
    // Three saves asked three times; the first question stands for them.
    const FileChoice& asked = files.asked().front().choice;
    EXPECT_EQ(asked.filter, "Bitmap file (*.bmp);;JPEG file (*.jpg);;PNG file (*.png)");
    EXPECT_EQ(asked.defaultExtension, "bmp");
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_FALSE(asked.mustExist);
}

TEST_F(ScreenshotTest, AnUnknownEndingWritesNothingAndSaysSoWithThePath) {
    // The warning is expected, so its answer is scripted; an unscripted box would fail the test by
    // itself.
    boxes.answer(MessageAnswer::ok);
    const std::string path = saveAs(tables.folder.path() / "shot.gif");
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Could not save: " + path);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
}

TEST_F(ScreenshotTest, AFailedWriteSaysSoWithItsReasonAndLeavesNoFile) {
    std::filesystem::path folder = tables.folder.path() / "readonly";
    std::filesystem::create_directory(folder);
    // Read and execute without write: the folder can be entered and listed but takes no new file
    // from an ordinary user.
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permissions do not bind the superuser: there a folder that takes no new files serves.
    if (::access(folder.c_str(), W_OK) == 0) {
        folder = "/proc";
    }
    boxes.answer(MessageAnswer::ok);
    const std::string path = saveAs(folder / "shot.png");
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& said = boxes.shown()[0].text;
    // rfind with position 0 can match only at the start, so this checks the prefix. The reason
    // after it comes from the system and is only required not to be empty.
    EXPECT_EQ(said.rfind("Could not save: " + path + ": ", 0), 0u) << said;
    EXPECT_GT(said.size(), ("Could not save: " + path + ": ").size()) << "a reason follows";
    // Spelled out in full because folder may name /proc by now.
    std::filesystem::permissions(tables.folder.path() / "readonly", std::filesystem::perms::owner_all);
}

// PNG is lossless, so the decoded pixel must equal the painted red exactly. The log query counts
// only messages that begin with "Screenshot", so other entries do not disturb it.
TEST_F(ScreenshotTest, TheControlsScreenshotIsItsPngDecoded) {
    control.setResult("GetScreenshotEx", 1);
    control.setScreenshot(pngOf(controlView()), "");
    const QImage picture = takeScreenshot(control, tables.debugLog);
    EXPECT_EQ(picture.size(), QSize(800, 600));
    EXPECT_EQ(picture.pixel(10, 10), qRgb(200, 40, 40));
    EXPECT_EQ(sqliteShell(tables.file("debug.log"),
                          "SELECT count(*) FROM debug_log WHERE message LIKE 'Screenshot%';"),
              "0");
}

TEST_F(ScreenshotTest, AFailedScreenshotIsLoggedAndTheWindowOpensWithoutAPicture) {
    struct Case {
        bool answer;
        std::vector<std::uint8_t> bytes;
        const char* error;
        const char* logged;
    };
    // Two ways to fail: the control reports failure and gives its own text, or it reports success
    // with bytes that are no picture, where the text has to come from takeScreenshot.
    for (const Case& c : {Case{false, {}, "no screen to capture", "Screenshot failed: no screen to capture"},
                          Case{true, {1, 2, 3}, "", "Screenshot failed: the picture does not decode"}}) {
        SCOPED_TRACE(c.logged);
        control.setResult("GetScreenshotEx", c.answer ? 1 : 0);
        control.setScreenshot(c.bytes, c.error);
        const QImage picture = takeScreenshot(control, tables.debugLog);
        EXPECT_TRUE(picture.isNull());
        // Both rounds write to the same log, so the newest row is read; the first round's message
        // is still there in the second.
        EXPECT_EQ(
            sqliteShell(tables.file("debug.log"), "SELECT message FROM debug_log ORDER BY id DESC LIMIT 1;"),
            c.logged);
        const auto shown = dialog(picture);
        EXPECT_FALSE(shown->saveButton()->isEnabled());
        EXPECT_EQ(shown->frameRect().size(), QSize(800, 600));
        // Called directly, past the disabled button: with no picture, save() has to return before
        // it asks for a file. No answer is scripted, so a question would also fail the test.
        shown->save();
        EXPECT_TRUE(files.asked().empty());
    }
}

// The real control of libvelmora.so, its view 800 x 600: the window's picture is its screen, and
// the saved file is that picture.
TEST_F(ScreenshotTest, TheRealControlsScreenshotOpensAtItsViewsSizeAndSaves) {
    QWidget host;
    host.resize(800, 600);
    velmora::VelmoraHostEnv env;
    env.parent = &host;
    env.width = 800;
    env.height = 600;
    // Declared after host, so it is destroyed first and the control is cleaned up and released
    // while its parent widget still exists.
    const std::unique_ptr<velmora::IVelmora, void (*)(velmora::IVelmora*)> real(VelmoraCreateControl(&env),
                                                                                [](velmora::IVelmora* made) {
                                                                                    if (made != nullptr) {
                                                                                        made->Cleanup();
                                                                                        made->release();
                                                                                    }
                                                                                });
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(real->Init(2));
    // The host places the control's view, as the main window does.
    QWidget* view = host.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    view->setGeometry(0, 0, 800, 600);
    host.show();
    // Lets the pending show, resize and paint events run before the screenshot is taken.
    QApplication::processEvents();

    const QImage picture = takeScreenshot(*real, tables.debugLog);
    ASSERT_EQ(picture.size(), QSize(800, 600));
    const auto shown = dialog(picture);
    EXPECT_EQ(shown->frameRect().size(), QSize(800, 600));
    const std::filesystem::path path = tables.folder.path() / "real.png";
    files.answer(ScriptedFileChooser::Kind::saveFile, path.string());
    shown->save();
    const std::string seen = runShell("file -b '" + path.string() + "'").out;
    EXPECT_NE(seen.find("PNG image data, 800 x 600"), std::string::npos) << seen;
    QImage saved(QString::fromStdString(path.string()));
    // QImage's comparison also looks at the format, and a decoded PNG may have another one than
    // the screenshot, so both are converted first.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace monitor
