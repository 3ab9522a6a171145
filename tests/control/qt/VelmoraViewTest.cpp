/*
 * Drives the control through its real Qt view, with each test building a control and view pair of
 * its own. Input goes in as Qt events or direct calls, and results are read back from the
 * control's screen, the view's child widgets or the event sink. Since sendEvent delivers at once,
 * its effects are checked on the next line, while queued work such as resizes and paints needs
 * processEvents first. Most tests call Init before they touch the screen, and Cleanup is checked
 * to take the windows away with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/VelmoraCtrl.h"
#include "control/qt/QtControlServices.h"
#include "control/qt/RemoteSetupDialog.h"
#include "control/qt/TitlesDialog.h"
#include "control/qt/VelmoraView.h"
#include "screen/Screen.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace velmora {
namespace {

::testing::Environment* const widgetsEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment<QApplication>(testsupport::Sound::NullDevice));

class ClickSink final : public IVelmoraEvents {
public:
    std::vector<int> clicked;
    void CameraClicked(std::int16_t camera, std::int32_t, std::int32_t) override {
        clicked.push_back(camera);
    }
};

// A control on its Qt view, as the library's entry makes it.
struct QtControl {
    // Borrowed: the view belongs to the services, which the control takes over, so it must not be
    // deleted here.
    VelmoraView* view = nullptr;
    std::unique_ptr<VelmoraCtrl> control;

    explicit QtControl(QSize size) {
        VelmoraHostEnv env;
        env.width = size.width();
        env.height = size.height();
        auto services = std::make_unique<QtControlServices>(env);
        // Fetched before the move on the next line, which leaves the local pointer null.
        view = &services->qtView();
        control = std::make_unique<VelmoraCtrl>(std::move(services));
        view->setControl(control.get());
        view->show();
    }
};

// The view's remote setup dialog (the widgets carry no meta-object of their own).
RemoteSetupDialog* setupDialogOf(QWidget& view) {
    // The search can't name the dialog's type, so it takes all QWidget descendants and sorts them
    // out by dynamic_cast. Null means there is none, which is how a test sees that Cleanup
    // destroyed it.
    for (auto* child : view.findChildren<QWidget*>()) {
        if (auto* dialog = dynamic_cast<RemoteSetupDialog*>(child))
            return dialog;
    }
    return nullptr;
}

// Copies the bytes out, so a later comparison doesn't depend on what happens to the stream's own
// memory.
std::vector<std::uint8_t> bytesOf(const Ref<ImageStream>& stream) {
    const auto bytes = stream->bytes();
    return {bytes.begin(), bytes.end()};
}

TEST(VelmoraView, ScreenshotEqualsTheFrameAndTheNextLeavesItUnchanged) {
    QtControl qt(QSize(640, 480));
    qt.control->setBorderColor(0xFF808080);
    qt.control->setTextColor(0xFFFFFFFF);
    ASSERT_TRUE(qt.control->Init(2));
    qt.control->ShowMessage("Hello", 0);
    QApplication::processEvents();

    Ref<ImageStream> first;
    std::string error;
    ASSERT_TRUE(qt.control->GetScreenshotEx(&first, &error)) << error;
    const auto firstBytes = bytesOf(first);

    const auto path = std::filesystem::temp_directory_path() / "velmora_view_shot.png";
    {
        // The block closes the stream, so the whole file is on disk before pngcheck opens it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(firstBytes.data()),
                   static_cast<std::streamsize>(firstBytes.size()));
    }
    EXPECT_EQ(std::system(("pngcheck -q '" + path.string() + "' >/dev/null").c_str()), 0);
    std::filesystem::remove(path);

    QImage shot;
    ASSERT_TRUE(shot.loadFromData(firstBytes.data(), static_cast<int>(firstBytes.size()), "PNG"));
    ASSERT_EQ(shot.size(), QSize(640, 480));
    QImage frame;
    // Both images are brought to RGB888, so the comparison is of colours and not of pixel layout
    // or alpha.
    qt.control->screen()->context().readFrame(
        [&](const QImage& image) { frame = image.convertToFormat(QImage::Format_RGB888); });
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB888), frame);

    // The next screenshot is a stream of its own.
    qt.control->setLayout(0);
    Ref<ImageStream> second;
    ASSERT_TRUE(qt.control->GetScreenshotEx(&second, &error));
    EXPECT_EQ(bytesOf(first), firstBytes);
    // The layout change makes the second picture differ. Without that, the unchanged first stream
    // would prove nothing, as a shared buffer would hold the same bytes.
    EXPECT_NE(bytesOf(second), firstBytes);
}

TEST(VelmoraView, ClicksAndSizesReachTheControl) {
    QtControl qt(QSize(640, 480));
    ClickSink sink;
    qt.control->advise(&sink);
    ASSERT_TRUE(qt.control->Init(2));
    // The point comes from the screen's own tile layout and is used as a view position, which
    // holds because the screen fills the view from its origin.
    const QPoint inTileFive = qt.control->screen()->tile(5).rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inTileFive),
                      QPointF(qt.view->mapToGlobal(inTileFive)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(qt.view, &press);
    EXPECT_EQ(sink.clicked, std::vector<int>{5});

    qt.view->resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(qt.control->screen()->rect().size(), QSize(800, 600));
}

TEST(VelmoraView, TheMessageBarIsAChildCentredInTheView) {
    QtControl qt(QSize(800, 600));
    qt.control->setAlphaBlending(255);
    ASSERT_TRUE(qt.control->Init(2));
    qt.control->ShowMessage("Hello", 0);
    QApplication::processEvents();
    auto* bar = qt.control->messageWindow(MessageWindowKind::MessageBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // With a width of 560 the bar starts at x = (800 - 560) / 2 = 120, and with a height of 44 it
    // covers rows 278 to 321, so (120, 300) lies on its left edge.
    const QImage grab = qt.view->grab().toImage().convertToFormat(QImage::Format_RGB888);
    // The bar's frame at its left edge, centred: 560 x 44 in 800 x 600.
    EXPECT_EQ(grab.pixel(120, 300), qRgb(0x80, 0x80, 0x80));
    qt.control->HideMessage();
    EXPECT_FALSE(bar->isVisible());
}

// Full screen is a state of the view, not a loop: FullScreen returns with the window shown and
// the screen drawn at the monitor's size, the view's resizes wait for its close, and a key gives
// the screen back at the view's size.
TEST(VelmoraView, FullScreenShowsWithoutALoopAndGivesTheScreenBackOnClose) {
    QtControl qt(QSize(640, 480));
    ASSERT_TRUE(qt.control->Init(2));
    qt.control->FullScreen();
    QWidget* window = qt.view->fullScreenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), window);
    // The monitor's size depends on the platform plugin, so it is read from the screen instead of
    // being written down here. The test needs it to differ from the view's size.
    const QSize monitor = qt.control->screen()->rect().size();
    EXPECT_NE(monitor, QSize(640, 480));
    // A second call while it shows changes nothing; a resize of the view leaves the screen alone.
    qt.control->FullScreen();
    EXPECT_EQ(qt.view->fullScreenWindow(), window);
    qt.view->resize(600, 400);
    QApplication::processEvents();
    EXPECT_EQ(qt.control->screen()->rect().size(), monitor);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(window, &key);
    EXPECT_EQ(qt.view->fullScreenWindow(), nullptr);
    // The size is the one the view was given during full screen, not the 640 x 480 it had on
    // entry.
    EXPECT_EQ(qt.control->screen()->rect().size(), QSize(600, 400));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window went once its own event was done.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opening again after the first window was deleted shows that the close left no state behind
    // that blocks a second one.
    qt.control->FullScreen();
    ASSERT_NE(qt.view->fullScreenWindow(), nullptr);
    qt.control->Cleanup();
}

// The control's end takes the full-screen window down before the screen it draws goes.
TEST(VelmoraView, CleanupDuringFullScreenClosesItFirst) {
    QtControl qt(QSize(640, 480));
    ASSERT_TRUE(qt.control->Init(2));
    qt.control->FullScreen();
    ASSERT_NE(qt.view->fullScreenWindow(), nullptr);
    qt.control->Cleanup();
    EXPECT_EQ(qt.view->fullScreenWindow(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Runs what the closed window left in the queue, so the second Init meets a control whose old
    // events have been handled.
    QApplication::processEvents();
    EXPECT_TRUE(qt.control->Init(2));
    EXPECT_EQ(qt.control->screen()->rect().size(), QSize(640, 480));
}

// A frame that cannot be made at the view's size is refused inside the view's size handler
// (nothing leaves it), and the screen keeps its last size and goes on drawing.
TEST(VelmoraView, ASizeTheFrameCannotHaveKeepsTheLastScreenSize) {
    QtControl qt(QSize(640, 480));
    ASSERT_TRUE(qt.control->Init(2));
    // The sizes are too large in both sides, in width alone and in height alone. The last height
    // is the largest int, so a byte count worked out in int would overflow.
    for (const QSize asked : {QSize(100000, 100000), QSize(16385, 100), QSize(100, 2147483647)}) {
        // Called directly, because Qt limits a widget's sides to 16777215 and a resize could not
        // carry the largest of these values.
        EXPECT_NO_THROW(qt.control->onSize(asked.width(), asked.height()))
            << asked.width() << "x" << asked.height();
        EXPECT_EQ(qt.control->screen()->rect().size(), QSize(640, 480))
            << asked.width() << "x" << asked.height();
        // The screen's rectangle and its drawing context must agree; a refusal that changed just
        // one of them would leave drawing outside the frame.
        EXPECT_EQ(qt.control->screen()->context().size(), QSize(640, 480));
    }
    // A size that can be made is still taken after the refusals.
    qt.control->onSize(320, 240);
    EXPECT_EQ(qt.control->screen()->rect().size(), QSize(320, 240));
    EXPECT_EQ(qt.control->screen()->context().size(), QSize(320, 240));
}

TEST(VelmoraView, TheRemoteSetupDialogIsMadeWithTheSetupClientAndCentred) {
    QtControl qt(QSize(800, 600));
    ASSERT_TRUE(qt.control->Init(2));
    ASSERT_NE(qt.control->remoteSetupDialog(), nullptr);
    auto* dialog = setupDialogOf(*qt.view);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->keyColour(), 0xFFFF00FFu);
    // Init makes the dialog but leaves it hidden.
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(dialog->setCanvasSize(400, 300));
    dialog->resize(400, 300);
    // Recentres the dialog at its new size: (800 - 400) / 2 = 200 and (600 - 300) / 2 = 150.
    qt.control->WindowPosChanged();
    EXPECT_EQ(dialog->pos(), QPoint(200, 150));
    qt.control->Cleanup();
    // Searched for again, since the old pointer may no longer be used after Cleanup.
    EXPECT_EQ(setupDialogOf(*qt.view), nullptr);
}

TEST(VelmoraView, TitlesDialogEditsTheTitlesInUse) {
    QtControl qt(QSize(640, 480));
    network::TitleInfo titles;
    titles.setCount(4);
    EXPECT_FALSE(qt.control->editTitles(titles));  // before Init
    ASSERT_TRUE(qt.control->Init(2));
    bool enabledAsCounted = false;
    // editTitles blocks in the modal dialog's loop, so the user's part is queued beforehand and
    // runs inside that loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* titlesDialog = static_cast<TitlesDialog*>(dialog);
        // A count of 4 enables fields 0 to 3, so 3 is the last enabled field and 4 the first
        // disabled one.
        enabledAsCounted = titlesDialog->edit(3).isEnabled() && !titlesDialog->edit(4).isEnabled();
        titlesDialog->edit(0).setText(QStringLiteral("Gate"));
        titlesDialog->accept();
    });
    EXPECT_TRUE(qt.control->editTitles(titles));
    EXPECT_TRUE(enabledAsCounted);
    EXPECT_STREQ(titles.titles[0].data(), "Gate");
}

}  // namespace
}  // namespace velmora
