// The one Qt application of dialogs_tests, offscreen, and the tests' temporary folders in memory.
#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

// The dialogs save settings, logs and sites through synced transactions and files, hundreds of
// them in some tests; on a disk each waits for it. Where the system has a memory file system
// and TMPDIR names no other place, the temporary folders go there.
class TemporaryFoldersInMemory final : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }
};

::testing::Environment* const folders = ::testing::AddGlobalTestEnvironment(new TemporaryFoldersInMemory);
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

}  // namespace
