/*
 * Fetches a screenshot from the control, shows it in a dialog of fitting size and writes it to an
 * image file. takeScreenshot decodes the control's PNG data into a QImage, which the dialog then
 * holds for painting and saving. save offers the formats Qt can write, asks for a path and passes
 * it to savePicture, which picks the encoder from the path's ending. The table kEncodings drives
 * both the filter and that choice, so the two cannot differ.
 */
#include "monitor/qt/ScreenshotDialog.h"

#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <array>

#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/ui/DialogUnits.h"
#include "control/Velmora.h"
#include "monitor/qt/QtText.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// The dialog template, in dialog units of its font: the picture frame's place, the buttons'
// size and places, and the size the rest is measured from.
constexpr int kTemplateWidth = 300;
constexpr int kTemplateHeight = 200;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

struct Encoding {
    const char* ending;     // the path's last three characters
    const char* format;     // Qt's writer
    const char* textKey;    // the filter's text
    const char* extension;  // the filter's pattern
};
// The filter's order.
constexpr std::array<Encoding, 3> kEncodings{{{"bmp", "bmp", "IDS_BITMAP_FILE", "bmp"},
                                              {"jpg", "jpeg", "IDS_JPEG_FILE", "jpg"},
                                              {"png", "png", "IDS_PNG_FILE", "png"}}};

// Looks at the last three characters and not at a dot: "a.JPG" gives the jpg entry, while "a.jpeg"
// ends in "peg" and gives null, as does a path shorter than three characters.
const Encoding* encodingOf(const std::string& path) {
    if (path.size() < 3) {
        return nullptr;
    }
    const QString ending = qtText(path.substr(path.size() - 3)).toLower();
    for (const Encoding& encoding : kEncodings) {
        if (ending == QLatin1String(encoding.ending)) {
            return &encoding;
        }
    }
    return nullptr;
}

// Asked at run time, because Qt loads some of its image formats from plugins that an installation
// may lack.
bool writerExists(const char* format) {
    return QImageWriter::supportedImageFormats().contains(QByteArray(format));
}

}  // namespace

QImage takeScreenshot(velmora::IVelmora& control, app::DebugLogger& log) {
    velmora::Ref<velmora::ImageStream> stream;
    std::string error;
    if (!control.GetScreenshotEx(&stream, &error)) {
        log.log(("Screenshot failed: " + error).c_str());
        return {};
    }
    QImage picture;
    // The null test comes first, so a call that succeeds without a stream is logged as a failure
    // and the stream is not dereferenced.
    if (!stream || !picture.loadFromData(reinterpret_cast<const uchar*>(stream->bytes().data()),
                                         static_cast<int>(stream->size()), "PNG")) {
        log.log("Screenshot failed: the picture does not decode");
        return {};
    }
    return picture;
}

std::optional<std::string> savePicture(const QImage& picture, const std::string& path) {
    const Encoding* encoding = encodingOf(path);
    // An ending that is unknown or has no writer is answered with the path alone, before any file
    // is opened.
    if (encoding == nullptr || !writerExists(encoding->format)) {
        return path;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves a file already at path as it was.
    QSaveFile file(qtText(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return path + ": " + file.errorString().toStdString();
    }
    QImageWriter writer(&file, encoding->format);
    if (!writer.write(picture)) {
        // Drops the temporary file. The reason comes from the writer, since encoding can fail
        // without an error of the file.
        file.cancelWriting();
        return path + ": " + writer.errorString().toStdString();
    }
    // The last bytes and the replacement of the target can still fail here, so success is answered
    // only after it.
    if (!file.commit()) {
        return path + ": " + file.errorString().toStdString();
    }
    return std::nullopt;
}

ScreenshotDialog::ScreenshotDialog(QImage picture, QSize size, FileChooser& files, MessageBoxes& boxes,
                                   const app::StringTable& texts, QWidget* owner)
    : QDialog(owner),
      _picture(std::move(picture)),
      _files(files),
      _boxes(boxes),
      _texts(texts),
      _save(new QPushButton(this)),
      _print(new QPushButton(this)),
      _close(new QPushButton(this)) {
    setObjectName(QStringLiteral("screenshot"));
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    setWindowTitle(text("IDS_SCREENSHOT"));
    _save->setText(text("IDS_SAVE") + QStringLiteral("..."));
    _print->setText(text("IDS_PRINT") + QStringLiteral("..."));
    _close->setText(text("IDS_CLOSE"));
    _save->setObjectName(QStringLiteral("save"));
    _print->setObjectName(QStringLiteral("print"));
    _close->setObjectName(QStringLiteral("close"));
    connect(_save, &QPushButton::clicked, this, &ScreenshotDialog::save);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    _print->hide();
    const bool hasPicture = !_picture.isNull();
    _save->setEnabled(hasPicture);
    _print->setEnabled(hasPicture);
    // Must follow setFont, because the dialog units are measured from the font, and precede the
    // centring below, which reads the size fixed here.
    layOut(size);
    if (owner != nullptr) {
        QRect centred = geometry();
        centred.moveCenter(owner->geometry().center());
        move(centred.topLeft());
    }
}

QString ScreenshotDialog::text(const char* key) const {
    return qtText(_texts.getString(key));
}

// Turns the template into pixels, takes from it the distances to the edges, then builds the window
// outward from the picture's size.
void ScreenshotDialog::layOut(QSize pictureSize) {
    const app::DialogUnits units(font());
    const QSize client = units.toPixels(QSize(kTemplateWidth, kTemplateHeight));
    // In dialog units the buttons start at 200 - 7 - 14 = 179. The frame starts at 7 and is 200 -
    // 21 - 14 = 165 high, so it ends at 172, one margin above them.
    const QRect buttons = units.toPixels(
        QRect(kMargin, kTemplateHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight));
    const QRect frame = units.toPixels(
        QRect(kMargin, kMargin, kTemplateWidth - 2 * kMargin, kTemplateHeight - 3 * kMargin - kButtonHeight));
    // What the template keeps around the frame and the buttons.
    const int below = client.height() - (frame.y() + frame.height());
    const int buttonBottom = client.height() - (buttons.y() + buttons.height());
    // Close keeps the same distance to the right edge as Save has to the left one.
    const int closeRight = buttons.x();
    const int printLeft = buttons.x() + buttons.width() + units.x(kButtonGap);

    // If one unit were one pixel, a 640 by 480 picture would give a window of 640 + 14 = 654 by
    // 480 + 7 + 28 = 515, with the buttons at 515 - 7 - 14 = 494 and Close at 654 - 7 - 50 = 597.
    const QSize sized(pictureSize.width() + 2 * frame.x(), pictureSize.height() + frame.y() + below);
    setFixedSize(sized);
    // Only the corner comes from the template; the size is the picture's.
    _frame = QRect(frame.topLeft(), pictureSize);
    const int top = sized.height() - buttonBottom - buttons.height();
    _save->setGeometry(buttons.x(), top, buttons.width(), buttons.height());
    _print->setGeometry(printLeft, top, buttons.width(), buttons.height());
    _close->setGeometry(sized.width() - closeRight - buttons.width(), top, buttons.width(), buttons.height());
}

void ScreenshotDialog::save() {
    // This method is public, so it can be called although the button is disabled.
    if (_picture.isNull()) {
        return;
    }
    std::string filter;
    for (const Encoding& encoding : kEncodings) {
        // A format without a writer is not offered, since savePicture would refuse it. Entries are
        // joined by ";;", the separator at which QtFileChooser splits the filter.
        if (writerExists(encoding.format)) {
            if (!filter.empty()) {
                filter += ";;";
            }
            filter += _texts.getString(encoding.textKey) + " (*." + encoding.extension + ")";
        }
    }
    FileChoice choice;
    choice.title = text("IDS_SAVE").toStdString();
    choice.filter = filter;
    choice.defaultExtension = "bmp";
    choice.mustExist = false;
    choice.overwritePrompt = true;
    const std::optional<std::string> path = _files.saveFile(choice);
    if (!path) {
        return;
    }
    if (const std::optional<std::string> failure = savePicture(_picture, *path)) {
        _boxes.show(MessageIcon::warning, app::substituteToken(_texts.getString("IDS_SAVE_FAILED"), *failure),
                    text("IDS_SCREENSHOT").toStdString(), MessageButtons::ok);
    }
}

void ScreenshotDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!_picture.isNull()) {
        QPainter painter(this);
        // Drawing into a rectangle scales the picture when its pixel size differs from the view
        // size the frame was given.
        painter.drawImage(_frame, _picture);
    }
}

}  // namespace monitor
