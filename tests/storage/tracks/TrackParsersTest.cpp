// Engine-written containers damaged byte by byte: opening and walking end with code 4 or a
// lost position, never a hang or a read outside a page.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kPageSize = 8192;
constexpr std::uint64_t kSize = 64ull << 20;

struct Layout {
    std::uint32_t dataOffset = 0;
    std::uint32_t timelineFirst = 0;
    std::uint32_t timelineLast = 0;
    std::uint32_t mediaLast = 0;
};

// Three timeline pages and their frames, closed.
Layout record(const std::string& path) {
    std::ofstream(path, std::ios::binary).close();
    FileStorage storage;
    storage.setStorageSize(kSize);
    EXPECT_FALSE(storage.openForWriting(path));
    FormatParameters parameters;
    parameters.pageSize = kPageSize;
    storage.format(parameters);
    std::vector<std::uint8_t> payload(40, 1);
    for (int i = 0; i < 300; ++i) {
        MediaElement element;
        element.setChannelMask(1);
        element.setGroup(static_cast<std::uint32_t>(i));
        element.setDataLength(static_cast<std::uint32_t>(payload.size()));
        element.setPayload(payload.data());
        TimelineElement entry;
        storage.writeTimelineEntry(element, storage.writeMedia(element), entry);
    }
    Layout layout;
    layout.dataOffset = storage.superBlock().dataOffset();
    TrackListItem item;
    EXPECT_TRUE(storage.findTrack(PageType::Timeline, item));
    layout.timelineFirst = item.firstPage();
    layout.timelineLast = item.lastPage();
    EXPECT_TRUE(storage.findTrack(PageType::Media, item));
    layout.mediaLast = item.lastPage();
    EXPECT_TRUE(storage.close(true));
    return layout;
}

void patch32(const std::string& path, const Layout& layout, std::uint32_t page, std::uint32_t at,
             std::uint32_t value) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(layout.dataOffset + std::uint64_t{page - 1} * kPageSize + at));
    file.write(reinterpret_cast<const char*>(&value), 4);  // little-endian host and storage
}

// What openCode answers when the open's test refused the storage without an exception.
constexpr int kOpenRefused = -1;

// Opens read-only; answers the code of an OndrelException, kOpenRefused when the open
// answered false, 0 when it passed.
int openCode(FileStorage& storage, const std::string& path) {
    storage.setStorageSize(kSize);
    try {
        return storage.open(path, StorageAccess::ReadOnly, 0) ? 0 : kOpenRefused;
    } catch (const OndrelException& error) {
        return error.getCode();
    }
}

class TrackParsersTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// Either the open's test refuses the storage, or loading its tracks fails with code 4, or the
// open shows what the repair would keep, computed in memory: a damaged header is never taken as
// it is.
TEST_F(TrackParsersTest, DamagedLastPageHeadersAreNeverTakenAsTheyAre) {
    struct Case {
        const char* name;
        std::uint32_t at;
        std::uint32_t value;
        bool media;
    };
    const std::vector<Case> cases = {
        {"item count past the page", 20, 0xFFFFFFFFu, false},
        {"last item offset past the page", 28, kPageSize, false},
        {"first item offset below the header", 24, 16, false},
        {"first above last", 24, 4000, false},
        {"media last offset past the page", 28, kPageSize - 8, true},
        {"media first offset past the page", 24, kPageSize + 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = _dir.file("damaged.strg");
        const Layout layout = record(path);
        patch32(path, layout, test.media ? layout.mediaLast : layout.timelineLast, test.at, test.value);
        FileStorage storage;
        const int code = openCode(storage, path);
        EXPECT_TRUE(code == OndrelException::kStorageCorrupted || code == kOpenRefused ||
                    (code == 0 && storage.needsRepair()))
            << code;
        storage.close(false);
    }
}

TEST_F(TrackParsersTest, BrokenLinksAndPositionsEndWalksAsLost) {
    const std::string path = _dir.file("links.strg");
    const Layout layout = record(path);
    // The first page's next link names itself with its own checksum: a cycle.
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(layout.dataOffset +
                                             std::uint64_t{layout.timelineFirst - 1} * kPageSize + 60));
        std::uint32_t checksum = 0;
        in.read(reinterpret_cast<char*>(&checksum), 4);
        in.close();
        patch32(path, layout, layout.timelineFirst, 12, layout.timelineFirst);
        patch32(path, layout, layout.timelineFirst, 68, checksum);
    }
    FileStorage storage;
    ASSERT_EQ(openCode(storage, path), 0);
    auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));
    auto& media = dynamic_cast<MediaTrack&>(storage.track(TrackSlot::Media));
    Page page(storage.superBlock(), storage.pageCache());
    PagePosition position{layout.timelineFirst, 128};
    TimelineElement entry;
    ASSERT_TRUE(timeline.read(page, position, entry));
    std::size_t steps = 0;
    while (timeline.next(page, position, entry)) {
        ASSERT_LT(++steps, 1000u);
    }
    // Positions from nowhere: page 0, past the count, an offset past the page.
    Page mediaPage(storage.superBlock(), storage.pageCache());
    MediaElement header;
    for (PagePosition bad :
         {PagePosition{0, 128}, PagePosition{storage.pageCount() + 1, 128},
          PagePosition{layout.mediaLast, kPageSize + 64}, PagePosition{layout.timelineFirst, 128}}) {
        EXPECT_FALSE(media.read(mediaPage, bad, header)) << bad.page << ":" << bad.offset;
    }
    storage.close(false);
}

}  // namespace
}  // namespace storage::testing
