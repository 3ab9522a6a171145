// A backup of real H.264 (the cam352 fixture) played back through the player by strgtool dump
// comes back byte for byte: the video units (cmp, and ffprobe counts the frames), the audio
// kept after the first video frame, and the text-in lines, each against the backup's manifest.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/storage/CoreSupport.h"

namespace storage::testing {
namespace {

struct DumpRun {
    int status = 0;
    std::string out;
};

DumpRun runCommand(const std::string& command) {
    DumpRun result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char chunk[4096];
    std::size_t n;
    while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.out.append(chunk, n);
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3u;
    }
    return hash;
}

std::string frameCount(const std::string& path) {
    const DumpRun probe = runCommand(std::string(FFPROBE_PROGRAM) +
                                     " -v error -count_frames -select_streams v -show_entries "
                                     "stream=nb_read_frames -of default=nw=1:nk=1 " +
                                     path);
    return probe.status == 0 ? probe.out : "ffprobe failed: " + probe.out;
}

TEST(StrgtoolDumpTest, BackupOfRealH264PlaysBackByteForByte) {
    TempDir dir;
    const std::string input = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
    const std::string tool = STRGTOOL_PROGRAM;
    const std::string container = dir.file("b.strg");
    const std::string manifest = dir.file("b.manifest");
    const DumpRun backup = runCommand(tool + " backup " + input + " " + container +
                                      " --add-audio --add-text-in 25 --manifest " + manifest);
    ASSERT_EQ(backup.status, 0) << backup.out;
    const DumpRun dump =
        runCommand(tool + " dump " + container + " --camera 0 --out " + dir.file("back.264") + " --audio " +
                   dir.file("back.pcm") + " --text-in " + dir.file("back.txt"));
    ASSERT_EQ(dump.status, 0) << dump.out;

    EXPECT_EQ(runCommand(std::string(CMP_PROGRAM) + " " + input + " " + dir.file("back.264")).status, 0);
    EXPECT_EQ(frameCount(dir.file("back.264")), frameCount(input));
    EXPECT_EQ(frameCount(input), "300\n");

    // The manifest: "audio CAMERA ID TIME SIZE HASH" per audio frame kept, "text-in CAMERA ID
    // DATE TIME TEXT" per line.
    std::vector<std::pair<std::size_t, std::uint64_t>> audio;
    std::vector<std::pair<std::string, std::string>> lines;  // (ID, "DATE TIME\tMASKS\tTEXT")
    std::ifstream notes(manifest);
    std::string line;
    while (std::getline(notes, line)) {
        std::istringstream fields(line);
        std::string kind, camera, id, date, time;
        fields >> kind >> camera >> id >> date >> time;
        if (kind == "audio") {
            std::size_t size = 0;
            std::string hash;
            fields >> size >> hash;
            audio.emplace_back(size, std::stoull(hash, nullptr, 16));
        } else if (kind == "text-in") {
            std::string text;
            std::getline(fields >> std::ws, text);
            lines.emplace_back(id, date + " " + time + "\t0x00000001\t0x00000001\t" + text);
        }
    }
    ASSERT_FALSE(audio.empty());
    ASSERT_EQ(lines.size(), 25u);

    const std::vector<std::uint8_t> pcm = fileBytes(dir.file("back.pcm"));
    std::size_t at = 0;
    for (const auto& [size, hash] : audio) {
        ASSERT_LE(at + size, pcm.size());
        EXPECT_EQ(fnv1a(pcm.data() + at, size), hash) << "audio at byte " << at;
        at += size;
    }
    EXPECT_EQ(at, pcm.size());

    // The storage stamps each line with its running timeline ID as it writes it (the line's own
    // ID does not survive the write): the IDs read back rise, and the rest matches.
    std::ifstream texts(dir.file("back.txt"));
    std::vector<std::string> played;
    std::uint64_t lastId = 0;
    while (std::getline(texts, line)) {
        const std::size_t tab = line.find('\t');
        const std::uint64_t id = std::stoull(line.substr(0, tab));
        EXPECT_GT(id, lastId);
        lastId = id;
        played.push_back(line.substr(tab + 1));
    }
    std::vector<std::string> sent;
    for (const auto& [id, rest] : lines) {
        sent.push_back(rest);
    }
    EXPECT_EQ(played, sent);
}

}  // namespace
}  // namespace storage::testing
