/*
 * Gives a test an empty folder under the system's temporary directory, hands out paths inside it
 * and reads a file's bytes back.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileBytes.h"

// A folder of its own for each test's MP4 files, removed at the end.
class Mp4TempFolder {
public:
    Mp4TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at once apart; outside a test the name ends
        // in x.
        std::string name =
            std::string("torvo-mp4-") + std::to_string(::getpid()) + "-" +
            (info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "x");
        // Parameterised tests have slashes in their names, which would otherwise make nested
        // folders.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        _path = std::filesystem::temp_directory_path() / name;
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~Mp4TempFolder() {
        // With an error code, a failed removal does not throw out of the destructor, which would
        // end the process.
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    Mp4TempFolder(const Mp4TempFolder&) = delete;
    Mp4TempFolder& operator=(const Mp4TempFolder&) = delete;

    std::string file(const std::string& name) const { return (_path / name).string(); }
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline std::vector<std::uint8_t> readMp4Bytes(const std::string& path) {
    return support::testing::readFileBytes(path);
}
