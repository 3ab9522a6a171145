#pragma once

#include <QImage>
#include <memory>
#include <vector>

#include "screen/PaintableResources.h"

namespace screen {

// Our own small pictures, drawn in code on a magenta key (0xFFFF00FF), for the tiles, the
// message windows and the tools.
constexpr Argb imageKey = 0xFFFF00FF;

// 16 x 16 pictures on the key.
QImage makePtzIcon();
QImage makeDisconnectedIcon();
// A strip of 8 frames of 16 x 16: the connecting spinner.
QImage makeConnectingStrip();
// A strip of 12 frames of 32 x 32: the loading spinner.
QImage makeLoadingStrip();
// 14 pictures of 80 x 20, one per playback speed index.
std::vector<QImage> makeSpeedPictures();

// The Screen's resources with these pictures and the given colours 0 to 6, key 7 = imageKey,
// font 8 the default sans-serif.
PaintableResources makeScreenResources(const Argb (&colours)[7]);

}  // namespace screen
