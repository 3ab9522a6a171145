/*
 * Writes the boxes of an MP4 file to an Mp4Output. A box's header carries its size and goes out
 * before its payload, so sizes are worked out first by walking down the tree of children, and the
 * same walk then writes them. The media data box is the exception: its size is unknown until the
 * last sample, so it leaves a gap for its header and fills it in at the end. MovieHeaderBox keeps
 * the list of tracks, numbers them, and builds and writes the whole movie box from them.
 */
#include "control/mp4/Boxes.h"

#include <algorithm>

#include "control/mp4/Mp4Output.h"
#include "control/mp4/Tracks.h"
#include "foundation/Trace.h"

namespace velmora::mp4 {

// The size counts the header too. A 32-bit size of 1 tells the reader that the real size follows
// the type as 64 bits. Nothing is patched later, so payloadSize() must equal exactly what
// writePayload() puts out, or a reader loses its place at the next box.
void BoxMP4::writeHeader(Mp4Output& out) const {
    const std::uint64_t payload = payloadSize();
    if (payload < kLargePayload) {
        out.put32(static_cast<std::uint32_t>(payload + kSmallHeaderSize));
        out.putType(type());
    } else {
        out.put32(1);
        out.putType(type());
        out.put64(payload + kLargeHeaderSize);
    }
}

std::uint64_t BoxMP4::totalSize() const {
    const std::uint64_t payload = payloadSize();
    // Must choose the header form by the same test as writeHeader, because parents add up these
    // totals for their own sizes.
    return payload + (payload < kLargePayload ? kSmallHeaderSize : kLargeHeaderSize);
}

void BoxMP4::write(Mp4Output& out) const {
    writeHeader(out);
    writePayload(out);
}

void FullBox::writePayload(Mp4Output& out) const {
    out.put8(_version);
    out.put24(_flags);
    writeContent(out);
}

void ContainerBox::writePayload(Mp4Output& out) const {
    // Children go out in list order, each with its own header; payloadSize below sums the same
    // children's totals.
    for (const BoxMP4* child : _children) {
        child->write(out);
    }
}

std::uint64_t ContainerBox::payloadSize() const {
    std::uint64_t size = 0;
    for (const BoxMP4* child : _children) {
        size += child->totalSize();
    }
    return size;
}

void FileTypeBox::writePayload(Mp4Output& out) const {
    out.putType(_majorBrand);
    out.put32(_minorVersion);
    // The brands carry no count; a reader finds their number from the box's size.
    for (const BoxType& brand : _brands) {
        out.putType(brand);
    }
}

// Call begin, then addSampleUnit for each unit, then finish. The position here is remembered and
// the header's room skipped, so that samples can be written before their total is known.
void MediaDataBox::begin(Mp4Output& out) {
    _start = out.position();
    _payloadSize = 0;
    foundation::tracePrint("MEDIA START OFFSET: %llu\n", static_cast<unsigned long long>(_start));
    out.seek(_start + kSmallHeaderSize);
}

void MediaDataBox::addSampleUnit(Mp4Output& out, std::span<const std::uint8_t> unit) {
    // Each unit is preceded by its length instead of a start code, and the prefix counts towards
    // the payload: a 100-byte unit adds 100 + kNalLengthSize.
    out.put32(static_cast<std::uint32_t>(unit.size()));
    out.putBytes(unit);
    _payloadSize += unit.size() + kNalLengthSize;
}

// Goes back to fill in the gap left by begin, then moves past the last sample so that the next box
// follows the media data.
void MediaDataBox::finish(Mp4Output& out) {
    out.seek(_start);
    out.put32(static_cast<std::uint32_t>(_payloadSize + kSmallHeaderSize));
    out.putType(type());
    out.seek(_start + kSmallHeaderSize + _payloadSize);
}

namespace {

void putMatrix(Mp4Output& out, const std::array<std::uint32_t, 9>& matrix) {
    for (const std::uint32_t value : matrix) {
        out.put32(value);
    }
}

}  // namespace

// Ids follow the order of adding, starting at 1, since 0 is not a valid track id. Only the pointer
// is kept, so the track must outlive the use of this box.
void MovieHeaderBox::addTrack(TrackMP4& track) {
    _tracks.push_back(&track);
    track.trackHeaderBox().setId(static_cast<std::uint32_t>(_tracks.size()));
}

// Reaches only the tracks added so far. Each track stores the time twice, in its track header and
// its media header.
void MovieHeaderBox::setCreationTimeAll(std::uint32_t seconds1904) {
    setCreationTime(seconds1904);
    for (TrackMP4* track : _tracks) {
        track->trackHeaderBox().setCreationTime(seconds1904);
        track->mdhd().setCreationTime(seconds1904);
    }
}

void MovieHeaderBox::setModificationTimeAll(std::uint32_t seconds1904) {
    setModificationTime(seconds1904);
    for (TrackMP4* track : _tracks) {
        track->trackHeaderBox().setModificationTime(seconds1904);
        track->mdhd().setModificationTime(seconds1904);
    }
}

void MovieHeaderBox::writeMovie(Mp4Output& out) {
    // In this box the id field holds the next free track id: with two tracks, numbered 1 and 2, it
    // is 3. It and the duration must be set before the write below, which reads them through
    // writeContent.
    setId(static_cast<std::uint32_t>(_tracks.size() + 1));
    std::uint32_t duration = 0;
    // The movie lasts as long as its longest track. Track header durations are counted in the
    // movie's timescale, so they compare directly; without tracks the result is 0.
    for (const TrackMP4* track : _tracks) {
        duration = std::max(duration, track->trackHeaderBox().duration());
    }
    setDuration(duration);
    MovieBox movie;
    movie.add(*this);
    for (TrackMP4* track : _tracks) {
        movie.add(track->linkedTrackBox());
    }
    movie.write(out);
}

// The version 0 layout with 32-bit times, 96 bytes in all. The zeros are reserved or pre-defined
// fields and hold the later fields at their offsets.
void MovieHeaderBox::writeContent(Mp4Output& out) const {
    out.put32(creationTime());
    out.put32(modificationTime());
    out.put32(timescale());
    out.put32(duration());
    out.put32(kFixedOne);  // rate
    out.put16(kFullVolume);
    out.putZeros(10);
    putMatrix(out, kUnityMatrix);
    out.putZeros(24);
    out.put32(id());  // next track ID
}

void TrackHeaderBox::writeContent(Mp4Output& out) const {
    out.put32(creationTime());
    out.put32(modificationTime());
    out.put32(id());
    out.putZeros(4);
    out.put32(duration());
    out.putZeros(8);
    out.put16(0);  // layer
    out.put16(0);  // alternate group
    out.put16(_volume);
    out.putZeros(2);
    putMatrix(out, _matrix);
    // The format reads both as 16.16 fixed point; they are written as stored, without conversion.
    out.put32(_width);
    out.put32(_height);
}

void MediaHeaderBox::writeContent(Mp4Output& out) const {
    out.put32(creationTime());
    out.put32(modificationTime());
    out.put32(timescale());
    out.put32(duration());
    out.put16(0);  // language
    out.put16(0);  // pre-defined
}

void HandlerBox::writeContent(Mp4Output& out) const {
    out.putZeros(4);
    out.putType(_handler);
    out.putZeros(12);
    out.put8(0);  // the empty name
}

void VideoMediaHeaderBox::writeContent(Mp4Output& out) const {
    // All zeros means plain copying with a black operation colour.
    out.putZeros(kVmhdContentSize);
}

void SoundMediaHeaderBox::writeContent(Mp4Output& out) const {
    // A zero balance places the sound in the centre.
    out.putZeros(kSmhdContentSize);
}

std::uint64_t DataReferenceBox::contentSize() const {
    // The 4 is the entry count that writeContent puts ahead of the entries.
    std::uint64_t size = 4;
    for (const DataEntryUrlBox& entry : _entries) {
        size += entry.totalSize();
    }
    return size;
}

void DataReferenceBox::writeContent(Mp4Output& out) const {
    out.put32(static_cast<std::uint32_t>(_entries.size()));
    for (const DataEntryUrlBox& entry : _entries) {
        entry.write(out);
    }
}

void SampleEntry::writePayload(Mp4Output& out) const {
    out.putZeros(6);
    // Counts from 1 into the entries of the data reference box.
    out.put16(kDataReferenceIndex);
    writeEntry(out);
}

void VisualSampleEntry::writeEntry(Mp4Output& out) const {
    out.put16(0);      // pre-defined
    out.put16(0);      // reserved
    out.putZeros(12);  // pre-defined
    out.put16(_width);
    out.put16(_height);
    out.put32(kResolution72Dpi);
    out.put32(kResolution72Dpi);
    out.put32(0);  // reserved
    out.put16(kFrameCount);
    // The name is a fixed-size field: a length byte, the characters, then zeros. A longer name is
    // cut to leave room for the length byte, so the field's size stays the same for any name.
    const std::size_t nameLength = std::min(_compressorName.size(), kCompressorNameSize - 1);
    out.put8(static_cast<std::uint8_t>(nameLength));
    out.putBytes({reinterpret_cast<const std::uint8_t*>(_compressorName.data()), nameLength});
    out.putZeros(kCompressorNameSize - 1 - nameLength);
    out.put16(kVisualDepth);
    out.put16(kPreDefinedMinusOne);
}

void AVCVisualSampleEntry::writeEntry(Mp4Output& out) const {
    VisualSampleEntry::writeEntry(out);
    _config.write(out);
}

bool AVCConfigurationBox::addSps(std::span<const std::uint8_t> unit) {
    // A unit's length is stored in 16 bits, hence the limit of 0xFFFF. A refused unit changes
    // nothing.
    if (_sps.size() >= kMaxSpsUnits || unit.size() > 0xFFFF) {
        return false;
    }
    // Only the first unit sets these, from the three bytes after its NAL header byte: 67 42 C0 1E
    // gives profile 0x42, compatibility 0xC0 and level 0x1E. The unit must therefore come without
    // a start code.
    if (_sps.empty() && unit.size() >= 4) {
        _profile = unit[1];
        _compatibility = unit[2];
        _level = unit[3];
    }
    _sps.emplace_back(unit.begin(), unit.end());
    return true;
}

bool AVCConfigurationBox::addPps(std::span<const std::uint8_t> unit) {
    if (_pps.size() >= kMaxPpsUnits || unit.size() > 0xFFFF) {
        return false;
    }
    _pps.emplace_back(unit.begin(), unit.end());
    return true;
}

std::uint64_t AVCConfigurationBox::payloadSize() const {
    // The fixed part stands for the single bytes writePayload puts around the lists; each unit
    // adds a two-byte length. An SPS of 20 bytes and a PPS of 4 add 22 + 6 = 28.
    std::uint64_t size = kAvcConfigFixedSize;
    for (const auto& unit : _sps) {
        size += 2 + unit.size();
    }
    for (const auto& unit : _pps) {
        size += 2 + unit.size();
    }
    return size;
}

void AVCConfigurationBox::writePayload(Mp4Output& out) const {
    out.put8(kAvcConfigVersion);
    out.put8(_profile);
    out.put8(_compatibility);
    out.put8(_level);
    out.put8(kAvcLengthSizeByte);
    // The count shares its byte with fixed high bits and has only the low five bits to itself.
    out.put8(static_cast<std::uint8_t>(kAvcSpsCountBits | _sps.size()));
    for (const auto& unit : _sps) {
        out.put16(static_cast<std::uint16_t>(unit.size()));
        out.putBytes(unit);
    }
    out.put8(static_cast<std::uint8_t>(_pps.size()));
    for (const auto& unit : _pps) {
        out.put16(static_cast<std::uint16_t>(unit.size()));
        out.putBytes(unit);
    }
}

std::uint64_t SampleDescriptionBox::contentSize() const {
    std::uint64_t size = 4;
    for (const SampleEntry* entry : _entries) {
        size += entry->totalSize();
    }
    return size;
}

void SampleDescriptionBox::writeContent(Mp4Output& out) const {
    out.put32(static_cast<std::uint32_t>(_entries.size()));
    for (const SampleEntry* entry : _entries) {
        entry->write(out);
    }
}

// Run-length coding: each entry is a count and a delta, and only the last entry can grow. Deltas
// 40, 40, 40, 20 give {3, 40} and {1, 20}; another 40 then opens a third entry, because sample
// order must be kept.
void TimeToSampleBox::addDelta(std::uint32_t delta) {
    const std::size_t count = _table.entryCount();
    if (count > 0 && _table.word(count - 1, 1) == delta) {
        _table.setWord(count - 1, 0, _table.word(count - 1, 0) + 1);
        return;
    }
    _table.append({1, delta});
}

void TimeToSampleBox::writeContent(Mp4Output& out) const {
    out.put32(static_cast<std::uint32_t>(_table.entryCount()));
    // The spans go out unconverted, so the table must already hold its words in the file's byte
    // order. The tables below are written the same way.
    _table.forEachSpan([&out](std::span<const std::uint8_t> bytes) { out.putBytes(bytes); });
}

void SyncSampleBox::writeContent(Mp4Output& out) const {
    out.put32(static_cast<std::uint32_t>(_table.entryCount()));
    _table.forEachSpan([&out](std::span<const std::uint8_t> bytes) { out.putBytes(bytes); });
}

void SampleToChunkBox::writeContent(Mp4Output& out) const {
    // Counts whole entries, not words; in this box the format gives an entry three words.
    out.put32(static_cast<std::uint32_t>(_table.entryCount()));
    _table.forEachSpan([&out](std::span<const std::uint8_t> bytes) { out.putBytes(bytes); });
}

void SampleSizeBox::writeContent(Mp4Output& out) const {
    // Zero in the common-size field makes the reader take sizes from the table.
    out.put32(0);  // every sample has its own size
    out.put32(static_cast<std::uint32_t>(_table.entryCount()));
    _table.forEachSpan([&out](std::span<const std::uint8_t> bytes) { out.putBytes(bytes); });
}

void ChunkOffsetBox::writeContent(Mp4Output& out) const {
    out.put32(static_cast<std::uint32_t>(_table.entryCount()));
    // Chunk offsets count from the start of the file, not of the media data, so moving the media
    // data would make them wrong.
    _table.forEachSpan([&out](std::span<const std::uint8_t> bytes) { out.putBytes(bytes); });
}

}  // namespace velmora::mp4
