// lnfkit: writes the placeholder look-and-feel and language kit that the tests, the control
// gallery and the demos run on.
//
//   lnfkit --out DIR [--source LNF.XML] [--callback-source LNF.XML] [--lang FOLDER]
//   lnfkit --map-images DIR
//
// DIR receives app.ini, lang/ (the shipped .lng files), lnf/default/ (Lnf.xml and its images)
// and lnf/callback/ (the notification program's own look, from CallbackLnf.xml: its window
// gives ids such as layout 1 meanings of its own). Every image is a placeholder drawn here from
// the drawing hints of its entry in the source file; no artwork is taken from anywhere. A
// button's image that names a caption (a language key) shows that key's English text, one that
// names a glyph shows that figure, so that every button of the placeholder look says what it
// does; a caption that does not fit its image stops the kit. Real look-and-feel folders with
// the same ids replace lnf/default and lnf/callback.
//
// --map-images DIR draws the three images the monitoring program's map pages expect beside it:
// the vehicle marker point.png (an arrow pointing north, which the page turns to the course)
// and the failure page's GPS_load_failed_BG.png and GPS_load_failed_Icon.png.

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/StringTable.h"
#include "tools/lnfkit/Glyphs.h"

namespace {

namespace fs = std::filesystem;

constexpr QRgb kMagentaKey = 0xFFFF00FF;
// The ink of captions and glyphs: the look's window text, and its disabled text.
constexpr QRgb kInk = 0xFFE6E8EA;
constexpr QRgb kDisabledInk = 0xFF80858A;
// Room kept free between a caption and its image's left and right edges.
constexpr int kCaptionMargin = 3;
// A caption's pixel sizes.
constexpr int kSmallestCaption = 9;
constexpr int kLargestCaption = 13;
constexpr std::string_view kEnglishLocale = "0409";

// The hints of one image or image-list entry.
struct Hints {
    QString file;
    QString draw;
    int width = 0;
    int height = 0;
    QColor color;
    QColor color2;
    QString state;
    QString direction;
    QString part;
    bool checked = false;
    QStringList frames;  // image lists: the kind of each frame
    QString caption;     // a language key whose English text the image shows
    QString glyph;       // or a figure it shows (Glyphs.h)
    int cx = 0;
    int cy = 0;
};

QColor argb(const QString& text) {
    bool ok = false;
    const uint value = text.mid(2).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(value) : QColor(Qt::gray);
}

Hints readHints(const QXmlStreamAttributes& attributes) {
    Hints hints;
    hints.file = attributes.value("file").toString();
    hints.draw = attributes.value("draw").toString();
    hints.width = attributes.value("width").toInt();
    hints.height = attributes.value("height").toInt();
    hints.color = argb(attributes.value("color").toString());
    hints.color2 = argb(attributes.value("color2").toString());
    hints.state = attributes.value("state").toString();
    hints.direction = attributes.value("direction").toString();
    hints.part = attributes.value("part").toString();
    hints.checked = attributes.value("checked") == QLatin1String("1");
    hints.frames = attributes.value("frames").toString().split(',', Qt::SkipEmptyParts);
    hints.cx = attributes.value("cx").toInt();
    hints.cy = attributes.value("cy").toInt();
    hints.caption = attributes.value("caption").toString();
    hints.glyph = attributes.value("glyph").toString();
    return hints;
}

// A raised or sunken panel: light top-left edge, dark bottom-right edge.
void drawBevel(QPainter& painter, const QRect& area, const Hints& hints) {
    painter.fillRect(area, hints.color);
    const bool sunken = hints.state == QLatin1String("pressed");
    const QColor light = sunken ? hints.color.darker(160) : hints.color2;
    const QColor dark = sunken ? hints.color2 : hints.color.darker(160);
    painter.setPen(light);
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(dark);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
    if (hints.state == QLatin1String("hover")) {
        painter.setPen(hints.color2.lighter(130));
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
}

void drawArrow(QPainter& painter, const QRect& area, const Hints& hints) {
    Hints panel = hints;
    panel.color = hints.color2;
    panel.color2 = hints.color2.lighter(150);
    drawBevel(painter, area, panel);
    const QPoint c = area.center();
    const int s = std::max(2, std::min(area.width(), area.height()) / 4);
    QPolygon triangle;
    if (hints.direction == QLatin1String("up")) {
        triangle << QPoint(c.x() - s, c.y() + s / 2) << QPoint(c.x() + s, c.y() + s / 2)
                 << QPoint(c.x(), c.y() - s / 2);
    } else if (hints.direction == QLatin1String("left")) {
        triangle << QPoint(c.x() + s / 2, c.y() - s) << QPoint(c.x() + s / 2, c.y() + s)
                 << QPoint(c.x() - s / 2, c.y());
    } else if (hints.direction == QLatin1String("right")) {
        triangle << QPoint(c.x() - s / 2, c.y() - s) << QPoint(c.x() - s / 2, c.y() + s)
                 << QPoint(c.x() + s / 2, c.y());
    } else {
        triangle << QPoint(c.x() - s, c.y() - s / 2) << QPoint(c.x() + s, c.y() - s / 2)
                 << QPoint(c.x(), c.y() + s / 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(hints.color);
    painter.drawPolygon(triangle);
}

void drawCheck(QPainter& painter, const QRect& area, const Hints& hints) {
    painter.fillRect(area, hints.color2);
    painter.setPen(hints.color);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (hints.checked) {
        QPen pen(hints.color);
        pen.setWidth(2);
        painter.setPen(pen);
        const int w = area.width();
        const int h = area.height();
        painter.drawPolyline(
            QPolygon({QPoint(w / 5, h / 2), QPoint(w * 2 / 5, h * 3 / 4), QPoint(w * 4 / 5, h / 4)}));
    }
}

void drawThumb(QPainter& painter, const QRect& area, const Hints& hints) {
    painter.fillRect(area, hints.color2);
    QRect body = area.adjusted(3, 0, -3, 0);
    if (hints.part == QLatin1String("top")) {
        body.setTop(body.top() + 2);
    } else if (hints.part == QLatin1String("bottom")) {
        body.setBottom(body.bottom() - 2);
    }
    painter.fillRect(body, hints.color);
}

void drawTrack(QPainter& painter, const QRect& area, const Hints& hints) {
    painter.fillRect(area, hints.color);
    painter.setPen(hints.color2);
    if (hints.direction == QLatin1String("horizontal")) {
        painter.drawLine(area.left(), area.center().y(), area.right(), area.center().y());
    } else {
        painter.drawLine(area.center().x(), area.top(), area.center().x(), area.bottom());
    }
}

void drawHeader(QPainter& painter, const QRect& area, const Hints& hints) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double t = area.height() > 1 ? double(y - area.top()) / (area.height() - 1) : 0;
        const QColor mixed = QColor::fromRgbF(hints.color.redF() * (1 - t) + hints.color2.redF() * t,
                                              hints.color.greenF() * (1 - t) + hints.color2.greenF() * t,
                                              hints.color.blueF() * (1 - t) + hints.color2.blueF() * t);
        painter.setPen(mixed);
        painter.drawLine(area.left(), y, area.right(), y);
    }
    painter.setPen(hints.color2.darker(150));
    if (hints.part == QLatin1String("separator")) {
        painter.drawLine(area.left(), area.top() + 3, area.left(), area.bottom() - 3);
    } else {
        painter.drawLine(area.bottomLeft(), area.bottomRight());
    }
    if (hints.part == QLatin1String("sort_up") || hints.part == QLatin1String("sort_down")) {
        Hints arrow = hints;
        arrow.color = hints.color2.lighter(250);
        arrow.direction = hints.part == QLatin1String("sort_up") ? "up" : "down";
        const QPoint c = area.center();
        const int s = 3;
        QPolygon triangle;
        if (arrow.direction == QLatin1String("up")) {
            triangle << QPoint(c.x() - s, c.y() + 1) << QPoint(c.x() + s, c.y() + 1)
                     << QPoint(c.x(), c.y() - 2);
        } else {
            triangle << QPoint(c.x() - s, c.y() - 1) << QPoint(c.x() + s, c.y() - 1)
                     << QPoint(c.x(), c.y() + 2);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(arrow.color);
        painter.drawPolygon(triangle);
    }
}

// One tree icon on the magenta key, drawn without smoothing so that no pixel blends with it.
void drawTreeIcon(QPainter& painter, const QRect& cell, const QString& kind, const Hints& hints) {
    const QRect r = cell.adjusted(1, 2, -2, -2);
    painter.setPen(hints.color.darker(170));
    if (kind == QLatin1String("group") || kind == QLatin1String("group-open")) {
        painter.setBrush(hints.color);
        painter.drawRect(QRect(r.left(), r.top() + 2, r.width(), r.height() - 2));
        painter.drawRect(QRect(r.left(), r.top(), r.width() / 2, 2));
        if (kind == QLatin1String("group-open")) {
            painter.setBrush(hints.color.lighter(130));
            painter.drawPolygon(QPolygon({QPoint(r.left() + 3, r.top() + 6), QPoint(r.right(), r.top() + 6),
                                          QPoint(r.right() - 3, r.bottom()), QPoint(r.left(), r.bottom())}));
        }
    } else if (kind.startsWith(QLatin1String("site"))) {
        // A recorder; lighter while expanded.
        painter.setBrush(kind.contains(QLatin1String("-open")) ? hints.color2.lighter(125) : hints.color2);
        painter.drawRect(QRect(r.left(), r.top(), r.width(), r.height() - 4));
        painter.drawRect(QRect(r.center().x() - 3, r.bottom() - 2, 6, 2));
    } else if (kind.startsWith(QLatin1String("favorite"))) {
        // A ring, filled while the favorite shows on the screen.
        painter.setBrush(kind == QLatin1String("favorite-active") ? hints.color2 : QColor(Qt::transparent));
        painter.setPen(hints.color);
        painter.drawEllipse(r.adjusted(1, 1, -1, -1));
    } else {
        painter.setBrush(hints.color2.darker(130));
        painter.drawRect(QRect(r.left(), r.top() + 3, r.width() - 5, r.height() - 6));
        painter.drawPolygon(QPolygon({QPoint(r.right() - 5, r.center().y()), QPoint(r.right(), r.top() + 3),
                                      QPoint(r.right(), r.bottom() - 3)}));
    }
    // A recorder or camera shown live: a dot in the corner.
    if (kind.contains(QLatin1String("-live"))) {
        painter.setPen(hints.color.darker(170));
        painter.setBrush(hints.color);
        painter.drawRect(QRect(r.right() - 4, r.bottom() - 4, 4, 4));
    }
}

// The caption's English text or the glyph on a button image, in the state's ink; a pressed
// button's a pixel lower and to the right, as its panel is sunken.
void drawFace(QPainter& painter, const QRect& area, const Hints& hints, const app::StringTable& english) {
    const QColor ink = QColor::fromRgba(hints.state == QLatin1String("disabled") ? kDisabledInk : kInk);
    const QRect face = hints.state == QLatin1String("pressed") ? area.translated(1, 1) : area;
    if (!hints.glyph.isEmpty()) {
        lnfkit::drawGlyph(painter, face, hints.glyph, ink);
        return;
    }
    const std::string key = hints.caption.toStdString();
    const std::string& text = english.getString(key);
    if (text == app::StringTable::kMissing) {
        throw std::runtime_error("image " + hints.file.toStdString() + ": no English text for " + key);
    }
    // Half the image's height, smaller where the text needs it, never below the smallest size.
    QFont font = QGuiApplication::font();
    const QString caption = QString::fromStdString(text);
    int size = std::clamp(area.height() / 2, kSmallestCaption, kLargestCaption);
    for (;; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(caption) <= area.width() - 2 * kCaptionMargin) {
            break;
        }
        if (size == kSmallestCaption) {
            throw std::runtime_error("image " + hints.file.toStdString() + ": the caption \"" + text +
                                     "\" does not fit its width");
        }
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(face, Qt::AlignCenter, caption);
}

QImage drawImage(const Hints& hints, const app::StringTable& english) {
    if (hints.width <= 0 || hints.height <= 0) {
        throw std::runtime_error("image " + hints.file.toStdString() + " has no size");
    }
    QImage image(hints.width, hints.height, QImage::Format_RGB32);
    image.fill(hints.color);
    QPainter painter(&image);
    const QRect area = image.rect();
    if (hints.draw == QLatin1String("bevel")) {
        drawBevel(painter, area, hints);
    } else if (hints.draw == QLatin1String("arrow")) {
        drawArrow(painter, area, hints);
    } else if (hints.draw == QLatin1String("check")) {
        drawCheck(painter, area, hints);
    } else if (hints.draw == QLatin1String("thumb")) {
        drawThumb(painter, area, hints);
    } else if (hints.draw == QLatin1String("track")) {
        drawTrack(painter, area, hints);
    } else if (hints.draw == QLatin1String("header")) {
        drawHeader(painter, area, hints);
    } else if (hints.draw != QLatin1String("fill")) {
        throw std::runtime_error("image " + hints.file.toStdString() + ": unknown kind " +
                                 hints.draw.toStdString());
    }
    if (!hints.caption.isEmpty() || !hints.glyph.isEmpty()) {
        drawFace(painter, area, hints, english);
    }
    return image;
}

// One status lamp: nothing (the key), off (a dark ring), not present (a dash), on (lit).
void drawLamp(QPainter& painter, const QRect& cell, const QString& kind, const Hints& hints) {
    const QRect r = cell.adjusted(4, 4, -4, -4);
    if (kind == QLatin1String("off")) {
        painter.setPen(hints.color2);
        painter.setBrush(hints.color2.darker(250));
        painter.drawEllipse(r);
    } else if (kind == QLatin1String("absent")) {
        painter.fillRect(QRect(r.left(), r.center().y() - 1, r.width(), 2), hints.color2);
    } else if (kind == QLatin1String("on")) {
        painter.setPen(hints.color.lighter(130));
        painter.setBrush(hints.color);
        painter.drawEllipse(r);
    }
}

// One event type's icon on the magenta key, each of its own shape and colour so that the
// operator tells the result rows apart at a glance: other (a grey diamond), sensor (a blue
// contact: a ring round a dot), motion (green streaks behind a figure), video loss (a camera
// struck through in red), text-in (a receipt with lines of text), G-sensor (an orange jolt) and
// panic (a red warning triangle with its mark).
void drawEventIcon(QPainter& painter, const QRect& cell, const QString& kind) {
    const QRect r = cell.adjusted(1, 1, -2, -2);
    const QPoint c = r.center();
    const QColor outline(0x20, 0x22, 0x26);
    painter.setPen(outline);
    if (kind == QLatin1String("sensor")) {
        painter.setBrush(QColor(0x2F, 0x6F, 0xB0));
        painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        painter.setBrush(QColor(0xE6, 0xE8, 0xEA));
        painter.drawEllipse(QRect(c.x() - 2, c.y() - 2, 4, 4));
    } else if (kind == QLatin1String("motion")) {
        const QColor green(0x3C, 0xB4, 0x4B);
        painter.fillRect(QRect(r.left(), r.top() + 3, 5, 2), green);
        painter.fillRect(QRect(r.left() + 1, r.top() + 7, 4, 2), green);
        painter.fillRect(QRect(r.left(), r.top() + 11, 5, 2), green);
        painter.setBrush(green);
        painter.drawEllipse(QRect(r.left() + 8, r.top(), 4, 4));
        painter.drawPolygon(QPolygon({QPoint(r.left() + 7, r.top() + 5), QPoint(r.left() + 12, r.top() + 5),
                                      QPoint(r.right(), r.bottom()), QPoint(r.left() + 6, r.bottom())}));
    } else if (kind == QLatin1String("video-loss")) {
        painter.setBrush(QColor(0x8F, 0xB8, 0xE0));
        painter.drawRect(QRect(r.left(), r.top() + 4, r.width() - 5, r.height() - 8));
        painter.drawPolygon(QPolygon({QPoint(r.right() - 4, c.y()), QPoint(r.right(), r.top() + 4),
                                      QPoint(r.right(), r.bottom() - 4)}));
        painter.setPen(QPen(QColor(0xD9, 0x41, 0x2B), 2));
        painter.drawLine(r.topLeft(), r.bottomRight());
    } else if (kind == QLatin1String("text-in")) {
        painter.setBrush(QColor(0xF4, 0xF1, 0xE4));
        painter.drawRect(QRect(r.left() + 2, r.top(), r.width() - 4, r.height()));
        for (int line = 0; line < 4; ++line) {
            const int width = line == 3 ? 4 : r.width() - 8;
            painter.fillRect(QRect(r.left() + 4, r.top() + 2 + 3 * line, width, 1), outline);
        }
    } else if (kind == QLatin1String("g-sensor")) {
        painter.setBrush(QColor(0xF0, 0x8C, 0x1E));
        painter.drawPolygon(QPolygon({QPoint(r.left() + 8, r.top()), QPoint(r.left() + 2, c.y() + 1),
                                      QPoint(c.x(), c.y() + 1), QPoint(r.left() + 5, r.bottom()),
                                      QPoint(r.right(), c.y() - 2), QPoint(c.x() + 1, c.y() - 2),
                                      QPoint(r.right() - 1, r.top())}));
    } else if (kind == QLatin1String("panic")) {
        painter.setBrush(QColor(0xD9, 0x41, 0x2B));
        painter.drawPolygon(
            QPolygon({QPoint(c.x(), r.top()), QPoint(r.right(), r.bottom()), QPoint(r.left(), r.bottom())}));
        // The mark: a bar and, apart from it, its dot.
        painter.fillRect(QRect(c.x(), r.top() + 4, 1, 4), Qt::white);
        painter.fillRect(QRect(c.x(), r.bottom() - 2, 1, 1), Qt::white);
    } else {
        painter.setBrush(QColor(0x80, 0x85, 0x8A));
        painter.drawPolygon(QPolygon({QPoint(c.x(), r.top() + 2), QPoint(r.right() - 2, c.y()),
                                      QPoint(c.x(), r.bottom() - 2), QPoint(r.left() + 2, c.y())}));
    }
}

// A 24-bit strip of cx × cy frames on the magenta key.
QImage drawStrip(const Hints& hints) {
    if (hints.cx <= 0 || hints.cy <= 0 || hints.frames.isEmpty()) {
        throw std::runtime_error("image list " + hints.file.toStdString() + " has no frames");
    }
    QImage strip(hints.cx * static_cast<int>(hints.frames.size()), hints.cy, QImage::Format_RGB888);
    strip.fill(QColor::fromRgba(kMagentaKey));
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < hints.frames.size(); ++i) {
        const QRect cell(i * hints.cx, 0, hints.cx, hints.cy);
        if (hints.draw == QLatin1String("lamps")) {
            drawLamp(painter, cell, hints.frames[i], hints);
        } else if (hints.draw == QLatin1String("eventicons")) {
            drawEventIcon(painter, cell, hints.frames[i]);
        } else {
            drawTreeIcon(painter, cell, hints.frames[i], hints);
        }
    }
    return strip;
}

void save(const QImage& image, const fs::path& path, const char* format) {
    if (!image.save(QString::fromStdString(path.string()), format)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Draws every image and image list of source into folder.
void drawKit(const fs::path& source, const fs::path& folder, const app::StringTable& english) {
    QFile file(QString::fromStdString(source.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + source.string());
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("image")) {
            const Hints hints = readHints(xml.attributes());
            save(drawImage(hints, english), folder / hints.file.toStdString(), "PNG");
        } else if (xml.name() == QLatin1String("imageList")) {
            const Hints hints = readHints(xml.attributes());
            save(drawStrip(hints), folder / hints.file.toStdString(), "BMP");
        }
    }
    if (xml.hasError()) {
        throw std::runtime_error(source.string() + ": " + xml.errorString().toStdString());
    }
}

// The English texts of the language folder: the file whose locale is English (United States).
app::StringTable englishTexts(const fs::path& languages) {
    app::StringTable texts;
    for (const fs::directory_entry& entry : fs::directory_iterator(languages)) {
        if (entry.path().extension() != ".lng") {
            continue;
        }
        if (texts.load(entry.path().string(), {"IDS_LOCALE_ID"}) &&
            texts.getString("IDS_LOCALE_ID") == kEnglishLocale && texts.load(entry.path().string())) {
            return texts;
        }
    }
    throw std::runtime_error("no English language file in " + languages.string());
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

constexpr const char* kNotes =
    "The kit's look-and-feel is a placeholder. Every image in lnf/default and lnf/callback was\n"
    "drawn by lnfkit (tools/lnfkit) from the drawing hints in its Lnf.xml; no artwork of any\n"
    "product is used. Real look-and-feel folders with the same ids replace them. The texts in\n"
    "lang/ are our own.\n";

void savePng(const QImage& image, const fs::path& path) {
    if (!image.save(QString::fromStdString(path.string()), "PNG")) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void drawMapImages(const fs::path& folder) {
    fs::create_directories(folder);
    constexpr int kMarker = 32;
    QImage marker(kMarker, kMarker, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    {
        QPainter painter(&marker);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawPolygon(QPolygon({QPoint(16, 2), QPoint(28, 29), QPoint(16, 22), QPoint(4, 29)}));
    }
    savePng(marker, folder / "point.png");

    constexpr int kTile = 64;
    QImage background(kTile, kTile, QImage::Format_RGB32);
    {
        QPainter painter(&background);
        for (int y = 0; y < kTile; ++y) {
            painter.setPen(QColor(0xE8 - y / 4, 0xEE - y / 4, 0xF6 - y / 8));
            painter.drawLine(0, y, kTile - 1, y);
        }
    }
    savePng(background, folder / "GPS_load_failed_BG.png");

    constexpr int kIcon = 48;
    QImage icon(kIcon, kIcon, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x16, 0x38, 0x81), 2));
        painter.setBrush(QColor(0xF0, 0xC0, 0x20));
        painter.drawPolygon(QPolygon({QPoint(24, 3), QPoint(45, 43), QPoint(3, 43)}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x16, 0x38, 0x81));
        painter.drawRect(22, 15, 4, 16);
        painter.drawEllipse(QPoint(24, 37), 2, 2);
    }
    savePng(icon, folder / "GPS_load_failed_Icon.png");
}

int usage() {
    std::fprintf(stderr,
                 "usage: lnfkit --out DIR [--source LNF.XML] [--callback-source LNF.XML] [--lang FOLDER]\n"
                 "       lnfkit --map-images DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out;
    fs::path mapImages;
    fs::path source = TORVO_LNFKIT_SOURCE;
    fs::path callbackSource = TORVO_LNFKIT_CALLBACK_SOURCE;
    fs::path languages = TORVO_LNFKIT_LANGUAGES;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        if (argument == "--out") {
            out = argv[++i];
        } else if (argument == "--map-images") {
            mapImages = argv[++i];
        } else if (argument == "--source") {
            source = argv[++i];
        } else if (argument == "--callback-source") {
            callbackSource = argv[++i];
        } else if (argument == "--lang") {
            languages = argv[++i];
        } else {
            return usage();
        }
    }
    if (out.empty() && mapImages.empty()) {
        return usage();
    }
    // No display is needed: the images are drawn into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (!mapImages.empty()) {
        try {
            drawMapImages(mapImages);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lnfkit: %s\n", e.what());
            return 1;
        }
        if (out.empty()) {
            return 0;
        }
    }
    try {
        const fs::path lnf = out / "lnf" / "default";
        const fs::path callbackLnf = out / "lnf" / "callback";
        const fs::path lang = out / "lang";
        fs::create_directories(lnf);
        fs::create_directories(callbackLnf);
        fs::create_directories(lang);
        const app::StringTable english = englishTexts(languages);
        fs::copy_file(source, lnf / "Lnf.xml", fs::copy_options::overwrite_existing);
        drawKit(source, lnf, english);
        fs::copy_file(callbackSource, callbackLnf / "Lnf.xml", fs::copy_options::overwrite_existing);
        drawKit(callbackSource, callbackLnf, english);
        for (const fs::directory_entry& entry : fs::directory_iterator(languages)) {
            if (entry.path().extension() == ".lng") {
                fs::copy_file(entry.path(), lang / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
        writeText(out / "app.ini",
                  "[TORVO2]\nLanguage=lang\nLnf=lnf/default\n\n[TORVOCallback2]\nLanguage=lang\nLnf=lnf/"
                  "callback\n");
        writeText(out / "README.txt", kNotes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lnfkit: %s\n", e.what());
        return 1;
    }
    return 0;
}
