#pragma once

#include <string>
#include <vector>

#include "network/protocol/ClientFacade.h"
#include "network/protocol/playback/PlaybackClientPacketAnalyzer.h"
#include "network/protocol/playback/PlaybackRecords.h"

namespace codec {
class MediaFrame;
class TextInFrame;
}  // namespace codec

namespace network {

// The playback service's facade: accepts recorders that offer playback (profile 2), sends the
// playback requests (all on the normal queue), and declares the notifications of the replies.
// Each sender throws InvalidSessionHandleException for an unknown handle (before anything is
// built) and SendQueueOverflowException when the session's queue is full.
class PlaybackClientFacade : public ClientFacade {
public:
    PlaybackClientFacade(int sessionCount, Dispatcher& dispatcher);

    bool acceptProfiles(const ProfileList& profiles) override { return profiles.contains(kProfilePlayback); }
    bool acceptProduct(const ProductInfo&) override { return true; }
    bool acceptOem(const RemoteOemInfo&) override { return true; }
    ClientPacketAnalyzer& analyzer() override { return _analyzer; }

    void sendRecordingCalendarRequest(int handle, const foundation::Date& from, const foundation::Date& to);
    void sendRecordingTimeTableRequest(int handle, const foundation::Interval& interval,
                                       foundation::BitMask32 mask);
    void sendPlayRequest(int handle, const PlayRequest& request);
    void sendSectionListRequest(int handle, const foundation::Interval& interval, foundation::BitMask32 mask);
    void sendPauseRequest(int handle, const MediaPosition& position);
    void sendEventCalendarRequest(int handle, const foundation::Date& from, const foundation::Date& to,
                                  bool textIn);
    void sendEventListRequest(int handle, const EventListRequest& request);
    void sendEventListContinueRequest(int handle, std::uint32_t maxItemCount, bool forward);
    void sendJumpToPositionRequest(int handle, const MediaPosition& position, std::uint64_t time);
    void sendJumpToEventRequest(int handle, const MediaPosition& position, foundation::BitMask32 mask);
    void sendJumpToNearPositionRequest(int handle, const MediaPosition& position,
                                       const foundation::DateTime& time, int value,
                                       foundation::BitMask32 mask);
    void sendPlaybackIntervalRequest(int handle, const foundation::Interval& interval);
    void sendTextInEventListRequest(int handle, const foundation::Interval& interval,
                                    const std::vector<std::string>& texts, bool caseSensitive,
                                    std::uint32_t maxItemCount);
    void sendTextInEventListContinueRequest(int handle, std::uint32_t maxItemCount, bool forward);
    void sendJumpToMediaIDRequest(int handle, std::uint32_t source, std::uint64_t mediaId,
                                  foundation::BitMask32 mask);
    void sendStorageListRequest(int handle, bool value);
    void sendStorageChangeRequest(int handle, const std::string& name);

    // ---- notifications of the replies, on the dispatcher's worker; the records, frames and
    // lists are valid for the call only
    virtual void onRecordingCalendar(int handle, const std::vector<foundation::Date>& dates) = 0;
    virtual void onTimeTable(int handle, const std::vector<TimeSlice>& slices) = 0;
    virtual void onSectionList(int handle, const SectionList& list) = 0;
    virtual void onMedia(int handle, const codec::MediaFrame& frame, bool positionFrame,
                         const MediaPosition& position) = 0;
    virtual void onPlayStopped(int handle, int reason) = 0;
    virtual void onCalendar(int handle, const std::vector<foundation::Date>& dates) = 0;
    virtual void onEventList(int handle, const EventList& list) = 0;
    virtual void onTextInFrame(int handle, const codec::TextInFrame& frame, bool positionFrame,
                               const MediaPosition& position) = 0;
    virtual void onTextInList(int handle, const TextInList& list) = 0;
    virtual void onStorageList(int handle, const RemoteStorageList& list) = 0;
    virtual void onStorageChanged(int handle) = 0;

private:
    // Builds into the shared request packet under the send mutex and sends it.
    template <class Build>
    void request(int handle, Build&& build);

    PlaybackClientPacketAnalyzer _analyzer;
};

}  // namespace network
