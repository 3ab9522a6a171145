/*
 * Cuts an image strip into equal frames with the key colour made transparent, and looks up images,
 * fonts, colours and image lists by id. The pointers that image and font return point into the
 * maps, so they hold only while the object and that entry live.
 */
#include "screen/PaintableResources.h"

namespace screen {

ImageList::ImageList(const QImage& strip, QSize frameSize, Argb key) {
    if (frameSize.width() <= 0 || frameSize.height() <= 0) {
        return;
    }
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    // Columns left over at the right are dropped: a strip 100 wide with cells 32 wide gives frames
    // at 0, 32 and 64.
    for (int x = 0; x + frameSize.width() <= argb.width(); x += frameSize.width()) {
        QImage frame = argb.copy(x, 0, frameSize.width(), frameSize.height());
        for (int row = 0; row < frame.height(); ++row) {
            auto* pixels = reinterpret_cast<QRgb*>(frame.scanLine(row));
            for (int column = 0; column < frame.width(); ++column) {
                // Alpha is masked out on both sides, so the key matches at whatever opacity.
                if ((pixels[column] & 0x00FFFFFFu) == (key & 0x00FFFFFFu)) {
                    pixels[column] = 0;
                }
            }
        }
        _frames.push_back(std::move(frame));
    }
}

ImageList::ImageList(std::vector<QImage> frames) : _frames(std::move(frames)) {}

const QImage* PaintableResources::image(std::uint32_t id) const {
    const auto found = _images.find(id);
    return found != _images.end() && !found->second.isNull() ? &found->second : nullptr;
}

const QFont* PaintableResources::font(std::uint32_t id) const {
    const auto found = _fonts.find(id);
    return found != _fonts.end() ? &found->second : nullptr;
}

Argb PaintableResources::colour(std::uint32_t id) const {
    const auto found = _colours.find(id);
    return found != _colours.end() ? found->second : 0;
}

std::shared_ptr<const ImageList> PaintableResources::imageList(std::uint32_t id) const {
    const auto found = _imageLists.find(id);
    return found != _imageLists.end() ? found->second : nullptr;
}

}  // namespace screen
