#pragma once

#include <string>
#include <vector>

#include "foundation/Date.h"
#include "network/protocol/PacketAnalyzer.h"
#include "network/protocol/playback/PlaybackRecords.h"

namespace network {

class PlaybackClientFacade;

// Reads the playback replies (513 to 531) and builds the playback requests. A short or
// malformed reply (a count past its bytes, a frame whose lengths pass its packet, a string
// without its zero) throws ByteBufferException out of the reader, which ends the session.
// Types it does not know go to the common analyzer.
class PlaybackClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    explicit PlaybackClientPacketAnalyzer(PlaybackClientFacade& facade) : _facade(facade) {}

    bool analyze(int handle, Packet& packet, ClientFacade& facade) override;

    // ---- builders; each writes the whole request and answers true
    bool buildRecordingCalendar(Packet& packet, const foundation::Date& from, const foundation::Date& to);
    bool buildTimeTable(Packet& packet, const foundation::Interval& interval, foundation::BitMask32 mask);
    bool buildPlay(Packet& packet, const PlayRequest& request);
    bool buildSectionList(Packet& packet, const foundation::Interval& interval, foundation::BitMask32 mask);
    bool buildPause(Packet& packet, const MediaPosition& position);
    bool buildEventCalendar(Packet& packet, const foundation::Date& from, const foundation::Date& to,
                            bool textIn);
    bool buildEventList(Packet& packet, const EventListRequest& request);
    bool buildEventListContinue(Packet& packet, std::uint32_t maxItemCount, bool forward);
    bool buildJumpToPosition(Packet& packet, const MediaPosition& position, std::uint64_t time);
    bool buildJumpToEvent(Packet& packet, const MediaPosition& position, foundation::BitMask32 mask);
    bool buildJumpToNearPosition(Packet& packet, const MediaPosition& position,
                                 const foundation::DateTime& time, int value, foundation::BitMask32 mask);
    bool buildPlaybackInterval(Packet& packet, const foundation::Interval& interval);
    bool buildTextInList(Packet& packet, const foundation::Interval& interval,
                         const std::vector<std::string>& texts, bool caseSensitive,
                         std::uint32_t maxItemCount);
    bool buildTextInListContinue(Packet& packet, std::uint32_t maxItemCount, bool forward);
    bool buildJumpToMediaId(Packet& packet, std::uint32_t source, std::uint64_t mediaId,
                            foundation::BitMask32 mask);
    bool buildStorageList(Packet& packet, bool value);
    bool buildStorageChange(Packet& packet, const std::string& name);

private:
    void readDates(int handle, Packet& packet, bool calendar);
    void readTimeTable(int handle, Packet& packet);
    void readSectionList(int handle, Packet& packet);
    void readMedia(int handle, Packet& packet);
    void readEventList(int handle, Packet& packet);
    void readTextInFrame(int handle, Packet& packet);
    void readTextInList(int handle, Packet& packet);
    void readStorageList(int handle, Packet& packet);

    PlaybackClientFacade& _facade;
};

}  // namespace network
