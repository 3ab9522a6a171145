#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>
#include <map>

namespace app {

// How many visual states a button's images cover, each under its own style key: 0 normal,
// 1 hover, 2 pressed, 3 disabled.
inline constexpr int kVisualStateCount = 4;

// The appearance record an owner hands to a control's create operation: images, fonts, ARGB
// colours and integer values by small keys whose meaning each control gives. It refers to the
// images and fonts and owns none of them; they must outlive every control given them. A control
// keeps its own copy, so its owner may change or drop its record afterwards.
//
// Reading a key a map lacks enters it with null or 0 and answers that.
class LnfStyle {
public:
    const QImage*& image(int key) { return _images[key]; }
    const QFont*& font(int key) { return _fonts[key]; }
    std::uint32_t& color(int key) { return _colors[key]; }
    int& value(int key) { return _values[key]; }

    // Whether a non-null image is held under the key; enters nothing.
    bool hasImage(int key) const {
        const auto found = _images.find(key);
        return found != _images.end() && found->second != nullptr;
    }
    bool hasFont(int key) const {
        const auto found = _fonts.find(key);
        return found != _fonts.end() && found->second != nullptr;
    }

    const std::map<int, const QImage*>& images() const { return _images; }
    const std::map<int, const QFont*>& fonts() const { return _fonts; }
    const std::map<int, std::uint32_t>& colors() const { return _colors; }
    const std::map<int, int>& values() const { return _values; }

private:
    std::map<int, const QImage*> _images;
    std::map<int, const QFont*> _fonts;
    std::map<int, std::uint32_t> _colors;
    std::map<int, int> _values;
};

}  // namespace app
