// The storage's own rules with recording tracks plugged into its slots: overwrite, space
// checks, the log switch, the drive scan and the bad-page follow-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "storage/BadTrack.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/IStorageListener.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/transaction/ITransactionHandler.h"
#include "storage/transaction/Transaction.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Records what the storage asks of a track, in one journal shared by all slots.
class RecordingTrack final : public EmptyTrack {
public:
    // Holds the journal by reference, so the vector must outlive the track.
    RecordingTrack(std::string name, std::vector<std::string>& calls)
        : _name(std::move(name)), _calls(calls) {}
    void overwrite(std::uint64_t id) override {
        _calls.push_back(_name + ".overwrite " + std::to_string(id));
    }
    void clear() override { _calls.push_back(_name + ".clear"); }
    void dropFirstPage() override { _calls.push_back(_name + ".dropFirstPage"); }
    // Answers with a preset value and leaves no entry in the journal, as does fits, so expected
    // call lists contain only actions.
    std::uint64_t firstItemID() override { return firstId; }
    bool fits(const IRecordable&) override { return roomy; }
    void appendLog(int level, std::string_view text, bool) override {
        _calls.push_back(_name + ".log " + std::to_string(level) + " " + std::string(text));
    }
    void putInfo(std::string_view key, std::string_view value) override {
        _calls.push_back(_name + ".put " + std::string(key) + "=" + std::string(value));
    }
    bool flushCurrentPage() override {
        _calls.push_back(_name + ".flush");
        return true;
    }
    void repointPage(std::uint32_t from, std::uint32_t to) override {
        _calls.push_back(_name + ".repoint " + std::to_string(from) + ">" + std::to_string(to));
    }

    std::uint64_t firstId = 0;
    bool roomy = true;

private:
    std::string _name;
    std::vector<std::string>& _calls;
};

// Runs parallel to kNames: the same index must mean the same track in both, or the journal would
// show calls under the wrong name.
constexpr TrackSlot kSlots[] = {
    TrackSlot::Timeline, TrackSlot::RecordingTable, TrackSlot::Media, TrackSlot::PreEvent,
    TrackSlot::Event,    TrackSlot::TextIn,         TrackSlot::Log,   TrackSlot::Info};
constexpr const char* kNames[] = {"TIML", "RTBL", "MDEA", "PEVT", "EVNT", "TEXT", "LOG", "INFO"};

class StorageTablesTest : public ::testing::Test {
protected:
    // Plugs the recording tracks in before the open, so the storage works with them from the
    // start. The journal is cleared last, which keeps calls made while opening out of the tests'
    // expectations.
    void SetUp() override {
        _memory.setImage(freshDiskBuilder(8192, 16).diskBytes());
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_memory));
        for (std::size_t i = 0; i < std::size(kSlots); ++i) {
            auto track = std::make_unique<RecordingTrack>(kNames[i], _calls);
            // The raw pointer is kept because the storage takes ownership on the next line; it is
            // valid as long as the storage keeps the track.
            _tracks.push_back(track.get());
            _storage->setTrack(kSlots[i], std::move(track));
        }
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 2));
        _calls.clear();
    }
    void TearDown() override { _storage->close(false); }
    // Finds a recording track by its slot. Slots that are not in kSlots, such as Bad, throw; their
    // tracks have to be fetched from the storage itself.
    RecordingTrack& track(TrackSlot slot) {
        for (std::size_t i = 0; i < std::size(kSlots); ++i) {
            if (kSlots[i] == slot) {
                return *_tracks[i];
            }
        }
        throw std::logic_error("no slot");
    }
    // Drains the allocator directly. Going through the storage's allocatePage could start the
    // overwrite that the tests want to observe later.
    void takeAllPages() {
        while (_storage->freePageCount() > 0) {
            _storage->freePageAllocator().allocate();
        }
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    strgio::MemoryIo _memory;
    // Declared before the storage, so it is destroyed after it: the tracks owned by the storage
    // refer to this vector.
    std::vector<std::string> _calls;
    std::vector<RecordingTrack*> _tracks;
    std::unique_ptr<DiskStorage> _storage;
};

TEST_F(StorageTablesTest, FullStorageWithATimelineOfSeveralPagesDropsItsOldestPage) {
    _storage->superBlock().addTrack(PageType::Timeline, 0xFFFFFFFF, 5, 1);
    // First page 5 and last page 6 differ, which tells the storage that the timeline has more than
    // one page.
    _storage->superBlock().setTrackLast(PageType::Timeline, 6, 2);
    track(TrackSlot::Timeline).firstId = 77;
    takeAllPages();
    // The recording tracks free nothing, so there is still no page after the overwrite and the
    // result is 0.
    EXPECT_EQ(_storage->allocatePage(), 0u);
    // The timeline gives up its page first, then the data tracks are told to overwrite with the
    // timeline's first item id, 77. LOG and INFO are left alone.
    EXPECT_EQ(_calls,
              (std::vector<std::string>{"TIML.dropFirstPage", "MDEA.overwrite 77", "PEVT.overwrite 77",
                                        "RTBL.overwrite 77", "EVNT.overwrite 77", "TEXT.overwrite 77"}));
}

TEST_F(StorageTablesTest, FullStorageWithASinglePageTimelineClearsEveryDataTrack) {
    // Without setTrackLast the timeline has only page 5. Dropping that page would leave no
    // timeline, so the data tracks are cleared as a whole.
    _storage->superBlock().addTrack(PageType::Timeline, 0xFFFFFFFF, 5, 1);
    takeAllPages();
    _storage->allocatePage();
    EXPECT_EQ(_calls, (std::vector<std::string>{"TIML.clear", "RTBL.clear", "MDEA.clear", "PEVT.clear",
                                                "EVNT.clear", "TEXT.clear"}));
}

TEST_F(StorageTablesTest, WithFreePagesLeftNoOverwriteStarts) {
    ASSERT_EQ(_storage->freePageCount(), 14u);
    // Takes exactly the 14 free pages. Using up the last one does not start an overwrite; only a
    // request that finds none left does.
    for (int i = 0; i < 14; ++i) {
        EXPECT_NE(_storage->allocatePage(), 0u);
    }
    EXPECT_TRUE(_calls.empty());
}

TEST_F(StorageTablesTest, SpaceChecksCountOnlyTheTracksThatNeedAPage) {
    // With no free page, the answer depends on whether the tracks concerned have room in their
    // current page.
    takeAllPages();
    TextInElement text;
    MediaElement audio;
    audio.setKind(1);
    MediaElement video;
    // With the recording table full, text passes because its own track has room, and audio passes
    // as a plain media item. Video fails because it needs the table too, and hasSpaceForMedia asks
    // for the table even for audio.
    track(TrackSlot::RecordingTable).roomy = false;
    EXPECT_TRUE(_storage->hasSpaceFor(PageType::TextIn, text));
    EXPECT_TRUE(_storage->hasSpaceFor(PageType::Media, audio));
    EXPECT_FALSE(_storage->hasSpaceFor(PageType::Media, video));
    EXPECT_FALSE(_storage->hasSpaceForMedia(audio));
    track(TrackSlot::RecordingTable).roomy = true;
    EXPECT_TRUE(_storage->hasSpaceForMedia(video));
    // Only the track named by the page type is asked: the same element is refused for TextIn and
    // accepted for Event.
    track(TrackSlot::TextIn).roomy = false;
    EXPECT_FALSE(_storage->hasSpaceFor(PageType::TextIn, text));
    EXPECT_TRUE(_storage->hasSpaceFor(PageType::Event, text));
}

TEST_F(StorageTablesTest, TheDisksLogReachesItsLogTrackAndTheTrace) {
    TraceLines trace;
    _storage->logInfo("hello", false);
    EXPECT_EQ(_calls, std::vector<std::string>{"LOG.log 2 hello"});
    EXPECT_EQ(trace.storageLog(), std::vector<std::string>{"hello"});
    // No LOG entry and no free page: nothing to write it to.
    takeAllPages();
    _calls.clear();
    // The line is lost for the disk but still reaches the trace, so a full disk does not silence
    // logging.
    _storage->logError("lost", false);
    EXPECT_TRUE(_calls.empty());
    EXPECT_EQ(trace.storageLog().back(), "lost");
}

TEST_F(StorageTablesTest, WriteInfoNeedsAnInfoPageOrAFreePage) {
    // The last argument asks for a flush: the value is put first, then the page is written.
    EXPECT_TRUE(_storage->writeInfo("VideoInNum", "4", true));
    EXPECT_EQ(_calls, (std::vector<std::string>{"INFO.put VideoInNum=4", "INFO.flush"}));
    // Pages are still free here, so false does not mean that there was no room; without the flush
    // the call does not report success.
    EXPECT_FALSE(_storage->writeInfo("AudioInNum", "1", false));
    takeAllPages();
    _calls.clear();
    TraceLines trace;
    // With no page to use, the value is not even handed to the track, and the trace line is the
    // only sign of it.
    EXPECT_FALSE(_storage->writeInfo("SensorNum", "2", true));
    EXPECT_TRUE(_calls.empty());
    const std::vector<std::string> lines = trace.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CAN'T WRITE INFO: there is no page to write."),
              lines.end());
}

TEST_F(StorageTablesTest, FormatWritesTheRecorderDescriptionIntoTheInfoTrackInKeyOrder) {
    FormatParameters parameters;
    parameters.pageSize = 8192;
    // Given with VideoInNum first, while the expected calls have AudioInNum first: the order comes
    // from the keys, not from the caller.
    parameters.recorderDescription = {{"VideoInNum", "4"}, {"AudioInNum", "1"}};
    _storage->format(parameters);
    std::vector<std::string> info;
    // Formatting may call other tracks too, so only the INFO calls are compared. Both values are
    // put before a single flush.
    for (const std::string& call : _calls) {
        if (call.starts_with("INFO.")) {
            info.push_back(call);
        }
    }
    EXPECT_EQ(info,
              (std::vector<std::string>{"INFO.put AudioInNum=1", "INFO.put VideoInNum=4", "INFO.flush"}));
}

class SectionListener final : public StorageListenerAdapter {
public:
    void recordingSectionChanged(Storage&, std::uint32_t id) override { sections.push_back(id); }
    std::vector<std::uint32_t> sections;
};

TEST_F(StorageTablesTest, RecordingSectionChangeLogsFlushesAndTellsListeners) {
    SectionListener listener;
    _storage->addListener(listener);
    _storage->recordingSectionChanged(7);
    // The change is logged first, and media is flushed before the timeline.
    EXPECT_EQ(_calls, (std::vector<std::string>{"LOG.log 2 Storage::recordingSectionChanged(): 7",
                                                "MDEA.flush", "TIML.flush"}));
    EXPECT_EQ(listener.sections, std::vector<std::uint32_t>{7});
    // The listener is a local of the test while the storage lives on until TearDown, so it must be
    // taken off before it goes out of scope.
    _storage->removeListener(listener);
}

TEST_F(StorageTablesTest, ChangeOtherTrackInfoFollowsTheReplacedPage) {
    TraceLines trace;
    // Page 9 is replaced by page 10 with checksum 5. No EVNT entry exists yet, so there is nothing
    // to change and the call fails with a log line.
    EXPECT_FALSE(_storage->changeOtherTrackInfo(PageType::Event, 9, 0, 10, 5, false));
    EXPECT_TRUE(trace.hasLogStarting("Storage::changeOtherTrackInfo can findTrack EVNT"));
    _storage->superBlock().addTrack(PageType::Media, 0xFFFFFFFF, 9, 1);
    // Reloads the tracks after the entry was added by hand, then drops the calls this caused, so
    // that only the follow-up is compared.
    _storage->loadTracks();
    _calls.clear();
    EXPECT_TRUE(_storage->changeOtherTrackInfo(PageType::Media, 9, 0, 10, 5, false));
    // Replacing a media page also makes the timeline repoint its references from the old page to
    // the new one.
    EXPECT_EQ(_calls, std::vector<std::string>{"TIML.repoint 9>10"});
    TrackListItem media;
    ASSERT_TRUE(_storage->findTrack(PageType::Media, media));
    EXPECT_EQ(media.firstPage(), 10u);
    EXPECT_EQ(media.firstPageChecksum(), 5u);
    auto& bad = dynamic_cast<BadTrack&>(_storage->track(TrackSlot::Bad));
    // After the two calls for page 9 the list holds it twice; duplicates are not merged. The cast
    // to a reference throws if the slot holds another type.
    EXPECT_EQ(bad.pages(), (std::vector<std::uint32_t>{9, 9}));
}

// ---- transactions with the null handler ----

class OrderListener final : public StorageListenerAdapter {
public:
    void pageSaving(Storage&, Page& page, bool) override {
        order.push_back("save " + std::to_string(page.pageNumber()));
    }
    std::vector<std::string> order;
};

TEST(ContainerTransactionTest, PageFlushOnTheNullHandlerExtractsUpdatesThenWrites) {
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    TempDir dir;
    const std::string path = dir.file("t.strg");
    std::ofstream(path).close();
    FileStorage storage;
    storage.setStorageSize(8192 + 4ull * 524288);
    storage.openForWriting(path);
    FormatParameters parameters;
    storage.format(parameters);
    const std::uint32_t number = storage.allocatePage();
    Page page(storage.superBlock(), storage.pageCache());
    page.create(PageType::Event, number, 64, 0, 0);
    // Allocating only reserves the page: the free record still lists it until the commit, so a
    // page that is never saved is not lost from the record.
    EXPECT_TRUE(storage.allocator().isRecordedFree(number));
    OrderListener listener;
    // Added after the format, so the listener sees only the save made by the transaction.
    storage.addListener(listener);
    PageFlushTransaction transaction(storage, page);
    transaction.commit();
    // The commit has taken the page out of the free record, entered the track in the superblock
    // and saved the page once.
    EXPECT_FALSE(storage.allocator().isRecordedFree(number));
    EXPECT_TRUE(storage.superBlock().hasTrack(PageType::Event));
    EXPECT_EQ(listener.order, std::vector<std::string>{"save 1"});
    storage.removeListener(listener);
    // An empty transaction never reaches the handler.
    Transaction empty(storage);
    empty.commit();
    // The page was built on the storage's page cache, so it is released before the storage closes.
    page.release();
    storage.close(false);
    // No line of a container ever reaches its LOG track.
    EXPECT_FALSE(storage.superBlock().hasTrack(PageType::Log));
}

// ---- the drive scan ----

TEST(DriveScanTest, ListedDrivesAreNamedByIndexAndUnreadableOnesSkipped) {
    TempDir dir;
    const std::string disk = dir.file("disk.img");
    freshDiskBuilder(8192, 16).writeSparseDisk(disk);
    std::vector<std::string> list;
    // Twelve missing files push the real disk to index 12, which needs a two-digit drive number to
    // be read in full.
    for (int i = 0; i < 12; ++i) {
        list.push_back(dir.file(("missing" + std::to_string(i)).c_str()));
    }
    list.push_back(disk);
    DiskStorage::setDriveList(list);
    EXPECT_EQ(DiskStorage::resolveDrivePath("\\\\.\\PHYSICALDRIVE12"), disk);
    // The list ends at index 12, so 13 names nothing and the path comes back unchanged.
    EXPECT_EQ(DiskStorage::resolveDrivePath("\\\\.\\PHYSICALDRIVE13"), "\\\\.\\PHYSICALDRIVE13");
    EXPECT_TRUE(DiskStorage::isStorageDrive("\\\\.\\PHYSICALDRIVE12"));
    std::vector<std::string> found;
    EXPECT_EQ(DiskStorage::findStorageDrives(found), 1u);
    EXPECT_EQ(found, std::vector<std::string>{disk});
    // The list is static and would carry over into later tests. The checks above do not end the
    // test on failure, so this line is still reached after a mismatch.
    DiskStorage::setDriveList(std::nullopt);
}

}  // namespace
}  // namespace storage::testing
