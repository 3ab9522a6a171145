// Storage groups over engine-formatted containers: roles, totals, selection, the switch to
// another member with the numbering carried on, the previous-storage rule, observers and the
// operations no part of the system calls yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/IStorageListener.h"
#include "storage/OndrelException.h"
#include "storage/StorageGroup.h"
#include "storage/TimelineElement.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/GroupSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Fixed start of the recorded time, so the frame times do not depend on the clock.
const foundation::DateTime kStart(2026, 12, 1, 8, 0, 0);

// Counts the space notices and keeps the arguments of the last one, so a test can tell both how
// often the group reported and in whose name.
class CountingListener final : public StorageListenerAdapter {
public:
    void spaceChanged(Storage& storage, std::uint32_t free, std::uint32_t total) override {
        ++spaceChanges;
        lastStorage = &storage;
        lastFree = free;
        lastTotal = total;
    }
    void recordingSectionChanged(Storage&, std::uint32_t sectionId) override {
        sections.push_back(sectionId);
    }
    int spaceChanges = 0;
    Storage* lastStorage = nullptr;
    std::uint32_t lastFree = 0;
    std::uint32_t lastTotal = 0;
    std::vector<std::uint32_t> sections;
};

// Both callbacks append the storage that is current at that moment to one list. A switch from a to
// b therefore leaves a, b: the first call comes before the change and the second after it.
class Observer final : public IRecordingStorageObserver {
public:
    void recordingStorageChanging(StorageGroup& group) override { calls.push_back(group.currentStorage()); }
    void recordingStorageChanged(StorageGroup& group) override { calls.push_back(group.currentStorage()); }
    std::vector<Storage*> calls;
};

class StorageGroupTest : public ::testing::Test {
protected:
    // The caller owns the container and the group is given raw pointers, so the tests declare
    // containers before the group to make them outlive it.
    std::unique_ptr<FileStorage> container(const std::string& name, std::uint64_t size = kGroupStorageSize) {
        return formatContainer(_dir.file(name), _repository, size);
    }
    // A container with count frames recorded from start.
    std::unique_ptr<FileStorage> recorded(const std::string& name, int count,
                                          std::uint32_t firstSection = 0) {
        // The section number has to be set before the first frame, so that the frames belong to
        // it; 0 keeps the number the container already has.
        auto storage = container(name);
        if (firstSection != 0) {
            storage->recordingSection(firstSection);
        }
        FrameSource source(_time);
        EXPECT_EQ(record(*storage, source, count), count);
        // The next container starts a minute after this one ends, so containers made one after
        // another hold rising, separate times.
        _time = source.time().plusSeconds(60);
        return storage;
    }
    // Recording members in this order, then the group's own choice of one to record on.
    static void addAndSelect(StorageGroup& group, std::initializer_list<Storage*> members) {
        for (Storage* member : members) {
            group.addStorage(member, false);
        }
        // With last section 0 the selection leaves the member's section numbering as it is.
        group.selectRecordingStorage(foundation::UniqueID(), 0);
    }

    strgio::PinnedEnvironment _environment;
    // Built from _environment and therefore declared after it, which also makes it go first on
    // destruction.
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
    foundation::UniqueID _repository;
    foundation::DateTime _time = kStart;
};

TEST_F(StorageGroupTest, MembersTakeTheirRolesAndOrder) {
    auto e2 = container("e2.strg");
    auto e1 = container("e1.strg");
    auto r = recorded("r.strg", 5);
    auto a = recorded("a.strg", 5);
    // The two checks fix what the roles rest on: a container without a timeline track joins as
    // empty, one with frames as a recording member.
    ASSERT_FALSE(e1->hasTrack(PageType::Timeline));
    ASSERT_TRUE(r->hasTrack(PageType::Timeline));

    StorageGroup group(RecorderType::Recorder);
    EXPECT_FALSE(group.isValid());
    group.addStorage(e2.get(), false);
    group.addStorage(e1.get(), false);
    group.addStorage(r.get(), false);
    group.addStorage(a.get(), true);
    EXPECT_TRUE(group.isValid());
    // The empty members come back as e1, e2 although e2 was added first, so this list does not
    // follow the order of adding.
    EXPECT_EQ(group.emptyStorages(), (std::vector<Storage*>{e1.get(), e2.get()}));
    EXPECT_EQ(group.storages(), (std::vector<Storage*>{r.get()}));
    EXPECT_EQ(group.auxiliaryStorages(), (std::vector<Storage*>{a.get()}));
    // The count covers r and a but not the two empty members, while contains() finds an empty one
    // too.
    EXPECT_EQ(group.storageCount(), 2u);
    EXPECT_TRUE(group.contains(e1.get()));
    EXPECT_TRUE(group.contains(a.get()));
    EXPECT_EQ(group.recorderType(), RecorderType::Recorder);

    // The group hears its recording and empty members, not its auxiliary ones.
    CountingListener listener;
    group.addListener(listener);
    // The zeros passed in must not reach the listener: the group reports itself as the storage,
    // with its own number of free pages.
    group.spaceChanged(*r, 0, 0);
    EXPECT_EQ(listener.lastStorage, &group);
    EXPECT_EQ(listener.lastFree, group.freePageCount());
    group.removeStorage(e1.get());
    EXPECT_FALSE(group.contains(e1.get()));
    EXPECT_TRUE(group.close(false));
    EXPECT_EQ(group.storageCount(), 0u);
    EXPECT_FALSE(group.isValid());
    // The listener is declared after the group and destroyed before it, so it is taken off while
    // both exist.
    group.removeListener(listener);
}

TEST_F(StorageGroupTest, TotalsLeaveAuxiliaryStoragesOutOnceOthersArePresent) {
    auto a1 = recorded("a1.strg", 3);
    auto a2 = recorded("a2.strg", 3);
    auto e = container("e.strg", 8u << 20);
    StorageGroup group;
    group.addStorage(a1.get(), true);
    group.addStorage(a2.get(), true);
    // With nothing but auxiliary members, the totals are sums over them.
    EXPECT_EQ(group.pageCount(), a1->pageCount() + a2->pageCount());
    EXPECT_EQ(group.storageSize(), a1->storageSize() + a2->storageSize());
    EXPECT_EQ(group.freePageCount(), a1->freePageCount() + a2->freePageCount());
    EXPECT_EQ(group.capacity(), a1->capacity() + a2->capacity());
    // One empty member of 8 MiB is enough to drop both auxiliary ones from the totals; it needs no
    // recordings for that.
    group.addStorage(e.get(), false);
    EXPECT_EQ(group.pageCount(), e->pageCount());
    EXPECT_EQ(group.storageSize(), e->storageSize());
    group.close(false);
}

// The group has a member but no selection yet. Reading calls then give zero, empty or false and
// flush() passes without an exception, while a write has to throw, since its data would have
// nowhere to go.
TEST_F(StorageGroupTest, ForwardersBeforeASelectionAnswerAsAnInvalidStorage) {
    auto r = recorded("r.strg", 3);
    StorageGroup group;
    group.addStorage(r.get(), false);
    EXPECT_EQ(group.currentStorage(), nullptr);
    EXPECT_TRUE(group.repositoryId().isZero());
    EXPECT_TRUE(group.storageId().isZero());
    EXPECT_EQ(group.path(), "");
    EXPECT_EQ(group.pageSize(), 0u);
    EXPECT_EQ(group.recordingSectionId(), 0u);
    std::string value;
    EXPECT_FALSE(group.readInfo("VideoInNum", value));
    std::map<std::string, std::string> description;
    group.readRecorderDescription(description);
    EXPECT_TRUE(description.empty());
    group.flush();
    FrameSource source(kStart);
    MediaElement element = source.next();
    try {
        group.writeMedia(element);
        // FAIL leaves the test at once, so reaching this line can't be mistaken for the expected
        // exception.
        FAIL() << "a write without a current storage";
    } catch (const OndrelException& error) {
        EXPECT_EQ(error.getCode(), OndrelException::kInvalidStorage);
    }
    group.close(false);
}

// Each case selects the only recording member, once as the storage that recorded last and twice as
// a different one. For last section 7 the different storage starts at 7 + 2 = 9, while the same
// storage keeps its number even though 7 was passed.
TEST_F(StorageGroupTest, SelectionKeepsOrStartsTheSectionNumbering) {
    struct Case {
        const char* name;
        bool sameStorage;
        std::uint32_t lastSection;
        std::uint32_t expected;  // 0: unchanged
    };
    const std::vector<Case> cases = {
        {"the storage that recorded last continues", true, 7, 0},
        {"another storage starts last + 2", false, 7, 9},
        {"section 0 changes nothing", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The cases share one folder and need separate files: sel-same7.strg, sel-other7.strg and
        // sel-other0.strg.
        auto r = recorded(std::string("sel-") + (c.sameStorage ? "same" : "other") +
                              std::to_string(c.lastSection) + ".strg",
                          3);
        // Read before the selection, as the reference for the cases that expect no change.
        const std::uint32_t before = r->recordingSectionId();
        StorageGroup group;
        group.addStorage(r.get(), false);
        CountingListener listener;
        group.addListener(listener);
        group.selectRecordingStorage(c.sameStorage ? r->storageId() : foundation::UniqueID(), c.lastSection);
        EXPECT_EQ(group.currentStorage(), r.get()) << c.name;
        // One notice is expected per selection, including those that leave the section number
        // alone.
        EXPECT_EQ(listener.spaceChanges, 1) << c.name;
        EXPECT_EQ(r->recordingSectionId(), c.expected == 0 ? before : c.expected) << c.name;
        group.removeListener(listener);
        group.close(false);
    }
}

TEST_F(StorageGroupTest, SelectionWithoutRecordingStoragesTakesAnEmptyOrAnAuxiliaryOne) {
    auto e = container("e.strg");
    auto a1 = recorded("a1.strg", 3);
    auto a2 = recorded("a2.strg", 3, 20);
    {
        StorageGroup group;
        group.addStorage(e.get(), false);
        group.selectRecordingStorage(foundation::UniqueID(), 0);
        EXPECT_EQ(group.currentStorage(), e.get());
        // Being selected moves the storage from the empty members to the recording ones, so it is
        // not offered as an empty one again.
        EXPECT_EQ(group.storages(), (std::vector<Storage*>{e.get()}));
        EXPECT_TRUE(group.emptyStorages().empty());
        group.close(false);
    }
    StorageGroup group;
    group.addStorage(a1.get(), true);
    group.addStorage(a2.get(), true);
    group.selectRecordingStorage(foundation::UniqueID(), 0);
    // Of the two auxiliary members, a2 is chosen, the one recorded later and with section 20.
    EXPECT_EQ(group.currentStorage(), a2.get());
    group.close(false);
    StorageGroup none;
    CountingListener listener;
    none.addListener(listener);
    none.selectRecordingStorage(foundation::UniqueID(), 3);
    EXPECT_EQ(none.currentStorage(), nullptr);
    // Even a group without members sends its one notice, and the current storage stays null.
    EXPECT_EQ(listener.spaceChanges, 1);
    none.removeListener(listener);
}

TEST_F(StorageGroupTest, AFullCurrentStorageHandsOverToAnEmptyOneAndTheNumberingGoesOn) {
    // Room for a few pages only.
    auto small = formatContainer(_dir.file("small.strg"), _repository, (1u << 20) + 16 * kGroupPageSize);
    // One frame from an hour before kStart makes small a recording member, so the selection below
    // takes it before the empty one, and the frames to come are later than its content.
    FrameSource first(kStart.plusSeconds(-3600));
    ASSERT_EQ(record(*small, first, 1), 1);
    auto empty = container("empty.strg");
    StorageGroup group;
    addAndSelect(group, {small.get(), empty.get()});
    ASSERT_EQ(group.currentStorage(), small.get());
    Observer observer;
    group.addObserver(&observer);

    FrameSource source(kStart, 1, 20000);
    Recorder recorder;
    recorder.attach(&group, 0, false);
    std::uint32_t smallSection = 0;
    std::uint64_t smallNextId = 0;
    int frames = 0;
    // The limit of 1000 frames ends the loop if no switch ever happens; the check of the current
    // storage after it then fails instead of the test running forever.
    while (group.currentStorage() == small.get() && frames < 1000) {
        // Sampled before each write because the write itself may switch. After the loop both
        // values are those of small just before the switching write.
        smallSection = small->recordingSectionId();
        smallNextId = small->currentTimelineId();
        MediaElement element = source.next();
        ASSERT_TRUE(recorder.write(element, Recorder::kContinuous, 0));
        ++frames;
    }
    recorder.detach();
    ASSERT_EQ(group.currentStorage(), empty.get());
    EXPECT_EQ(group.previousStorage(), small.get());
    // A switch during recording goes on with the next number, last + 1, unlike a selection of
    // another storage, which starts at last + 2.
    EXPECT_EQ(empty->recordingSectionId(), smallSection + 1);
    // Timeline ids keep rising across the switch, so an id from the new storage can't repeat one
    // from the old.
    EXPECT_GT(empty->currentTimelineId(), smallNextId);
    // Exactly two entries prove a single switch, announced while small was still current and
    // confirmed once empty had taken over.
    EXPECT_EQ(observer.calls, (std::vector<Storage*>{small.get(), empty.get()}));
    group.removeObserver(&observer);
    group.close(true);
}

// Media and timeline entry are written in two steps, and a switch can fall between them. The group
// must then send the entry to the storage that holds the media, and settle the old storage once
// entries for the new one begin.
TEST_F(StorageGroupTest, ItemsOfThePreviousStorageGoThereAndTheNextWriteFlushesItOnce) {
    auto first = recorded("first.strg", 3);
    auto second = container("second.strg");
    StorageGroup group;
    addAndSelect(group, {first.get(), second.get()});
    ASSERT_EQ(group.currentStorage(), first.get());
    FrameSource source(_time);
    // A frame recorded into the first storage before the switch, indexed after it.
    MediaElement late = source.next();
    // Written straight to the first storage and left without a timeline entry, which gives the
    // late item the switch has to cope with.
    const PagePosition latePosition = first->writeMedia(late);
    group.changeRecordingStorage(group.takeNextEmptyStorage());
    ASSERT_EQ(group.currentStorage(), second.get());
    EXPECT_TRUE(group.isInPreviousStorage(late));

    // Collecting starts after the switch, so its own trace lines are not among those searched
    // below.
    TraceLines trace;
    TimelineElement entry;
    EXPECT_FALSE(group.writeTimelineEntry(late, latePosition, entry).isNull());
    MediaElement next = source.next();
    const PagePosition nextPosition = group.writeMedia(next);
    EXPECT_FALSE(group.isInPreviousStorage(next));
    // This is the first entry that belongs to the new storage, and it follows a late one for the
    // old.
    group.writeTimelineEntry(next, nextPosition, entry);
    const auto lines = trace.lines();
    // The trace line must appear exactly once over both entry writes: none would mean the old
    // storage was not flushed, two that the flush was repeated.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("_numIndexBelongToPrevStorage(") != std::string::npos;
                            }),
              1);
    group.close(true);
}

TEST_F(StorageGroupTest, AnExpiredOldestStorageIsOverwrittenOnTheEleventhNotice) {
    auto old = recorded("old.strg", 4, 1);
    auto current = recorded("current.strg", 4, 5);
    StorageGroup group;
    group.addStorage(old.get(), false);
    group.addStorage(current.get(), false);
    group.selectRecordingStorage(current->storageId(), 0);
    ASSERT_EQ(group.currentStorage(), current.get());
    // The test depends on old being the next to overwrite, and its section 1 against 5 makes it
    // so.
    ASSERT_EQ(group.firstStorage(StorageGroup::Purpose::Recording), old.get());
    // Moves the time basis of the current storage 100000 past that of old, so old is expired under
    // the maximum age of 60 set next.
    current->adoptTimeStampBasis(old->currentTimeStampBasis() + 100000);
    group.setMaximumAge(60);
    // Old counts as intact while it is a member, is listed as a recording one and still begins
    // with section 1. Losing any one of these shows that it was taken for reuse.
    const auto oldIntact = [&] {
        return group.contains(old.get()) &&
               std::find(group.storages().begin(), group.storages().end(), old.get()) !=
                   group.storages().end() &&
               old->firstSectionID() == 1;
    };
    // Ten notices must leave old untouched although it has already expired; the one after the loop
    // is the eleventh and has to act.
    for (int notice = 1; notice <= 10; ++notice) {
        group.spaceChanged(*current, 0, 0);
        ASSERT_TRUE(oldIntact()) << notice;
    }
    group.spaceChanged(*current, 0, 0);
    EXPECT_FALSE(oldIntact());
    group.close(false);
}

TEST_F(StorageGroupTest, ObserversAreToldInOrderAndRemovedEverywhere) {
    auto a = recorded("a.strg", 2);
    auto b = container("b.strg");
    StorageGroup group;
    addAndSelect(group, {a.get(), b.get()});
    Observer once;
    Observer twice;
    // The same observer is registered twice, with another one in between. A switch makes two calls
    // per registration, so twice gets 2 × 2 = 4 calls and once gets 2.
    group.addObserver(&twice);
    group.addObserver(&once);
    group.addObserver(&twice);
    group.changeRecordingStorage(b.get());
    EXPECT_EQ(once.calls, (std::vector<Storage*>{a.get(), b.get()}));
    EXPECT_EQ(twice.calls.size(), 4u);
    // One removal drops both registrations: the next switch leaves twice at 4 calls, while once
    // goes from 2 to 4.
    group.removeObserver(&twice);
    group.changeRecordingStorage(a.get());
    EXPECT_EQ(twice.calls.size(), 4u);
    EXPECT_EQ(once.calls.size(), 4u);
    group.close(false);
}

TEST_F(StorageGroupTest, LookupsFindTheOldestAndNewestSections) {
    // Recorded before s3 and so holding the earlier frames, yet with the higher section. The
    // lookups must go by section number, not by recorded time or order of adding.
    auto s5 = recorded("s5.strg", 2, 5);
    auto s3 = recorded("s3.strg", 2, 3);
    auto bare = recorded("bare.strg", 2);
    StorageGroup group;
    group.addStorage(s5.get(), false);
    group.addStorage(s3.get(), false);
    EXPECT_EQ(group.firstStorage(StorageGroup::Purpose::Recording), s3.get());
    EXPECT_EQ(group.lastStorage(StorageGroup::Purpose::Recording), s5.get());
    std::vector<Storage*> sorted;
    group.sortedStorages(sorted);
    EXPECT_EQ(sorted, (std::vector<Storage*>{s3.get(), s5.get()}));
    group.close(false);
}

// The first section of a member must be known as soon as recording has begun in it. Were it taken
// from what the table has written, brief and audio would look as if they had none, and the choice
// of the member to overwrite could go wrong.
TEST_F(StorageGroupTest, AMemberHoldsItsSectionBeforeItsTableWritesIt) {
    // One second of video: the section's first element waits for the time to move on.
    auto brief = recorded("brief.strg", 1, 3);
    // Audio only, as before a camera's next key frame: the table is shown no item at all.
    auto audio = container("audio.strg");
    // Set by hand since this container does not go through recorded(); it has to come before the
    // recorder writes.
    audio->recordingSection(4);
    {
        // Declared before the element and the recorder, so the buffer the payload points to
        // outlives both.
        std::vector<std::uint8_t> samples(320, 0x11);
        MediaElement element;
        element.setKind(1);
        element.setChannelMask(1);
        element.setSecondMask(1);
        element.setDataLength(static_cast<std::uint32_t>(samples.size()));
        element.setDateTime(kStart);
        element.setPayload(samples.data());
        Recorder recorder;
        recorder.attach(audio.get(), 0, false);
        ASSERT_TRUE(recorder.write(element, Recorder::kContinuous, 0));
        recorder.detach();
    }
    auto written = recorded("written.strg", 3, 5);
    auto empty = container("empty.strg");
    EXPECT_EQ(brief->firstSectionID(), 3u);
    EXPECT_EQ(audio->firstSectionID(), 4u);
    EXPECT_EQ(written->firstSectionID(), 5u);
    // A container with no recording answers 0, which sets it apart from the three with sections 3,
    // 4 and 5.
    EXPECT_EQ(empty->firstSectionID(), 0u);

    // The member to overwrite next is the one with the oldest section, whatever its table holds.
    StorageGroup group;
    // Added from newest to oldest, 5, 4, 3, so a lookup that returned the first member added would
    // fail.
    group.addStorage(written.get(), false);
    group.addStorage(audio.get(), false);
    group.addStorage(brief.get(), false);
    EXPECT_EQ(group.firstStorage(StorageGroup::Purpose::Recording), brief.get());
    // Without brief the oldest section is 4, so the lookup has to follow the change of members.
    group.removeStorage(brief.get());
    EXPECT_EQ(group.firstStorage(StorageGroup::Purpose::Recording), audio.get());
    group.close(false);
}

TEST_F(StorageGroupTest, SwitchingBackToAMemberWithoutEntriesAddsNoEmptyTimelinePage) {
    auto a = recorded("a.strg", 3);
    auto b = container("b.strg");
    StorageGroup group;
    addAndSelect(group, {a.get(), b.get()});
    ASSERT_EQ(group.currentStorage(), a.get());
    // b starts a timeline page and gets no entry before the group moves on and comes back.
    group.changeRecordingStorage(b.get());
    group.changeRecordingStorage(a.get());
    // Second visit to b, whose timeline page from the first visit is still without entries.
    group.changeRecordingStorage(b.get());
    TrackListItem item;
    ASSERT_TRUE(b->findTrack(PageType::Timeline, item));
    // A single page shows that the second visit went on with the page already there. Had each
    // visit started its own, the track would have two.
    EXPECT_TRUE(item.isSinglePage());
    FrameSource source(_time);
    EXPECT_EQ(record(group, source, 2), 2);
    // After going back and forth, b is still numbered one past a, and the frames recorded through
    // the group are in that section.
    EXPECT_EQ(b->recordingSectionId(), a->recordingSectionId() + 1);
    EXPECT_TRUE(group.close(true));

    // Opened afresh from disk after the group has closed, which checks that the switching left a
    // file that can be read.
    FileStorage reopened;
    EXPECT_TRUE(reopened.open(_dir.file("b.strg"), StorageAccess::ReadOnly, 0));
    reopened.close(false);
}

TEST_F(StorageGroupTest, UncalledOperationsPromoteWriteInfoAndFormat) {
    auto a = recorded("a.strg", 2);
    auto r = recorded("r.strg", 2);
    auto fresh = std::make_unique<FileStorage>();
    {
        // Leaves a file of zero bytes, so fresh is opened without ever having been formatted.
        FILE* file = std::fopen(_dir.file("fresh.strg").c_str(), "wb");
        std::fclose(file);
    }
    // The size is set before the open, as the file has no content to take one from.
    fresh->setStorageSize(kGroupStorageSize);
    fresh->openForWriting(_dir.file("fresh.strg"));
    StorageGroup group;
    group.addStorage(r.get(), false);
    group.addStorage(a.get(), true);
    EXPECT_TRUE(group.writeInfoToAll("Site", "north", true));
    std::string value;
    // Read back from the auxiliary member, which shows that the write was not limited to the
    // recording ones.
    EXPECT_TRUE(a->readInfo("Site", value));
    EXPECT_EQ(value, "north");
    EXPECT_EQ(group.promoteAuxiliaryStorage(), a.get());
    // The promoted member is placed after r, and with no auxiliary member left the next call
    // returns null.
    EXPECT_EQ(group.storages(), (std::vector<Storage*>{r.get(), a.get()}));
    EXPECT_EQ(group.promoteAuxiliaryStorage(), nullptr);

    StorageGroup::FormatOrder order;
    // Assigns the whole parameter object, so the page size must be set after it or it would be
    // overwritten.
    order.parameters = FormatParameters(_repository);
    order.parameters.pageSize = kGroupPageSize;
    // Fresh was never added to the group. This call brings it in as an empty member and makes it
    // valid, while the order still counts as pending.
    group.prepareFormat(fresh.get(), order);
    EXPECT_TRUE(group.formatPending());
    EXPECT_TRUE(fresh->isValid());
    EXPECT_EQ(group.emptyStorages(), (std::vector<Storage*>{fresh.get()}));
    group.close(false);
}

}  // namespace
}  // namespace storage::testing
