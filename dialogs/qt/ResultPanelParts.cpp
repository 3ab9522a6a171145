/*
 * Provides the styles, date box handling and caption painting of the result panels as free
 * functions. The style functions fill numbered keys from the look, the date box functions store
 * days as packed item data and read the chosen one back, and the paint functions draw at fixed
 * positions. They keep no state of their own: input comes from the arguments, the current fonts
 * and the application constants.
 */
#include "dialogs/qt/ResultPanelParts.h"

#include <QFontMetrics>

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Lists.h"
#include "dialogs/qt/PanelLook.h"
#include "foundation/DateFormat.h"

namespace dialogs {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {
constexpr int kDottedLineEnd = 340;
}  // namespace

app::LnfStyle dateBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    style.color(0) = lookColour(lnf, colors::kDateBoxBackground);
    style.color(1) = lookColour(lnf, colors::kDateBoxText);
    style.color(2) = lookColour(lnf, colors::kDateBoxFrame);
    // Image keys start at 3, after colour keys 0 to 2, so the first drop image lands at key 3.
    for (int key = 0; key < images::kDateBoxDropCount; ++key) {
        style.image(3 + key) = lookImage(lnf, images::kDateBoxDropFirst + key);
    }
    style.font(7) = regularFont();
    return style;
}

app::LnfStyle resultListStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    // The position in this array is the style's colour key; the list background serves twice, as
    // keys 0 and 4.
    const int ids[] = {colors::kTextInListBackground, colors::kTextInListText,
                       colors::kTextInListSelection,  colors::kTextInListSelectionText,
                       colors::kTextInListBackground, colors::kTextInListFrame};
    for (int key = 0; key < 6; ++key) {
        style.color(key) = lookColour(lnf, ids[key]);
    }
    style.font(6) = regularFont();
    return style;
}

app::LnfStyle listScrollStyle(const app::Lnf* lnf, bool vertical) {
    const auto& ids = vertical ? images::kTreeVerticalScrollBar : images::kTreeHorizontalScrollBar;
    app::LnfStyle style;
    for (int key = 0; key < images::kScrollBarCount; ++key) {
        style.image(key) = lookImage(lnf, ids[static_cast<std::size_t>(key)]);
    }
    return style;
}

void emptyDateBox(app::DropBox& box) {
    box.list()->deleteAllItems();
    // Index -1 means no choice, which dateBoxDay reports as an unset day.
    box.setCurSel(-1);
}

void fillDateBox(app::DropBox& box, const std::set<foundation::Date>& days) {
    emptyDateBox(box);
    box.setEnabled(true);
    const char* pattern = app::AppConstants::getDateFormat(app::AppConstants::getInstance().dateFormat);
    // The set iterates in ascending order without duplicates, so a higher index is a later day.
    int index = 0;
    for (const foundation::Date& day : days) {
        box.insertItem(index++, QString::fromStdString(foundation::formatDate(pattern, day)),
                       static_cast<qint64>(day.word()));
    }
    // After three days index is 3, and item 2, the latest, is chosen; an empty set gives -1, no
    // choice.
    box.setCurSel(index - 1);
}

foundation::Date dateBoxDay(const app::DropBox& box) {
    // Reverses the packing of fillDateBox; the data is read only when an item is selected.
    return box.selected() >= 0 ? foundation::Date::fromWord(static_cast<std::uint32_t>(box.data()))
                               : foundation::Date::unset();
}

void paintCaptions(QPainter& painter, const app::Lnf* lnf, const QString& title, const QString& resultsTitle,
                   int panelWidth) {
    const std::uint32_t caption = lookColour(lnf, colors::kSearchCaption);
    // The first caption has a fixed width, while the second reaches to the panel's right edge and
    // grows with it.
    app::drawText(painter, title, QRect(1, 3, 357, 20), regularFont(), caption, 1, 1);
    app::drawText(painter, resultsTitle, QRect(362, 3, panelWidth - 362, 20), regularFont(), caption, 1, 1);
}

void paintSectionLabel(QPainter& painter, const app::Lnf* lnf, const QString& label, int y) {
    // Without a font set the painter's own font is measured, so the line still gets a starting
    // point.
    const QFontMetrics metrics(regularFont() != nullptr ? *regularFont() : painter.font());
    const int textWidth = metrics.horizontalAdvance(label);
    app::drawText(painter, label, QRect(18, y - 10, textWidth + 2, 20), regularFont(),
                  lookColour(lnf, colors::kSearchSectionLabel), 0, 1);
    painter.setPen(QPen(QColor::fromRgba(lookColour(lnf, colors::kSearchDottedLine)), 1, Qt::DotLine));
    // The line starts just after the text: a label 60 pixels wide gives a line from x 79 to 340.
    painter.drawLine(18 + textWidth + 1, y, kDottedLineEnd, y);
}

}  // namespace dialogs
