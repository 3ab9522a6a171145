/*
 * Converts the live records between their wire form and plain structs. serialize() writes the
 * subtype byte and then the fields, whereas deserialize() starts behind that byte, because the
 * caller has already read it to choose the class, usually through one of the make functions. Lists
 * are kept in arrays of fixed size: a reader checks the declared count against the payload, stores
 * the entries that fit and still reads past the others, so that the following fields are found at
 * the right place. A read that throws can leave a record partly filled.
 */
#include "network/protocol/live/LiveRecords.h"

#include <algorithm>
#include <cstring>

#include "network/protocol/WireFormat.h"

namespace network {

using wire::readFixedText;
using wire::writeFixedText;

namespace {

// Reads a declared count of entries of entrySize bytes: refuses one whose entries cannot all be
// in the payload, before anything is kept.
void requireEntries(const ByteBuffer& buffer, int count, int entrySize) {
    // Nothing is consumed by this check. With entries of 4 bytes, a count of 3 passes when 12
    // bytes remain and throws when 11 do; a count of 0 passes even at the end of the payload.
    if (count < 0 || static_cast<long>(count) * entrySize > buffer.remaining()) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
}

void skipFixed(ByteBuffer& buffer, int bytes) {
    buffer.skip(bytes);  // position() refuses to pass the limit
}

// Copies through a zeroed buffer so that the bytes behind the text go out as zeros instead of
// whatever the field's array still holds. The field must be zero-terminated, text longer than n is
// cut to n, and n must not exceed 64, the size of the local buffer.
void writeText(ByteBuffer& buffer, const char* field, std::size_t n) {
    char padded[64] = {};
    std::memcpy(padded, field, std::min(n, std::strlen(field)));
    writeFixedText(buffer, padded, n);
}

}  // namespace

// ---- CameraInfo

void CameraInfo::deserialize(ByteBuffer& buffer) {
    // The payload is laid out by column: all titles, then all status bytes, and so on. Each loop
    // therefore runs to the declared count and stores only below count. With 20 cameras declared,
    // 20 titles are passed and 16 kept; stopping at 16 would take the 17th title for status bytes.
    const int declared = buffer.getByte();
    // Titles, status, covert, PTZ flag, audio flag and four colours for every declared camera
    // must be there; the first 16 are kept.
    requireEntries(buffer, declared, static_cast<int>(kTitleLength) + 1 + 1 + 1 + 1 + 4);
    count = std::min(declared, kMaxCameras);
    // Clears what an earlier read left, so that optional values missing from this payload show
    // their defaults.
    cameras = {};
    for (int i = 0; i < declared; ++i) {
        if (i < count) {
            readFixedText(buffer, cameras[static_cast<std::size_t>(i)].title, kTitleLength);
        } else {
            skipFixed(buffer, static_cast<int>(kTitleLength));
        }
    }
    for (int i = 0; i < declared; ++i) {
        // The byte is taken as signed: 0xFF becomes -1.
        const auto value = static_cast<std::int8_t>(buffer.getByte());
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].status = value;
        }
    }
    for (int i = 0; i < declared; ++i) {
        const auto value = static_cast<std::int8_t>(buffer.getByte());
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].covert = value;
        }
    }
    for (int i = 0; i < declared; ++i) {
        const bool value = buffer.getBool();
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].ptzAvailable = value;
        }
    }
    for (int i = 0; i < declared; ++i) {
        const bool value = buffer.getBool();
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].audioAvailable = value;
        }
    }
    for (int i = 0; i < declared; ++i) {
        std::array<std::uint8_t, 4> colors{};
        buffer.get(colors.data(), 4);
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].colors = colors;
        }
    }
    // The PTZ values are an optional tail, recognised only by the bytes that are left: 3 cameras
    // need 12, and with 11 the block counts as absent. The test for declared > 0 is needed because
    // an empty list would otherwise pass as 0 >= 0 and be marked as having values.
    hasPtzValuesA = declared > 0 && buffer.remaining() >= 4 * declared;
    if (!hasPtzValuesA) {
        return;  // values A and B stay -1, texts empty
    }
    for (int i = 0; i < declared; ++i) {
        const auto value = static_cast<std::int32_t>(buffer.getInt());
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].ptzValueA = value;
        }
    }
    // Measured again after the A values were consumed, so a payload may end between the two
    // blocks.
    hasPtzValuesB = buffer.remaining() >= 4 * declared;
    if (!hasPtzValuesB) {
        return;
    }
    for (int i = 0; i < declared; ++i) {
        const auto value = static_cast<std::int32_t>(buffer.getInt());
        if (i < count) {
            cameras[static_cast<std::size_t>(i)].ptzValueB = value;
        }
    }
    // The texts are not optional once the B values are there: if they do not all fit in the rest,
    // the read throws and the whole record is given up.
    requireEntries(buffer, declared, static_cast<int>(kTitleLength));
    for (int i = 0; i < declared; ++i) {
        if (i < count) {
            readFixedText(buffer, cameras[static_cast<std::size_t>(i)].ptzText, kTitleLength);
        } else {
            skipFixed(buffer, static_cast<int>(kTitleLength));
        }
    }
}

// Writes the columns in the order deserialize() reads them, so a change to one needs the same
// change to the other. Only the kept cameras are written: a record read with 20 declared goes out
// with 16. count must not exceed kMaxCameras, as it indexes the array directly.
void CameraInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(static_cast<std::uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        writeText(buffer, cameras[static_cast<std::size_t>(i)].title, kTitleLength);
    }
    for (int i = 0; i < count; ++i) {
        buffer.putByte(static_cast<std::uint8_t>(cameras[static_cast<std::size_t>(i)].status));
    }
    for (int i = 0; i < count; ++i) {
        buffer.putByte(static_cast<std::uint8_t>(cameras[static_cast<std::size_t>(i)].covert));
    }
    for (int i = 0; i < count; ++i) {
        buffer.putBool(cameras[static_cast<std::size_t>(i)].ptzAvailable);
    }
    for (int i = 0; i < count; ++i) {
        buffer.putBool(cameras[static_cast<std::size_t>(i)].audioAvailable);
    }
    for (int i = 0; i < count; ++i) {
        buffer.put(cameras[static_cast<std::size_t>(i)].colors.data(), 4);
    }
    // The tail is nested as in the reader: B values and texts can only follow A values, so without
    // A nothing more is written, whatever hasPtzValuesB says.
    if (!hasPtzValuesA) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        buffer.putInt(static_cast<std::uint32_t>(cameras[static_cast<std::size_t>(i)].ptzValueA));
    }
    if (!hasPtzValuesB) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        buffer.putInt(static_cast<std::uint32_t>(cameras[static_cast<std::size_t>(i)].ptzValueB));
    }
    for (int i = 0; i < count; ++i) {
        writeText(buffer, cameras[static_cast<std::size_t>(i)].ptzText, kTitleLength);
    }
}

// ---- the single-camera records

void CameraTitleInfo::deserialize(ByteBuffer& buffer) {
    // The camera number is stored as sent, anywhere from 0 to 255, in this and the other
    // single-camera records; it is not limited to kMaxCameras here.
    camera = buffer.getByte();
    readFixedText(buffer, title, CameraInfo::kTitleLength);
}

void CameraTitleInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    writeText(buffer, title, CameraInfo::kTitleLength);
}

// Serves subtypes 3 and 4, which share one layout; the subtype given to the constructor tells
// which of the two values this is.
void CameraByteInfo::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    value = static_cast<std::int8_t>(buffer.getByte());
}

void CameraByteInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putByte(static_cast<std::uint8_t>(value));
}

void CameraPtzAvailableInfo::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    available = buffer.getBool();
    // Reset first, because the fields below are read only as far as the payload goes. With fewer
    // than 4 bytes left both values stay -1, with 4 to 7 only A is read, and from 8 on B is read
    // and the text is expected behind it.
    ptzValueA = ptzValueB = -1;
    ptzText[0] = '\0';
    if (buffer.remaining() >= 4) {
        ptzValueA = static_cast<std::int32_t>(buffer.getInt());
        if (buffer.remaining() >= 4) {
            ptzValueB = static_cast<std::int32_t>(buffer.getInt());
            readFixedText(buffer, ptzText, CameraInfo::kTitleLength);
        }
    }
}

void CameraPtzAvailableInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putBool(available);
    // Here -1 stands for an absent value. With A at -1 and B at 7, A is still written, since the
    // reader takes the first number for A; then come 7 and the text. With A at 5 and B at -1, the
    // record ends after the 5.
    if (ptzValueA == -1 && ptzValueB == -1) {
        return;
    }
    buffer.putInt(static_cast<std::uint32_t>(ptzValueA));
    if (ptzValueB == -1) {
        return;
    }
    buffer.putInt(static_cast<std::uint32_t>(ptzValueB));
    writeText(buffer, ptzText, CameraInfo::kTitleLength);
}

void CameraAudioAvailableInfo::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    available = buffer.getBool();
}

void CameraAudioAvailableInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putBool(available);
}

void CameraColorInfo::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    buffer.get(colors.data(), 4);
}

void CameraColorInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.put(colors.data(), 4);
}

// Creates the empty record for a subtype; the caller fills it with deserialize(). An unknown
// subtype gives nullptr, which callers must test for, and this holds for the other make functions
// as well.
std::unique_ptr<ICameraInfo> makeCameraInfo(std::uint8_t subtype) {
    switch (subtype) {
        case 1:
            return std::make_unique<CameraInfo>();
        case 2:
            return std::make_unique<CameraTitleInfo>();
        case 3:
        case 4:
            return std::make_unique<CameraByteInfo>(subtype);
        case 5:
            return std::make_unique<CameraPtzAvailableInfo>();
        case 6:
            return std::make_unique<CameraAudioAvailableInfo>();
        case 7:
            return std::make_unique<CameraColorInfo>();
        default:
            return nullptr;
    }
}

// ---- events

void MaskEventInfo::deserialize(ByteBuffer& buffer) {
    // Four single bytes and a 32-bit mask, 8 bytes behind the subtype. The same layout serves
    // event subtypes 2, 3 and 4.
    first = buffer.getByte();
    second = buffer.getByte();
    third = buffer.getByte();
    fourth = buffer.getByte();
    mask = foundation::BitMask32(buffer.getInt());
}

void MaskEventInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(first);
    buffer.putByte(second);
    buffer.putByte(third);
    buffer.putByte(fourth);
    buffer.putInt(mask.value());
}

void SystemEventInfo::deserialize(ByteBuffer& buffer) {
    // The number of bytes read follows the size of the flags array, so resizing the array changes
    // the wire format in both directions.
    for (bool& flag : flags) {
        flag = buffer.getBool();
    }
}

void SystemEventInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    for (bool flag : flags) {
        buffer.putBool(flag);
    }
}

void EventInfo::deserialize(ByteBuffer& buffer) {
    // The parts come in a fixed order that must match serialize(). Their place decides which part
    // is filled; the subtype byte in front of each is read only to step over it, as a part's
    // deserialize() does not expect it.
    for (INetEventInfo* part : std::initializer_list<INetEventInfo*>{&motion, &sensor, &textIn, &system}) {
        buffer.getByte();  // the part's own subtype
        part->deserialize(buffer);
    }
}

// Each part's serialize() adds its own subtype byte, the one the reader steps over, so none is
// written here on its behalf.
void EventInfo::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    motion.serialize(buffer);
    sensor.serialize(buffer);
    textIn.serialize(buffer);
    system.serialize(buffer);
}

// Subtype 1 is the combined record of all four parts; 2 to 5 carry a single part each.
std::unique_ptr<INetEventInfo> makeEventInfo(std::uint8_t subtype) {
    switch (subtype) {
        case 1:
            return std::make_unique<EventInfo>();
        case 2:
        case 3:
        case 4:
            return std::make_unique<MaskEventInfo>(subtype);
        case 5:
            return std::make_unique<SystemEventInfo>();
        default:
            return nullptr;
    }
}

// ---- PTZ

void CameraPtzCommand::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    command = buffer.getByte();
    argument = buffer.getByte();
    fourth = buffer.getByte();
}

void CameraPtzCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putByte(command);
    buffer.putByte(argument);
    buffer.putByte(fourth);
}

void CameraPtzPresetCommand::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    operation = buffer.getByte();
    preset = buffer.getByte();
    // Emptied before the test so that a reused record does not keep an old label when none is
    // sent. hasLabel() judges by the record itself, so it is asked only after the three bytes are
    // in.
    label[0] = '\0';
    if (hasLabel()) {
        readFixedText(buffer, label, kLabelLength);
    }
}

// Asks the same hasLabel() as the reader, which keeps both sides agreed on whether label bytes
// follow.
void CameraPtzPresetCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putByte(operation);
    buffer.putByte(preset);
    if (hasLabel()) {
        writeText(buffer, label, kLabelLength);
    }
}

void CameraPtzPresetListCommand::deserialize(ByteBuffer& buffer) {
    camera = buffer.getByte();
    // The count is a signed byte, and a negative one means an empty list: 0xFF is read as -1 and
    // becomes 0, while 127 is the largest count possible.
    const int declared = std::max(0, static_cast<int>(static_cast<std::int8_t>(buffer.getByte())));
    requireEntries(buffer, declared, static_cast<int>(CameraPtzPresetCommand::kLabelLength));
    count = std::min(declared, kMaxLabels);
    labels = {};
    for (int i = 0; i < declared; ++i) {
        // Labels beyond kMaxLabels are stepped over, leaving the position behind the complete
        // list.
        if (i < count) {
            readFixedText(buffer, labels[static_cast<std::size_t>(i)].data(),
                          CameraPtzPresetCommand::kLabelLength);
        } else {
            skipFixed(buffer, static_cast<int>(CameraPtzPresetCommand::kLabelLength));
        }
    }
}

void CameraPtzPresetListCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(camera);
    buffer.putByte(static_cast<std::uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        writeText(buffer, labels[static_cast<std::size_t>(i)].data(), CameraPtzPresetCommand::kLabelLength);
    }
}

// Subtype 2 has no class and gives nullptr like any unknown one.
std::unique_ptr<ICameraPtzCommand> makePtzCommand(std::uint8_t subtype) {
    switch (subtype) {
        case 1:
            return std::make_unique<CameraPtzCommand>();
        case 3:
            return std::make_unique<CameraPtzPresetCommand>();
        case 4:
            return std::make_unique<CameraPtzPresetListCommand>();
        default:
            return nullptr;
    }
}

// ---- alarms

void AlarmCommand::deserialize(ByteBuffer& buffer) {
    alarm = buffer.getByte();
    firstFlag = buffer.getBool();
    on = buffer.getBool();
    thirdFlag = buffer.getBool();
    readFixedText(buffer, name, kNameLength);
}

void AlarmCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(alarm);
    buffer.putBool(firstFlag);
    buffer.putBool(on);
    buffer.putBool(thirdFlag);
    writeText(buffer, name, kNameLength);
}

void AlarmListCommand::deserialize(ByteBuffer& buffer) {
    // One entry as AlarmCommand::serialize() writes it: the subtype, the alarm number, three flags
    // and the name, thus kNameLength + 5 bytes. A field added to AlarmCommand has to be added here
    // too.
    constexpr int kEntrySize = 1 + 1 + 3 + static_cast<int>(AlarmCommand::kNameLength);
    const int declared = buffer.getByte();
    // One more than declared, as a further alarm always closes the list: even a count of 0
    // requires one full entry.
    requireEntries(buffer, declared + 1, kEntrySize);  // the entries and the trailing one
    count = std::min(declared, kMaxEntries);
    entries = {};
    for (int i = 0; i < declared; ++i) {
        // Every declared entry is read in full into a temporary, and those past kMaxEntries are
        // then discarded; leaving the loop early would take a surplus entry for the trailing one.
        AlarmCommand entry;
        buffer.getByte();  // the entry's own subtype
        entry.deserialize(buffer);
        if (i < count) {
            entries[static_cast<std::size_t>(i)] = entry;
        }
    }
    buffer.getByte();
    trailing.deserialize(buffer);
}

// The trailing alarm is written even when count is 0, because the reader insists on it.
void AlarmListCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(static_cast<std::uint8_t>(count));
    for (int i = 0; i < count; ++i) {
        entries[static_cast<std::size_t>(i)].serialize(buffer);
    }
    trailing.serialize(buffer);
}

std::unique_ptr<IAlarmCommand> makeAlarmCommand(std::uint8_t subtype) {
    switch (subtype) {
        case 1:
            return std::make_unique<AlarmCommand>();
        case 2:
            return std::make_unique<AlarmListCommand>();
        default:
            return nullptr;
    }
}

// ---- voice

void VoiceData::deserialize(ByteBuffer& buffer) {
    // The length is followed by 6 bytes that are not kept, the same 6 that serialize() fills with
    // zeros.
    length = buffer.getShort();
    buffer.skip(5);
    buffer.getByte();
    if (buffer.remaining() < length) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
    // The sound is not copied: data points into the buffer and is valid only as long as the
    // buffer's bytes are. The check above comes first so that data is never set to a range that
    // passes the payload.
    data = buffer.current();
    buffer.skip(length);
}

// Puts 9 bytes ahead of the sound (subtype, 2 for the length, 6 zeros), so a length of 160 makes
// 169 bytes. At length 0 data is not touched and may be null.
void VoiceData::serialize(ByteBuffer& buffer) const {
    static constexpr std::uint8_t kZeros[6] = {};
    buffer.putByte(subtype());
    buffer.putShort(length);
    buffer.put(kZeros, sizeof kZeros);
    if (length > 0) {
        buffer.put(data, length);
    }
}

// Index 6 gives 44100; an index of 8 or more falls back to 8000 instead of reading past the table.
int VoiceReadyCommand::sampleRate() const {
    static constexpr int kRates[8] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
    return rateIndex < 8 ? kRates[rateIndex] : 8000;
}

void VoiceReadyCommand::deserialize(ByteBuffer& buffer) {
    // The codec is passed through a check for the range 1 to 3, whereas the rate index is stored
    // as sent, since sampleRate() copes with any value.
    codec = static_cast<std::uint8_t>(wire::keepIfWithin(buffer.getByte(), 1, 3));
    rateIndex = buffer.getByte();
    third = buffer.getByte();
    fourth = buffer.getByte();
    value = buffer.getInt();
    buffer.get(codecInfo.data(), static_cast<int>(codecInfo.size()));
}

void VoiceReadyCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(codec);
    buffer.putByte(rateIndex);
    buffer.putByte(third);
    buffer.putByte(fourth);
    buffer.putInt(value);
    buffer.put(codecInfo.data(), static_cast<int>(codecInfo.size()));
}

void VoiceStoppedCommand::deserialize(ByteBuffer& buffer) {
    // Only the reason gets a meaning of its own; the bytes behind it are kept raw, so serialize()
    // can write them back unchanged.
    reason = buffer.getByte();
    buffer.get(rest.data(), static_cast<int>(rest.size()));
}

void VoiceStoppedCommand::serialize(ByteBuffer& buffer) const {
    buffer.putByte(subtype());
    buffer.putByte(reason);
    buffer.put(rest.data(), static_cast<int>(rest.size()));
}

// Kinds 1 and 2 share one class and are told apart by the kind handed to its constructor.
std::unique_ptr<IVoiceCommand> makeVoiceCommand(std::uint8_t kind) {
    switch (kind) {
        case 1:
        case 2:
            return std::make_unique<VoiceControlCommand>(kind);
        case 3:
            return std::make_unique<VoiceData>();
        case 4:
            return std::make_unique<VoiceReadyCommand>();
        case 5:
            return std::make_unique<VoiceStoppedCommand>();
        default:
            return nullptr;
    }
}

}  // namespace network
