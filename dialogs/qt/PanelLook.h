#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>

#include "app/ui/LnfStyle.h"

namespace app {
class Lnf;
}

namespace dialogs {

// The current font set's fonts the panels draw with; null before the font factory is set up.
const QFont* regularFont();  // the set's 12-pixel face
const QFont* boldFont();
const QFont* pixelFont();  // "PF Tempesta Seven" 8

// The look's colour and image of an id; 0 and null without a look.
std::uint32_t lookColour(const app::Lnf* lnf, int id);
const QImage* lookImage(const app::Lnf* lnf, int id);

// An image button's look: the four state images from firstImage on (none without a look).
app::LnfStyle imageButtonStyle(const app::Lnf* lnf, int firstImage);

}  // namespace dialogs
