/*
 * Checks the PNG and JPEG streams from ImageStreamBuffer and StudioJpegEncoder against outside
 * judges: pngcheck, jpeginfo, ffmpeg and libturbojpeg. The Encoders fixture supplies a temporary
 * folder; tests write a stream there, run a tool on it and look at its exit status, the decoded
 * pixels or the PSNR it prints. Other tests stay in memory and compare streams with a library
 * call, a formula or a copy taken earlier. Screenshots start from patternedFrame(), video pictures
 * from Planes, both built so that position and colour can be checked after decoding.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "control/image/ImageStreamBuffer.h"
#include "control/image/StudioJpegEncoder.h"
#include "screen/DrawingContexts.h"
#include "tests/screen/QtTestEnvironment.h"
#include "tests/support/ShellRun.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Checkers and ffmpeg run on files of the test's own folder; stdout and stderr together.
using ToolRun = support::testing::ShellRun;

ToolRun run(const std::string& command) {
    return support::testing::runShell(command);
}

// A file that cannot be opened reads as an empty vector, since the iterator of a failed stream
// equals the end iterator; callers notice it through their size or content checks.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes when the function returns, so the bytes have left its buffer before a tool
// opens the file.
void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Encoders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/control-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    // gtest calls this also when an assertion has ended the test early, so the folder goes after a
    // failed test too.
    void TearDown() override { fs::remove_all(_folder); }

    fs::path _folder;
};

// A frame whose halves and corners all differ, so a flip or a mirror cannot pass.
std::unique_ptr<screen::DrawingContext> patternedFrame(QSize size) {
    auto context = screen::makeDrawingContext(1, size, nullptr);
    // Without init() a context gives no screenshot, which
    // ScreenshotsAreIndependentAndFailuresSayWhy checks on one left uninitialised.
    context->init();
    context->fillRectangle(QRect(0, 0, size.width(), size.height()), 0xFF203040);
    context->fillRectangle(QRect(0, 0, 160, 120), 0xFFFF0000);
    // Anchored to the right and bottom edges: in a 1920x1080 frame the green block starts at
    // (1720, 980), diagonally opposite the red one.
    context->fillRectangle(QRect(size.width() - 200, size.height() - 100, 200, 100), 0xFF00FF00);
    // Stripes 11 wide, one every 37 columns, each in its own colour: x = 37 gives 37 * 7919 =
    // 0x04788B. At 1920 columns the last x is 1887 and the product 14943153, still below 2^24, so
    // it never spills into the alpha byte. In a 480-row frame the stripes reach past the bottom
    // edge.
    for (int x = 0; x < size.width(); x += 37) {
        context->fillRectangle(QRect(x, 300, 11, 400), static_cast<screen::Argb>(0xFF000000 | (x * 7919)));
    }
    return context;
}

// Collects the pixels row by row, width * 4 bytes each, so any padding at the end of a scan line
// stays out and the result lines up with a raw video file. The callback fills a local by
// reference, so readFrame() has to be done with it when it returns.
std::vector<std::uint8_t> frameBytes(const screen::DrawingContext& context) {
    std::vector<std::uint8_t> bytes;
    context.readFrame([&](const QImage& frame) {
        for (int row = 0; row < frame.height(); ++row) {
            const auto* line = frame.constScanLine(row);
            bytes.insert(bytes.end(), line, line + frame.width() * 4);
        }
    });
    return bytes;
}

TEST_F(Encoders, PngScreenshotDecodesToTheFrameByteForByte) {
    const QSize size(1920, 1080);
    auto context = patternedFrame(size);
    ImageStreamBuffer buffer;
    std::string error;
    Ref<ImageStream> shot = buffer.makePngScreenshot(error, *context, size.width(), size.height());
    ASSERT_TRUE(shot) << error;
    const fs::path png = _folder / "shot.png";
    writeFile(png, shot->bytes());
    // pngcheck looks at chunk structure and checksums, which the pixel comparison further down
    // would not report by itself.
    const ToolRun check = run("pngcheck -v '" + png.string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    const fs::path raw = _folder / "shot.bgra";
    // bgra is how a 32-bit ARGB pixel lies in memory on a little-endian machine, so the raw file
    // can be compared with the frame without reordering.
    const ToolRun decode =
        run("ffmpeg -v error -y -i '" + png.string() + "' -f rawvideo -pix_fmt bgra '" + raw.string() + "'");
    ASSERT_EQ(decode.status, 0) << decode.out;
    // Both sides should hold 1920 * 1080 * 4 = 8294400 bytes; a difference in length fails the
    // comparison as well.
    EXPECT_TRUE(readFile(raw) == frameBytes(*context));
}

TEST_F(Encoders, ScreenshotsAreIndependentAndFailuresSayWhy) {
    auto context = patternedFrame(QSize(640, 480));
    ImageStreamBuffer buffer;
    std::string error;
    Ref<ImageStream> first = buffer.makePngScreenshot(error, *context, 640, 480);
    ASSERT_TRUE(first);
    // A copy of the bytes, not another Ref: if the second screenshot wrote into the first one's
    // memory, a Ref would change along with it and the comparison would prove nothing.
    const std::vector<std::uint8_t> kept(first->bytes().begin(), first->bytes().end());
    context->fillRectangle(QRect(0, 0, 640, 480), 0xFFFFFFFF);
    Ref<ImageStream> second = buffer.makePngScreenshot(error, *context, 640, 480);
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::ranges::equal(first->bytes(), kept));
    EXPECT_FALSE(std::ranges::equal(first->bytes(), second->bytes()));
    // Exactly the encoded length: the stream ends with the IEND chunk.
    ASSERT_GE(first->size(), 12u);
    // The last chunk of a PNG takes 12 bytes: length, type and CRC, four each. The type therefore
    // lies from 8 to 4 bytes before the end, and one surplus byte would shift it.
    EXPECT_EQ(std::string(first->bytes().end() - 8, first->bytes().end() - 4), "IEND");

    // Cleared before each attempt, so a text left by the previous failure cannot satisfy the next
    // check.
    error.clear();
    // One column more than the 640 the context has: the answer is an empty Ref plus an error text.
    EXPECT_FALSE(buffer.makePngScreenshot(error, *context, 641, 480));
    EXPECT_EQ(error, "Error from dc's makeImageStream");
    error.clear();
    auto uninitialised = screen::makeDrawingContext(1, QSize(64, 48), nullptr);
    EXPECT_FALSE(buffer.makePngScreenshot(error, *uninitialised, 64, 48));
    EXPECT_EQ(error, "Error from dc's makeImageStream");

    // The callable decides whether a memory request is granted; refusing the first one already
    // ends the screenshot with the allocation error.
    ImageStreamBuffer starved([](std::size_t) { return false; });
    error.clear();
    EXPECT_FALSE(starved.makePngScreenshot(error, *context, 640, 480));
    EXPECT_EQ(error, "GlobalAlloc() returns 12");
    // Memory for the work but none for the result.
    std::size_t allowedCalls = 2;
    // The counter is compared before it drops: 2 and 1 grant, 0 refuses, so the third request is
    // the one that fails. That refusal wraps the unsigned counter round to its maximum, so a
    // request after it would be granted again.
    ImageStreamBuffer late([&](std::size_t) { return allowedCalls-- > 0; });
    error.clear();
    EXPECT_FALSE(late.makePngScreenshot(error, *context, 640, 480));
    EXPECT_EQ(error, "GlobalAlloc() returns 12");
}

// A 4:2:0 picture: grey ramp, a red block at the top left, a blue one at the bottom right.
struct Planes {
    int width;
    int height;
    std::vector<std::uint8_t> y, u, v;

    Planes(int w, int h) : width(w), height(h) {
        // Chroma sizes round up so that an odd last column or row still has a sample: 703x479 gets
        // chroma planes of 352x240.
        const int cw = (w + 1) / 2;
        const int ch = (h + 1) / 2;
        y.resize(static_cast<std::size_t>(w * h));
        u.assign(static_cast<std::size_t>(cw * ch), 128);
        v.assign(static_cast<std::size_t>(cw * ch), 128);
        for (int row = 0; row < h; ++row) {
            for (int column = 0; column < w; ++column) {
                // A diagonal ramp that runs from 16 to 215 and starts over, which stays inside the
                // studio luma range of 16 to 235.
                y[static_cast<std::size_t>(row * w + column)] =
                    static_cast<std::uint8_t>(16 + (column + row) % 200);
            }
        }
        // Red and blue as BT.601 studio-range values. The blocks take an eighth of each side: at
        // 704x480 red covers 88x60 pixels and blue starts at (616, 420).
        paint(0, 0, w / 8, h / 8, 81, 90, 240);
        paint(w - w / 8, h - h / 8, w, h, 41, 240, 110);
    }

    // The end column and row are exclusive, and the rectangle must lie inside the picture because
    // nothing is clipped. Up to four pixels share a chroma sample, so an odd edge tints its
    // neighbour: with x1 = 87, column 86 writes chroma 43, which also serves column 87.
    void paint(int x0, int y0, int x1, int y1, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr) {
        const int cw = (width + 1) / 2;
        for (int row = y0; row < y1; ++row) {
            for (int column = x0; column < x1; ++column) {
                y[static_cast<std::size_t>(row * width + column)] = luma;
                u[static_cast<std::size_t>(row / 2 * cw + column / 2)] = cb;
                v[static_cast<std::size_t>(row / 2 * cw + column / 2)] = cr;
            }
        }
    }

    // Y, U and V one after the other without gaps, the layout ffmpeg expects of a raw yuv420p
    // file.
    std::vector<std::uint8_t> packed() const {
        std::vector<std::uint8_t> all = y;
        all.insert(all.end(), u.begin(), u.end());
        all.insert(all.end(), v.begin(), v.end());
        return all;
    }
};

// WithParamInterface adds only GetParam(); TestWithParam would bring in a second testing::Test
// base beside the one from Encoders.
class JpegSizes : public Encoders, public ::testing::WithParamInterface<QSize> {};

TEST_P(JpegSizes, EncodesUprightAndClose) {
    const Planes picture(GetParam().width(), GetParam().height());
    const std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
    ImageStreamBuffer buffer;
    Ref<ImageStream> jpeg = buffer.makeJpegStream(picture.y.data(), picture.u.data(), picture.v.data(),
                                                  picture.width, picture.height);
    ASSERT_TRUE(jpeg);
    const fs::path jpg = _folder / "play.jpg";
    writeFile(jpg, jpeg->bytes());
    const ToolRun check = run("jpeginfo -c '" + jpg.string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;

    const fs::path yuv = _folder / "ref.yuv";
    const fs::path ref = _folder / "ref.png";
    writeFile(yuv, picture.packed());
    // A raw file carries no dimensions, hence -s. PNG is lossless, so the reference gains no
    // compression error of its own.
    const ToolRun convert = run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" +
                                yuv.string() + "' '" + ref.string() + "'");
    ASSERT_EQ(convert.status, 0) << convert.out;
    // The PSNR summary goes to ffmpeg's log on stderr and is found only because a run captures
    // both streams. The null output throws the frames away.
    const ToolRun psnr =
        run("ffmpeg -i '" + jpg.string() + "' -i '" + ref.string() + "' -lavfi psnr -f null -");
    const std::size_t average = psnr.out.find("average:");
    ASSERT_NE(average, std::string::npos) << psnr.out;
    // "average:" is 8 characters long, and the value ends at the next space: in "average:41.27
    // min:" that space is 13 characters on, which leaves 13 - 8 = 5 characters, "41.27".
    const std::string value = psnr.out.substr(average + 8, psnr.out.find(' ', average) - average - 8);
    // ffmpeg prints "inf" when the two pictures are identical, as there is no error to divide by.
    EXPECT_TRUE(value == "inf" || std::stod(value) >= 35.0) << value;

    // The red block decodes at the top left, the blue one at the bottom right.
    const fs::path rgb = _folder / "play.rgb";
    ASSERT_EQ(
        run("ffmpeg -v error -y -i '" + jpg.string() + "' -f rawvideo -pix_fmt rgb24 '" + rgb.string() + "'")
            .status,
        0);
    const std::vector<std::uint8_t> pixels = readFile(rgb);
    // Guards the indexing below: a missing or short file has to stop the test here.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(picture.width * picture.height * 3));
    // Points at the red byte of a pixel, with green and blue behind it. At 704 columns (10, 10) is
    // byte (10 * 704 + 10) * 3 = 21150.
    const auto at = [&](int x, int yRow) {
        return &pixels[static_cast<std::size_t>((yRow * picture.width + x) * 3)];
    };
    // Ten pixels in from the corner is inside the block at each size used, the smallest block
    // being 87x59. The wide thresholds leave room for JPEG loss.
    EXPECT_GT(at(10, 10)[0], 200);
    EXPECT_LT(at(10, 10)[2], 60);
    const std::uint8_t* corner = at(picture.width - 10, picture.height - 10);
    EXPECT_GT(corner[2], 200);
    EXPECT_LT(corner[0], 60);
}

// In 16x16 MCUs, 1280x720 and 704x480 divide evenly (80x45 and 44x30), 1080 rows end halfway
// through an MCU, and 703x479 is odd both ways.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegSizes,
                         ::testing::Values(QSize(1280, 720), QSize(704, 480), QSize(1920, 1080),
                                           QSize(703, 479)));

// The strip-wise encoder makes the very stream libturbojpeg's planar call makes from planes
// stretched beforehand, also where the picture ends inside a block or an MCU. Only even sizes:
// for an odd one the planar call takes the luma plane as padded to even and reads a column and
// a row past it, where the encoder repeats the last ones (the odd size is checked by
// JpegSizes).
class StudioJpegSizes : public ::testing::TestWithParam<QSize> {};

TEST_P(StudioJpegSizes, MatchesTheLibrarysPlanarCallOnStretchedPlanes) {
    const Planes picture(GetParam().width(), GetParam().height());
    std::vector<std::uint8_t> y(picture.y.size()), u(picture.u.size()), v(picture.v.size());
    // The planar call compresses samples as they are, so the studio-range planes have to be
    // stretched to JPEG's full range before it sees them.
    StudioJpegEncoder::stretchLuma(picture.y.data(), y.data(), y.size());
    StudioJpegEncoder::stretchChroma(picture.u.data(), u.data(), u.size());
    StudioJpegEncoder::stretchChroma(picture.v.data(), v.data(), v.size());
    // The worst-case size for these dimensions. TJFLAG_NOREALLOC needs a buffer at least this
    // large, and the flag itself is needed because the library must not reallocate memory that a
    // vector owns.
    const unsigned long bound = tjBufSize(picture.width, picture.height, TJSAMP_420);
    std::vector<std::uint8_t> expected(bound);
    unsigned char* output = expected.data();
    // Goes in as the room available and comes back as the length written.
    unsigned long size = bound;
    const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
    const int chromaWidth = (picture.width + 1) / 2;
    const int strides[3] = {picture.width, chromaWidth, chromaWidth};
    tjhandle handle = tjInitCompress();
    ASSERT_EQ(tjCompressFromYUVPlanes(handle, planes, picture.width, strides, picture.height, TJSAMP_420,
                                      &output, &size, 75, TJFLAG_NOREALLOC),
              0)
        << tjGetErrorStr2(handle);
    tjDestroy(handle);
    expected.resize(size);

    StudioJpegEncoder encoder;
    std::vector<std::uint8_t> stream(bound);
    for (int round = 0; round < 2; ++round) {  // the second reuses the compressor
        const std::size_t length = encoder.encode(picture.y.data(), picture.u.data(), picture.v.data(),
                                                  picture.width, picture.height, 75, stream);
        ASSERT_EQ(length, expected.size());
        // The stream vector keeps its full worst-case size, so only the encoded length, already
        // found equal, is compared.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin())) << "round " << round;
    }
}

// 2x2 fills a corner of a single MCU, 18x10 and 706x482 run two columns into a further one (706 =
// 44 * 16 + 2), and 704x480 fits exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, StudioJpegSizes,
                         ::testing::Values(QSize(2, 2), QSize(18, 10), QSize(706, 482), QSize(704, 480),
                                           QSize(1920, 1080)));

// Every sample value, in runs long enough for the vector steps and their tails, stretches as
// the rounded, clamped formula says.
TEST(StudioJpeg, StretchesEverySampleByTheFormula) {
    // Because 7 is odd, i * 7 modulo 256 takes every byte value once in 256 steps; 775 samples
    // make three full rounds and a tail of 7.
    std::vector<std::uint8_t> samples(256 * 3 + 7);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Scales in 1/256 steps, with 128 added for rounding. Luma 235 gives (219 * 298 + 128) >> 8 =
    // 255, and luma 0 gives -19, clamped to 0. Chroma 240 gives (112 * 291 + 128 + 32768) >> 8 =
    // 255, while 128 stays 128.
    const auto expected = [](int sample, int offset, int scale, int base) {
        return std::clamp(((sample - offset) * scale + 128 + base * 256) >> 8, 0, 255);
    };
    for (const std::size_t count : {samples.size(), std::size_t{31}, std::size_t{33}, std::size_t{1}}) {
        std::vector<std::uint8_t> luma(count), chroma(count);
        StudioJpegEncoder::stretchLuma(samples.data(), luma.data(), count);
        StudioJpegEncoder::stretchChroma(samples.data(), chroma.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // The braces turn the sample into an int, so a failure prints a number and not a
            // character.
            ASSERT_EQ(luma[i], expected(samples[i], 16, 298, 0)) << "sample " << int{samples[i]};
            ASSERT_EQ(chroma[i], expected(samples[i], 128, 291, 128)) << "sample " << int{samples[i]};
        }
    }
}

// Output that outgrows its room fails the encoding (libjpeg's error path), and the encoder
// serves the next picture.
TEST(StudioJpeg, RunningOutOfRoomFailsAndTheNextPictureEncodes) {
    const Planes picture(64, 48);
    StudioJpegEncoder encoder;
    // The quantisation tables alone take more than 100 bytes, so the encoder runs out of room
    // whatever the picture holds; 0 is its answer for failure.
    std::vector<std::uint8_t> small(100);
    EXPECT_EQ(encoder.encode(picture.y.data(), picture.u.data(), picture.v.data(), 64, 48, 75, small), 0u);
    std::vector<std::uint8_t> room(tjBufSize(64, 48, TJSAMP_420));
    const std::size_t length =
        encoder.encode(picture.y.data(), picture.u.data(), picture.v.data(), 64, 48, 75, room);
    ASSERT_GT(length, 4u);
    // FF D8 opens a JPEG and FF D9 closes it. Finding the closing pair right before the returned
    // length shows that the stream is complete and the length exact.
    EXPECT_EQ(room[0], 0xFF);
    EXPECT_EQ(room[1], 0xD8);
    EXPECT_EQ(room[length - 2], 0xFF);
    EXPECT_EQ(room[length - 1], 0xD9);
}

TEST_F(Encoders, JpegResultsAreIndependent) {
    Planes picture(704, 480);
    ImageStreamBuffer buffer;
    Ref<ImageStream> first = buffer.makeJpegStream(picture.y.data(), picture.u.data(), picture.v.data(),
                                                   picture.width, picture.height);
    ASSERT_TRUE(first);
    const std::vector<std::uint8_t> kept(first->bytes().begin(), first->bytes().end());
    // Repainting the whole picture in flat grey leaves far less to encode, so the second stream
    // must differ in size from the first.
    picture.paint(0, 0, 704, 480, 200, 128, 128);
    Ref<ImageStream> second = buffer.makeJpegStream(picture.y.data(), picture.u.data(), picture.v.data(),
                                                    picture.width, picture.height);
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::ranges::equal(first->bytes(), kept));
    EXPECT_NE(first->size(), second->size());
    // A missing plane or a zero width yields an empty Ref.
    EXPECT_FALSE(buffer.makeJpegStream(nullptr, picture.u.data(), picture.v.data(), 704, 480));
    EXPECT_FALSE(buffer.makeJpegStream(picture.y.data(), picture.u.data(), picture.v.data(), 0, 480));
}

TEST(ImageStreamBuffer, NoticeIsTakenOnce) {
    ImageStreamBuffer buffer;
    EXPECT_EQ(buffer.takeNotice(), nullptr);
    auto stored = std::make_unique<PlayStartNotice>();
    stored->handle = 3;
    stored->playType = 2;
    // Ownership moves into the buffer here and out again with takeNotice(), which leaves the slot
    // empty, so the second take answers null.
    buffer.storeNotice(std::move(stored));
    auto notice = buffer.takeNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->handle, 3);
    EXPECT_EQ(buffer.takeNotice(), nullptr);
}

}  // namespace
}  // namespace velmora
