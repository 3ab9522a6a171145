#pragma once

#include <cstdint>

#include "storage/playback/ResultSet.h"

namespace storage {

class StorageGroup;

// The result set of a storage group: a ResultSet that plays the group's recording sections in
// section-ID order, moving to the member storage that holds the next (previous) section when
// the recording continues there. The storage group makes it; it reads the group, which it does
// not own, on the player thread only.
//
// Slots it replaces, with the names they have in the group's own description:
//
//   | group's name      | ResultSet slot                         |
//   |-------------------|----------------------------------------|
//   | initToBegin       | open                                   |
//   | initToEnd         | openAtEnd                              |
//   | (slots 4 and 5)   | jumpToBegin / jumpToEnd                |
//   | stepForward       | next by element                        |
//   | stepBackward      | previous by element                    |
//   | selectSection     | changeStorageBySectionID (nothing for 0) |
//
// A group without storages opens to nothing: open and openAtEnd answer false. Every missing
// storage or section ends a step with false; nothing is thrown here.
class MultiResultSet final : public ResultSet {
public:
    explicit MultiResultSet(StorageGroup& group);
    ~MultiResultSet() override;

    using ResultSet::next;
    using ResultSet::previous;
    // The storage argument is the group; the set stands in the member holding the oldest
    // (newest) section.
    bool open(Storage& group, bool keyFrameOnly) override;
    bool openAtEnd(Storage& group, bool keyFrameOnly) override;
    bool jumpToBegin(std::uint32_t sectionID, foundation::BitMask32 mask,
                     const foundation::Interval& interval, FrameList& frames,
                     PagePosition& position) override;
    bool jumpToEnd(std::uint32_t sectionID, foundation::BitMask32 mask, const foundation::Interval& interval,
                   FrameList& frames, PagePosition& position) override;
    bool next(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
              std::uint32_t& stopReason) override;
    bool previous(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                  std::uint32_t& stopReason) override;
    void changeStorageBySectionID(std::uint32_t sectionID) override;
    // The section of the element the set stands on, kept across storages.
    std::uint32_t currentSectionID() override;

private:
    bool changeToNextStorage(std::uint32_t sectionID);
    bool changeToPreviousStorage(std::uint32_t sectionID);
    // Moves to the storage holding the section; true when the set stands in it.
    bool switchToSection(std::uint32_t sectionID);
    bool nextSection(std::uint32_t sectionID);
    bool previousSection(std::uint32_t sectionID);
    // After a move: the section of the element the set now stands on.
    void noteSection(const TimelineElement& element);
    // The member's table names a section from its first video on. A section the group began
    // in this member after another member's starts on a new timeline page, so the audio and
    // text-in lines on that page before its first video are its own: this answers that
    // section for such a line, else 0 (before a section that follows its neighbour in the
    // same member, those lines are the earlier section's).
    std::uint32_t leadSection(const TimelineElement& element, const PagePosition& position);
    // The table's section of the element, or the one it leads.
    std::uint32_t sectionOfElement(const TimelineElement& element, const PagePosition& position);
    // From the section's first video, steps back over the lines it leads.
    void rewindOverLead(std::uint32_t sectionID);
    bool readAtCursor(TimelineElement& element, PagePosition& position, std::uint32_t& stopReason);
    // The set has been opened on a member (before that it reads the group itself).
    bool standsInMember();

    StorageGroup* _group;
    std::uint32_t _sectionID = 0;
};

}  // namespace storage
