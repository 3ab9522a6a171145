#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "control/mp4/Boxes.h"
#include "control/mp4/SampleTiming.h"

namespace velmora::mp4 {

class Mp4Output;

// One track of the file and the box tree that describes it. The boxes are members; the tree
// is linked on first use. reset empties the tables, the timing and the sample descriptions and
// sets the header back, so nothing of one file reaches the next.
class TrackMP4 {
public:
    virtual ~TrackMP4() = default;
    TrackMP4(const TrackMP4&) = delete;
    TrackMP4& operator=(const TrackMP4&) = delete;

    virtual FullBox& mediaHeaderBox() = 0;
    virtual BoxType handlerType() const = 0;
    virtual void close() {}
    virtual void reset();

    // The "trak" box, linked on the first call.
    const TrackBox& linkedTrackBox();
    bool isLinked() const { return _linked; }

    TrackHeaderBox& trackHeaderBox() { return _tkhd; }
    const TrackHeaderBox& trackHeaderBox() const { return _tkhd; }
    MediaHeaderBox& mdhd() { return _mdhd; }
    const MediaHeaderBox& mdhd() const { return _mdhd; }
    SampleDescriptionBox& sampleDescriptions() { return _stsd; }
    TimeToSampleBox& timeToSample() { return _stts; }
    SyncSampleBox& syncSamples() { return _stss; }
    SampleToChunkBox& sampleToChunk() { return _stsc; }
    SampleSizeBox& sampleSizes() { return _stsz; }
    ChunkOffsetBox& chunkOffsets() { return _stco; }
    const TimeToSampleBox& timeToSample() const { return _stts; }
    const SyncSampleBox& syncSamples() const { return _stss; }
    const SampleToChunkBox& sampleToChunk() const { return _stsc; }
    const SampleSizeBox& sampleSizes() const { return _stsz; }
    const ChunkOffsetBox& chunkOffsets() const { return _stco; }
    std::uint32_t sampleCount() const { return _sampleCount; }

    // The media data box the samples go into (not owned).
    void setMediaData(MediaDataBox* mediaData) { _mediaData = mediaData; }

protected:
    TrackMP4();

    MediaDataBox* mediaData() const { return _mediaData; }
    void countSample() { ++_sampleCount; }

private:
    TrackBox _trak;
    TrackHeaderBox _tkhd;
    MediaBox _mdia;
    MediaHeaderBox _mdhd;
    HandlerBox _hdlr;
    MediaInformationBox _minf;
    DataInformationBox _dinf;
    DataReferenceBox _dref;
    SampleTableBox _stbl;
    SampleDescriptionBox _stsd;
    TimeToSampleBox _stts;
    SyncSampleBox _stss;
    SampleSizeBox _stsz;
    ChunkOffsetBox _stco;
    SampleToChunkBox _stsc;
    MediaDataBox* _mediaData = nullptr;
    std::uint32_t _sampleCount = 0;
    bool _linked = false;
};

class VideoTrackMP4 : public TrackMP4 {
public:
    FullBox& mediaHeaderBox() override { return _vmhd; }
    BoxType handlerType() const override { return boxType("vide"); }
    void setSize(std::uint32_t width, std::uint32_t height) { trackHeaderBox().setSize(width, height); }
    // Horizontal into the matrix's first entry, vertical into its fifth, as 16.16 values.
    void setScale(double horizontal, double vertical);
    // The 16.16 value setScale stores: integer part shifted left by 16, OR the fraction times
    // 10000 truncated to 16 bits.
    static std::uint32_t scaleWord(double value);

private:
    VideoMediaHeaderBox _vmhd;
};

// What the agent knows of a frame's picture when it hands it over as a sample.
struct SampleInfo {
    std::uint64_t timestamp = 0;
    std::uint32_t timescale = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The H.264 video track: "avc1" sample entries with the parameter sets, one chunk per sample,
// times in milliseconds.
class AVCVideoTrackMP4 : public VideoTrackMP4 {
public:
    AVCVideoTrackMP4();

    // A lone sample's duration in milliseconds: a frame at the recorders' 30 frames a second.
    static constexpr std::uint32_t kNominalSampleDelta = 33;

    // Gives the last sample the duration of the one before it (kNominalSampleDelta when it is
    // the only one), then writes the DURATION trace and the durations, the last sample's
    // included, into "tkhd" and "mdhd".
    void close() override;
    // The duration close gives the last sample.
    std::uint32_t lastSampleDelta() const;
    // Also deletes the sample entries and makes one new empty entry.
    void reset() override;

    // The frame's NAL units (without start codes) to one sample: slices kept, SEI dropped,
    // parameter sets into the sample descriptions, anything else traced and dropped. No slice
    // unit: no sample, and false.
    bool addFrame(Mp4Output& out, const SampleInfo& info,
                  std::span<const std::span<const std::uint8_t>> units);
    // The bytes a sample of these units takes in "mdat" (lengths included, other units left out).
    static std::uint64_t sampleBytes(std::span<const std::span<const std::uint8_t>> units);

    std::uint32_t timescale() const { return _timescale; }
    std::uint64_t totalDuration() const { return _timing.totalDuration(); }
    std::size_t sampleEntryCount() const { return _entries.size(); }
    const AVCVisualSampleEntry& sampleEntry(std::size_t index) const { return *_entries.at(index); }
    // Units this track could not keep: parameter sets too long for "avcC" and the like.
    std::uint32_t droppedUnits() const { return _droppedUnits; }

private:
    AVCVisualSampleEntry& currentEntry() { return *_entries.back(); }
    AVCVisualSampleEntry& newEntry();
    void addSps(std::span<const std::uint8_t> unit);
    void addPps(std::span<const std::uint8_t> unit);
    void addSample(Mp4Output& out, const SampleInfo& info,
                   std::span<const std::span<const std::uint8_t>> units);

    std::vector<std::unique_ptr<AVCVisualSampleEntry>> _entries;
    std::uint32_t _timescale = 0;
    SampleTiming _timing;
    std::uint32_t _droppedUnits = 0;
};

class AudioTrackMP4 : public TrackMP4 {
public:
    FullBox& mediaHeaderBox() override { return _smhd; }
    BoxType handlerType() const override { return boxType("soun"); }

private:
    SoundMediaHeaderBox _smhd;
};

// Kept for the agent's layout; it has no sample path and is never added to a movie.
class AACAudioTrackMP4 : public AudioTrackMP4 {
public:
    void close() override {}
    void reset() override {}
};

}  // namespace velmora::mp4
