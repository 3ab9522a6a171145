/*
 * Sets up the one software frame for each drawing mode: a mode number picks a class, whose
 * constructor hands its personality to FrameDrawingContext. When the frame cannot be made, the
 * base calls the virtual fail, which throws that class's own exception.
 */
#include "screen/DrawingContexts.h"

namespace screen {

namespace {

constexpr DrawingPersonality directDraw{ImagePixelFormat::Yuy2, false, false};
// With the edge included, a fill of 10 x 5 covers 11 x 6 pixels.
constexpr DrawingPersonality gdi{ImagePixelFormat::Rgb24, true, true};

}  // namespace

DirectDrawDrawingContext::DirectDrawDrawingContext(QSize size, IPresenter* presenter)
    : FrameDrawingContext(size, presenter, directDraw) {}

void DirectDrawDrawingContext::fail(int code, std::string_view message, std::source_location where) const {
    throw DirectDrawException(code, message, where);
}

DirectDrawOverlayDrawingContext::DirectDrawOverlayDrawingContext(QSize size, IPresenter* presenter)
    : DirectDrawDrawingContext(size, presenter) {}

GdiDrawingContext::GdiDrawingContext(QSize size, IPresenter* presenter)
    : FrameDrawingContext(size, presenter, gdi) {}

// The message is dropped, since GdiException takes only the code and the place.
void GdiDrawingContext::fail(int code, std::string_view, std::source_location where) const {
    throw GdiException(code, where);
}

std::unique_ptr<DrawingContext> makeDrawingContext(int mode, QSize size, IPresenter* presenter) {
    switch (mode) {
        case 0:
            return std::make_unique<DirectDrawOverlayDrawingContext>(size, presenter);
        case 1:
            return std::make_unique<DirectDrawDrawingContext>(size, presenter);
        default:
            return std::make_unique<GdiDrawingContext>(size, presenter);
    }
}

}  // namespace screen
