#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

#include "app/ui/LnfStyle.h"

class QFont;
class QPainter;
class QWidget;

namespace app {
class Lnf;
class StringTable;
}  // namespace app

// What the DVR status and PTZ panels draw alike: their background with the site box and its four
// lines of text, and the look of their tooltips; and the look of the window's popup menus.
namespace monitor {

// The colours the panels draw with, as ARGB values from the look-and-feel (0 without one).
struct ToolPanelColors {
    std::uint32_t background = 0;
    std::uint32_t frame = 0;
    std::uint32_t siteBox = 0;
    std::uint32_t siteBoxFrame = 0;
    std::uint32_t text = 0;
    std::uint32_t dottedLine = 0;

    static ToolPanelColors from(const app::Lnf* lnf);
};

// The box the site's texts sit in, in panel coordinates.
inline constexpr QRect kSiteBox{10, 15, 287, 87};

// The background over the client rectangle, the site box, and the dotted line under it.
void paintToolPanelBackground(QPainter& painter, const QRect& client, const ToolPanelColors& colors);

// The site box's four lines, each "<key's text> : <value>", cut with an ellipsis.
using SiteLines = std::array<QString, 4>;
SiteLines siteLines(const app::StringTable& texts, const std::array<std::string_view, 4>& keys,
                    const std::array<QString, 4>& values);
void paintSiteLines(QPainter& painter, const SiteLines& lines, const QFont* font, std::uint32_t color);

// The panel's font 0 of the current font set, or null before the fonts are made.
const QFont* panelFont();

// The popup menus' look, the window's and its panels' alike: the menu colours and fonts 0 and 1
// of the current font set.
app::LnfStyle popupMenuStyle(const app::Lnf* lnf);

// A button's look: its four state images from firstImage on.
app::LnfStyle buttonStyle(const app::Lnf* lnf, int firstImage);

// The tooltips of a panel's buttons in the look-and-feel's window colours 1 and 2.
void colorTooltips(QWidget& widget, const app::Lnf* lnf);

}  // namespace monitor
