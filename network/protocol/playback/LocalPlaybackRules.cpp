/*
 * Translates between the playback records of the control and those of the storage engine, and
 * keeps the page state of event and text-in searches. The translations are free functions that
 * hold no state. The event query object expects begin, then firstPage with its results, and from
 * there pairs of resume and nextPage, because each page leaves behind the edges the next resume
 * starts from. The text-in pager instead takes the whole result once through reset and then serves
 * windows over it. No locking is done here.
 */
#include "network/protocol/playback/LocalPlaybackRules.h"

#include <algorithm>
#include <charconv>

#include "network/protocol/playback/PlaybackStopCodes.h"

namespace network {

namespace {

// Stored event type n (1 to 6) and its control flag.
constexpr std::uint8_t kFlagOfStoredType[] = {0, 4, 1, 2, 8, 16, 32};

// Player reasons.
constexpr std::uint32_t kLocalReasonPaused = 1;
constexpr std::uint32_t kLocalReasonFinished = 2;
constexpr std::uint32_t kLocalReasonNothingDone = 3;
constexpr std::uint32_t kLocalReasonOverwritten = 4;
constexpr std::uint32_t kLocalReasonIoError = 5;
constexpr std::uint32_t kLocalReasonInterrupted = 6;

}  // namespace

// The raw disk test comes first, so a path holding both texts counts as a raw disk. Both searches
// match case exactly: a path ending in ".STRGX" is taken for a container.
LocalPathKind classifyLocalPath(std::string_view path) {
    if (path.find("\\\\.\\PHYSICALDRIVE") != std::string_view::npos) {
        return LocalPathKind::kRawDisk;
    }
    if (path.find(".strgx") != std::string_view::npos) {
        return LocalPathKind::kGroupFile;
    }
    return LocalPathKind::kContainer;
}

storage::PlaybackMessage playbackMessageOf(const PlayRequest& request) {
    storage::PlaybackMessage message;
    // Any direction other than kForward plays backward.
    message.direction = request.direction == PlayRequest::kForward ? storage::PlaybackMessage::kForward
                                                                   : storage::PlaybackMessage::kBackward;
    message.channelMask = request.channelMask;
    switch (request.type) {
        case PlayRequest::kPlay:
            message.code = storage::PlaybackMessage::kPlay;
            message.speed = static_cast<std::int32_t>(request.argument);
            break;
        case PlayRequest::kStep:
            message.code = storage::PlaybackMessage::kStep;
            break;
        case PlayRequest::kJump:
            message.code = storage::PlaybackMessage::kJumpToTime;
            // The argument has two meanings: a speed for a play, the section number for a jump. A
            // step uses neither.
            message.sectionID = request.argument;
            message.interval = request.interval;
            break;
        default:
            message.code = storage::PlaybackMessage::kPause;
            break;
    }
    return message;
}

int stopCodeOf(std::uint32_t reason, std::int32_t messageCode) {
    switch (reason) {
        case kLocalReasonPaused:
            return kStopUserRequest;
        case kLocalReasonFinished:
        case kLocalReasonInterrupted:
            // An interrupted request ends like a finished one. Only a jump to a time answers
            // kStopStepDone; a step message itself ends with kStopEndOfRequest.
            return messageCode == storage::PlaybackMessage::kJumpToTime ? kStopStepDone : kStopEndOfRequest;
        case kLocalReasonNothingDone:
            return kStopNotFound;
        case kLocalReasonOverwritten:
            return kStopOverwritten;
        case kLocalReasonIoError:
            // The medium failed a read the play could not go round (a lost media page alone
            // is passed over): the viewer is told so, not "unknown".
            return kStopReadFail;
        // Takes reason 0 and everything above 6.
        default:
            return kStopUnknown;
    }
}

std::uint32_t storageEventMask(std::uint32_t flags) {
    std::uint32_t mask = 0;
    // Starts at 1 because stored type 0 has no flag, so bit 0 is never set. Example: flags 5 (1
    // and 4) match type 2 and type 1, which gives mask 4 + 2 = 6. Flag bits outside the table are
    // ignored.
    for (std::uint32_t type = 1; type < std::size(kFlagOfStoredType); ++type) {
        if ((flags & kFlagOfStoredType[type]) != 0) {
            mask |= 1u << type;
        }
    }
    return mask;
}

std::uint8_t eventFlagOf(std::uint32_t storedType) {
    return storedType < std::size(kFlagOfStoredType) ? kFlagOfStoredType[storedType] : 0;
}

EventListItem eventListItemOf(const storage::EventElement& element) {
    EventListItem item;
    item.type = eventFlagOf(element.type());
    item.id = element.eventID();
    item.channelMask = foundation::BitMask32(element.channel());
    item.time = element.dateTime();
    item.itemId = element.mediaID();
    item.position = {element.recordingSectionID(), element.timelinePosition().page,
                     element.timelinePosition().offset};
    return item;
}

TextInListItem textInListItemOf(const storage::TextInElement& element) {
    TextInListItem item;
    item.mediaId = element.id();
    item.source = element.sectionNumber();
    item.time = element.dateTime();
    item.auxiliary = element.source();
    item.sequence = element.sequence();
    item.channelMask = foundation::BitMask32(element.channelMask());
    const std::string_view text = element.text();
    // Longer text is cut to kTextLength characters. The terminator is written at index length, so
    // the item's array needs room for kTextLength + 1.
    const std::size_t length = std::min(text.size(), TextInListItem::kTextLength);
    std::copy_n(text.data(), length, item.text.data());
    item.text[length] = '\0';
    return item;
}

RemoteSystemInfo localSystemInfo(const std::map<std::string, std::string>& description) {
    RemoteSystemInfo info;
    info.signalType = 0;
    info.cameraCount = 16;
    info.audioCount = 16;
    info.thirdCount = 1;
    info.sensorCount = 16;
    info.alarmCount = 16;
    // The pointers lead into info, so the loop below overwrites the defaults in place. A key that
    // is absent leaves its default.
    const std::pair<const char*, std::uint8_t*> keys[] = {
        {"VideoInNum", &info.cameraCount}, {"AudioInNum", &info.audioCount},
        {"AudioOutNum", &info.thirdCount}, {"SensorNum", &info.sensorCount},
        {"AlarmNum", &info.alarmCount},
    };
    for (const auto& [key, count] : keys) {
        const auto found = description.find(key);
        if (found == description.end()) {
            continue;
        }
        // A decimal number as atoi reads one: leading digits, anything else counts as 0.
        const std::string& value = found->second;
        std::int64_t number = 0;
        const char* begin = value.data();
        // from_chars does not skip blanks itself, so leading spaces are passed over here.
        while (begin != value.data() + value.size() && *begin == ' ') {
            ++begin;
        }
        // On text without a number, or one too large for 64 bits, number stays 0, and the count
        // becomes 0 rather than its default. The cast keeps the low 8 bits: "300" gives 44.
        std::from_chars(begin, value.data() + value.size(), number);
        *count = static_cast<std::uint8_t>(number);
    }
    return info;
}

// ---- event pages

LocalEventQuery::Edge LocalEventQuery::edgeOf(const storage::EventElement& element) {
    // The id is held beside the element so that nextPage can shift it without changing the copied
    // event.
    return {element, element.mediaID(), element.recordingSectionID()};
}

const storage::EventQuery& LocalEventQuery::begin(const EventListRequest& request) {
    _query = storage::EventQuery();
    _query.interval = request.interval;
    _query.channelMask = request.channelMask;
    _query.typeMask = foundation::BitMask32(storageEventMask(request.eventMask));
    _query.maxCount = request.maxItemCount;
    // The largest possible id, so no event lies above the starting point.
    _query.from = ~std::uint64_t{0};
    // A new search starts at the newest events and pages towards older ones, as the text-in list
    // does; the group moves to lower sections with the flag set.
    _query.next = true;
    _query.last = storage::EventElement();
    return _query;
}

const storage::EventQuery& LocalEventQuery::resume(bool forward, std::uint32_t& sectionId) {
    _query.next = forward;
    // Only cursor and direction change; interval, masks and maxCount stay as begin set them.
    const Edge& cursor = forward ? _first : _last;
    _query.from = cursor.id;
    _query.last = cursor.element;
    sectionId = cursor.section;
    return _query;
}

EventList LocalEventQuery::firstPage(const std::vector<storage::EventElement>& results) {
    if (!results.empty()) {
        _first = edgeOf(results.front());
        _last = edgeOf(results.back());
        // The mark is set by the first page only and stays for the whole search; page compares
        // against it to tell whether the user is back at the start.
        _markSection = _last.section;
        _markId = _last.id;
    }
    return page(results, _query.maxCount, false, false);
}

EventList LocalEventQuery::nextPage(const std::vector<storage::EventElement>& results, std::uint32_t count,
                                    bool forward) {
    if (!results.empty()) {
        _first = edgeOf(results.front());
        _last = edgeOf(results.back());
    } else if (forward) {
        // Nothing lay beyond the first event, so both edges now stand around it. With a first id
        // of 40, the backward cursor becomes 39, just before that event, and the forward cursor
        // stays at 40.
        _last = _first;
        _last.id = _first.id - 1;
    } else {
        // The mirror case: the forward cursor moves to one id past the last event.
        _first = _last;
        _first.id = _last.id + 1;
    }
    return page(results, count, true, forward);
}

EventList LocalEventQuery::page(const std::vector<storage::EventElement>& results, std::uint32_t count,
                                bool continuation, bool forward) const {
    EventList list;
    if (results.empty()) {
        list.hasPrevious = continuation && forward;
        list.hasNext = false;
        return list;
    }
    const storage::EventElement& last = results.back();
    // With the mark at section 7, id 100, a page ending at id 80 of section 7 has a previous page,
    // one ending at 100 or above has none. A page ending in another section has one.
    list.hasPrevious = !(last.recordingSectionID() == _markSection && last.mediaID() >= _markId);
    // After paging backward, the page just left lies ahead. Otherwise a full page is taken as a
    // sign of more, so exactly 20 events with count 20 still report a next page, which then comes
    // back empty.
    list.hasNext = continuation && !forward ? true : results.size() == count;
    list.items.reserve(results.size());
    for (const storage::EventElement& element : results) {
        list.items.push_back(eventListItemOf(element));
    }
    return list;
}

// ---- text-in pages

void TextInPager::reset(std::vector<storage::TextInElement> matches) {
    _matches = std::move(matches);
    std::stable_sort(_matches.begin(), _matches.end(),
                     [](const storage::TextInElement& a, const storage::TextInElement& b) {
                         return a.dateTime().greaterThan(b.dateTime());
                     });
    // Both positions at 0 mean the first page has to be asked for forward; backward would return
    // an empty list.
    _windowStart = 0;
    _next = 0;
}

TextInList TextInPager::page(std::uint32_t count, bool forward) {
    TextInList list;
    const std::size_t n = _matches.size();
    if (forward) {
        // At the end the window stays where it is, so a further forward call returns no items and
        // a later backward call still starts before the last page shown.
        if (_next < n) {
            _windowStart = _next;
        }
        list.hasPrevious = _windowStart > 0;
        while (list.items.size() < count && _next < n) {
            list.items.push_back(textInListItemOf(_matches[_next++]));
        }
        list.hasNext = _next < n;
        return list;
    }
    // Forward will then repeat the page being left. With 25 matches and count 10, after the third
    // page the window starts at 20; backward returns 10 to 19 and sets _next to 20.
    _next = _windowStart;
    list.hasNext = _windowStart < n;
    std::vector<TextInListItem> reversed;
    // Walks from the window's start towards later times, then reverses the items to restore the
    // latest-first order.
    while (reversed.size() < count && _windowStart > 0) {
        reversed.push_back(textInListItemOf(_matches[--_windowStart]));
    }
    list.items.assign(reversed.rbegin(), reversed.rend());
    list.hasPrevious = _windowStart > 0;
    return list;
}

}  // namespace network
