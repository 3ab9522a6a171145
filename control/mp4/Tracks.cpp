/*
 * Turns H.264 frames into the samples and tables of one track and links the boxes that describe
 * it. addFrame first files a frame's parameter sets in the sample entries, then addSample records
 * position, timing and size while the slices go to the media data box. One sample count numbers
 * both samples and chunks. The media data box must be set before the first frame with a slice;
 * close follows the last frame, and reset comes before the next file.
 */
#include "control/mp4/Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/mp4/Mp4Output.h"
#include "foundation/Trace.h"

namespace velmora::mp4 {

namespace {

constexpr std::uint8_t kNalSlice = 1;
constexpr std::uint8_t kNalIdrSlice = 5;
constexpr std::uint8_t kNalSei = 6;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;

// nal_unit_type with the reserved ranges folded: 13 to 23 as 13, 0 and 24 to 31 as 0.
std::uint8_t classifiedNalType(std::span<const std::uint8_t> unit) {
    if (unit.empty()) {
        return 0;
    }
    // The type is in the low five bits of the first byte: 0x65 gives 5, an IDR slice, and 0x67
    // gives 7, an SPS.
    const std::uint8_t type = unit[0] & 0x1F;
    if (type >= 13 && type <= 23) {
        return 13;
    }
    return type >= 24 ? 0 : type;
}

bool sameUnit(const std::vector<std::uint8_t>& stored, std::span<const std::uint8_t> unit) {
    // The sizes are compared first because std::equal reads as many bytes from unit as stored
    // holds.
    return stored.size() == unit.size() && std::equal(stored.begin(), stored.end(), unit.begin());
}

bool isSlice(std::uint8_t type) {
    return type == kNalSlice || type == kNalIdrSlice;
}

}  // namespace

TrackMP4::TrackMP4() {
    _stbl.add(_stsd);
    _stbl.add(_stts);
    _stbl.add(_stss);
    _stbl.add(_stsc);
    _stbl.add(_stsz);
    _stbl.add(_stco);
}

void TrackMP4::reset() {
    _sampleCount = 0;
    _stts.clear();
    _stss.clear();
    _stsc.clear();
    _stsz.clear();
    _stco.clear();
    _stsd.clear();
    _tkhd.setSize(0, 0);
    _tkhd.setVolume(kFullVolume);
    _tkhd.setMatrix(kUnityMatrix);
    _tkhd.setDuration(0);
    _mdhd.setDuration(0);
}

const TrackBox& TrackMP4::linkedTrackBox() {
    // Linking waits for the first call because handlerType and mediaHeaderBox are pure virtual
    // here and cannot be reached from the constructor. reset leaves the flag and the tree alone,
    // so a reused track does not add its children twice.
    if (!_linked) {
        _hdlr.setHandlerType(handlerType());
        _dref.clear();
        _dref.add(DataEntryUrlBox());
        _dinf.add(_dref);
        _minf.add(mediaHeaderBox());
        _minf.add(_dinf);
        _minf.add(_stbl);
        _mdia.add(_mdhd);
        _mdia.add(_hdlr);
        _mdia.add(_minf);
        _trak.add(_tkhd);
        _trak.add(_mdia);
        _linked = true;
    }
    return _trak;
}

std::uint32_t VideoTrackMP4::scaleWord(double value) {
    const double whole = std::floor(value);
    const auto fraction = static_cast<std::uint32_t>((value - whole) * 10000) & 0xFFFFu;
    return (static_cast<std::uint32_t>(whole) << 16) | fraction;
}

void VideoTrackMP4::setScale(double horizontal, double vertical) {
    trackHeaderBox().setMatrixEntry(0, scaleWord(horizontal));
    trackHeaderBox().setMatrixEntry(4, scaleWord(vertical));
}

AVCVideoTrackMP4::AVCVideoTrackMP4() {
    reset();
}

AVCVisualSampleEntry& AVCVideoTrackMP4::newEntry() {
    // Entries are held by pointer, so references to them stay valid when the vector grows.
    _entries.push_back(std::make_unique<AVCVisualSampleEntry>());
    sampleDescriptions().add(*_entries.back());
    return *_entries.back();
}

void AVCVideoTrackMP4::reset() {
    // The base reset clears the sample descriptions before the entries added to them are
    // destroyed.
    VideoTrackMP4::reset();
    _entries.clear();
    _timing.reset();
    _timescale = 0;
    mdhd().setTimescale(0);
    _droppedUnits = 0;
    // currentEntry takes the last entry unchecked, so there must be one from the start.
    newEntry();
}

std::uint32_t AVCVideoTrackMP4::lastSampleDelta() const {
    return _timing.lastDelta() != 0 ? _timing.lastDelta() : kNominalSampleDelta;
}

void AVCVideoTrackMP4::close() {
    std::uint64_t total = _timing.totalDuration();
    // A last sample of no duration is one readers may drop, and the file would end a frame early.
    if (sampleCount() > 0) {
        // Each frame supplies the delta of the one before it, so the last sample still lacks one.
        // Three frames 40 ms apart have deltas 40 and 40; this adds a third, for a total of 120. A
        // second close would add yet another.
        timeToSample().addDelta(lastSampleDelta());
        total += lastSampleDelta();
    }
    const std::uint64_t seconds = total / 1000;
    foundation::tracePrint("DURATION: %u(00:%02d:%02d)\n", static_cast<unsigned>(seconds),
                           static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    const auto duration = static_cast<std::uint32_t>(total);
    // "tkhd" counts in the movie's timescale and "mdhd" in the track's, so one number suits both
    // only while the movie also counts milliseconds.
    trackHeaderBox().setDuration(duration);
    mdhd().setDuration(duration);
}

void AVCVideoTrackMP4::addSps(std::span<const std::uint8_t> unit) {
    AVCConfigurationBox& config = currentEntry().config();
    if (config.spsUnits().empty()) {
        if (config.addSps(unit)) {
            // From chunk 1 on, one sample per chunk, described by sample entry 1.
            sampleToChunk().add(1, 1, 1);
        } else {
            ++_droppedUnits;
        }
        return;
    }
    if (sameUnit(config.spsUnits().front(), unit)) {
        return;
    }
    // Samples already written still need the old SPS, so a different one opens a new entry. That
    // entry starts without any PPS; those that follow in the stream are filed there.
    AVCVisualSampleEntry& entry = newEntry();
    if (!entry.config().addSps(unit)) {
        ++_droppedUnits;
    }
    // Each sample is its own chunk, so the next chunk is sampleCount() + 1. After 250 samples a
    // second entry is recorded as 251, 1, 2.
    sampleToChunk().add(sampleCount() + 1, 1, static_cast<std::uint32_t>(_entries.size()));
}

void AVCVideoTrackMP4::addPps(std::span<const std::uint8_t> unit) {
    AVCConfigurationBox& config = currentEntry().config();
    if (!config.ppsUnits().empty() && sameUnit(config.ppsUnits().front(), unit)) {
        return;
    }
    if (config.ppsUnits().size() < kMaxPpsUnits) {
        if (!config.addPps(unit)) {
            ++_droppedUnits;
        }
        return;
    }
    // The new entry needs its own sample-to-chunk entry, or the samples that follow would still
    // point at the full one, whose parameter sets lack this PPS.
    AVCVisualSampleEntry& entry = newEntry();
    if (!entry.config().addPps(unit)) {
        ++_droppedUnits;
    }
    sampleToChunk().add(sampleCount() + 1, 1, static_cast<std::uint32_t>(_entries.size()));
}

// Counts by the same rule as addSample: slices of 1000 and 500 bytes with an SEI unit give 1004 +
// 504 = 1508.
std::uint64_t AVCVideoTrackMP4::sampleBytes(std::span<const std::span<const std::uint8_t>> units) {
    std::uint64_t bytes = 0;
    for (const auto unit : units) {
        if (isSlice(classifiedNalType(unit))) {
            bytes += unit.size() + kNalLengthSize;
        }
    }
    return bytes;
}

bool AVCVideoTrackMP4::addFrame(Mp4Output& out, const SampleInfo& info,
                                std::span<const std::span<const std::uint8_t>> units) {
    bool hasSlice = false;
    for (const auto unit : units) {
        const std::uint8_t type = classifiedNalType(unit);
        if (isSlice(type)) {
            hasSlice = true;
        } else if (type == kNalSps) {
            addSps(unit);
        } else if (type == kNalPps) {
            addPps(unit);
        } else if (type != kNalSei) {
            foundation::tracePrint("Unknown NAL type: %d\n", type);
        }
    }
    // Parameter sets from a frame without slices have been filed by now and serve the frames that
    // follow.
    if (!hasSlice) {
        return false;
    }
    addSample(out, info, units);
    mdhd().setTimescale(kTrackTimescale);
    _timescale = kTrackTimescale;
    // Set after the parameter sets are filed, so an entry opened by this very frame gets the
    // picture size.
    currentEntry().setSize(info.width, info.height);
    return true;
}

void AVCVideoTrackMP4::addSample(Mp4Output& out, const SampleInfo& info,
                                 std::span<const std::span<const std::uint8_t>> units) {
    const std::uint32_t number = sampleCount() + 1;
    for (const auto unit : units) {
        const std::uint8_t type = classifiedNalType(unit);
        if (isSlice(type)) {
            // The first slice alone decides whether the sample is a sync sample; the loop stops
            // there.
            if (type == kNalIdrSlice) {
                syncSamples().add(number);
            }
            break;
        }
    }
    // Taken before any slice is written, so the offset points at the first unit's length field.
    // The 32-bit value relies on the media data ending below 4 GiB.
    chunkOffsets().add(static_cast<std::uint32_t>(out.position()));
    std::uint32_t delta = 0;
    if (_timing.next(info.timestamp, info.timescale, delta)) {
        // This delta is the previous sample's duration, so the first sample adds none.
        timeToSample().addDelta(delta);
    }
    std::uint64_t size = 0;
    for (const auto unit : units) {
        if (isSlice(classifiedNalType(unit))) {
            mediaData()->addSampleUnit(out, unit);
            size += unit.size() + kNalLengthSize;
        }
    }
    sampleSizes().add(static_cast<std::uint32_t>(size));
    // Counted last, as the number above and the chunk numbers in addSps and addPps are taken as
    // count plus one.
    countSample();
}

}  // namespace velmora::mp4
