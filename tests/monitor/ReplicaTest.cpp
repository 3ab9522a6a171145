// The replica window: hidden where the platform gives no grab of the screen, and on a real X
// screen (monitor.replica_xvfb runs these under xvfb-run) exactly the pixels that were beneath it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "monitor/qt/ReplicaDialog.h"

namespace monitor {
namespace {

// A window that paints itself red all over.
class RedWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

QImage screenAt(const QRect& rect) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage();
}

bool allRed(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 0, 0)) {
                return false;
            }
        }
    }
    return !image.isNull();
}

TEST(ReplicaDialog, StaysHiddenWhereTheScreenGivesNoGrab) {
    QWidget owner;
    QPixmap grabbed(120, 80);
    grabbed.fill(Qt::green);
    ReplicaDialog replica(&owner, [&grabbed](const QRect&) { return grabbed; });
    ASSERT_TRUE(replica.showOver(QRect(40, 30, 120, 80)));
    EXPECT_TRUE(replica.isVisible());
    EXPECT_EQ(replica.geometry(), QRect(40, 30, 120, 80));
    // Then the platform gives nothing (as Wayland does): the replica hides and keeps no picture.
    grabbed = QPixmap();
    EXPECT_FALSE(replica.showOver(QRect(40, 30, 120, 80)));
    EXPECT_FALSE(replica.isVisible());
    EXPECT_TRUE(replica.picture().isNull());
}

TEST(ReplicaOnScreen, ShowsExactlyThePixelsBeneathIt) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs a real X screen: ctest -R monitor.replica_xvfb runs it under xvfb-run";
    }
    RedWindow red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    red.setGeometry(100, 100, 300, 200);
    red.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red));
    const QRect under(150, 150, 120, 80);
    // The X server shows the red once the window painted.
    ASSERT_TRUE(QTest::qWaitFor([&under] { return allRed(screenAt(under)); }, 20000));

    QWidget owner;
    ReplicaDialog replica(&owner);
    ASSERT_TRUE(replica.showOver(under));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&replica));
    EXPECT_EQ(replica.geometry(), under);
    EXPECT_TRUE(allRed(replica.picture().toImage()));
    // What the screen shows over the replica now is what it showed beneath it.
    red.hide();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screenAt(under).convertToFormat(QImage::Format_RGB32) ==
                   replica.picture().toImage().convertToFormat(QImage::Format_RGB32);
        },
        20000));
}

}  // namespace
}  // namespace monitor
