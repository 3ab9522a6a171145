/*
 * Measures a font once to get two base units, then converts dialog units to pixels by scaling with
 * them. The conversions share mulDiv, so they round alike.
 */
#include "app/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace app {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c) {
    // The 64-bit product cannot overflow. Negative products are rounded as positive ones and
    // negated: -3 * 6 / 4 is -4.5 and gives -5. c must be positive.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = c / 2;
    const std::int64_t rounded = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return static_cast<int>(rounded);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves the width per letter pair, rounding up: 338 pixels give 13 per pair and a base of 7.
    _baseX = (letters / 26 + 1) / 2;
    _baseY = metrics.height();
}

int DialogUnits::x(int units) const {
    return mulDiv(units, _baseX, 4);
}

int DialogUnits::y(int units) const {
    return mulDiv(units, _baseY, 8);
}

QRect DialogUnits::toPixels(QRect units) const {
    const int left = x(units.left());
    const int top = y(units.top());
    // The size comes from the converted edges, so adjoining rectangles still meet. With a base of
    // 7, left 2 and width 1 give edges 4 and 5, one pixel wide, though x(1) alone is 2.
    const int right = x(units.left() + units.width());
    const int bottom = y(units.top() + units.height());
    return {left, top, right - left, bottom - top};
}

}  // namespace app
