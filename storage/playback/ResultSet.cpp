/*
 * Turns a storage's timeline into batches of frames that can be decoded, and fetches the media and
 * text records the entries point to. The walks and jumps move one shared timeline cursor, and a
 * per-channel list of key frames already handed out decides whether a frame goes alone or with the
 * earlier frames of its group. Media reads use two alternating page buffers, so a payload that
 * crosses a page border can be given out as two pieces; text has a third buffer. Media pages that
 * failed to load are noted until another storage is attached. A storage must be opened before
 * anything is walked or read.
 */
#include "storage/playback/ResultSet.h"

#include <algorithm>
#include <cerrno>

#include "foundation/Trace.h"
#include "foundation/thread/Thread.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/TextInElement.h"
#include "storage/aio/IOException.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

// Layout of a media record: the payload starts 64 bytes after the record's offset. The item area
// starts at byte 128 of a page, so no record offset may be lower, and a payload continued from the
// page before resumes there.
constexpr std::uint32_t kResultSetMediaHeader = 64;
constexpr std::uint32_t kResultSetItemArea = 128;
constexpr std::uint32_t kResultSetVideo = 0;
constexpr std::uint32_t kResultSetTextIn = 3;
constexpr std::uint32_t kResultSetAllChannels = 0xFFFFFFFF;

// An entry whose line or frame the repair at open lost with its page names no record: it is
// passed over, as if it had never been written.
bool isUnlinkedEntry(const TimelineElement& element) {
    return element.mediaPosition().isNull();
}

// Timeline statuses are ints carried as unsigned stop reasons; the cast back prints a negative one
// with its sign.
void traceResultSetStop(const char* label, int line, std::uint32_t stopReason) {
    foundation::tracePrintf("[%s,%s,%d] stopReason : %d", "ResultSet.cpp", label, line,
                            static_cast<int>(stopReason));
}

bool isResultSetMediaPage(const PageType& type) {
    return type == PageType::Media || type == PageType::PreEvent;
}

// Recording-table lookups seek the cursor to the element found; a STOP names a position the
// run already passed, so they skip stops.
constexpr bool kResultSetSkipStops = true;

}  // namespace

namespace {

// The channels of one storage: a video element's mask has one of 32 bits.
constexpr std::size_t kKeyChannels = 32;

}  // namespace

// Room for one entry per channel is reserved up front, so remembering keys does not reallocate
// while each mask has a single bit.
ResultSet::ResultSet(Storage& storage) : _storage(&storage), _timeline(storage) {
    _keys.reserve(kKeyChannels);
}

ResultSet::~ResultSet() {
    ResultSet::close();
}

// Closing comes first, so the page buffers let go of the old storage's pages before they get the
// new super block and cache. A set _currentMedia is what marks the result set as open. Keys belong
// to the old timeline and are dropped, and a medium end of 0 makes the first bounds check ask for
// the real size.
void ResultSet::attach(Storage& storage, bool keyFrameOnly) {
    close();
    _storage = &storage;
    for (Page* page : {&_pageA, &_pageB, &_pageC}) {
        page->setSuperBlock(storage.superBlock());
        page->setPageCache(storage.pageCache());
    }
    _currentMedia = &_pageA;
    _keys.clear();
    // Page numbers name pages of one storage only.
    _unreadablePages.clear();
    _mediumEnd = 0;
    _keyFrameOnly = keyFrameOnly;
}

// Without a timeline track the timeline is still initialised on the new storage, at page 0, so it
// does not keep referring to the previous one. False means that no entry is under the cursor; the
// storage stays attached all the same.
bool ResultSet::openTimeline(bool atEnd) {
    TrackListItem item;
    if (!_storage->findTrack(PageType::Timeline, item)) {
        _timeline.init(*_storage, false, 0);
        return false;
    }
    _timeline.init(*_storage, false, atEnd ? item.lastPage() : item.firstPage());
    const bool placed = atEnd ? _timeline.seekPageLast() : _timeline.seekPageFirst();
    if (placed) {
        updateSectionID();
    }
    return placed;
}

bool ResultSet::open(Storage& storage, bool keyFrameOnly) {
    attach(storage, keyFrameOnly);
    return openTimeline(false);
}

bool ResultSet::openAtEnd(Storage& storage, bool keyFrameOnly) {
    attach(storage, keyFrameOnly);
    return openTimeline(true);
}

// May be called repeatedly: once _currentMedia is null there is nothing left to release. Payload
// pointers handed out by readMedia end here.
void ResultSet::close() {
    if (_currentMedia == nullptr) {
        return;
    }
    _timeline.close(false);
    _pageA.release();
    _pageB.release();
    _pageC.release();
    _currentMedia = nullptr;
}

void ResultSet::changeStorageBySectionID(std::uint32_t sectionID) {
    static_cast<void>(sectionID);
}

std::uint32_t ResultSet::currentSectionID() {
    return _currentSectionID;
}

// With no loaded page under the cursor the last known section is kept, so currentSectionID still
// answers after a walk has run off the track.
void ResultSet::updateSectionID() {
    const Page* page = _timeline.currentPage();
    if (page != nullptr && page->isLoaded()) {
        const std::uint32_t section = page->recordingSectionID();
        if (section != _currentSectionID) {
            _currentSectionID = section;
        }
    }
}

// Keeps one entry per channel mask: the group whose key frame was handed out last. When mask 4
// goes from group 7 to group 8 its entry is overwritten, so a later return to group 7 needs the
// key again.
void ResultSet::rememberKey(const TimelineElement& element) {
    if (element.kind() != kResultSetVideo) {
        return;
    }
    for (auto& [mask, group] : _keys) {
        if (mask == element.channelMask()) {
            group = element.group();
            return;
        }
    }
    _keys.emplace_back(element.channelMask(), element.group());
}

// Erases the entry only if it still names this element's group; a key remembered since then for
// another group of the channel stays.
void ResultSet::forgetKey(const TimelineElement& element) {
    for (auto it = _keys.begin(); it != _keys.end(); ++it) {
        if (it->first == element.channelMask()) {
            if (it->second == element.group()) {
                _keys.erase(it);
            }
            return;
        }
    }
}

// True for a dependent video frame whose key frame the consumer does not hold. With group 7
// remembered for mask 4, frame 2 of group 7 answers false and frame 1 of group 8 true; a channel
// with no entry answers true as well. Key frames and other kinds need nothing.
bool ResultSet::needKey(const TimelineElement& element) const {
    if (element.kind() != kResultSetVideo || element.frameIndex() == 0) {
        return false;
    }
    for (const auto& [mask, group] : _keys) {
        if (mask == element.channelMask()) {
            return group != element.group();
        }
    }
    return true;
}

// Follows the back links from the element to its key frame and puts the earlier frames, oldest
// first, at the front of the list. For frame 3 it reads 2, 1 and 0 and inserts 0, 1, 2; the
// element itself is left for the caller to append. It reads through a scratch page, apart from the
// media buffers.
bool ResultSet::collectGroup(const TimelineElement& element, FrameList& frames) {
    TimelineElement later = element;
    TimelineElement earlier;
    Page scratch(_storage->superBlock(), _storage->pageCache());
    FrameList& group = _group;
    group.clear();
    for (std::uint32_t i = 0; i < element.frameIndex(); ++i) {
        PagePosition link = later.previousPosition();
        // Links come from the disk, so each one is checked against the storage's bounds before it
        // is read.
        if (!_storage->superBlock().isValidPosition(link)) {
            foundation::tracePrintf("INVALID POSITION: (%u, %u)", link.page, link.offset);
            return false;
        }
        if (!_timeline.read(scratch, link, earlier)) {
            return false;
        }
        // Each link must lead exactly one frame back within the same group and channel. Anything
        // else means the chain is broken, and a group with a gap could not be decoded.
        if (earlier.frameIndex() + 1 != later.frameIndex() || earlier.group() != later.group() ||
            earlier.channelMask() != later.channelMask()) {
            return false;
        }
        // In key-frame-only mode the chain is still walked in full, because only the links lead to
        // the key frame, but the frames in between are dropped: frame 3 then yields just frame 0.
        if (!_keyFrameOnly || earlier.frameIndex() == 0) {
            group.insert(group.begin(), earlier);
        }
        later = earlier;
    }
    // Gathered apart, so that a broken chain leaves the caller's list as it was.
    frames.insert(frames.begin(), group.begin(), group.end());
    // After the loop this is frame 0, or the element itself when it was the key frame. Remembering
    // it lets the following frames of the group go out alone.
    rememberKey(later);
    updateSectionID();
    return true;
}

// Reads the entry under the cursor without moving. The position is filled in even when the read
// fails.
bool ResultSet::currentElement(TimelineElement& element, PagePosition& position) {
    position = _timeline.cursor();
    int status = 0;
    if (!_timeline.readCurrent(element, status)) {
        traceResultSetStop("ResultSet::currentElement", __LINE__, static_cast<std::uint32_t>(status));
        return false;
    }
    return true;
}

// Builds a batch from the entry under the cursor, led by the earlier frames of its group. On
// failure neither the list nor the position has been changed.
bool ResultSet::current(FrameList& frames, PagePosition& position) {
    TimelineElement element;
    int status = 0;
    if (!_timeline.readCurrent(element, status)) {
        traceResultSetStop("ResultSet::current", __LINE__, static_cast<std::uint32_t>(status));
        return false;
    }
    if (!collectGroup(element, frames)) {
        return false;
    }
    frames.push_back(element);
    position = _timeline.cursor();
    return true;
}

// The mask picks pages, not entries: on a page that holds a wanted channel, entries of other
// channels come back too, so callers compare the element's own mask.
bool ResultSet::next(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                     std::uint32_t& stopReason) {
    do {
        if (!step(Walk::Next, mask, element, position, stopReason)) {
            return false;
        }
    } while (isUnlinkedEntry(element));
    return true;
}

bool ResultSet::previous(foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                         std::uint32_t& stopReason) {
    do {
        if (!step(Walk::Previous, mask, element, position, stopReason)) {
            return false;
        }
    } while (isUnlinkedEntry(element));
    return true;
}

// Moves the cursor by one entry, or by a jump through the recording table when the page reached
// holds none of the wanted channels. On false, stopReason holds the timeline's status, kStopEnd
// when the table lists nothing further, or kStopLost when the jump went wrong.
bool ResultSet::step(Walk walk, foundation::BitMask32 mask, TimelineElement& element, PagePosition& position,
                     std::uint32_t& stopReason) {
    const bool forward = walk == Walk::Next;
    const char* label = forward ? "ResultSet::next" : "ResultSet::previous";
    int status = 0;
    if (!(forward ? _timeline.next(element, status) : _timeline.previous(element, status))) {
        stopReason = static_cast<std::uint32_t>(status);
        traceResultSetStop(label, __LINE__, stopReason);
        return false;
    }
    const Page* page = _timeline.currentPage();
    if (page != nullptr && !masksMatch(mask.value(), page->channelMask())) {
        // The page holds none of the channels: the table names the nearest page that does,
        // and a backward walk enters it at its last entry.
        const std::uint64_t skipped = element.id();
        RecordingTableElement found;
        RecordingTable& table = _storage->recordingTable();
        // The lookup starts from the page's outer ID in the walk's direction. For a page with IDs
        // 100 to 150, a forward walk asks for the first element after 150 and a backward one for
        // the last before 100.
        const bool listed =
            forward ? table.findFirstAfterID(page->lastItemID(), mask, found, kResultSetSkipStops)
                    : table.findLastBeforeID(page->firstItemID(), mask, found, kResultSetSkipStops);
        if (!listed) {
            stopReason = kStopEnd;
            traceResultSetStop(label, __LINE__, stopReason);
            return false;
        }
        if (!_timeline.seek(found.position()) || (!forward && !_timeline.seekPageLast())) {
            stopReason = kStopLost;
            traceResultSetStop(label, __LINE__, stopReason);
            return false;
        }
        if (!_timeline.readCurrent(element, status)) {
            stopReason = static_cast<std::uint32_t>(status);
            traceResultSetStop(label, __LINE__, stopReason);
            return false;
        }
        // That page lies beyond the skipped one, so its entry does too. Damaged item IDs in the
        // skipped page's header can name an entry at or behind the walk (on a one-page
        // timeline, the page itself), and the walk would come back to it without end.
        if (forward ? element.id() <= skipped : element.id() >= skipped) {
            stopReason = kStopLost;
            traceResultSetStop(label, __LINE__, stopReason);
            return false;
        }
    }
    // A key frame met on the walk counts as handed out from here on, which is why the frames after
    // it pass needKey.
    if (masksMatch(mask.value(), element.channelMask()) && element.frameIndex() == 0) {
        rememberKey(element);
    }
    position = _timeline.cursor();
    updateSectionID();
    return true;
}

// Landing on a wanted frame without its key replaces it by its whole group: after a seek into
// group 9, frame 5 goes out as 0 to 5 and the next step gives frame 6 alone. If the chain is
// broken the walk moves on until a frame can be shown. That path clears the list, so pass it in
// empty. Entries outside the mask skip the key check and go out alone.
bool ResultSet::next(foundation::BitMask32 mask, FrameList& frames, PagePosition& position,
                     std::uint32_t& stopReason) {
    TimelineElement element;
    if (!next(mask, element, position, stopReason)) {
        traceResultSetStop("ResultSet::next", __LINE__, stopReason);
        return false;
    }
    while (masksMatch(mask.value(), element.channelMask()) && needKey(element)) {
        foundation::tracePrintf("ResultSet::next() NEED KEY=%u", element.group());
        if (current(frames, position)) {
            return true;
        }
        frames.clear();
        if (!next(mask, element, position, stopReason)) {
            traceResultSetStop("ResultSet::next", __LINE__, stopReason);
            return false;
        }
    }
    frames.push_back(element);
    updateSectionID();
    return true;
}

// Going backward, a frame cannot build on the later one shown before it, so each wanted video
// frame brings its group along: frame 4 goes out as 0 to 4, then frame 3 as 0 to 3. In
// key-frame-only mode the key is added just once per group. Unlike next, a broken chain ends the
// walk with kStopLost, with the cursor already moved.
bool ResultSet::previous(foundation::BitMask32 mask, FrameList& frames, PagePosition& position,
                         std::uint32_t& stopReason) {
    TimelineElement element;
    if (!previous(mask, element, position, stopReason)) {
        traceResultSetStop("ResultSet::previous", __LINE__, stopReason);
        return false;
    }
    if (element.kind() == kResultSetVideo && masksMatch(mask.value(), element.channelMask()) &&
        (!_keyFrameOnly || needKey(element))) {
        if (!collectGroup(element, frames)) {
            stopReason = kStopLost;
            traceResultSetStop("ResultSet::previous", __LINE__, stopReason);
            return false;
        }
    }
    updateSectionID();
    frames.push_back(element);
    return true;
}

bool ResultSet::seek(const PagePosition& position) {
    // Back on the spot where it stands, the consumer still holds the key frames that went out:
    // sending them again would repeat frames (a backup written from playback would hold them
    // twice).
    if (!(position == _timeline.cursor())) {
        // Anywhere else the remembered groups no longer match what the consumer can decode, so the
        // next dependent frame must gather its group again.
        _keys.clear();
    }
    return _timeline.seek(position);
}

// The recording table gives a starting point, and the timeline is then scanned entry by entry for
// the first video entry inside the interval on a wanted channel. The cursor stays where the scan
// ended, on failure too.
bool ResultSet::findFirstInInterval(std::uint32_t sectionID, foundation::BitMask32 mask,
                                    const foundation::Interval& interval, TimelineElement& element,
                                    PagePosition& position) {
    RecordingTable& table = _storage->recordingTable();
    if (table.firstSectionID() == 0) {
        return false;
    }
    RecordingTableElement start;
    PagePosition tablePosition;
    if (!table.seekInSection(sectionID, mask, interval, start, tablePosition, false)) {
        return false;
    }
    int status = 0;
    if (!_timeline.seek(start.position()) || !_timeline.readCurrent(element, status)) {
        return false;
    }
    while (true) {
        // An unset end leaves the scan unbounded. An entry stamped exactly at the end is not yet
        // past it and is still tested below.
        if (!interval.to().isUnset() && element.dateTime().greaterThan(interval.to())) {
            return false;
        }
        if (element.kind() == kResultSetVideo && interval.contains(element.dateTime()) &&
            masksMatch(mask.value(), element.channelMask())) {
            position = _timeline.cursor();
            return true;
        }
        // The scan may cover many entries, so other threads get a turn between them.
        foundation::Thread::yield();
        if (!_timeline.next(element, status)) {
            traceResultSetStop("ResultSet::findFirstInInterval", __LINE__,
                               static_cast<std::uint32_t>(status));
            return false;
        }
    }
}

bool ResultSet::jumpToBegin(std::uint32_t sectionID, foundation::BitMask32 mask,
                            const foundation::Interval& interval, FrameList& frames, PagePosition& position) {
    TimelineElement element;
    if (!findFirstInInterval(sectionID, mask, interval, element, position)) {
        return false;
    }
    // Must come before collectGroup, which remembers the new key; clearing afterwards would make
    // the next frame fetch its group again. The batch may begin before the interval: if the first
    // entry inside it is frame 3, frames 0 to 2 lead it.
    _keys.clear();
    if (collectGroup(element, frames)) {
        frames.push_back(element);
        return true;
    }
    frames.clear();
    return keyFrameAfter(element, mask, interval, frames, position);
}

// Fallback when the first entry's group is broken: looks for the next key frame on a wanted
// channel, within the interval and before the next recording-table element on any channel. Without
// such an element there is no bound, and the search is not made. The position passed in is where
// it starts; it is replaced on success.
bool ResultSet::keyFrameAfter(const TimelineElement& start, foundation::BitMask32 mask,
                              const foundation::Interval& interval, FrameList& frames,
                              PagePosition& position) {
    RecordingTableElement bound;
    if (!_storage->recordingTable().findFirstAfterID(start.id(), foundation::BitMask32(kResultSetAllChannels),
                                                     bound, kResultSetSkipStops)) {
        return false;
    }
    if (!_timeline.seek(position)) {
        return false;
    }
    TimelineElement element;
    int status = 0;
    while (_timeline.next(element, status) && interval.contains(element.dateTime()) &&
           element.id() < bound.id()) {
        if (element.kind() == kResultSetVideo && element.frameIndex() == 0 &&
            masksMatch(mask.value(), element.channelMask())) {
            _keys.clear();
            rememberKey(element);
            frames.push_back(element);
            position = _timeline.cursor();
            updateSectionID();
            return true;
        }
        foundation::Thread::yield();
    }
    traceResultSetStop("ResultSet::jumpToBegin", __LINE__, static_cast<std::uint32_t>(status));
    return false;
}

// Starts at the end of the run named by the recording table and walks back to the last wanted
// video entry. An entry stamped exactly at the interval's end is passed over, while one exactly at
// its start still counts. If the group of the entry found is broken the jump fails, with no search
// for another.
bool ResultSet::jumpToEnd(std::uint32_t sectionID, foundation::BitMask32 mask,
                          const foundation::Interval& interval, FrameList& frames, PagePosition& position) {
    RecordingTableElement end;
    if (!_storage->recordingTable().findRunEnd(sectionID, mask, interval, end)) {
        return false;
    }
    TimelineElement element;
    int status = 0;
    if (!_timeline.seek(end.position()) || !_timeline.readCurrent(element, status)) {
        return false;
    }
    while (true) {
        if (!interval.from().isUnset() && element.dateTime().lessThan(interval.from())) {
            return false;
        }
        if (element.kind() == kResultSetVideo && masksMatch(mask.value(), element.channelMask()) &&
            (interval.to().isUnset() || element.dateTime().lessThan(interval.to()))) {
            position = _timeline.cursor();
            _keys.clear();
            if (!collectGroup(element, frames)) {
                return false;
            }
            frames.push_back(element);
            return true;
        }
        foundation::Thread::yield();
        if (!_timeline.previous(element, status)) {
            traceResultSetStop("ResultSet::jumpToEnd", __LINE__, static_cast<std::uint32_t>(status));
            return false;
        }
    }
}

// Finds the spot just before an ID, so that the next forward step leads to it. It scans with its
// own iterator and leaves the timeline cursor alone. With wanted video entries 10, 12 and 15,
// asking for 15 gives the position of 12. If no wanted entry lies between, the table's element is
// the answer; if the track ends before the ID is reached, the result is null.
PagePosition ResultSet::findMediaIDPosition(std::uint64_t id, foundation::BitMask32 mask) {
    RecordingTableElement found;
    if (!_storage->recordingTable().findLastBeforeID(id, mask, found, kResultSetSkipStops)) {
        return {};
    }
    TrackIterator it(*_storage, PageType::Timeline);
    it.seek(found.position());
    PagePosition remembered;
    TimelineElement element;
    while (it.isValid()) {
        it.read(element);
        if (element.id() >= id) {
            return remembered.isNull() ? found.position() : remembered;
        }
        if (element.kind() == kResultSetVideo && masksMatch(mask.value(), element.channelMask())) {
            remembered = it.position();
        }
        it.next();
    }
    return {};
}

// Goes through seek, so remembered keys are dropped unless the cursor already stands there.
bool ResultSet::seekMediaID(std::uint64_t id, foundation::BitMask32 mask) {
    const PagePosition position = findMediaIDPosition(id, mask);
    if (position.isNull()) {
        return false;
    }
    return seek(position);
}

// Keeps the last text page loaded and loads it again when the entry lies beyond the last item
// seen, since the page may have gained records since then.
bool ResultSet::readTextIn(const TimelineElement& element, TextInElement& textIn) {
    const PagePosition& at = element.mediaPosition();
    if (!_pageC.isLoaded() || _pageC.pageNumber() != at.page) {
        if (at.page == 0 || at.page > _storage->pageCount()) {
            return false;
        }
        _pageC.load(at.page, true);
        if (_pageC.type() != PageType::TextIn) {
            return false;
        }
    } else if (_pageC.lastItemOffset() < at.offset) {
        _pageC.load(at.page, true);
        if (_pageC.type() != PageType::TextIn) {
            return false;
        }
    }
    // The whole record must lie in the item area. The sum is taken in 64 bits, so a huge offset
    // from the disk cannot wrap round and pass.
    if (at.offset < kResultSetItemArea ||
        std::uint64_t{at.offset} + TextInElement::kSize > _pageC.pageSize()) {
        return false;
    }
    textIn.readAt(_pageC.buffer(), at.offset);
    // A record with an empty channel mask is accepted without being matched against the entry.
    if (textIn.channelMask() == 0) {
        return true;
    }
    // The record must be the one the entry names; for text the sequence number takes the place of
    // the frame index.
    return textIn.id() == element.id() && textIn.channelMask() == element.channelMask() &&
           textIn.sequence() == element.frameIndex();
}

// A page already in the buffer is used as it is, without a fresh read. The number comes from a
// timeline entry, so it is checked against the page count first. False means no such page or the
// wrong type; a failed read throws instead.
bool ResultSet::loadMediaPage(Page& page, std::uint32_t number) {
    if (page.isLoaded() && page.pageNumber() == number) {
        return isResultSetMediaPage(page.type());
    }
    if (number == 0 || number > _storage->pageCount()) {
        return false;
    }
    loadNoting(page, number);
    return isResultSetMediaPage(page.type());
}

// Past the medium's end a read shows zeros, never the frame: a record the end cuts is lost. A
// writer's page read as its copy is in memory whole.
bool ResultSet::onMedium(const Page& page, std::uint64_t end) {
    if (page.isCopied()) {
        return true;
    }
    // The medium's size is asked for again only when the data reaches past the last known end. For
    // a page at byte 8192 and data ending 300 bytes into it, a known end of 8492 is just enough.
    const std::uint64_t reach = _storage->superBlock().pageOffset(page.pageNumber()) + end;
    if (reach <= _mediumEnd) {
        return true;
    }
    // A container may have grown since the size was taken.
    _mediumEnd = _storage->currentMediumSize();
    return reach <= _mediumEnd;
}

bool ResultSet::isNotedUnreadable(std::uint32_t number) const {
    return std::find(_unreadablePages.begin(), _unreadablePages.end(), number) != _unreadablePages.end();
}

// A media page that fails is tried once per attached storage. Later requests throw at once without
// touching the medium, so its number is noted and traced a single time. The exception is passed on
// so that callers can tell an unreadable page from a record that does not match, which gives
// false.
void ResultSet::loadNoting(Page& page, std::uint32_t number) {
    if (isNotedUnreadable(number)) {
        throw IOException(nullptr, _storage->superBlock().pageOffset(number),
                          _storage->superBlock().pageSize(), EIO);
    }
    try {
        page.load(number, true);
    } catch (const IOException&) {
        _unreadablePages.push_back(number);
        foundation::tracePrintf("ResultSet: media page %u cannot be read", number);
        throw;
    }
}

// A page the writer still appends to is read as a private copy; a fresh copy may show more.
bool ResultSet::reloadMediaPage(Page& page) {
    // Taken before the load overwrites it. A fresh copy counts only if its checksum is unchanged;
    // otherwise the page no longer belongs to the same chain.
    const std::uint32_t checksum = page.checksum();
    loadNoting(page, page.pageNumber());
    return page.checksum() == checksum && isResultSetMediaPage(page.type());
}

// Loads the page on which a payload continues. A copy without a next link may predate that link,
// so it is read once more. This can replace the contents of page, so pointers into its buffer must
// be taken afterwards.
bool ResultSet::loadFollowingPage(Page& page, Page& following) {
    if (page.next() == 0) {
        if (!page.isCopied() || !reloadMediaPage(page) || page.next() == 0) {
            return false;
        }
    }
    const std::uint32_t number = page.next();
    if (number > _storage->pageCount()) {
        return false;
    }
    loadNoting(following, number);
    // Both pages must agree on the link, in type, back reference and checksums in both directions;
    // otherwise the bytes there belong to something else.
    return following.type() == page.type() && following.pageNumber() == number &&
           following.previous() == page.pageNumber() && following.previousChecksum() == page.checksum() &&
           following.checksum() == page.nextChecksum();
}

// Tries the read and answers true only if a page failed to load; a missing or mismatched record
// gives false. The trial uses the same buffers as readMedia, so payload pointers obtained earlier
// are no longer valid after it.
bool ResultSet::isOnUnreadablePage(const TimelineElement& element) {
    if (element.kind() == kResultSetTextIn || isUnlinkedEntry(element)) {
        return false;
    }
    MediaElement media;
    const std::uint8_t* pieces[2];
    std::uint32_t lengths[2];
    try {
        readMediaRecord(element, media, pieces, lengths);
    } catch (const IOException&) {
        return true;
    }
    return false;
}

// Reports an unreadable page as false, the same as a record that does not match. On success the
// payload is in one or two pieces that point into the page buffers and last until the next read.
bool ResultSet::readMedia(const TimelineElement& element, MediaElement& media, const std::uint8_t* pieces[2],
                          std::uint32_t lengths[2]) {
    try {
        return readMediaRecord(element, media, pieces, lengths);
    } catch (const IOException&) {
        // Noted by the load; the buffer that failed holds nothing now.
        pieces[0] = pieces[1] = nullptr;
        lengths[0] = lengths[1] = 0;
        return false;
    }
}

bool ResultSet::readMediaRecord(const TimelineElement& element, MediaElement& media,
                                const std::uint8_t* pieces[2], std::uint32_t lengths[2]) {
    pieces[0] = pieces[1] = nullptr;
    lengths[0] = lengths[1] = 0;
    if (_currentMedia == nullptr) {
        return false;
    }
    const PagePosition& at = element.mediaPosition();
    Page& page = *_currentMedia;
    if (!loadMediaPage(page, at.page)) {
        return false;
    }
    // The entry may be newer than the buffered page. Only a private copy can gain records by being
    // read again, and it gets one more try.
    if (page.itemCount() == 0 || at.offset > page.lastItemOffset()) {
        if (!page.isCopied() || !reloadMediaPage(page) || at.offset > page.lastItemOffset()) {
            return false;
        }
    }
    const std::uint32_t pageSize = page.pageSize();
    if (at.offset < kResultSetItemArea || std::uint64_t{at.offset} + kResultSetMediaHeader > pageSize) {
        return false;
    }
    media.readAt(page.buffer(), at.offset);
    // The entry and its record are stored apart, so all four identifying fields must agree before
    // the payload is believed to be this frame.
    if (media.id() != element.id() || media.channelMask() != element.channelMask() ||
        media.group() != element.group() || media.frameIndex() != element.frameIndex()) {
        return false;
    }
    const std::uint64_t start = std::uint64_t{at.offset} + kResultSetMediaHeader;
    const std::uint64_t length = media.payloadSize();
    // Lengths come from the disk: the payload may fill this page and the next one's item
    // area, never more.
    if (length > (pageSize - start) + (pageSize - kResultSetItemArea)) {
        return false;
    }
    const std::uint8_t* bytes = page.buffer().data();
    if (start + length <= pageSize) {
        if (!onMedium(page, start + length)) {
            return false;
        }
        pieces[0] = bytes + start;
        lengths[0] = static_cast<std::uint32_t>(length);
        return true;
    }
    // The other buffer of the pair, because both pages must stay loaded while the two pieces point
    // into them.
    Page& following = (&page == &_pageA) ? _pageB : _pageA;
    // This page must be on the medium in full, the following one only as far as the payload
    // reaches. In the example above, a length of 2000 leaves 968 bytes over, so that page must be
    // there up to byte 1096.
    if (!loadFollowingPage(page, following) || !onMedium(page, pageSize) ||
        !onMedium(following, kResultSetItemArea + (start + length - pageSize))) {
        return false;
    }
    const std::uint8_t* next = following.buffer().data() + kResultSetItemArea;
    // The header ends exactly at the page border, so the payload lies wholly on the following page
    // and is a single piece.
    if (start == pageSize) {
        pieces[0] = next;
        lengths[0] = static_cast<std::uint32_t>(length);
    } else {
        // The buffer is asked for again instead of using bytes, since loadFollowingPage may have
        // reloaded this page. For the length of 2000 the pieces are 1032 and 968 bytes.
        pieces[0] = page.buffer().data() + start;
        lengths[0] = static_cast<std::uint32_t>(pageSize - start);
        pieces[1] = next;
        lengths[1] = static_cast<std::uint32_t>(length - lengths[0]);
    }
    // Switched last, so a failed read leaves the current page as it was. Records further on in the
    // following page then find it loaded, and the first piece stays valid in the other buffer.
    _currentMedia = &following;
    return true;
}

}  // namespace storage
