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

// The pixels paintShadowedString gives over a transparent background, as a premultiplied image
// cut to its painted part, and where the image's top-left pixel goes; a null image when nothing
// is painted. The line is laid out and rasterised once and the halo composed from that coverage,
// with the raster engine's blending: the same pixels as the nine painted passes.
struct RenderedText {
    QImage image;
    QPoint origin;
};
RenderedText renderShadowedString(const QRect& rect, const QString& text, Argb colour, Argb shadow,
                                  const QFont& font, const StringFormat& format);

// The Qt alignment flags of a string format.
Qt::Alignment alignmentOf(const StringFormat& format);

}  // namespace screen
