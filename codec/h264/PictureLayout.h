#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How a decoded picture is laid into a caller's buffer: planar YV12 (Y, then V, then U), every
// row packed. Layout 0 is a w x h frame; layouts 1 and 2 put a w x h field into the even or odd
// rows of a w x 2h frame, so that two fields decoded into one buffer weave into a frame.
namespace codec::h264 {

inline constexpr int kLayoutFrame = 0;
inline constexpr int kLayoutTopField = 1;
inline constexpr int kLayoutBottomField = 2;

// Three source planes with their line sizes (bytes from one row to the next).
struct SourcePlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::ptrdiff_t yPitch = 0;
    std::ptrdiff_t uPitch = 0;
    std::ptrdiff_t vPitch = 0;
};

// Bytes a w x h picture needs in a layout: w*h*3/2 for a frame, 3*w*h for a field; 0 for a
// layout that copies nothing. Computed in 64 bits.
std::uint64_t layoutBytes(int width, int height, int layout);

// Copies the w x h picture into out in the layout, row by row (chroma w/2 x h/2, halves rounded
// down). False, copying nothing, when out is smaller than layoutBytes or the layout is not 0, 1
// or 2.
bool copyPicture(const SourcePlanes& source, int width, int height, int layout, std::span<std::uint8_t> out);

}  // namespace codec::h264
