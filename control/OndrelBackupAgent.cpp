/*
 * Writes played-back frames and text lines into one storage file. A successful open leaves a
 * formatted container with the recorder attached to it. write and writeTextIn each rebuild their
 * frame as a MediaElement and share writeElement, which checks for room before the recorder gets
 * it. finish and abort both close the container and detach the recorder, but only finish reports a
 * result. Storage exceptions are caught in open, writeElement and finish and become a failure
 * code.
 */
#include "control/OndrelBackupAgent.h"

#include <array>
#include <cstdint>

#include "foundation/Buffer.h"
#include "foundation/ByteOrder.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "foundation/UniqueID.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/pager/FormatParameters.h"

namespace velmora {

namespace {

// The byte is read as signed before it is printed: 16 gives "16", but 200 gives "-56" and 255
// gives "-1".
std::string backupCountText(std::uint8_t count) {
    foundation::FormatableString text;
    text.format("%d", static_cast<int>(static_cast<std::int8_t>(count)));
    return text.str();
}

// A file error's own cause (a full disk is reported as such); kWriteFail for anything else.
int failureOf(const foundation::Exception& error) {
    return dynamic_cast<const foundation::SystemException*>(&error) != nullptr
               ? BackupAgent::fileErrorCode(error.getCode())
               : BackupAgent::kWriteFail;
}

}  // namespace

OndrelBackupAgent::~OndrelBackupAgent() {
    _recorder.detach();
    _container.close(false);
}

std::map<std::string, std::string> OndrelBackupAgent::recorderDescription(
    const network::RemoteSystemInfo& info) {
    return {
        {"AlarmNum", backupCountText(info.alarmCount)},    {"AudioInNum", backupCountText(info.audioCount)},
        {"AudioOutNum", backupCountText(info.thirdCount)}, {"SensorNum", backupCountText(info.sensorCount)},
        {"VideoInNum", backupCountText(info.cameraCount)},
    };
}

bool OndrelBackupAgent::open(const std::string& path) {
    setFailureCode(0);
    bool created = false;
    try {
        foundation::File::create(path.c_str(), 1);
        // Set only once create has returned, so when create itself throws, the handler leaves
        // whatever is at the path alone.
        created = true;
        _container.setStorageSize(_capacityProbe(path));
        // A false answer is not a failure here: it means the container still has to be formatted,
        // within the storage size set just before.
        if (!_container.openForWriting(path)) {
            storage::FormatParameters parameters(foundation::UniqueID::generate());
            parameters.pageSize = kPageSize;
            parameters.recorderType = storage::RecorderType::Backup;
            parameters.flags = 0;
            parameters.recorderDescription = recorderDescription(_systemInfo);
            _container.format(parameters);
        }
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        // The container lets go of the file before it is removed.
        _container.close(false);
        if (created) {
            foundation::File::remove(path.c_str());
        }
        setFailureCode(failureOf(error));
        return false;
    }
    _recorder.attach(&_container, 0, true);
    return true;
}

bool OndrelBackupAgent::writeElement(storage::MediaElement& element, int noRoomCode) {
    // Without a valid container the code is kWriteFail whatever noRoomCode says, so a text line is
    // not reported as a full storage.
    if (!_container.isValid()) {
        setFailureCode(kWriteFail);
        return false;
    }
    try {
        // Kind 3 is the carrier writeTextIn builds; its room is asked for in text-in pages, that
        // of other kinds as media.
        const bool room = element.kind() == 3 ? _container.hasSpaceFor(storage::PageType::TextIn, element)
                                              : _container.hasSpaceForMedia(element);
        if (room && _recorder.write(element, storage::Recorder::kContinuous, 0)) {
            return true;
        }
        // A valid container that refuses a frame has no room left.
        setFailureCode(noRoomCode);
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        // An exception is reported by its own cause and noRoomCode is not used, for media frames
        // and text lines alike.
        setFailureCode(failureOf(error));
    }
    return false;
}

bool OndrelBackupAgent::write(const codec::MediaFrame& frame) {
    // The header passes through bytes: the frame writes it little-endian and the element reads it
    // back, so both must agree on layout and size.
    std::array<std::uint8_t, storage::MediaElement::kHeaderSize> header{};
    foundation::Buffer buffer(header.data(), header.size(), foundation::kLittleEndian);
    frame.writeHeader(buffer);
    storage::MediaElement element;
    element.readAt(buffer, 0);
    element.setPayload(frame.data());
    // Write failures of media frames are reported as such, whatever their cause.
    return writeElement(element, kWriteFail);
}

bool OndrelBackupAgent::writeTextIn(const codec::TextInFrame& frame) {
    std::array<std::uint8_t, storage::TextInElement::kSize> bytes{};
    foundation::Buffer buffer(bytes.data(), bytes.size(), foundation::kLittleEndian);
    frame.writeAt(buffer, 0);
    storage::TextInElement line;
    line.readAt(buffer, 0);

    storage::MediaElement carrier;
    carrier.setKind(3);
    carrier.setChannelMask(line.channelMask());
    carrier.setSecondMask(line.secondMask());
    carrier.setFrameIndex(line.sequence());
    carrier.setGroup(line.source());
    carrier.setId(line.id());
    carrier.setDateTime(line.dateTime());
    // A carrier has no picture, so width and height hold the line's flags 0 and 1: flag 0 set and
    // flag 1 clear gives 1 and 0.
    carrier.setWidth(line.hasFlag(0) ? 1 : 0);
    carrier.setHeight(line.hasFlag(1) ? 1 : 0);
    // The length is the whole fixed text field, however short the text is.
    carrier.setDataLength(storage::TextInElement::kTextSize);
    carrier.setPayload(reinterpret_cast<const std::uint8_t*>(line.textBytes().data()));
    return writeElement(carrier, kStorageFull);
}

bool OndrelBackupAgent::finish() {
    bool closed = false;
    // Stands when close answers false without throwing; an exception replaces it with its own
    // cause.
    int code = kWriteFail;
    try {
        closed = _container.close(true);
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        code = failureOf(error);
    }
    _recorder.detach();
    if (!closed) {
        setFailureCode(code);
    }
    return closed;
}

// Sets no failure code and, unlike a failed open, does not itself remove the file.
void OndrelBackupAgent::abort() {
    _container.close(false);
    _recorder.detach();
}

}  // namespace velmora
