#pragma once

#include <QPainter>
#include <QString>
#include <set>

#include "app/ui/DropBox.h"
#include "app/ui/LnfStyle.h"
#include "foundation/Date.h"

namespace app {
class Lnf;
}

// What the event and text-in search panels share: the looks of their date box, lists and scroll
// bars, the filling of the date box, and their captions and section labels.
namespace dialogs {

app::LnfStyle dateBoxStyle(const app::Lnf* lnf);
app::LnfStyle resultListStyle(const app::Lnf* lnf);
app::LnfStyle listScrollStyle(const app::Lnf* lnf, bool vertical);

// Empties the box and fills it in ascending order with each day in the display date pattern and
// its packed Date as data, then selects the last, which notifies the box's parent.
void fillDateBox(app::DropBox& box, const std::set<foundation::Date>& days);
// Empties the box, leaving no choice (which notifies the box's parent).
void emptyDateBox(app::DropBox& box);
// The box's chosen day; unset when none.
foundation::Date dateBoxDay(const app::DropBox& box);

// The two captions, over the choices and over the results, in the panel's language.
void paintCaptions(QPainter& painter, const app::Lnf* lnf, const QString& title, const QString& resultsTitle,
                   int panelWidth);
// A section label at (18, y) and its dotted line to x 340.
void paintSectionLabel(QPainter& painter, const app::Lnf* lnf, const QString& label, int y);

}  // namespace dialogs
