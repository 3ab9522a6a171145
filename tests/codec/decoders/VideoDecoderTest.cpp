/*
 * Runs the Hi3511, Dm816X and Kv780 decoders on fixture streams wrapped in each recorder's payload
 * layout, and compares the planes they hand out with ffmpeg's hashes or the raw source. A test
 * loads a stream, builds a frame with a header size and key flag, calls init, then decodeVideo,
 * which answers whether the picture may be shown and fills the planes. Other tests feed damaged
 * payloads, changed sizes, failed openings and marked pictures. Two stub validators take their
 * answer from the globals chosenVerdict and refusedUnit, so a test has to set these before it
 * decodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodecLibraries.h"
#include "codec/VideoSliceInfo.h"
#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/hi3511/Hi3511Exceptions.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "tests/support/CodecStreams.h"
#include "tests/support/RecorderPayloads.h"

namespace codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Stream;
using testing::VideoFrame;

// The returned object owns the payload, and its frame member is what the decoders take, so it has
// to stay alive through every call made with that member.
std::unique_ptr<VideoFrame> frameOf(Bytes payload, int width, int height, bool key, const char* maker,
                                    const char* chip) {
    return std::make_unique<VideoFrame>(std::move(payload), width, height, key, maker, chip);
}

// The size is the caller's claim, not something read from the planes: it must be that of the
// picture they hold, or the hash covers the wrong bytes.
std::string md5Of(const VideoPlanes& planes, int width, int height) {
    return testing::planesMd5(planes.y, planes.u, planes.v, width, height);
}

// A fixture's name and the size put into its frame headers, which is also the size its planes are
// hashed at.
struct Size {
    const char* name;
    int width;
    int height;
};

// ---- Hi3511 ----

TEST(VideoSliceInfo, KeepsTheCountAsSentAndAtMost256Sizes) {
    Bytes table = {0x2C, 0x01, 0, 0};  // 300 sizes
    // Each size is its own index, written low byte first, so sizes()[255] being 255 shows both the
    // order and the byte order of what was kept.
    for (std::uint32_t i = 0; i < 300; ++i) {
        table.insert(table.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0});
    }
    VideoSliceInfo info;
    ASSERT_TRUE(info.readFrom(table));
    EXPECT_EQ(info.count(), 300u);
    // The table's length follows the count as sent: 4 + 300 * 4 = 1204 bytes. Taking it from the
    // 256 sizes kept would give 1028 and put the start of the video data inside the table.
    EXPECT_EQ(info.size(), 1204u);
    ASSERT_EQ(info.sizes().size(), 256u);
    EXPECT_EQ(info.sizes()[255], 255u);

    // The count is the largest 32 bits can hold, followed by one whole size (7) and one stray
    // byte, which is too little for a second.
    const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 9};
    ASSERT_TRUE(info.readFrom(huge));
    // 4 + 4 * 0xFFFFFFFF is 2^34, which needs 64 bits; in 32 bits it would come out as 0 and the
    // table would seem to take no room.
    EXPECT_EQ(info.size(), 4 + 4 * std::uint64_t{0xFFFFFFFF});
    EXPECT_EQ(info.sizes().size(), 1u);  // only as far as the bytes reach
    // Three bytes cannot hold the four-byte count.
    EXPECT_FALSE(info.readFrom(Bytes{1, 0, 0}));
}

TEST(Hi3511VideoDecoder, GivesFfmpegsPicturesFromSliceTablePayloads) {
    const Size cases[] = {
        {"cif_base", 352, 288}, {"cif_slices3", 352, 288}, {"d1_mbaff", 720, 576}, {"d1_noise", 720, 576}};
    for (const Size& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = testing::loadStream(c.name);
        const std::vector<std::string> expected = testing::ffmpegYv12Md5s(c.name);
        // Unit i is compared with picture i below, which holds only if each access unit gives
        // exactly one picture.
        ASSERT_EQ(stream.units.size(), expected.size());
        Hi3511VideoDecoder decoder;
        decoder.init();
        for (std::size_t i = 0; i < stream.units.size(); ++i) {
            const auto frame = frameOf(testing::hi3511Payload(stream.units[i]), c.width, c.height,
                                       testing::isKeyUnit(stream.units[i]), "HiSi", "3511");
            // Fresh for every frame, so that planes left by the previous picture cannot pass for
            // this one's.
            VideoPlanes planes;
            ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {})) << "unit " << i;
            EXPECT_EQ(md5Of(planes, c.width, c.height), expected[i]) << "unit " << i;
        }
        decoder.cleanup();
    }
}

// The second picture is larger than the piece scan covers in one go. Were its capped part decoded
// separately, the piece count would come out above 5.
TEST(Hi3511VideoDecoder, FeedsAPictureOver512KiBAsOnePiece) {
    const Stream stream = testing::loadStream("d1_noise");
    // Guards the fixture: with a smaller second picture the test would pass without reaching the
    // cap.
    ASSERT_GT(stream.units[1].size(), 0x80000u);
    Hi3511VideoDecoder decoder;
    decoder.init();
    for (std::size_t i = 0; i < 2; ++i) {
        const auto frame = frameOf(testing::hi3511Payload(stream.units[i]), 720, 576, i == 0, "HiSi", "3511");
        VideoPlanes planes;
        ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {}));
    }
    // SPS, PPS, SEI and the key picture, then the second picture in one piece.
    EXPECT_EQ(decoder.piecesDecoded(), 5u);
}

TEST(Hi3511VideoDecoder, DecodesNothingWhenTheTableLeavesNoData) {
    const Stream stream = testing::loadStream("cif_base");
    Hi3511VideoDecoder decoder;
    decoder.init();
    // The first payload's table takes 4 + 2 * 4 = 12 bytes, which is all of it. The second has a
    // count of 0 and leaves 4 bytes, too few for a piece. The counts 0x3FFFFFFF and 0x40000000
    // give tables of 2^32 and 2^32 + 4 bytes. In 32 bits these would wrap to 0 and 4, and the
    // latter would expose the start code and slice bytes behind the count as video data.
    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"only the table", {2, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0}},
        {"the table and 4 bytes", {0, 0, 0, 0, 0, 0, 1, 0x65}},
        {"a count far past the data", {0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}},
        {"a count whose table size overflows 32 bits", {0, 0, 0, 0x40, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}},
        {"fewer bytes than a count", {1, 0}},
        {"nothing", {}},
    };
    // One decoder takes all the payloads in turn, so the piece count of 0 holds for everything fed
    // so far, not just for the current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = frameOf(c.payload, 352, 288, true, "HiSi", "3511");
        VideoPlanes planes;
        EXPECT_FALSE(decoder.decodeVideo(frame->frame, true, planes, {}));
        EXPECT_EQ(decoder.piecesDecoded(), 0u);
    }
    // The decoder still works.
    const auto frame = frameOf(testing::hi3511Payload(stream.units[0]), 352, 288, true, "HiSi", "3511");
    VideoPlanes planes;
    EXPECT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {}));
}

TEST(Hi3511VideoDecoder, StartsAfreshWhenTheSizeChanges) {
    const Stream cif = testing::loadStream("cif_base");
    const Stream d1 = testing::loadStream("d1_main");
    Hi3511VideoDecoder decoder;
    decoder.init();
    VideoPlanes planes;
    // Three units give the first decoder a higher piece count than the single key unit of the next
    // stream, which is what makes the comparison further down tell a restart from a continuation.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto frame = frameOf(testing::hi3511Payload(cif.units[i]), 352, 288, i == 0, "HiSi", "3511");
        ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {}));
    }
    const std::uint64_t cifPieces = decoder.piecesDecoded();
    const auto frame = frameOf(testing::hi3511Payload(d1.units[0]), 720, 576, true, "HiSi", "3511");
    ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {}));
    EXPECT_LT(decoder.piecesDecoded(), cifPieces);  // counted anew by a new decoder
    EXPECT_EQ(decoder.width(), 720);
    EXPECT_EQ(md5Of(planes, 720, 576), testing::ffmpegYv12Md5s("d1_main")[0]);

    // keepOnKeyFrame false starts afresh on every key frame of the same size too.
    const auto again = frameOf(testing::hi3511Payload(d1.units[0]), 720, 576, true, "HiSi", "3511");
    // The same unit went in just before at the same size, so a decoder that had been kept would
    // now stand at 8 pieces instead of 4.
    ASSERT_TRUE(decoder.decodeVideo(again->frame, false, planes, {}));
    EXPECT_EQ(decoder.piecesDecoded(), 4u);  // SPS, PPS, SEI, picture
}

// After cleanup the width is 0, which no real header matches, so the next frame counts as a change
// of size. A second init is not needed.
TEST(Hi3511VideoDecoder, CleanupForgetsTheSizeSoTheNextFrameCreatesTheDecoder) {
    const Stream stream = testing::loadStream("cif_base");
    Hi3511VideoDecoder decoder;
    decoder.init();
    decoder.cleanup();
    EXPECT_FALSE(decoder.hasDecoder());
    EXPECT_EQ(decoder.width(), 0);
    const auto frame = frameOf(testing::hi3511Payload(stream.units[0]), 352, 288, true, "HiSi", "3511");
    VideoPlanes planes;
    EXPECT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {}));
    EXPECT_TRUE(decoder.hasDecoder());
}

// An SEI user_data_unregistered unit (UUID without zero bytes, then text) followed by unit.
Bytes withUserData(std::span<const std::uint8_t> unit, const std::string& text) {
    // 0x06 is the SEI header and 0x05 the payload type for unregistered user data. The length is a
    // single byte covering the 16 UUID bytes and the text, 31 for a text of 15 characters. It must
    // stay below 255, which would announce a further length byte, so text can have at most 238
    // characters. No emulation prevention bytes are added, so the text must not bring in runs of
    // zeros.
    Bytes sei = {0, 0, 0, 1, 0x06, 0x05, static_cast<std::uint8_t>(16 + text.size())};
    for (std::uint8_t i = 0; i < 16; ++i) {
        sei.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    sei.insert(sei.end(), text.begin(), text.end());
    // The stop bit and its alignment zeros, which close the SEI unit before the next start code.
    sei.push_back(0x80);
    sei.insert(sei.end(), unit.begin(), unit.end());
    return sei;
}

// A text passes when it equals one of the two identity texts or is the beginning of one; one
// character more than the longer text fails, and so does a frame without user data. Each case uses
// a new decoder, so no earlier match can carry over.
TEST(Hi3511VideoDecoder, VerifiesTheIdentityTextInTheUserData) {
    const Stream stream = testing::loadStream("cif_base");
    const struct {
        const char* name;
        std::string text;  // empty: no SEI of ours
        bool verified;
    } cases[] = {
        {"the 15-character text", "TORVO-H3511-REC", true},
        {"the 16-character text", "TORVO-H3511-REC2", true},
        {"the start of a text", "TORVO-H35", true},
        {"another text", "TORVO-H3511-XYZ", false},
        {"longer than both texts", "TORVO-H3511-REC2+", false},
        {"no user data", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hi3511VideoDecoder decoder;
        decoder.init();
        VideoPlanes planes;
        // The key picture goes in first because the unit under test is the stream's second one, a
        // picture that builds on it.
        const auto key = frameOf(testing::hi3511Payload(stream.units[0]), 352, 288, true, "HiSi", "3511");
        ASSERT_TRUE(decoder.decodeVideo(key->frame, true, planes, {}));
        const Bytes unit = c.text.empty() ? Bytes(stream.units[1].begin(), stream.units[1].end())
                                          : withUserData(stream.units[1], c.text);
        const auto frame = frameOf(testing::hi3511Payload(unit), 352, 288, false, "HiSi", "3511");
        // verify takes the frame in place of decodeVideo; the second unit is not decoded
        // beforehand.
        EXPECT_EQ(decoder.verify(frame->frame, {}), c.verified);
    }
}

// ---- Dm816X ----

TEST(Dm816XVideoDecoder, GivesFfmpegsPictures) {
    const Size cases[] = {{"cif_base", 352, 288}, {"d1_main", 720, 576}, {"hd_main", 1920, 1080}};
    for (const Size& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = testing::loadStream(c.name);
        const std::vector<std::string> expected = testing::ffmpegYv12Md5s(c.name);
        Dm816XVideoDecoder decoder;
        decoder.init();
        for (std::size_t i = 0; i < stream.units.size(); ++i) {
            const auto frame = frameOf(testing::dm816XPayload(stream.units[i]), c.width, c.height,
                                       testing::isKeyUnit(stream.units[i]), "T.I.", "816x");
            VideoPlanes planes;
            ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {})) << "unit " << i;
            EXPECT_EQ(md5Of(planes, c.width, c.height), expected[i]) << "unit " << i;
        }
        // The frame has no payload, so the answer of verify cannot come from its bytes, only from
        // what the decoder took in before.
        const auto empty = frameOf({}, c.width, c.height, false, "T.I.", "816x");
        EXPECT_TRUE(decoder.verify(empty->frame, {}));
        // One packed picture per decoder, made for the first frame's size.
        EXPECT_EQ(decoder.pictureBytes(), static_cast<std::size_t>(c.width * c.height * 3 / 2));
    }
}

// Answers a chosen verdict whatever the stream.
int chosenVerdict = 2;
// The three hooks that would take in the stream do nothing, so the outcome of a decode depends on
// chosenVerdict alone.
class ChosenVerdict final : public h264::IMarkValidator {
public:
    void setDecodeMode(int, int) override {}
    void scanAccessUnit(std::span<const std::uint8_t>) override {}
    void settle() override {}
    // Reads the global on every call, so a change also reaches validators that already exist.
    int validationResult() const override { return chosenVerdict; }
};
// The decoders take a plain function as the maker, which cannot carry a verdict with it; that is
// why the verdict is a global.
std::unique_ptr<h264::IMarkValidator> makeChosenVerdict() {
    return std::make_unique<ChosenVerdict>();
}

// The verdict decides only the return value. The planes are filled with the right picture for all
// five verdicts, so a caller has to go by the answer and not by whether planes.y is set.
TEST(Dm816XVideoDecoder, ShowsAPictureOnlyForTheVerdictsOneAndFour) {
    const Stream stream = testing::loadStream("cif_base");
    const std::string firstPicture = testing::ffmpegYv12Md5s("cif_base")[0];
    for (const int verdict : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(verdict);
        chosenVerdict = verdict;
        Dm816XVideoDecoder decoder(&makeChosenVerdict);
        decoder.init();
        const auto frame = frameOf(testing::dm816XPayload(stream.units[0]), 352, 288, true, "T.I.", "816x");
        VideoPlanes planes;
        EXPECT_EQ(decoder.decodeVideo(frame->frame, true, planes, {}), verdict == 1 || verdict == 4);
        // Stops here on null, because the hash below reads through the pointer.
        ASSERT_NE(planes.y, nullptr);
        EXPECT_EQ(md5Of(planes, 352, 288), firstPicture);
    }
}

TEST(Dm816XVideoDecoder, HasNoPictureBeforeItsFirstOneAndKeepsItsLastAfter) {
    const Stream stream = testing::loadStream("cif_base");
    const std::vector<std::string> expected = testing::ffmpegYv12Md5s("cif_base");
    const std::span<const std::uint8_t> key = stream.units[0];
    Dm816XVideoDecoder decoder;
    decoder.init();
    VideoPlanes planes;
    // Parameter sets only: no picture since the reset.
    const auto head = frameOf(Bytes(key.begin(), key.begin() + 40), 352, 288, true, "T.I.", "816x");
    EXPECT_FALSE(decoder.decodeVideo(head->frame, true, planes, {}));
    const auto picture = frameOf(testing::dm816XPayload(key), 352, 288, true, "T.I.", "816x");
    ASSERT_TRUE(decoder.decodeVideo(picture->frame, true, planes, {}));
    // A unit too short to decode: answered by the verdict, with the last picture.
    const auto shortUnit = frameOf(Bytes(19, 0), 352, 288, false, "T.I.", "816x");
    // New planes, so the picture found in them must have been handed out by this call and not left
    // over from the one before.
    VideoPlanes again;
    EXPECT_TRUE(decoder.decodeVideo(shortUnit->frame, true, again, {}));
    EXPECT_EQ(md5Of(again, 352, 288), expected[0]);
}

// ---- Kv780 ----

std::unique_ptr<VideoFrame> kv780Frame(Bytes payload, int width, int height, bool key) {
    // Adds the maker and chip texts that every Kv780 frame here carries.
    return frameOf(std::move(payload), width, height, key, "ZELT", "K780");
}

// Top and bottom streams hold the alternate lines of each frame, and the decoder has to interleave
// them again. The result is compared byte for byte with the raw source, so a swapped field or a
// line out of place fails.
TEST(Kv780VideoDecoder, WeavesFieldPairsBackIntoTheSourceFrames) {
    const Stream top = testing::loadStream("d1_top");
    const Stream bottom = testing::loadStream("d1_bottom");
    const Bytes source = testing::readBytes(testing::fixturePath("d1_src", ".yuv"));
    // The source file has its frames back to back, each as luma, then U, then V at a quarter of
    // the luma size: 414,720 + 103,680 + 103,680 = 622,080 bytes. Frame i therefore starts at i *
    // kFrame.
    constexpr std::size_t kFrame = 720 * 576 * 3 / 2;
    constexpr std::size_t kLuma = 720 * 576;
    Kv780VideoDecoder decoder;
    decoder.init();
    for (std::size_t i = 0; i < top.units.size(); ++i) {
        const auto frame =
            kv780Frame(testing::kv780FieldPair(top.units[i], bottom.units[i]), 720, 576, i == 0);
        VideoPlanes planes;
        ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {})) << i;
        const std::uint8_t* expected = source.data() + i * kFrame;
        EXPECT_EQ(std::memcmp(planes.y, expected, kLuma), 0) << i;
        EXPECT_EQ(std::memcmp(planes.u, expected + kLuma, kLuma / 4), 0) << i;
        EXPECT_EQ(std::memcmp(planes.v, expected + kLuma + kLuma / 4, kLuma / 4), 0) << i;
    }
    // One packed field picture and one woven frame.
    EXPECT_EQ(decoder.pictureBytes(), kFrame + kFrame);
}

TEST(Kv780VideoDecoder, DecodesSinglePicturesWithTheSelectedDecoder) {
    const Stream stream = testing::loadStream("cif_base");
    const std::vector<std::string> expected = testing::ffmpegYv12Md5s("cif_base");
    for (const int select : {0, 1}) {
        // None of these three field kinds makes the payload a pair. With either decoder select,
        // the same units must give the same pictures, so all six combinations share one list of
        // hashes.
        for (const std::uint32_t fieldBits : {0u, 1u, 3u}) {
            SCOPED_TRACE("select " + std::to_string(select) + ", field kind " + std::to_string(fieldBits));
            Kv780VideoDecoder decoder;
            decoder.init();
            for (std::size_t i = 0; i < 5; ++i) {
                // A header holding 00 00 00 01 65 in the words the decoder does not read.
                const testing::Kv780Chunk chunk{static_cast<int>(fieldBits), select, 0, 0x00000001u,
                                                0x65888400u};
                const auto frame =
                    kv780Frame(testing::kv780Payload(stream.units[i], chunk), 352, 288, i == 0);
                VideoPlanes planes;
                // The bytes in the unread header words look like a start code and an IDR slice
                // header. Video data taken from the start of the chunk, instead of from behind its
                // header, would begin with a false unit.
                ASSERT_TRUE(decoder.decodeVideo(frame->frame, true, planes, {})) << i;
                EXPECT_EQ(md5Of(planes, 352, 288), expected[i]) << i;
            }
        }
    }
}

// n counts four-byte words, and the length is rounded up to a multiple of 16: n = 5 is 20 bytes
// and gives 32, n = 0xFFFF is 262,140 and gives 262,144.
TEST(Kv780VideoDecoder, ReadsChunkLengths) {
    kv780::ChunkHeader header;
    header.setN(5);
    EXPECT_EQ(header.chunkLength(), 32u);
    header.setN(0xFFFF);
    EXPECT_EQ(header.chunkLength(), 0x10000u * 4);
    // Twenty bytes are one header of five words, stored high byte first. w2 fills bytes 8 to 11,
    // so a mark of 5 in bits 12..14 is 0x5000 and shows up as 0x50 in byte 10, while the low eight
    // bits land in byte 11.
    Bytes bytes(20);
    header.setFieldKind(2);
    header.setDecoderSelect(1);
    header.setMarkParameter(5);
    header.write(std::span(bytes).first<20>());
    EXPECT_EQ(bytes[5], 0xFF);  // n in bits 8..23 of w1
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[10], 0x50);  // the mark in bits 12..14 of w2
    EXPECT_EQ(bytes[11], 0x11);  // bit 0 (kind 2) and bit 4 (select)
    // Reading the written bytes back shows that write and read agree on where each field lies.
    const kv780::ChunkHeader read =
        kv780::ChunkHeader::read(std::span<const std::uint8_t>(bytes).first<20>());
    EXPECT_EQ(read.fieldKind(), 2);
    EXPECT_EQ(read.decoderSelect(), 1);
    EXPECT_EQ(read.markParameter(), 5);
}

// Changes the length of the chunk that starts at chunkAt and leaves the other header fields as
// they were, since the header is read, altered and written back. The payload is taken by value, so
// the caller's pair stays intact, and it needs 20 bytes from chunkAt on.
Bytes withChunkN(Bytes payload, std::size_t chunkAt, std::uint32_t n) {
    kv780::ChunkHeader header =
        kv780::ChunkHeader::read(std::span<const std::uint8_t>(payload).subspan(chunkAt).first<20>());
    header.setN(n);
    header.write(std::span(payload).subspan(chunkAt).first<20>());
    return payload;
}

TEST(Kv780VideoDecoder, RefusesChunkLengthsOutsideThePayload) {
    // Small chunks, so that every length the header can hold is tried.
    const Stream stream = testing::loadStream("cif_base");
    const Bytes pair = testing::kv780FieldPair(stream.units[1], stream.units[2]);
    // Where the second chunk starts: header plus unit, rounded up to 16 as chunkLength does. A
    // unit of 1000 bytes gives (1020 + 15) / 16 * 16 = 1024.
    const std::size_t firstLength = (20 + stream.units[1].size() + 15) / 16 * 16;
    // The n with which the second chunk ends exactly at the payload's end. Adding 4 to it makes
    // the chunk 16 bytes too long.
    const std::uint32_t secondN = static_cast<std::uint32_t>((pair.size() - firstLength) / 4);
    // The lengths sit close to the limits. n = 4 gives 16 bytes and n = 3 rounds up to 16, both
    // short of the 20-byte header. A first chunk of the payload's size less 16 leaves 16 bytes,
    // again too few for the second header. n = 0xFFFF asks for 262,144 bytes, more than the pair
    // has. The last payload lacks one byte of a header.
    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"first chunk shorter than its header", withChunkN(pair, 0, 4)},
        {"first chunk of length 0", withChunkN(pair, 0, 0)},
        {"first chunk leaving no room for the second header",
         withChunkN(pair, 0, static_cast<std::uint32_t>((pair.size() - 16) / 4))},
        {"first chunk past the payload", withChunkN(pair, 0, 0xFFFF)},
        {"second chunk past the payload", withChunkN(pair, firstLength, secondN + 4)},
        {"second chunk of length 0", withChunkN(pair, firstLength, 0)},
        {"second chunk shorter than its header", withChunkN(pair, firstLength, 3)},
        {"second chunk at most", withChunkN(pair, firstLength, 0xFFFF)},
        {"a payload shorter than a header", Bytes(pair.begin(), pair.begin() + 19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder per case, so that no refusal can be due to the state an earlier payload
        // left.
        Kv780VideoDecoder decoder;
        decoder.init();
        // Exactly the payload's bytes on the heap, so that ASan sees any read past them.
        const auto frame = kv780Frame(c.payload, 720, 576, true);
        VideoPlanes planes;
        EXPECT_FALSE(decoder.decodeVideo(frame->frame, true, planes, {}));
    }
}

TEST(Kv780VideoDecoder, ShowsAFieldPairOnlyWhenBothVerdictsAllowIt) {
    const Stream top = testing::loadStream("d1_top");
    const Stream bottom = testing::loadStream("d1_bottom");
    const Bytes pair = testing::kv780FieldPair(top.units[0], bottom.units[0]);
    for (const int verdict : {1, 2, 3, 4}) {
        SCOPED_TRACE(verdict);
        // Applies to both fields alike, since every stub validator reads this one value. Different
        // verdicts for the two fields need the other stub, further down.
        chosenVerdict = verdict;
        Kv780VideoDecoder decoder(&makeChosenVerdict);
        decoder.init();
        const auto frame = kv780Frame(pair, 720, 576, true);
        VideoPlanes planes;
        EXPECT_EQ(decoder.decodeVideo(frame->frame, true, planes, {}), verdict == 1 || verdict == 4);
        // As with Dm816X, planes are handed out even when the answer is not to show them.
        EXPECT_NE(planes.y, nullptr);
    }
}

// Judges by the bytes it is given: the unit held in `refusedUnit` (with the chunk's padding
// after it) gets 2, any other 1.
std::vector<std::uint8_t> refusedUnit;
// The verdict is about the unit scanned last: each scan overwrites _refused. If one instance
// serves both fields, its verdict has to be taken after each scan, or a refusal of the first field
// is lost.
class RefusesOneUnit final : public h264::IMarkValidator {
public:
    void setDecodeMode(int, int) override {}
    void scanAccessUnit(std::span<const std::uint8_t> unit) override {
        // An empty refusedUnit refuses nothing; without that test the comparison of an empty range
        // would hold for every unit. The size test keeps std::equal from reading past a shorter
        // unit. Only the beginning is compared, because the chunk's padding follows the unit.
        _refused = !refusedUnit.empty() && unit.size() >= refusedUnit.size() &&
                   std::equal(refusedUnit.begin(), refusedUnit.end(), unit.begin());
    }
    void settle() override {}
    int validationResult() const override { return _refused ? 2 : 1; }

private:
    bool _refused = false;
};
// Each call gives a new validator with its own _refused, but all of them look at the same
// refusedUnit.
std::unique_ptr<h264::IMarkValidator> makeRefusesOneUnit() {
    return std::make_unique<RefusesOneUnit>();
}

// Each field has its own verdict: a pair is shown only when both pass, whichever field fails.
TEST(Kv780VideoDecoder, ShowsAFieldPairOnlyWhenEachFieldsVerdictAllowsIt) {
    const Stream top = testing::loadStream("d1_top");
    const Stream bottom = testing::loadStream("d1_bottom");
    const Bytes pair = testing::kv780FieldPair(top.units[0], bottom.units[0]);
    // The refused spans point into top and bottom, which live to the end of the test. An empty
    // span stands for refusing neither field.
    const struct {
        const char* name;
        std::span<const std::uint8_t> refused;
        bool shown;
    } cases[] = {
        {"neither field fails", {}, true},
        {"only the first field fails", top.units[0], false},
        {"only the second field fails", bottom.units[0], false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the decode, since the validators compare against it while they scan.
        refusedUnit.assign(c.refused.begin(), c.refused.end());
        Kv780VideoDecoder decoder(&makeRefusesOneUnit);
        decoder.init();
        const auto frame = kv780Frame(pair, 720, 576, true);
        VideoPlanes planes;
        EXPECT_EQ(decoder.decodeVideo(frame->frame, true, planes, {}), c.shown);
    }
}

// A picture buffer and a field pair take the same buffer: whatever a call answers, the planes it
// hands out hold its picture at the header's size, never bytes of an earlier buffer. Every
// plane handed out is read whole, so that ASan sees a stale one.
TEST(Kv780VideoDecoder, PlanesNeverOutliveThePictureTheyShow) {
    const Stream cif = testing::loadStream("cif_base");
    const Stream d1 = testing::loadStream("d1_main");
    const Stream top = testing::loadStream("d1_top");
    const Stream bottom = testing::loadStream("d1_bottom");
    const std::string cifPicture = testing::ffmpegYv12Md5s("cif_base")[0];
    const std::string d1Picture = testing::ffmpegYv12Md5s("d1_main")[0];
    // One call in a sequence on the same decoder. An empty md5 on a shown step means that no hash
    // is at hand to compare with, as for the woven pairs.
    struct Step {
        Bytes payload;
        int width;
        int height;
        bool shown;
        std::string md5;  // of the planes when shown
    };
    const Bytes cifSingle = testing::kv780Payload(cif.units[0]);
    const Bytes d1Single = testing::kv780Payload(d1.units[0]);
    const Bytes d1Pair = testing::kv780FieldPair(top.units[0], bottom.units[0]);
    // The fields of d1Pair are 720x288 each, so they fit only a 720x576 header: they are too large
    // for 352x288, and twice 288 lines is 576, not 577. The mixed pairs try a CIF field in either
    // position. A CIF picture under a 720x576 header would leave most of the buffer with the
    // earlier pair's bytes, and is refused as well.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a single picture, then a pair of larger fields",
         {{cifSingle, 352, 288, true, cifPicture}, {d1Pair, 352, 288, false, {}}}},
        {"a single picture, then a pair of fields of two sizes",
         {{d1Single, 720, 576, true, d1Picture},
          {testing::kv780FieldPair(top.units[0], cif.units[0]), 720, 576, false, {}},
          {testing::kv780FieldPair(cif.units[0], bottom.units[0]), 720, 576, false, {}}}},
        {"a pair, then a smaller single picture",
         {{d1Pair, 720, 576, true, {}}, {cifSingle, 720, 576, false, {}}}},
        {"a pair of half-height fields in a header of an odd height", {{d1Pair, 720, 577, false, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives through all steps of a case, as the point is what an earlier step leaves in its
        // buffers.
        Kv780VideoDecoder decoder;
        decoder.init();
        // Counts the steps expected to fail, to be matched with the decoder's own counter at the
        // end: each failure has to be counted once.
        std::uint64_t refused = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const auto frame = kv780Frame(step.payload, step.width, step.height, true);
            VideoPlanes planes;
            EXPECT_EQ(decoder.decodeVideo(frame->frame, true, planes, {}), step.shown) << i;
            refused += step.shown ? 0 : 1;
            if (planes.y != nullptr) {
                // Computed for refused steps too, although the result is then not compared: the
                // reading itself is the check.
                const std::string md5 = md5Of(planes, step.width, step.height);
                if (step.shown && !step.md5.empty()) {
                    EXPECT_EQ(md5, step.md5) << i;
                }
            }
        }
        EXPECT_EQ(decoder.refusedFrames(), refused);
    }
}

// Fails every opening.
class UnopenableKv780 final : public Kv780VideoDecoder {
protected:
    // Replaces only the opening step; creating, resetting and decoding stay those of the base
    // class, so the exception comes from its real code.
    bool openDecoder(h264::ZeltaH264Decoder&, int, int) override { return false; }
};

TEST(Kv780VideoDecoder, ThrowsWhenADecoderDoesNotOpenAndDecodesNothingAfter) {
    const Stream stream = testing::loadStream("cif_base");
    UnopenableKv780 decoder;
    decoder.init();
    const auto frame = kv780Frame(testing::kv780Payload(stream.units[0]), 352, 288, true);
    VideoPlanes planes;
    try {
        decoder.decodeVideo(frame->frame, true, planes, {});
        // Reached only when decodeVideo returns normally. Without it, a decoder that ignored the
        // failed opening would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const foundation::Exception& exception) {
        EXPECT_STREQ(exception.getName(), "Exception");
        EXPECT_STREQ(exception.getMessage(), "Video decoder open failed.");
        EXPECT_EQ(exception.getCode(), 0);
        // Searched for the name rather than compared whole, so the text may hold more than the
        // name.
        EXPECT_NE(std::string(exception.getFunction()).find("Kv780VideoDecoder::reset"), std::string::npos);
    }
    // The size is kept, so the next frame is not opened again and decodes nothing.
    EXPECT_EQ(decoder.width(), 352);
    const auto next = kv780Frame(testing::kv780Payload(stream.units[1]), 352, 288, false);
    // The frame is answered with false, not with a second exception: the failure is reported once
    // for this size.
    EXPECT_FALSE(decoder.decodeVideo(next->frame, true, planes, {}));
}

// A key frame is verified only when two checks agree: the validator's verdict and the mark
// detector. The first two cases run the real validator. The other two put in a stub that accepts,
// which leaves the decision to the detector, and the results stay the same.
TEST(Kv780VideoDecoder, VerifiesTheMarkOfAKeyFrame) {
    initCodecLibraries();
    const struct {
        const char* name;
        h264::MarkValidatorMaker validator;
        bool verified;
    } cases[] = {
        {"cif_noise_m3", &h264::makeMarkValidator, true},
        {"cif_noise_tamper", &h264::makeMarkValidator, false},
        // Shown by a validator that accepts it, the tampered picture still fails the detector.
        {"cif_noise_tamper", &makeChosenVerdict, false},
        {"cif_noise_m3", &makeChosenVerdict, true},
    };
    // Set once for all cases, since only the stub reads it. 4 is one of the two verdicts that let
    // a picture through.
    chosenVerdict = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = testing::loadStream(c.name);
        Kv780VideoDecoder decoder(c.validator);
        decoder.init();
        const auto frame =
            kv780Frame(testing::kv780Payload(stream.units[0], {.markParameter = 3}), 352, 288, true);
        // Called on a new decoder without a decodeVideo before it, so verify has to process the
        // key frame itself.
        EXPECT_EQ(decoder.verify(frame->frame, {}), c.verified);
    }
    // Pairs with the init at the top. The loop uses EXPECT, so a mismatch does not leave the test
    // before this call.
    cleanupCodecLibraries();
}

}  // namespace
}  // namespace codec
