#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "control/mp4/Mp4Format.h"
#include "control/mp4/SampleTable.h"

namespace velmora::mp4 {

class Mp4Output;

// One box of the file: it knows its type and size and writes itself at the output's position.
class BoxMP4 {
public:
    virtual ~BoxMP4() = default;

    // The 8-byte header, or the 16-byte one (size field 1, then a 64-bit size) for a payload
    // of kLargePayload bytes or more.
    virtual void writeHeader(Mp4Output& out) const;
    virtual void writePayload(Mp4Output& out) const = 0;
    virtual std::uint64_t payloadSize() const = 0;
    // Header and payload.
    virtual std::uint64_t totalSize() const;
    virtual BoxType type() const = 0;
    // Header, then payload.
    virtual void write(Mp4Output& out) const;

protected:
    BoxMP4() = default;
    BoxMP4(const BoxMP4&) = default;
    BoxMP4& operator=(const BoxMP4&) = default;
};

// A box that begins with a version byte and 24 bits of flags.
class FullBox : public BoxMP4 {
public:
    void writePayload(Mp4Output& out) const final;
    std::uint64_t payloadSize() const final { return contentSize() + kFullBoxWordSize; }
    virtual std::uint64_t contentSize() const = 0;

    std::uint8_t version() const { return _version; }
    std::uint32_t flags() const { return _flags; }
    void setFlags(std::uint32_t flags) { _flags = flags & 0xFFFFFFu; }

protected:
    explicit FullBox(std::uint32_t flags = 0) : _flags(flags) {}
    virtual void writeContent(Mp4Output& out) const = 0;

private:
    std::uint8_t _version = 0;
    std::uint32_t _flags = 0;
};

// A box of child boxes written in the order they were added. It does not own them.
class ContainerBox : public BoxMP4 {
public:
    void writePayload(Mp4Output& out) const override;
    std::uint64_t payloadSize() const override;

    void add(const BoxMP4& child) { _children.push_back(&child); }
    void clear() { _children.clear(); }
    std::size_t childCount() const { return _children.size(); }

private:
    std::vector<const BoxMP4*> _children;
};

class FileTypeBox : public BoxMP4 {
public:
    FileTypeBox(BoxType majorBrand, std::uint32_t minorVersion, std::vector<BoxType> brands)
        : _majorBrand(majorBrand), _minorVersion(minorVersion), _brands(std::move(brands)) {}
    void writePayload(Mp4Output& out) const override;
    std::uint64_t payloadSize() const override { return 8 + 4 * std::uint64_t{_brands.size()}; }
    BoxType type() const override { return boxType("ftyp"); }

private:
    BoxType _majorBrand;
    std::uint32_t _minorVersion;
    std::vector<BoxType> _brands;
};

// "isom", minor version 512, brands "isom" and "mp41".
class ISOBaseMediaFileTypeBox : public FileTypeBox {
public:
    ISOBaseMediaFileTypeBox() : FileTypeBox(kIsomBrand, kIsomMinorVersion, {kIsomBrand, kMp41Brand}) {}
};

// "mdat", written piecewise: begin leaves room for the header, the samples follow, and finish
// writes the header in place. The header is always the 8-byte form.
class MediaDataBox : public BoxMP4 {
public:
    void writePayload(Mp4Output&) const override {}
    std::uint64_t payloadSize() const override { return _payloadSize; }
    BoxType type() const override { return boxType("mdat"); }

    // Remembers the position, traces it and moves 8 bytes past it.
    void begin(Mp4Output& out);
    // A 32-bit length, then the bytes.
    void addSampleUnit(Mp4Output& out, std::span<const std::uint8_t> unit);
    // Writes the 8-byte header at the start and moves to the end of the box.
    void finish(Mp4Output& out);
    std::uint64_t startOffset() const { return _start; }

private:
    std::uint64_t _start = 0;
    std::uint64_t _payloadSize = 0;
};

class MovieBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("moov"); }
};
class TrackBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("trak"); }
};
class MediaBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("mdia"); }
};
class MediaInformationBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("minf"); }
};
class DataInformationBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("dinf"); }
};
class SampleTableBox : public ContainerBox {
public:
    BoxType type() const override { return boxType("stbl"); }
};

// Creation and modification time (seconds since 1904), timescale, duration and one ID word.
class AbstractTimeInformationBox : public FullBox {
public:
    void setCreationTime(std::uint32_t seconds1904) { _creationTime = seconds1904; }
    void setModificationTime(std::uint32_t seconds1904) { _modificationTime = seconds1904; }
    void setTimescale(std::uint32_t timescale) { _timescale = timescale; }
    void setDuration(std::uint32_t duration) { _duration = duration; }
    void setId(std::uint32_t id) { _id = id; }
    std::uint32_t creationTime() const { return _creationTime; }
    std::uint32_t modificationTime() const { return _modificationTime; }
    std::uint32_t timescale() const { return _timescale; }
    std::uint32_t duration() const { return _duration; }
    std::uint32_t id() const { return _id; }

protected:
    using FullBox::FullBox;

private:
    std::uint32_t _creationTime = 0;
    std::uint32_t _modificationTime = 0;
    std::uint32_t _timescale = 0;
    std::uint32_t _duration = 0;
    std::uint32_t _id = 0;
};

class TrackMP4;

// "mvhd", with the list of the movie's tracks (not owned): writeMovie writes the "moov" box.
class MovieHeaderBox : public AbstractTimeInformationBox {
public:
    std::uint64_t contentSize() const override { return kMvhdContentSize; }
    BoxType type() const override { return boxType("mvhd"); }

    // The track's ID becomes the list's size.
    void addTrack(TrackMP4& track);
    void clearTracks() { _tracks.clear(); }
    std::size_t trackCount() const { return _tracks.size(); }
    // The same time into this header and every track's "tkhd" and "mdhd".
    void setCreationTimeAll(std::uint32_t seconds1904);
    void setModificationTimeAll(std::uint32_t seconds1904);
    // Next track ID and the longest track's duration, then "moov" with this header first and
    // each track's "trak".
    void writeMovie(Mp4Output& out);

protected:
    void writeContent(Mp4Output& out) const override;

private:
    std::vector<TrackMP4*> _tracks;
};

// "tkhd": the ID word is the track ID; width, height, volume and matrix.
class TrackHeaderBox : public AbstractTimeInformationBox {
public:
    TrackHeaderBox() : AbstractTimeInformationBox(kTkhdFlags) {}
    std::uint64_t contentSize() const override { return kTkhdContentSize; }
    BoxType type() const override { return boxType("tkhd"); }

    // Stored as 16.16 fixed point.
    void setSize(std::uint32_t width, std::uint32_t height) {
        _width = width << 16;
        _height = height << 16;
    }
    std::uint32_t width() const { return _width; }
    std::uint32_t height() const { return _height; }
    void setVolume(std::uint16_t volume) { _volume = volume; }
    void setMatrix(const std::array<std::uint32_t, 9>& matrix) { _matrix = matrix; }
    void setMatrixEntry(std::size_t index, std::uint32_t value) { _matrix.at(index) = value; }
    const std::array<std::uint32_t, 9>& matrix() const { return _matrix; }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    std::uint32_t _width = 0;
    std::uint32_t _height = 0;
    std::uint16_t _volume = kFullVolume;
    std::array<std::uint32_t, 9> _matrix = kUnityMatrix;
};

class MediaHeaderBox : public AbstractTimeInformationBox {
public:
    std::uint64_t contentSize() const override { return kMdhdContentSize; }
    BoxType type() const override { return boxType("mdhd"); }

protected:
    void writeContent(Mp4Output& out) const override;
};

// "hdlr": the handler type and an empty name.
class HandlerBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return kHdlrContentSize; }
    BoxType type() const override { return boxType("hdlr"); }
    void setHandlerType(BoxType handler) { _handler = handler; }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    BoxType _handler{};
};

class VideoMediaHeaderBox : public FullBox {
public:
    VideoMediaHeaderBox() : FullBox(kVmhdFlags) {}
    std::uint64_t contentSize() const override { return kVmhdContentSize; }
    BoxType type() const override { return boxType("vmhd"); }

protected:
    void writeContent(Mp4Output& out) const override;
};

class SoundMediaHeaderBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return kSmhdContentSize; }
    BoxType type() const override { return boxType("smhd"); }

protected:
    void writeContent(Mp4Output& out) const override;
};

// "url " with flags 1: the media is in this file.
class DataEntryUrlBox : public FullBox {
public:
    DataEntryUrlBox() : FullBox(kUrlSelfContained) {}
    std::uint64_t contentSize() const override { return 0; }
    BoxType type() const override { return boxType("url "); }

protected:
    void writeContent(Mp4Output&) const override {}
};

// "dref": the entry count, then the entries (owned copies).
class DataReferenceBox : public FullBox {
public:
    std::uint64_t contentSize() const override;
    BoxType type() const override { return boxType("dref"); }
    void add(const DataEntryUrlBox& entry) { _entries.push_back(entry); }
    void clear() { _entries.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    std::vector<DataEntryUrlBox> _entries;
};

// Six reserved bytes and the data reference index, then the entry's own fields.
class SampleEntry : public BoxMP4 {
public:
    void writePayload(Mp4Output& out) const final;
    std::uint64_t payloadSize() const final { return entrySize() + kSampleEntryHeadSize; }
    virtual void writeEntry(Mp4Output& out) const = 0;
    virtual std::uint64_t entrySize() const = 0;
};

// Width and height and a 32-byte compressor name.
class VisualSampleEntry : public SampleEntry {
public:
    void writeEntry(Mp4Output& out) const override;
    std::uint64_t entrySize() const override { return kVisualEntrySize; }
    void setSize(std::uint16_t width, std::uint16_t height) {
        _width = width;
        _height = height;
    }
    std::uint16_t width() const { return _width; }
    std::uint16_t height() const { return _height; }

protected:
    explicit VisualSampleEntry(std::string_view compressorName) : _compressorName(compressorName) {}

private:
    std::uint16_t _width = 0;
    std::uint16_t _height = 0;
    std::string_view _compressorName;
};

// "avcC": the profile, compatibility and level bytes and the parameter sets.
class AVCConfigurationBox : public BoxMP4 {
public:
    void writePayload(Mp4Output& out) const override;
    std::uint64_t payloadSize() const override;
    BoxType type() const override { return boxType("avcC"); }

    // Units from their NAL header byte on. The first SPS also sets the three profile bytes.
    // False when the list is full (31 SPS, 255 PPS) or the unit is too long for its 16-bit
    // length; nothing is stored then.
    bool addSps(std::span<const std::uint8_t> unit);
    bool addPps(std::span<const std::uint8_t> unit);
    const std::vector<std::vector<std::uint8_t>>& spsUnits() const { return _sps; }
    const std::vector<std::vector<std::uint8_t>>& ppsUnits() const { return _pps; }

private:
    std::uint8_t _profile = 0;
    std::uint8_t _compatibility = 0;
    std::uint8_t _level = 0;
    std::vector<std::vector<std::uint8_t>> _sps;
    std::vector<std::vector<std::uint8_t>> _pps;
};

// "avc1": the visual fields with "AVC Coding", then its "avcC".
class AVCVisualSampleEntry : public VisualSampleEntry {
public:
    AVCVisualSampleEntry() : VisualSampleEntry(kAvcCompressorName) {}
    void writeEntry(Mp4Output& out) const override;
    std::uint64_t entrySize() const override { return VisualSampleEntry::entrySize() + _config.totalSize(); }
    BoxType type() const override { return boxType("avc1"); }
    AVCConfigurationBox& config() { return _config; }
    const AVCConfigurationBox& config() const { return _config; }

private:
    AVCConfigurationBox _config;
};

// "stsd": the entry count, then the sample entries (not owned).
class SampleDescriptionBox : public FullBox {
public:
    std::uint64_t contentSize() const override;
    BoxType type() const override { return boxType("stsd"); }
    void add(const SampleEntry& entry) { _entries.push_back(&entry); }
    void clear() { _entries.clear(); }
    std::size_t entryCount() const { return _entries.size(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    std::vector<const SampleEntry*> _entries;
};

// The sample tables: an entry count, then the big-endian entries kept in their final form.
class TimeToSampleBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return 4 + _table.byteSize(); }
    BoxType type() const override { return boxType("stts"); }
    // A delta equal to the last entry's adds to that entry's count.
    void addDelta(std::uint32_t delta);
    // A new entry even when the last one has the same delta.
    void addEntry(std::uint32_t count, std::uint32_t delta) { _table.append({count, delta}); }
    std::size_t entryCount() const { return _table.entryCount(); }
    std::uint32_t count(std::size_t entry) const { return _table.word(entry, 0); }
    std::uint32_t delta(std::size_t entry) const { return _table.word(entry, 1); }
    void clear() { _table.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    SampleTable<2> _table;
};

class SyncSampleBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return 4 + _table.byteSize(); }
    BoxType type() const override { return boxType("stss"); }
    void add(std::uint32_t sampleNumber) { _table.append({sampleNumber}); }
    std::size_t entryCount() const { return _table.entryCount(); }
    std::uint32_t sampleNumber(std::size_t entry) const { return _table.word(entry, 0); }
    void clear() { _table.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    SampleTable<1> _table;
};

class SampleToChunkBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return 4 + _table.byteSize(); }
    BoxType type() const override { return boxType("stsc"); }
    void add(std::uint32_t firstChunk, std::uint32_t samplesPerChunk, std::uint32_t descriptionIndex) {
        _table.append({firstChunk, samplesPerChunk, descriptionIndex});
    }
    std::size_t entryCount() const { return _table.entryCount(); }
    std::uint32_t firstChunk(std::size_t entry) const { return _table.word(entry, 0); }
    std::uint32_t descriptionIndex(std::size_t entry) const { return _table.word(entry, 2); }
    void clear() { _table.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    SampleTable<3> _table;
};

// A default size of 0, the sample count, then one size per sample.
class SampleSizeBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return 8 + _table.byteSize(); }
    BoxType type() const override { return boxType("stsz"); }
    void add(std::uint32_t size) { _table.append({size}); }
    std::size_t entryCount() const { return _table.entryCount(); }
    std::uint32_t size(std::size_t entry) const { return _table.word(entry, 0); }
    void clear() { _table.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    SampleTable<1> _table;
};

// One 32-bit offset per chunk.
class ChunkOffsetBox : public FullBox {
public:
    std::uint64_t contentSize() const override { return 4 + _table.byteSize(); }
    BoxType type() const override { return boxType("stco"); }
    void add(std::uint32_t offset) { _table.append({offset}); }
    std::size_t entryCount() const { return _table.entryCount(); }
    std::uint32_t offset(std::size_t entry) const { return _table.word(entry, 0); }
    void clear() { _table.clear(); }

protected:
    void writeContent(Mp4Output& out) const override;

private:
    SampleTable<1> _table;
};

}  // namespace velmora::mp4
