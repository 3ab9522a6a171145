/*
 * Draws the small pictures in code and bundles some of them with colours and a font into the
 * resources of a screen. Each picture starts as a canvas filled with the key colour, and whatever
 * is not painted over stays key. Animated pictures are strips with their frames side by side, each
 * frame showing the spinner with the next spoke lit.
 */
#include "screen/BuiltinImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace screen {

namespace {

// The fill is needed because a new QImage holds uninitialised pixels.
QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(imageKey);
    return image;
}

// Spokes around a centre, the spoke `lit` brightest and the others fading behind it.
void paintSpinnerFrame(QPainter& painter, QPointF centre, double inner, double outer, int spokes, int lit,
                       double width) {
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // Angle 0 points straight up, since y grows downwards and the cosine is negated below;
        // higher spokes follow clockwise.
        const double angle = 2 * std::numbers::pi * spoke / spokes;
        // Counts how many steps ago this spoke was lit; adding spokes keeps the dividend from
        // going negative. With 8 spokes and lit 0, spoke 7 has age 1 and level 255 - 20 = 235,
        // while spoke 1 has age 7 and level 115.
        const int age = (lit - spoke + spokes) % spokes;
        const int level = 255 - age * 160 / spokes;
        painter.setPen(QPen(QColor(level, level, level), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         centre + QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

}  // namespace

QImage makePtzIcon() {
    QImage image = blank(16, 16);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 240, 240));
    // Four arrows around a dot: the camera can pan and tilt.
    painter.drawPolygon(QPolygon({QPoint(8, 0), QPoint(11, 4), QPoint(5, 4)}));
    painter.drawPolygon(QPolygon({QPoint(8, 15), QPoint(11, 11), QPoint(5, 11)}));
    painter.drawPolygon(QPolygon({QPoint(0, 8), QPoint(4, 5), QPoint(4, 11)}));
    painter.drawPolygon(QPolygon({QPoint(15, 8), QPoint(11, 5), QPoint(11, 11)}));
    painter.drawRect(6, 6, 4, 4);
    return image;
}

QImage makeDisconnectedIcon() {
    QImage image = blank(16, 16);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(230, 40, 40), 3));
    painter.drawLine(3, 3, 12, 12);
    painter.drawLine(12, 3, 3, 12);
    return image;
}

QImage makeConnectingStrip() {
    QImage strip = blank(16 * 8, 16);
    QPainter painter(&strip);
    for (int frame = 0; frame < 8; ++frame) {
        // The outer radius 6.5 plus half the pen width of 2 reaches 7.5 from the centre, so a
        // spoke stays inside its own 16-pixel frame.
        paintSpinnerFrame(painter, QPointF(16 * frame + 7.5, 7.5), 3, 6.5, 8, frame, 2);
    }
    return strip;
}

QImage makeLoadingStrip() {
    QImage strip = blank(32 * 12, 32);
    QPainter painter(&strip);
    // Smoothed edges would mix with the key colour, and such pixels would no longer equal the key.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int frame = 0; frame < 12; ++frame) {
        paintSpinnerFrame(painter, QPointF(32 * frame + 15.5, 15.5), 7, 14, 12, frame, 3);
    }
    return strip;
}

std::vector<QImage> makeSpeedPictures() {
    // The position in this list is the speed index: 0 to 3 are slow motion, 4 is normal speed, 5
    // to 8 fast, and 9 to 13 reverse.
    static const char* const labels[14] = {"1/16x", "1/8x", "1/4x", "1/2x", "1x",  "2x",  "4x",
                                           "8x",    "16x",  "-1x",  "-2x",  "-4x", "-8x", "-16x"};
    std::vector<QImage> pictures;
    QFont font(QStringLiteral("sans-serif"), 10, QFont::Bold);
    // Keeps the glyph edges free of blends with the key, as in the loading strip.
    font.setStyleStrategy(QFont::NoAntialias);
    for (const char* label : labels) {
        QImage picture = blank(80, 20);
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(250, 250, 250));
        painter.drawText(picture.rect(), Qt::AlignCenter, QString::fromLatin1(label));
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The ids 0 to 11 are fixed here, so code looking a resource up must use the same numbers.
PaintableResources makeScreenResources(const Argb (&colours)[7]) {
    PaintableResources resources;
    for (std::uint32_t id = 0; id < 7; ++id) {
        resources.setColour(id, colours[id]);
    }
    resources.setColour(7, imageKey);
    QFont font(QStringLiteral("sans-serif"), 9);
    font.setStyleHint(QFont::SansSerif);
    resources.setFont(8, font);
    resources.setImage(9, makePtzIcon());
    resources.setImage(10, makeDisconnectedIcon());
    // The 128 x 16 strip goes in with its frame size and the key colour.
    resources.setImageList(11,
                           std::make_shared<const ImageList>(makeConnectingStrip(), QSize(16, 16), imageKey));
    return resources;
}

}  // namespace screen
