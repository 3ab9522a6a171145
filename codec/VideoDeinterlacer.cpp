#include "codec/VideoDeinterlacer.h"

#include <cstring>
#include <new>

namespace codec {

namespace {

constexpr std::size_t kAlignment = 16;

std::size_t alignUp(std::size_t value) {
    return (value + kAlignment - 1) & ~(kAlignment - 1);
}

void weaveRows(const std::uint8_t* source, std::size_t sourcePitch, std::uint8_t* target,
               std::size_t rowBytes, std::size_t rows, std::size_t firstRow) {
    std::uint8_t* row = target + firstRow * rowBytes;
    for (std::size_t i = 0; i < rows; ++i, row += 2 * rowBytes, source += sourcePitch) {
        std::memcpy(row, source, rowBytes);
    }
}

}  // namespace

Hi3511VideoDeinterlacerException::Hi3511VideoDeinterlacerException(int code,
                                                                   std::source_location where) noexcept
    : Exception("Hi3511VideoDeinterlacerException", code, textOf(code), where) {}

const char* Hi3511VideoDeinterlacerException::textOf(int code) {
    switch (code) {
        case -5:
            return "The input OSD number is invalid.";
        case -4:
            return "What is input not the field flag.";
        case -3:
            return "The input pointer is null.";
        case -2:
            return "The width or the height of the input or output picture is invalid.";
        case -1:
            return "Failed ot create the space.";
        default:
            return "Unknown error.";
    }
}

void VideoDeinterlacer::AlignedFree::operator()(std::uint8_t* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kAlignment});
}

VideoDeinterlacer::VideoDeinterlacer() = default;
VideoDeinterlacer::~VideoDeinterlacer() = default;

WovenFrame VideoDeinterlacer::deinterlace(const FieldRecord& field) {
    if (field.fieldFlag != 1 && field.fieldFlag != 2) {
        throw Hi3511VideoDeinterlacerException(-4);
    }
    if (field.y == nullptr || field.u == nullptr || field.v == nullptr) {
        throw Hi3511VideoDeinterlacerException(-3);
    }
    if (field.width <= 0 || field.fieldHeight <= 0 || field.width % 2 != 0 || field.fieldHeight % 2 != 0 ||
        field.yPitch < field.width || field.chromaPitch < field.width / 2) {
        throw Hi3511VideoDeinterlacerException(-2);
    }
    if (field.width != _width || 2 * field.fieldHeight != _height) {
        makePlanes(field.width, 2 * field.fieldHeight);
    }
    const std::size_t width = static_cast<std::size_t>(_width);
    const std::size_t rows = static_cast<std::size_t>(field.fieldHeight);
    const std::size_t odd = field.fieldFlag == 2 ? 1 : 0;
    std::uint8_t* base = _planes.get();
    weaveRows(field.y, static_cast<std::size_t>(field.yPitch), base, width, rows, odd);
    weaveRows(field.u, static_cast<std::size_t>(field.chromaPitch), base + _uOffset, width / 2, rows / 2,
              odd);
    weaveRows(field.v, static_cast<std::size_t>(field.chromaPitch), base + _vOffset, width / 2, rows / 2,
              odd);
    return frame();
}

WovenFrame VideoDeinterlacer::frame() const {
    if (!_planes) {
        return {};
    }
    const std::uint8_t* base = _planes.get();
    return {base, base + _uOffset, base + _vOffset, _width, _height};
}

void VideoDeinterlacer::makePlanes(int width, int height) {
    _planes.reset();
    _bytes = 0;
    _width = 0;
    _height = 0;
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = luma / 4;
    _uOffset = alignUp(luma);
    _vOffset = _uOffset + alignUp(chroma);
    const std::size_t total = _vOffset + alignUp(chroma);
    std::uint8_t* bytes = new (std::align_val_t{kAlignment}) std::uint8_t[total];
    std::memset(bytes, 0, total);
    _planes.reset(bytes);
    _bytes = total;
    _width = width;
    _height = height;
}

}  // namespace codec
