/*
 * Drives the H.264 wrapper through its C functions and, where a test needs its own validator or
 * the result fields, through the ZeltaH264Decoder class. Access units from fixture streams go in
 * one at a time; a call answers the bytes consumed, fills the caller's buffer with a YV12 picture
 * and stores a verdict about the stream's marking. Pictures are compared by MD5 with FFmpeg's
 * output or directly with the source, and verdicts with sidecar files or fixed values. Pictures
 * may lag behind units while verdicts come with each call, so the tests index the two separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/h264/PictureLayout.h"
#include "codec/h264/ZeltaH264Decoder.h"
#include "codec/h264/zelta_h264_decoder.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/TraceCapture.h"
#include "tests/watermark/WatermarkFixtures.h"

namespace codec {
namespace {

using testing::Stream;

// The handle comes from a C create function and must go back through its destroy function, not
// through delete.
struct HandleDeleter {
    void operator()(zelta_h264_decoder* handle) const { zelta_h264_decoder_destroy(handle); }
};
using Handle = std::unique_ptr<zelta_h264_decoder, HandleDeleter>;

Handle openedHandle() {
    Handle handle(zelta_h264_decoder_create());
    EXPECT_NE(handle, nullptr);
    // The size given to open does not limit the pictures: the tests also decode 352 x 288 and 1920
    // x 1080 streams through such a handle.
    EXPECT_EQ(zelta_h264_decoder_open(handle.get(), 720, 576), 1);
    return handle;
}

// Passes the vector's size as the room available. Callers preset validation to a value that is no
// verdict when they want to see whether the call stores one.
int decode(zelta_h264_decoder* handle, std::span<const std::uint8_t> unit, std::vector<std::uint8_t>& out,
           int& validation, int layout = h264::kLayoutFrame) {
    return zelta_h264_decoder_decode(handle, unit.data(), static_cast<int>(unit.size()), out.data(),
                                     static_cast<int>(out.size()), &validation, layout);
}

// Two kinds of index meet here: md5s and firstPictureCalls grow with each picture, verdicts with
// each call. The verdict that came with picture i is verdicts[firstPictureCalls[i]].
struct Decoded {
    std::vector<std::string> md5s;
    std::vector<int> firstPictureCalls;  // the call index of each picture
    std::vector<int> verdicts;           // after each call
};

// Every access unit of the stream through one handle, layout 0.
Decoded decodeAll(const std::string& name, int width, int height) {
    const Stream stream = testing::loadStream(name);
    Handle handle = openedHandle();
    // The MD5 covers the whole buffer, so it matches FFmpeg's only if width and height are those
    // of the stream. A larger buffer will do when just the verdicts matter.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3 / 2);
    Decoded decoded;
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        int validation = -1;
        const int consumed = decode(handle.get(), stream.units[i], out, validation);
        decoded.verdicts.push_back(validation);
        // Zero means that no picture came out of this call, for instance while B-frames hold it
        // back.
        if (consumed != 0) {
            EXPECT_EQ(consumed, static_cast<int>(stream.units[i].size()));
            // Taken at once, because the next picture overwrites the buffer.
            decoded.md5s.push_back(testing::md5Hex(out));
            decoded.firstPictureCalls.push_back(static_cast<int>(i));
        }
    }
    return decoded;
}

TEST(ZeltaH264Decoder, GivesFfmpegsPicturesInYv12) {
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {
        {"cif_base", 352, 288}, {"cif_slices3", 352, 288}, {"d1_main", 720, 576},
        {"d1_mbaff", 720, 576}, {"hd_main", 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decodeAll(c.name, c.width, c.height);
        EXPECT_EQ(decoded.md5s, testing::ffmpegYv12Md5s(c.name));
        // Without B-frames every access unit gives its picture, from the first one on.
        for (std::size_t i = 0; i < decoded.firstPictureCalls.size(); ++i) {
            EXPECT_EQ(decoded.firstPictureCalls[i], static_cast<int>(i));
        }
    }
}

TEST(ZeltaH264Decoder, HoldsBackTwoPicturesOfAStreamWithTwoBFrames) {
    const Decoded decoded = decodeAll("d1_main_b2", 720, 576);
    std::vector<std::string> expected = testing::ffmpegYv12Md5s("d1_main_b2");
    // Guards the iterator arithmetic and the shrinking below, which need at least two pictures.
    ASSERT_GT(expected.size(), 2u);
    const std::vector<std::string> lastTwo(expected.end() - 2, expected.end());
    // Nothing drains the decoder at the end of the stream, so its last two pictures stay inside
    // and N units give N - 2 pictures.
    expected.resize(expected.size() - 2);
    EXPECT_EQ(decoded.md5s, expected);
    ASSERT_FALSE(decoded.firstPictureCalls.empty());
    // The first picture comes with the third unit.
    EXPECT_EQ(decoded.firstPictureCalls.front(), 2);

    // A flush drops what is held back: the last two pictures never come out.
    const Stream stream = testing::loadStream("d1_main_b2");
    Handle handle = openedHandle();
    std::vector<std::uint8_t> out(720 * 576 * 3 / 2);
    int validation = 0;
    for (const auto unit : stream.units) {
        decode(handle.get(), unit, out, validation);
    }
    zelta_h264_decoder_flush(handle.get());
    // Three units, because in the run above the first picture needed that many; with fewer the
    // comparison might never be reached.
    for (std::size_t i = 0; i < 3; ++i) {
        if (decode(handle.get(), stream.units[i], out, validation) != 0) {
            EXPECT_NE(testing::md5Hex(out), lastTwo[0]);
            EXPECT_NE(testing::md5Hex(out), lastTwo[1]);
        }
    }
}

TEST(ZeltaH264Decoder, WeavesTwoFieldStreamsWithLayoutsOneAndTwo) {
    const Stream top = testing::loadStream("d1_top");
    const Stream bottom = testing::loadStream("d1_bottom");
    const std::vector<std::uint8_t> source = testing::readBytes(testing::fixturePath("d1_src", ".yuv"));
    constexpr std::size_t kFrame = 720 * 576 * 3 / 2;
    constexpr std::size_t kLuma = 720 * 576;
    constexpr std::size_t kChroma = kLuma / 4;
    ASSERT_EQ(source.size(), 10 * kFrame);
    ASSERT_EQ(top.units.size(), 10u);
    ASSERT_EQ(bottom.units.size(), 10u);
    // The two field streams are coded independently, so each needs a decoder with its own
    // reference pictures.
    Handle first = openedHandle();
    Handle second = openedHandle();
    std::vector<std::uint8_t> out(kFrame);
    for (std::size_t i = 0; i < 10; ++i) {
        int validation = 0;
        // Both calls write into the same buffer, one set of rows each, so the frame is complete
        // only after the second.
        ASSERT_NE(decode(first.get(), top.units[i], out, validation, h264::kLayoutTopField), 0) << i;
        ASSERT_NE(decode(second.get(), bottom.units[i], out, validation, h264::kLayoutBottomField), 0) << i;
        // The source is Y, U, V; the woven frame Y, V, U.
        const std::uint8_t* frame = source.data() + i * kFrame;
        std::vector<std::uint8_t> expected(frame, frame + kLuma);
        // V starts at 414720 + 103680 = 518400 in the source and comes first in the output.
        // Comparing with the source itself, not with a decoded copy, works only because the field
        // streams reproduce it exactly.
        expected.insert(expected.end(), frame + kLuma + kChroma, frame + kLuma + 2 * kChroma);
        expected.insert(expected.end(), frame + kLuma, frame + kLuma + kChroma);
        EXPECT_TRUE(out == expected) << "frame " << i;
    }
}

TEST(ZeltaH264Decoder, AnswersCallsThatDecodeNothing) {
    const Stream stream = testing::loadStream("cif_base");
    const std::span<const std::uint8_t> key = stream.units[0];
    const std::size_t frameBytes = 352 * 288 * 3 / 2;

    {
        SCOPED_TRACE("19 bytes: nothing decoded, the buffer untouched, the verdict from before");
        Handle handle = openedHandle();
        std::vector<std::uint8_t> out(frameBytes, 0xEE);
        int validation = -1;
        ASSERT_NE(decode(handle.get(), key, out, validation), 0);
        ASSERT_EQ(validation, 4);
        // The key unit has just filled the buffer with a picture, so the pattern must be restored
        // before the short unit can be seen to leave it alone.
        std::fill(out.begin(), out.end(), 0xEE);
        validation = -1;
        EXPECT_EQ(decode(handle.get(), stream.units[1].first(19), out, validation), 0);
        // The 4 is stored again by this call, as the variable was reset to -1.
        EXPECT_EQ(validation, 4);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<std::ptrdiff_t>(frameBytes));
    }
    {
        SCOPED_TRACE("never opened: nothing, verdict 3");
        Handle handle(zelta_h264_decoder_create());
        std::vector<std::uint8_t> out(frameBytes);
        int validation = -1;
        EXPECT_EQ(decode(handle.get(), key, out, validation), 0);
        EXPECT_EQ(validation, 3);
        validation = -1;
        // The missing open counts before the length: a short unit also gets 3 here, not an earlier
        // verdict.
        EXPECT_EQ(decode(handle.get(), key.first(10), out, validation), 0);
        EXPECT_EQ(validation, 3);
    }
    {
        SCOPED_TRACE("null handle: nothing, nothing stored");
        std::vector<std::uint8_t> out(frameBytes);
        // Not a verdict, so its survival shows that a null handle stores nothing.
        int validation = -7;
        EXPECT_EQ(decode(nullptr, key, out, validation), 0);
        EXPECT_EQ(validation, -7);
        // The other functions take a null handle too: open answers 0, flush and destroy simply
        // return.
        EXPECT_EQ(zelta_h264_decoder_open(nullptr, 352, 288), 0);
        zelta_h264_decoder_flush(nullptr);
        zelta_h264_decoder_destroy(nullptr);
    }
    {
        SCOPED_TRACE("a buffer one byte short: nothing copied, the verdict stored");
        Handle handle = openedHandle();
        auto block = std::make_unique<std::uint8_t[]>(frameBytes);
        std::memset(block.get(), 0xEE, frameBytes);
        int validation = -1;
        // The buffer really has frameBytes bytes and only the stated size is one less, so a stray
        // write of the last byte would show in the count.
        EXPECT_EQ(
            zelta_h264_decoder_decode(handle.get(), key.data(), static_cast<int>(key.size()), block.get(),
                                      static_cast<int>(frameBytes - 1), &validation, h264::kLayoutFrame),
            0);
        // The verdict shows that the unit was decoded although the call answers 0.
        EXPECT_EQ(validation, 4);
        EXPECT_EQ(std::count(block.get(), block.get() + frameBytes, 0xEE),
                  static_cast<std::ptrdiff_t>(frameBytes));
    }
    {
        SCOPED_TRACE("layout 7: nothing copied, the unit answered as consumed");
        Handle handle = openedHandle();
        std::vector<std::uint8_t> out(frameBytes, 0xEE);
        int validation = -1;
        // A nonzero answer thus does not prove that the buffer was written; the layout has to be
        // one the wrapper knows.
        EXPECT_EQ(decode(handle.get(), key, out, validation, 7), static_cast<int>(key.size()));
        EXPECT_EQ(validation, 4);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<std::ptrdiff_t>(frameBytes));
    }
}

TEST(ZeltaH264Decoder, ShowsNoPictureOfAnotherPixelFormatAndSaysSoOnce) {
    // Has to exist before the first decode, or the message would be missed.
    foundation::testing::TraceCapture capture;
    const Stream stream = testing::loadStream("cif_422");
    Handle handle = openedHandle();
    // A 4:2:2 picture takes 352 * 288 * 2 bytes, so this buffer has room to spare and lack of
    // space cannot be the reason for the refusal.
    std::vector<std::uint8_t> out(352 * 288 * 3, 0xEE);
    for (const auto unit : stream.units) {
        int validation = -1;
        EXPECT_EQ(decode(handle.get(), unit, out, validation), 0);
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<std::ptrdiff_t>(out.size()));
    std::size_t said = 0;
    // Counts over the whole stream: the message must not come again for later units.
    for (const std::string& line : capture.lines()) {
        said += line.find("pixel format yuv422p") != std::string::npos;
    }
    EXPECT_EQ(said, 1u);
}

// The bytes of an access unit before its first slice's start code.
std::size_t bytesBeforeFirstSlice(std::span<const std::uint8_t> unit) {
    // Looks for 00 00 01 followed by a NAL unit of type 1 or 5, the low five bits of the next
    // byte. A byte 0x67 gives 7, a parameter set, and is passed over; 0x65 gives 5 and ends the
    // search. For a four-byte start code the extra leading zero counts as part of what comes
    // before. Without a slice the whole size is returned.
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 &&
            ((unit[i + 3] & 0x1F) == 1 || (unit[i + 3] & 0x1F) == 5)) {
            return i;
        }
    }
    return unit.size();
}

TEST(ZeltaH264Decoder, ReportsUnmarkedStreamsAfterEveryPicture) {
    for (const char* name : {"cif_base", "cif_slices3", "d1_main", "hd_main"}) {
        SCOPED_TRACE(name);
        // The largest of the sizes is used for all four streams; the MD5s are not looked at here,
        // so the unused rest of the buffer does not matter.
        const Decoded decoded = decodeAll(name, 1920, 1080);
        for (std::size_t i = 0; i < decoded.verdicts.size(); ++i) {
            EXPECT_EQ(decoded.verdicts[i], 4) << "unit " << i;
        }
    }
    // Parameter sets alone decode no picture, and nothing has been judged yet.
    const Stream stream = testing::loadStream("cif_base");
    const std::span<const std::uint8_t> key = stream.units[0];
    const std::size_t head = bytesBeforeFirstSlice(key);
    // Units of 19 bytes are not decoded at all, so a shorter head would test the wrong thing.
    ASSERT_GE(head, 20u);
    Handle handle = openedHandle();
    std::vector<std::uint8_t> out(352 * 288 * 3 / 2);
    int validation = -1;
    EXPECT_EQ(decode(handle.get(), key.first(head), out, validation), 0);
    // The 0 is stored over the -1, so it is an answer of the call and not a leftover.
    EXPECT_EQ(validation, 0);
    // The slices decode without parameter sets of their own because the handle kept those from the
    // call before.
    EXPECT_NE(decode(handle.get(), key.subspan(head), out, validation), 0);
    EXPECT_EQ(validation, 4);
}

TEST(ZeltaH264Decoder, ReportsTheMarkersVerdictsAndLeavesThePicturesAlone) {
    const std::vector<std::string> plain = testing::ffmpegYv12Md5s("cif_noise");
    for (const char* name : {"cif_noise_m3", "cif_noise_partial", "cif_noise_tamper"}) {
        SCOPED_TRACE(name);
        const Decoded decoded = decodeAll(name, 352, 288);
        const auto sidecar = watermark::testing::loadSidecar(name);
        // Fatal, since the loop uses the sidecar's index to look up the decoded pictures.
        ASSERT_EQ(decoded.md5s.size(), sidecar.size());
        for (std::size_t i = 0; i < sidecar.size(); ++i) {
            // The sidecar has one entry per picture, while verdicts has one per call, hence the
            // detour over firstPictureCalls.
            EXPECT_EQ(decoded.verdicts[decoded.firstPictureCalls[i]], std::stoi(sidecar[i].at("verdict")))
                << "picture " << i;
        }
        if (std::string(name) == "cif_noise_m3") {
            for (const int verdict : decoded.verdicts) {
                EXPECT_EQ(verdict, 1);
            }
        }
        if (std::string(name) == "cif_noise_partial") {
            // The marked stream must give the same pixels as the plain one, both through the
            // wrapper and through FFmpeg alone.
            EXPECT_EQ(decoded.md5s, plain);
            EXPECT_EQ(testing::ffmpegYv12Md5s(name), plain);
        }
    }
}

// A unit FFmpeg refuses (parameter sets and a slice cut to its first 3 bytes) has a verdict of
// its own: 3, whatever the picture before it was judged.
TEST(ZeltaH264Decoder, JudgesAUnitFfmpegRefusesAsNotVerifiable) {
    const struct {
        const char* stream;
        int before;
    } cases[] = {{"cif_noise_tamper", 2}, {"cif_noise_m3", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const Stream stream = testing::loadStream(c.stream);
        const std::span<const std::uint8_t> key = stream.units[0];
        h264::ZeltaH264Decoder decoder;
        ASSERT_TRUE(decoder.open(352, 288));
        std::vector<std::uint8_t> out(352 * 288 * 3 / 2);
        std::size_t next = 0;
        int verdict = 0;
        // Decodes until the wanted verdict stands. The bound next + 1 keeps one unit in reserve,
        // so stream.units[next] exists afterwards and has not been decoded yet.
        while (next + 1 < stream.units.size() && verdict != c.before)
            verdict = decoder.decode(stream.units[next++], out, 0).validation;
        ASSERT_EQ(verdict, c.before);
        const std::span<const std::uint8_t> following = stream.units[next];
        const std::size_t slice = bytesBeforeFirstSlice(following);
        // Six bytes are the three of the start code and three of the slice.
        ASSERT_LE(slice + 6, following.size());
        // The parameter sets of the key unit go in front, so what FFmpeg objects to is the stump
        // of a slice behind them.
        std::vector<std::uint8_t> cut(key.begin(), key.begin() + bytesBeforeFirstSlice(key));
        cut.insert(cut.end(), following.begin() + slice, following.begin() + slice + 6);
        // A shorter unit would never reach FFmpeg, and the old verdict would stand instead of 3.
        ASSERT_GE(cut.size(), h264::ZeltaH264Decoder::kShortestUnit);
        const auto refused = decoder.decode(cut, out, 0);
        EXPECT_EQ(refused.consumed, 0);
        EXPECT_EQ(refused.validation, 3);
        // The refusal replaces the stored verdict as well, not just the one in the result.
        EXPECT_EQ(decoder.validationResult(), 3);
    }
}

// A validator that records the wrapper's calls and answers a chosen verdict.
std::vector<std::string>* recordedCalls = nullptr;
// Differs from the 4 the real validator gives for cif_base and from the 3 of an unopened decoder,
// so a 2 in a result must come from the validator below.
int forcedVerdict = 2;

// Logs into the list behind recordedCalls, because the decoder creates its validators itself and
// the test never holds one. The pointer must be set before a validator is made or called.
class RecordingValidator final : public h264::IMarkValidator {
public:
    void setDecodeMode(int nMode, int nMark) override {
        recordedCalls->push_back("mode " + std::to_string(nMode) + " " + std::to_string(nMark));
    }
    void scanAccessUnit(std::span<const std::uint8_t> bytes) override {
        recordedCalls->push_back("scan " + std::to_string(bytes.size()));
    }
    void settle() override { recordedCalls->push_back("settle"); }
    // Not logged, so the test leaves open how often the decoder asks for the verdict.
    int validationResult() const override { return forcedVerdict; }
};

// Logs its own call, which shows when the decoder replaces its validator.
std::unique_ptr<h264::IMarkValidator> makeRecordingValidator() {
    recordedCalls->push_back("new");
    return std::make_unique<RecordingValidator>();
}

TEST(ZeltaH264Decoder, CallsItsValidatorInTheDecodersOrder) {
    std::vector<std::string> calls;
    // Must come before the decoder is built, as the factory writes through this pointer.
    recordedCalls = &calls;
    const Stream stream = testing::loadStream("cif_base");
    const std::span<const std::uint8_t> key = stream.units[0];
    const std::size_t head = bytesBeforeFirstSlice(key);
    h264::ZeltaH264Decoder decoder(&makeRecordingValidator);
    std::vector<std::uint8_t> out(352 * 288 * 3 / 2);
    // Drops anything recorded during construction, so the expected list starts with the first
    // decode.
    calls.clear();

    EXPECT_EQ(decoder.decode(key, out, 0).validation, 3);  // not opened: the validator is not asked
    ASSERT_TRUE(decoder.open(352, 288));
    const auto result = decoder.decode(key.first(19), out, 0);
    // The validator's verdict is returned although the 19 bytes were not scanned, as no entry for
    // them appears in the list.
    EXPECT_EQ(result.validation, 2);
    // Split from the slices to show that a scan without a slice is not followed by settle.
    decoder.decode(key.first(head), out, 0);
    const auto picture = decoder.decode(key.subspan(head), out, 0);
    EXPECT_EQ(picture.validation, 2);
    EXPECT_EQ(picture.width, 352);
    EXPECT_EQ(picture.height, 288);
    decoder.flush();
    // Scanned and settled by the same validator as before the flush.
    decoder.decode(stream.units[1], out, 0);
    // Opening again is what brings a new validator and sets its mode anew.
    ASSERT_TRUE(decoder.open(352, 288));

    const std::vector<std::string> expected = {
        "new",
        "mode 2 0",                      // open: a fresh validator, mode 2, mark 0
        "scan " + std::to_string(head),  // parameter sets: no slice, no settle
        "scan " + std::to_string(key.size() - head),
        "settle",
        "scan " + std::to_string(stream.units[1].size()),
        "settle",  // flush changed nothing
        "new",
        "mode 2 0",
    };
    EXPECT_EQ(calls, expected);
    // The list is local to this test, so the global pointer must not outlive it.
    recordedCalls = nullptr;
}

}  // namespace
}  // namespace codec
