/*
 * Routes each received live packet by its type to a parse method, which reads one record and hands
 * it to the facade's notification before returning; the build methods fill the packets for the
 * facade's requests. The parse methods share one order: prepare the payload, read the header or
 * subtype byte, read the remaining fields, notify. A read past the payload ends in a
 * ByteBufferException, which analyze() catches in one place, so the parse methods carry no
 * handling of their own.
 */
#include "network/protocol/live/LiveClientPacketAnalyzer.h"

#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/MediaFrameWire.h"
#include "network/protocol/live/LiveClientFacade.h"

namespace network {

using foundation::BitMask32;

namespace {

// The bytes a record of the packet's payload may read, from the position on.
void framePayload(Packet& packet) {
    packet.preparePayload();
}

}  // namespace

// Answers true for each live type listed here, even when its record was dropped or its subtype is
// unknown; for other types the base's answer is passed on. The try block also spans the base's
// analysis and the notifications, so a ByteBufferException from either is counted here too, while
// other exceptions go on to the caller.
bool LiveClientPacketAnalyzer::analyze(int handle, Packet& packet, ClientFacade& facade) {
    const std::uint16_t type = packet.type();
    try {
        switch (type) {
            case kPacketMediaFrame:
                parseMediaFrame(handle, packet);
                return true;
            case kPacketCameraInfo:
                parseCameraInfo(handle, packet);
                return true;
            case kPacketEvent:
                parseEvent(handle, packet);
                return true;
            case kPacketPtz:
                parsePtz(handle, packet);
                return true;
            case kPacketAlarm:
                parseAlarm(handle, packet);
                return true;
            case kPacketVoice:
                parseVoice(handle, packet);
                return true;
            default:
                return ClientPacketAnalyzer::analyze(handle, packet, facade);
        }
    } catch (const ByteBufferException& e) {
        // One unreadable record ends that record only.
        dropped(handle, type, "unreadable record");
        return true;
    }
}

// Relaxed order is enough because the counter stands alone: a thread that reads it through
// droppedRecords() infers nothing about other data.
void LiveClientPacketAnalyzer::dropped(int handle, std::uint16_t type, const char* why) {
    _dropped.fetch_add(1, std::memory_order_relaxed);
    foundation::tracePrintf("handle[%d] type %d dropped: %s\n", handle, type, why);
}

void LiveClientPacketAnalyzer::parseMediaFrame(int handle, Packet& packet) {
    framePayload(packet);
    codec::MediaFrame frame;
    // The header has to be read first, since it moves the position to the frame's data; current()
    // and remaining() then describe only the bytes behind the header.
    readMediaFrameHeader(packet, frame);
    // The lengths come from the recorder: they must lie within the packet.
    if (!frame.setData(
            std::span<const std::uint8_t>(packet.current(), static_cast<std::size_t>(packet.remaining())))) {
        dropped(handle, kPacketMediaFrame, "frame lengths pass the payload");
        return;
    }
    _facade.onMediaFrame(handle, frame);
}

void LiveClientPacketAnalyzer::parseCameraInfo(int handle, Packet& packet) {
    framePayload(packet);
    // The subtype byte is consumed here, so deserialize() starts at the first field. A subtype
    // without a class gives nullptr and the packet is passed over without a trace or a count,
    // unlike a record that is too short. Events and alarms follow the same pattern.
    std::unique_ptr<ICameraInfo> record = makeCameraInfo(packet.getByte());
    if (record != nullptr) {
        record->deserialize(packet);
        _facade.onCameraInfo(handle, *record);
    }
}

void LiveClientPacketAnalyzer::parseEvent(int handle, Packet& packet) {
    framePayload(packet);
    std::unique_ptr<INetEventInfo> record = makeEventInfo(packet.getByte());
    if (record != nullptr) {
        record->deserialize(packet);
        _facade.onEvent(handle, *record);
    }
}

void LiveClientPacketAnalyzer::parsePtz(int handle, Packet& packet) {
    framePayload(packet);
    // 4 is the subtype for which makePtzCommand() creates the preset list; with a single type
    // expected, the record can live on the stack.
    if (packet.getByte() != 4) {
        return;  // the recorder sends preset lists only
    }
    CameraPtzPresetListCommand list;
    list.deserialize(packet);
    _facade.onPtzPresetList(handle, list);
}

void LiveClientPacketAnalyzer::parseAlarm(int handle, Packet& packet) {
    framePayload(packet);
    std::unique_ptr<IAlarmCommand> record = makeAlarmCommand(packet.getByte());
    if (record != nullptr) {
        record->deserialize(packet);
        _facade.onAlarm(handle, *record);
    }
}

void LiveClientPacketAnalyzer::parseVoice(int handle, Packet& packet) {
    framePayload(packet);
    const std::uint8_t kind = packet.getByte();
    // Kinds 4 and 5 are the ready and stopped records. The kinds 1 to 3 that makeVoiceCommand()
    // also knows are ignored here without being counted.
    if (kind == 4) {
        VoiceReadyCommand ready;
        ready.deserialize(packet);
        _facade.onVoiceReady(handle, ready);
    } else if (kind == 5) {
        VoiceStoppedCommand stopped;
        stopped.deserialize(packet);
        _facade.onVoiceStopped(handle, stopped);
    }
}

// ---- builders

bool LiveClientPacketAnalyzer::buildVideoMask(Packet& packet, BitMask32 mask) {
    // The mask travels as one 32-bit number: with bits 0 and 2 set, the value put is 5.
    return build(packet, kPacketVideoMask, [&] { packet.putInt(mask.value()); });
}

bool LiveClientPacketAnalyzer::buildAudioMask(Packet& packet, BitMask32 mask) {
    return build(packet, kPacketAudioMask, [&] { packet.putInt(mask.value()); });
}

bool LiveClientPacketAnalyzer::buildPtz(Packet& packet, const ICameraPtzCommand& command) {
    // serialize() puts the subtype byte ahead of the fields, so nothing needs to be written before
    // it; alarms and voice rely on the same rule.
    return build(packet, kPacketPtz, [&] { command.serialize(packet); });
}

bool LiveClientPacketAnalyzer::buildMediaCapability(Packet& /*packet*/,
                                                    const MediaCapability& /*capability*/) {
    return false;
}

bool LiveClientPacketAnalyzer::buildAlarm(Packet& packet, const IAlarmCommand& command) {
    return build(packet, kPacketAlarm, [&] { command.serialize(packet); });
}

bool LiveClientPacketAnalyzer::buildVoice(Packet& packet, const IVoiceCommand& command) {
    return build(packet, kPacketVoice, [&] { command.serialize(packet); });
}

}  // namespace network
