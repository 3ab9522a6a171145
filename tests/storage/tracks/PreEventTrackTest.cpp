// The pre-event track on a container the engine formats: the page table kept while records
// are handed back, dropped pages reused, kept pages committed, and the overwrite walk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/IStorageListener.h"
#include "storage/PreEventTrack.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kPreEventPage = 8192;
// Three such records leave under 64 bytes of a page free.
constexpr std::uint32_t kFilling = 2620;

struct PreEventFrame {
    MediaElement element;
    std::vector<std::uint8_t> payload;
    PagePosition position;
};

class SaveCounter final : public IStorageListener {
public:
    void spaceChanged(Storage&, std::uint32_t, std::uint32_t) override {}
    void formatStarted(Storage&) override {}
    void formatFinished(Storage&) override {}
    void recordingSectionChanged(Storage&, std::uint32_t) override {}
    void pageSaving(Storage&, Page&, bool) override { ++saves; }
    void pageSaved(Storage&, Page&, bool) override {}
    void trackRemoved(Storage&, PageType) override {}
    int saves = 0;
};

class PreEventTrackTest : public ::testing::Test {
protected:
    PreEventTrackTest() : _container(_dir.file("a.strg"), kPreEventPage, 8 * kMiB) {}

    PreEventFrame& write(std::uint32_t length) {
        auto frame = std::make_unique<PreEventFrame>();
        frame->payload.assign(length, 0x5A);
        frame->element.setChannelMask(1);
        frame->element.setDataLength(length);
        frame->element.setPayload(frame->payload.data());
        frame->element.setDateTime(secondOf(1, 36000));
        frame->position = storage().writePreEvent(frame->element);
        _frames.push_back(std::move(frame));
        return *_frames.back();
    }
    Storage& storage() { return _container.storage(); }
    PreEventTrack& track() { return storage().preEventTrack(); }
    std::uint32_t currentNumber() { return track().currentPage()->pageNumber(); }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
    RecordingContainer _container;
    std::vector<std::unique_ptr<PreEventFrame>> _frames;
};

TEST_F(PreEventTrackTest, ReleasingTheLastRecordOfAFullUnkeptPageDropsItForReuse) {
    PreEventFrame& first = write(kFilling);
    write(kFilling);
    PreEventFrame& third = write(kFilling);
    const std::uint32_t dropped = first.position.page;
    ASSERT_EQ(third.position.page, dropped);
    PreEventFrame& fourth = write(kFilling);
    const std::uint32_t second = fourth.position.page;
    ASSERT_NE(second, dropped);
    ASSERT_TRUE(track().pageTable().at(dropped).full);

    // Neither an earlier record nor the last record of a page that is not full drops anything.
    storage().releasePreEvent(first.element, dropped);
    storage().releasePreEvent(fourth.element, second);
    EXPECT_TRUE(track().pageTable().contains(dropped));
    EXPECT_TRUE(track().sparePages().empty());

    storage().releasePreEvent(third.element, dropped);
    EXPECT_FALSE(track().pageTable().contains(dropped));
    EXPECT_EQ(track().sparePages(), std::vector<std::uint32_t>{dropped});
    EXPECT_EQ(track().currentPage()->previous(), 0u);
    EXPECT_EQ(track().pageTable().at(second).previousPage, 0u);

    // The next page comes from the spare pages.
    write(kFilling);
    write(kFilling);
    const PreEventFrame& next = write(kFilling);
    EXPECT_EQ(next.position.page, dropped);
    EXPECT_TRUE(track().sparePages().empty());
    EXPECT_EQ(track().currentPage()->previous(), second);
}

TEST_F(PreEventTrackTest, DroppingTheCurrentPageEmptiesItInPlace) {
    write(kFilling);
    write(kFilling);
    PreEventFrame& last = write(kFilling);
    const std::uint32_t page = last.position.page;
    ASSERT_EQ(currentNumber(), page);
    ASSERT_TRUE(track().pageTable().at(page).full);
    storage().releasePreEvent(last.element, page);
    EXPECT_EQ(currentNumber(), page);
    EXPECT_EQ(track().currentPage()->itemCount(), 0u);
    EXPECT_EQ(track().currentPage()->firstItemOffset(), 128u);
    EXPECT_EQ(track().pageTable().at(page).firstID, 0u);
    EXPECT_FALSE(track().pageTable().at(page).full);
    EXPECT_TRUE(track().sparePages().empty());
    EXPECT_EQ(write(100).position, (PagePosition{page, 128}));
}

TEST_F(PreEventTrackTest, KeepingARecordThatRunsOnKeepsTheNextPage) {
    write(kFilling);
    write(kFilling);
    PreEventFrame& spanning = write(kFilling + 1000);
    const std::uint32_t page = spanning.position.page;
    ASSERT_NE(currentNumber(), page);
    ASSERT_TRUE(track().pageTable().at(page).continues);
    storage().keepPreEvent(spanning.element, page);
    EXPECT_TRUE(track().pageTable().at(page).kept);
    EXPECT_TRUE(track().pageTable().at(page).settled);
    EXPECT_TRUE(track().pageTable().at(currentNumber()).kept);
    // Releasing it now settles nothing more and drops nothing.
    storage().releasePreEvent(spanning.element, page);
    EXPECT_TRUE(track().pageTable().contains(page));
    EXPECT_TRUE(track().sparePages().empty());
}

TEST_F(PreEventTrackTest, HandBacksForPagesWithoutAnEntryDoNothing) {
    PreEventFrame& frame = write(kFilling);
    const auto before = track().pageTable().size();
    storage().keepPreEvent(frame.element, frame.position.page + 100);
    storage().releasePreEvent(frame.element, frame.position.page + 100);
    EXPECT_EQ(track().pageTable().size(), before);
    EXPECT_FALSE(track().pageTable().contains(frame.position.page + 100));
}

// A dropped page is the next one the track takes, so its chain can run from a higher page back
// to a lower one: kept -> second -> dropped. A copy of the container that ends before the second
// page still holds the recorded last page; looking at it says it needs repair and writes nothing,
// and what the repair leaves a later look accepts as it is.
TEST_F(PreEventTrackTest, ACopyEndingBeforeAMiddlePageTakenOutOfFileOrderNeedsRepair) {
    PreEventFrame& k1 = write(kFilling);
    write(kFilling);
    PreEventFrame& k3 = write(kFilling);
    const std::uint32_t kept = k1.position.page;
    ASSERT_EQ(k3.position.page, kept);
    write(kFilling);
    write(kFilling);
    PreEventFrame& d3 = write(kFilling);
    const std::uint32_t dropped = d3.position.page;
    PreEventFrame& s1 = write(kFilling);
    const std::uint32_t second = s1.position.page;
    ASSERT_GT(second, dropped);
    storage().keepPreEvent(k3.element, kept);
    storage().releasePreEvent(d3.element, dropped);
    ASSERT_EQ(track().sparePages(), std::vector<std::uint32_t>{dropped});
    write(kFilling);
    PreEventFrame& s3 = write(kFilling);
    PreEventFrame& last = write(kFilling);
    ASSERT_EQ(last.position.page, dropped);
    for (PreEventFrame* frame : {&s1, &s3, &last}) {
        storage().keepPreEvent(frame->element, frame->position.page);
    }
    track().commitKeptPages(last.element.id());
    TrackListItem chain;
    ASSERT_TRUE(storage().superBlock().findTrack(PageType::PreEvent, chain));
    ASSERT_EQ(chain.firstPage(), kept);
    ASSERT_EQ(chain.lastPage(), dropped);
    const std::uint64_t cut = storage().superBlock().pageOffset(second);
    ASSERT_TRUE(storage().close(true));
    std::filesystem::resize_file(_container.path(), cut);

    const auto bytesOf = [&] {
        std::ifstream in(_container.path(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> copy = bytesOf();
    {
        FileStorage looking;
        if (looking.open(_container.path(), StorageAccess::ReadOnly, 2)) {
            EXPECT_TRUE(looking.needsRepair());
            looking.close(false);
        }
    }
    EXPECT_EQ(bytesOf(), copy);
    {
        FileStorage repairing;
        ASSERT_TRUE(repairing.open(_container.path(), StorageAccess::Writable, 2));
        // No timeline entry indexes these frames, so the repair need not keep them; what it keeps
        // names no page past the end.
        if (repairing.superBlock().findTrack(PageType::PreEvent, chain)) {
            EXPECT_NE(chain.lastPage(), second);
            Page first(repairing.superBlock(), repairing.pageCache());
            first.loadHeader(chain.firstPage(), true);
            EXPECT_NE(first.next(), second);
            first.release();
        }
        repairing.close(true);
    }
    const std::vector<char> repaired = bytesOf();
    {
        FileStorage looking;
        ASSERT_TRUE(looking.open(_container.path(), StorageAccess::ReadOnly, 0));
        EXPECT_FALSE(looking.needsRepair());
        looking.close(false);
    }
    EXPECT_EQ(bytesOf(), repaired);
}

TEST_F(PreEventTrackTest, KeptPagesAreCommittedOnceAndASecondCommitWritesNothing) {
    PreEventFrame& a = write(kFilling);
    write(kFilling);
    PreEventFrame& c = write(kFilling);
    PreEventFrame& d = write(kFilling);
    storage().keepPreEvent(a.element, a.position.page);
    storage().keepPreEvent(c.element, c.position.page);
    storage().keepPreEvent(d.element, d.position.page);
    track().commitKeptPages(d.element.id());
    TrackListItem onDisk;
    ASSERT_TRUE(storage().superBlock().findTrack(PageType::PreEvent, onDisk));
    EXPECT_EQ(onDisk.firstPage(), a.position.page);
    EXPECT_EQ(onDisk.lastPage(), d.position.page);
    // The settled first page left the table; the current one stays.
    EXPECT_FALSE(track().pageTable().contains(a.position.page));
    EXPECT_TRUE(track().pageTable().contains(d.position.page));

    SaveCounter counter;
    storage().addListener(counter);
    track().commitKeptPages(d.element.id());
    EXPECT_EQ(counter.saves, 0);
    storage().removeListener(counter);
}

TEST_F(PreEventTrackTest, OverwriteFreesOnlyPagesOutOfPlayAndNeverTheCurrentOne) {
    std::vector<PreEventFrame*> frames;
    for (int i = 0; i < 7; ++i) {
        frames.push_back(&write(kFilling));
    }
    for (PreEventFrame* frame : frames) {
        storage().keepPreEvent(frame->element, frame->position.page);
    }
    track().commitKeptPages(frames.back()->element.id());
    const std::uint32_t first = frames.front()->position.page;
    const std::uint32_t middle = frames[3]->position.page;
    // The current page is still in play and follows the middle page: nothing goes.
    storage().overwriteTracksBefore(UINT64_MAX);
    TrackListItem item;
    ASSERT_TRUE(storage().findTrack(PageType::PreEvent, item));
    EXPECT_EQ(item.firstPage(), first);

    // Once the current page is settled too, every page before it goes and it becomes the first.
    PreEventFrame& closing = write(kFilling);
    write(kFilling);
    ASSERT_TRUE(track().pageTable().at(currentNumber()).full);
    PreEventFrame& last = *_frames.back();
    storage().keepPreEvent(closing.element, closing.position.page);
    storage().keepPreEvent(last.element, last.position.page);
    track().commitKeptPages(last.element.id());
    ASSERT_TRUE(track().pageTable().empty());
    const std::uint32_t current = currentNumber();
    ASSERT_NE(current, middle);
    storage().overwriteTracksBefore(UINT64_MAX);
    ASSERT_TRUE(storage().findTrack(PageType::PreEvent, item));
    EXPECT_EQ(item.firstPage(), current);
    EXPECT_EQ(currentNumber(), current);
    EXPECT_EQ(track().currentPage()->previous(), 0u);
}

}  // namespace
}  // namespace storage::testing
