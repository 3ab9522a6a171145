#pragma once

#include "foundation/BitMask.h"
#include "network/protocol/ClientFacade.h"
#include "network/protocol/live/LiveClientPacketAnalyzer.h"
#include "network/protocol/live/LiveRecords.h"

namespace codec {
class MediaFrame;
}

namespace network {

// The live service's facade: accepts recorders that offer live view (profile 1), sends the
// live requests, and declares the notifications of the live packets for the client. Each
// request throws InvalidSessionHandleException for an unknown handle,
// UnsupportedPacketException when the packet cannot be built, and SendQueueOverflowException
// when the session's queue is full. Voice initiation and finish go on the urgent queue.
class LiveClientFacade : public ClientFacade {
public:
    LiveClientFacade(int sessionCount, Dispatcher& dispatcher);

    bool acceptProfiles(const ProfileList& profiles) override { return profiles.contains(kProfileLive); }
    bool acceptProduct(const ProductInfo&) override { return true; }
    bool acceptOem(const RemoteOemInfo&) override { return true; }
    ClientPacketAnalyzer& analyzer() override { return _analyzer; }

    void sendAudioChannelMask(int handle, foundation::BitMask32 mask);
    void sendVideoChannelMask(int handle, foundation::BitMask32 mask);
    void sendPtzCommand(int handle, const ICameraPtzCommand& command);
    void sendMediaCapability(int handle, const MediaCapability& capability);
    void sendAlarmCommand(int handle, const IAlarmCommand& command);
    void sendVoiceCommand(int handle, const IVoiceCommand& command);

    // ---- notifications of the live packets, on the dispatcher's worker. The records and the
    // frame are valid for the call only.
    virtual void onMediaFrame(int handle, const codec::MediaFrame& frame) = 0;
    virtual void onCameraInfo(int handle, const ICameraInfo& info) = 0;
    virtual void onEvent(int handle, const INetEventInfo& event) = 0;
    virtual void onPtzPresetList(int handle, const CameraPtzPresetListCommand& list) = 0;
    virtual void onAlarm(int handle, const IAlarmCommand& alarm) = 0;
    virtual void onVoiceReady(int handle, const VoiceReadyCommand& ready) = 0;
    virtual void onVoiceStopped(int handle, const VoiceStoppedCommand& stopped) = 0;

private:
    // Builds into the shared request packet under the send mutex and sends it.
    template <class Build>
    void request(int handle, Priority priority, const char* what, Build&& build);

    LiveClientPacketAnalyzer _analyzer;
};

}  // namespace network
