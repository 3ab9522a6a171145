/*
 * Supplies panel drawing with fonts, colours and images, turning a missing font set or look into
 * null or zero instead of a dereference.
 */
#include "dialogs/qt/PanelLook.h"

#include "app/lnf/Lnf.h"
#include "app/ui/Fonts.h"

namespace dialogs {
namespace {

const QFont* fontOf(int index) {
    const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts();
    return fonts != nullptr ? fonts->font(index) : nullptr;
}

}  // namespace

const QFont* regularFont() {
    return fontOf(0);
}

const QFont* boldFont() {
    return fontOf(1);
}

const QFont* pixelFont() {
    return fontOf(4);
}

std::uint32_t lookColour(const app::Lnf* lnf, int id) {
    return lnf != nullptr ? lnf->getColor(id) : 0;
}

const QImage* lookImage(const app::Lnf* lnf, int id) {
    return lnf != nullptr ? lnf->getImage(id) : nullptr;
}

app::LnfStyle imageButtonStyle(const app::Lnf* lnf, int firstImage) {
    app::LnfStyle style;
    // The state images have consecutive ids: with firstImage 100, state 2 takes image 102.
    for (int state = 0; state < app::kVisualStateCount; ++state) {
        style.image(state) = lnf != nullptr ? lnf->getImage(firstImage + state) : nullptr;
    }
    return style;
}

}  // namespace dialogs
