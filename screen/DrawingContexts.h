#pragma once

#include <QSize>
#include <memory>

#include "screen/FrameDrawingContext.h"

namespace screen {

// The drawing modes' personalities of the one software frame. None of them needs hardware,
// so none fails for lack of it; each keeps its mode's pixel rules and exception class.

// Mode 1: fills of w x h pixels, bitmaps always stretched, pictures stored as YUY2.
class DirectDrawDrawingContext : public FrameDrawingContext {
public:
    DirectDrawDrawingContext(QSize size, IPresenter* presenter);

protected:
    [[noreturn]] void fail(int code, std::string_view message, std::source_location where) const override;
};

// Mode 0: the accelerated personality with its overlay; the same pixel rules.
class DirectDrawOverlayDrawingContext final : public DirectDrawDrawingContext {
public:
    DirectDrawOverlayDrawingContext(QSize size, IPresenter* presenter);
};

// Any other mode: fills of w + 1 x h + 1 pixels, bitmaps of equal sizes copied, RGB24.
class GdiDrawingContext final : public FrameDrawingContext {
public:
    GdiDrawingContext(QSize size, IPresenter* presenter);

protected:
    [[noreturn]] void fail(int code, std::string_view message, std::source_location where) const override;
};

// The personality the drawing mode names, not yet initialised.
std::unique_ptr<DrawingContext> makeDrawingContext(int mode, QSize size, IPresenter* presenter);

}  // namespace screen
