#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/DateTime.h"
#include "storage/PagePosition.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/internal/StorageRecoveryUtil.h"

namespace storage {

class MediaElement;

class IRecordable;
class Storage;

// Closes the gaps a recorder that stopped abruptly leaves behind: timeline entries for the
// media frames after the timeline's end, then recording-table entries for the timeline entries
// after the table's end. With no free page for the timeline to grow, the unindexed frames are
// cut from the media track instead. Progress and results go to the storage's log.
//
// While it appends, the storage's recording-section ID follows the section of the page being
// read, so rebuilt table elements carry the section of the data they index (pages that carry
// none leave the table continuing its last section).
//
// Built for one recovery on the opening thread, after the correction and before the storage
// loads its tracks; its track objects are its own and closed before each step returns.
class StorageRecoverer {
public:
    explicit StorageRecoverer(Storage& storage);
    virtual ~StorageRecoverer();
    StorageRecoverer(const StorageRecoverer&) = delete;
    StorageRecoverer& operator=(const StorageRecoverer&) = delete;

    virtual void recoverRecordingTable();
    virtual void recover();
    void recoverTimeline();

    // True when media frames follow the timeline's last entry. Code 4 when the timeline
    // indexes a media frame the media track no longer holds.
    bool isTimelineRecoverable();
    // True when the timeline's recovery would change the storage: index a frame after the
    // timeline's end, or cut frames (no free page for the index, a frame past the medium's
    // end, one that cannot be read). Reads only.
    bool wouldRecoverTimeline();
    bool isRecordingTableRecoverable();
    PagePosition timelineRecoveryStart();
    // Where the table's rebuild starts in the timeline; previous and time become the position
    // and time of the last timeline entry the table already covers (left alone when empty).
    PagePosition recordingTableRecoveryStart(PagePosition& previous, foundation::DateTime& time);
    // False when the frame read at the position ends past the medium's end.
    bool mediumHoldsFrame(const PagePosition& at, const MediaElement& frame);

    // The first media frame whose ID is above id; cleared when there is none.
    PagePosition findMediaPositionAfter(std::uint64_t id);
    // The media page holding the frames around id; 0 when the track ends before.
    std::uint32_t findMediaPageAfter(std::uint64_t id);
    bool isNotMediaPage(std::uint32_t pageNumber);
    // The ID of the track's last item; 0 for an empty track.
    std::uint64_t lastItemID(PageType type, IRecordable& record);

private:
    // The ID of the newest timeline entry that indexes a frame of a media page (0: none),
    // looking back no further than entries above floor.
    std::uint64_t lastIndexedMediaID(std::uint64_t floor);
    // The section the table's element for the timeline entry at position belongs to.
    std::uint32_t sectionOf(const PagePosition& timelinePosition, std::uint32_t pageSection) const;
    // A timeline rebuilt whole from the media track replaces one the crash lost, so every element
    // of a recording table names a position of the lost one: the table's pages are freed, and
    // its rebuild starts at the new timeline's first entry.
    void dropTableOfLostTimeline();

    Storage& _storage;
    StorageUtility _utility;
    StorageRecoveryUtil _recoveryUtil;
    // The sections of the media pages the rebuilt timeline entries index, by entry position,
    // kept only where a page names one: timeline pages of this engine carry none.
    std::unordered_map<std::uint64_t, std::uint32_t> _rebuiltSections;
    // The timeline's recovery started from an empty timeline.
    bool _timelineRebuiltWhole = false;
};

}  // namespace storage
