/*
 * Records into one member of a set of storages at a time and answers totals and lookups over the
 * set. Members are added first, then selectRecordingStorage picks the current one; until then the
 * writes throw. Media, pre-event and text-in writes pass through storageWithSpaceFor, which may
 * switch members, while timeline entries and events are routed by ID to the previous or the
 * current storage. Space reports from members arrive in spaceChanged, which may overwrite aged
 * recordings before it reports new group totals. Both storage pointers are shared by these paths,
 * so changing either redirects later writes.
 */
#include "storage/StorageGroup.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/EventElement.h"
#include "storage/IRecordable.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/TextInElement.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IoBackend.h"
#include "storage/transaction/IOverwritePreparer.h"

namespace storage {

namespace {

const char* groupPurposeText(StorageGroup::Purpose purpose) {
    return purpose == StorageGroup::Purpose::Recording ? "Record" : "Playback";
}

void groupTraceInterval(const char* prefix, const foundation::Interval& interval) {
    foundation::FormatableString text;
    interval.toString(text);
    foundation::tracePrintf("%s%s", prefix, text.str().c_str());
}

// The result points into the storage's own path string, so it is only good while that storage and
// its path stay unchanged.
const char* groupPathOrNull(const Storage* storage) {
    return storage != nullptr ? storage->path().c_str() : "NULL";
}

// The newest and the oldest recording section of a member; 0 when it holds none.
std::uint32_t groupNewestSection(Storage& storage) {
    return storage.recordingSectionId();
}
std::uint32_t groupOldestSection(Storage& storage) {
    return storage.firstSectionID();
}

}  // namespace

// Unregisters from the members but does not delete them. Each one still listed is dereferenced
// here, so it must be alive unless close or removeStorage took it out first. Auxiliary storages
// are included because selectRecordingStorage and promoteAuxiliaryStorage can register with one.
StorageGroup::~StorageGroup() {
    for (auto* list : {&_storages, &_emptyStorages, &_auxiliaryStorages}) {
        for (Storage* member : *list) {
            member->removeListener(*this);
        }
    }
}

// ---- membership ----

void StorageGroup::insertSorted(std::vector<Storage*>& list, Storage* storage) {
    // The binary search relies on the list being sorted already, so the path of a listed storage
    // must not change.
    const auto at =
        std::upper_bound(list.begin(), list.end(), storage,
                         [](const Storage* a, const Storage* b) { return a->path() < b->path(); });
    list.insert(at, storage);
}

bool StorageGroup::eraseFirst(std::vector<Storage*>& list, Storage* storage) {
    const auto at = std::find(list.begin(), list.end(), storage);
    if (at == list.end()) {
        return false;
    }
    list.erase(at);
    return true;
}

// The Timeline track decides the role at the moment of adding; a storage that gains or loses the
// track later changes lists only through the calls that move it.
void StorageGroup::addStorage(Storage* storage, bool auxiliary) {
    if (auxiliary) {
        addAuxiliaryStorage(storage);
        return;
    }
    storage->addListener(*this);
    if (storage->hasTrack(PageType::Timeline)) {
        _storages.push_back(storage);
        foundation::tracePrintf("[%s] Storage Add to Storages", storage->path().c_str());
    } else {
        addEmptyStorage(storage);
    }
}

// Does not register the group as a listener; addStorage and formatPending do that before they come
// here.
void StorageGroup::addEmptyStorage(Storage* storage) {
    insertSorted(_emptyStorages, storage);
    foundation::tracePrintf("[%s] Storage Add to EmptyStorage", storage->path().c_str());
}

void StorageGroup::addAuxiliaryStorage(Storage* storage) {
    insertSorted(_auxiliaryStorages, storage);
    foundation::tracePrintf("[%s] Storage Add to AuxiliaryStorage", storage->path().c_str());
}

// Safe to call for a storage in none of the lists: nothing is erased then, though the listener is
// still removed.
void StorageGroup::removeStorage(Storage* storage) {
    storage->removeListener(*this);
    if (eraseFirst(_storages, storage)) {
        foundation::tracePrintf("[%s] Storage Erase From Storage", storage->path().c_str());
    } else if (eraseFirst(_emptyStorages, storage)) {
        foundation::tracePrintf("[%s] Storage Erase From EmptyStorage", storage->path().c_str());
    } else if (eraseFirst(_auxiliaryStorages, storage)) {
        foundation::tracePrintf("[%s] Storage Erase From AuxiliaryStorage", storage->path().c_str());
    }
    // A member that leaves is no longer written to.
    if (_current == storage) {
        _current = nullptr;
    }
    if (_previous == storage) {
        _previous = nullptr;
    }
}

bool StorageGroup::contains(const Storage* storage) const {
    for (const auto* list : {&_storages, &_emptyStorages, &_auxiliaryStorages}) {
        if (std::find(list->begin(), list->end(), storage) != list->end()) {
            return true;
        }
    }
    return false;
}

void StorageGroup::addObserver(IRecordingStorageObserver* observer) {
    foundation::MutexLock lock(_observerMutex);
    _observers.push_back(observer);
}

void StorageGroup::removeObserver(IRecordingStorageObserver* observer) {
    foundation::MutexLock lock(_observerMutex);
    std::erase(_observers, observer);
}

// Observers are called from a copy, with the lock released, so a callback may itself add or remove
// observers. One that is removed during the round can still be called from the copy and has to
// stay alive until the round ends.
void StorageGroup::notifyObservers(bool changed) {
    std::vector<IRecordingStorageObserver*> observers;
    {
        foundation::MutexLock lock(_observerMutex);
        observers = _observers;
    }
    for (IRecordingStorageObserver* observer : observers) {
        if (changed) {
            observer->recordingStorageChanged(*this);
        } else {
            observer->recordingStorageChanging(*this);
        }
    }
}

// ---- selection and switching ----

void StorageGroup::selectRecordingStorage(const foundation::UniqueID& storageId, std::uint32_t sectionId) {
    _previous = nullptr;
    resetCorruptedMark();
    _overwriteCountdown = 0;
    _current = nullptr;
    if (!_storages.empty()) {
        _current = lastStorage(Purpose::Recording);
    } else if (!_emptyStorages.empty()) {
        foundation::MutexLock lock(_memberMutex);
        _current = takeNextEmptyStorage();
    } else if (!_auxiliaryStorages.empty()) {
        _current = lastAuxiliaryStorage();
        if (_current != nullptr) {
            // Auxiliary storages are not registered when added, so the group starts listening
            // here. Removing first keeps a repeated selection from stacking registrations.
            _current->removeListener(*this);
            _current->addListener(*this);
        }
    }
    foundation::tracePrintf("Recording Storage : _current : %s",
                            _current != nullptr ? _current->path().c_str() : "");
    foundation::tracePrintf("-------------------------------------");
    if (_current != nullptr) {
        updateRecordingSectionID(storageId, sectionId);
    }
    sendGroupSpaceChanged();
}

// Moves the current storage's section number past the one the caller last knew, but only if that
// section came from a different storage. For a last section of 41 on another storage the current
// one is set to 43; a section of 0 or a matching storage ID changes nothing.
void StorageGroup::updateRecordingSectionID(const foundation::UniqueID& storageId, std::uint32_t sectionId) {
    if (_current == nullptr || sectionId == 0 || _current->storageId().equals(storageId)) {
        return;
    }
    foundation::tracePrintf("(%s) updateRecordingSectionID current = %d, last = %d", _current->path().c_str(),
                            static_cast<int>(groupNewestSection(*_current)), static_cast<int>(sectionId));
    _current->recordingSection(sectionId + 2);
}

// The storage counts as a recording storage from this moment, before anything is written to it, so
// lastStorage has to check for the Timeline track itself. Returns nullptr when no empty storage is
// left.
Storage* StorageGroup::takeNextEmptyStorage() {
    foundation::MutexLock lock(_memberMutex);
    if (_emptyStorages.empty()) {
        return nullptr;
    }
    Storage* next = _emptyStorages.front();
    _emptyStorages.erase(_emptyStorages.begin());
    _storages.push_back(next);
    foundation::tracePrintf("Next Empty Storage = %s", next->path().c_str());
    return next;
}

// Returns the storage to write to, which is the current one after any switch. Throws when there is
// no current storage. The result is not asked again whether the element fits.
Storage* StorageGroup::storageWithSpaceFor(PageType type, const IRecordable& element) {
    if (current().hasSpaceFor(type, element)) {
        return _current;
    }
    if (_emptyStorages.empty()) {
        foundation::tracePrintf(
            " Current has not Enough Space, Storage Change  From First Recording Storage");
        Storage* oldest = firstStorage(Purpose::Recording);
        // When the oldest sections are in the current storage there is nowhere to move, so it
        // stays current and its own write has to deal with the lack of space.
        if (oldest != nullptr && oldest != _current) {
            changeRecordingStorage(oldest);
        }
    } else {
        Storage* next = takeNextEmptyStorage();
        foundation::tracePrintf(" Current has not Enough Space, Storage Change From Empty Storage");
        changeRecordingStorage(next);
    }
    return _current;
}

// Carries the numbering from the old storage to the new one. If the old one ends at section 7 and
// timeline ID 500, the new one gets section 8 and timeline ID 501. Without a previous storage the
// new one keeps its own numbers; with nullptr as next the group is left with no current storage.
void StorageGroup::changeRecordingStorage(Storage* next) {
    notifyObservers(false);
    Storage* previous = _current;
    _previous = previous;
    foundation::tracePrintf("------------- Change Recording Storage -----------");
    foundation::tracePrintf(" [%s] ---> [%s]", groupPathOrNull(previous), groupPathOrNull(next));
    foundation::tracePrintf("--------------------------------------------------");
    std::uint32_t section = 0;
    std::uint64_t timelineId = 0;
    std::uint32_t basis = 0;
    if (previous != nullptr) {
        // The previous storage's tracks are flushed before its numbers are read and before writes
        // turn to the next one.
        previous->flushTracks();
        section = groupNewestSection(*previous) + 1;
        timelineId = previous->currentTimelineId() + 1;
        basis = previous->currentTimeStampBasis();
    }
    _current = next;
    if (next != nullptr && previous != nullptr) {
        // A next storage whose newest section is below the new one starts a fresh timeline page.
        // This comes before the section is set, because afterwards the comparison could no longer
        // tell.
        if (groupNewestSection(*next) < section) {
            next->startNewTimelinePage();
        }
        next->recordingSection(section);
        next->raiseTimelineId(timelineId);
        next->adoptTimeStampBasis(basis);
    }
    notifyObservers(true);
}

// IDs up to the previous storage's last timeline ID belong there. If it stopped at 500, element
// 500 still goes to it and element 501 goes to the current storage.
bool StorageGroup::isInPreviousStorage(const IRecordable& element) const {
    return _previous != nullptr && _previous->currentTimelineId() >= element.id();
}

// Does nothing unless the storage is in the recording list, so an auxiliary storage cannot end up
// among the empty ones.
void StorageGroup::moveToEmptyStorages(Storage* storage) {
    foundation::MutexLock lock(_memberMutex);
    if (eraseFirst(_storages, storage)) {
        insertSorted(_emptyStorages, storage);
    }
}

// Takes the first auxiliary storage by path and starts listening to it, as recording storages are
// listened to. It joins the recording list but does not become current.
Storage* StorageGroup::promoteAuxiliaryStorage() {
    foundation::MutexLock lock(_memberMutex);
    if (_auxiliaryStorages.empty()) {
        return nullptr;
    }
    Storage* storage = _auxiliaryStorages.front();
    storage->addListener(*this);
    _auxiliaryStorages.erase(_auxiliaryStorages.begin());
    _storages.push_back(storage);
    foundation::tracePrintf("[%s] Storage Change From AuxiliaryStorage To Record Storages",
                            storage->path().c_str());
    return storage;
}

bool StorageGroup::writeInfoToAll(std::string_view key, std::string_view value, bool flush) {
    bool ok = true;
    for (const auto* list : {&_storages, &_auxiliaryStorages, &_emptyStorages}) {
        for (Storage* member : *list) {
            // The call stands left of the && so that every member is written even after one has
            // failed.
            ok = member->writeInfo(key, value, flush) && ok;
        }
    }
    return ok;
}

// Carries out the orders collected by prepareFormat, between a started and a finished notice to
// the group's listeners. All orders are dropped at the end, including failed ones, so a retry
// needs a new prepareFormat.
bool StorageGroup::formatPending() {
    for (IStorageListener* listener : listeners()) {
        listener->formatStarted(*this);
    }
    bool ok = true;
    for (auto& [storage, order] : _pendingFormats) {
        if (!order.format) {
            // addStorage registers the group again for a storage that is not auxiliary, so an
            // existing registration is taken off first.
            storage->removeListener(*this);
            addStorage(storage, order.auxiliary);
            continue;
        }
        try {
            storage->format(order.parameters);
        } catch (const foundation::Exception& error) {
            foundation::traceObject(&error);
            // A storage whose format threw joins no list; the remaining orders are still carried
            // out and the result is false.
            ok = false;
            continue;
        }
        if (order.auxiliary) {
            addAuxiliaryStorage(storage);
        } else {
            // addEmptyStorage does not register the group, so it is done here, with the old
            // registration removed first.
            storage->removeListener(*this);
            storage->addListener(*this);
            addEmptyStorage(storage);
        }
    }
    _pendingFormats.clear();
    for (IStorageListener* listener : listeners()) {
        listener->formatFinished(*this);
    }
    sendGroupSpaceChanged();
    return ok;
}

// ---- lookups ----

Storage* StorageGroup::firstAuxiliaryStorage() {
    Storage* best = _auxiliaryStorages.empty() ? nullptr : _auxiliaryStorages.front();
    for (Storage* member : _auxiliaryStorages) {
        if (groupNewestSection(*member) < groupNewestSection(*best)) {
            best = member;
        }
    }
    foundation::tracePrintf("firstAuxiliaryStorage[%s] ", groupPathOrNull(best));
    return best;
}

Storage* StorageGroup::lastAuxiliaryStorage() {
    Storage* best = _auxiliaryStorages.empty() ? nullptr : _auxiliaryStorages.front();
    for (Storage* member : _auxiliaryStorages) {
        if (groupNewestSection(*member) > groupNewestSection(*best)) {
            best = member;
        }
    }
    foundation::tracePrintf("lastAuxiliaryStorage[%s] ", groupPathOrNull(best));
    return best;
}

// Finds the storage with the lowest first section. With first sections 0, 9 and 4 the empty-handed
// first storage gives way to 9, and 9 to 4. If none holds a section, the last recording storage in
// the list is returned.
Storage* StorageGroup::firstStorage(Purpose purpose) {
    foundation::MutexLock lock(_memberMutex);
    Storage* best = _storages.empty() ? nullptr : _storages.front();
    auto idOf = [](Storage* storage) {
        const std::uint32_t id = storage != nullptr ? groupOldestSection(*storage) : 0;
        // A storage without sections reports 0, which would sort as the oldest; the largest value
        // ranks it last.
        return id == 0 ? 0xFFFFFFFFu : id;
    };
    std::uint32_t bestId = idOf(best);
    for (Storage* member : _storages) {
        const std::uint32_t id = groupOldestSection(*member);
        // A best storage without sections yields to whichever comes next, while a member without
        // sections cannot displace one that has some.
        if (groupOldestSection(*best) == 0 || (id != 0 && id < bestId)) {
            best = member;
            bestId = idOf(best);
        }
    }
    // Recording looks at auxiliary storages only when there is no recording storage at all;
    // playback compares both.
    if ((purpose == Purpose::Playback || _storages.empty()) && !_auxiliaryStorages.empty()) {
        Storage* auxiliary = firstAuxiliaryStorage();
        if (auxiliary != nullptr) {
            const std::uint32_t id = groupOldestSection(*auxiliary);
            if (best == nullptr || (id != 0 && id < bestId)) {
                best = auxiliary;
            }
        }
    }
    foundation::tracePrintf("[For %s] firstStorage[%s] ", groupPurposeText(purpose), groupPathOrNull(best));
    return best;
}

// Finds the storage with the highest section among those that have a Timeline track. On a tie the
// earlier recording storage wins, and a recording storage wins over an auxiliary one.
Storage* StorageGroup::lastStorage(Purpose purpose) {
    foundation::MutexLock lock(_memberMutex);
    Storage* best = nullptr;
    std::uint32_t bestId = 0;
    for (Storage* member : _storages) {
        if (member->hasTrack(PageType::Timeline) && groupNewestSection(*member) > bestId) {
            best = member;
            bestId = groupNewestSection(*member);
        }
    }
    if (purpose == Purpose::Playback) {
        Storage* auxiliary = lastAuxiliaryStorage();
        if (auxiliary != nullptr && auxiliary->hasTrack(PageType::Timeline) &&
            groupNewestSection(*auxiliary) > bestId) {
            best = auxiliary;
        }
    }
    // Reached when no candidate has both a track and a section above 0; the first recording
    // storage then serves, so the result is nullptr only if that list is empty too and no
    // auxiliary storage qualified.
    if (best == nullptr && !_storages.empty()) {
        best = _storages.front();
    }
    foundation::tracePrintf("[For %s] lastStorage[%s] ", groupPurposeText(purpose), groupPathOrNull(best));
    return best;
}

void StorageGroup::sortedStorages(std::vector<Storage*>& list) {
    foundation::MutexLock lock(_memberMutex);
    // Only the storages appended here are sorted; whatever the caller already had in the list
    // keeps its place in front.
    const std::size_t start = list.size();
    list.insert(list.end(), _storages.begin(), _storages.end());
    list.insert(list.end(), _auxiliaryStorages.begin(), _auxiliaryStorages.end());
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(start), list.end(),
                     [](Storage* a, Storage* b) { return groupNewestSection(*a) < groupNewestSection(*b); });
}

// ---- totals and what the group answers ----

template <typename Figure>
std::uint64_t StorageGroup::total(Figure figure) const {
    foundation::MutexLock lock(_memberMutex);
    std::uint64_t sum = 0;
    for (Storage* member : _storages) {
        sum += figure(*member);
    }
    for (Storage* member : _emptyStorages) {
        sum += figure(*member);
    }
    // Auxiliary storages count only when the group has nothing else. A recording storage of 100
    // pages beside an auxiliary one of 50 gives 100; the auxiliary one alone gives 50.
    if (_storages.empty() && _emptyStorages.empty()) {
        for (Storage* member : _auxiliaryStorages) {
            sum += figure(*member);
        }
    }
    return sum;
}

std::uint64_t StorageGroup::storageSize() {
    return total([](Storage& member) { return member.storageSize(); });
}

std::uint32_t StorageGroup::pageCount() const {
    return static_cast<std::uint32_t>(
        total([](Storage& member) { return std::uint64_t{member.pageCount()}; }));
}

std::uint32_t StorageGroup::freePageCount() {
    return static_cast<std::uint32_t>(
        total([](Storage& member) { return std::uint64_t{member.freePageCount()}; }));
}

std::uint64_t StorageGroup::capacity() const {
    return total([](Storage& member) { return member.capacity(); });
}

std::unique_ptr<IoBackend> StorageGroup::openHandle(const std::string&, bool) {
    return nullptr;
}

std::unique_ptr<IOverwritePreparer> StorageGroup::createOverwritePreparer() {
    return nullptr;
}

// A reference cannot stand for "none" as the null pointers above do, so asking the group for this
// throws.
IFreePageAllocator& StorageGroup::freePageAllocator() {
    throw OndrelException(OndrelException::kInvalidStorage);
}

ITransactionHandler& StorageGroup::transactionHandler() {
    throw OndrelException(OndrelException::kInvalidStorage);
}

bool StorageGroup::isValid() {
    return !_storages.empty() || !_emptyStorages.empty() || !_auxiliaryStorages.empty();
}

void StorageGroup::setRepositoryId(const foundation::UniqueID& id) {
    foundation::MutexLock lock(_memberMutex);
    for (const auto* list : {&_storages, &_auxiliaryStorages, &_emptyStorages}) {
        for (Storage* member : *list) {
            member->setRepositoryId(id);
        }
    }
}

foundation::UniqueID StorageGroup::repositoryId() const {
    return _current != nullptr ? _current->repositoryId() : foundation::UniqueID::zero();
}

foundation::UniqueID StorageGroup::storageId() const {
    return _current != nullptr ? _current->storageId() : foundation::UniqueID::zero();
}

const std::string& StorageGroup::path() const {
    // The function returns a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return _current != nullptr ? _current->path() : none;
}

std::uint32_t StorageGroup::pageSize() const {
    return _current != nullptr ? _current->pageSize() : 0;
}

Storage& StorageGroup::current() const {
    if (_current == nullptr) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    return *_current;
}

bool StorageGroup::close(bool flush) {
    bool ok = true;
    for (const auto* list : {&_storages, &_auxiliaryStorages, &_emptyStorages}) {
        for (Storage* member : *list) {
            // Unregistering first means that nothing a member reports while closing reaches the
            // group, whose lists are being walked.
            member->removeListener(*this);
            // As in writeInfoToAll, the call comes first so that one failure does not leave later
            // members open.
            ok = member->close(flush) && ok;
        }
    }
    _current = nullptr;
    _previous = nullptr;
    _storages.clear();
    _emptyStorages.clear();
    _auxiliaryStorages.clear();
    return ok;
}

// ---- recording ----

PagePosition StorageGroup::writeMedia(MediaElement& element) {
    return storageWithSpaceFor(PageType::Media, element)->writeMedia(element);
}

// Chooses the storage by the element's ID and counts the entries in a row that went to the
// previous one. The first entry for the current storage after such a run flushes the previous
// storage's tracks, so its late entries are written out once, not after each of them. Throws
// without a current storage, even for an element that belongs to the previous one.
Storage* StorageGroup::timelineTarget(const IRecordable& element) {
    Storage& now = current();
    Storage* target = isInPreviousStorage(element) ? _previous : &now;
    if (!target->storageId().equals(now.storageId())) {
        ++_numIndexBelongToPrevStorage;
    } else if (_numIndexBelongToPrevStorage > 0) {
        foundation::tracePrintf("%d _numIndexBelongToPrevStorage(%s) = %d ", __LINE__,
                                groupPathOrNull(_previous), static_cast<int>(_numIndexBelongToPrevStorage));
        if (_previous != nullptr) {
            _previous->flushTracks();
        }
        _numIndexBelongToPrevStorage = 0;
    } else {
        _numIndexBelongToPrevStorage = 0;
    }
    return target;
}

PagePosition StorageGroup::writeTimeline(const IRecordable& element, const PagePosition& position,
                                         TimelineElement& entry, bool updateTable) {
    return timelineTarget(element)->writeTimeline(element, position, entry, updateTable);
}

PagePosition StorageGroup::writeTimelineEntry(const IRecordable& element, const PagePosition& position,
                                              TimelineElement& entry) {
    return timelineTarget(element)->writeTimelineEntry(element, position, entry);
}

// Looks for a recording storage with room and at least one free page. For media its newest section
// must also lie above the current one's: with the current storage at 7, a member at 5 does not
// count for media but does for other page types.
bool StorageGroup::otherStorageHasSpace(PageType type, const IRecordable& element, bool media) {
    foundation::MutexLock lock(_memberMutex);
    const std::uint32_t currentSection = _current != nullptr ? groupNewestSection(*_current) : 0;
    for (Storage* member : _storages) {
        const bool room = media ? member->hasSpaceForMedia(element) : member->hasSpaceFor(type, element);
        if (room && member->freePageCount() > 0 && (!media || groupNewestSection(*member) > currentSection)) {
            return true;
        }
    }
    return false;
}

bool StorageGroup::hasSpaceFor(PageType type, const IRecordable& element) {
    // An empty storage counts as space without being asked whether the element fits, since
    // storageWithSpaceFor would move there.
    if ((_current != nullptr && _current->hasSpaceFor(type, element)) || !_emptyStorages.empty()) {
        return true;
    }
    return otherStorageHasSpace(type, element, false);
}

bool StorageGroup::hasSpaceForMedia(const IRecordable& element) {
    if ((_current != nullptr && _current->hasSpaceForMedia(element)) || !_emptyStorages.empty()) {
        return true;
    }
    return otherStorageHasSpace(PageType::Media, element, true);
}

Storage* StorageGroup::preEventTarget(const IRecordable& record) {
    if (isInPreviousStorage(record)) {
        return _previous;
    }
    Storage& now = current();
    // From here on isInPreviousStorage answers false for timeline entries and events as well, so
    // late ones for the old storage have to be written before this point. The line above throws
    // first if there is no current storage, leaving the previous one in place.
    _previous = nullptr;
    return &now;
}

void StorageGroup::keepPreEvent(const IRecordable& record, std::uint32_t page) {
    preEventTarget(record)->keepPreEvent(record, page);
}

void StorageGroup::releasePreEvent(const IRecordable& record, std::uint32_t page) {
    preEventTarget(record)->releasePreEvent(record, page);
}

PagePosition StorageGroup::writePreEvent(MediaElement& element) {
    return storageWithSpaceFor(PageType::PreEvent, element)->writePreEvent(element);
}

PagePosition StorageGroup::writeTextIn(TextInElement& element) {
    return storageWithSpaceFor(PageType::TextIn, element)->writeTextIn(element);
}

// A late event whose ID falls within the previous storage's timeline is written there; otherwise
// it goes to the current storage, which throws if there is none.
void StorageGroup::writeEvent(EventElement& element, bool flush) {
    (isInPreviousStorage(element) ? _previous : &current())->writeEvent(element, flush);
}

std::uint32_t StorageGroup::recordingSectionId() {
    return _current != nullptr ? _current->recordingSectionId() : 0;
}

void StorageGroup::readRecorderDescription(std::map<std::string, std::string>& values) {
    if (_current != nullptr) {
        _current->readRecorderDescription(values);
    }
}

bool StorageGroup::readInfo(const std::string& key, std::string& value) {
    return _current != nullptr && _current->readInfo(key, value);
}

// An unset start, equal to a default DateTime, marks an interval as holding nothing. The first
// usable answer is then taken whole and later ones only widen it: 10:00 to 11:00 followed by 09:00
// to 10:30 gives 09:00 to 11:00. The result is true even when no member had an interval, so
// callers must look at the start.
bool StorageGroup::recordedInterval(foundation::Interval& interval) {
    foundation::MutexLock lock(_memberMutex);
    const auto widen = [&interval](std::vector<Storage*>& members) {
        for (Storage* member : members) {
            foundation::Interval answer;
            if (!member->recordedInterval(answer) || answer.from() == foundation::DateTime()) {
                continue;
            }
            if (interval.from() == foundation::DateTime()) {
                interval = answer;
                continue;
            }
            if (answer.from() < interval.from()) {
                interval.setFrom(answer.from());
            }
            if (answer.to() > interval.to()) {
                interval.setTo(answer.to());
            }
        }
    };
    widen(_storages);
    groupTraceInterval("Recording Interval Only Recording Storage : ", interval);
    widen(_auxiliaryStorages);
    groupTraceInterval("Recording Interval With Auxiliary + Recording Storage : ", interval);
    return true;
}

void StorageGroup::flush() {
    if (_current != nullptr) {
        _current->flush();
    }
}

// ---- what the members tell ----

void StorageGroup::sendGroupSpaceChanged() {
    const std::uint32_t free = freePageCount();
    const std::uint32_t pages = pageCount();
    for (IStorageListener* listener : listeners()) {
        listener->spaceChanged(*this, free, pages);
    }
}

void StorageGroup::spaceChanged(Storage&, std::uint32_t, std::uint32_t) {
    // Runs before the totals are taken, so pages freed by an overwrite are already in the figures
    // sent. The member's own figures are ignored because listeners get sums for the group.
    checkMaximumAge();
    sendGroupSpaceChanged();
}

void StorageGroup::recordingSectionChanged(Storage&, std::uint32_t sectionId) {
    for (IStorageListener* listener : listeners()) {
        listener->recordingSectionChanged(*this, sectionId);
    }
}

// Overwrites the oldest recordings once they exceed the maximum age, measured against the current
// storage's time stamp basis and not the clock. A maximum of 0 or below turns this off.
void StorageGroup::checkMaximumAge() {
    if (_maximumAge <= 0 || _current == nullptr) {
        return;
    }
    Storage* candidate = firstStorage(Purpose::Recording);
    const bool expired =
        candidate != nullptr &&
        candidate->isOlderThan(_current->currentTimeStampBasis(),
                               static_cast<std::uint32_t>(std::min<std::int64_t>(_maximumAge, 0xFFFFFFFF))) &&
        (candidate != _current || _current->timelineSpansPages());
    if (!expired) {
        return;
    }
    // Ten expired checks are only counted and the eleventh overwrites, after which counting starts
    // again. Checks that find nothing expired leave the count as it is.
    if (_overwriteCountdown >= 10) {
        candidate->overwrite();
        // A storage that lost its Timeline track in the overwrite holds no recordings any more and
        // goes back to the empty ones, where takeNextEmptyStorage can pick it up.
        if (!candidate->hasTrack(PageType::Timeline)) {
            moveToEmptyStorages(candidate);
        }
        _overwriteCountdown = 0;
    } else {
        ++_overwriteCountdown;
    }
}

}  // namespace storage
