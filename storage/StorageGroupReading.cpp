// Reading across the members of a storage group: which member holds a section, and the
// calendar, section and search queries over all members.
#include <algorithm>
#include <cstdio>

#include "foundation/Trace.h"
#include "storage/EventTrack.h"
#include "storage/RecordingSection.h"
#include "storage/RecordingTable.h"
#include "storage/StorageGroup.h"
#include "storage/TextInTrack.h"
#include "storage/playback/MultiResultSet.h"

namespace storage {

namespace {

const char* readingPurposeText(StorageGroup::Purpose purpose) {
    return purpose == StorageGroup::Purpose::Recording ? "Record" : "Playback";
}

const char* readingPathOrNull(const Storage* storage) {
    return storage != nullptr ? storage->path().c_str() : "NULL";
}

void traceSearchLine(const char* what, int line, std::uint32_t section, std::size_t count) {
    foundation::tracePrintf("[%s,%d] %s [%u], totalSearch ItemCount [%d]", "StorageGroup::eventElements",
                            line, what, section, static_cast<int>(count));
}

}  // namespace

Storage* StorageGroup::nextStorageBySectionID(std::uint32_t sectionID, Purpose purpose) {
    std::uint32_t found = 0;
    return nextStorageBySectionID(sectionID, purpose, found);
}

// Asks each considered member for its next section and keeps the smallest. If members answer 12, 9
// and 0, the second wins, as 0 stands for no section. The strict comparison lets the earlier
// member keep a tie. found is written only when a member is returned, so a caller must initialise
// it.
Storage* StorageGroup::nextStorageBySectionID(std::uint32_t sectionID, Purpose purpose,
                                              std::uint32_t& found) {
    foundation::MutexLock lock(_memberMutex);
    Storage* best = nullptr;
    std::uint32_t bestId = 0xFFFFFFFFu;
    RecordingSection scratch;
    const auto consider = [&](const std::vector<Storage*>& members) {
        for (Storage* member : members) {
            const std::uint32_t next = member->recordingTable().nextSection(sectionID, scratch);
            if (next != 0 && next < bestId) {
                best = member;
                bestId = next;
            }
        }
    };
    consider(_storages);
    // Recording looks at the auxiliary members only as a fallback when _storages is empty;
    // playback always includes them.
    if (purpose == Purpose::Playback || _storages.empty()) {
        consider(_auxiliaryStorages);
    }
    foundation::tracePrintf("[For %s] nextStorageBySectionID [%s] ", readingPurposeText(purpose),
                            readingPathOrNull(best));
    if (best != nullptr) {
        found = bestId;
    }
    return best;
}

Storage* StorageGroup::previousStorageBySectionID(std::uint32_t sectionID, Purpose purpose) {
    foundation::MutexLock lock(_memberMutex);
    Storage* best = nullptr;
    // Zero serves both as the no-section answer and as the starting bound, so the largest nonzero
    // answer wins: 4, 7 and 0 pick 7.
    std::uint32_t bestId = 0;
    RecordingSection scratch;
    const auto consider = [&](const std::vector<Storage*>& members) {
        for (Storage* member : members) {
            const std::uint32_t previous = member->recordingTable().previousSection(sectionID, scratch);
            if (previous != 0 && previous > bestId) {
                best = member;
                bestId = previous;
            }
        }
    };
    consider(_storages);
    if (purpose == Purpose::Playback || _storages.empty()) {
        consider(_auxiliaryStorages);
    }
    foundation::tracePrintf("[For %s] previousStorageBySectionID [%s] ", readingPurposeText(purpose),
                            readingPathOrNull(best));
    return best;
}

Storage* StorageGroup::storageBySectionID(std::uint32_t sectionID, Purpose purpose) {
    foundation::MutexLock lock(_memberMutex);
    Storage* best = nullptr;
    const auto consider = [&](const std::vector<Storage*>& members) {
        for (Storage* member : members) {
            if (member->recordingTable().hasSection(sectionID)) {
                // There is no early exit, so the last holder wins: for playback, an auxiliary
                // member that has the section takes precedence over one in _storages.
                best = member;
            }
        }
    };
    consider(_storages);
    if (purpose == Purpose::Playback || _storages.empty()) {
        consider(_auxiliaryStorages);
    }
    foundation::tracePrintf("[For %s] StorageBySectionID [%s] ", readingPurposeText(purpose),
                            readingPathOrNull(best));
    return best;
}

// Also lists _emptyStorages, which the section lookups above don't visit.
void StorageGroup::dumpSections() {
    foundation::MutexLock lock(_memberMutex);
    foundation::tracePrint("--------------- open ----------------");
    const auto dump = [](const std::vector<Storage*>& members, const char* role) {
        for (Storage* member : members) {
            foundation::tracePrintf(" [%s] %s, First Section : %d, Last Section : %d", member->path().c_str(),
                                    role, static_cast<int>(member->firstSectionID()),
                                    static_cast<int>(member->recordingSectionId()));
        }
    };
    dump(_storages, "Storage");
    dump(_emptyStorages, "Empty Storage");
    dump(_auxiliaryStorages, "Playback Storage");
    foundation::tracePrint("-------------------------------------");
}

// Runs call on the members of _storages, then on those of _auxiliaryStorages, with _memberMutex
// held throughout, so call must not wait for a thread that needs that mutex. Answers true when at
// least one member did.
template <typename Call>
bool StorageGroup::everyMemberInRoleOrder(Call call) {
    foundation::MutexLock lock(_memberMutex);
    bool answered = false;
    for (const std::vector<Storage*>* members : {&_storages, &_auxiliaryStorages}) {
        for (Storage* member : *members) {
            // The call stands left of ||; the other way round, the first true answer would
            // short-circuit and skip the remaining members.
            answered = call(*member) || answered;
        }
    }
    return answered;
}

bool StorageGroup::recordedDates(std::set<foundation::Date>& dates) {
    // The members share one set, so a date recorded on two of them appears once.
    return everyMemberInRoleOrder([&](Storage& member) { return member.recordedDates(dates); });
}

bool StorageGroup::eventCalendar(std::set<foundation::Date>& dates) {
    return everyMemberInRoleOrder([&](Storage& member) { return member.eventCalendar(dates); });
}

bool StorageGroup::textInCalendar(std::set<foundation::Date>& dates) {
    return everyMemberInRoleOrder([&](Storage& member) { return member.textInCalendar(dates); });
}

// Walks a local list from sortedStorages() instead of the role order, and doesn't take
// _memberMutex itself while the members work. Like the two queries below, it asks the remaining
// members even after one has answered true.
bool StorageGroup::timeSlices(foundation::BitMask32 mask, const foundation::Interval& interval,
                              std::vector<RecordingTimeSlice>& slices) {
    std::vector<Storage*> members;
    sortedStorages(members);
    bool answered = false;
    for (Storage* member : members) {
        answered = member->timeSlices(mask, interval, slices) || answered;
    }
    return answered;
}

bool StorageGroup::findTextInsIn(const foundation::Interval& interval, const std::vector<std::string>& texts,
                                 bool ignoreCase, std::vector<TextInElement>& results) {
    std::vector<Storage*> members;
    sortedStorages(members);
    bool answered = false;
    for (Storage* member : members) {
        answered = member->findTextInsIn(interval, texts, ignoreCase, results) || answered;
    }
    return answered;
}

bool StorageGroup::findSections(foundation::BitMask32 mask, const foundation::Interval& interval,
                                std::vector<std::uint32_t>& sections) {
    std::vector<Storage*> members;
    sortedStorages(members);
    bool answered = false;
    for (Storage* member : members) {
        answered = member->findSections(mask, interval, sections) || answered;
    }
    // Each member contributes its own sections, so the combined list needs sorting;
    // eventElements() relies on the order for its binary searches. The sort also covers whatever
    // the vector held on entry, and duplicates stay.
    std::sort(sections.begin(), sections.end());
    return answered;
}

// Searches one section at a time, looking up the member anew as the section changes. It starts at
// sectionId, or at the group's recording section when that is 0, then steps through the sections
// found for the query's mask and interval. It stops at a section no member holds, when the results
// are full or when the list ends, and answers true in each case, so callers must look at results.
bool StorageGroup::eventElements(const EventQuery& query, std::uint32_t sectionId,
                                 std::vector<EventElement>& results, bool continueSearch, bool& limited) {
    static_cast<void>(continueSearch);
    limited = false;
    std::vector<std::uint32_t> sections;
    // An empty list isn't an error: only the starting section is then searched.
    findSections(query.channelMask, query.interval, sections);
    std::uint32_t section = sectionId != 0 ? sectionId : recordingSectionId();
    foundation::tracePrint("\n\n\n + START EVENT SEARCH !!!");
    // With a maxCount of 10, ten results alone don't end the loop: the next section is still
    // searched unless limited is set.
    while (results.size() <= query.maxCount) {
        Storage* member = storageBySectionID(section, Purpose::Playback);
        if (member == nullptr) {
            traceSearchLine("Search Stop, No Section Data", __LINE__, section, results.size());
            break;
        }
        foundation::tracePrint("----------------------------------------------------------");
        traceSearchLine("Search Start, Section Data", __LINE__, section, results.size());
        foundation::tracePrint("----------------------------------------------------------");
        // The comparison is true only for the section the caller named; the sections stepped to
        // afterwards pass false.
        member->eventElements(query, section, results, section == sectionId, limited);
        if (results.size() == query.maxCount && limited) {
            traceSearchLine("Search Stop, Section Data", __LINE__, section, results.size());
            break;
        }
        std::uint32_t following = 0;
        // Neither search needs the current section to be in the list. With sections 3, 5, 9 and
        // current 5, next leads to 3 and the other direction to 9; from an unlisted 7 they lead to
        // 5 and 9. Each step moves strictly one way, so duplicates are passed over and the loop
        // ends.
        if (query.next) {
            // Towards older recordings: the largest listed section below this one.
            const auto below = std::lower_bound(sections.begin(), sections.end(), section);
            if (below != sections.begin()) {
                following = *std::prev(below);
            }
        } else {
            const auto above = std::upper_bound(sections.begin(), sections.end(), section);
            if (above != sections.end()) {
                following = *above;
            }
        }
        if (following == 0) {
            foundation::tracePrintf(query.next ? "[%s,%d] Next Search Section End [%u]"
                                               : "[%s,%d] Previous Search Section End [%u]",
                                    "StorageGroup::eventElements", __LINE__, section);
            break;
        }
        foundation::tracePrintf(query.next ? "[%s,%d] Next Search Section Change [%u -> %u]"
                                           : "[%s,%d] Previous Search Section Change [%u -> %u]",
                                "StorageGroup::eventElements", __LINE__, section, following);
        section = following;
    }
    foundation::tracePrint("+ END EVENT SEARCH !!!\n");
    return true;
}

// Hands sectionId unchanged to each member asked and lets them share one result vector. Answers
// true even when nothing was found.
bool StorageGroup::findTextIns(const TextInQuery& query, std::uint32_t sectionId,
                               std::vector<TextInElement>& results, bool& limited) {
    limited = false;
    std::vector<Storage*> members;
    sortedStorages(members);
    for (Storage* member : members) {
        member->findTextIns(query, sectionId, results, limited);
        // The size counts the results of all members so far: with maxCount 10, once the vector
        // holds ten and limited is set, later members aren't asked.
        if (results.size() == query.maxCount && limited) {
            break;
        }
    }
    return true;
}

std::unique_ptr<ResultSet> StorageGroup::createResultSet() {
    return std::make_unique<MultiResultSet>(*this);
}

}  // namespace storage
