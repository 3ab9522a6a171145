/*
 * Draws what the tool panels have in common and builds button and popup menu styles from the
 * look-and-feel. A panel takes its colours from ToolPanelColors::from(), paints the background and
 * site box, and then draws the lines made by siteLines() with paintSiteLines(); the background
 * must come first, as it fills the whole client area. No state is kept between calls, and the
 * fonts are looked up anew each time, since they may not exist yet.
 */
#include "monitor/qt/ToolPanelLook.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Fonts.h"
#include "app/ui/PaintableWnd.h"
#include "monitor/qt/QtText.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

// Four lines of 20 pixels from 20 on end at 100, inside the site box, which spans 15 to 102. The
// dotted line at 115 lies below the box.
constexpr int kLineLeft = 15;
constexpr int kLineWidth = 277;
constexpr int kLineHeight = 20;
constexpr int kFirstLineTop = 20;
constexpr int kDottedLineY = 115;
constexpr int kDottedLineLeft = 9;
constexpr int kDottedLineRight = 299;

}  // namespace

// The values must follow the order of the struct's fields: all six have one type, so a swap would
// compile unnoticed.
ToolPanelColors ToolPanelColors::from(const app::Lnf* lnf) {
    return {app::lookColor(lnf, ids::colors::kPanelBackground),
            app::lookColor(lnf, ids::colors::kPanelFrame),
            app::lookColor(lnf, ids::colors::kPanelSiteBox),
            app::lookColor(lnf, ids::colors::kPanelSiteBoxFrame),
            app::lookColor(lnf, ids::colors::kPanelText),
            app::lookColor(lnf, ids::colors::kPanelDottedLine)};
}

app::LnfStyle popupMenuStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    // The menu colours have consecutive ids: slot n takes id kMenuColorFirst + n.
    for (int key = 0; key < ids::colors::kMenuColorCount; ++key) {
        style.color(key) = app::lookColor(lnf, ids::colors::kMenuColorFirst + key);
    }
    if (const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts(); fonts != nullptr) {
        style.font(9) = fonts->font(0);
        style.font(10) = fonts->font(1);
    }
    return style;
}

void paintToolPanelBackground(QPainter& painter, const QRect& client, const ToolPanelColors& colors) {
    painter.fillRect(client, app::gdiColor(colors.background));
    app::drawOutline(painter, client, app::gdiColor(colors.frame));
    painter.fillRect(kSiteBox, app::gdiColor(colors.siteBox));
    app::drawOutline(painter, kSiteBox, app::gdiColor(colors.siteBoxFrame));
    // The saved state brings the caller's pen back after the dotted one.
    painter.save();
    painter.setPen(QPen(app::gdiColor(colors.dottedLine), 1, Qt::DotLine));
    painter.drawLine(kDottedLineLeft, kDottedLineY, kDottedLineRight, kDottedLineY);
    painter.restore();
}

SiteLines siteLines(const app::StringTable& texts, const std::array<std::string_view, 4>& keys,
                    const std::array<QString, 4>& values) {
    SiteLines lines;
    // Key i goes with value i: the text "Camera" and the value "3" give "Camera : 3". An empty
    // value still leaves its label.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = qtText(texts.getString(keys[i])) + QStringLiteral(" : ") + values[i];
    }
    return lines;
}

void paintSiteLines(QPainter& painter, const SiteLines& lines, const QFont* font, std::uint32_t color) {
    // The lines start at 20, 40, 60 and 80.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRect at(kLineLeft, kFirstLineTop + static_cast<int>(i) * kLineHeight, kLineWidth, kLineHeight);
        app::drawText(painter, lines[i], at, font, color, 0, 1);
    }
}

const QFont* panelFont() {
    const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts();
    return fonts != nullptr ? fonts->font(0) : nullptr;
}

// The state images must have consecutive ids, since state n takes image firstImage + n.
app::LnfStyle buttonStyle(const app::Lnf* lnf, int firstImage) {
    app::LnfStyle style;
    for (int state = 0; state < app::kVisualStateCount; ++state) {
        style.image(state) = lnf != nullptr ? lnf->getImage(firstImage + state) : nullptr;
    }
    return style;
}

void colorTooltips(QWidget& widget, const app::Lnf* lnf) {
    if (lnf == nullptr) {
        return;
    }
    // This palette is a copy, so the two tooltip colours take effect only with setPalette().
    QPalette colours = widget.palette();
    colours.setColor(QPalette::ToolTipBase, app::gdiColor(lnf->getColor(ids::colors::kWindowBackground)));
    colours.setColor(QPalette::ToolTipText, app::gdiColor(lnf->getColor(ids::colors::kWindowText)));
    widget.setPalette(colours);
}

}  // namespace monitor
