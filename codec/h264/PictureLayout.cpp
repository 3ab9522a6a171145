/*
 * Lays a decoded planar picture into one contiguous buffer, luma first, then V, then U.
 * layoutBytes serves as size check and layout check in one: it answers 0 for an empty size or an
 * unknown layout, so the copying runs only with room for the whole result.
 */
#include "codec/h264/PictureLayout.h"

#include <cstring>

namespace codec::h264 {

namespace {

void copyRows(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint8_t* target,
              std::size_t targetPitch, std::size_t rowBytes, std::size_t rows) {
    for (std::size_t row = 0; row < rows; ++row) {
        // The row number is made signed so that a negative pitch, which FFmpeg's line sizes may
        // have, steps backwards.
        std::memcpy(target + row * targetPitch, source + static_cast<std::ptrdiff_t>(row) * sourcePitch,
                    rowBytes);
    }
}

}  // namespace

std::uint64_t layoutBytes(int width, int height, int layout) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Both factors widen before they are multiplied: 65536 x 65536 gives 4294967296 instead of
    // wrapping to 0.
    const std::uint64_t area = std::uint64_t(width) * std::uint64_t(height);
    switch (layout) {
        case kLayoutFrame:
            return area * 3 / 2;
        case kLayoutTopField:
        case kLayoutBottomField:
            return area * 3;
        default:
            return 0;
    }
}

bool copyPicture(const SourcePlanes& source, int width, int height, int layout, std::span<std::uint8_t> out) {
    const std::uint64_t needed = layoutBytes(width, height, layout);
    if (needed == 0 || needed > out.size()) {
        return false;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t cw = w / 2;
    const std::size_t ch = h / 2;
    std::uint8_t* base = out.data();
    if (layout == kLayoutFrame) {
        copyRows(source.y, source.yPitch, base, w, w, h);
        copyRows(source.v, source.vPitch, base + w * h, cw, cw, ch);
        // For 16 x 8, V starts at byte 128 and U at 160, ending at 192.
        copyRows(source.u, source.uPitch, base + w * h + (w * h) / 4, cw, cw, ch);
        return true;
    }
    // A field: its rows are every other row of a w x 2h frame, whose chroma rows are w/2 wide.
    const std::size_t odd = layout == kLayoutBottomField ? 1 : 0;
    // Doubled target pitches leave the other field's rows untouched. A 16 x 8 bottom field starts
    // Y at 16, V at 264 and U at 328, within 384 bytes.
    copyRows(source.y, source.yPitch, base + odd * w, 2 * w, w, h);
    copyRows(source.v, source.vPitch, base + 2 * w * h + odd * cw, w, cw, ch);
    copyRows(source.u, source.uPitch, base + 2 * w * h + (w * h) / 2 + odd * cw, w, cw, ch);
    return true;
}

}  // namespace codec::h264
