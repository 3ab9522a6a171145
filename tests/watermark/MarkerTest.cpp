#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/watermark/WatermarkFixtures.h"
#include "tools/h264kit/AvcodecDecoder.h"
#include "watermark/MarkConstants.h"

// The marker's streams judged by FFmpeg alone: they decode cleanly, keep their pictures, stay
// close to the unmarked pictures, and a tampered sign changes the pixels of the block the
// standard's block numbering names.
namespace watermark {
namespace {

using testing::fixturePath;
using testing::loadInfo;
using testing::loadSidecar;
using testing::loadStream;
using testing::runProgram;

const char* const kMarkedVariants[] = {"wm-base1-m3",     "wm-base4-m3",     "wm-ref3-m3",
                                       "wm-high-m3",      "wm-high-b-m3",    "wm-nodeblock-m3",
                                       "wm-base1-tamper", "wm-base4-tamper", "wm-base1-partial",
                                       "wm-base4-switch", "wm-cif-qcif-m3",  "wm-pcm-m3"};

std::vector<std::string> ffmpegDecodeCommand(const std::vector<const char*>& names) {
    std::vector<std::string> command = {FFMPEG_PROGRAM, "-nostdin", "-v", "error"};
    for (const char* name : names) {
        command.insert(command.end(), {"-i", fixturePath(name)});
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        command.insert(command.end(), {"-map", std::to_string(i), "-f", "null", "-"});
    }
    return command;
}

// One FFmpeg decodes every stream, each input to its own output, since starting FFmpeg costs more
// than decoding one of these streams; when it has a word to say, each stream is decoded alone to
// name the one it is about.
TEST(MarkedStreams, FfmpegDecodesThemWithoutAWord) {
    const std::vector<const char*> names(std::begin(kMarkedVariants), std::end(kMarkedVariants));
    const auto together = runProgram(ffmpegDecodeCommand(names));
    if (together.status == 0 && together.out.empty() && together.err.empty()) {
        return;
    }
    for (const char* name : names) {
        const auto result = runProgram(ffmpegDecodeCommand({name}));
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(result.err, "") << name;
    }
    EXPECT_EQ(together.status, 0);
    EXPECT_EQ(together.out, "");
    EXPECT_EQ(together.err, "");
}

// FFmpeg's H.264 probe counts type-25 units as reserved ones and gives up when, within its
// window, they outnumber parameter sets and IDR slices: the still stream's pictures are so small
// that ten of them fit. Named as H.264, it decodes cleanly like the others.
TEST(MarkedStreams, TinyMarkedPicturesDecodeWhenNamedAsH264) {
    const auto result = runProgram({FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-f", "h264", "-i",
                                    fixturePath("wm-still-m3"), "-f", "null", "-"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST(MarkedStreams, ThePictureCountIsUnchanged) {
    const std::pair<const char*, const char*> pairs[] = {
        {"wm-base1-m3", "wm-base1"}, {"wm-base4-m3", "wm-base4"},       {"wm-ref3-m3", "wm-ref3"},
        {"wm-high-m3", "wm-high"},   {"wm-high-b-m3", "wm-high-b"},     {"wm-base1-tamper", "wm-base1"},
        {"wm-still-m3", "wm-still"}, {"wm-cif-qcif-m3", "wm-cif-qcif"}, {"wm-base4-switch", "wm-base4"}};
    for (const auto& [marked, plain] : pairs) {
        const auto frames = loadInfo(marked).at("frames");
        EXPECT_EQ(frames, loadInfo(plain).at("frames")) << marked;
        EXPECT_GT(std::stoi(frames), 0) << marked;
    }
}

std::vector<h264kit::Picture> decodeAll(const std::string& name) {
    const testing::Stream stream = loadStream(name);
    h264kit::AvcodecDecoder decoder;
    std::vector<h264kit::Picture> pictures;
    for (const auto unit : stream.units) {
        if (decoder.decode(unit).pictures > 0) {
            pictures.push_back(decoder.picture());
        }
    }
    return pictures;
}

double lumaPsnr(const h264kit::Picture& a, const h264kit::Picture& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.luma.size(); ++i) {
        const double difference = static_cast<double>(a.luma[i]) - b.luma[i];
        squared += difference * difference;
    }
    if (squared == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.luma.size()) / squared);
}

// Measured once on these fixtures (lowest pictures: 32.3 dB wm-base1-m3, 38.2 dB wm-base4-m3,
// 33.5 dB wm-high-m3; a flipped sign drifts through the P pictures up to the next key picture)
// and set a little below.
constexpr double kLowestPsnr = 30.0;

TEST(MarkedStreams, MarkedPicturesStayCloseToTheUnmarkedOnes) {
    for (const auto& [marked, plain] : {std::pair<const char*, const char*>{"wm-base1-m3", "wm-base1"},
                                        {"wm-base4-m3", "wm-base4"},
                                        {"wm-high-m3", "wm-high"}}) {
        const auto a = decodeAll(marked);
        const auto b = decodeAll(plain);
        ASSERT_EQ(a.size(), b.size()) << marked;
        ASSERT_FALSE(a.empty());
        double lowest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].luma.size(), b[i].luma.size());
            lowest = std::min(lowest, lumaPsnr(a[i], b[i]));
        }
        EXPECT_GT(lowest, kLowestPsnr) << marked;
        EXPECT_LT(lowest, std::numeric_limits<double>::infinity()) << marked << ": nothing was marked";
        RecordProperty(std::string("lowest_psnr_") + marked, std::to_string(lowest));
    }
}

// The pixel offset of a luma 4x4 block in its macroblock, by H.264 6.4.3 (inverse raster scans of
// the 8x8 quadrant and of the block in it), worked out here without our parser.
std::pair<int, int> blockOffset(int luma4x4BlkIdx) {
    const int quadrant = luma4x4BlkIdx / 4;
    const int inQuadrant = luma4x4BlkIdx % 4;
    return {(quadrant % 2) * 8 + (inQuadrant % 2) * 4, (quadrant / 2) * 8 + (inQuadrant / 2) * 4};
}

// In an I picture without deblocking, intra prediction carries a change only right and down.
TEST(MarkedStreams, ATamperedSignChangesItsOwnBlockAndNothingAboveIt) {
    const auto rows = loadSidecar("wm-nodeblock-tamper");
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0].at("type"), "I");
    const long long address = std::stoll(rows[0].at("tampered_mb"));
    ASSERT_GE(address, 0);
    const auto marked = decodeAll("wm-nodeblock-m3");
    const auto tampered = decodeAll("wm-nodeblock-tamper");
    ASSERT_FALSE(marked.empty());
    ASSERT_FALSE(tampered.empty());
    const h264kit::Picture& a = marked[0];
    const h264kit::Picture& b = tampered[0];
    const int widthInMbs = a.width / 16;
    const auto [dx, dy] = blockOffset(kDesignatedBlock);
    const int left = static_cast<int>(address % widthInMbs) * 16 + dx;
    const int top = static_cast<int>(address / widthInMbs) * 16 + dy;
    auto differs = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * a.width + x;
        return a.luma[at] != b.luma[at];
    };
    int changedInside = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const bool before = y < top || (y < top + 4 && x < left);
            if (before) {
                ASSERT_FALSE(differs(x, y))
                    << "pixel " << x << "," << y << " before the block at " << left << "," << top;
            }
            if (x >= left && x < left + 4 && y >= top && y < top + 4 && differs(x, y)) {
                ++changedInside;
            }
        }
    }
    EXPECT_GT(changedInside, 0);
}

}  // namespace
}  // namespace watermark
