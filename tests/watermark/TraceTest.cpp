/*
 * Runs the trace program and FFmpeg on the same fixture streams, turns their text output into
 * comparable lists and expects these to be equal. Header traces become Unit lists through units()
 * and parseField(), and macroblock maps are cut out of FFmpeg's debug log by ffmpegMaps(). The
 * slice end test needs no second program: it compares two positions that our own output prints.
 * FFmpeg logs to its error stream, so its text is taken from err and ours from out. Each test also
 * demands at least one result, since two empty lists would agree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/watermark/WatermarkFixtures.h"

// Our parser held against FFmpeg's own readings of the same streams: each header field
// (trace_headers), each picture's macroblock types (-debug mb_type), and where each slice ends.
namespace watermark {
namespace {

using testing::fixturePath;
using testing::lines;
using testing::runProgram;

// The offset is compared along with the name and value, so a field read from the wrong place fails
// even if its value happens to agree.
struct Field {
    std::size_t offset;
    std::string name;
    long long value;
    bool operator==(const Field&) const = default;
};
struct Unit {
    std::string title;
    std::vector<Field> fields;
};

// GoogleTest uses this to print fields when two lists differ.
std::ostream& operator<<(std::ostream& out, const Field& field) {
    return out << field.offset << " " << field.name << " = " << field.value;
}

// The line without the "[name @ 0x...] " that FFmpeg's log puts before a context's messages.
bool hasLogPrefix(const std::string& line, const std::string& name) {
    return line.starts_with("[" + name + " @ 0x") && line.find("] ") != std::string::npos;
}
std::string withoutLogPrefix(const std::string& line, const std::string& name) {
    // Cuts behind the first "] ", so "[h264 @ 0x5f] New frame" becomes "New frame". Lines without
    // this context's prefix come back whole.
    return hasLogPrefix(line, name) ? line.substr(line.find("] ") + 2) : line;
}

// "OFFSET NAME BITS = VALUE"
bool parseField(const std::string& line, Field& field) {
    std::istringstream in(line);
    std::string offset;
    std::string bits;
    std::string equals;
    std::string rest;
    long long value = 0;
    // Exactly five words are accepted, and a sixth one rejects the line. "3 nal_unit_type 00111 =
    // 7" gives offset 3 and value 7. The name is already written when a later check fails, so a
    // caller must ignore the field after false.
    if (!(in >> offset >> field.name >> bits >> equals >> value) || (in >> rest) || equals != "=" ||
        offset.find_first_not_of("0123456789") != std::string::npos ||
        bits.find_first_not_of("01") != std::string::npos) {
        return false;
    }
    field.offset = std::stoul(offset);
    field.value = value;
    return true;
}

// Units with the titles we print, from either program's lines.
std::vector<Unit> units(const std::vector<std::string>& text, bool fromFfmpeg) {
    std::vector<Unit> result;
    bool started = !fromFfmpeg;  // FFmpeg first traces the extradata it made of the stream
    Unit* current = nullptr;
    for (const std::string& raw : text) {
        const std::string line = withoutLogPrefix(raw, "trace_headers");
        // From the first packet on, FFmpeg's units count. Our own output has no such lead-in and
        // counts from its first line.
        if (line.starts_with("Packet:")) {
            started = true;
            continue;
        }
        if (!started) {
            continue;
        }
        if (line == "Sequence Parameter Set" || line == "Picture Parameter Set" || line == "Slice Header") {
            result.push_back(Unit{line, {}});
            // Taken anew after each push_back, which may move the units and leave an older pointer
            // dangling.
            current = &result.back();
            continue;
        }
        Field field;
        if (parseField(line, field)) {
            if (current != nullptr) {
                current->fields.push_back(field);
            }
        } else if (!line.empty() && std::isupper(static_cast<unsigned char>(line[0]))) {
            // Without this, the fields of such a unit would be added to the one before it. Lines
            // that neither parse nor begin with a capital change nothing.
            current = nullptr;  // a unit we do not read
        }
    }
    return result;
}

// GoogleTest doesn't accept a dash in a test name, so "wm-base1-m3" becomes "wmbase1m3". Fixture
// names must still differ once their dashes are gone.
std::string fixtureTestName(const ::testing::TestParamInfo<const char*>& fixture) {
    std::string name = fixture.param;
    std::erase(name, '-');
    return name;
}

class TraceAgainstFfmpeg : public ::testing::TestWithParam<const char*> {};

TEST_P(TraceAgainstFfmpeg, EveryHeaderFieldHasFfmpegsValueAndOffset) {
    const std::string file = fixturePath(GetParam());
    const auto ours = runProgram({H264TRACE_PROGRAM, "--headers", file});
    ASSERT_EQ(ours.status, 0) << ours.err;
    // The video is copied, not decoded, and the filter logs each header as the packets pass
    // through.
    const auto theirs = runProgram({FFMPEG_PROGRAM, "-hide_banner", "-nostats", "-nostdin", "-i", file,
                                    "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    const std::vector<Unit> a = units(lines(ours.out), false);
    std::vector<Unit> b = units(lines(theirs.err), true);
    // Both lists are indexed together below, so their sizes must agree first.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].title, b[i].title) << i;
        std::vector<Field>& expected = b[i].fields;
        // These are stop and alignment bits, which our trace doesn't list. FFmpeg's list is
        // trimmed in place before the comparison.
        std::erase_if(expected, [](const Field& f) {
            return f.name == "rbsp_stop_one_bit" || f.name == "rbsp_alignment_zero_bit" ||
                   f.name == "cabac_alignment_one_bit";
        });
        if (a[i].title == "Sequence Parameter Set") {
            // We stop at vui_parameters_present_flag; the VUI is not ours to read.
            const auto vui = std::find_if(expected.begin(), expected.end(), [](const Field& f) {
                return f.name == "vui_parameters_present_flag";
            });
            // The flag must be found before vui + 1 is formed. It stays in the list itself, and
            // just what follows is dropped.
            ASSERT_NE(vui, expected.end());
            expected.erase(vui + 1, expected.end());
        }
        EXPECT_EQ(a[i].fields, expected) << a[i].title << " " << i;
    }
}

// This list also holds streams that the macroblock and slice end tests leave out, such as wm-cabac
// and wm-mbaff, since headers are compared here without reading slice data.
INSTANTIATE_TEST_SUITE_P(Fixtures, TraceAgainstFfmpeg,
                         ::testing::Values("wm-base1", "wm-base4", "wm-ref3", "wm-nodeblock", "wm-high",
                                           "wm-high-b", "wm-cabac", "wm-mbaff", "wm-still", "wm-cif-qcif",
                                           "wm-base1-m3", "wm-pcm-m3"),
                         fixtureTestName);

// A row of -debug mb_type: three characters per macroblock, its type, its partitioning and its
// interlace mark.
bool isMapRow(const std::string& line) {
    // Two macroblocks make six characters, such as "I  I  ". Spaces are legal in the second and
    // third place, so a row must arrive with its trailing spaces or its length no longer fits. An
    // empty line would pass the loop and is refused here.
    if (line.empty() || line.size() % 3 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < line.size(); i += 3) {
        if (std::string_view("iIPSd>X<A?DgG").find(line[i]) == std::string_view::npos ||
            std::string_view(" +|-?").find(line[i + 1]) == std::string_view::npos ||
            std::string_view(" =").find(line[i + 2]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The pictures FFmpeg decodes after its probing, as "New frame, type: X" and the map's rows.
std::vector<std::string> ffmpegMaps(const std::string& file) {
    const auto output =
        runProgram({FFMPEG_PROGRAM, "-hide_banner", "-nostats", "-nostdin", "-loglevel", "repeat+debug",
                    "-threads", "1", "-debug", "mb_type", "-i", file, "-f", "null", "-"});
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(output.status, 0);
    std::vector<std::string> maps;
    bool decoding = false;
    bool inMap = false;
    for (const std::string& raw : lines(output.err)) {
        if (raw.starts_with("Stream mapping:")) {
            decoding = true;  // what comes before was decoded while the input was probed
            continue;
        }
        // A line from another context ends the map, so a later line that merely looks like a row
        // isn't taken for one.
        if (!decoding || !hasLogPrefix(raw, "h264")) {
            inMap = false;
            continue;
        }
        const std::string line = withoutLogPrefix(raw, "h264");
        if (line.starts_with("New frame, type: ")) {
            maps.push_back(line);
            inMap = true;
        } else if (inMap && isMapRow(line)) {
            maps.push_back(line);
        } else {
            inMap = false;
        }
    }
    return maps;
}

class MacroblockMaps : public ::testing::TestWithParam<const char*> {};

TEST_P(MacroblockMaps, EveryPictureHasFfmpegsMacroblockTypes) {
    const std::string file = fixturePath(GetParam());
    const auto ours = runProgram({H264TRACE_PROGRAM, "--macroblocks", file});
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::vector<std::string> expected = ffmpegMaps(file);
    // If the log's wording changed, ffmpegMaps() would find nothing. This reports that by itself,
    // before the comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(lines(ours.out), expected);
}

// CAVLC streams without B frames, whose pictures FFmpeg puts out in decoding order.
INSTANTIATE_TEST_SUITE_P(Fixtures, MacroblockMaps,
                         ::testing::Values("wm-base1", "wm-base4", "wm-ref3", "wm-nodeblock", "wm-high",
                                           "wm-still", "wm-cif-qcif", "wm-base1-m3", "wm-base4-tamper",
                                           "wm-pcm-m3"),
                         fixtureTestName);

class SliceEnds : public ::testing::TestWithParam<const char*> {};

// For a slice that was read, the parser's final position must equal the position of the stop bit.
// One misread code length would shift everything behind it, so this checks the whole slice without
// a reference decoder.
TEST_P(SliceEnds, EveryCavlcSliceStopsOnItsStopBit) {
    const auto ours = runProgram({H264TRACE_PROGRAM, "--slice-ends", fixturePath(GetParam())});
    ASSERT_EQ(ours.status, 0) << ours.err;
    int complete = 0;
    for (const std::string& line : lines(ours.out)) {
        int picture = 0;
        int slice = 0;
        unsigned firstMb = 0;
        unsigned macroblocks = 0;
        // %15s stores at most 15 characters, which leaves room for the terminating zero.
        char end[16] = {};
        std::size_t position = 0;
        std::size_t stopBit = 0;
        // All seven values must convert, so a changed output format fails here instead of leaving
        // zeros that would compare as equal.
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "slice %d.%d first_mb=%u macroblocks=%u end=%15s position=%zu stop_bit=%zu",
                              &picture, &slice, &firstMb, &macroblocks, end, &position, &stopBit),
                  7)
            << line;
        if (std::string_view(end) == "unparsed") {
            continue;  // B slices, CABAC and MBAFF are not read
        }
        EXPECT_EQ(std::string_view(end), "complete") << line;
        EXPECT_EQ(position, stopBit) << line;
        ++complete;
    }
    // If each slice were unparsed, the loop would check nothing and the test would pass without
    // this line.
    EXPECT_GT(complete, 0);
}

// Streams with B slices can be listed as long as some other slice is read, because unparsed slices
// are passed over.
INSTANTIATE_TEST_SUITE_P(Fixtures, SliceEnds,
                         ::testing::Values("wm-base1", "wm-base4", "wm-ref3", "wm-nodeblock", "wm-high",
                                           "wm-high-b", "wm-still", "wm-cif-qcif", "wm-base1-m3",
                                           "wm-base4-m3", "wm-high-m3"),
                         fixtureTestName);

}  // namespace
}  // namespace watermark
