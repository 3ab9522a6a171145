#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/H264ByteStream.h"
#include "control/BackupAgent.h"
#include "control/mp4/Boxes.h"
#include "control/mp4/Tracks.h"
#include "foundation/File.h"

namespace velmora::mp4 {
class Mp4Output;
class Mp4Sink;
}  // namespace velmora::mp4

namespace velmora {

// The backup output that writes the played-back stretch of one recorder as an MP4 file with
// one H.264 video track: each video frame becomes one sample of its slice units, the
// parameter sets go into the sample descriptions, and audio frames and text-in lines are left
// out. The file is "ftyp", "mdat" from offset 24, then "moov" written at finish.
//
// Failures: a file error fails with kWriteFail (kStorageFull when the disk is full, see
// BackupAgent::fileErrorCode); a stretch
// without any video sample fails with kNoData at finish; a sample that would take "mdat" to
// 4 GiB or beyond (its header and the chunk offsets are 32 bits) fails with kOverLimit. A
// failed open, write or finish and an abort remove the file, so no half file is left; after a
// file error finish fails too, as the file lacks bytes its tables count. finish answers true
// only once every byte, the index included, is written and synced.
//
// Frames come from recorders: a slice table or length that does not fit the payload drops the
// frame (counted in droppedFrames) and nothing outside the payload is read.
//
// open runs on one thread, write on another, finish or abort on a third, one after the other:
// the agent has no lock and serves one backup at a time.
class MP4BackupAgent : public BackupAgent {
public:
    // Makes the sink the writer's bytes go through over the agent's open file; a
    // mp4::FileSink unless a test injects failures.
    using SinkMaker = std::function<std::unique_ptr<mp4::Mp4Sink>(foundation::File&)>;

    // The largest "mdat" box (header included) a file may reach; smaller in tests.
    explicit MP4BackupAgent(std::uint64_t mediaDataLimit = mp4::kMaxMediaDataBoxSize,
                            SinkMaker makeSink = {});
    ~MP4BackupAgent() override;

    bool open(const std::string& path) override;
    bool write(const codec::MediaFrame& frame) override;
    bool writeTextIn(const codec::TextInFrame&) override { return true; }
    bool finish() override;
    void abort() override;

    // One video frame to one sample. False, with kOverLimit, when the sample would take the file
    // past its limit. Throws foundation::SystemException on a file failure.
    bool addFrame(const codec::MediaFrame& frame);
    // The frame's NAL units, in order, as spans into its coded data (no start codes). False,
    // with units empty, when the frame's tables or lengths do not fit its payload.
    static bool splitSlices(const codec::MediaFrame& frame,
                            std::vector<std::span<const std::uint8_t>>& units);
    // The same with the byte-stream scan's spans kept in spans, so that a writer that keeps both
    // vectors allocates nothing per frame.
    static bool splitSlices(const codec::MediaFrame& frame, std::vector<std::span<const std::uint8_t>>& units,
                            std::vector<codec::NalUnitSpan>& spans);

    std::uint32_t codecCode() const { return _codecCode; }
    std::uint32_t droppedFrames() const { return _droppedFrames; }
    const mp4::AVCVideoTrackMP4& videoTrack() const { return _videoTrack; }

private:
    void removeOutput();
    // Keeps the cause of an earlier failure, kWriteFail when there was none.
    void keepFailure();

    foundation::File _file;
    SinkMaker _makeSink;
    std::unique_ptr<mp4::Mp4Sink> _sink;
    std::unique_ptr<mp4::Mp4Output> _output;
    mp4::MediaDataBox _mediaData;
    mp4::MovieHeaderBox _movie;
    mp4::AVCVideoTrackMP4 _videoTrack;
    mp4::AACAudioTrackMP4 _audioTrack;
    std::uint16_t _largestWidth = 0;
    std::uint16_t _largestHeight = 0;
    std::uint32_t _codecCode = 0;
    std::uint64_t _mediaDataLimit;
    std::string _path;
    std::uint32_t _droppedFrames = 0;
    // A write of the file failed: the file lacks bytes its tables count.
    bool _fileFailed = false;
    std::vector<std::span<const std::uint8_t>> _units;
    std::vector<codec::NalUnitSpan> _spans;
};

}  // namespace velmora
