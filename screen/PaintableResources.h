#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "screen/DrawingContext.h"

namespace screen {

// The frames of an animation, cut from one strip of equal cells; pixels of the key colour are
// made transparent once, here. Immutable after construction, so any thread may draw from it.
class ImageList {
public:
    // Cuts `strip` into cells of frameSize, left to right.
    ImageList(const QImage& strip, QSize frameSize, Argb key);
    explicit ImageList(std::vector<QImage> frames);

    int count() const { return static_cast<int>(_frames.size()); }
    QSize frameSize() const { return _frames.empty() ? QSize() : _frames.front().size(); }
    const QImage& frame(int index) const { return _frames.at(static_cast<std::size_t>(index)); }

private:
    std::vector<QImage> _frames;
};

// The look that the control hands to the Screen, its tiles, the text displays and the message
// windows: images, fonts, ARGB colours and image lists by id. Copies share the images and lists
// (read-only). A lookup never inserts: a missing id answers null or 0, so lookups are safe
// while other threads draw from other copies.
class PaintableResources {
public:
    void setImage(std::uint32_t id, QImage image) { _images[id] = std::move(image); }
    void setFont(std::uint32_t id, QFont font) { _fonts[id] = std::move(font); }
    void setColour(std::uint32_t id, Argb colour) { _colours[id] = colour; }
    void setImageList(std::uint32_t id, std::shared_ptr<const ImageList> list) {
        _imageLists[id] = std::move(list);
    }

    const QImage* image(std::uint32_t id) const;
    const QFont* font(std::uint32_t id) const;
    Argb colour(std::uint32_t id) const;
    std::shared_ptr<const ImageList> imageList(std::uint32_t id) const;

private:
    std::map<std::uint32_t, QImage> _images;
    std::map<std::uint32_t, QFont> _fonts;
    std::map<std::uint32_t, Argb> _colours;
    std::map<std::uint32_t, std::shared_ptr<const ImageList>> _imageLists;
};

}  // namespace screen
