/*
 * Translates the live port's records between structs and packets. A writer begins a packet of the
 * record's type, puts the subtype byte where the type has one, then the fields, and finishes it. A
 * reader opens the payload, checks the subtype, asks for the bytes it is about to take, and ends
 * by accepting nothing but padding behind them. Fields carry no names or tags on the wire, so
 * order and width are the whole contract: a writer and its reader have to change together.
 * Unexpected subtypes and voice kinds are reported as WireException.
 */
#include "tools/recsim/LiveWire.h"

#include <algorithm>

#include "tools/recsim/RecorderWire.h"

namespace recsim {

using network::Packet;

namespace {

// N raw bytes: the text's first N bytes, zero-filled behind it.
void putFixedText(Packet& packet, std::string_view text, int size) {
    // The field is cleared first, so the bytes behind a short text are zeros. size must not exceed
    // these 64 bytes. A text that fills the field completely goes out without a terminating zero.
    std::array<std::uint8_t, 64> field{};
    const std::size_t used = std::min(text.size(), static_cast<std::size_t>(size));
    std::copy_n(text.begin(), used, field.begin());
    packet.put(field.data(), size);
}

// What getFixedText keeps: the bytes up to the first zero.
std::string getFixedText(Packet& packet, int size) {
    std::array<char, 64> field{};
    // Takes the whole field however short the text is, so that the next read starts at the next
    // field. When no zero is found, the search ends at size and the full field becomes the text.
    packet.get(field.data(), size);
    const auto end = std::find(field.begin(), field.begin() + size, '\0');
    return std::string(field.begin(), end);
}

// Leaves the read position just behind the subtype byte, where the record's own fields begin. The
// text in what ends up in the exception, so it should name the record being read.
void openSubtype(Packet& packet, std::uint16_t type, std::uint8_t subtype, std::string_view what) {
    openPayload(packet, type);
    require(packet, 1, what);
    const std::uint8_t found = packet.getByte();
    if (found != subtype) {
        throw WireException(std::string(what) + ": subtype " + std::to_string(found) + " where " +
                            std::to_string(subtype) + " was expected");
    }
}

// Writes 4 + kAlarmNameBytes bytes without a subtype byte. The single alarm record and the list
// both use it, and each puts kAlarmCommand in front itself. getAlarmEntry reads the same order
// back.
void putAlarmEntry(Packet& packet, const AlarmEntry& entry) {
    packet.putByte(entry.alarm);
    packet.putByte(wireBool(entry.first));
    packet.putByte(wireBool(entry.on));
    packet.putByte(wireBool(entry.third));
    putFixedText(packet, entry.name, kAlarmNameBytes);
}

// Takes 8 bytes: four single ones and the 32-bit mask. Behind a subtype byte that makes 9, the
// figure readEventInfo uses for its size check.
void putEventBits(Packet& packet, const EventBits& record) {
    packet.putByte(record.count);
    packet.putByte(record.second);
    packet.putByte(record.third);
    packet.putByte(record.fourth);
    packet.putInt(record.mask);
}

EventBits getEventBits(Packet& packet) {
    EventBits record;
    record.count = packet.getByte();
    record.second = packet.getByte();
    record.third = packet.getByte();
    record.fourth = packet.getByte();
    record.mask = packet.getInt();
    return record;
}

AlarmEntry getAlarmEntry(Packet& packet) {
    require(packet, 4 + kAlarmNameBytes, "alarm entry");
    AlarmEntry entry;
    entry.alarm = packet.getByte();
    entry.first = packet.getBool();
    entry.on = packet.getBool();
    entry.third = packet.getBool();
    entry.name = getFixedText(packet, kAlarmNameBytes);
    return entry;
}

// u8 camera, then the record's bytes.
std::uint8_t openCameraRecord(Packet& packet, std::uint8_t subtype, int bytes, std::string_view what) {
    openSubtype(packet, kTypeCamera, subtype, what);
    // Asks for the camera byte and the record's own bytes together, so a caller can read its value
    // right away. For a title that is 1 + kTitleBytes, for a colour 1 + 4.
    require(packet, 1 + bytes, what);
    return packet.getByte();
}

// Mask records have no subtype byte: the payload is the 32-bit mask alone, and only the packet
// type tells a video mask from an audio mask.
void writeMask(Packet& packet, std::uint16_t type, std::uint32_t mask) {
    packet.begin(type);
    packet.putInt(mask);
    packet.finish(true);
}

std::uint32_t readMask(Packet& packet, std::uint16_t type) {
    openPayload(packet, type);
    require(packet, 4, "the mask");
    const std::uint32_t mask = packet.getInt();
    requirePaddingOnly(packet, "mask");
    return mask;
}

}  // namespace

void putWireDateTime(Packet& packet, const WireDateTime& value) {
    packet.putShort(value.year);
    packet.putByte(value.month);
    packet.putByte(value.day);
    packet.putByte(value.hour);
    packet.putByte(value.minute);
    packet.putByte(value.second);
    // Fills the date and time up to 8 bytes: 2 for the year, 5 for the single-byte fields and this
    // one.
    packet.putByte(0);
}

// ---- Media frames ----

void writeFrame(Packet& packet, const FrameHeader& header,
                std::initializer_list<std::span<const std::uint8_t>> payload) {
    // The payload parts are joined in the order given, with nothing between them. The lengths in
    // the header are not worked out from the parts, so the caller has to set dataLength and
    // extensionLength to fit what it passes.
    packet.begin(kTypeFrame);
    putFrameHeader(packet, header);
    for (const auto part : payload) {
        packet.put(part.data(), static_cast<int>(part.size()));
    }
    packet.finish(true);
}

// The header takes 64 bytes, with dataLength at offset 12, the frame's id at 16 and
// extensionLength at 52. A field added or widened here moves everything behind it, including the
// start of the payload.
void putFrameHeader(Packet& packet, const FrameHeader& header) {
    packet.putShort(static_cast<std::uint16_t>(header.kind));
    packet.putShort(header.frameType);
    packet.putInt(header.auxiliary);
    packet.putInt(header.channelMask);
    packet.putInt(header.dataLength);
    packet.putLong(static_cast<std::uint64_t>(header.id));
    putWireDateTime(packet, header.dateTime);
    packet.putShort(header.width);
    packet.putShort(header.height);
    packet.putInt(header.timescale);
    packet.putLong(static_cast<std::uint64_t>(header.timestamp));
    packet.putInt(header.secondMask);
    packet.putInt(header.extensionLength);
    packet.putLong(0);
}

void ExtensionArea::clear(Order order) {
    // Set before the first put16, which picks its byte order from it.
    _order = order;
    _count = 0;
    _bytes.clear();
    // The mark is the same in either byte order, 0xFFFF or 0x0000, so it can be read before the
    // order is known. The zero behind it reserves offsets 2 and 3 for the count, which countItem
    // overwrites with each item.
    put16(order == Order::kLittle ? 0xFFFF : 0x0000);
    put16(0);
}

void ExtensionArea::put16(std::uint16_t value) {
    if (_order == Order::kLittle) {
        _bytes.push_back(static_cast<std::uint8_t>(value));
        _bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    } else {
        _bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        _bytes.push_back(static_cast<std::uint8_t>(value));
    }
}

// Splits the value into halves and lets put16 order the bytes within each. 0x11223344 becomes 44
// 33 22 11 in a little-endian area and 11 22 33 44 in a big-endian one.
void ExtensionArea::put32(std::uint32_t value) {
    if (_order == Order::kLittle) {
        put16(static_cast<std::uint16_t>(value));
        put16(static_cast<std::uint16_t>(value >> 16));
    } else {
        put16(static_cast<std::uint16_t>(value >> 16));
        put16(static_cast<std::uint16_t>(value));
    }
}

void ExtensionArea::add(std::uint16_t type, std::span<const std::uint8_t> value) {
    // The length field has 16 bits, so it matches the value only up to 65535 bytes.
    addDeclared(type, static_cast<std::uint16_t>(value.size()), value);
}

// Writes the declared length as given and then all of value, without comparing the two. A caller
// can therefore produce an item whose length disagrees with its bytes; add is the variant that
// keeps them equal.
void ExtensionArea::addDeclared(std::uint16_t type, std::uint16_t declaredLength,
                                std::span<const std::uint8_t> value) {
    put16(type);
    put16(declaredLength);
    _bytes.insert(_bytes.end(), value.begin(), value.end());
    countItem();
}

void ExtensionArea::addText(std::uint16_t type, std::string_view text) {
    put16(type);
    // The declared length includes the terminating zero, so "abc" is declared as 4 bytes and an
    // empty text as 1.
    put16(static_cast<std::uint16_t>(text.size() + 1));
    _bytes.insert(_bytes.end(), text.begin(), text.end());
    _bytes.push_back(0);
    countItem();
}

void ExtensionArea::addWords(std::uint16_t type, std::initializer_list<std::uint32_t> words) {
    put16(type);
    // The length is in bytes, not words: two words are declared as 8. The words themselves follow
    // the area's byte order through put32.
    put16(static_cast<std::uint16_t>(4 * words.size()));
    for (const std::uint32_t word : words) {
        put32(word);
    }
    countItem();
}

// Keeps the count in the area's head up to date after every item, so the bytes are complete at any
// point between two adds. It writes into the four bytes laid down by clear, which have to be there
// already. The first item turns offsets 2 and 3 into 01 00 in a little-endian area and 00 01 in a
// big-endian one.
void ExtensionArea::countItem() {
    ++_count;
    // The count sits at offset 2, in the area's order.
    const auto count = static_cast<std::uint16_t>(_count);
    _bytes[2] = static_cast<std::uint8_t>(_order == Order::kLittle ? count : count >> 8);
    _bytes[3] = static_cast<std::uint8_t>(_order == Order::kLittle ? count >> 8 : count);
}

std::array<std::uint8_t, kCodecInfoBytes> codecInfo(std::string_view maker, std::string_view chip,
                                                    std::string_view third, std::string_view fourth,
                                                    std::string_view fifth) {
    std::array<std::uint8_t, kCodecInfoBytes> info{};
    std::size_t at = 0;
    for (const std::string_view code : {maker, chip, third, fourth, fifth}) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Each code fills exactly four bytes: a shorter one is padded with spaces, not zeros,
            // and a longer one is cut. "AB" becomes "AB" and two spaces. The five codes together
            // take 20 bytes, which kCodecInfoBytes has to hold.
            info[at + i] = static_cast<std::uint8_t>(i < code.size() ? code[i] : ' ');
        }
        at += 4;
    }
    return info;
}

// Appends behind whatever out already holds: a 32-bit count, then one 32-bit size per slice,
// little-endian whatever the order of an extension area. A single slice of 300 bytes gives 01 00
// 00 00 2C 01 00 00. An empty list still appends its zero count.
void appendSliceTable(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> sizes) {
    const auto putLittle = [&out](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    putLittle(static_cast<std::uint32_t>(sizes.size()));
    for (const std::uint32_t size : sizes) {
        putLittle(size);
    }
}

// ---- Camera records ----

void writeCameraInfo(Packet& packet, std::span<const CameraEntry> cameras, bool withExtras) {
    packet.begin(kTypeCamera);
    packet.putByte(1);
    packet.putByte(static_cast<std::uint8_t>(cameras.size()));
    // The record is laid out by field, not by camera: all titles, then all statuses, and so on.
    // That is why each field has its own loop, and why merging the loops would change the wire
    // format. The count is one byte, so at most 255 cameras can be described.
    for (const CameraEntry& camera : cameras) {
        putFixedText(packet, camera.title, kTitleBytes);
    }
    for (const CameraEntry& camera : cameras) {
        packet.putByte(static_cast<std::uint8_t>(camera.status));
    }
    for (const CameraEntry& camera : cameras) {
        packet.putByte(static_cast<std::uint8_t>(camera.covert));
    }
    for (const CameraEntry& camera : cameras) {
        packet.putByte(wireBool(camera.ptz));
    }
    for (const CameraEntry& camera : cameras) {
        packet.putByte(wireBool(camera.audio));
    }
    for (const CameraEntry& camera : cameras) {
        packet.put(camera.color.data(), 4);
    }
    // The extras are three more columns for all cameras or for none. No flag announces them;
    // readCameraInfo recognises them by the bytes left over.
    if (withExtras) {
        for (const CameraEntry& camera : cameras) {
            packet.putInt(camera.ptzA);
        }
        for (const CameraEntry& camera : cameras) {
            packet.putInt(camera.ptzB);
        }
        for (const CameraEntry& camera : cameras) {
            putFixedText(packet, camera.ptzText, kPtzTextBytes);
        }
    }
    packet.finish(true);
}

void writeCameraTitle(Packet& packet, std::uint8_t camera, std::string_view title) {
    packet.begin(kTypeCamera);
    packet.putByte(2);
    packet.putByte(camera);
    putFixedText(packet, title, kTitleBytes);
    packet.finish(true);
}

void writeCameraStatus(Packet& packet, std::uint8_t camera, std::int8_t status) {
    packet.begin(kTypeCamera);
    packet.putByte(3);
    packet.putByte(camera);
    packet.putByte(static_cast<std::uint8_t>(status));
    packet.finish(true);
}

void writeCameraCovert(Packet& packet, std::uint8_t camera, std::int8_t level) {
    packet.begin(kTypeCamera);
    packet.putByte(4);
    packet.putByte(camera);
    packet.putByte(static_cast<std::uint8_t>(level));
    packet.finish(true);
}

void writeCameraPtzAvailable(Packet& packet, const CameraPtzAvailable& record) {
    packet.begin(kTypeCamera);
    packet.putByte(5);
    packet.putByte(record.camera);
    packet.putByte(wireBool(record.available));
    // The optional fields only make sense from the front: valueB goes out only behind valueA, and
    // the text only behind both. A valueB without a valueA is not written, since a reader would
    // take it for valueA.
    if (record.valueA) {
        packet.putInt(*record.valueA);
        if (record.valueB) {
            packet.putInt(*record.valueB);
            putFixedText(packet, record.text, kPtzTextBytes);
        }
    }
    packet.finish(true);
}

void writeCameraAudioAvailable(Packet& packet, std::uint8_t camera, bool available) {
    packet.begin(kTypeCamera);
    packet.putByte(6);
    packet.putByte(camera);
    packet.putByte(wireBool(available));
    packet.finish(true);
}

void writeCameraColor(Packet& packet, std::uint8_t camera, const std::array<std::uint8_t, 4>& color) {
    packet.begin(kTypeCamera);
    packet.putByte(7);
    packet.putByte(camera);
    packet.put(color.data(), 4);
    packet.finish(true);
}

CameraInfoRecord readCameraInfo(Packet& packet) {
    openSubtype(packet, kTypeCamera, 1, "CameraInfo");
    require(packet, 1, "CameraInfo");
    const int n = packet.getByte();
    // The fixed columns take kTitleBytes + 8 bytes per camera. Checking them all at once lets the
    // loops below read without checks of their own.
    require(packet, n * (kTitleBytes + 1 + 1 + 1 + 1 + 4), "CameraInfo");
    CameraInfoRecord record;
    record.cameras.resize(static_cast<std::size_t>(n));
    for (CameraEntry& camera : record.cameras) {
        camera.title = getFixedText(packet, kTitleBytes);
    }
    for (CameraEntry& camera : record.cameras) {
        camera.status = static_cast<std::int8_t>(packet.getByte());
    }
    for (CameraEntry& camera : record.cameras) {
        camera.covert = static_cast<std::int8_t>(packet.getByte());
    }
    for (CameraEntry& camera : record.cameras) {
        camera.ptz = packet.getBool();
    }
    for (CameraEntry& camera : record.cameras) {
        camera.audio = packet.getBool();
    }
    for (CameraEntry& camera : record.cameras) {
        packet.get(camera.color.data(), 4);
    }
    // Room for one more 32-bit column means that the extras are present; anything shorter is left
    // to the padding check. With 4 cameras, 16 bytes or more count as extras, and then all three
    // columns must be complete. The test for n > 0 matters because an empty list would otherwise
    // always pass and set withExtras.
    if (n > 0 && packet.remaining() >= 4 * n) {
        record.withExtras = true;
        require(packet, n * (4 + 4 + kPtzTextBytes), "the PTZ values of CameraInfo");
        for (CameraEntry& camera : record.cameras) {
            camera.ptzA = packet.getInt();
        }
        for (CameraEntry& camera : record.cameras) {
            camera.ptzB = packet.getInt();
        }
        for (CameraEntry& camera : record.cameras) {
            camera.ptzText = getFixedText(packet, kPtzTextBytes);
        }
    }
    requirePaddingOnly(packet, "CameraInfo");
    return record;
}

CameraTitle readCameraTitle(Packet& packet) {
    CameraTitle record;
    record.camera = openCameraRecord(packet, 2, kTitleBytes, "CameraTitleInfo");
    record.title = getFixedText(packet, kTitleBytes);
    requirePaddingOnly(packet, "CameraTitleInfo");
    return record;
}

CameraValue readCameraStatus(Packet& packet) {
    CameraValue record;
    record.camera = openCameraRecord(packet, 3, 1, "CameraStatusInfo");
    record.value = static_cast<std::int8_t>(packet.getByte());
    requirePaddingOnly(packet, "CameraStatusInfo");
    return record;
}

CameraValue readCameraCovert(Packet& packet) {
    CameraValue record;
    record.camera = openCameraRecord(packet, 4, 1, "CameraCovertInfo");
    record.value = static_cast<std::int8_t>(packet.getByte());
    requirePaddingOnly(packet, "CameraCovertInfo");
    return record;
}

CameraPtzAvailable readCameraPtzAvailable(Packet& packet) {
    CameraPtzAvailable record;
    record.camera = openCameraRecord(packet, 5, 1, "CameraPtzAvailableInfo");
    record.available = packet.getBool();
    // Tells the three forms of the record apart by what is left behind the flag. Up to 3 bytes are
    // padding, 4 to 7 hold valueA alone, and from 8 on both valueB and the full text must follow.
    if (packet.remaining() >= 4) {
        record.valueA = packet.getInt();
        if (packet.remaining() >= 4) {
            require(packet, 4 + kPtzTextBytes, "the PTZ text of CameraPtzAvailableInfo");
            record.valueB = packet.getInt();
            record.text = getFixedText(packet, kPtzTextBytes);
        }
    }
    requirePaddingOnly(packet, "CameraPtzAvailableInfo");
    return record;
}

CameraFlag readCameraAudioAvailable(Packet& packet) {
    CameraFlag record;
    record.camera = openCameraRecord(packet, 6, 1, "CameraAudioAvailableInfo");
    record.value = packet.getBool();
    requirePaddingOnly(packet, "CameraAudioAvailableInfo");
    return record;
}

CameraColor readCameraColor(Packet& packet) {
    CameraColor record;
    record.camera = openCameraRecord(packet, 7, 4, "CameraColorInfo");
    packet.get(record.color.data(), 4);
    requirePaddingOnly(packet, "CameraColorInfo");
    return record;
}

// Puts the bytes behind the subtype as they are, with no check against that subtype's layout, so
// it can also build records that the typed writers cannot.
void writeSubtypeBytes(Packet& packet, std::uint16_t type, std::uint8_t subtype,
                       std::span<const std::uint8_t> bytes) {
    packet.begin(type);
    packet.putByte(subtype);
    packet.put(bytes.data(), static_cast<int>(bytes.size()));
    packet.finish(true);
}

// ---- Event records ----

void writeEventInfo(Packet& packet, const EventInfoRecord& record) {
    packet.begin(kTypeEvent);
    // The outer subtype is followed by four complete records, each repeating its own subtype byte,
    // always in the order motion, sensor, text-in, system. Together they make 1 + 3 * 9 + 9 = 37
    // bytes.
    packet.putByte(kEventInfo);
    packet.putByte(kMotionEvent);
    putEventBits(packet, record.motion);
    packet.putByte(kSensorEvent);
    putEventBits(packet, record.sensor);
    packet.putByte(kTextInEvent);
    putEventBits(packet, record.textIn);
    packet.putByte(kSystemEvent);
    for (const bool flag : record.system) {
        packet.putByte(wireBool(flag));
    }
    packet.finish(true);
}

void writeEventBits(Packet& packet, std::uint8_t subtype, const EventBits& record) {
    packet.begin(kTypeEvent);
    packet.putByte(subtype);
    putEventBits(packet, record);
    packet.finish(true);
}

void writeSystemEvent(Packet& packet, const std::array<bool, 8>& flags) {
    packet.begin(kTypeEvent);
    packet.putByte(kSystemEvent);
    for (const bool flag : flags) {
        packet.putByte(wireBool(flag));
    }
    packet.finish(true);
}

EventInfoRecord readEventInfo(Packet& packet) {
    openSubtype(packet, kTypeEvent, kEventInfo, "EventInfo");
    // Counts what follows the outer subtype: three event records of 1 + 8 bytes and the system
    // record of 1 + 8 flags, 36 in all.
    require(packet, 3 * 9 + 9, "EventInfo");
    EventInfoRecord record;
    for (const auto& [subtype, target] :
         {std::pair<std::uint8_t, EventBits*>{kMotionEvent, &record.motion},
          std::pair<std::uint8_t, EventBits*>{kSensorEvent, &record.sensor},
          std::pair<std::uint8_t, EventBits*>{kTextInEvent, &record.textIn}}) {
        // The repeated subtype byte is checked before each record, so records in another order are
        // refused instead of being stored under the wrong kind of event.
        if (packet.getByte() != subtype) {
            throw WireException("EventInfo: record " + std::to_string(subtype) + " lacks its subtype byte");
        }
        *target = getEventBits(packet);
    }
    if (packet.getByte() != kSystemEvent) {
        throw WireException("EventInfo: the system record lacks its subtype byte");
    }
    for (bool& flag : record.system) {
        flag = packet.getBool();
    }
    requirePaddingOnly(packet, "EventInfo");
    return record;
}

EventBits readEventBits(Packet& packet, std::uint8_t subtype) {
    openSubtype(packet, kTypeEvent, subtype, "event record");
    require(packet, 8, "event record");
    const EventBits record = getEventBits(packet);
    requirePaddingOnly(packet, "event record");
    return record;
}

std::array<bool, 8> readSystemEvent(Packet& packet) {
    openSubtype(packet, kTypeEvent, kSystemEvent, "SystemEventInfo");
    require(packet, 8, "SystemEventInfo");
    std::array<bool, 8> flags{};
    for (bool& flag : flags) {
        flag = packet.getBool();
    }
    requirePaddingOnly(packet, "SystemEventInfo");
    return flags;
}

// ---- PTZ records ----

void writePresetList(Packet& packet, std::uint8_t camera, std::int8_t count,
                     std::span<const std::string> labels) {
    packet.begin(kTypePtz);
    packet.putByte(kPresetList);
    packet.putByte(camera);
    // The count is sent as given and is not derived from labels, so the caller keeps the two in
    // step. It is signed: -1 travels as the byte 255 and is read back as -1.
    packet.putByte(static_cast<std::uint8_t>(count));
    for (const std::string& label : labels) {
        putFixedText(packet, label, kPresetLabelBytes);
    }
    packet.finish(true);
}

PresetList readPresetList(Packet& packet) {
    openSubtype(packet, kTypePtz, kPresetList, "preset list");
    require(packet, 2, "preset list");
    PresetList list;
    list.camera = packet.getByte();
    list.count = static_cast<std::int8_t>(packet.getByte());
    // A negative count stands for no labels. The byte 255 reads as -1, the size asked for becomes
    // 0 instead of a negative number, and the loop below does not run; list.count still keeps the
    // -1.
    require(packet, std::max(0, static_cast<int>(list.count)) * kPresetLabelBytes, "preset list");
    for (int i = 0; i < list.count; ++i) {
        list.labels.push_back(getFixedText(packet, kPresetLabelBytes));
    }
    requirePaddingOnly(packet, "preset list");
    return list;
}

void writePtzCommand(Packet& packet, const PtzCommand& command) {
    packet.begin(kTypePtz);
    packet.putByte(kPtzCommand);
    packet.putByte(command.camera);
    packet.putByte(command.command);
    packet.putByte(command.argument);
    packet.putByte(command.fourth);
    packet.finish(true);
}

void writePresetCommand(Packet& packet, const PresetCommand& command) {
    packet.begin(kTypePtz);
    packet.putByte(kPresetCommand);
    packet.putByte(command.camera);
    packet.putByte(command.operation);
    packet.putByte(command.preset);
    // Only operations 0 and 1 carry a label field. A missing label is sent as a field of zeros, so
    // the reader gets an empty text there, not an absent one.
    if (command.operation == 0 || command.operation == 1) {
        putFixedText(packet, command.label.value_or(""), kPresetLabelBytes);
    }
    packet.finish(true);
}

PtzCommand readPtzCommand(Packet& packet) {
    openSubtype(packet, kTypePtz, kPtzCommand, "PTZ command");
    require(packet, 4, "PTZ command");
    PtzCommand command;
    command.camera = packet.getByte();
    command.command = packet.getByte();
    command.argument = packet.getByte();
    command.fourth = packet.getByte();
    requirePaddingOnly(packet, "PTZ command");
    return command;
}

PresetCommand readPresetCommand(Packet& packet) {
    openSubtype(packet, kTypePtz, kPresetCommand, "preset command");
    require(packet, 3, "preset command");
    PresetCommand command;
    command.camera = packet.getByte();
    command.operation = packet.getByte();
    command.preset = packet.getByte();
    // Has to be the same condition as in writePresetCommand. For other operations label stays
    // unset, and a label field sent anyway is left to the padding check.
    if (command.operation == 0 || command.operation == 1) {
        require(packet, kPresetLabelBytes, "the preset label");
        command.label = getFixedText(packet, kPresetLabelBytes);
    }
    requirePaddingOnly(packet, "preset command");
    return command;
}

// ---- Alarm records ----

void writeAlarm(Packet& packet, const AlarmEntry& entry) {
    packet.begin(kTypeAlarm);
    packet.putByte(kAlarmCommand);
    putAlarmEntry(packet, entry);
    packet.finish(true);
}

void writeAlarmList(Packet& packet, std::span<const AlarmEntry> entries, const AlarmEntry& trailing) {
    packet.begin(kTypeAlarm);
    packet.putByte(kAlarmList);
    // The count leaves out the trailing entry: with 3 entries the byte is 3 and 4 entries follow.
    // Every entry, the trailing one too, starts with its own kAlarmCommand byte.
    packet.putByte(static_cast<std::uint8_t>(entries.size()));
    for (const AlarmEntry& entry : entries) {
        packet.putByte(kAlarmCommand);
        putAlarmEntry(packet, entry);
    }
    packet.putByte(kAlarmCommand);
    putAlarmEntry(packet, trailing);
    packet.finish(true);
}

AlarmEntry readAlarmCommand(Packet& packet) {
    openSubtype(packet, kTypeAlarm, kAlarmCommand, "alarm command");
    const AlarmEntry entry = getAlarmEntry(packet);
    requirePaddingOnly(packet, "alarm command");
    return entry;
}

AlarmList readAlarmList(Packet& packet) {
    openSubtype(packet, kTypeAlarm, kAlarmList, "alarm list");
    require(packet, 1, "alarm list");
    const int count = packet.getByte();
    AlarmList list;
    // Runs once more than the count says, because the last round reads the trailing entry. A count
    // of 0 still needs that one entry.
    for (int i = 0; i <= count; ++i) {
        require(packet, 1, "alarm list entry");
        if (packet.getByte() != kAlarmCommand) {
            throw WireException("alarm list: entry " + std::to_string(i) + " lacks its subtype byte");
        }
        // Not const, so that its name can be moved into the list.
        AlarmEntry entry = getAlarmEntry(packet);
        if (i < count) {
            list.entries.push_back(std::move(entry));
        } else {
            list.trailing = std::move(entry);
        }
    }
    requirePaddingOnly(packet, "alarm list");
    return list;
}

// ---- Voice records ----

void writeVoiceReady(Packet& packet, const VoiceReadyRecord& record) {
    packet.begin(kTypeVoice);
    packet.putByte(kVoiceReady);
    packet.putByte(record.codec);
    packet.putByte(record.rateIndex);
    packet.putByte(record.third);
    packet.putByte(record.fourth);
    packet.putInt(record.value);
    packet.put(record.codecInfo.data(), kCodecInfoBytes);
    packet.finish(true);
}

void writeVoiceStopped(Packet& packet, const VoiceStoppedRecord& record) {
    packet.begin(kTypeVoice);
    packet.putByte(kVoiceStopped);
    packet.putByte(record.reason);
    packet.put(record.rest.data(), 3);
    packet.finish(true);
}

VoiceReadyRecord readVoiceReady(Packet& packet) {
    openSubtype(packet, kTypeVoice, kVoiceReady, "VoiceReadyCommand");
    // The 8 bytes are four single ones and the 32-bit value; the codec info follows directly.
    require(packet, 8 + kCodecInfoBytes, "VoiceReadyCommand");
    VoiceReadyRecord record;
    record.codec = packet.getByte();
    record.rateIndex = packet.getByte();
    record.third = packet.getByte();
    record.fourth = packet.getByte();
    record.value = packet.getInt();
    packet.get(record.codecInfo.data(), kCodecInfoBytes);
    requirePaddingOnly(packet, "VoiceReadyCommand");
    return record;
}

VoiceStoppedRecord readVoiceStopped(Packet& packet) {
    openSubtype(packet, kTypeVoice, kVoiceStopped, "VoiceStoppedCommand");
    require(packet, 4, "VoiceStoppedCommand");
    VoiceStoppedRecord record;
    record.reason = packet.getByte();
    packet.get(record.rest.data(), 3);
    requirePaddingOnly(packet, "VoiceStoppedCommand");
    return record;
}

void writeVoiceCommand(Packet& packet, const VoiceCommand& command) {
    packet.begin(kTypeVoice);
    packet.putByte(command.kind);
    // Only voice data has a body; the other kinds are the kind byte alone. The length is taken
    // from data.size(), not from command.length, which only the reader fills in. It has 16 bits,
    // so one command carries at most 65535 bytes.
    if (command.kind == kVoiceData) {
        packet.putShort(static_cast<std::uint16_t>(command.data.size()));
        packet.put(command.reserved.data(), 6);
        packet.put(command.data.data(), static_cast<int>(command.data.size()));
    }
    packet.finish(true);
}

VoiceCommand readVoiceCommand(Packet& packet) {
    openPayload(packet, kTypeVoice);
    require(packet, 1, "voice command");
    VoiceCommand command;
    command.kind = packet.getByte();
    switch (command.kind) {
        case kVoiceInitiation:
        case kVoiceFinish:
            break;
        case kVoiceData:
            // Covers the 2-byte length and the 6 reserved bytes, which are kept so that a caller
            // can look at them.
            require(packet, 8, "voice data");
            command.length = packet.getShort();
            packet.get(command.reserved.data(), 6);
            // Compared before the buffer is sized and filled, so a length beyond the payload is
            // refused instead of read past its end. A shorter length passes here, and the bytes
            // behind it must then count as padding.
            if (command.length > packet.remaining()) {
                throw WireException("voice data of " + std::to_string(command.length) + " bytes, " +
                                    std::to_string(packet.remaining()) + " in the payload");
            }
            command.data.resize(command.length);
            packet.get(command.data.data(), command.length);
            break;
        default:
            // Kinds that a client does not send, such as the recorder's own ready and stopped
            // records, end here, although they share the packet type.
            throw WireException("voice kind " + std::to_string(command.kind) + " is not a client's");
    }
    requirePaddingOnly(packet, "voice command");
    return command;
}

// ---- Masks and subtypes ----

std::uint32_t readVideoMask(Packet& packet) {
    return readMask(packet, kTypeVideoMask);
}

std::uint32_t readAudioMask(Packet& packet) {
    return readMask(packet, kTypeAudioMask);
}

void writeVideoMask(Packet& packet, std::uint32_t mask) {
    writeMask(packet, kTypeVideoMask, mask);
}

void writeAudioMask(Packet& packet, std::uint32_t mask) {
    writeMask(packet, kTypeAudioMask, mask);
}

// Looks at the first payload byte without moving the read position, so a caller can choose the
// matching reader, which then opens the payload and checks the subtype itself.
std::uint8_t peekSubtype(const Packet& packet) {
    // Both the payload length and the packet's limit have to allow for the byte, since data is
    // indexed directly below.
    if (packet.payloadLength() < 1 || packet.limit() < kHeaderSize + 1) {
        throw WireException("a record without its subtype byte");
    }
    return packet.data()[kHeaderSize];
}

}  // namespace recsim
