#pragma once

// The simple figures lnfkit draws on a button image whose entry names a "glyph" instead of a
// caption: what a 24-pixel button of the placeholder look shows of what it does.

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

namespace lnfkit {

// Every glyph name drawGlyph knows.
QStringList glyphNames();

// Draws the named glyph centred in area with ink; throws std::runtime_error for a name that is
// not one of glyphNames().
void drawGlyph(QPainter& painter, const QRect& area, const QString& name, const QColor& ink);

}  // namespace lnfkit
