#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/screen/ScreenFixture.h"

namespace screen {
namespace {

using testing::OwnedPicture;
using testing::ScreenFixture;

// Ends the process when the guarded work has not finished by then: a deadlock shows as a
// failure naming the test instead of a hung run. Only the deadline is a time; nothing is
// measured.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(240))
        : _thread([this, what, limit] {
              std::unique_lock lock(_mutex);
              if (!_done.wait_for(lock, limit, [this] { return _finished; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish: deadlock\n", what);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(_mutex);
            _finished = true;
        }
        _done.notify_all();
        _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    std::thread _thread;
};

// Waits for a condition another thread makes true; bounded by the watchdog.
template <class Condition>
void waitFor(Condition condition) {
    while (!condition()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct AnimatorThreadTest : ScreenFixture {
    AnimatorThreadTest() : ScreenFixture() {}
};

TEST_F(AnimatorThreadTest, SuspendsItselfAndResumesWhenATileConnects) {
    Watchdog watchdog("animator suspension");
    make(QSize(320, 240), 4, 1);
    waitFor([&] { return animator.state() == netkit::LoopingThread::suspended; });
    screen->setConnectionState(2, 1);
    EXPECT_EQ(animator.state(), netkit::LoopingThread::running);
    EXPECT_TRUE(screen->tile(1).state().connectingVisible);
    const QRect icon(screen->tile(1).rect().right() - 4 - 16 + 1, screen->tile(1).rect().y() + 4, 16, 16);
    // The animator draws the animation and updates its rectangle on its own.
    waitFor([&] {
        const auto rects = presenter.rects();
        return std::count(rects.begin(), rects.end(), icon) >= 3;
    });
    // Connected: the animation hides and the animator parks again.
    screen->setConnectionState(3, 1);
    waitFor([&] { return animator.state() == netkit::LoopingThread::suspended; });
}

// The connecting icon of a tile: 16x16 at its top right corner, 4 pixels in.
QRect connectingIcon(const CameraLayer& tile) {
    const QRect rect = tile.rect();
    return QRect(rect.x() + rect.width() - 4 - 16, rect.y() + 4, 16, 16);
}

QImage regionOf(Screen& screen, const QRect& rect) {
    QImage copy;
    screen.context().readFrame([&](const QImage& frame) { copy = frame.copy(rect); });
    return copy;
}

// Two Screens of one process (two controls) share the animator: each one's animations are
// drawn into its own frame at its own tiles, and the Screen that goes stops only its own.
TEST_F(AnimatorThreadTest, TwoScreensAnimateEachInItsOwnTiles) {
    Watchdog watchdog("two screens on one animator");
    OsdAnimator shared("shared animator", std::chrono::milliseconds(1));
    testing::RecordingPresenter presenterB;
    screen =
        std::make_unique<Screen>(&presenter, QSize(320, 240), testing::testResources(), 4, 0, 1, 2, shared);
    auto second =
        std::make_unique<Screen>(&presenterB, QSize(320, 240), testing::testResources(), 9, 0, 2, 2, shared);
    const QRect iconA = connectingIcon(screen->tile(1));  // top right of a 2x2 grid
    const QRect iconB = connectingIcon(second->tile(4));  // the middle of a 3x3 grid
    ASSERT_FALSE(iconA.intersects(iconB));
    const QImage secondAtIconA = regionOf(*second, iconA);
    const QImage firstAtIconB = regionOf(*screen, iconB);

    screen->setConnectionState(2, 1);
    second->setConnectionState(2, 4);
    // Each animation is seen to change frames in its own Screen's frame.
    const auto animates = [](Screen& owner, const QRect& icon) {
        const QImage before = regionOf(owner, icon);
        waitFor([&] { return regionOf(owner, icon) != before; });
    };
    animates(*screen, iconA);
    animates(*second, iconB);
    const auto updates = [](const testing::RecordingPresenter& target, const QRect& icon) {
        const auto rects = target.rects();
        return std::count(rects.begin(), rects.end(), icon);
    };
    waitFor([&] { return updates(presenter, iconA) >= 3 && updates(presenterB, iconB) >= 3; });
    // Neither was drawn into the other's frame.
    EXPECT_EQ(regionOf(*second, iconA), secondAtIconA);
    EXPECT_EQ(regionOf(*screen, iconB), firstAtIconB);
    EXPECT_EQ(updates(presenterB, iconA), 0);
    EXPECT_EQ(updates(presenter, iconB), 0);

    // The second control goes: the first one's animation runs on.
    second.reset();
    presenter.clear();
    waitFor([&] { return updates(presenter, iconA) >= 3; });
    animates(*screen, iconA);
    screen.reset();
}

TEST_F(AnimatorThreadTest, NoWakeUpIsLostWhileTilesToggle) {
    Watchdog watchdog("animator wake-ups");
    OsdAnimator fast("fast animator", std::chrono::milliseconds(0));
    screen =
        std::make_unique<Screen>(&presenter, QSize(320, 240), testing::testResources(), 4, 0, 1, 2, fast);
    for (int round = 0; round < 300; ++round) {
        screen->setConnectionState(2, round % 4);
        screen->setConnectionState(3, round % 4);
    }
    screen->setConnectionState(2, 2);
    const QRect tile = screen->tile(2).rect();
    const QRect icon(tile.x() + tile.width() - 4 - 16, tile.y() + 4, 16, 16);
    presenter.clear();
    waitFor([&] {
        const auto rects = presenter.rects();
        return std::count(rects.begin(), rects.end(), icon) >= 2;
    });
    screen.reset();
}

// Two media threads draw 64 tiles while the UI thread selects, lays out, swaps, marks,
// resets and resizes, and the animator runs: a fixed number of pictures and operations.
TEST_F(AnimatorThreadTest, MediaThreadsUiThreadAndAnimatorTogether) {
    Watchdog watchdog("screen stress");
    OsdAnimator fast("stress animator", std::chrono::milliseconds(1));
    screen =
        std::make_unique<Screen>(&presenter, QSize(480, 360), testing::testResources(), 64, 0, 7, 0, fast);
    for (int n = 0; n < 64; ++n) {
        connectVideo(n);
    }
    constexpr int picturesPerTile = 12;
    std::atomic<int> drawn{0};
    const auto media = [&](int first) {
        OwnedPicture picture(32, 24);
        picture.randomise(static_cast<unsigned>(first));
        for (int round = 0; round < picturesPerTile; ++round) {
            for (int n = first; n < first + 32; ++n) {
                screen->setCameraTime(foundation::DateTime(2024, 5, 1, 10, round / 25, round % 60), n);
                screen->drawCameraImage(n, picture.planes());
                drawn.fetch_add(1);
            }
        }
    };
    std::thread mediaA(media, 0), mediaB(media, 32);
    std::mt19937 random(11);
    for (int operation = 0; operation < 240; ++operation) {
        const int n = static_cast<int>(random() % 64);
        switch (operation % 10) {
            case 0:
                screen->selectCamera(n);
                break;
            case 1:
                screen->setLayout(static_cast<int>(random() % 10));
                break;
            case 2:
                screen->swapCameras(n, static_cast<int>(random() % 64));
                break;
            case 3:
                screen->markCamera(n);
                break;
            case 4:
                screen->resetCamera(0x02, n);
                screen->setConnectionState(3, n);
                break;
            case 5:
                screen->resize(operation % 20 == 5 ? QSize(400, 300) : QSize(480, 360), nullptr);
                break;
            case 6:
                screen->setConnectionState(2, n);
                break;
            case 7:
                screen->setConnectionState(3, n);
                screen->setDragOver(n);
                break;
            case 8:
                screen->unmarkAll();
                screen->clearDragOver();
                break;
            default:
                screen->setCameraTitle(n, QString::number(operation));
                screen->redrawAll();
                break;
        }
    }
    mediaA.join();
    mediaB.join();
    EXPECT_EQ(drawn.load(), 64 * picturesPerTile);
    screen.reset();
}

}  // namespace
}  // namespace screen
