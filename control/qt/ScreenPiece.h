#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "control/ControlServices.h"

namespace velmora {

// A piece of a recorder's setup menu: an encoded picture (whatever Qt's image readers know:
// PNG, JPEG, BMP, GIF) decoded from memory. The bytes and the picture's size come from the
// recorder, so both are bounded before anything is allocated for them.
class ScreenPiece {
public:
    static constexpr std::size_t kLargestInput = IRemoteSetupDialog::largestPiece;

    // The picture, or nullopt (traced) for input above kLargestInput, bytes no reader decodes,
    // or a picture larger than the canvas in either direction.
    static std::optional<QImage> decode(std::span<const std::uint8_t> encoded, QSize canvas);
};

}  // namespace velmora
