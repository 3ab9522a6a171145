#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/BitMask.h"
#include "network/protocol/PacketAnalyzer.h"
#include "network/protocol/live/LiveRecords.h"

namespace network {

class LiveClientFacade;

// Reads the live packets (257 to 268) and builds the live requests. A record that cannot be
// read (too short, a count past the payload, a frame whose lengths pass its packet) is dropped
// with a trace and counted; the session reads on. Types it does not know go to the base.
class LiveClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    explicit LiveClientPacketAnalyzer(LiveClientFacade& facade) : _facade(facade) {}

    bool analyze(int handle, Packet& packet, ClientFacade& facade) override;

    bool buildVideoMask(Packet& packet, foundation::BitMask32 mask);
    bool buildAudioMask(Packet& packet, foundation::BitMask32 mask);
    bool buildPtz(Packet& packet, const ICameraPtzCommand& command);
    // Its layout is not defined: answers false.
    bool buildMediaCapability(Packet& packet, const MediaCapability& capability);
    bool buildAlarm(Packet& packet, const IAlarmCommand& command);
    bool buildVoice(Packet& packet, const IVoiceCommand& command);

    // Records and frames dropped because they could not be read.
    std::uint64_t droppedRecords() const { return _dropped.load(std::memory_order_relaxed); }

private:
    void parseMediaFrame(int handle, Packet& packet);
    void parseCameraInfo(int handle, Packet& packet);
    void parseEvent(int handle, Packet& packet);
    void parsePtz(int handle, Packet& packet);
    void parseAlarm(int handle, Packet& packet);
    void parseVoice(int handle, Packet& packet);
    void dropped(int handle, std::uint16_t type, const char* why);

    LiveClientFacade& _facade;
    std::atomic<std::uint64_t> _dropped{0};
};

}  // namespace network
