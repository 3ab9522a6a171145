#include "tools/recsim/H264Stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace recsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kFixtures = TORVO_FIXTURES_DIR;

struct ProbedFrame {
    bool key = false;
    std::size_t size = 0;
};

// ffprobe's view of the stream: one line per frame, its key flag and packet size.
std::vector<ProbedFrame> probeFrames(const std::string& path) {
    const testing::Finished run =
        testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "frame=key_frame,pkt_size", "-of", "csv=p=0", path},
                          {}, 60000);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<ProbedFrame> frames;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        frames.push_back({line.substr(0, comma) == "1", std::stoul(line.substr(comma + 1))});
    }
    return frames;
}

// "frames,width,height" of ffprobe's full decode.
std::string probeDecode(const std::string& path) {
    const testing::Finished run =
        testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-show_entries",
                           "stream=nb_read_frames,width,height", "-of", "csv=p=0", path},
                          {}, 60000);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& suffix) {
        char pattern[] = "/tmp/recsim-stream-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        ::unlink(pattern);
        _path = std::string(pattern) + suffix;
    }
    ~TemporaryFile() { ::unlink(_path.c_str()); }
    const std::string& path() const { return _path; }
    void write(const Bytes& bytes) const {
        std::ofstream file(_path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string _path;
};

class FixtureStream : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureStream, AccessUnitsAndKeyFramesAreFfprobesFrames) {
    const std::string path = kFixtures + "/" + GetParam() + ".264";
    const auto stream = H264Stream::load(path);
    const auto frames = probeFrames(path);
    ASSERT_EQ(stream->unitCount(), frames.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(stream->unit(i).length, frames[i].size) << "unit " << i;
        EXPECT_EQ(stream->unit(i).key, frames[i].key) << "unit " << i;
        EXPECT_EQ(stream->unit(i).offset, total) << "unit " << i;
        total += stream->unit(i).length;
        std::uint32_t nalTotal = 0;
        for (const std::uint32_t size : nalUnitSizes(stream->unitBytes(i))) {
            nalTotal += size;
        }
        EXPECT_EQ(nalTotal, stream->unit(i).length) << "unit " << i;
    }
    EXPECT_EQ(stream->info().frames, static_cast<int>(frames.size()));
    EXPECT_EQ(stream->info().rateNumerator, 30);
    EXPECT_EQ(stream->info().rateDenominator, 1);
    EXPECT_EQ(stream->ticksPerFrame(90000), 3000);
    EXPECT_EQ(stream->keyUnitCount(), 10u);  // a key frame a second over 10 s
}

TEST_P(FixtureStream, CamerasStartOnKeyFramesAndSpreadOverTheStream) {
    const auto stream = H264Stream::load(kFixtures + "/" + GetParam() + ".264");
    EXPECT_EQ(stream->startUnit(0, 4), 0u);
    std::size_t previous = 0;
    for (int camera = 1; camera < 4; ++camera) {
        const std::size_t start = stream->startUnit(camera, 4);
        EXPECT_TRUE(stream->unit(start).key) << camera;
        EXPECT_GT(start, previous) << camera;
        previous = start;
    }
    EXPECT_EQ(stream->nextKeyUnit(1), 30u);
    EXPECT_EQ(stream->nextKeyUnit(30), 30u);
    EXPECT_EQ(stream->nextKeyUnit(stream->unitCount() - 1), 0u);  // wraps
}

TEST_P(FixtureStream, KeyFrameGrownWithFillerStaysDecodable) {
    const auto stream = H264Stream::load(kFixtures + "/" + GetParam() + ".264");
    // The first second with its key frame grown to 600 KiB, as the big-key-frame switch sends it.
    Bytes bytes = growWithFiller(stream->unitBytes(0), 600 * 1024);
    EXPECT_EQ(bytes.size(), 600u * 1024);
    const auto sizes = nalUnitSizes(bytes);
    EXPECT_EQ(sizes.back(), 600u * 1024 - stream->unit(0).length);
    for (std::size_t i = 1; i < 30; ++i) {
        const auto unit = stream->unitBytes(i);
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    TemporaryFile file(".264");
    file.write(bytes);
    EXPECT_EQ(probeDecode(file.path()), std::string(std::to_string(stream->info().width) + "," +
                                                    std::to_string(stream->info().height) + ",30\n"));
    const auto frames = probeFrames(file.path());
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_TRUE(frames[0].key);
    EXPECT_EQ(frames[0].size, 600u * 1024);
}

INSTANTIATE_TEST_SUITE_P(Variants, FixtureStream, ::testing::Values("cam704", "cam352"));

TEST(H264Stream, SplitsAtDelimitersAndKeepsLeadingBytesInTheFirstUnit) {
    const Bytes bytes{0xAA,                                // stray byte before any start code
                      0,    0, 0, 1,    0x67, 0x42,        // SPS before the first delimiter
                      0,    0, 0, 1,    0x09, 0xF0,        // delimiter: unit 0 begins at 0 all the same
                      0,    0, 1, 0x65, 0x88,              // IDR
                      0,    0, 0, 1,    0x09, 0x30,        // unit 1
                      0,    0, 1, 0x41, 0x9A,              // non-IDR slice
                      0,    0, 0, 0,    1,    0x09, 0x30,  // unit 2, two leading zeros
                      0,    0, 1, 0x01, 0x00, 0x00, 0x03, 0x01};  // emulation prevention inside a slice
    const auto units = splitAccessUnits(bytes);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].offset, 0u);
    EXPECT_EQ(units[0].length, 18u);
    EXPECT_TRUE(units[0].key);
    EXPECT_EQ(units[1].offset, 18u);
    EXPECT_EQ(units[1].length, 11u);
    EXPECT_FALSE(units[1].key);
    EXPECT_EQ(units[2].offset, 29u);
    EXPECT_EQ(units[2].length, bytes.size() - 29);
    EXPECT_FALSE(units[2].key);
}

TEST(H264Stream, IdrBeforeTheFirstDelimiterMakesTheFirstUnitKey) {
    const Bytes bytes{0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x41, 0x01};
    const auto units = splitAccessUnits(bytes);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].key);
    EXPECT_EQ(units[0].length, bytes.size());
}

TEST(H264Stream, RefusesStreamsAndSidecarsItCannotUse) {
    EXPECT_THROW(splitAccessUnits(Bytes{0, 0, 1, 0x65, 0x88}), StreamException);
    EXPECT_THROW(splitAccessUnits(Bytes{}), StreamException);
    EXPECT_THROW(H264Stream::load("/nonexistent/cam.264"), StreamException);
    EXPECT_THROW(growWithFiller(Bytes(10, 1), 15), StreamException);
    EXPECT_EQ(growWithFiller(Bytes(10, 1), 16).size(), 16u);

    TemporaryFile sidecar(".info");
    const auto refused = [&](const std::string& text) {
        std::ofstream(sidecar.path(), std::ios::trunc) << text;
        return [&] { readSidecar(sidecar.path()); };
    };
    EXPECT_THROW(refused("width=704\nheight=480\n")(), StreamException);
    EXPECT_THROW(refused("width=704\nheight=480\nframe_rate=0/1\n")(), StreamException);
    EXPECT_THROW(refused("width=70000\nheight=480\nframe_rate=30/1\n")(), StreamException);
    EXPECT_THROW(refused("width=-4\nheight=480\nframe_rate=30/1\n")(), StreamException);
    EXPECT_THROW(refused("width=704\nheight=480\nframe_rate=1000/1\n")(), StreamException);
    std::ofstream(sidecar.path(), std::ios::trunc)
        << "width=352\nheight=240\nframe_rate=30000/1001\nframes=9\nx\n";
    const StreamInfo info = readSidecar(sidecar.path());
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.rateNumerator, 30000);
    EXPECT_EQ(info.rateDenominator, 1001);
    EXPECT_EQ(info.frames, 9);

    EXPECT_EQ(sidecarPath("build/fixtures/cam704.264"), "build/fixtures/cam704.info");
    EXPECT_EQ(sidecarPath("dir.v2/stream"), "dir.v2/stream.info");
}

// The fixture script, run three times at once into a folder of its own (without the cache of
// made variants): one run makes the variant, the others wait and find it; nothing temporary is
// left behind, and a later run makes nothing.
TEST(FixtureScript, ConcurrentRunsMakeAVariantOnce) {
    char folder[] = "/tmp/recsim-fixtures-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::vector<std::string> environment{std::string("TORVO_FIXTURES_DIR=") + folder,
                                               "TORVO_FIXTURE_CACHE="};
    const std::vector<std::string> command{BASH_PROGRAM, MAKE_FIXTURES, "cam352"};
    std::vector<std::unique_ptr<testing::ChildProcess>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::make_unique<testing::ChildProcess>(command, environment));
    }
    int made = 0;
    for (auto& run : runs) {
        const std::string output = run->readAll(120000);
        EXPECT_EQ(run->wait(120000), 0) << output;
        made += output.find("making cam352") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(made, 1);
    const std::string stream = std::string(folder) + "/cam352.264";
    const StreamInfo info = readSidecar(sidecarPath(stream));
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.frames, 300);
    EXPECT_EQ(H264Stream::load(stream)->unitCount(), 300u);

    const testing::Finished again = testing::runToEnd(command, environment, 60000);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "");
    const testing::Finished unknown = testing::runToEnd({BASH_PROGRAM, MAKE_FIXTURES, "cam999"}, environment);
    EXPECT_EQ(unknown.status, 1);

    const testing::Finished listing = testing::runToEnd({"/bin/ls", "-A", folder});
    EXPECT_EQ(listing.output, ".lock.cam352\ncam352.264\ncam352.info\n");
    testing::runToEnd({"/bin/rm", "-rf", folder});
}

// A step's variants are made side by side: one that cannot be made (a marked variant without the
// marker) fails the run, and the others are still made whole, while the failed one leaves nothing.
TEST(FixtureScript, AVariantThatFailsBesideOthersFailsTheRun) {
    char folder[] = "/tmp/recsim-fixtures-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const testing::Finished run = testing::runToEnd(
        {BASH_PROGRAM, MAKE_FIXTURES, "wm-base1-m3", "cam352"},
        {std::string("TORVO_FIXTURES_DIR=") + folder, "TORVO_FIXTURE_CACHE=", "TORVO_FIXTURE_JOBS=2"},
        120000);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("wm-base1-m3 needs the marker"), std::string::npos) << run.output;
    EXPECT_EQ(readSidecar(std::string(folder) + "/cam352.info").frames, 300);

    const testing::Finished listing = testing::runToEnd({"/bin/ls", "-A", folder});
    EXPECT_EQ(listing.output, ".lock.cam352\n.lock.wm-base1-m3\ncam352.264\ncam352.info\n");
    const testing::Finished badCount = testing::runToEnd(
        {BASH_PROGRAM, MAKE_FIXTURES, "cam352"},
        {std::string("TORVO_FIXTURES_DIR=") + folder, "TORVO_FIXTURE_CACHE=", "TORVO_FIXTURE_JOBS=0"});
    EXPECT_EQ(badCount.status, 1) << badCount.output;
    testing::runToEnd({"/bin/rm", "-rf", folder});
}

// Two clones' fixture folders sharing one cache: the first makes the variant, the second copies
// the same bytes from the cache without making it; a changed recipe would be a new key, and a
// cache entry damaged away from its sidecar is made anew rather than trusted (the variant is one
// of ten pictures, since it is made twice). While the first
// makes it, another run writes a variant of its own into the folder: the cache entry keeps only
// what this variant's maker wrote.
TEST(FixtureScript, ASecondFolderTakesAMadeVariantFromTheCache) {
    char root[] = "/tmp/recsim-fixture-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string first = std::string(root) + "/first";
    const std::string second = std::string(root) + "/second";
    const std::string third = std::string(root) + "/third";
    const std::string cache = std::string(root) + "/cache";
    const auto run = [&](const std::string& folder) {
        return testing::runToEnd({BASH_PROGRAM, MAKE_FIXTURES, "wm-still"},
                                 {"TORVO_FIXTURES_DIR=" + folder, "TORVO_FIXTURE_CACHE=" + cache}, 120000);
    };

    ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
    testing::ChildProcess making({BASH_PROGRAM, MAKE_FIXTURES, "wm-still"},
                                 {"TORVO_FIXTURES_DIR=" + first, "TORVO_FIXTURE_CACHE=" + cache});
    // Once the maker's temporary stream exists, the other run's variant lands beside it.
    const auto makerStarted = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(first)) {
            if (entry.path().filename().string().starts_with(".wm-still.")) {
                return true;
            }
        }
        return false;
    };
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!makerStarted() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ofstream(first + "/other.264") << "another run's variant";
    const std::string madeOutput = making.readAll(120000);
    ASSERT_EQ(making.wait(120000), 0) << madeOutput;
    EXPECT_NE(madeOutput.find("making wm-still"), std::string::npos) << madeOutput;
    // The other variant came while wm-still was being made, so the cache saw it there.
    ASSERT_LE(std::filesystem::last_write_time(first + "/other.264"),
              std::filesystem::last_write_time(first + "/wm-still.info"));

    const testing::Finished copied = run(second);
    ASSERT_EQ(copied.status, 0) << copied.output;
    EXPECT_EQ(copied.output.find("making wm-still"), std::string::npos) << copied.output;
    EXPECT_NE(copied.output.find("wm-still from the cache"), std::string::npos) << copied.output;
    EXPECT_EQ(testing::runToEnd({"/usr/bin/cmp", first + "/wm-still.264", second + "/wm-still.264"}).status,
              0);
    EXPECT_EQ(testing::runToEnd({"/usr/bin/cmp", first + "/wm-still.info", second + "/wm-still.info"}).status,
              0);
    EXPECT_EQ(testing::runToEnd({"/bin/ls", "-A", second}).output,
              ".lock.wm-still\nwm-still.264\nwm-still.info\n");

    // An entry that lost its stream (a cache cleaned by hand halfway) is not taken for whole.
    testing::runToEnd({"/bin/sh", "-c", "rm -f " + cache + "/*/wm-still.264"});
    const testing::Finished remade = run(third);
    ASSERT_EQ(remade.status, 0) << remade.output;
    EXPECT_NE(remade.output.find("making wm-still"), std::string::npos) << remade.output;
    EXPECT_EQ(readSidecar(third + "/wm-still.info").frames, 10);
    testing::runToEnd({"/bin/rm", "-rf", root});
}

// A stand-in for the marker that copies its source to its target: the marked variants are then
// cheap to make, and a copy of it with one byte more is a changed marker.
void writeMarker(const std::string& path, const std::string& tail) {
    std::ofstream(path) << "#!/bin/bash\n"
                           "while [ \"$1\" != --sidecar ]; do shift; done\n"
                           "printf 'picture\\n' >\"$2\" && cp \"$3\" \"$4\"\n"
                        << tail;
    ::chmod(path.c_str(), 0755);
}

struct FileIdentity {
    ino_t inode = 0;
    std::int64_t modified = -1;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
}

std::size_t cacheEntries(const std::string& cache) {
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        entries += entry.path().filename().string().starts_with(".") ? 0 : 1;
    }
    return entries;
}

// A folder whose variant a since changed tool made: the variant is made again by the new tool
// and kept in the cache under the new tool's key, where a clean folder then finds it; the variant
// it was made from, which the tool does not touch, stays, and a run with nothing changed makes
// nothing, also when the tool is not named, and so does one told to keep what is made.
TEST(FixtureScript, AVariantOfAChangedToolIsMadeAgainAndCached) {
    char root[] = "/tmp/recsim-fixture-key-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string folder = std::string(root) + "/folder";
    const std::string clean = std::string(root) + "/clean";
    const std::string cache = std::string(root) + "/cache";
    const std::string oldMarker = std::string(root) + "/old-marker";
    const std::string newMarker = std::string(root) + "/new-marker";
    writeMarker(oldMarker, "");
    writeMarker(newMarker, "# changed\n");
    const auto run = [&](const std::string& into, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {BASH_PROGRAM, MAKE_FIXTURES});
        return testing::runToEnd(arguments, {"TORVO_FIXTURES_DIR=" + into, "TORVO_FIXTURE_CACHE=" + cache},
                                 120000);
    };
    const std::string marked = folder + "/wm-base1-m3.264";
    const std::string base = folder + "/wm-base1.264";

    const testing::Finished first = run(folder, {"--h264mark=" + oldMarker, "wm-base1-m3"});
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_NE(first.output.find("making wm-base1-m3"), std::string::npos) << first.output;
    ASSERT_EQ(cacheEntries(cache), 2u);
    const FileIdentity baseMade = identityOf(base);
    const FileIdentity markedByOld = identityOf(marked);

    const testing::Finished changed = run(folder, {"--h264mark=" + newMarker, "wm-base1-m3"});
    ASSERT_EQ(changed.status, 0) << changed.output;
    EXPECT_EQ(changed.output, "make-fixtures.sh: making wm-base1-m3\n");
    EXPECT_NE(identityOf(marked), markedByOld);
    EXPECT_EQ(identityOf(base), baseMade);
    EXPECT_EQ(cacheEntries(cache), 3u);

    const FileIdentity markedByNew = identityOf(marked);
    struct Rerun {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Rerun reruns[] = {
        {"nothing changed", {"--h264mark=" + newMarker, "wm-base1-m3", "wm-base1"}},
        {"a tool named that the base's maker does not run", {"--h264mark=" + oldMarker, "wm-base1"}},
        {"the tool not named", {"wm-base1-m3"}},
        // As a sanitizer tree runs it, with its own build of the tool.
        {"another tool, the variants kept as made",
         {"--keep-made", "--h264mark=" + oldMarker, "wm-base1-m3"}},
    };
    for (const Rerun& rerun : reruns) {
        const testing::Finished again = run(folder, rerun.arguments);
        EXPECT_EQ(again.status, 0) << rerun.what << ": " << again.output;
        EXPECT_EQ(again.output, "") << rerun.what;
        EXPECT_EQ(identityOf(marked), markedByNew) << rerun.what;
        EXPECT_EQ(identityOf(base), baseMade) << rerun.what;
    }

    const testing::Finished restored = run(clean, {"--h264mark=" + newMarker, "wm-base1-m3"});
    ASSERT_EQ(restored.status, 0) << restored.output;
    EXPECT_EQ(restored.output, "make-fixtures.sh: wm-base1-m3 from the cache\n");
    EXPECT_EQ(testing::runToEnd({"/usr/bin/cmp", marked, clean + "/wm-base1-m3.264"}).status, 0);
    EXPECT_EQ(
        testing::runToEnd({"/usr/bin/cmp", folder + "/wm-base1-m3.info", clean + "/wm-base1-m3.info"}).status,
        0);
    testing::runToEnd({"/bin/rm", "-rf", root});
}

}  // namespace
}  // namespace recsim
