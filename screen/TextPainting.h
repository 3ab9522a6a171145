#pragma once

#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>

#include "screen/DrawingContext.h"

namespace screen {

// One line of text, elided at the right and placed in rect by the format, drawn at the eight
// one-pixel offsets in the shadow colour and then in its colour: the halo of the tiles' texts.
// Each pass is clipped to its own moved rectangle, so the halo reaches one pixel outside rect.
void paintShadowedString(QPainter& painter, const QRect& rect, const QString& text, Argb colour, Argb shadow,
                         const QFont& font, const StringFormat& format);

// Where paintShadowedString can paint in rect grown by the halo's pixel: the laid-out line, with
// a margin of a line's height for glyphs that reach beyond their advances.
QRect shadowedStringBounds(const QRect& rect, const QString& text, const QFont& font,
                           const StringFormat& format);

// The Qt alignment flags of a string format.
Qt::Alignment alignmentOf(const StringFormat& format);

}  // namespace screen
