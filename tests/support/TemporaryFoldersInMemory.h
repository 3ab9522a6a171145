#pragma once

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace testsupport {

// A test binary's temporary folders in memory, where the system has a memory file system with
// room and TMPDIR names no other place: window tests save settings, logs and tables through
// synced transactions and files, hundreds in some tests, and on a disk each sync waits for it.
// Containers often give /dev/shm only 64 MiB, which two such binaries at once could fill, so a
// smaller one is left alone.
class TemporaryFoldersInMemory final : public ::testing::Environment {
public:
    void SetUp() override {
        constexpr const char* kMemory = "/dev/shm";
        constexpr std::uint64_t kRoomNeeded = 512ull << 20;
        struct statvfs room {};
        if (std::getenv("TMPDIR") != nullptr || ::access(kMemory, W_OK | X_OK) != 0 ||
            ::statvfs(kMemory, &room) != 0 || std::uint64_t(room.f_bavail) * room.f_frsize < kRoomNeeded) {
            return;
        }
        ::setenv("TMPDIR", kMemory, 1);
    }
};

}  // namespace testsupport
