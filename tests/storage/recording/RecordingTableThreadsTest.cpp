// The recording table's queries on a thread of their own while the writer records: the
// answers stay well formed and only grow, and a walk of the timeline beside them sees IDs
// strictly rising.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "storage/RecordingTable.h"
#include "storage/Timeline.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Seconds run from 0 to 599. The 5 taken off in the final count stands for the skipped seconds
// 100, 200, 300, 400 and 500, so a new value here can change that number too.
constexpr int kSeconds = 600;
constexpr std::uint32_t kCamerasPerSecond = 4;

TEST(RecordingTableThreadsTest, QueriesBesideTheWriterSeeAGrowingRecording) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope{environment};
    TempDir dir;
    RecordingContainer c(dir.file("rw.strg"), 16384, 64ull << 20);
    Storage& storage = c.storage();
    RecordingTable& table = storage.recordingTable();
    auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));
    const foundation::DateTime start(2026, 3, 1, 23, 55, 0);
    // The first second exists before the reader starts.
    for (std::uint32_t camera = 0; camera < kCamerasPerSecond; ++camera) {
        recordFrame(storage, start, 1u << camera, 64);
    }
    TrackListItem item;
    ASSERT_TRUE(storage.findTrack(PageType::Timeline, item));
    const PagePosition first{item.firstPage(), 128};

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int s = 1; s < kSeconds; ++s) {
            // A pause every 100 seconds, a mask change every 50, midnight at 300.
            if (s % 100 == 0) {
                // At s = 300 the skipped second is midnight itself, so the first frames of the new
                // day carry 00:00:01.
                continue;
            }
            for (std::uint32_t camera = 0; camera < kCamerasPerSecond; ++camera) {
                // Integer division makes blocks of 50 seconds: s = 49 gives 0 and the masks 0x1 to
                // 0x8, s = 50 gives 1 and the masks 0x10 to 0x80.
                const std::uint32_t mask = (s / 50) % 2 == 0 ? 1u << camera : 0x10u << camera;
                recordFrame(storage, start.plusSeconds(s), mask, 64);
            }
            if (s % 120 == 0) {
                storage.flush();
            }
        }
        writerDone = true;
    });

    const foundation::Interval everything(start, start.plusSeconds(kSeconds));
    bool wellFormed = true;
    bool growing = true;
    foundation::DateTime lastEnd = start;
    std::vector<std::uint64_t> seen;
    Page page(storage.superBlock(), storage.pageCache());
    PagePosition position = first;
    TimelineElement entry;
    bool finalPass = false;
    // The loop below moves on with next before it notes an ID, so the first entry has to be read
    // and noted here.
    ASSERT_TRUE(timeline.read(page, position, entry));
    seen.push_back(entry.id());
    for (;;) {
        foundation::Interval whole;
        table.recordedInterval(whole);
        if (!whole.to().isUnset()) {
            // A failure in one pass sticks, because later passes only add to the conjunction. The
            // beginning can be held to start exactly, since that second was recorded before the
            // writer thread existed.
            growing = growing && whole.to().greaterOrEqual(lastEnd) && whole.from().equals(start);
            lastEnd = whole.to();
        }
        std::vector<RecordingTimeSlice> slices;
        table.timeSlices(foundation::BitMask32(1), everything, slices);
        for (const RecordingTimeSlice& slice : slices) {
            wellFormed = wellFormed && slice.interval.from().lessOrEqual(slice.interval.to());
        }
        std::vector<std::uint32_t> sections;
        table.findSections(foundation::BitMask32(0x10), everything, sections);
        std::vector<SectionDate> dates;
        table.sectionDates(dates);
        for (const SectionDate& date : dates) {
            wellFormed = wellFormed && date.firstID <= date.lastID;
        }
        while (timeline.next(page, position, entry)) {
            seen.push_back(entry.id());
        }
        if (finalPass) {
            break;
        }
        // The flag is loaded after the walk, and a true value still allows one more whole pass.
        // Entries written between this walk and the store of the flag are collected there; leaving
        // the loop at once could miss them and break the count below.
        finalPass = writerDone.load();
        page.release();
        // The read gets a copy, so the walk's own position stays on the last entry noted and next
        // carries on from there without noting it twice.
        PagePosition again = position;
        ASSERT_TRUE(timeline.read(page, again, entry));
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(wellFormed);
    EXPECT_TRUE(growing);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_GT(seen[i], seen[i - 1]);
    }
    // 595 recorded seconds of 4 frames each make 2380 entries, so the walk must have missed none
    // and repeated none.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>((kSeconds - 5) * kCamerasPerSecond));
    foundation::Interval whole;
    table.recordedInterval(whole);
    EXPECT_TRUE(whole.to().equals(start.plusSeconds(kSeconds - 1)));
    EXPECT_TRUE(storage.close(true));
}

}  // namespace
}  // namespace storage::testing
