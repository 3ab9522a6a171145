// strgtool record and dump as the fixtures and a new user run them: a container, an MBR disk
// image and a group of containers with its document are recorded, and what the player plays
// back out of each is the manifest's frames, byte for byte (by their hashes), its text-in lines
// with their IDs; looking at them changes no byte.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Formatable.h"
#include "tests/storage/CoreSupport.h"
#include "tests/support/ShellRun.h"
#include "tools/strgworkload/Manifest.h"

namespace storage::testing {
namespace {

using RecordToolRun = support::testing::ShellRun;

RecordToolRun runTool(const std::string& command) {
    return support::testing::runShell(command);
}

using support::testing::sha256Of;

std::vector<std::uint8_t> recordBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

strgworkload::Manifest readManifest(const std::string& path) {
    std::ifstream in(path);
    auto manifest = strgworkload::Manifest::read(in);
    EXPECT_TRUE(manifest.has_value()) << path;
    return manifest.value_or(strgworkload::Manifest{});
}

// The camera's video frames of the manifest that a dump's bytes hold, in order: the dump is
// split at their sizes, each piece compared by hash. Frames the dump skipped are passed over
// (a play starts at a key frame); answers how many matched, -1 when the bytes hold anything
// else.
long matchedFrames(const std::vector<std::uint8_t>& dump, const strgworkload::Manifest& manifest, int camera,
                   std::size_t& skipped) {
    std::size_t at = 0;
    long matched = 0;
    skipped = 0;
    for (const strgworkload::ManifestFrame& frame : manifest.frames) {
        if (!frame.video || frame.camera != camera || at == dump.size()) {
            continue;
        }
        if (at + frame.size <= dump.size() &&
            strgworkload::payloadHash(std::span(dump).subspan(at, frame.size)) == frame.hash) {
            at += frame.size;
            ++matched;
        } else {
            ++skipped;
        }
    }
    return at == dump.size() ? matched : -1;
}

// The camera's text-in lines as a dump of it writes them ("ID MASK SECONDMASK DATE TIME
// TEXT"), from the manifest.
std::vector<std::string> manifestLines(const strgworkload::Manifest& manifest, int camera) {
    std::vector<std::string> lines;
    for (const strgworkload::ManifestTextIn& line : manifest.textIns) {
        if (line.camera != camera) {
            continue;
        }
        foundation::FormatableString time;
        line.time.toString(time);
        const std::uint32_t mask = 1u << line.camera;
        lines.push_back(std::to_string(line.id) + " " + std::to_string(mask) + " 0 " + time.str() + " " +
                        line.text);
    }
    return lines;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class StrgtoolRecordTest : public ::testing::Test {
protected:
    std::string tool(const std::string& arguments) { return std::string(STRGTOOL_PROGRAM) + " " + arguments; }
    TempDir _dir;
};

TEST_F(StrgtoolRecordTest, AContainerPlaysBackItsManifestAndLookingChangesNothing) {
    const std::string container = _dir.file("c.strg");
    const std::string manifestPath = _dir.file("c.manifest");
    const auto recorded = runTool(tool("record --container " + container +
                                       " --size 200000000 --page-size 65536 --cameras 3 --frames 2000"
                                       " --flush-every 30 --clock-step-back --seed 4 --manifest " +
                                       manifestPath));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    const strgworkload::Manifest manifest = readManifest(manifestPath);
    ASSERT_FALSE(manifest.frames.empty());
    EXPECT_FALSE(manifest.events.empty());
    EXPECT_FALSE(manifest.textIns.empty());
    EXPECT_EQ(manifest.frames.back().section, 2u);  // the backward clock step

    const std::string before = sha256Of(container);
    const auto info = runTool(tool("info " + container));
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("sections: 1 2\n"), std::string::npos) << info.out;
    for (const int camera : {0, 2}) {
        const std::string out = _dir.file("cam.bin");
        const std::string text = _dir.file("text.txt");
        const auto dump = runTool(tool("dump " + container + " --camera " + std::to_string(camera) +
                                       " --out " + out + " --text-in " + text));
        ASSERT_EQ(dump.status, 0) << dump.out;
        std::size_t skipped = 0;
        long expected = 0;
        for (const auto& frame : manifest.frames) {
            expected += frame.video && frame.camera == camera ? 1 : 0;
        }
        EXPECT_EQ(matchedFrames(recordBytes(out), manifest, camera, skipped), expected);
        EXPECT_EQ(skipped, 0u);
        // The camera's text-in lines come with its play, with the IDs the manifest names.
        EXPECT_EQ(fileLines(text), manifestLines(manifest, camera));
    }
    EXPECT_EQ(sha256Of(container), before);
}

TEST_F(StrgtoolRecordTest, AnMbrDiskImageHoldsFramesEventsAndTextIn) {
    const std::string disk = _dir.file("d.img");
    ASSERT_EQ(runTool("truncate -s 64M " + disk).status, 0);
    ASSERT_EQ(runTool("printf 'label: dos\\n,2048,83\\n,2048,83\\n,,20\\n' | sfdisk -q " + disk).status, 0);
    const std::string manifestPath = _dir.file("d.manifest");
    const auto recorded =
        runTool(tool("record --disk " + disk + " --page-size 65536 --cameras 4 --frames 1500" +
                     " --flush-every 40 --manifest " + manifestPath));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    const strgworkload::Manifest manifest = readManifest(manifestPath);
    EXPECT_GE(manifest.events.size(), 5u);
    EXPECT_GE(manifest.textIns.size(), 50u);
    const auto listed = runTool(tool("drives --drives " + disk));
    EXPECT_NE(listed.out.find("recorder disk"), std::string::npos) << listed.out;
    const std::string before = sha256Of(disk);
    const std::string out = _dir.file("cam1.bin");
    const std::string text = _dir.file("text.txt");
    const auto dump = runTool(tool("dump " + disk + " --camera 1 --out " + out + " --text-in " + text));
    ASSERT_EQ(dump.status, 0) << dump.out;
    std::size_t skipped = 0;
    EXPECT_GT(matchedFrames(recordBytes(out), manifest, 1, skipped), 100);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(fileLines(text), manifestLines(manifest, 1));
    EXPECT_EQ(sha256Of(disk), before);
}

TEST_F(StrgtoolRecordTest, AGroupOfRealStreamContainersPlaysAcrossItsMembers) {
    const std::string document = _dir.file("g.strgx");
    const std::string manifestPath = _dir.file("g.manifest");
    const std::string stream = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
    const auto recorded =
        runTool(tool("record --group 3 " + document + " --size 100000000 --page-size 65536 --cameras 2" +
                     " --frames 3000 --h264 " + stream + " --manifest " + manifestPath));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    const strgworkload::Manifest manifest = readManifest(manifestPath);
    ASSERT_EQ(manifest.frames.front().section, 1u);
    EXPECT_EQ(manifest.frames.back().section, 2u);
    // The document names the three members beside it, and jq reads it.
    EXPECT_EQ(runTool("jq -e '.StorageFiles == [\"g-1.strg\",\"g-2.strg\",\"g-3.strg\"] and "
                      ".Magic == \"StorageGroupFile\" and .LastRecordingSectionID == \"2\"' " +
                      document)
                  .status,
              0);
    std::vector<std::string> shas;
    for (const char* member : {"g-1.strg", "g-2.strg", "g-3.strg"}) {
        shas.push_back(sha256Of(_dir.file(member)));
    }
    const auto info = runTool(tool("info " + document));
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("member 2: g-3.strg state 1"), std::string::npos) << info.out;

    // The video payloads are the stream's units, looped: camera 0 starts at the first.
    const std::vector<std::uint8_t> units = recordBytes(stream);
    std::size_t fromStream = 0;
    int keys = 0;
    for (const auto& frame : manifest.frames) {
        if (frame.video && frame.camera == 0 && fromStream < units.size()) {
            EXPECT_EQ(frame.hash,
                      strgworkload::payloadHash(std::span(units).subspan(fromStream, frame.size)));
            keys += frame.frameIndex == 0 ? 1 : 0;
            fromStream += frame.size;
        }
    }
    EXPECT_EQ(fromStream, units.size());
    EXPECT_EQ(keys, 10);  // the fixture's IDR frames, one every 30

    const std::string out = _dir.file("cam0.264");
    const auto dump = runTool(tool("dump " + document + " --camera 0 --out " + out));
    ASSERT_EQ(dump.status, 0) << dump.out;
    std::size_t skipped = 0;
    const long matched = matchedFrames(recordBytes(out), manifest, 0, skipped);
    // Both members play, in section order; the new member's play starts at its first key frame.
    EXPECT_GT(matched, 1300);
    EXPECT_LT(skipped, 30u);
    const auto probe = runTool(std::string(FFPROBE_PROGRAM) +
                               " -v error -count_frames -select_streams v -show_entries stream=nb_read_frames"
                               " -of csv=p=0 " +
                               out);
    EXPECT_EQ(probe.out, std::to_string(matched) + "\n");
    for (std::size_t i = 0; i < shas.size(); ++i) {
        EXPECT_EQ(sha256Of(_dir.file("g-" + std::to_string(i + 1) + ".strg")), shas[i]);
    }
}

TEST_F(StrgtoolRecordTest, AFrameTooLargeForItsPagesEndsTheRecordingWithItsReason) {
    // The stream's key frames pass 16 KiB: one that cannot fill the rest of its page and the
    // next one is refused, and the recording ends there as refused, not on an exception.
    const std::string container = _dir.file("s.strg");
    const std::string manifestPath = _dir.file("s.manifest");
    const auto recorded = runTool(
        tool("record --container " + container + " --size 16777216 --page-size 16384 --wraps 2 --h264 " +
             std::string(TORVO_FIXTURES_DIR) + "/cam352.264 --manifest " + manifestPath));
    EXPECT_EQ(recorded.status, 1) << recorded.out;
    EXPECT_NE(recorded.out.find("strgtool record: the recorder refused a frame after "), std::string::npos)
        << recorded.out;
    EXPECT_NE(recorded.out.find("bytes does not fit the rest of its page and one more page of 16384 bytes"),
              std::string::npos)
        << recorded.out;
    EXPECT_EQ(recorded.out.find("Exception"), std::string::npos) << recorded.out;
    // What came before the refused frame is closed, sound and plays back.
    const strgworkload::Manifest manifest = readManifest(manifestPath);
    ASSERT_FALSE(manifest.frames.empty());
    const auto opened = runTool(tool("open --read-only " + container));
    EXPECT_NE(opened.out.find("validator: valid\n"), std::string::npos) << opened.out;
    const std::string out = _dir.file("cam0.bin");
    const auto dump = runTool(tool("dump " + container + " --camera 0 --out " + out));
    ASSERT_EQ(dump.status, 0) << dump.out;
    std::size_t skipped = 0;
    EXPECT_EQ(matchedFrames(recordBytes(out), manifest, 0, skipped), 1);
}

// Groups whose members hold less than a second, or less than a group of pictures: the ring
// goes round the asked number of times, and every member is left sound.
struct TinyGroupCase {
    const char* name;
    int members;
    const char* options;
    int wraps;
};

void PrintTo(const TinyGroupCase& c, std::ostream* out) {
    *out << c.name;
}

class StrgtoolTinyGroupTest : public StrgtoolRecordTest,
                              public ::testing::WithParamInterface<TinyGroupCase> {};

TEST_P(StrgtoolTinyGroupTest, WrapsAsAskedAndLeavesEveryMemberSound) {
    const TinyGroupCase& c = GetParam();
    const std::string document = _dir.file("t.strgx");
    std::string options = c.options;
    const auto at = options.find("STREAM");
    if (at != std::string::npos) {
        options.replace(at, 6, std::string(TORVO_FIXTURES_DIR) + "/cam352.264");
    }
    // timeout only guards against a run that never ends.
    const auto recorded =
        runTool("timeout 600 " + tool("record --group " + std::to_string(c.members) + " " + document + " " +
                                      options + " --wraps " + std::to_string(c.wraps)));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    EXPECT_NE(recorded.out.find(", " + std::to_string(c.wraps) + " wraps,"), std::string::npos)
        << recorded.out;
    for (int member = 1; member <= c.members; ++member) {
        const std::string path = _dir.file("t-" + std::to_string(member) + ".strg");
        const auto opened = runTool(tool("open --read-only " + path));
        EXPECT_NE(opened.out.find("validator: valid\n"), std::string::npos) << path << "\n" << opened.out;
    }
    EXPECT_EQ(runTool(tool("info " + document)).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Members, StrgtoolTinyGroupTest,
    ::testing::Values(
        // Less than a second each: a member's section has no recording-table element yet.
        TinyGroupCase{"FivePagesOf16KiB", 2, "--size 2621440 --page-size 16384", 6},
        // Less than a group of pictures each: a member may hold a timeline without entries.
        TinyGroupCase{"FivePagesOf64KiBOfRealVideo", 2, "--size 2621440 --page-size 65536 --h264 STREAM", 6},
        // A full member that still takes its recordings' items overwrites itself.
        TinyGroupCase{"SixPagesOf16KiBSixCameras", 4, "--size 3145728 --page-size 16384 --cameras 6", 8}),
    [](const ::testing::TestParamInfo<TinyGroupCase>& param) { return std::string(param.param.name); });

// A backup container cut short in the middle of a media page: its 512 KiB media pages are 2, 6,
// 7, 8 and 9, and the cut page keeps its header while its tail reads as zeros. Looking at the copy
// (info, a read-only open, a dump) changes no byte and plays the frames the repair keeps, each
// one the manifest's; the repair keeps the cut page's whole frames and leaves a container its
// validator accepts.
struct CutShortCase {
    const char* name;
    std::uint64_t bytes;
    const char* mediaTrack;  // the media track after the repair
};

void PrintTo(const CutShortCase& c, std::ostream* out) {
    *out << c.name;
}

class StrgtoolCutShortTest : public StrgtoolRecordTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(StrgtoolCutShortTest, RepairsToEveryWholeFrameItHolds) {
    const CutShortCase& cut = GetParam();
    const std::string container = _dir.file("b.strg");
    const std::string manifestPath = _dir.file("b.manifest");
    const auto recorded =
        runTool(tool("backup " + std::string(TORVO_FIXTURES_DIR) + "/cam352.264 " + container +
                     " --add-audio --add-text-in 25 --counts 8,4,1,16,16 --manifest " + manifestPath));
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    const strgworkload::Manifest manifest = readManifest(manifestPath);
    ASSERT_EQ(runTool("truncate -s " + std::to_string(cut.bytes) + " " + container).status, 0);

    const std::string before = sha256Of(container);
    const auto info = runTool(tool("info " + container));
    EXPECT_EQ(info.status, 0) << info.out;
    const auto readOnly = runTool(tool("open --read-only --mode 0 " + container));
    EXPECT_EQ(readOnly.status, 0) << readOnly.out;
    const std::string looked = _dir.file("looked.264");
    const auto look = runTool(tool("dump " + container + " --camera 0 --out " + looked));
    EXPECT_EQ(look.status, 0) << look.out;
    EXPECT_EQ(sha256Of(container), before);
    std::size_t lookSkipped = 0;
    const long lookedFrames = matchedFrames(recordBytes(looked), manifest, 0, lookSkipped);
    EXPECT_GT(lookedFrames, 0);
    EXPECT_EQ(lookSkipped, 0u);

    const auto repaired = runTool(tool("open --mode 2 " + container));
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    EXPECT_NE(repaired.out.find("validator: valid"), std::string::npos) << repaired.out;
    EXPECT_NE(repaired.out.find(cut.mediaTrack), std::string::npos) << repaired.out;
    const std::string played = _dir.file("played.264");
    ASSERT_EQ(runTool(tool("dump " + container + " --camera 0 --out " + played)).status, 0);
    std::size_t skipped = 0;
    const long playedFrames = matchedFrames(recordBytes(played), manifest, 0, skipped);
    EXPECT_EQ(playedFrames, lookedFrames);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(recordBytes(played), recordBytes(looked));
    const auto again = runTool(tool("open --read-only --mode 0 " + container));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("validator: valid"), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, StrgtoolCutShortTest,
    ::testing::Values(CutShortCase{"HalfwayThroughAnEarlierMediaPage", 3000000, "track MDEA first 2 last 6"},
                      CutShortCase{"HalfwayThroughTheRecordedLastPage", 4400000,
                                   "track MDEA first 2 last 9"}),
    [](const ::testing::TestParamInfo<CutShortCase>& param) { return std::string(param.param.name); });

// What strace saw of the run: one line a call, in the order made.
std::vector<std::string> traceOf(const std::string& path) {
    return fileLines(path);
}

// The index of the first line holding the text at or after from; lines.size() when none does.
std::size_t lineWith(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return lines.size();
}

// A backup and a repair each report success (the printed line) only after their last write to
// the container reached an fdatasync.
TEST_F(StrgtoolRecordTest, ABackupAndARepairSyncTheirWritesBeforeReportingSuccess) {
    const std::string container = _dir.file("s.strg");
    const std::string traced = _dir.file("backup.trace");
    const std::string strace =
        "strace -f -qq -s 100000 -e trace=pwrite64,pwritev,write,fdatasync,fsync,rename -o ";
    const auto backup =
        runTool(strace + traced + " " +
                tool("backup " + std::string(TORVO_FIXTURES_DIR) + "/cam352.264 " + container));
    ASSERT_EQ(backup.status, 0) << backup.out;
    // Repairs and reports ("verdict: open") after a cut in the middle of a media page.
    ASSERT_EQ(runTool("truncate -s 3000000 " + container).status, 0);
    const std::string repairTraced = _dir.file("repair.trace");
    const auto repair = runTool(strace + repairTraced + " " + tool("open --mode 2 " + container));
    ASSERT_EQ(repair.status, 0) << repair.out;
    struct Run {
        std::string trace;
        std::string report;
    };
    for (const Run& run : {Run{traced, "backed up"}, Run{repairTraced, "verdict: open"}}) {
        SCOPED_TRACE(run.report);
        const std::vector<std::string> lines = traceOf(run.trace);
        const std::size_t report = lineWith(lines, run.report);
        ASSERT_LT(report, lines.size());
        std::size_t lastWrite = lines.size();
        for (std::size_t i = 0; i < report; ++i) {
            if (lines[i].find("pwrite") != std::string::npos) {
                lastWrite = i;
            }
        }
        ASSERT_LT(lastWrite, report) << "the run wrote to the container";
        EXPECT_LT(lineWith(lines, "fdatasync(", lastWrite), report)
            << "no sync between the last write and the report";
    }
}

TEST_F(StrgtoolRecordTest, HelpNamesRecordAndWrongOptionsAreRefused) {
    const auto help = runTool(tool("--help"));
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"record (--container F --size BYTES | --disk IMAGE)", "--wraps W", "--flush-every K",
          "--clock-step-back", "--group M DOC.strgx", "--h264 FILE", "# strgtool manifest 1"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    for (const char* wrong : {"record", "record --container x.strg", "record --disk d --container c --size 1",
                              "record --container x --size 9 --frames 1 --wraps 1", "record --cameras 0"}) {
        EXPECT_EQ(runTool(tool(wrong)).status, 2) << wrong;
    }
}

}  // namespace
}  // namespace storage::testing
