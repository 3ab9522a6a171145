#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace app {

// Dialog units of a font, as the platform measured them for dialog templates: the horizontal
// base unit is the average width of "A"-"Z" and "a"-"z" rounded half up, the vertical one the
// font's height; 4 horizontal and 8 vertical dialog units make one base unit each, and every
// conversion rounds to the nearest pixel, halves away from zero. The one helper of its kind:
// every window sized from a dialog template converts through it.
class DialogUnits {
public:
    // Measures font's base units.
    explicit DialogUnits(const QFont& font);
    // Given base units, in pixels.
    DialogUnits(int baseX, int baseY) : _baseX(baseX), _baseY(baseY) {}

    int baseX() const { return _baseX; }
    int baseY() const { return _baseY; }

    // Horizontal and vertical dialog units in pixels.
    int x(int units) const;
    int y(int units) const;
    QSize toPixels(QSize units) const { return {x(units.width()), y(units.height())}; }
    // Each edge converted on its own, as the platform maps a template's rectangle.
    QRect toPixels(QRect units) const;

private:
    int _baseX;
    int _baseY;
};

}  // namespace app
