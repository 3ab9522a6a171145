#pragma once

#include <QString>
#include <QStringList>
#include <span>

class QWidget;

namespace dialogs {

// The width a label or a button needs to show its whole text in the font it really uses (the
// platform's stand-in when the dialog's template font is missing), with the style's indicator,
// spacing and margins; 0 for a widget that shows no text of its own.
int textWidthNeeded(const QWidget& widget);

// Every label, check box, radio button and push button shown in root whose text is wider than
// its control, each as "class 'text': needs N px, has M px". Empty when every text shows whole.
QStringList clippedTexts(const QWidget& root);

// Widens each clipped label and button of root into the free room on its right, up to its
// parent's edge or the next control of its row; the dialogs call it once their controls stand.
// A text that still does not fit stays in clippedTexts. UI thread.
void fitTexts(QWidget& root);

// Places a row of buttons left to right from the first one's place, gap pixels apart, each as
// wide as its template place or its text, whichever is wider.
void fitRow(std::span<QWidget* const> row, int gap);

// Widens the column of page's right-aligned labels to its widest text, moving every control
// right of the column over by as much, so that a long label never clips on its left.
void widenLabelColumn(QWidget& page);

}  // namespace dialogs
