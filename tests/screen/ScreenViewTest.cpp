/*
 * Checks that a flood of update requests from a worker thread collapses into a single paint of the
 * view. The worker draws strips and invalidates while the UI thread is blocked in join, so
 * painting waits until events are served. The view's grabbed picture must then match the context's
 * frame.
 */
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <thread>

#include "screen/DrawingContexts.h"
#include "screen/widgets/ScreenView.h"
#include "tests/screen/WidgetsTestEnvironment.h"
#include "tests/screen/YuvPictures.h"

namespace screen {
namespace {

// Lets the UI thread serve what is queued, twice over: the flush, then the repaint it asked for.
void serveEvents() {
    // Handling one event may post another, so later rounds pick up what earlier ones queued.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

TEST(ScreenViewTest, TenThousandInvalidatesFromAWorkerGiveOnePaint) {
    ScreenView view;
    view.resize(160, 120);
    auto context = makeDrawingContext(2, QSize(160, 120), &view);
    context->init();
    view.setContext(context.get());
    view.show();
    serveEvents();
    const int before = view.paintCount();
    ASSERT_GE(before, 1) << "the first exposure paints";

    std::thread worker([&] {
        testing::OwnedPicture picture(32, 24);
        picture.randomise(3);
        for (int i = 0; i < 10000; ++i) {
            // Ten strips of 16 pixels cover the 160-pixel width: i = 3000 draws at x = 48.
            if (i % 1000 == 0) {
                std::lock_guard drawing(context->drawingLock());
                context->drawImageData(QRect(i / 1000 * 16, 0, 16, 120), picture.planes(), 1);
            }
            context->update(QRect(i % 160, (i / 160) % 120, 1, 1));
        }
        context->update();
    });
    worker.join();
    EXPECT_EQ(view.paintCount(), before) << "nothing paints while the UI thread does not pump";
    serveEvents();
    EXPECT_EQ(view.paintCount(), before + 1);

    QImage frame;
    context->readFrame([&](const QImage& f) { frame = f.copy(); });
    // QImage equality also compares formats, hence the conversion.
    const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grabbed, frame);
    // The context is destroyed before the view, so it is detached first.
    view.setContext(nullptr);
}

}  // namespace
}  // namespace screen
