// The event sound's reader: what it accepts, what it refuses, and that python3's wave module
// reads our fixtures the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notifier/WavReader.h"

namespace notifier {
namespace {

// Builds small RIFF/WAVE files in memory, little-endian and chunk by chunk, and checks which of
// them WavReader::parse turns into samples and which it answers with a WavException. A test lists
// its chunks, formatBody supplies the format body, and riff adds the headers, the padding and the
// total size. A chunk may declare a size its body does not have, which is how damaged files are
// made. The WavFile tests go through readFile instead, with real files in a folder of their own.
void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}
void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
// The id must have at least four characters, so short ids carry a trailing space, as "fmt " does.
void putId(std::vector<std::uint8_t>& bytes, const char* id) {
    bytes.insert(bytes.end(), id, id + 4);
}

struct Chunk {
    const char* id;
    std::vector<std::uint8_t> body;
    // The default doubles as the mark for "not set", so 0xFFFFFFFF is the one size a test cannot
    // declare.
    std::uint32_t declared = 0xFFFFFFFFu;  // the body's size unless set
};

// The two derived fields follow from the others: 2 channels of 16 bits make a frame of 2 * 16 / 8
// = 4 bytes, and at 22050 Hz that is 88200 bytes per second.
std::vector<std::uint8_t> formatBody(int tag, int channels, std::uint32_t rate, int bits) {
    std::vector<std::uint8_t> body;
    put16(body, static_cast<std::uint16_t>(tag));
    put16(body, static_cast<std::uint16_t>(channels));
    put32(body, rate);
    put32(body, rate * static_cast<std::uint32_t>(channels * bits / 8));
    put16(body, static_cast<std::uint16_t>(channels * bits / 8));
    put16(body, static_cast<std::uint16_t>(bits));
    return body;
}

std::vector<std::uint8_t> riff(const std::vector<Chunk>& chunks) {
    std::vector<std::uint8_t> bytes;
    putId(bytes, "RIFF");
    // A placeholder, overwritten below once the length is known.
    put32(bytes, 0);
    putId(bytes, "WAVE");
    for (const Chunk& chunk : chunks) {
        putId(bytes, chunk.id);
        put32(bytes,
              chunk.declared != 0xFFFFFFFFu ? chunk.declared : static_cast<std::uint32_t>(chunk.body.size()));
        bytes.insert(bytes.end(), chunk.body.begin(), chunk.body.end());
        // Chunks start at even offsets, so an odd body gets a zero byte that its declared size
        // does not count.
        if (chunk.body.size() % 2 != 0) {
            bytes.push_back(0);
        }
    }
    // The RIFF size leaves out the id and the size field itself. A 16-byte format and 4 bytes of
    // data give 12 + 24 + 12 = 48 bytes, so 40 is written.
    const auto total = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    return bytes;
}

TEST(WavReader, ReadsPcmAndSkipsOtherChunks) {
    const std::vector<std::uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 2 stereo frames + 1 byte
    // The LIST body has three bytes, so the format is found only if the walk steps over the pad
    // byte too. A frame is 4 bytes, so of the 9 data bytes the last one is dropped.
    const WavSound sound = WavReader::parse(
        riff({{"LIST", {1, 2, 3}}, {"fmt ", formatBody(1, 2, 22050, 16)}, {"data", samples}}));
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.bitsPerSample, 16);
    EXPECT_EQ(sound.sampleRate, 22050u);
    EXPECT_EQ(sound.samples, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    const WavSound mono8 =
        WavReader::parse(riff({{"fmt ", formatBody(1, 1, 8000, 8)}, {"data", {128, 129, 130}}}));
    EXPECT_EQ(mono8.samples.size(), 3u);
}

TEST(WavReader, RefusesWhatItCannotPlayOrReadSafely) {
    const auto fmt = formatBody(1, 1, 8000, 16);
    const std::vector<std::uint8_t> data = {0, 0, 1, 1};
    struct BadFile {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // In the wrapping case the JUNK body starts at offset 12 + 24 + 8 = 44. Adding 0xFFFFFFF0 in
    // 32 bits would give 28, back inside the format chunk, so a walk that wraps could go round
    // forever.
    std::vector<BadFile> cases = {
        {"empty", {}},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"no data", riff({{"fmt ", fmt}})},
        {"no format", riff({{"data", data}})},
        {"float", riff({{"fmt ", formatBody(3, 1, 8000, 32)}, {"data", data}})},
        {"24 bits", riff({{"fmt ", formatBody(1, 1, 8000, 24)}, {"data", data}})},
        {"6 channels", riff({{"fmt ", formatBody(1, 6, 8000, 16)}, {"data", data}})},
        {"rate 0", riff({{"fmt ", formatBody(1, 1, 0, 16)}, {"data", data}})},
        {"short format", riff({{"fmt ", {1, 0, 1, 0}}, {"data", data}})},
        {"data past the end", riff({{"fmt ", fmt}, {"data", data, 0x7FFFFFF0u}})},
        {"size wraps the walk", riff({{"fmt ", fmt}, {"JUNK", {}, 0xFFFFFFF0u}, {"data", data}})},
        {"half a frame", riff({{"fmt ", fmt}, {"data", {7}}})},
    };
    auto cut = riff({{"fmt ", fmt}, {"data", data}});
    // The file shrinks from 48 to 45 bytes, which leaves 1 of the 4 data bytes that the chunk
    // still declares.
    cut.resize(cut.size() - 3);  // the data chunk's body ends early
    cases.push_back({"cut file", cut});
    for (const BadFile& c : cases) {
        EXPECT_THROW(WavReader::parse(c.bytes), WavException) << c.what;
    }
}

class WavFile : public ::testing::Test {
protected:
    void SetUp() override {
        _folder = std::filesystem::temp_directory_path() /
                  ("notifier-wav-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_folder);
    }
    void TearDown() override { std::filesystem::remove_all(_folder); }
    std::filesystem::path _folder;
};

TEST_F(WavFile, ReadsWhatPythonsWaveModuleWrites) {
    const auto path = _folder / "Callback2.wav";
    const std::string script = std::string(TORVO_PYTHON3) +
                               " -c \"import wave,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); "
                               "w.setsampwidth(2); w.setframerate(44100); "
                               "w.writeframes(bytes(range(256))*4); w.close()\" '" +
                               path.string() + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const WavSound sound = WavReader::readFile(path);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.bitsPerSample, 16);
    EXPECT_EQ(sound.sampleRate, 44100u);
    // The script writes the values 0 to 255 four times, which is 1024 bytes or 256 stereo frames
    // of 16 bits.
    ASSERT_EQ(sound.samples.size(), 1024u);
    EXPECT_EQ(sound.samples[255], 255);
}

TEST_F(WavFile, AMissingOrOversizeFileIsRefusedWithItsPath) {
    EXPECT_THROW(WavReader::readFile(_folder / "missing.wav"), WavException);
    const auto big = _folder / "big.wav";
    {
        std::ofstream out(big, std::ios::binary);
        out << "RIFF";
    }
    // One byte above the limit, so the size alone is enough reason to refuse the file.
    std::filesystem::resize_file(big, WavReader::kMaxFileBytes + 1);
    // EXPECT_THROW would not show the message, which has to name the limit.
    try {
        WavReader::readFile(big);
        ADD_FAILURE() << "an oversize file was read";
    } catch (const WavException& error) {
        EXPECT_NE(std::string(error.getMessage()).find("16 MiB"), std::string::npos);
    }
}

}  // namespace
}  // namespace notifier
