// Each container storage has its own transaction handler: one storage committing on one
// thread is not disturbed by another storage opening and closing on a second thread.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "storage/FileStorage.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Formats two containers, then lets one thread allocate, fill and save 40 linked pages in the
// first while a second thread opens and closes the other. Both threads are joined before the
// writer closes, and only then is the first container reopened read-only, so its track entry, page
// checksums and page bytes can be compared with what was written. The checksum list links the two
// halves: the committing thread fills it and the main thread reads it after the join, so it needs
// no lock.
constexpr std::uint32_t kPageSize = 524288;
constexpr std::uint32_t kPages = 40;

void formatContainer(const std::string& path, std::uint64_t size) {
    // Leaves an empty file at the path, so the open below finds one that exists.
    std::ofstream(path, std::ios::binary).close();
    FileStorage storage;
    storage.setStorageSize(size);
    storage.openForWriting(path);
    FormatParameters parameters;
    parameters.pageSize = kPageSize;
    storage.format(parameters);
    storage.close(true);
}

TEST(StorageCoreThreadsTest, OneStorageCommitsWhileAnotherOpensAndClosesAThousandTimes) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    TempDir dir;
    const std::string a = dir.file("a.strg");
    const std::string b = dir.file("b.strg");
    // 8192 + 40 * 524288 = 20979712 bytes, room for the 40 pages the loop allocates.
    const std::uint64_t size = 8192 + std::uint64_t{kPages} * kPageSize;
    formatContainer(a, size);
    formatContainer(b, size);

    FileStorage writer;
    writer.setStorageSize(size);
    ASSERT_TRUE(writer.openForWriting(a));
    std::vector<std::uint32_t> checksums;
    std::thread committing([&] {
        std::uint32_t previous = 0;
        std::uint32_t previousChecksum = 0;
        for (std::uint32_t i = 0; i < kPages; ++i) {
            const std::uint32_t number = writer.allocatePage();
            Page page(writer.superBlock(), writer.pageCache());
            // Links the page to the one saved before it by number and checksum; the first page
            // gets 0 and 0.
            page.create(PageType::Info, number, 0, previous, previousChecksum);
            page.buffer().fillAt(4096, static_cast<std::uint8_t>(number), 4096);
            writer.savePage(page);
            previous = number;
            // Read after the save, so it covers the filled body.
            previousChecksum = page.checksum();
            checksums.push_back(previousChecksum);
        }
    });
    std::thread listing([&] {
        for (int i = 0; i < 1000; ++i) {
            FileStorage storage;
            storage.setStorageSize(size);
            EXPECT_TRUE(storage.openForWriting(b));
            storage.close(false);
        }
    });
    committing.join();
    listing.join();
    EXPECT_TRUE(writer.close(true));

    FileStorage reader;
    reader.setStorageSize(size);
    ASSERT_TRUE(reader.open(a, StorageAccess::ReadOnly, 0));
    TrackListItem info;
    ASSERT_TRUE(reader.superBlock().findTrack(PageType::Info, info));
    EXPECT_EQ(info.lastPage(), kPages);
    EXPECT_EQ(info.lastPageChecksum(), checksums.back());
    for (std::uint32_t number = 1; number <= kPages; ++number) {
        Page page(reader.superBlock(), reader.pageCache());
        page.loadReadOnly(number);
        // Indexing by number - 1 relies on the allocator having handed out pages 1 to 40 in order.
        EXPECT_EQ(page.checksum(), checksums[number - 1]);
        // Byte 5000 lies in the filled range 4096 to 8191.
        EXPECT_EQ(page.buffer().data()[5000], static_cast<std::uint8_t>(number));
    }
    reader.close(false);
}

}  // namespace
}  // namespace storage::testing
