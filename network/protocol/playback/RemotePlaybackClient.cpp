/*
 * Carries playback requests to the session held in _currentHandle and passes on what comes back on
 * the dispatcher's worker. The request methods go through onCurrent, which sends on that session
 * or drops the request. Frames, stop notices and storage changes feed the state machine, which may
 * send the next request from inside the notification, while calendars, lists and system
 * information go on towards the listener. Each session's ChannelRecord travels as its attachment
 * and keeps the login result.
 */
#include "network/protocol/playback/RemotePlaybackClient.h"

#include <algorithm>
#include <charconv>

#include "foundation/Trace.h"
#include "mediaframe/TextInFrame.h"

namespace network {

using foundation::BitMask32;
using foundation::Date;
using foundation::Interval;
using foundation::MutexLock;

namespace {

// The calendar requests ask for this whole span, so a caller need not know where the recordings
// begin or end.
const Date kEarliest(1900, 1, 1);
const Date kLatest(2100, 12, 31);

// The set puts the days in order and drops repeats: days 3, 1, 3 become 1, 3.
std::set<Date> sortedSet(const std::vector<Date>& dates) {
    return std::set<Date>(dates.begin(), dates.end());
}

}  // namespace

RemotePlaybackClient::RemotePlaybackClient(Dispatcher& dispatcher)
    : PlaybackClientFacade(kSessions, dispatcher) {}

RemotePlaybackClient::~RemotePlaybackClient() {
    // Runs while the records and the product information still exist; a base destructor would come
    // after they are gone and could no longer reach this class's overrides.
    stop();
}

void RemotePlaybackClient::stop() {
    // Both bases have a stop, so the call is qualified; the facade's own is reached through
    // stopService.
    PlaybackClient::stop();
}

void RemotePlaybackClient::startService() {
    // Must stay qualified: the using declaration in the class makes a plain start() mean
    // PlaybackClient::start.
    ClientFacade::start();
}

void RemotePlaybackClient::stopService() {
    ClientFacade::stop();
}

template <class Send>
void RemotePlaybackClient::onCurrent(Send&& send) {
    // Read once, so the check and the send use the same session even if the worker makes another
    // one current in between. Handle 0 counts as a session; only negative values mean none.
    const int current = handle();
    if (current >= 0) {
        send(current);
    }
}

// ---- the service's requests

void RemotePlaybackClient::pause(const MediaPosition& position) {
    onCurrent([&](int current) { sendPauseRequest(current, position); });
}

void RemotePlaybackClient::play(const PlayRequest& request) {
    onCurrent([&](int current) { sendPlayRequest(current, request); });
}

void RemotePlaybackClient::jumpToPosition(const MediaPosition& position, std::uint64_t time) {
    onCurrent([&](int current) { sendJumpToPositionRequest(current, position, time); });
}

void RemotePlaybackClient::jumpToEvent(const MediaPosition& position, BitMask32 mask) {
    onCurrent([&](int current) { sendJumpToEventRequest(current, position, mask); });
}

void RemotePlaybackClient::jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, BitMask32 mask) {
    onCurrent([&](int current) { sendJumpToMediaIDRequest(current, source, mediaId, mask); });
}

void RemotePlaybackClient::jumpToNearPosition(const MediaPosition& position, const foundation::DateTime& time,
                                              int value, BitMask32 mask) {
    onCurrent([&](int current) { sendJumpToNearPositionRequest(current, position, time, value, mask); });
}

int RemotePlaybackClient::open(const std::string& host, std::uint16_t port, const std::string& user,
                               const std::string& password) {
    // The slot's record is bound inside connect, before the connection can complete.
    return connect(SessionTarget(host, port, user, password), nullptr);
}

void RemotePlaybackClient::close() {
    // Goes through every slot and not just the current handle, because an earlier session can
    // still be open after a newer one took over.
    for (int slot = 0; slot < kSessions; ++slot) {
        const int bound = handleOf(slot);
        if (bound >= 0) {
            // Marked before the disconnect: onDisconnected works out its reason from the
            // attachment, which is this record, and may run on the worker at once.
            record(slot).requestClose(bound);
            disconnect(bound);
        }
    }
}

bool RemotePlaybackClient::isOpen() const {
    // Looks at all records and not at the current handle, so this can be true while handle() is
    // -1, for instance when an older session outlives the current one.
    return std::any_of(_records.begin(), _records.end(),
                       [](const ChannelRecord& r) { return r.connected() || r.loginCode() == 1; });
}

void RemotePlaybackClient::requestRecordingCalendar() {
    onCurrent([&](int current) { sendRecordingCalendarRequest(current, kEarliest, kLatest); });
}

void RemotePlaybackClient::requestTimeTable(const Interval& interval, BitMask32 mask) {
    onCurrent([&](int current) { sendRecordingTimeTableRequest(current, interval, mask); });
}

void RemotePlaybackClient::requestSectionList(const Interval& interval, BitMask32 mask) {
    onCurrent([&](int current) { sendSectionListRequest(current, interval, mask); });
}

void RemotePlaybackClient::requestEventCalendar() {
    onCurrent([&](int current) {
        // Set before the send, as the answer can reach onCalendar on the worker before the send
        // returns. Both kinds of calendar arrive there, and this flag alone tells them apart; the
        // answer does not reset it.
        _textInCalendarPending.store(false, std::memory_order_release);
        sendEventCalendarRequest(current, kEarliest, kLatest, false);
    });
}

void RemotePlaybackClient::requestEventList(const EventListRequest& request) {
    onCurrent([&](int current) { sendEventListRequest(current, request); });
}

void RemotePlaybackClient::requestEventListContinue(std::uint32_t count, bool forward) {
    onCurrent([&](int current) { sendEventListContinueRequest(current, count, forward); });
}

void RemotePlaybackClient::requestTextInCalendar() {
    onCurrent([&](int current) {
        _textInCalendarPending.store(true, std::memory_order_release);
        sendEventCalendarRequest(current, kEarliest, kLatest, true);
    });
}

void RemotePlaybackClient::requestTextInList(const Interval& interval, const std::vector<std::string>& texts,
                                             bool caseSensitive, std::uint32_t count) {
    onCurrent(
        [&](int current) { sendTextInEventListRequest(current, interval, texts, caseSensitive, count); });
}

void RemotePlaybackClient::requestTextInListContinue(std::uint32_t count, bool forward) {
    onCurrent([&](int current) { sendTextInEventListContinueRequest(current, count, forward); });
}

void RemotePlaybackClient::setPlaybackInterval(const Interval& interval) {
    onCurrent([&](int current) { sendPlaybackIntervalRequest(current, interval); });
}

void RemotePlaybackClient::requestStorageList() {
    onCurrent([&](int current) {
        if (supportsStorageList(productInfo().second)) {
            sendStorageListRequest(current, false);
            return;
        }
        // Goes through the same notification as a recorder's answer, so the listener sees no
        // difference, but it runs on the caller's thread.
        RemoteStorageList one;
        one.items.push_back(RemoteStorageItem{RemoteStorageItem::kRecord, ""});
        onStorageList(current, one);
    });
}

void RemotePlaybackClient::changeStorage(const std::string& name) {
    onCurrent([&](int current) {
        // The machine gets storageChanged without a storageChangeRequested before it, since there
        // is no answer to wait for.
        if (productInfo().code == ProductInfo::kFixedModel) {
            machine().storageChanged();
            post(kPlaybackStorageChanged, current);
            return;
        }
        // The machine has to know of the change before the request leaves; otherwise the
        // recorder's answer could reach it first.
        machine().storageChangeRequested();
        sendStorageChangeRequest(current, name);
    });
}

ProductInfo RemotePlaybackClient::productInfo() const {
    // Returns a copy made under the lock, because onProductInfo replaces the value on the worker.
    MutexLock lock(clientMutex());
    return _productInfo;
}

// Traced: "2.0" passes on its first part, "1.2.5" on its second, while "1.1.9" and "1" fail. Parts
// after the second are never looked at.
bool RemotePlaybackClient::supportsStorageList(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        // The minimum turns "no dot found" into the end of the text. For "1.2" the dot is at 1,
        // then the end at 3; start becomes 4 and the loop ends. Empty parts are skipped, so "1..2"
        // reads as "1.2".
        const std::size_t dot = std::min(version.find('.', start), version.size());
        if (dot > start) {
            parts.push_back(version.substr(start, dot - start));
        }
        start = dot + 1;
    }
    const auto number = [](const std::string& text, long& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops quietly at the first character that is no digit, so the end is compared
        // too: "2b" is refused, as is a number too large for a long.
        return error == std::errc() && end == text.data() + text.size();
    };
    long first = 0;
    if (parts.empty() || !number(parts[0], first)) {
        return false;
    }
    // Decides before the second part is parsed, so "3.x" passes although "x" is no number.
    if (first > 1) {
        return true;
    }
    long second = 0;
    return parts.size() >= 2 && number(parts[1], second) && second >= 2;
}

// ---- notifications

void RemotePlaybackClient::onDisconnected(int handle, const SessionEvent* event, void* attachment) {
    // Only the current session's end leaves the client on none: an earlier session that ends
    // late must not take the current one's requests away.
    int ended = handle;
    // A failed exchange overwrites ended with the handle it found, hence the copy. If 5 ends while
    // 7 is current, 7 stays, ended becomes 7, and the end is still reported for 5.
    _currentHandle.compare_exchange_strong(ended, -1, std::memory_order_acq_rel);
    const int reason = ChannelRecord::reasonOfClose(attachment, event);
    postDisconnected(handle, reason);
}

void RemotePlaybackClient::onConnected(int handle, void* attachment) {
    // The newest session takes over here, before its login is answered; the earlier one is not
    // closed.
    _currentHandle.store(handle, std::memory_order_release);
    if (attachment != nullptr) {
        static_cast<ChannelRecord*>(attachment)->setConnected(true);
    }
}

void RemotePlaybackClient::onLoginOk(int handle, const LoginResult& result) {
    if (auto* found = static_cast<ChannelRecord*>(attachment(handle))) {
        found->setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
    // The listener is told of the connection at this point and not in onConnected, so the login
    // result is already in the record when the notice is posted.
    postConnected(handle);
}

void RemotePlaybackClient::onLoginFailed(int handle, const LoginResult& result) {
    // Only the record learns of the failure here: nothing is posted and the current handle stays.
    if (auto* found = static_cast<ChannelRecord*>(attachment(handle))) {
        found->setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
}

void RemotePlaybackClient::onFin(int handle, const FinOption& fin) {
    // The payload owns a copy, since the reference need not outlive this call.
    post(kPlaybackFin, handle, 0, platform::makePayload(std::make_unique<FinOption>(fin)));
}

void RemotePlaybackClient::onSystemInfo(int handle, const RemoteSystemInfo& info) {
    postSystemInfo(info, handle);
}

void RemotePlaybackClient::onProductInfo(int /*handle*/, const ProductInfo& info) {
    MutexLock lock(clientMutex());
    _productInfo = info;
}

void RemotePlaybackClient::onRecordingCalendar(int handle, const std::vector<Date>& dates) {
    postRecordingCalendar(sortedSet(dates), handle);
}

void RemotePlaybackClient::onTimeTable(int handle, const std::vector<TimeSlice>& slices) {
    postTimeTable(slices, handle);
}

void RemotePlaybackClient::onSectionList(int handle, const SectionList& list) {
    // Calls the listener directly on the worker instead of posting; without a listener the list is
    // dropped.
    if (IPlaybackListener* target = listener()) {
        target->sectionListReceived(handle, list.channelMask, list.interval, list.sections);
    }
}

void RemotePlaybackClient::onMedia(int /*handle*/, const codec::MediaFrame& frame, bool positionFrame,
                                   const MediaPosition& position) {
    quietly([&] { mediaEvent(frame, positionFrame, position); });
}

void RemotePlaybackClient::onPlayStopped(int /*handle*/, int reason) {
    // This notice can release a request that was held back until the pause was confirmed, so a
    // send may fail in here.
    quietly([&] { machine().stopped(reason); });
}

void RemotePlaybackClient::onCalendar(int handle, const std::vector<Date>& dates) {
    // Pairs with the release store made before the request was sent.
    if (_textInCalendarPending.load(std::memory_order_acquire)) {
        postTextInCalendar(sortedSet(dates), handle);
    } else {
        postEventCalendar(sortedSet(dates), handle);
    }
}

void RemotePlaybackClient::onEventList(int handle, const EventList& list) {
    postEventList(list, handle);
}

void RemotePlaybackClient::onTextInFrame(int handle, const codec::TextInFrame& frame, bool /*positionFrame*/,
                                         const MediaPosition& /*position*/) {
    queueTextIn(handle, frame);
}

void RemotePlaybackClient::onTextInList(int handle, const TextInList& list) {
    postTextInList(list, handle);
}

void RemotePlaybackClient::onStorageList(int handle, const RemoteStorageList& list) {
    postStorageList(list, handle);
}

void RemotePlaybackClient::onStorageChanged(int handle) {
    // The machine goes first, so its state has moved on before the listener can react. The post
    // follows even when a send in the machine threw.
    quietly([&] { machine().storageChanged(); });
    post(kPlaybackStorageChanged, handle);
}

}  // namespace network
