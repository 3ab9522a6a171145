// What a flush promises: every frame written before it plays after a crash at any later write.
// The media page a flush leaves open holds only the tail of the last flushed frame; recording
// on fills it and links it to a new page, and that save rewrites its header over item bytes
// that are new too. A header that reached the medium ahead of those bytes named items the
// crash had not written, and the repair then gave up the page with the flushed frame's tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "storage/DiskStorage.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/ResultSet.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

// 8 KiB pages: two frames of this size fill a media page and the third runs on into the next.
constexpr std::uint32_t kFrameBytes = 3000;
constexpr int kFlushedFrames = 3;
constexpr int kFrames = 8;

std::uint32_t maskOf(int frame) {
    return 1u << (frame % 4);
}

// The IDs of the frames a forward walk plays whole, each payload as recordFrame wrote it.
std::set<std::uint64_t> playedFrames(Storage& storage) {
    std::set<std::uint64_t> played;
    std::unique_ptr<ResultSet> set = storage.createResultSet();
    TimelineElement element;
    PagePosition position;
    MediaElement media;
    const std::uint8_t* pieces[2] = {};
    std::uint32_t lengths[2] = {};
    if (!set->open(storage, false) || !set->currentElement(element, position)) {
        return played;
    }
    for (int steps = 0; steps < 1000; ++steps) {
        if (set->readMedia(element, media, pieces, lengths) && lengths[0] + lengths[1] == kFrameBytes) {
            const auto fill = static_cast<std::uint8_t>(media.channelMask());
            const bool whole =
                std::all_of(pieces[0], pieces[0] + lengths[0],
                            [fill](std::uint8_t b) { return b == fill; }) &&
                (pieces[1] == nullptr || std::all_of(pieces[1], pieces[1] + lengths[1],
                                                     [fill](std::uint8_t b) { return b == fill; }));
            if (whole) {
                played.insert(element.id());
            }
        }
        std::uint32_t stop = 0;
        if (!set->next(foundation::BitMask32(0), element, position, stop)) {
            break;
        }
    }
    set->close();
    return played;
}

TEST(FlushDurabilityTest, FlushedFramesPlayAfterACrashAtEveryLaterWrite) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    strgimage::ImageOptions options;
    options.pageSize = 8192;
    options.pageCount = 32;
    strgimage::ImageBuilder builder(options);
    strgio::MemoryIo formatted(builder.diskBytes());
    {
        DiskStorage disk("disk", openerFor(formatted));
        FormatParameters parameters;
        parameters.pageSize = options.pageSize;
        disk.format(parameters);
        disk.close(true);
    }

    std::vector<std::uint64_t> flushedIds;
    std::size_t flushedBy = 0;
    strgio::CrashHarness harness("flush", formatted.image(), [&](IoBackend& io) {
        DiskStorage disk("disk", openerFor(io));
        ASSERT_TRUE(disk.open("disk", StorageAccess::Writable, 2));
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::uint64_t id = recordFrame(disk, secondOf(5, 100 + frame), maskOf(frame), kFrameBytes);
            if (frame < kFlushedFrames) {
                flushedIds.push_back(id);
            }
            if (frame + 1 == kFlushedFrames) {
                disk.flush();
                flushedBy = dynamic_cast<strgio::RecordingIo&>(io).writeCount();
            }
        }
        // The crash: nothing after the last write reaches the medium.
        disk.close(false);
    });
    harness.record();
    ASSERT_EQ(flushedIds.size(), static_cast<std::size_t>(kFlushedFrames));
    ASSERT_GT(harness.writeCount(), flushedBy) << "recording after the flush wrote nothing";

    std::size_t checked = 0;
    harness.run([&](std::size_t k, std::size_t, std::vector<std::uint8_t>& image) {
        if (k < flushedBy) {
            return;
        }
        ++checked;
        strgio::MemoryIo memory(image);
        DiskStorage disk("disk", openerFor(memory));
        ASSERT_TRUE(disk.open("disk", StorageAccess::Writable, 2)) << "k " << k;
        const std::set<std::uint64_t> played = playedFrames(disk);
        disk.close(false);
        for (std::uint64_t id : flushedIds) {
            EXPECT_TRUE(played.contains(id)) << "frame " << id << ", flushed by write " << flushedBy
                                             << ", does not play after a crash at write " << k;
        }
    });
    EXPECT_GT(checked, 1u);
}

}  // namespace
}  // namespace storage::testing
