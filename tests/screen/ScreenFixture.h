/*
 * Builds a Screen for a test, drives it and shows what it drew. make() must come first, because
 * the other helpers dereference the screen; a test then changes the screen and checks frame
 * pixels, tile states or the rectangles the presenter recorded. The animator works on its own
 * thread, so a mutex guards those rectangles.
 */
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <mutex>
#include <vector>

#include "screen/BuiltinImages.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"
#include "tests/screen/QtTestEnvironment.h"
#include "tests/screen/YuvPictures.h"

namespace screen::testing {

class RecordingPresenter final : public IPresenter {
public:
    void invalidate(const QRect& rect) override {
        std::lock_guard lock(_mutex);
        _rects.push_back(rect);
    }
    // Returns a copy, so a test can walk the rectangles while another thread adds more.
    std::vector<QRect> rects() const {
        std::lock_guard lock(_mutex);
        return _rects;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _rects.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<QRect> _rects;
};

// Distinct colours, so that a pixel names what drew it.
inline constexpr Argb background = 0xFF101010, covertBackground = 0xFF202060, lossBackground = 0xFF602020,
                      textColour = 0xFFFFFFFF, border = 0xFF404040, markedBorder = 0xFF00C000,
                      dragBorder = 0xFFC0C000;

inline PaintableResources testResources() {
    const Argb colours[7] = {background, covertBackground, lossBackground, textColour,
                             border,     markedBorder,     dragBorder};
    return makeScreenResources(colours);
}

// A Screen on its own animator (never the process-wide one), in the software personality.
struct ScreenFixture : ::testing::Test {
    RecordingPresenter presenter;
    OsdAnimator animator{"test animator"};
    std::unique_ptr<Screen> screen;

    void make(QSize size, int cameras, int layout, int selected = 0, int mode = 2) {
        // On a second make() the new Screen is built before the old one is destroyed, so both
        // briefly share the presenter and animator.
        screen = std::make_unique<Screen>(&presenter, size, testResources(), cameras, selected, layout, mode,
                                          animator);
    }
    // Ends the Screen while the presenter and animator it uses still exist.
    void TearDown() override { screen.reset(); }

    QImage frame() const {
        QImage copy;
        // The deep copy stays valid and unchanged once readFrame has returned.
        screen->context().readFrame([&](const QImage& f) { copy = f.copy(); });
        return copy;
    }
    QRgb pixel(QPoint at) const { return frame().pixel(at); }
    QPoint centre(int tile) const { return screen->tile(tile).rect().center(); }
    // Puts tile n into the state that draws pictures.
    void connectVideo(int n) {
        // These setters take the value first and the tile second.
        screen->setCameraStatus(2, n);
        screen->setConnectionState(3, n);
    }
};

}  // namespace screen::testing
