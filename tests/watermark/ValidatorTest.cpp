#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TraceCapture.h"
#include "tests/watermark/WatermarkFixtures.h"
#include "tools/h264kit/AvcodecDecoder.h"
#include "tools/h264kit/BitWriter.h"
#include "tools/h264mark/SecondPictureSet.h"
#include "watermark/H264MarkValidator.h"

// The validator beside libavcodec, driven in the decoder wrapper's order, on the marker's
// streams; and the mark parameter's byte cases.
namespace watermark {
namespace {

using testing::loadSidecar;
using testing::loadStream;

// The verdict after each access unit of a fixture; pictures: how many the decoder put out.
std::vector<int> verdicts(const std::string& name, int* pictures = nullptr) {
    const testing::Stream stream = loadStream(name);
    h264kit::AvcodecDecoder decoder;
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    std::vector<int> result;
    for (const auto unit : stream.units) {
        result.push_back(h264kit::decodeWithValidation(decoder, validator, unit));
    }
    if (pictures != nullptr) {
        decoder.drain();
        *pictures = decoder.picturesOut();
    }
    return result;
}

std::vector<int> sidecarVerdicts(const std::string& name) {
    std::vector<int> result;
    for (const auto& row : loadSidecar(name)) {
        result.push_back(std::stoi(row.at("verdict")));
    }
    return result;
}

std::vector<int> repeated(int verdict, std::size_t count) {
    return std::vector<int>(count, verdict);
}

TEST(ValidatorBesideDecoder, UnmarkedStreamsAreAcceptedUnchecked) {
    for (const char* name : {"wm-base1", "wm-base4", "wm-high", "wm-cabac", "wm-mbaff"}) {
        const std::vector<int> result = verdicts(name);
        EXPECT_EQ(result, repeated(kValidationUnmarked, result.size())) << name;
    }
}

TEST(ValidatorBesideDecoder, MarkedStreamsAreValidPictureByPicture) {
    for (const char* name : {"wm-base1-m3", "wm-base4-m3", "wm-ref3-m3", "wm-high-m3", "wm-high-b-m3",
                             "wm-still-m3", "wm-nodeblock-m3"}) {
        const std::vector<int> result = verdicts(name);
        ASSERT_FALSE(result.empty()) << name;
        EXPECT_EQ(result, repeated(kValidationValid, result.size())) << name;
        EXPECT_EQ(result, sidecarVerdicts(name)) << name;
    }
}

TEST(ValidatorBesideDecoder, ATamperedPictureAloneReportsAMismatch) {
    // wm-base1-tamper: pictures 0 (I) and 2 (P); wm-base4-tamper: pictures 0 and 1, in their
    // second slice, so the slices after it must not wipe the mismatch out.
    for (const auto& [name, tampered] :
         {std::pair<const char*, std::vector<int>>{"wm-base1-tamper", {0, 2}}, {"wm-base4-tamper", {0, 1}}}) {
        const std::vector<int> result = verdicts(name);
        for (std::size_t picture = 0; picture < result.size(); ++picture) {
            const bool isTampered =
                std::count(tampered.begin(), tampered.end(), static_cast<int>(picture)) != 0;
            EXPECT_EQ(result[picture], isTampered ? kValidationMismatch : kValidationValid)
                << name << " " << picture;
        }
        EXPECT_EQ(result, sidecarVerdicts(name)) << name;
    }
}

TEST(ValidatorBesideDecoder, PicturesLeftUnmarkedFollowTheSidecar) {
    const auto rows = loadSidecar("wm-base1-partial");
    const std::vector<int> result = verdicts("wm-base1-partial");
    ASSERT_EQ(result.size(), rows.size());
    for (std::size_t picture = 0; picture < rows.size(); ++picture) {
        const bool leftAlone = rows[picture].at("left_alone") == "1";
        const bool wrongSign = rows[picture].at("validator_mismatch") == "1";
        EXPECT_EQ(result[picture], wrongSign ? kValidationMismatch : kValidationValid) << picture;
        if (!leftAlone) {
            EXPECT_EQ(result[picture], kValidationValid) << picture;
        }
    }
}

TEST(ValidatorBesideDecoder, ADroppedSliceLeavesMarksMissingWhileTheDecoderConceals) {
    const testing::Stream stream = loadStream("wm-base4-drop");
    h264kit::AvcodecDecoder decoder;
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    std::vector<int> result;
    for (const auto unit : stream.units) {
        validator.scanAccessUnit(unit);
        const auto outcome = decoder.decode(unit);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(outcome.pictures, 1);
        validator.settle();
        result.push_back(validator.validationResult());
    }
    std::vector<int> expected = repeated(kValidationValid, result.size());
    expected[1] = expected[5] = kValidationMarksMissing;
    EXPECT_EQ(result, expected);
}

TEST(ValidatorBesideDecoder, AParameterOfZeroMidStreamMakesTheRestUnmarked) {
    std::vector<int> expected = repeated(kValidationValid, 5);
    const std::vector<int> unmarked = repeated(kValidationUnmarked, 5);
    expected.insert(expected.end(), unmarked.begin(), unmarked.end());
    EXPECT_EQ(verdicts("wm-base1-stop"), expected);
}

// Picture 1 carries a type-25 unit between its slices 1 and 2: slices 0 and 1 are marked with
// parameter 3, slices 2 and 3 with 5. Each slice is judged by the parameter it was marked with.
TEST(ValidatorBesideDecoder, AParameterBetweenSlicesGovernsTheSlicesAfterIt) {
    const std::vector<int> result = verdicts("wm-base4-switch");
    EXPECT_EQ(result, repeated(kValidationValid, result.size()));
    const testing::Stream stream = loadStream("wm-base4-switch");
    const auto types = h264kit::nalTypes(stream.units[1]);
    EXPECT_EQ(std::count(types.begin(), types.end(), kNalMarkParameter), 2);
}

// Per access unit: the verdict, and the luma of the picture the decoder put out for it.
struct Decoded {
    std::vector<int> verdicts;
    std::vector<std::vector<std::uint8_t>> lumas;
};
Decoded decodeAll(std::span<const std::uint8_t> bytes) {
    h264kit::AvcodecDecoder decoder;
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    Decoded decoded;
    for (const auto unit : h264kit::splitAccessUnits(bytes)) {
        const int before = decoder.picturesOut();
        decoded.verdicts.push_back(h264kit::decodeWithValidation(decoder, validator, unit));
        decoded.lumas.push_back(decoder.picturesOut() > before ? decoder.picture().luma
                                                               : std::vector<std::uint8_t>{});
    }
    return decoded;
}

// A set that differs from the first only in fields the decoder ignores for these slices is kept
// and used by the decoder; were it refused here, every picture after it would keep the verdict
// of the last one read, a tampered picture passing for valid.
TEST(ValidatorBesideDecoder, ASecondParameterSetTheDecoderKeepsIsReadToo) {
    const testing::Stream stream = loadStream("wm-base1-tamper");
    const Decoded original = decodeAll(stream.bytes);
    ASSERT_EQ(original.verdicts, sidecarVerdicts("wm-base1-tamper"));
    const std::vector<h264mark::SecondPictureSet::Change> changes[] = {
        {{"weighted_bipred_idc", 3}},
        {{"pic_init_qs_minus26", 30}},
        {{"pic_init_qs_minus26", -40}},
    };
    for (const auto& change : changes) {
        const std::vector<std::uint8_t> edited = h264mark::pointSlicesAtSecondSet(stream.bytes, {1, change});
        const Decoded result = decodeAll(edited);
        EXPECT_EQ(result.lumas, original.lumas) << change[0].field;
        EXPECT_EQ(result.verdicts, original.verdicts) << change[0].field;
    }
}

// Slices whose headers cannot be read (here: they name a set never sent) make a picture of
// their own when the decoder accepts the unit: it was not checked, so it is never reported with
// the previous picture's verdict.
TEST(ValidatorCallOrder, AUnitOfUnreadSlicesIsNotGivenThePreviousVerdict) {
    // A P slice naming set 7, padded past the shortest decoded unit.
    h264kit::BitWriter slice;
    slice.ue(0);  // first_mb_in_slice
    slice.ue(5);  // slice_type P
    slice.ue(7);  // pic_parameter_set_id
    for (int i = 0; i < 8; ++i) {
        slice.bits(0xABCDEF, 24);
    }
    slice.trailingBits();
    std::vector<std::uint8_t> unread;
    h264kit::appendNalUnit(unread, 0x41, slice.bytes());
    struct Case {
        const char* stream;  // its first picture gives `first`
        int first;
        int unread;
    };
    for (const Case c : {Case{"wm-base1-tamper", kValidationMismatch, kValidationMarksMissing},
                         Case{"wm-base1", kValidationUnmarked, kValidationUnmarked}}) {
        const testing::Stream stream = loadStream(c.stream);
        H264MarkValidator validator;
        validator.setDecodeMode(2, 0);
        validator.scanAccessUnit(stream.units.at(0));
        validator.settle();
        ASSERT_EQ(validator.validationResult(), c.first) << c.stream;
        validator.scanAccessUnit(unread);
        validator.settle();
        EXPECT_EQ(validator.validationResult(), c.unread) << c.stream;
    }
}

// A marked stream that turns to CABAC, which the decoder decodes and the check cannot read: from
// its first CABAC picture on, 3, never the mismatch of the picture before it.
TEST(ValidatorBesideDecoder, PicturesTheCheckCannotReadReportThreeAfterAMismatch) {
    const testing::Stream tampered = loadStream("wm-base1-tamper");
    const testing::Stream cabac = loadStream("wm-cabac-m3");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < 3; ++i) {
        bytes.insert(bytes.end(), tampered.units[i].begin(), tampered.units[i].end());
    }
    bytes.insert(bytes.end(), cabac.bytes.begin(), cabac.bytes.end());
    const Decoded result = decodeAll(bytes);
    std::vector<int> expected = {kValidationMismatch, kValidationValid, kValidationMismatch};
    const std::vector<int> rest = repeated(kValidationMarksMissing, result.verdicts.size() - 3);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(result.verdicts, expected);
    EXPECT_TRUE(std::all_of(result.lumas.begin() + 3, result.lumas.end(),
                            [](const std::vector<std::uint8_t>& luma) { return !luma.empty(); }))
        << "the decoder decodes every CABAC picture";
}

TEST(ValidatorBesideDecoder, StreamsWeCannotParseReportMarksMissingAndSaySoOnce) {
    for (const char* name : {"wm-cabac-m3", "wm-mbaff-m3"}) {
        foundation::testing::TraceCapture trace;
        const std::vector<int> result = verdicts(name);
        EXPECT_EQ(result, repeated(kValidationMarksMissing, result.size())) << name;
        const auto lines = trace.lines();
        const std::string word = std::string(name) == "wm-cabac-m3" ? "CABAC" : "MBAFF";
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(word) != std::string::npos; }),
            1)
            << name;
    }
}

TEST(ValidatorBesideDecoder, SeveralReferencesInModeTwoAreNotedOnce) {
    foundation::testing::TraceCapture trace;
    verdicts("wm-ref3-m3");
    const auto lines = trace.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("several references") != std::string::npos;
                            }),
              1);
}

TEST(ValidatorBesideDecoder, AnIPcmPictureReportsMarksMissing) {
    int pictures = 0;
    EXPECT_EQ(verdicts("wm-pcm-m3", &pictures), std::vector<int>{kValidationMarksMissing});
    EXPECT_EQ(pictures, 1);
}

TEST(ValidatorBesideDecoder, ParameterSetsAloneKeepTheVerdictBefore) {
    const testing::Stream stream = loadStream("wm-base1-tamper");
    h264kit::AvcodecDecoder decoder;
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    EXPECT_EQ(validator.validationResult(), kValidationUnderWay);
    EXPECT_EQ(h264kit::decodeWithValidation(decoder, validator, stream.units[0]), kValidationMismatch);
    // The first unit's type-25 unit, sequence and picture parameter sets, without its slice.
    std::vector<std::uint8_t> sets;
    NalUnitSplitter splitter;
    splitter.split(stream.units[0], [&](const NalUnit& unit) {
        if (unit.header.type != kNalIdrSlice && unit.header.type != kNalSei) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), unit.raw.begin(), unit.raw.end());
        }
    });
    ASSERT_GE(sets.size(), H264MarkValidator::kShortestDecodedUnit);
    EXPECT_EQ(h264kit::decodeWithValidation(decoder, validator, sets), kValidationMismatch);
    EXPECT_EQ(h264kit::decodeWithValidation(decoder, validator, stream.units[1]), kValidationValid);
    EXPECT_EQ(h264kit::decodeWithValidation(decoder, validator, sets), kValidationValid);
}

TEST(ValidatorBesideDecoder, ASizeChangeMakesTheMapAnew) {
    const testing::Stream stream = loadStream("wm-cif-qcif-m3");
    h264kit::AvcodecDecoder decoder;
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    std::vector<std::size_t> sizes;
    for (const auto unit : stream.units) {
        EXPECT_EQ(h264kit::decodeWithValidation(decoder, validator, unit), kValidationValid);
        sizes.push_back(validator.rules().map().size());
    }
    ASSERT_EQ(sizes.size(), 10u);
    EXPECT_EQ(sizes.front(), 22u * 18u);
    EXPECT_EQ(sizes.back(), 11u * 9u);
}

TEST(ValidatorCallOrder, UnitsTooShortToDecodeAreNotScanned) {
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    // A type-25 unit carrying 3, 11 bytes: not decoded, so not read either.
    std::vector<std::uint8_t> shortUnit;
    h264kit::appendNalUnit(shortUnit, 0x79, std::vector<std::uint8_t>{'W', 'M', 'A', 'R', 'K', 0x38});
    validator.scanAccessUnit(shortUnit);
    EXPECT_EQ(validator.markParameter(), 0);
    EXPECT_EQ(validator.decodingMode(), 2);
}

// A type-25 unit carrying RBSP byte 5 = value, padded past the shortest decoded unit with
// filler data (type 12).
std::vector<std::uint8_t> markUnit(std::vector<std::uint8_t> rbsp, std::uint8_t header = 0x79) {
    std::vector<std::uint8_t> unit;
    unit.insert(unit.end(), {0, 0, 0, 1, header});
    unit.insert(unit.end(), rbsp.begin(), rbsp.end());
    unit.insert(unit.end(), {0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80});
    return unit;
}

TEST(MarkParameterUnit, TheParameterIsBitsFortyOneToFortyThree) {
    struct Case {
        std::uint8_t byte5;
        int parameter;
    };
    for (const Case c : {Case{0x30, 3}, Case{0x70, 7}, Case{0xFF, 7}, Case{0x8F, 0}, Case{0x18, 1}}) {
        H264MarkValidator validator;
        validator.setDecodeMode(2, 5);
        validator.scanAccessUnit(markUnit({1, 2, 3, 4, 5, c.byte5, 0x80}));
        EXPECT_EQ(validator.markParameter(), c.parameter) << static_cast<int>(c.byte5);
    }
}

TEST(MarkParameterUnit, EmulationPreventionBytesDoNotCount) {
    H264MarkValidator validator;
    // Raw payload 00 00 03 01 02 03 30: the 03 after 00 00 goes, RBSP byte 5 is the 0x30.
    validator.scanAccessUnit(markUnit({0, 0, 3, 1, 2, 3, 0x30, 0x80}));
    EXPECT_EQ(validator.markParameter(), 3);
}

TEST(MarkParameterUnit, AUnitTooShortToHoldTheParameterLeavesItAlone) {
    H264MarkValidator validator;
    validator.setDecodeMode(2, 6);
    // Five RBSP bytes ending the access unit: the decoder reads nothing beyond them.
    std::vector<std::uint8_t> unit = markUnit({});
    unit.insert(unit.end(), {0, 0, 1, 0x79, 'W', 'M', 'A', 'R', 0x80});
    validator.scanAccessUnit(unit);
    EXPECT_EQ(validator.markParameter(), 6);
}

// The decoder ends a unit before the next 00 00 01: a zero byte in front of it (the first byte of
// a 4-byte start code, or a unit's own last byte) is the unit's, and RBSP byte 5 of 0 reads 0.
TEST(MarkParameterUnit, AZeroLastByteCarriesTheParameterZero) {
    for (const auto& rbsp : {std::vector<std::uint8_t>{'W', 'M', 'A', 'R', 0x80, 0x00},
                             std::vector<std::uint8_t>{'W', 'M', 'A', 'R', 0x80}}) {
        H264MarkValidator validator;
        validator.setDecodeMode(2, 6);
        validator.scanAccessUnit(markUnit(rbsp));
        EXPECT_EQ(validator.markParameter(), 0) << rbsp.size();
    }
}

TEST(MarkParameterUnit, ThreeByteStartCodesAndNonReferenceUnitsCountAlike) {
    H264MarkValidator validator;
    std::vector<std::uint8_t> unit = markUnit({1, 2, 3, 4, 5, 0x50, 0x80}, 0x19);  // nal_ref_idc 0
    unit.erase(unit.begin());                                                      // 00 00 01
    validator.scanAccessUnit(unit);
    EXPECT_EQ(validator.markParameter(), 5);
}

TEST(MarkParameterUnit, TheLastOfSeveralUnitsGoverns) {
    H264MarkValidator validator;
    std::vector<std::uint8_t> units = markUnit({1, 2, 3, 4, 5, 0x20, 0x80});
    const std::vector<std::uint8_t> second = markUnit({9, 9, 9, 9, 9, 0x40, 0x80});
    units.insert(units.end(), second.begin(), second.end());
    validator.scanAccessUnit(units);
    EXPECT_EQ(validator.markParameter(), 4);
}

}  // namespace
}  // namespace watermark
