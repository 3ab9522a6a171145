/*
 * Feeds video frames into one growing MP4 file and removes that file again when the backup fails.
 * open writes the file type box and leaves room for the media data header; write then passes video
 * frames to addFrame, which splits them into NAL units and appends a sample. finish closes the
 * track, fills in the media data header and writes the movie box behind it. The output sits on the
 * sink and the sink on the file, so they are released in that order. _fileFailed carries a write
 * error across calls, and _path names the file that a failure has to delete.
 */
#include "control/mp4/MP4BackupAgent.h"

#include <cerrno>
#include <ctime>

#include "codec/H264ByteStream.h"
#include "codec/VideoSliceInfo.h"
#include "control/mp4/Mp4Output.h"
#include "control/mp4/Mp4Sink.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"

namespace velmora {

namespace {

constexpr std::uint32_t kChipK780 = codec::CodecInfo::fourCC("K780");
constexpr std::uint32_t kChip3510 = codec::CodecInfo::fourCC("3510");
constexpr std::uint32_t kChip816x = codec::CodecInfo::fourCC("816x");

// The K780 header in front of the byte stream, and how far its first units are looked for.
constexpr std::size_t kK780HeaderSize = 20;
constexpr std::size_t kK780ScanLimit = 100;

// Field pictures: the recorders of these chips send half-height pictures of a full frame.
bool isFieldChip(std::uint32_t chip) {
    return chip == kChipK780 || chip == kChip3510;
}

// A frame whose codec info is missing or has no codes counts as 3510, so it is read through the
// slice table and treated as a field picture.
std::uint32_t chipOf(const codec::MediaFrame& frame) {
    codec::CodecInfo info;
    return frame.codecInfo(info) && info.hasCodes() ? info.chip() : kChip3510;
}

std::uint32_t readLittle32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

// Appends to units without clearing it, while spans is scratch and starts empty. The added units
// point into data and are valid only as long as it is.
void appendAnnexB(const std::uint8_t* data, std::size_t length, std::size_t scanLimit,
                  std::vector<std::span<const std::uint8_t>>& units, std::vector<codec::NalUnitSpan>& spans) {
    spans.clear();
    codec::splitAnnexBNalUnits(data, length, scanLimit, spans);
    for (const codec::NalUnitSpan& unit : spans) {
        units.emplace_back(unit.data, unit.length);
    }
}

}  // namespace

MP4BackupAgent::MP4BackupAgent(std::uint64_t mediaDataLimit, SinkMaker makeSink)
    : _makeSink(std::move(makeSink)), _mediaDataLimit(mediaDataLimit) {
    if (!_makeSink) {
        _makeSink = [](foundation::File& file) { return std::make_unique<mp4::FileSink>(file); };
    }
}

// The movie keeps plain pointers to the track, and the track, declared later, is destroyed first.
MP4BackupAgent::~MP4BackupAgent() {
    _movie.clearTracks();
}

void MP4BackupAgent::keepFailure() {
    if (failureCode() == 0) {
        setFailureCode(kWriteFail);
    }
}

void MP4BackupAgent::removeOutput() {
    _output.reset();
    _sink.reset();
    _file.close();
    if (!_path.empty()) {
        foundation::File::remove(_path.c_str());
        _path.clear();
    }
}

bool MP4BackupAgent::open(const std::string& path) {
    setFailureCode(0);
    _largestWidth = 0;
    _largestHeight = 0;
    _codecCode = 0;
    _droppedFrames = 0;
    _fileFailed = false;
    _output.reset();
    _sink.reset();
    _file.close();
    try {
        _file.open(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        // Recorded only after the file was created: when creation throws, this path is not handed
        // to removeOutput, which would delete whatever already stood there.
        _path = path;
        _sink = _makeSink(_file);
        _output = std::make_unique<mp4::Mp4Output>(*_sink);
        // Takes 8 + 8 + 2 * 4 = 24 bytes, which is where the media data box begins.
        mp4::ISOBaseMediaFileTypeBox().write(*_output);
        _mediaData.begin(*_output);
        _videoTrack.reset();
        _videoTrack.setMediaData(&_mediaData);
        _movie.clearTracks();
        // The track must be in the list before the times are set, since the setters reach it
        // through the movie.
        _movie.addTrack(_videoTrack);
        const auto now = static_cast<std::uint32_t>(std::time(nullptr) + std::time_t{mp4::kEpochOffset1904});
        _movie.setCreationTimeAll(now);
        _movie.setModificationTimeAll(now);
        _movie.setTimescale(0);
        return true;
    } catch (const foundation::SystemException& error) {
        foundation::traceObject(&error);
        setFailureCode(fileErrorCode(error.getCode()));
        removeOutput();
        return false;
    }
}

bool MP4BackupAgent::write(const codec::MediaFrame& frame) {
    if (frame.kind() != codec::MediaFrame::kVideo) {
        return true;
    }
    if (!_output || _fileFailed) {
        keepFailure();
        return false;
    }
    try {
        return addFrame(frame);
    } catch (const foundation::SystemException& error) {
        foundation::traceObject(&error);
        // Stays set until the next open, so later writes are refused and finish removes the file.
        _fileFailed = true;
        setFailureCode(fileErrorCode(error.getCode()));
        return false;
    }
}

bool MP4BackupAgent::splitSlices(const codec::MediaFrame& frame,
                                 std::vector<std::span<const std::uint8_t>>& units) {
    std::vector<codec::NalUnitSpan> spans;
    return splitSlices(frame, units, spans);
}

bool MP4BackupAgent::splitSlices(const codec::MediaFrame& frame,
                                 std::vector<std::span<const std::uint8_t>>& units,
                                 std::vector<codec::NalUnitSpan>& spans) {
    units.clear();
    const std::span<const std::uint8_t> data = frame.codedData();
    if (data.empty()) {
        return false;
    }
    const std::uint32_t chip = chipOf(frame);
    if (chip == kChipK780) {
        if (data.size() < kK780HeaderSize) {
            return false;
        }
        const std::uint32_t word = readLittle32(data.data() + 4);
        const std::uint32_t b1 = (word >> 8) & 0xFF;
        const std::uint32_t b2 = (word >> 16) & 0xFF;
        // Byte 5 counts 1024s and byte 6 counts 4s, the latter part rounded up to 16 bytes. With
        // b1 = 2, b2 = 4 gives 2048 + 16 = 2064, and b2 = 5 gives 2048 + 16 + 16 = 2080.
        const std::size_t length = (b2 & 3) == 0 ? b1 * 1024 + b2 * 4 : b1 * 1024 + (b2 & ~3u) * 4 + 16;
        // The length includes the header; a smaller one would wrap around in the subtraction
        // below.
        if (length < kK780HeaderSize || length > data.size()) {
            return false;
        }
        appendAnnexB(data.data() + kK780HeaderSize, length - kK780HeaderSize, kK780ScanLimit, units, spans);
        return true;
    }
    if (chip == kChip816x) {
        // Plain byte stream without a slice table.
        appendAnnexB(data.data(), data.size(), data.size(), units, spans);
        return true;
    }
    codec::VideoSliceInfo table;
    if (!table.readFrom(data) || table.count() > codec::VideoSliceInfo::kMaxSlices ||
        table.size() > data.size()) {
        return false;
    }
    // 64 bits wide, so adding a 32-bit size cannot overflow before the bounds check. After a
    // 72-byte table, a first size of 104 gives a 100-byte unit at 76, and the next entry starts at
    // 176.
    std::uint64_t offset = table.size();
    for (const std::uint32_t size : table.sizes()) {
        // Each entry is a 4-byte start code and its unit.
        if (size < 4 || offset + size > data.size()) {
            // Earlier entries may already have been added, and a failed split must leave none.
            units.clear();
            return false;
        }
        units.emplace_back(data.data() + offset + 4, size - 4);
        offset += size;
    }
    return true;
}

bool MP4BackupAgent::addFrame(const codec::MediaFrame& frame) {
    if (frame.width() > _largestWidth || frame.height() > _largestHeight) {
        _largestWidth = frame.width();
        _largestHeight = frame.height();
    }
    // Follows the current frame until a sample is stored, then stays fixed, so the samples and
    // finish agree on field handling. splitSlices still goes by each frame's own chip.
    if (_videoTrack.sampleCount() == 0) {
        _codecCode = chipOf(frame);
    }
    mp4::SampleInfo info{frame.timestamp(), frame.timescale(), frame.width(), frame.height()};
    // A 704x480 field picture is stored as 704x240, while 352x288 keeps its height.
    if (isFieldChip(_codecCode) && info.width > 500 && info.height > 300) {
        info.height >>= 1;
    }
    if (!splitSlices(frame, _units, _spans)) {
        ++_droppedFrames;
        foundation::tracePrint("MP4 backup: frame %llu dropped, its slices do not fit its %u bytes\n",
                               static_cast<unsigned long long>(frame.id()), frame.dataSize());
        // A dropped frame is no failure: the backup goes on with the next one.
        return true;
    }
    const std::uint64_t sampleBytes = mp4::AVCVideoTrackMP4::sampleBytes(_units);
    // Tested before any of the sample is written, and _fileFailed stays clear, so finish can still
    // complete the file with the samples it has.
    if (mp4::kSmallHeaderSize + _mediaData.payloadSize() + sampleBytes > _mediaDataLimit) {
        foundation::tracePrint("MP4 backup: the file would pass its 4 GiB limit\n");
        setFailureCode(kOverLimit);
        return false;
    }
    _videoTrack.addFrame(*_output, info, _units);
    return true;
}

bool MP4BackupAgent::finish() {
    if (!_output || _fileFailed) {
        keepFailure();
        abort();
        return false;
    }
    if (_videoTrack.sampleCount() == 0) {
        // A movie of no sample has timescale 0, which readers divide by.
        setFailureCode(kNoData);
        abort();
        return false;
    }
    try {
        std::uint16_t height = _largestHeight;
        // Repeats the halving of addFrame for the track size and makes up for it with the vertical
        // scale: 704x480 becomes 704x240 scaled by 2. The other branch scales pictures that
        // arrived with a low height, which is kept.
        if (isFieldChip(_codecCode) && _largestWidth > 500) {
            if (height > 300) {
                height >>= 1;
            }
            _videoTrack.setScale(1.0, 2.0);
        } else if (_largestWidth > 500 && _largestHeight < 300) {
            _videoTrack.setScale(1.0, 2.0);
        }
        _videoTrack.setSize(_largestWidth, height);
        _videoTrack.close();
        _movie.setTimescale(_videoTrack.timescale());
        // Has to precede writeMovie, because it leaves the position at the end of the media data,
        // where the movie box goes.
        _mediaData.finish(*_output);
        _movie.writeMovie(*_output);
        _output->flush();
        _output.reset();
        _sink.reset();
        if (!_file.close()) {
            // Thrown inside the try so that a failed close sets a failure code and removes the
            // file like a failed write.
            throw foundation::SystemException();
        }
    } catch (const foundation::SystemException& error) {
        foundation::traceObject(&error);
        setFailureCode(fileErrorCode(error.getCode()));
        abort();
        return false;
    }
    // Forgetting the path keeps the finished file: a later abort finds nothing to remove.
    _path.clear();
    _videoTrack.reset();
    _movie.clearTracks();
    return true;
}

// Leaves the failure code alone, so finish can set the cause first. With no file open, the empty
// path means nothing is deleted.
void MP4BackupAgent::abort() {
    removeOutput();
    _videoTrack.reset();
    _movie.clearTracks();
}

}  // namespace velmora
