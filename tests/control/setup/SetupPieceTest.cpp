// What the control takes from a recorder's setup session before it reaches the screen or the
// disk: menu pieces as encoded pictures, and the export file's bound.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/ExportFile.h"
#include "control/qt/ScreenPiece.h"
#include "foundation/File.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of one colour with a different top-left pixel, encoded by Qt's writer.
Bytes encoded(QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(0xFF2060A0);
    image.setPixel(0, 0, 0xFFFFFFFF);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (std::string(format) == "jpeg")
        writer.setQuality(100);
    EXPECT_TRUE(writer.write(image)) << format;
    return Bytes(bytes.begin(), bytes.end());
}

// A 1x1 GIF (Qt writes none): a two-colour table, one pixel of index 1.
Bytes oneByOneGif() {
    const std::string text(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00;",
        35);
    return Bytes(text.begin(), text.end());
}

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid small PNG whose header (with a correct CRC) claims another size.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = encoded(QSize(4, 4), "png");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = crc32Of(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

struct PieceCase {
    const char* what;
    Bytes bytes;
    QSize canvas;
    QSize decoded;  // invalid: refused
};

TEST(ScreenPiece, DecodesWhatQtReadsWithinTheCanvasAndRefusesTheRest) {
    const QSize canvas(640, 480);
    Bytes garbage(200, 0x5A);
    Bytes halfPng = encoded(QSize(64, 64), "png");
    halfPng.resize(halfPng.size() / 2);
    const PieceCase cases[] = {
        {"png", encoded(QSize(64, 64), "png"), canvas, QSize(64, 64)},
        {"jpeg", encoded(QSize(16, 16), "jpeg"), canvas, QSize(16, 16)},
        {"bmp", encoded(QSize(8, 8), "bmp"), canvas, QSize(8, 8)},
        {"gif", oneByOneGif(), canvas, QSize(1, 1)},
        {"as large as the canvas", encoded(canvas, "png"), canvas, canvas},
        {"one column wider", encoded(QSize(641, 10), "png"), canvas, QSize()},
        {"one row taller", encoded(QSize(10, 481), "png"), canvas, QSize()},
        {"before any canvas", encoded(QSize(1, 1), "png"), QSize(0, 0), QSize()},
        {"a header claiming 60000 x 60000", pngClaiming(60000, 60000), canvas, QSize()},
        {"garbage", garbage, canvas, QSize()},
        {"nothing", Bytes{}, canvas, QSize()},
    };
    for (const PieceCase& c : cases) {
        const auto picture = ScreenPiece::decode(c.bytes, c.canvas);
        if (!c.decoded.isValid()) {
            EXPECT_FALSE(picture.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(picture.has_value()) << c.what;
        EXPECT_EQ(picture->size(), c.decoded) << c.what;
    }
    // A cut-off picture may decode in part but never beyond its size.
    if (const auto part = ScreenPiece::decode(halfPng, canvas)) {
        EXPECT_EQ(part->size(), QSize(64, 64));
    }
}

TEST(ScreenPiece, PixelsComeThroughUnchanged) {
    const auto picture = ScreenPiece::decode(encoded(QSize(3, 2), "png"), QSize(640, 480));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(picture->pixel(2, 1), 0xFF2060A0u);
}

TEST(ScreenPiece, InputIsBoundedBeforeDecoding) {
    // Trailing bytes after the picture's end are no harm to the reader: only the input's size
    // decides.
    Bytes within = encoded(QSize(8, 8), "png");
    within.resize(ScreenPiece::kLargestInput, 0);
    Bytes beyond = within;
    beyond.push_back(0);
    EXPECT_TRUE(ScreenPiece::decode(within, QSize(640, 480)).has_value());
    EXPECT_FALSE(ScreenPiece::decode(beyond, QSize(640, 480)).has_value());
}

class ExportFileTest : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }
    std::string path = ::testing::TempDir() + "export_" + std::to_string(::getpid()) + ".cfg";
};

TEST_F(ExportFileTest, ReplacesAnExistingFileAndStopsAtTheBound) {
    {
        foundation::File old(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        old.write("previous contents", 17);
    }
    ExportFile file;
    file.create(path);
    EXPECT_EQ(foundation::File::size(path.c_str()), 0u);
    const std::array<std::uint8_t, 3> first{1, 2, 3};
    file.write(first);
    // The block that would pass the bound is refused whole.
    const Bytes large(ExportFile::kLargestExport - 2, 7);
    EXPECT_THROW(file.write(large), ExportTooLargeException);
    EXPECT_EQ(file.written(), 3u);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(foundation::File::size(path.c_str()), 3u);
}

TEST_F(ExportFileTest, ExactlyTheBoundIsAcceptedUntilOneByteMore) {
    ExportFile file;
    file.create(path);
    // 64 MiB on disk: the bound itself is a size a recorder may send.
    const Bytes half(ExportFile::kLargestExport / 2, 1);
    file.write(half);
    file.write(half);
    EXPECT_EQ(file.written(), ExportFile::kLargestExport);
    const std::array<std::uint8_t, 1> one{9};
    EXPECT_THROW(file.write(one), ExportTooLargeException);
    file.discard();
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(foundation::File::exists(path.c_str()));
}

TEST_F(ExportFileTest, AFolderThatIsMissingFailsTheCreate) {
    ExportFile file;
    EXPECT_THROW(
        file.create(::testing::TempDir() + "no-such-folder-" + std::to_string(::getpid()) + "/x.cfg"),
        foundation::SystemException);
    EXPECT_FALSE(file.isOpen());
}

}  // namespace
}  // namespace velmora
