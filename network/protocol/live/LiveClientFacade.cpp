/*
 * Turns each live request into one packet for a handle's session. Every send method pairs one of
 * the analyzer's builders with a priority and a packet name, and request() passes them to the
 * base's sendRequest together with a callback that throws under that name. The analyzer that
 * builds these packets also reads the incoming ones and reports them through this facade.
 */
#include "network/protocol/live/LiveClientFacade.h"

#include "network/protocol/ProtocolExceptions.h"

namespace network {

using foundation::BitMask32;

// The analyzer may only bind this reference here: the facade is still under construction, and its
// notifications have no implementation until the derived client is built.
LiveClientFacade::LiveClientFacade(int sessionCount, Dispatcher& dispatcher)
    : ClientFacade(sessionCount, dispatcher), _analyzer(*this) {}

template <class Build>
void LiveClientFacade::request(int handle, Priority priority, const char* what, Build&& build) {
    sendRequest(handle, priority, std::forward<Build>(build),
                [what] { throw UnsupportedPacketException(what); });
}

void LiveClientFacade::sendAudioChannelMask(int handle, BitMask32 mask) {
    request(handle, Priority::kNormal, "audio channel mask",
            [&](Packet& packet) { return _analyzer.buildAudioMask(packet, mask); });
}

void LiveClientFacade::sendVideoChannelMask(int handle, BitMask32 mask) {
    request(handle, Priority::kNormal, "video channel mask",
            [&](Packet& packet) { return _analyzer.buildVideoMask(packet, mask); });
}

void LiveClientFacade::sendPtzCommand(int handle, const ICameraPtzCommand& command) {
    request(handle, Priority::kNormal, "PTZ command",
            [&](Packet& packet) { return _analyzer.buildPtz(packet, command); });
}

void LiveClientFacade::sendMediaCapability(int handle, const MediaCapability& capability) {
    request(handle, Priority::kNormal, "media capability",
            [&](Packet& packet) { return _analyzer.buildMediaCapability(packet, capability); });
}

void LiveClientFacade::sendAlarmCommand(int handle, const IAlarmCommand& command) {
    request(handle, Priority::kNormal, "alarm command",
            [&](Packet& packet) { return _analyzer.buildAlarm(packet, command); });
}

void LiveClientFacade::sendVoiceCommand(int handle, const IVoiceCommand& command) {
    // The subtype alone decides the priority: every voice command that is neither initiation nor
    // finish, such as sound data, goes out as normal.
    const bool control = command.subtype() == VoiceControlCommand::kInitiation ||
                         command.subtype() == VoiceControlCommand::kFinish;
    request(handle, control ? Priority::kUrgent : Priority::kNormal, "voice command",
            [&](Packet& packet) { return _analyzer.buildVoice(packet, command); });
}

}  // namespace network
