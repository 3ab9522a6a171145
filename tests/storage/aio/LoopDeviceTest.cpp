// Raw-disk storages on real block devices: loop devices over partitioned images, with 512-byte
// and 4096-byte logical sectors. Opt-in only (STRG_LOOP_TESTS=1, as root, where losetup works):
// these take a loop device of the machine, which CI must not do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/DiskStorage.h"
#include "storage/aio/PosixIo.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Formats a raw-disk storage on a loop device and opens it again, once for each sector size. A 64
// MiB image is attached, partitioned through the device, and the storage must find its region in
// the third partition. This helper runs a shell command and answers its output without trailing
// newlines, or an empty string if the command could not start or failed, so callers read empty as
// failure. Declaration order matters in the test: the storages go first, then the device is
// detached, then the image's folder is removed.
std::string output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[512];
    std::size_t n;
    while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, n);
    }
    if (pipe == nullptr || ::pclose(pipe) != 0) {
        return {};
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Attaches an image to a free loop device and detaches it again, whatever happens between.
class LoopDevice {
public:
    // Only a size other than 512 is passed with -b. If losetup fails, _device stays empty: the
    // caller must test for that, and the destructor then has nothing to detach.
    LoopDevice(const std::string& image, std::uint32_t sectorSize) {
        const std::string block = sectorSize == 512 ? "" : " -b " + std::to_string(sectorSize);
        _device = output("losetup -f --show" + block + " " + image + " 2>/dev/null");
    }
    ~LoopDevice() {
        if (!_device.empty()) {
            std::system(("losetup -d " + _device).c_str());
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& device() const { return _device; }

private:
    std::string _device;
};

class LoopDeviceTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("STRG_LOOP_TESTS");
        // Only the exact value 1 opts in. A skip in SetUp also keeps the test body from running.
        if (wanted == nullptr || std::string(wanted) != "1") {
            GTEST_SKIP() << "loop-device tests run only with STRG_LOOP_TESTS=1";
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "loop-device tests need root";
        }
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

TEST_P(LoopDeviceTest, FormatAndOpenOnTheDeviceWithItsSectorSize) {
    const std::uint32_t sector = GetParam();
    TempDir dir;
    const std::string image = dir.file("loop.img");
    ASSERT_EQ(std::system(("truncate -s 64M " + image).c_str()), 0);
    LoopDevice loop(image, sector);
    if (loop.device().empty()) {
        GTEST_SKIP() << "losetup -f --show does not work here";
    }
    // Partitioned on the device, so that LBAs count its own sectors.
    const std::string partition =
        sector == 512 ? ",2048,83\\n,2048,83\\n,,20\\n" : ",256,83\\n,256,83\\n,,20\\n";
    // Both scripts make two 1 MiB partitions (2048 * 512 or 256 * 4096 bytes) and leave the rest
    // to the third. The shell's printf turns each \n into a line break.
    ASSERT_EQ(std::system(("printf 'label: dos\\n" + partition + "' | sfdisk -q " + loop.device() +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Index 2 is the third partition. If sfdisk prints nothing, the JSON parse fails and start
    // comes back empty.
    const std::string start =
        output("sfdisk -J " + loop.device() +
               " | python3 -c 'import json,sys; "
               "print(json.load(sys.stdin)[\"partitiontable\"][\"partitions\"][2][\"start\"])'");
    ASSERT_FALSE(start.empty());
    {
        DiskStorage storage(loop.device());
        ASSERT_TRUE(storage.isRecorderDisk());
        // The start is in the device's own sectors: sector 1024 is byte 524288 at 512 bytes a
        // sector, but byte 4194304 at 4096.
        EXPECT_EQ(storage.storageOffset(), std::stoull(start) * sector);
        EXPECT_EQ(storage.ioMinBlockSize(), sector);
        FormatParameters parameters;
        parameters.pageSize = 65536;
        storage.format(parameters);
        auto* handle = dynamic_cast<PosixIo*>(storage.writeHandle());
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(handle->isBlockDevice());
        EXPECT_TRUE(handle->isDirect());
        EXPECT_TRUE(storage.close(true));
    }
    DiskStorage storage(loop.device());
    ASSERT_TRUE(storage.open(loop.device(), StorageAccess::Writable, 2));
    EXPECT_EQ(storage.handler().journalPage(), 2u);
    EXPECT_GT(storage.pageCount(), 0u);
    EXPECT_TRUE(storage.close(true));
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, LoopDeviceTest, ::testing::Values(512u, 4096u));

}  // namespace
}  // namespace storage::testing
