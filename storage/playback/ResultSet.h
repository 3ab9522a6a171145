#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Interval.h"
#include "storage/PagePosition.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"

namespace storage {

class MediaElement;
class Storage;
class TextInElement;

// The timeline entries a move hands out, in delivery order.
using FrameList = std::vector<TimelineElement>;

// Why a move stopped; the caller sets it to 0 before the move.
inline constexpr std::uint32_t kStopNone = 0;
// Nothing further in that direction.
inline constexpr std::uint32_t kStopEnd = 1;
// The cursor cannot go on: its page was overwritten, or a link, position or group broke.
inline constexpr std::uint32_t kStopLost = 2;

// A request mask M and an element mask E match when either is empty or they share a channel.
constexpr bool masksMatch(std::uint32_t request, std::uint32_t element) {
    return request == 0 || element == 0 || (request & element) != 0;
}

// The read cursor of playback on one storage. It walks the storage's timeline both ways,
// keeps the entries of the requested channels, skips timeline pages that hold none of them by
// asking the recording table, and never hands out a video frame without the key frame of its
// group: when the consumer has not had that key frame yet, the group goes out from its key
// frame. It also positions itself by interval, item ID and stored position, and reads the
// media or text-in record an entry points at, the payload as pointers into its own pages.
//
// The storage must outlive the set (or its close). One thread uses a set at a time; it holds
// no lock of its own. Storage exceptions (OndrelException, IOException) pass through; every
// other failure is an answer of false, with a stop reason where the operation has one. The one
// exception caught here is a media page that cannot be read: a failing sector costs the
// records on it, which readMedia answers false for and isOnUnreadablePage names, while the
// walk goes on over the timeline.
//
// A storage group's set moves between member storages by overriding the virtual slots; the
// slot order is part of the contract.
class ResultSet {
public:
    // The storage the set reads until open names another.
    explicit ResultSet(Storage& storage);
    virtual ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    // Attach and stand on the first (last) element of the timeline; false when the storage
    // has no timeline (the set is open all the same) or the placing fails.
    virtual bool open(Storage& storage, bool keyFrameOnly);
    virtual bool openAtEnd(Storage& storage, bool keyFrameOnly);
    virtual void close();
    // The first video frame of the interval in the section, with its group.
    virtual bool jumpToBegin(std::uint32_t sectionID, foundation::BitMask32 mask,
                             const foundation::Interval& interval, FrameList& frames, PagePosition& position);
    // The last video frame before the interval's end, with its group.
    virtual bool jumpToEnd(std::uint32_t sectionID, foundation::BitMask32 mask,
                           const foundation::Interval& interval, FrameList& frames, PagePosition& position);
    // The next deliverable frame, or its whole group when its key frame is still owed.
    virtual bool next(foundation::BitMask32 mask, FrameList& frames, PagePosition& position,
                      std::uint32_t& stopReason);
    // The next timeline element, skipping pages without the channels and text-in entries the
    // repair unlinked.
    virtual bool next(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                      std::uint32_t& stopReason);
    // The previous frame, video preceded by its group from the key frame.
    virtual bool previous(foundation::BitMask32 mask, FrameList& frames, PagePosition& position,
                          std::uint32_t& stopReason);
    virtual bool previous(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                          std::uint32_t& stopReason);
    // A set over one storage has nothing to switch to.
    virtual void changeStorageBySectionID(std::uint32_t sectionID);
    // The recording section written in the header of the timeline page under the cursor.
    virtual std::uint32_t currentSectionID();

    // The element at the cursor, preceded by the earlier members of its group.
    bool current(FrameList& frames, PagePosition& position);
    // The element at the cursor alone.
    bool currentElement(TimelineElement& element, PagePosition& position);
    // Puts the cursor on the position; unless it stands there already, forgets which key
    // frames went out.
    bool seek(const PagePosition& position);
    // Stands on the last video frame of the channels before the item ID.
    bool seekMediaID(std::uint64_t id, foundation::BitMask32 mask);
    PagePosition currentPosition() const { return _timeline.cursor(); }
    bool isOpen() const { return _currentMedia != nullptr; }

    // Reads the media record of an element handed out, and where its payload lies: one piece,
    // or two when it runs on into the next page. The pointers stay valid until the next
    // readMedia, close or destruction. False when the record is gone, differs from the
    // element, or its lengths do not fit its page and the next one.
    bool readMedia(const TimelineElement& element, MediaElement& media, const std::uint8_t* pieces[2],
                   std::uint32_t lengths[2]);
    // False when the text-in record at the element's position is another one.
    bool readTextIn(const TimelineElement& element, TextInElement& textIn);
    // True when the media record the element names lies on a page, or runs on into one, that
    // cannot be read. The page is noted and not read again while the set stays on this
    // storage. A record lost for any other reason (overwritten, damaged) answers false here;
    // readMedia refuses it. Text-in entries answer false.
    bool isOnUnreadablePage(const TimelineElement& element);
    // The media pages found unreadable since the set was attached to its storage, as met.
    const std::vector<std::uint32_t>& unreadablePages() const { return _unreadablePages; }
    // The key frame of the element's group did not go out after all (its record is lost): a
    // later frame of the group owes it again.
    void forgetKey(const TimelineElement& element);

protected:
    Storage& storage() const { return *_storage; }
    Timeline& timeline() { return _timeline; }
    bool keyFrameOnly() const { return _keyFrameOnly; }
    // The section of the timeline page under the cursor, taken again after a move.
    void updateSectionID();
    std::uint32_t baseSectionID() const { return _currentSectionID; }

private:
    void attach(Storage& storage, bool keyFrameOnly);
    enum class Walk { Next, Previous };
    // One timeline element on in the walk's direction, unlinked or not.
    bool step(Walk walk, foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
              std::uint32_t& stopReason);
    bool openTimeline(bool atEnd);
    void rememberKey(const TimelineElement& element);
    bool needKey(const TimelineElement& element) const;
    bool collectGroup(const TimelineElement& element, FrameList& frames);
    bool findFirstInInterval(std::uint32_t sectionID, foundation::BitMask32 mask,
                             const foundation::Interval& interval, TimelineElement& element,
                             PagePosition& position);
    bool keyFrameAfter(const TimelineElement& start, foundation::BitMask32 mask,
                       const foundation::Interval& interval, FrameList& frames, PagePosition& position);
    PagePosition findMediaIDPosition(std::uint64_t id, foundation::BitMask32 mask);
    // Loads the page into the buffer unless it holds it; false unless the type is media's.
    bool loadMediaPage(Page& page, std::uint32_t number);
    bool reloadMediaPage(Page& page);
    bool loadFollowingPage(Page& page, Page& following);
    // page.load, noting the number when the medium fails the read.
    void loadNoting(Page& page, std::uint32_t number);
    bool isNotedUnreadable(std::uint32_t number) const;
    // False when the medium ends before the page's byte end (relative to the page).
    bool onMedium(const Page& page, std::uint64_t end);
    // readMedia without the catch.
    bool readMediaRecord(const TimelineElement& element, MediaElement& media, const std::uint8_t* pieces[2],
                         std::uint32_t lengths[2]);

    std::uint32_t _currentSectionID = 0;
    Storage* _storage;
    Timeline _timeline;
    Page _pageA;
    Page _pageB;
    // The page readMedia reads from; set while the set is open.
    Page* _currentMedia = nullptr;
    Page _pageC;
    // Channel mask of a video element -> group of the last key frame that went out or passed.
    // A few channels at most, so a list searched in order: emptied at each seek, it keeps its
    // room, and a play allocates nothing for it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _keys;
    // The group collectGroup gathers, kept for its room.
    FrameList _group;
    // Media pages whose read failed on this storage; few, searched in order.
    std::vector<std::uint32_t> _unreadablePages;
    // The medium's size when last asked: asked again only for a record that reaches past it.
    std::uint64_t _mediumEnd = 0;
    bool _keyFrameOnly = false;
};

}  // namespace storage
