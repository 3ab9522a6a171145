#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/AppConstants.h"
#include "app/ProgramVersion.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/VersionNotePatch.h"

namespace app {
namespace {

using testing::readFile;
using testing::runCommand;
using testing::ScratchFolder;
using testing::writeFile;

struct Version {
    std::uint16_t major = 0xAAAA;
    std::uint16_t minor = 0xBBBB;
    std::uint16_t build = 0xCCCC;
    std::uint16_t revision = 0xDDDD;
};

bool readVersion(const std::string& path, Version& version) {
    return getFileVersion(path, version.major, version.minor, version.build, version.revision);
}

TEST(FileVersion, ReadelfListsTheNoteOfTheMonitoringProgram) {
    const testing::CommandResult listed = runCommand({"readelf", "-n", TORVO2_PATH});
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.output.find("Torvo"), std::string::npos) << listed.output;
}

TEST(FileVersion, TheMonitoringProgramAnswersTheProjectVersion) {
    Version version;
    ASSERT_TRUE(readVersion(TORVO2_PATH, version));
    EXPECT_EQ(version.major, TORVO_VERSION_MAJOR);
    EXPECT_EQ(version.minor, TORVO_VERSION_MINOR);
    EXPECT_EQ(version.build, TORVO_VERSION_PATCH);
    EXPECT_EQ(version.revision, TORVO_BUILD_NUMBER);
}

// The project's version and build number, which the build writes into the note, are the one
// version: --version says all four numbers and the build label as the debug log's start line and
// the debug dialog write them.
TEST(FileVersion, TheMonitoringProgramSaysTheProjectVersionAsItsNoteHoldsIt) {
    const testing::CommandResult said = runCommand({TORVO2_PATH, "--version"});
    ASSERT_EQ(said.exitCode, 0);
    const std::string numbers =
        std::to_string(TORVO_VERSION_MAJOR) + "." + std::to_string(TORVO_VERSION_MINOR) + "." +
        std::to_string(TORVO_VERSION_PATCH) + "." + std::to_string(TORVO_BUILD_NUMBER);
    EXPECT_EQ(said.output, "torvo2 " + numbers + " b110916" + std::to_string(TORVO_BUILD_NUMBER) + "\n");
    const ProgramVersion version = ProgramVersion::of(TORVO2_PATH);
    EXPECT_EQ(said.output, "torvo2 " + version.numbers() + " " + version.buildLabel() + "\n");
}

std::string systemTrue() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/true";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "/bin/true";
}

// The offset of our note's header in an image of torvo2.
std::size_t noteOffset(const std::string& image) {
    const std::size_t at = support::testing::versionNoteOffset(image);
    EXPECT_NE(at, std::string::npos);
    return at;
}

// torvo2 with its note's descriptor size pointing past the end of the file.
std::string withDescriptorPastTheEnd(std::string image) {
    const std::size_t at = noteOffset(image);
    const std::uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&image[at + 4], &huge, sizeof huge);
    return image;
}

// torvo2 with the size of the note segment holding our note pointing past the end of the file.
std::string withSegmentPastTheEnd(std::string image) {
    const std::size_t note = noteOffset(image);
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry;
        const std::size_t at = header.e_phoff + i * header.e_phentsize;
        std::memcpy(&entry, &image[at], sizeof entry);
        if (entry.p_type == PT_NOTE && note >= entry.p_offset && note < entry.p_offset + entry.p_filesz) {
            entry.p_filesz = image.size();
            std::memcpy(&image[at], &entry, sizeof entry);
        }
    }
    return image;
}

TEST(FileVersion, FilesWithoutAReadableNoteLeaveTheNumbersUnchanged) {
    ScratchFolder folder;
    const std::string image = readFile(TORVO2_PATH);
    ASSERT_GT(image.size(), 1000u);
    const struct {
        const char* name;
        std::string content;
    } made[] = {
        {"text", "not an executable\n"},
        {"empty", ""},
        {"cut-64", image.substr(0, 64)},
        {"cut-1000", image.substr(0, 1000)},
        {"descriptor-past-end", withDescriptorPastTheEnd(image)},
        {"segment-past-end", withSegmentPastTheEnd(image)},
    };
    std::vector<std::pair<std::string, std::string>> files = {{"system true", systemTrue()},
                                                              {"missing", folder.file("missing")}};
    for (const auto& file : made) {
        writeFile(folder.file(file.name), file.content);
        files.emplace_back(file.name, folder.file(file.name));
    }
    for (const auto& [name, path] : files) {
        Version version;
        EXPECT_FALSE(readVersion(path, version)) << name;
        EXPECT_EQ(version.major, 0xAAAA) << name;
        EXPECT_EQ(version.minor, 0xBBBB) << name;
        EXPECT_EQ(version.build, 0xCCCC) << name;
        EXPECT_EQ(version.revision, 0xDDDD) << name;
    }
}

// Each place formats the same four numbers its way: all four, three with another fourth, the
// build label from the revision; a file without a note is all zeros, whatever the place.
TEST(FileVersion, EachPlaceFormatsTheNotesFourNumbers) {
    ScratchFolder folder;
    writeFile(folder.file("torvo2"), support::testing::withVersion(readFile(TORVO2_PATH), 2, 1, 4, 3));
    const ProgramVersion patched = ProgramVersion::of(folder.file("torvo2"));
    EXPECT_EQ(patched.numbers(), "2.1.4.3");
    EXPECT_EQ(patched.numbers(57), "2.1.4.57");
    EXPECT_EQ(patched.buildLabel(), "b1109163");
    for (const std::string& path : {systemTrue(), folder.file("missing")}) {
        SCOPED_TRACE(path);
        const ProgramVersion none = ProgramVersion::of(path);
        EXPECT_EQ(none.numbers(), "0.0.0.0");
        EXPECT_EQ(none.numbers(52), "0.0.0.52");
        EXPECT_EQ(none.buildLabel(), "b1109160");
    }
}

}  // namespace
}  // namespace app
