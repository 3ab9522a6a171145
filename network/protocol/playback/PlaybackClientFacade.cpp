/*
 * Turns each playback operation into one outgoing packet for the session named by its handle. The
 * public senders hold no protocol logic: each wraps its arguments in a small builder lambda and
 * passes it to request, which hands it to the inherited sendRequest together with a failure
 * handler. The packet contents are written by the analyzer's build methods, whose result the
 * lambda returns. Nothing here waits for or returns a reply, and no sender records what it sent,
 * so the order of requests is up to the caller.
 */
#include "network/protocol/playback/PlaybackClientFacade.h"

namespace network {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;

// The base is constructed before the analyzer, so the reference the analyzer receives already has
// a complete ClientFacade part, although this object's own constructor has not finished.
PlaybackClientFacade::PlaybackClientFacade(int sessionCount, Dispatcher& dispatcher)
    : ClientFacade(sessionCount, dispatcher), _analyzer(*this) {}

// The lambdas passed in capture the sender's parameters by reference, so they are valid only until
// the sender returns. The builder must therefore run inside the sendRequest call; storing it for
// later would leave dangling references.
template <class Build>
void PlaybackClientFacade::request(int handle, Build&& build) {
    // Queries and playback control share this one priority, so a pause gets no precedence here
    // over a calendar or list request.
    sendRequest(handle, Priority::kNormal, std::forward<Build>(build), [] {
        // Every builder of this analyzer builds; the check stays for analyzers without one.
        throw foundation::Exception("Exception", 0, "Unsupported packet type.");
    });
}

void PlaybackClientFacade::sendRecordingCalendarRequest(int handle, const Date& from, const Date& to) {
    request(handle, [&](Packet& p) { return _analyzer.buildRecordingCalendar(p, from, to); });
}

void PlaybackClientFacade::sendRecordingTimeTableRequest(int handle, const Interval& interval,
                                                         BitMask32 mask) {
    request(handle, [&](Packet& p) { return _analyzer.buildTimeTable(p, interval, mask); });
}

void PlaybackClientFacade::sendPlayRequest(int handle, const PlayRequest& playRequest) {
    request(handle, [&](Packet& p) { return _analyzer.buildPlay(p, playRequest); });
}

void PlaybackClientFacade::sendSectionListRequest(int handle, const Interval& interval, BitMask32 mask) {
    request(handle, [&](Packet& p) { return _analyzer.buildSectionList(p, interval, mask); });
}

void PlaybackClientFacade::sendPauseRequest(int handle, const MediaPosition& position) {
    request(handle, [&](Packet& p) { return _analyzer.buildPause(p, position); });
}

void PlaybackClientFacade::sendEventCalendarRequest(int handle, const Date& from, const Date& to,
                                                    bool textIn) {
    // Event and text-in calendars go through the same builder; textIn is passed on to it instead
    // of choosing another sender.
    request(handle, [&](Packet& p) { return _analyzer.buildEventCalendar(p, from, to, textIn); });
}

void PlaybackClientFacade::sendEventListRequest(int handle, const EventListRequest& listRequest) {
    request(handle, [&](Packet& p) { return _analyzer.buildEventList(p, listRequest); });
}

void PlaybackClientFacade::sendEventListContinueRequest(int handle, std::uint32_t maxItemCount,
                                                        bool forward) {
    // Carries only a count and a direction, with no interval or filter, so it makes sense only
    // after a list request that set them for the same session.
    request(handle, [&](Packet& p) { return _analyzer.buildEventListContinue(p, maxItemCount, forward); });
}

void PlaybackClientFacade::sendJumpToPositionRequest(int handle, const MediaPosition& position,
                                                     std::uint64_t time) {
    request(handle, [&](Packet& p) { return _analyzer.buildJumpToPosition(p, position, time); });
}

void PlaybackClientFacade::sendJumpToEventRequest(int handle, const MediaPosition& position, BitMask32 mask) {
    request(handle, [&](Packet& p) { return _analyzer.buildJumpToEvent(p, position, mask); });
}

void PlaybackClientFacade::sendJumpToNearPositionRequest(int handle, const MediaPosition& position,
                                                         const DateTime& time, int value, BitMask32 mask) {
    // The number and the mask are forwarded as given, without a range check, so callers must pass
    // values the builder accepts.
    request(handle,
            [&](Packet& p) { return _analyzer.buildJumpToNearPosition(p, position, time, value, mask); });
}

void PlaybackClientFacade::sendPlaybackIntervalRequest(int handle, const Interval& interval) {
    request(handle, [&](Packet& p) { return _analyzer.buildPlaybackInterval(p, interval); });
}

void PlaybackClientFacade::sendTextInEventListRequest(int handle, const Interval& interval,
                                                      const std::vector<std::string>& texts,
                                                      bool caseSensitive, std::uint32_t maxItemCount) {
    // The list of texts is captured by reference too, so the strings are not copied into the
    // lambda.
    request(handle, [&](Packet& p) {
        return _analyzer.buildTextInList(p, interval, texts, caseSensitive, maxItemCount);
    });
}

void PlaybackClientFacade::sendTextInEventListContinueRequest(int handle, std::uint32_t maxItemCount,
                                                              bool forward) {
    request(handle, [&](Packet& p) { return _analyzer.buildTextInListContinue(p, maxItemCount, forward); });
}

void PlaybackClientFacade::sendJumpToMediaIDRequest(int handle, std::uint32_t source, std::uint64_t mediaId,
                                                    BitMask32 mask) {
    // Here the target is named by source and media id, where the other jumps take a MediaPosition.
    request(handle, [&](Packet& p) { return _analyzer.buildJumpToMediaId(p, source, mediaId, mask); });
}

void PlaybackClientFacade::sendStorageListRequest(int handle, bool value) {
    request(handle, [&](Packet& p) { return _analyzer.buildStorageList(p, value); });
}

void PlaybackClientFacade::sendStorageChangeRequest(int handle, const std::string& name) {
    request(handle, [&](Packet& p) { return _analyzer.buildStorageChange(p, name); });
}

}  // namespace network
