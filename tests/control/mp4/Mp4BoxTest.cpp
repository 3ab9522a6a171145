// The bytes of each box, against layouts written out by hand from the file format, and the
// sample tables and trees of a track.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/mp4/Boxes.h"
#include "control/mp4/Mp4Output.h"
#include "control/mp4/Mp4Sink.h"
#include "control/mp4/Tracks.h"
#include "foundation/File.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/support/Hex.h"

namespace {

using namespace velmora::mp4;
using testsupport::fromHex;

// Hex with 'xxxx' four-character types spelled out: "0000 0018 'ftyp'".
std::vector<std::uint8_t> golden(const std::string& text) {
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A quote opens a type of exactly four characters: each becomes two hex digits, so 'ftyp'
        // turns into 66747970. Adding 5 puts i on the closing quote, and the loop's own step
        // passes it. The space inside 'url ' is therefore encoded as 20, while spaces outside
        // quotes are copied through to fromHex as mere separators.
        if (text[i] == '\'') {
            for (std::size_t j = i + 1; j < i + 5; ++j) {
                static const char* digits = "0123456789abcdef";
                hex += digits[static_cast<unsigned char>(text[j]) >> 4];
                hex += digits[static_cast<unsigned char>(text[j]) & 15];
            }
            i += 5;
        } else {
            hex += text[i];
        }
    }
    return fromHex(hex);
}

class BoxBytes : public ::testing::Test {
protected:
    // Writes the box through the real file path and reads the file back. The inner scope ends
    // before the read, so output, sink and file are gone by then. Each call uses the same file
    // name, which is why the file is removed before returning; several calls in one test depend on
    // that.
    std::vector<std::uint8_t> bytesOf(const BoxMP4& box) {
        const std::string path = _folder.file("box.bin");
        {
            foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
            FileSink sink(file);
            Mp4Output out(sink, 64);  // a small buffer, so boxes cross it
            box.write(out);
            out.flush();
        }
        std::vector<std::uint8_t> bytes = readMp4Bytes(path);
        std::filesystem::remove(path);
        // Checked for every box that passes through here. A mismatch is recorded without stopping,
        // so the caller's byte comparison still runs and shows where the layout differs.
        EXPECT_EQ(bytes.size(), box.totalSize()) << "the written size disagrees with totalSize";
        return bytes;
    }

    Mp4TempFolder _folder;
};

TEST_F(BoxBytes, FileTypeIsTwentyFourBytesOfIsomAndMp41) {
    EXPECT_EQ(bytesOf(ISOBaseMediaFileTypeBox()), golden("0000 0018 'ftyp' 'isom' 0000 0200 'isom' 'mp41'"));
}

TEST_F(BoxBytes, MovieHeaderCarriesTimesScaleDurationAndNextTrack) {
    MovieHeaderBox mvhd;
    mvhd.setCreationTime(0xE0A1B2C3);
    mvhd.setModificationTime(0xE0A1B2C3);
    mvhd.setTimescale(1000);
    mvhd.setDuration(0x00012345);
    mvhd.setId(2);
    // 0x6C is 108 bytes: 8 of header, 4 of version and flags, 96 of fields. Version 0 means that
    // times and duration take 32 bits each. The rate 0001 0000 is 1.0 in 16.16 fixed point, the
    // last matrix word 4000 0000 is 1.0 in 2.30, and the id set above comes out as the final word,
    // the next track id.
    EXPECT_EQ(bytesOf(mvhd), golden("0000 006C 'mvhd' 0000 0000"
                                    "E0A1 B2C3 E0A1 B2C3 0000 03E8 0001 2345"
                                    "0001 0000 0100 0000 0000 0000 0000 0000"
                                    "0001 0000 0000 0000 0000 0000 0000 0000 0001 0000 0000 0000"
                                    "0000 0000 0000 0000 4000 0000"
                                    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
                                    "0000 0002"));
}

TEST_F(BoxBytes, TrackHeaderWithVerticalScaleTwo) {
    AVCVideoTrackMP4 track;
    TrackHeaderBox& tkhd = track.trackHeaderBox();
    tkhd.setCreationTime(0x01020304);
    tkhd.setModificationTime(0x05060708);
    tkhd.setId(1);
    tkhd.setDuration(10000);
    // The scale is set on the track but shows up in its header box: the vertical factor is the
    // fifth matrix word, 0002 0000. The height stays at the coded 240 (00F0 0000 in 16.16) and is
    // not multiplied by the scale.
    track.setScale(1.0, 2.0);
    track.setSize(704, 240);
    EXPECT_EQ(bytesOf(tkhd), golden("0000 005C 'tkhd' 0000 0007"
                                    "0102 0304 0506 0708 0000 0001 0000 0000 0000 2710"
                                    "0000 0000 0000 0000 0000 0000 0100 0000"
                                    "0001 0000 0000 0000 0000 0000 0000 0000 0002 0000 0000 0000"
                                    "0000 0000 0000 0000 4000 0000"
                                    "02C0 0000 00F0 0000"));
}

TEST(BoxScale, FractionsGoInAsTenThousandths) {
    EXPECT_EQ(VideoTrackMP4::scaleWord(1.0), 0x00010000u);
    EXPECT_EQ(VideoTrackMP4::scaleWord(2.0), 0x00020000u);
    EXPECT_EQ(VideoTrackMP4::scaleWord(1.5), 0x00011388u);  // 5000 ten-thousandths
}

TEST_F(BoxBytes, MediaHeaderHandlerAndVideoMediaHeader) {
    MediaHeaderBox mdhd;
    mdhd.setCreationTime(0x0A0B0C0D);
    mdhd.setModificationTime(0x0A0B0C0D);
    mdhd.setTimescale(1000);
    mdhd.setDuration(40);
    EXPECT_EQ(bytesOf(mdhd),
              golden("0000 0020 'mdhd' 0000 0000 0A0B 0C0D 0A0B 0C0D 0000 03E8 0000 0028 0000 0000"));

    HandlerBox hdlr;
    hdlr.setHandlerType(boxType("vide"));
    // The odd length 0x21 is 33 bytes: 20 up to and including the handler type, 12 reserved, and
    // one zero byte that ends an empty name.
    EXPECT_EQ(bytesOf(hdlr), golden("0000 0021 'hdlr' 0000 0000 0000 0000 'vide'"
                                    "0000 0000 0000 0000 0000 0000 00"));

    // The flags value 1 is fixed by the format for this box, so it is expected from a box on which
    // nothing was set.
    EXPECT_EQ(bytesOf(VideoMediaHeaderBox()), golden("0000 0014 'vmhd' 0000 0001 0000 0000 0000 0000"));
}

TEST_F(BoxBytes, DataReferenceHoldsOneSelfContainedUrl) {
    DataReferenceBox dref;
    dref.add(DataEntryUrlBox());
    // Flag 1 in the 'url ' entry says that the media data is in this same file, so no address
    // string follows and the entry ends after 12 bytes.
    EXPECT_EQ(bytesOf(dref), golden("0000 001C 'dref' 0000 0000 0000 0001 0000 000C 'url ' 0000 0001"));
}

TEST_F(BoxBytes, AvcSampleEntryWithCompressorNameAndConfiguration) {
    AVCVisualSampleEntry avc1;
    avc1.setSize(352, 240);
    ASSERT_TRUE(avc1.config().addSps(fromHex("6742C01E AA")));
    ASSERT_TRUE(avc1.config().addPps(fromHex("68CE3C80")));
    // Bytes 42 C0 1E after the version are copied from bytes 1 to 3 of the SPS. The low two bits
    // of FF give a NAL length size of 4 bytes, which must agree with the prefixes in the media
    // data; the low five bits of E1 count one SPS. In AA01 the SPS ends and the PPS count begins.
    EXPECT_EQ(bytesOf(avc1.config()),
              golden("0000 001C 'avcC' 0142 C01E FFE1 0005 6742 C01E AA01 0004 68CE 3C80"));
    // 0x72 is 114 bytes: 86 of sample entry and the 28 of the nested avcC box. The compressor name
    // is a fixed field of 32 bytes, a length byte 0A and then ten characters padded with zeros, so
    // a different name must not change the box size.
    EXPECT_EQ(bytesOf(avc1),
              golden("0000 0072 'avc1' 0000 0000 0000 0001"
                     "0000 0000 0000 0000 0000 0000 0000 0000"
                     "0160 00F0 0048 0000 0048 0000 0000 0000 0001"
                     "0A41 5643 2043 6F64 696E 6700 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
                     "0018 FFFF"
                     "0000 001C 'avcC' 0142 C01E FFE1 0005 6742 C01E AA01 0004 68CE 3C80"));
}

TEST_F(BoxBytes, SampleTablesWithTwoEntriesEach) {
    TimeToSampleBox stts;
    stts.addDelta(40);
    stts.addDelta(40);
    stts.addDelta(1000);
    // Equal neighbouring deltas share an entry, so 40, 40, 1000 gives (2, 40) and (1, 1000), not
    // three entries.
    EXPECT_EQ(bytesOf(stts),
              golden("0000 0020 'stts' 0000 0000 0000 0002 0000 0002 0000 0028 0000 0001 0000 03E8"));

    SyncSampleBox stss;
    stss.add(1);
    stss.add(31);
    EXPECT_EQ(bytesOf(stss), golden("0000 0018 'stss' 0000 0000 0000 0002 0000 0001 0000 001F"));

    SampleToChunkBox stsc;
    stsc.add(1, 1, 1);
    stsc.add(7, 1, 2);
    // Each entry holds first chunk, samples per chunk and description index, and applies until the
    // next entry's first chunk. Here chunks 1 to 6 use description 1 and chunks from 7 on use
    // description 2.
    EXPECT_EQ(bytesOf(stsc), golden("0000 0028 'stsc' 0000 0000 0000 0002"
                                    "0000 0001 0000 0001 0000 0001 0000 0007 0000 0001 0000 0002"));

    SampleSizeBox stsz;
    stsz.add(0x1234);
    stsz.add(0x56789A);
    // The zero word before the count is the common sample size; zero means that each sample has
    // its own size in the table that follows.
    EXPECT_EQ(bytesOf(stsz), golden("0000 001C 'stsz' 0000 0000 0000 0000 0000 0002 0000 1234 0056 789A"));

    ChunkOffsetBox stco;
    stco.add(32);
    stco.add(0xFFFFFF00);
    EXPECT_EQ(bytesOf(stco), golden("0000 0018 'stco' 0000 0000 0000 0002 0000 0020 FFFF FF00"));
}

// Reads a big-endian word; at + 3 must lie inside the vector, so callers assert the size first.
// The bytes are widened to unsigned before the shift because a plain byte would promote to int,
// where 0x80 << 24 does not fit.
std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// The tables keep their entries in blocks of growing size; the entries on both sides of every
// block edge must come out in order, also after a clear reuses the blocks for a shorter file.
TEST_F(BoxBytes, TablesGrowAcrossTheirBlocks) {
    ChunkOffsetBox stco;
    for (const std::uint32_t count : {16000u, 5000u}) {
        stco.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            // The value depends on count as well as on i, so an entry left over from the first
            // round would be noticed: entry 0 is 16000 in the first round and 5000 in the second.
            stco.add(i * 7 + count);
        }
        const std::vector<std::uint8_t> bytes = bytesOf(stco);
        ASSERT_EQ(bytes.size(), 16u + 4 * count);
        EXPECT_EQ(wordAt(bytes, 12), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(wordAt(bytes, 16 + 4 * i), i * 7 + count) << "entry " << i << " of " << count;
        }
        // These pairs straddle the edges of blocks of 1024, 2048, 4096 and 4096 entries, at 1024,
        // 3072, 7168 and 11264. If the block sizes change, these indices must follow. The check
        // below skips those beyond the 5000 entries of the second round.
        for (std::uint32_t i : {0u, 1023u, 1024u, 3071u, 3072u, 7167u, 7168u, 11263u, 11264u, count - 1}) {
            if (i < count) {
                EXPECT_EQ(stco.offset(i), i * 7 + count) << "entry " << i << " of " << count;
            }
        }
    }
}

// The time table counts a repeated delta into its last entry, also when that entry is the last
// one of a block.
TEST_F(BoxBytes, TimeTableCountsIntoTheLastEntryAtABlockEdge) {
    TimeToSampleBox stts;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        // Alternating deltas never merge, so 1024 calls make 1024 entries with a count of 1. The
        // last index, 1023, is odd and holds 34; the next 34 must raise its count, and only the 40
        // after it may open entry 1024.
        stts.addDelta(i % 2 == 0 ? 33 : 34);
    }
    stts.addDelta(34);
    stts.addDelta(40);
    stts.addDelta(40);
    ASSERT_EQ(stts.entryCount(), 1025u);
    EXPECT_EQ(stts.count(1023), 2u);
    EXPECT_EQ(stts.delta(1023), 34u);
    EXPECT_EQ(stts.count(1024), 2u);
    EXPECT_EQ(stts.delta(1024), 40u);
    const std::vector<std::uint8_t> bytes = bytesOf(stts);
    ASSERT_EQ(bytes.size(), 16u + 8 * 1025);
    // Entry i starts at byte 16 + 8 * i, count first and delta 4 bytes later. Entry 1022 must
    // still count 1, which shows that the repeat went into its neighbour alone.
    EXPECT_EQ(wordAt(bytes, 16 + 8 * 1022), 1u);
    EXPECT_EQ(wordAt(bytes, 16 + 8 * 1023), 2u);
    EXPECT_EQ(wordAt(bytes, 16 + 8 * 1023 + 4), 34u);
    EXPECT_EQ(wordAt(bytes, 16 + 8 * 1024), 2u);
    EXPECT_EQ(wordAt(bytes, 16 + 8 * 1024 + 4), 40u);
}

// A box that claims a payload without holding one: only its header is written.
class ClaimedBox : public BoxMP4 {
public:
    // Lets the tests reach sizes above 32 bits without writing gigabytes. Such a box does not suit
    // bytesOf, whose size check would fail for any payload other than zero.
    explicit ClaimedBox(std::uint64_t payload) : _payload(payload) {}
    void writePayload(Mp4Output&) const override {}
    std::uint64_t payloadSize() const override { return _payload; }
    BoxType type() const override { return boxType("free"); }

private:
    std::uint64_t _payload;
};

TEST_F(BoxBytes, PayloadOfFourGibibytesGetsTheSixteenByteHeader) {
    // The limit applies to the whole box, not the payload. 0xFFFFFFF7 + 8 is 0xFFFFFFFF and still
    // fits the size word. One byte more does not, so the size word becomes 1, a 64-bit size
    // follows the type, and the header grows to 16 bytes: 0xFFFFFFF8 + 16 = 0x100000008.
    const struct {
        std::uint64_t payload;
        std::string header;
        std::uint64_t total;
    } cases[] = {
        {0xFFFFFFF7u, "FFFF FFFF 'free'", 0xFFFFFFFFu},
        {0xFFFFFFF8u, "0000 0001 'free' 0000 0001 0000 0008", 0x100000008u},
        {0x123456789u, "0000 0001 'free' 0000 0001 2345 6799", 0x123456799u},
    };
    for (const auto& c : cases) {
        ClaimedBox box(c.payload);
        EXPECT_EQ(box.totalSize(), c.total) << std::hex << c.payload;
        const std::string path = _folder.file("header.bin");
        {
            foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
            FileSink sink(file);
            Mp4Output out(sink);
            box.writeHeader(out);
            out.flush();
        }
        EXPECT_EQ(readMp4Bytes(path), golden(c.header)) << std::hex << c.payload;
        std::filesystem::remove(path);
    }
}

TEST_F(BoxBytes, MediaDataHeaderIsWrittenInPlaceAtFinish) {
    const std::string path = _folder.file("mdat.bin");
    {
        foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        FileSink sink(file);
        Mp4Output out(sink, 16);
        // Moves the box away from offset 0, so a finish that patched the start of the file instead
        // of the start of the box would be caught.
        out.putZeros(4);
        MediaDataBox mdat;
        mdat.begin(out);
        const std::vector<std::uint8_t> unit =
            fromHex("65 8888 8888 8888 8888 8888 8888");  // longer than the buffer
        mdat.addSampleUnit(out, unit);
        mdat.addSampleUnit(out, fromHex("41 9A"));
        mdat.finish(out);
        // finish must go back to fill in the size and then return to the end. The sum is the
        // leading zeros, the box header, and two units of 13 and 2 bytes with a 4-byte length
        // before each: 35 in all, of which the box takes 31, or 0x1F.
        EXPECT_EQ(out.position(), 4u + 8 + 4 + 13 + 4 + 2);
        out.put8(0xEE);  // what follows lands behind the box
        out.flush();
    }
    EXPECT_EQ(readMp4Bytes(path),
              golden("0000 0000 0000 001F 'mdat' 0000 000D 6588 8888 8888 8888 8888 8888 88"
                     "0000 0002 419A EE"));
}

// A file of several writeback steps, pieces smaller and larger than the buffer, and a field
// patched behind them: the writer's early writeback must not change a byte.
TEST_F(BoxBytes, AFileOfSeveralWritebackStepsReadsBackWhole) {
    const std::string path = _folder.file("long.bin");
    std::vector<std::uint8_t> expected;
    {
        foundation::File file(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        FileSink sink(file);
        Mp4Output out(sink);
        out.put32(0);
        expected.resize(4);
        std::vector<std::uint8_t> piece;
        for (std::uint32_t n = 0; expected.size() < 2 * Mp4Output::kWritebackStep + 12345; ++n) {
            // Every fifth piece, starting with the first, is larger than the buffer; the others
            // have 1000 to 3999 bytes. The fill byte changes by 31 from piece to piece, so lost,
            // repeated or swapped neighbours show up in the comparison.
            piece.assign(n % 5 == 0 ? Mp4Output::kDefaultBufferSize + n : 1000 + n * 7 % 3000,
                         static_cast<std::uint8_t>(n * 31 + 1));
            out.putBytes(piece);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        // The end has to be taken before seeking back. Without the return to it, the 0xEE would
        // land on byte 4, right behind the patched word.
        const std::uint64_t end = out.position();
        out.seek(0);
        out.put32(0xA1B2C3D4);
        out.seek(end);
        out.put8(0xEE);
        out.flush();
        expected[0] = 0xA1;
        expected[1] = 0xB2;
        expected[2] = 0xC3;
        expected[3] = 0xD4;
        expected.push_back(0xEE);
    }
    EXPECT_TRUE(readMp4Bytes(path) == expected);
}

// Frames as NAL units for the track.
std::vector<std::span<const std::uint8_t>> unitsOf(const std::vector<std::vector<std::uint8_t>>& units) {
    // The spans only point into the caller's vectors, so those must outlive every use of the
    // result. In add they do, as its argument lives until addFrame has returned.
    return {units.begin(), units.end()};
}

class TrackSamples : public ::testing::Test {
protected:
    // The 24 zeros take the room of the file type box, and the media data header adds 8, so the
    // first sample starts at offset 32. The file must be open before anything is put out, which is
    // why the output is created here and not in its member declaration.
    TrackSamples() {
        _file.open(_folder.file("track.bin").c_str(),
                   foundation::File::kWrite | foundation::File::kCreateNew);
        _out = std::make_unique<Mp4Output>(_sink);
        _out->putZeros(24);
        _mdat.begin(*_out);
        _track.setMediaData(&_mdat);
    }

    void add(const std::vector<std::vector<std::uint8_t>>& units, std::uint64_t timestamp = 0) {
        _track.addFrame(*_out, SampleInfo{timestamp, 1000, 352, 240}, unitsOf(units));
    }

    // The order of the members matters: the sink refers to the file, and the track keeps a pointer
    // to the media data box. Destruction runs in reverse, so each user goes before what it uses.
    Mp4TempFolder _folder;
    foundation::File _file;
    FileSink _sink{_file};
    std::unique_ptr<Mp4Output> _out;
    MediaDataBox _mdat;
    AVCVideoTrackMP4 _track;
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7 (SPS), 0x65 gives 5
    // (IDR slice), 0x41 gives 1 (other slice) and 0x68, used in the tests, gives 8 (PPS).
    const std::vector<std::uint8_t> _sps = fromHex("6742C01E AAAA");
    const std::vector<std::uint8_t> _idr = fromHex("6588 8000");
    const std::vector<std::uint8_t> _slice = fromHex("419A 0102");
};

TEST_F(TrackSamples, SameSpsKeepsOneEntryAChangedOneStartsAnother) {
    const auto pps = fromHex("68CE3C80");
    add({_sps, pps, _idr}, 0);
    add({_slice}, 40);
    add({_sps, pps, _idr}, 80);
    EXPECT_EQ(_track.sampleEntryCount(), 1u);
    add({fromHex("6764001F BBBB"), pps, _idr}, 120);
    ASSERT_EQ(_track.sampleEntryCount(), 2u);
    EXPECT_EQ(_track.sampleEntry(1).config().spsUnits().front(), fromHex("6764001F BBBB"));
    auto& stsc = _track.sampleToChunk();
    ASSERT_EQ(stsc.entryCount(), 2u);
    // Each sample is a chunk of its own, so the fourth frame is chunk 4. Description indices count
    // from 1, so sampleEntry(1) is description 2.
    EXPECT_EQ(stsc.firstChunk(1), 4u);
    EXPECT_EQ(stsc.descriptionIndex(1), 2u);
    EXPECT_EQ(_track.sampleDescriptions().entryCount(), 2u);
}

TEST_F(TrackSamples, ThePpsBeyondTheFullListGetsAnEntryAndASampleToChunkEntry) {
    add({_sps, fromHex("6800"), _idr}, 0);
    for (int i = 1; i < 256; ++i) {
        // With the first PPS this makes 256 different ones, one more than the 8-bit PPS count in
        // avcC can express. Each frame also carries a slice and so becomes a sample, which puts
        // the overflowing PPS in sample and chunk 256.
        add({std::vector<std::uint8_t>{0x68, 0x02, static_cast<std::uint8_t>(i)}, _slice},
            static_cast<std::uint64_t>(40 * i));
    }
    // "68 00" and the next 254 fill the list of 255; the last goes to a new entry.
    ASSERT_EQ(_track.sampleEntry(0).config().ppsUnits().size(), 255u);
    ASSERT_EQ(_track.sampleEntryCount(), 2u);
    auto& stsc = _track.sampleToChunk();
    ASSERT_EQ(stsc.entryCount(), 2u);
    EXPECT_EQ(stsc.firstChunk(1), _track.sampleCount());
    EXPECT_EQ(stsc.descriptionIndex(1), 2u);
}

TEST_F(TrackSamples, SeiAndUnknownUnitsStayOutAndOnlyIdrSamplesAreSync) {
    add({fromHex("09F0"), _sps, fromHex("68CE"), fromHex("0605 0102"), _idr}, 0);
    add({fromHex("09F0"), _slice}, 40);
    add({_sps, fromHex("68CE")}, 80);  // no slice: no sample
    EXPECT_EQ(_track.sampleCount(), 2u);
    // Only the slice counts, with its 4-byte length: 4 + 4 = 8 bytes. Parameter sets go to the
    // sample description instead.
    EXPECT_EQ(_track.sampleSizes().size(0), 4u + _idr.size());
    EXPECT_EQ(_track.sampleSizes().size(1), 4u + _slice.size());
    ASSERT_EQ(_track.syncSamples().entryCount(), 1u);
    EXPECT_EQ(_track.syncSamples().sampleNumber(0), 1u);
    EXPECT_EQ(_track.chunkOffsets().offset(0), 32u);
    // The second sample follows directly at 32 + 8 = 40, so the units left out take no space in
    // the media data either.
    EXPECT_EQ(_track.chunkOffsets().offset(1), 32u + 4 + _idr.size());
}

TEST_F(TrackSamples, TheLastSampleLastsAsLongAsTheOneBeforeIt) {
    struct Case {
        std::vector<std::uint64_t> times;                           // of the samples, in milliseconds
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // (count, delta) after close
        std::uint32_t duration;
    };
    // A sample's duration is known only when the next one arrives, so close has to supply the
    // last. Times 0, 40, 73 give 40 and 33, and the last repeats 33: 40 + 33 + 33 = 106. A lone
    // sample has no predecessor and gets the nominal delta.
    const Case cases[] = {
        {{0, 40, 80}, {{3, 40}}, 120},
        {{0, 40, 73}, {{1, 40}, {2, 33}}, 106},
        {{0}, {{1, AVCVideoTrackMP4::kNominalSampleDelta}}, AVCVideoTrackMP4::kNominalSampleDelta},
    };
    for (const Case& c : cases) {
        // Only the track starts over; the output and the media data box carry on, so chunk offsets
        // keep growing from case to case.
        _track.reset();
        for (const std::uint64_t time : c.times) {
            add({_idr}, time);
        }
        _track.close();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;
        for (std::size_t i = 0; i < _track.timeToSample().entryCount(); ++i) {
            stts.emplace_back(_track.timeToSample().count(i), _track.timeToSample().delta(i));
        }
        EXPECT_EQ(stts, c.stts) << c.times.size() << " samples";
        EXPECT_EQ(_track.trackHeaderBox().duration(), c.duration);
        EXPECT_EQ(_track.mdhd().duration(), c.duration);
    }
}

TEST_F(TrackSamples, ResetEmptiesEveryTableAndTheDescriptions) {
    add({_sps, fromHex("68CE"), _idr}, 0);
    // The changed SPS opens a second sample entry, so the reset has something to take away.
    add({fromHex("6764 0000"), _idr}, 40);
    _track.close();
    _track.setScale(1.0, 2.0);
    _track.reset();
    EXPECT_EQ(_track.sampleCount(), 0u);
    // A reset track is left with one empty entry, not none, ready to take the next SPS and PPS.
    EXPECT_EQ(_track.sampleEntryCount(), 1u);
    EXPECT_TRUE(_track.sampleEntry(0).config().spsUnits().empty());
    EXPECT_EQ(_track.sampleDescriptions().entryCount(), 1u);
    EXPECT_EQ(_track.timeToSample().entryCount(), 0u);
    EXPECT_EQ(_track.syncSamples().entryCount(), 0u);
    EXPECT_EQ(_track.sampleToChunk().entryCount(), 0u);
    EXPECT_EQ(_track.sampleSizes().entryCount(), 0u);
    EXPECT_EQ(_track.chunkOffsets().entryCount(), 0u);
    EXPECT_EQ(_track.trackHeaderBox().matrix(), kUnityMatrix);
    EXPECT_EQ(_track.totalDuration(), 0u);
}

}  // namespace
