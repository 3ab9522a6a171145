/*
 * Draws small one-colour figures looked up by name. A table built on first use maps a name to a
 * function that paints on the design grid; drawGlyph finds the entry, moves and scales the painter
 * so that the grid covers a centred square, sets pen and brush to the ink and then calls the
 * function. The figures therefore know nothing of pixels or colours and rely on that prepared
 * painter. The painter is their only shared state, so a figure that changes pen, brush or
 * transform does so between save and restore.
 */
#include "tools/lnfkit/Glyphs.h"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace lnfkit {

namespace {

// Every glyph is drawn on a 16 x 16 design grid that is scaled into the button.
constexpr double kGrid = 16.0;
// Buttons narrower than this are handles: their glyph takes their whole width.
constexpr int kNarrow = 16;
// In device pixels, not grid units. It takes effect once the glyph's square is under 15 pixels,
// because 1.5 * 16 / 15 is exactly the usual stroke of 1.6 units.
constexpr double kThinnest = 1.5;

using Figure = std::function<void(QPainter&)>;

// Fills with the brush the caller has set. The pen is switched off because a stroke is centred on
// the edge: at 1.6 units it would push each side out by 0.8 and round off the sizes the figures
// are laid out with.
void fillPolygon(QPainter& p, std::initializer_list<QPointF> points) {
    p.save();
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF(points));
    p.restore();
}

void fillRect(QPainter& p, double x, double y, double w, double h) {
    p.save();
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(x, y, w, h));
    p.restore();
}

// The counterpart of fillRect: the ink brush is taken away for this one call, otherwise the frame
// would come out as a solid block.
void outline(QPainter& p, const QRectF& r) {
    p.save();
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.restore();
}

// count triangles side by side pointing right (or left), within x 2..14.
void triangles(QPainter& p, int count, bool right) {
    // The 12 units are shared out, so more triangles get narrower but keep their height. With
    // count 3 the width is 4 and the bases lie at 2, 6 and 10, each tip touching the next base. A
    // count of 0 must not be passed.
    const double width = 12.0 / count;
    for (int i = 0; i < count; ++i) {
        const double left = 2.0 + i * width;
        const double tip = left + width;
        if (right) {
            fillPolygon(p, {{left, 3}, {left, 13}, {tip, 8}});
        } else {
            fillPolygon(p, {{tip, 3}, {tip, 13}, {left, 8}});
        }
    }
}

// Lines one device pixel wide without smoothing: eight cells in a 24-pixel button stay apart.
void grid(QPainter& p, int cells) {
    const QRectF area(2, 2, 12, 12);
    QPen pen = p.pen();
    // A cosmetic pen ignores the painter's scale. With eight cells the lines are 12 / 8 = 1.5
    // units apart, less than the ordinary stroke of at least 1.6 units, which would fill the whole
    // square.
    pen.setCosmetic(true);
    pen.setWidth(1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
    // Only inner lines are drawn here, as the frame is already there: 4 cells give lines at 5, 8
    // and 11, and 1 cell gives none.
    for (int i = 1; i < cells; ++i) {
        const double at = 2.0 + 12.0 * i / cells;
        p.drawLine(QPointF(at, 2), QPointF(at, 14));
        p.drawLine(QPointF(2, at), QPointF(14, at));
    }
    p.restore();
}

void speaker(QPainter& p) {
    fillPolygon(p, {{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}});
}

// The head starts at y 7 while the shaft runs on to 8, so the overlap leaves no seam between them.
// The walls turn the ground line into an open tray.
void arrowDownInto(QPainter& p, bool walls) {
    p.drawLine(QPointF(8, 2), QPointF(8, 8));
    fillPolygon(p, {{4.5, 7}, {11.5, 7}, {8, 11}});
    if (walls) {
        p.drawPolyline(
            QPolygonF({QPointF(2.5, 10.5), QPointF(2.5, 14), QPointF(13.5, 14), QPointF(13.5, 10.5)}));
    } else {
        p.drawLine(QPointF(3, 14), QPointF(13, 14));
    }
}

// A PTZ steering arrow: a triangle pointing from the middle at the angle, in degrees
// clockwise from the right.
void steering(QPainter& p, double degrees) {
    p.save();
    // The origin goes to the grid's middle first, so that the rotation turns the arrow about that
    // point. As y grows downwards, a positive angle turns clockwise: at 90 the tip (6.5, 0) lands
    // at (8, 14.5), pointing down.
    p.translate(8, 8);
    p.rotate(degrees);
    fillPolygon(p, {{6.5, 0}, {0, -5}, {0, 5}});
    p.drawLine(QPointF(-6, 0), QPointF(0.5, 0));
    p.restore();
}

const std::map<QString, Figure>& figures() {
    // Built once, on the first call, and not changed afterwards, so references and iterators into
    // it stay valid. Assigning a name that is already present would silently replace the earlier
    // figure.
    static const std::map<QString, Figure> table = [] {
        std::map<QString, Figure> f;
        f["close"] = [](QPainter& p) {
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        };
        f["maximize"] = [](QPainter& p) {
            outline(p, QRectF(3, 3, 10, 10));
            fillRect(p, 3, 3, 10, 2.5);
        };
        f["minimize"] = [](QPainter& p) { fillRect(p, 3, 11, 10, 2.5); };
        // Neither frame is filled, so the lines of the rear window show through the front one; the
        // title bar marks the front one.
        f["restore"] = [](QPainter& p) {
            outline(p, QRectF(5.5, 2.5, 8, 7));
            outline(p, QRectF(2.5, 6.5, 8, 7));
            fillRect(p, 2.5, 6.5, 8, 2);
        };
        f["totray"] = [](QPainter& p) { arrowDownInto(p, false); };
        f["fullscreen"] = [](QPainter& p) {
            for (const QPointF& corner : {QPointF(2, 2), QPointF(14, 2), QPointF(2, 14), QPointF(14, 14)}) {
                // The arms run 4 units inwards from the corner: for (14, 2) dx is -4 and dy is 4,
                // giving (10, 2), (14, 2), (14, 6).
                const double dx = corner.x() < 8 ? 4 : -4;
                const double dy = corner.y() < 8 ? 4 : -4;
                p.drawPolyline(QPolygonF({corner + QPointF(dx, 0), corner, corner + QPointF(0, dy)}));
            }
        };
        f["volume"] = [](QPainter& p) {
            speaker(p);
            p.save();
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // this runs from 60 degrees below the right-hand direction to 60 above it.
            p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
            p.drawArc(QRectF(7, 2.5, 8, 11), -60 * 16, 120 * 16);
            p.restore();
        };
        f["muted"] = [](QPainter& p) {
            speaker(p);
            p.drawLine(QPointF(10.5, 5.5), QPointF(14.5, 10.5));
            p.drawLine(QPointF(14.5, 5.5), QPointF(10.5, 10.5));
        };
        f["menu"] = [](QPainter& p) {
            for (const double y : {4.0, 8.0, 12.0}) {
                fillRect(p, 3, y - 1, 10, 2);
            }
        };
        f["live"] = [](QPainter& p) { p.drawEllipse(QPointF(8, 8), 5, 5); };
        f["dot"] = [](QPainter& p) { p.drawEllipse(QPointF(8, 8), 3, 3); };
        f["playback"] = [](QPainter& p) {
            p.save();
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.restore();
            fillPolygon(p, {{6, 4.5}, {6, 11.5}, {11.5, 8}});
        };
        f["connect"] = [](QPainter& p) {
            p.drawLine(QPointF(1, 8), QPointF(6, 8));
            p.drawLine(QPointF(10, 8), QPointF(15, 8));
            fillRect(p, 5.5, 4.5, 5, 7);
        };
        f["disconnect"] = [](QPainter& p) {
            p.drawLine(QPointF(1, 8), QPointF(4, 8));
            p.drawLine(QPointF(12, 8), QPointF(15, 8));
            fillRect(p, 3.5, 4.5, 3, 7);
            fillRect(p, 9.5, 4.5, 3, 7);
        };
        for (int cells = 1; cells <= 8; ++cells) {
            // The loop variable is captured by value because the function runs long after the loop
            // has ended.
            f[QStringLiteral("grid%1").arg(cells)] = [cells](QPainter& p) { grid(p, cells); };
        }
        f["next"] = [](QPainter& p) {
            fillRect(p, 2, 6.5, 6, 3);
            fillPolygon(p, {{8, 3}, {14, 8}, {8, 13}});
        };
        f["previous"] = [](QPainter& p) {
            fillRect(p, 8, 6.5, 6, 3);
            fillPolygon(p, {{8, 3}, {2, 8}, {8, 13}});
        };
        f["panelright"] = [](QPainter& p) { fillPolygon(p, {{4, 2}, {12, 8}, {4, 14}}); };
        f["panelleft"] = [](QPainter& p) { fillPolygon(p, {{12, 2}, {4, 8}, {12, 14}}); };
        f["begin"] = [](QPainter& p) {
            fillRect(p, 2.5, 3, 2, 10);
            fillPolygon(p, {{13, 3}, {13, 13}, {5.5, 8}});
        };
        f["end"] = [](QPainter& p) {
            fillPolygon(p, {{3, 3}, {3, 13}, {10.5, 8}});
            fillRect(p, 11.5, 3, 2, 10);
        };
        f["stepback"] = [](QPainter& p) {
            fillPolygon(p, {{10, 3}, {10, 13}, {3, 8}});
            fillRect(p, 11, 3, 2, 10);
        };
        f["stepforward"] = [](QPainter& p) {
            fillRect(p, 3, 3, 2, 10);
            fillPolygon(p, {{6, 3}, {6, 13}, {13, 8}});
        };
        f["pause"] = [](QPainter& p) {
            fillRect(p, 4, 3, 3, 10);
            fillRect(p, 9, 3, 3, 10);
        };
        for (int count = 1; count <= 3; ++count) {
            // A single triangle has no number in its name: the loop yields play, play2 and play3,
            // and the same for reverse.
            const QString suffix = count == 1 ? QString() : QString::number(count);
            f["play" + suffix] = [count](QPainter& p) { triangles(p, count, true); };
            f["reverse" + suffix] = [count](QPainter& p) { triangles(p, count, false); };
        }
        f["calendar"] = [](QPainter& p) {
            outline(p, QRectF(2.5, 3.5, 11, 10));
            fillRect(p, 2.5, 3.5, 11, 3);
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < 3; ++column) {
                    fillRect(p, 4.5 + column * 3, 8 + row * 2.5, 1.5, 1.5);
                }
            }
        };
        f["event"] = [](QPainter& p) {
            fillPolygon(p, {{9.5, 1}, {3.5, 9}, {7.5, 9}, {6, 15}, {12.5, 6.5}, {8.5, 6.5}});
        };
        f["textin"] = [](QPainter& p) {
            fillRect(p, 2, 3, 8, 2);
            fillRect(p, 5, 3, 2, 10);
            for (const double y : {7.0, 10.0, 13.0}) {
                fillRect(p, 9, y - 0.75, 5, 1.5);
            }
        };
        f["voice"] = [](QPainter& p) {
            p.drawRoundedRect(QRectF(6, 1.5, 4, 8), 2, 2);
            p.save();
            p.setBrush(Qt::NoBrush);
            // Starting at nine o'clock and going anticlockwise gives the lower half, whose lowest
            // point (8, 12) is where the stem begins.
            p.drawArc(QRectF(3.5, 4, 9, 8), 180 * 16, 180 * 16);
            p.restore();
            p.drawLine(QPointF(8, 12), QPointF(8, 14.5));
            p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
        };
        f["sequence"] = [](QPainter& p) {
            p.save();
            p.setBrush(Qt::NoBrush);
            // Three quarters of a circle, from the top round by the left to three o'clock. The
            // arrowhead sits at the start of the arc, (8, 3), and points into the open quarter.
            p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
            p.restore();
            fillPolygon(p, {{8, 0.5}, {11.5, 3}, {8, 5.5}});
        };
        f["screenshot"] = [](QPainter& p) {
            fillRect(p, 5, 2.5, 6, 2);
            outline(p, QRectF(1.5, 4.5, 13, 9));
            p.drawEllipse(QPointF(8, 9), 2.5, 2.5);
        };
        f["storage"] = [](QPainter& p) {
            p.save();
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(3, 2, 10, 4));
            // The sides join the widest points of the lid at y 4 to those of the bottom arc at y
            // 12, the middles of their ellipses.
            p.drawLine(QPointF(3, 4), QPointF(3, 12));
            p.drawLine(QPointF(13, 4), QPointF(13, 12));
            p.drawArc(QRectF(3, 10, 10, 4), 180 * 16, 180 * 16);
            p.drawArc(QRectF(3, 6, 10, 4), 180 * 16, 180 * 16);
            p.restore();
        };
        f["backup"] = [](QPainter& p) { arrowDownInto(p, true); };
        f["add"] = [](QPainter& p) {
            fillRect(p, 2.5, 6.75, 11, 2.5);
            fillRect(p, 6.75, 2.5, 2.5, 11);
        };
        f["remove"] = [](QPainter& p) { fillRect(p, 2.5, 6.75, 11, 2.5); };
        f["edit"] = [](QPainter& p) {
            fillPolygon(p, {{3, 13}, {3.5, 10}, {11, 2.5}, {13.5, 5}, {6, 12.5}});
            p.drawLine(QPointF(2.5, 14.5), QPointF(13.5, 14.5));
        };
        f["site"] = [](QPainter& p) {
            outline(p, QRectF(2, 2.5, 12, 8));
            p.drawLine(QPointF(8, 10.5), QPointF(8, 13));
            p.drawLine(QPointF(4.5, 13.5), QPointF(11.5, 13.5));
        };
        f["recorder"] = [](QPainter& p) {
            outline(p, QRectF(1.5, 4.5, 13, 7));
            fillRect(p, 3.5, 7, 1.5, 2);
            fillRect(p, 6, 7, 1.5, 2);
            fillRect(p, 9, 7.5, 4, 1);
        };
        f["favorite"] = [](QPainter& p) {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                // Outer and inner corners alternate every 36 degrees, starting straight up: i = 0
                // gives (8, 1.5). The centre is at 8.5, below the grid's middle, because the lower
                // points reach down only about 5.7 units.
                const double radius = i % 2 == 0 ? 7.0 : 3.0;
                const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
                star << QPointF(8 + radius * std::cos(angle), 8.5 + radius * std::sin(angle));
            }
            p.save();
            p.setPen(Qt::NoPen);
            p.drawPolygon(star);
            p.restore();
        };
        f["discovered"] = [](QPainter& p) {
            p.save();
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2, 2, 8, 8));
            QPen thick = p.pen();
            // Widens the pen drawGlyph chose, so the handle stays in proportion at small sizes:
            // 1.6 becomes 2.88 units.
            thick.setWidthF(thick.widthF() * 1.8);
            p.setPen(thick);
            p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
            p.restore();
        };
        f["map"] = [](QPainter& p) {
            QPainterPath pin;
            pin.moveTo(8, 15);
            pin.cubicTo(3, 9, 3, 7.5, 3, 6);
            // Goes clockwise over the top from (3, 6) to (13, 6). The curve before it ends at that
            // first point, so arcTo adds no joining line.
            pin.arcTo(QRectF(3, 1, 10, 10), 180, -180);
            pin.cubicTo(13, 7.5, 13, 9, 8, 15);
            p.save();
            p.setPen(Qt::NoPen);
            p.drawPath(pin);
            p.restore();
        };
        const std::pair<const char*, double> ptz[] = {
            {"ptzright", 0},  {"ptzrightdown", 45}, {"ptzdown", 90}, {"ptzleftdown", 135},
            {"ptzleft", 180}, {"ptzleftup", 225},   {"ptzup", 270},  {"ptzrightup", 315},
        };
        for (const auto& [name, degrees] : ptz) {
            f[name] = [degrees](QPainter& p) { steering(p, degrees); };
        }
        return f;
    }();
    return table;
}

}  // namespace

// The names come in the map's sorted order, not in the order the figures are defined, and from the
// same table drawGlyph searches.
QStringList glyphNames() {
    QStringList names;
    for (const auto& [name, figure] : figures()) {
        names << name;
    }
    return names;
}

void drawGlyph(QPainter& painter, const QRect& area, const QString& name, const QColor& ink) {
    // The name must match exactly, including case. The search comes before any change to the
    // painter, so the exception leaves it as it was.
    const auto found = figures().find(name);
    if (found == figures().end()) {
        throw std::runtime_error("unknown glyph " + name.toStdString());
    }
    // The glyph's square: most of the button's shorter side, centred; all of it on a narrow
    // handle.
    const int shorter = std::min(area.width(), area.height());
    // A 24 x 24 button gives 17.28, a handle 10 pixels wide gives 10. The floor of 6 keeps the
    // divisions by side below valid even for an empty area; in an area smaller than that the glyph
    // sticks out evenly on both sides.
    const double side = std::max(6.0, shorter * (shorter < kNarrow ? 1.0 : 0.72));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Must precede the scaling, since the offsets are in the button's pixels and would otherwise
    // be multiplied by side / kGrid.
    painter.translate(area.left() + (area.width() - side) / 2.0, area.top() + (area.height() - side) / 2.0);
    painter.scale(side / kGrid, side / kGrid);
    // Strokes at least kThinnest device pixels wide, so that small glyphs do not fade.
    QPen pen(ink);
    // The width is in grid units and grows with the scale. At side 10 it is 2.4 units, which is
    // 1.5 pixels; at 17.28 the 1.6 units win and give about 1.7 pixels.
    pen.setWidthF(std::max(1.6, kThinnest * kGrid / side));
    // Flat caps end a line exactly at its coordinates; Qt's default square cap would lengthen it
    // by half the stroke at both ends.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(ink);
    found->second(painter);
    painter.restore();
}

}  // namespace lnfkit
