#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "storage/IStorageListener.h"
#include "storage/Storage.h"

namespace storage {

class StorageGroup;

// Told before and after the group changes its recording storage.
class IRecordingStorageObserver {
public:
    virtual ~IRecordingStorageObserver() = default;
    virtual void recordingStorageChanging(StorageGroup& group) = 0;
    virtual void recordingStorageChanged(StorageGroup& group) = 0;
};

// Several storages of one recorder used as one Storage: the raw drives of a recorder, or the
// containers a storage-group document lists.
//
// Every member has a role. A storage added as auxiliary serves playback only and is not
// listened to; any other storage is listened to and is a recording storage when it holds a
// timeline ("TIML"), else an empty storage. Empty and auxiliary storages are kept sorted by
// path (bytes, ascending; a new one after equal paths); recording storages in the order they
// became such. One recording storage is current: writes go there, and when it runs out of
// space the group moves to an empty storage, or to the one with the oldest section, and
// carries the section and timeline numbering on, so sections rise across members. Right after
// a move, items that still belong to the previous storage's recordings are written there.
//
// The group owns none of its members: the caller opens them, adds them, and deletes them after
// closing the group, and adds or removes members only while nothing else uses the group.
// Before the first selectRecordingStorage (or after one that found nothing) there is no
// current storage; the forwarding operations then answer as an invalid storage does (false,
// 0, empty) and the writes throw OndrelException code 3.
//
// All operations run on the caller's thread; the member lock guards the three lists during
// selection, space questions, totals and lookups; the observer lock only the observer list.
class StorageGroup final : public Storage, public IStorageListener {
public:
    enum class Purpose { Recording = 1, Playback = 2 };

    StorageGroup() = default;
    explicit StorageGroup(RecorderType type) : _recorderType(type) {}
    ~StorageGroup() override;

    // Membership.
    void addStorage(Storage* storage, bool auxiliary);
    void addEmptyStorage(Storage* storage);
    void addAuxiliaryStorage(Storage* storage);
    void removeStorage(Storage* storage);
    // Recording and auxiliary storages (empty ones are not counted).
    std::size_t storageCount() const { return _storages.size() + _auxiliaryStorages.size(); }
    bool hasRecordStorages() const { return !_storages.empty() || !_emptyStorages.empty(); }
    bool hasAuxiliaryStorages() const { return !_auxiliaryStorages.empty(); }
    bool contains(const Storage* storage) const;
    const std::vector<Storage*>& storages() const { return _storages; }
    const std::vector<Storage*>& emptyStorages() const { return _emptyStorages; }
    const std::vector<Storage*>& auxiliaryStorages() const { return _auxiliaryStorages; }

    // Recording.
    void selectRecordingStorage(const foundation::UniqueID& storageId, std::uint32_t sectionId);
    void updateRecordingSectionID(const foundation::UniqueID& storageId, std::uint32_t sectionId);
    void changeRecordingStorage(Storage* next);
    Storage* takeNextEmptyStorage();
    Storage* storageWithSpaceFor(PageType type, const IRecordable& element);
    bool isInPreviousStorage(const IRecordable& element) const;
    void moveToEmptyStorages(Storage* storage);
    Storage* currentStorage() const { return _current; }
    Storage* previousStorage() const { return _previous; }

    // Operations no part of the system calls yet.
    struct FormatOrder {
        FormatParameters parameters;
        bool format = true;
        bool auxiliary = false;
    };
    void prepareFormat(Storage* storage, const FormatOrder& order) { _pendingFormats[storage] = order; }
    bool formatPending();
    Storage* promoteAuxiliaryStorage();
    // Answers whether every writeInfo answered true.
    bool writeInfoToAll(std::string_view key, std::string_view value, bool flush);
    void addObserver(IRecordingStorageObserver* observer);
    void removeObserver(IRecordingStorageObserver* observer);
    void setMaximumAge(std::int64_t seconds) override { _maximumAge = seconds; }

    // Member lookups.
    Storage* firstStorage(Purpose purpose);
    Storage* lastStorage(Purpose purpose);
    Storage* firstAuxiliaryStorage();
    Storage* lastAuxiliaryStorage();
    // The recording and auxiliary storages by newest section, ascending; list order for ties.
    void sortedStorages(std::vector<Storage*>& list);
    // The member holding the nearest section above (below) the ID, or one holding the ID
    // (the last in role order); nullptr when none. found receives the section found.
    Storage* nextStorageBySectionID(std::uint32_t sectionID, Purpose purpose);
    Storage* nextStorageBySectionID(std::uint32_t sectionID, Purpose purpose, std::uint32_t& found);
    Storage* previousStorageBySectionID(std::uint32_t sectionID, Purpose purpose);
    Storage* storageBySectionID(std::uint32_t sectionID, Purpose purpose);
    // Traces every member's path with its first and last section.
    void dumpSections();

    // Storage: reading across the members. Calendars fill the caller's set from every
    // recording, then every auxiliary storage; time slices, sections and text-in searches go
    // through the members in section order; the event search moves from section to section,
    // towards lower sections when the query's next flag is set.
    bool recordedDates(std::set<foundation::Date>& dates) override;
    bool eventCalendar(std::set<foundation::Date>& dates) override;
    bool textInCalendar(std::set<foundation::Date>& dates) override;
    bool timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                    std::vector<RecordingTimeSlice>& slices) override;
    bool findTextInsIn(const foundation::Interval& interval, const std::vector<std::string>& texts,
                       bool ignoreCase, std::vector<TextInElement>& results) override;
    bool findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                      std::vector<std::uint32_t>& sections) override;
    using Storage::eventElements;
    using Storage::findTextIns;
    // The caller's continue flag is not used: each member continues only in the start section.
    bool eventElements(const EventQuery& query, std::uint32_t sectionId, std::vector<EventElement>& results,
                       bool continueSearch, bool& limited) override;
    bool findTextIns(const TextInQuery& query, std::uint32_t sectionId, std::vector<TextInElement>& results,
                     bool& limited) override;
    // A MultiResultSet over the group.
    std::unique_ptr<ResultSet> createResultSet() override;

    // Storage: the medium (the group has none).
    std::unique_ptr<IoBackend> openHandle(const std::string& path, bool readOnly) override;
    std::uint64_t storageOffset() override { return 0; }
    std::uint32_t ioMinBlockSize() override { return 0; }
    IFreePageAllocator& freePageAllocator() override;
    ITransactionHandler& transactionHandler() override;
    std::unique_ptr<IOverwritePreparer> createOverwritePreparer() override;
    std::uint64_t storageSize() override;
    bool close(bool flush) override;
    bool isValid() override;

    // Storage: what the group answers for its members.
    void setRepositoryId(const foundation::UniqueID& id) override;
    foundation::UniqueID repositoryId() const override;
    foundation::UniqueID storageId() const override;
    const std::string& path() const override;
    std::uint32_t pageSize() const override;
    std::uint32_t pageCount() const override;
    std::uint32_t freePageCount() override;
    std::uint64_t capacity() const override;
    RecorderType recorderType() const override { return _recorderType; }
    void setRecorderType(RecorderType type) override { _recorderType = type; }
    PagePosition writeMedia(MediaElement& element) override;
    PagePosition writeTimeline(const IRecordable& element, const PagePosition& position,
                               TimelineElement& entry, bool updateTable) override;
    PagePosition writeTimelineEntry(const IRecordable& element, const PagePosition& position,
                                    TimelineElement& entry) override;
    bool hasSpaceFor(PageType type, const IRecordable& element) override;
    bool hasSpaceForMedia(const IRecordable& element) override;
    void flush() override;
    void keepPreEvent(const IRecordable& record, std::uint32_t page) override;
    void releasePreEvent(const IRecordable& record, std::uint32_t page) override;
    PagePosition writePreEvent(MediaElement& element) override;
    PagePosition writeTextIn(TextInElement& element) override;
    void writeEvent(EventElement& element, bool flush) override;
    std::uint32_t recordingSectionId() override;
    void readRecorderDescription(std::map<std::string, std::string>& values) override;
    bool readInfo(const std::string& key, std::string& value) override;
    // Widens the interval passed in by every recording storage's, then every auxiliary one's
    // (pass one whose start is unset for the members' span alone).
    bool recordedInterval(foundation::Interval& interval) override;

    // IStorageListener, as the group hears its members.
    void spaceChanged(Storage& storage, std::uint32_t freePageCount, std::uint32_t pageCount) override;
    void formatStarted(Storage&) override {}
    void formatFinished(Storage&) override {}
    void recordingSectionChanged(Storage& storage, std::uint32_t sectionId) override;
    // The listener's page calls share their names with the page cache's: both stay callable.
    using Storage::pageSaved;
    using Storage::pageSaving;
    void pageSaving(Storage&, Page&, bool) override {}
    void pageSaved(Storage&, Page&, bool) override {}
    void trackRemoved(Storage&, PageType) override {}

protected:
    bool isRegionSizeKnown() override { return false; }

private:
    // Sums of a figure over the members by the totals rule.
    template <typename Figure>
    std::uint64_t total(Figure figure) const;
    static void insertSorted(std::vector<Storage*>& list, Storage* storage);
    static bool eraseFirst(std::vector<Storage*>& list, Storage* storage);
    void notifyObservers(bool changed);
    void sendGroupSpaceChanged();
    void checkMaximumAge();
    Storage& current() const;
    Storage* timelineTarget(const IRecordable& element);
    // The previous storage for a record that belongs to it, else the current one (and the
    // previous storage is forgotten).
    Storage* preEventTarget(const IRecordable& record);
    bool otherStorageHasSpace(PageType type, const IRecordable& element, bool media);
    // Calls every recording, then every auxiliary storage under the member lock; true when
    // any answered true.
    template <typename Call>
    bool everyMemberInRoleOrder(Call call);

    std::vector<IRecordingStorageObserver*> _observers GUARDED_BY(_observerMutex);
    foundation::Mutex _observerMutex;
    Storage* _current = nullptr;
    Storage* _previous = nullptr;
    std::vector<Storage*> _storages;
    std::vector<Storage*> _emptyStorages;
    std::vector<Storage*> _auxiliaryStorages;
    std::map<Storage*, FormatOrder> _pendingFormats;
    // lock rule: taken for selection, space questions, totals and look-ups; members are added
    // and removed only while nothing else uses the group, so the membership calls read the lists
    // without it, which GUARDED_BY cannot express.
    mutable foundation::Mutex _memberMutex;
    std::uint32_t _overwriteCountdown = 0;
    RecorderType _recorderType = RecorderType::None;
    std::uint32_t _numIndexBelongToPrevStorage = 0;
    std::int64_t _maximumAge = -1;
};

}  // namespace storage
