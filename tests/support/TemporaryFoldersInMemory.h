#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

// A test binary's temporary folders in memory, where the system has a memory file system and
// TMPDIR names no other place: window tests save settings, logs and tables through synced
// transactions and files, hundreds in some tests, and on a disk each sync waits for it.
class TemporaryFoldersInMemory final : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }
};

}  // namespace testsupport
