/*
 * Plays a group of storages as one sequence by standing in one member at a time and moving to
 * another where the order of sections requires it. A member's sections need not be consecutive: it
 * may hold 3 and 7 while 4 to 6 lie elsewhere. next() and previous() therefore step within the
 * member first, then compare section numbers and leave through nextSection() or previousSection()
 * at a gap or at the member's end. _sectionID carries the section being played between calls, and
 * the recording table of the current member answers which section an item belongs to.
 */
#include "storage/playback/MultiResultSet.h"

#include "foundation/Trace.h"
#include "storage/RecordingSection.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/StorageGroup.h"

namespace storage {

namespace {

constexpr StorageGroup::Purpose kPlaybackPurpose = StorageGroup::Purpose::Playback;

// "Playback > <step> : <path>" between two lines of dashes.
void traceBetweenDashes(const char* step, const std::string& path) {
    foundation::tracePrint("---------------------------------------------");
    foundation::tracePrintf("Playback > %s : %s", step, path.c_str());
    foundation::tracePrint("---------------------------------------------");
}

}  // namespace

MultiResultSet::MultiResultSet(StorageGroup& group) : ResultSet(group), _group(&group) {}

MultiResultSet::~MultiResultSet() {
    close();
}

// The base is constructed on the group itself, so an open result set may still refer to the group
// and not to a member. Stepping needs a member's own table and timeline.
bool MultiResultSet::standsInMember() {
    return isOpen() && &storage() != static_cast<Storage*>(_group);
}

bool MultiResultSet::open(Storage& group, bool keyFrameOnly) {
    // The group given at construction is used, whatever the caller passes.
    static_cast<void>(group);
    Storage* first = _group->firstStorage(kPlaybackPurpose);
    if (first == nullptr) {
        return false;
    }
    const bool opened = ResultSet::open(*first, keyFrameOnly);
    if (opened) {
        // Set only after a successful open, so a failed one leaves the current section as it was.
        _sectionID = first->recordingTable().firstSectionID();
        traceBetweenDashes("initToBegin", first->path());
    }
    return opened;
}

bool MultiResultSet::openAtEnd(Storage& group, bool keyFrameOnly) {
    static_cast<void>(group);
    Storage* last = _group->lastStorage(kPlaybackPurpose);
    if (last == nullptr) {
        return false;
    }
    const bool opened = ResultSet::openAtEnd(*last, keyFrameOnly);
    if (opened) {
        _sectionID = last->recordingTable().lastSectionID();
        traceBetweenDashes("initToEnd", last->path());
    }
    return opened;
}

// Opens the member at its beginning but leaves _sectionID alone; nextSection() sets it once it
// knows which section follows.
bool MultiResultSet::changeToNextStorage(std::uint32_t sectionID) {
    Storage* next = _group->nextStorageBySectionID(sectionID, kPlaybackPurpose);
    if (next == nullptr) {
        return false;
    }
    foundation::tracePrintf("Playback > changeToNextStorage : %s", next->path().c_str());
    return ResultSet::open(*next, keyFrameOnly());
}

// Opens the member at its end, since playback enters it backwards; previousSection() then sets
// _sectionID.
bool MultiResultSet::changeToPreviousStorage(std::uint32_t sectionID) {
    Storage* previous = _group->previousStorageBySectionID(sectionID, kPlaybackPurpose);
    if (previous == nullptr) {
        return false;
    }
    foundation::tracePrintf("Playback > changeToPreviousStorage : %s", previous->path().c_str());
    return ResultSet::openAtEnd(*previous, keyFrameOnly());
}

// When the current member already holds the section, nothing is reopened and the cursor stays
// where it is. Otherwise the holder is opened at its end, and the jump methods then place the
// cursor.
bool MultiResultSet::switchToSection(std::uint32_t sectionID) {
    if (standsInMember() && storage().recordingTable().hasSection(sectionID)) {
        _sectionID = sectionID;
        return true;
    }
    Storage* holder = _group->storageBySectionID(sectionID, kPlaybackPurpose);
    if (holder == nullptr) {
        return false;
    }
    _sectionID = sectionID;
    foundation::tracePrintf("Playback > changeStorageBySectionID : %s", holder->path().c_str());
    return ResultSet::openAtEnd(*holder, keyFrameOnly());
}

void MultiResultSet::changeStorageBySectionID(std::uint32_t sectionID) {
    // Section 0 stands for no section and is ignored.
    if (sectionID != 0) {
        switchToSection(sectionID);
    }
}

std::uint32_t MultiResultSet::currentSectionID() {
    return _sectionID;
}

bool MultiResultSet::jumpToBegin(std::uint32_t sectionID, foundation::BitMask32 mask,
                                 const foundation::Interval& interval, FrameList& frames,
                                 PagePosition& position) {
    // The base jump searches only the member it stands in, so the switch has to come first. If
    // that fails, frames and position are left untouched.
    return switchToSection(sectionID) && ResultSet::jumpToBegin(sectionID, mask, interval, frames, position);
}

bool MultiResultSet::jumpToEnd(std::uint32_t sectionID, foundation::BitMask32 mask,
                               const foundation::Interval& interval, FrameList& frames,
                               PagePosition& position) {
    return switchToSection(sectionID) && ResultSet::jumpToEnd(sectionID, mask, interval, frames, position);
}

// Gives the section that an unlisted item leads into, or 0. Such an item belongs to the following
// section when that section starts on the same page, unless this member also holds the section
// just before. With section 7 starting on page 40, an item on page 40 gives 7 if the member's
// previous section is 3, but 0 if it is 6; an item on page 39 gives 0.
std::uint32_t MultiResultSet::leadSection(const TimelineElement& element, const PagePosition& position) {
    RecordingTable& table = storage().recordingTable();
    const std::uint32_t following = table.sectionStartingAfter(element.id());
    RecordingTableElement start;
    if (following == 0 || !table.readSectionStart(following, start) ||
        start.position().page != position.page) {
        return 0;
    }
    RecordingSection scratch;
    const std::uint32_t before = table.previousSection(following, scratch);
    // The zero test matters for section 1: "none before" is also 0 and would otherwise pass for
    // its direct predecessor.
    return before != 0 && before == following - 1 ? 0 : following;
}

// The table's answer wins; only items it does not list are tried as a lead. 0 means that neither
// applies.
std::uint32_t MultiResultSet::sectionOfElement(const TimelineElement& element, const PagePosition& position) {
    const std::uint32_t listed = storage().recordingTable().sectionOfID(element.id());
    return listed != 0 ? listed : leadSection(element, position);
}

// Steps back from a section's first video over the items that lead into it, so that playback
// starts with them.
void MultiResultSet::rewindOverLead(std::uint32_t sectionID) {
    TimelineElement element;
    int status = 0;
    for (;;) {
        // Taken before each step, so the seek below undoes the one step that went too far or
        // failed.
        const PagePosition at = currentPosition();
        if (!timeline().previous(element, status) ||
            storage().recordingTable().sectionOfID(element.id()) != 0 ||
            leadSection(element, currentPosition()) != sectionID) {
            timeline().seek(at);
            return;
        }
    }
}

// A section from the base takes precedence over the table. When neither knows one, _sectionID
// stays, so unlisted items count towards the section being played.
void MultiResultSet::noteSection(const TimelineElement& element) {
    if (baseSectionID() != 0) {
        _sectionID = baseSectionID();
        return;
    }
    // Pages this system writes carry no section in their header: ask the member's table.
    const std::uint32_t section = storage().recordingTable().sectionOfID(element.id());
    if (section != 0) {
        _sectionID = section;
    }
}

bool MultiResultSet::readAtCursor(TimelineElement& element, PagePosition& position,
                                  std::uint32_t& stopReason) {
    // Taken before the read, so it names the item about to be read.
    position = currentPosition();
    int status = 0;
    if (!timeline().readCurrent(element, status)) {
        stopReason = static_cast<std::uint32_t>(status);
        foundation::tracePrintf("[%s,%s,%d] stopReason : %d", "MultiResultSet.cpp",
                                "MultiResultSet::readAtCursor", __LINE__, status);
        return false;
    }
    updateSectionID();
    noteSection(element);
    return true;
}

// Leaves for the member holding the section after sectionID and puts the cursor at that section's
// beginning. The caller still has to read the item there.
bool MultiResultSet::nextSection(std::uint32_t sectionID) {
    if (!changeToNextStorage(sectionID)) {
        foundation::tracePrintf("SECTION %u is the LAST", sectionID);
        return false;
    }
    RecordingTable& table = storage().recordingTable();
    RecordingSection scratch;
    const std::uint32_t next = table.nextSection(sectionID, scratch);
    if (next == 0) {
        return false;
    }
    // At the member's first section the storage is opened from its beginning, so items before the
    // first video are included without a rewind.
    if (next == table.firstSectionID()) {
        _sectionID = next;
        foundation::tracePrintf("[NEXT SECTION] %s SECTION ID = %u POSITION BEGIN", storage().path().c_str(),
                                next);
        return ResultSet::open(storage(), keyFrameOnly());
    }
    RecordingTableElement first;
    if (!table.readSectionStart(next, first)) {
        return false;
    }
    _sectionID = next;
    foundation::tracePrintf("[NEXT SECTION] %s SECTION ID = %u POSITION (%u, %u), MEDIA ID = %u",
                            storage().path().c_str(), next, first.position().page, first.position().offset,
                            static_cast<unsigned>(first.id()));
    if (!timeline().seek(first.position())) {
        return false;
    }
    // The table's start is the section's first video; its leading items lie before that.
    rewindOverLead(next);
    return true;
}

// The mirror of nextSection(): the cursor ends on the last item of the section before sectionID.
// Going back from 5 into a member holding 3 and 7, previous is 3 and following is 7, so it seeks
// to the start of 7 and steps back into 3.
bool MultiResultSet::previousSection(std::uint32_t sectionID) {
    if (!changeToPreviousStorage(sectionID)) {
        foundation::tracePrintf("SECTION %u is the FIRST", sectionID);
        return false;
    }
    RecordingTable& table = storage().recordingTable();
    RecordingSection scratch;
    const std::uint32_t previous = table.previousSection(sectionID, scratch);
    if (previous == 0) {
        return false;
    }
    // Nothing follows this section in the member, so the storage's end is also the section's end.
    if (previous == table.lastSectionID()) {
        foundation::tracePrintf("[PREV SECTION] %s SECTION ID = %u POSITION END", storage().path().c_str(),
                                previous);
        _sectionID = previous;
        return ResultSet::openAtEnd(storage(), keyFrameOnly());
    }
    const std::uint32_t following = table.nextSection(previous, scratch);
    RecordingTableElement first;
    if (following == 0 || !table.readSectionStart(following, first)) {
        return false;
    }
    // The cursor lands on the last item of the previous section, so that is the section played.
    _sectionID = previous;
    foundation::tracePrintf("[PREV SECTION] %s SECTION ID = %u POSITION (%u, %u), MEDIA ID = %u",
                            storage().path().c_str(), following, first.position().page,
                            first.position().offset, static_cast<unsigned>(first.id()));
    if (!timeline().seek(first.position())) {
        return false;
    }
    // The last item before the following section's own lines.
    TimelineElement scratchElement;
    int status = 0;
    // The first step leaves the following section's first video; further steps skip the unlisted
    // items that lead into that section.
    do {
        if (!timeline().previous(scratchElement, status)) {
            return false;
        }
    } while (table.sectionOfID(scratchElement.id()) == 0 &&
             leadSection(scratchElement, currentPosition()) == following);
    return true;
}

bool MultiResultSet::next(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                          std::uint32_t& stopReason) {
    if (!standsInMember()) {
        stopReason = kStopEnd;
        return false;
    }
    // With a single storage there is no other member to move to, so a plain step is enough.
    if (_group->storageCount() == 1) {
        const bool stepped = ResultSet::next(mask, element, position, stopReason);
        if (stepped) {
            noteSection(element);
        }
        return stepped;
    }
    std::uint32_t from = 0;
    if (ResultSet::next(mask, element, position, stopReason)) {
        RecordingTable& table = storage().recordingTable();
        // A section begins at its first video, or at its own lines before that.
        std::uint32_t section = table.sectionOfID(element.id());
        // Only the first item of a section counts as entering it, so items in its middle do not
        // trigger a change of member.
        bool entering = section != 0 && section != _sectionID && table.isFirstIDOfSection(element.id());
        if (section == 0) {
            section = leadSection(element, position);
            entering = section != 0 && section != _sectionID;
        }
        if (!entering) {
            noteSection(element);
            return true;
        }
        RecordingSection scratch;
        const std::uint32_t before = table.previousSection(section, scratch);
        // Stays when this member holds no earlier section or holds the direct predecessor.
        // Stepping from 3 into 7 finds before = 3, not 6, so playback goes on with the section
        // after 3 in another member.
        if (before == 0 || before == section - 1) {
            _sectionID = section;
            return true;
        }
        // The sections between lie in another storage.
        from = before;
    } else {
        // The member is exhausted, so the search goes on after its last section. If none follows,
        // stopReason keeps what the failed step reported.
        from = storage().recordingTable().lastSectionID();
    }
    // The item at the new cursor replaces whatever the step above had read.
    return nextSection(from) && readAtCursor(element, position, stopReason);
}

bool MultiResultSet::previous(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                              std::uint32_t& stopReason) {
    // Reads the item under the cursor first, because its section decides whether the step back
    // crosses a boundary.
    if (!standsInMember() || !readAtCursor(element, position, stopReason)) {
        return false;
    }
    const auto stepBack = [&] {
        const bool stepped = ResultSet::previous(mask, element, position, stopReason);
        if (stepped) {
            noteSection(element);
        }
        return stepped;
    };
    if (_group->storageCount() == 1) {
        return stepBack();
    }
    RecordingTable& table = storage().recordingTable();
    const std::uint32_t section = sectionOfElement(element, position);
    // Without a section there is no boundary to compare, so this is a plain step.
    if (section == 0) {
        return stepBack();
    }
    _sectionID = section;
    // Kept so that a step across a gap can be undone.
    const PagePosition at = position;
    if (stepBack()) {
        const std::uint32_t stepped = sectionOfElement(element, position);
        if (stepped == section) {
            _sectionID = section;
            return true;
        }
        // Stay in this member only when it holds the section just before; none (0) is no
        // section 0 for a section 1. Lines after its last video are that section's.
        RecordingSection scratch;
        const std::uint32_t before = table.previousSection(section, scratch);
        // In a member holding 3 and 7, stepping back out of 7 finds 3, not 6, and must go to
        // another member; stepping out of 4 with 3 present may stay.
        if (before != 0 && before == section - 1) {
            _sectionID = stepped != 0 ? stepped : before;
            return true;
        }
        // Returns to the starting item, so the cursor has not moved if no earlier member exists.
        timeline().seek(at);
    }
    return previousSection(section) && readAtCursor(element, position, stopReason);
}

}  // namespace storage
