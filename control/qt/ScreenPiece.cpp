#include "control/qt/ScreenPiece.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "foundation/Trace.h"

namespace velmora {

namespace {
bool pieceFitsCanvas(QSize picture, QSize canvas) {
    return picture.width() <= canvas.width() && picture.height() <= canvas.height();
}
}  // namespace

std::optional<QImage> ScreenPiece::decode(std::span<const std::uint8_t> encoded, QSize canvas) {
    if (encoded.size() > kLargestInput) {
        foundation::tracePrintf("ScreenPiece::decode: %zu bytes refused\n", encoded.size());
        return std::nullopt;
    }
    // The reader works on the recorder's bytes in place; they outlive the call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()),
                                                     static_cast<qsizetype>(encoded.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // A header may lie about the size: the declared one is checked first, the decoded one after,
    // and the reader allocates no more than a canvas of the largest side could need.
    const QSize declared = reader.size();
    if (declared.isValid() && !pieceFitsCanvas(declared, canvas)) {
        foundation::tracePrintf("ScreenPiece::decode: %d x %d larger than the canvas\n", declared.width(),
                                declared.height());
        return std::nullopt;
    }
    reader.setAllocationLimit(static_cast<int>(
        (static_cast<qint64>(canvas.width()) * canvas.height() * 4 + 1024 * 1024 - 1) / (1024 * 1024) + 1));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        foundation::tracePrintf("ScreenPiece::decode: %s\n", reader.errorString().toUtf8().constData());
        return std::nullopt;
    }
    if (!pieceFitsCanvas(image.size(), canvas)) {
        foundation::tracePrintf("ScreenPiece::decode: %d x %d larger than the canvas\n", image.width(),
                                image.height());
        return std::nullopt;
    }
    return image;
}

}  // namespace velmora
