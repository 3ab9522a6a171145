// A reader walking the timeline and the media track over the pages a writer holds, on a
// thread of its own: it sees every entry once, IDs strictly rising.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

constexpr int kFrames = 3000;

TEST(TrackThreadsTest, ReaderBesideWriterSeesEveryEntryInOrder) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope{environment};
    TempDir dir;
    const std::string path = dir.file("rw.strg");
    std::ofstream(path, std::ios::binary).close();
    FileStorage storage;
    storage.setStorageSize(64ull << 20);
    EXPECT_FALSE(storage.openForWriting(path));
    FormatParameters parameters;
    parameters.pageSize = 16384;
    storage.format(parameters);
    auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));
    auto& media = dynamic_cast<MediaTrack&>(storage.track(TrackSlot::Media));

    std::vector<std::uint8_t> payload(200, 0x5A);
    const auto writeFrame = [&](int i) {
        MediaElement element;
        element.setFrameIndex(static_cast<std::uint16_t>(i % 30));
        element.setGroup(static_cast<std::uint32_t>(i / 30));
        element.setChannelMask(1);
        element.setDataLength(static_cast<std::uint32_t>(payload.size()));
        element.setPayload(payload.data());
        const PagePosition at = storage.writeMedia(element);
        TimelineElement entry;
        storage.writeTimelineEntry(element, at, entry);
    };
    // The first entry exists before the reader starts, so it has a place to begin.
    writeFrame(0);
    TrackListItem item;
    ASSERT_TRUE(storage.findTrack(PageType::Timeline, item));
    const PagePosition start{item.firstPage(), 128};

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int i = 1; i < kFrames; ++i) {
            writeFrame(i);
        }
        writerDone = true;
    });

    std::vector<std::uint64_t> seen;
    bool mediaMatched = true;
    {
        Page page(storage.superBlock(), storage.pageCache());
        Page mediaPage(storage.superBlock(), storage.pageCache());
        PagePosition position = start;
        TimelineElement entry;
        ASSERT_TRUE(timeline.read(page, position, entry));
        seen.push_back(entry.id());
        // Polls until the writer is done and one more pass finds nothing new.
        bool finalPass = false;
        while (static_cast<int>(seen.size()) < kFrames) {
            if (timeline.next(page, position, entry)) {
                seen.push_back(entry.id());
                PagePosition at = entry.mediaPosition();
                MediaElement header;
                bool found = media.read(mediaPage, at, header);
                if (!found) {
                    // A private copy taken earlier ends before the frame: read a fresh one.
                    mediaPage.release();
                    at = entry.mediaPosition();
                    found = media.read(mediaPage, at, header);
                }
                mediaMatched = mediaMatched && found && header.id() == entry.id();
                continue;
            }
            if (finalPass) {
                break;
            }
            finalPass = writerDone.load();
            // Reload the page: a shared image of a page since closed gains its next link.
            page.release();
            PagePosition again = position;
            if (!timeline.read(page, again, entry)) {
                break;
            }
            std::this_thread::yield();
        }
    }
    writer.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_GT(seen[i], seen[i - 1]);
    }
    EXPECT_TRUE(mediaMatched);
    EXPECT_TRUE(storage.close(true));
}

}  // namespace
}  // namespace storage::testing
