// The storage-format backup output: the container it makes, the frames it keeps, and every
// way it fails, read back by an engine-free reader and by the engine's read-only open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/OndrelBackupAgent.h"
#include "foundation/DateTime.h"
#include "foundation/File.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "storage/FileStorage.h"
#include "storage/aio/PosixIo.h"
#include "tests/control/BackupContainerReader.h"
#include "tools/strgio/FaultIo.h"

namespace velmora::testing {
namespace {

constexpr std::uint64_t kPage = OndrelBackupAgent::kPageSize;
// Superblock and reserve, then the pages.
constexpr std::uint64_t kRegionStart = 1 << 20;

// Each test declares it first, so it is destroyed last: the agent and the readers are gone before
// the directory is removed.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "backup-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    std::string file(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

// A frame and the bytes it points at.
struct Frame {
    // Points into payload. Moving a Frame keeps that pointer good, since a moved vector hands over
    // its buffer; the frame of a copied Frame would still point at the source's bytes.
    codec::MediaFrame frame;
    std::vector<std::uint8_t> payload;
};

// Builds a frame whose content is easy to tell apart: fill sets the bytes, and the time is the
// given second after 10:00:00. key only chooses frame type 0 or 1, and the second mask is set for
// audio alone.
Frame makeFrame(std::uint16_t kind, bool key, std::uint32_t mask, std::size_t size, int second,
                std::uint8_t fill) {
    Frame f;
    f.payload.assign(size, fill);
    // Writes a counter over every 97th byte, so that shifted or cut data shows up in a comparison.
    // A size of 1000 puts 0 to 10 at offsets 0, 97 and on to 970; from offset 24832 the counter
    // starts again at 0.
    for (std::size_t i = 0; i < size; i += 97) {
        f.payload[i] = static_cast<std::uint8_t>(i / 97);
    }
    f.frame.setKind(kind);
    f.frame.setFrameType(key ? 0 : 1);
    f.frame.setChannelMask(foundation::BitMask32(mask));
    f.frame.setSecondMask(foundation::BitMask32(kind == codec::MediaFrame::kAudio ? mask : 0));
    f.frame.setDataSize(static_cast<std::uint32_t>(size));
    f.frame.setDateTime(foundation::DateTime(2026, 12, 14, 10, 0, 0).plusSeconds(second));
    f.frame.setTimescale(1000000);
    f.frame.setTimestamp(static_cast<std::uint64_t>(second) * 1000000);
    f.frame.setWidth(352);
    f.frame.setHeight(240);
    f.frame.setData(f.payload.data());
    return f;
}

network::RemoteSystemInfo systemInfo() {
    // Five different values, so two counts stored under each other's name would break the
    // comparison with the expected description.
    network::RemoteSystemInfo info;
    info.cameraCount = 16;
    info.audioCount = 4;
    info.thirdCount = 1;
    info.sensorCount = 0xFF;  // -1
    info.alarmCount = 2;
    return info;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A capacity of a few pages, so that a container fills.
OndrelBackupAgent::CapacityProbe pages(std::uint64_t count) {
    // Captures count by value because the probe is called after this function has returned.
    // pages(8) answers 1048576 + 8 * 524288 = 5242880 bytes.
    return [count](const std::string&) { return kRegionStart + count * kPage; };
}

TEST(OndrelBackupAgentTest, MakesABackupContainerWithTheRecordersCounts) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent;
    agent.setSystemInfo(systemInfo());
    ASSERT_TRUE(agent.open(path));
    const Frame video = makeFrame(0, true, 1, 1000, 0, 0x11);
    EXPECT_TRUE(agent.write(video.frame));
    EXPECT_TRUE(agent.finish());

    storage::FileStorage container;
    ASSERT_TRUE(container.open(path, storage::StorageAccess::ReadOnly, 0));
    EXPECT_EQ(container.recorderType(), storage::RecorderType::Backup);
    EXPECT_EQ(container.pageSize(), 524288u);
    std::map<std::string, std::string> description;
    container.readRecorderDescription(description);
    const std::map<std::string, std::string> expected = {{"AlarmNum", "2"},
                                                         {"AudioInNum", "4"},
                                                         {"AudioOutNum", "1"},
                                                         {"SensorNum", "-1"},
                                                         {"VideoInNum", "16"}};
    // Compares the whole map, so an extra or missing key fails too. The sensor count 0xFF must
    // come back as the text -1, and thirdCount as AudioOutNum.
    EXPECT_EQ(description, expected);
    container.close(false);

    const BackupContainerReader reader(path);
    EXPECT_EQ(reader.report().verdict, strgimage::Verdict::Consistent);
    ASSERT_EQ(reader.media().size(), 1u);
    EXPECT_EQ(reader.media()[0].payload, video.payload);
}

TEST(OndrelBackupAgentTest, AudioBeforeTheFirstVideoIsDropped) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent;
    ASSERT_TRUE(agent.open(path));
    // The fills 0xA0 and 0xA1 differ so that the payload check shows which of the two audio frames
    // was kept.
    const Frame early = makeFrame(1, true, 1, 320, 0, 0xA0);
    const Frame video = makeFrame(0, true, 1, 5000, 0, 0x22);
    const Frame late = makeFrame(1, true, 1, 320, 0, 0xA1);
    // The recorder drops it, which is no failure of the backup.
    EXPECT_TRUE(agent.write(early.frame));
    EXPECT_TRUE(agent.write(video.frame));
    EXPECT_TRUE(agent.write(late.frame));
    EXPECT_TRUE(agent.finish());
    const std::vector<StoredMedia> media = BackupContainerReader(path).media();
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].payload, video.payload);
    EXPECT_EQ(media[1].payload, late.payload);
    EXPECT_EQ(media[1].kind, 1u);
}

TEST(OndrelBackupAgentTest, ATextInLineReadsBackAsItCame) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent;
    ASSERT_TRUE(agent.open(path));
    const Frame video = makeFrame(0, true, 4, 800, 0, 0x33);
    ASSERT_TRUE(agent.write(video.frame));
    codec::TextInFrame line;
    line.setChannelMask(foundation::BitMask32(4));
    line.setId(77);
    line.setDateTime(foundation::DateTime(2026, 12, 14, 10, 0, 1));
    line.setText("TOTAL 12.50 EUR");
    ASSERT_TRUE(agent.writeTextIn(line));
    ASSERT_TRUE(agent.finish());
    const std::vector<StoredTextIn> lines = BackupContainerReader(path).textIns();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "TOTAL 12.50 EUR");
    EXPECT_EQ(lines[0].channelMask, 4u);
    // The year is stored low byte first: 0xEA, 0x07 is 0x07EA = 2026. Month 12 and day 14 follow,
    // then a byte that is 0 here, then hour 10, minute 0 and second 1.
    const std::array<std::uint8_t, 8> when = {0xEA, 0x07, 12, 14, 0, 10, 0, 1};
    EXPECT_EQ(lines[0].dateTime, when);
}

// ---- failures ----

TEST(OndrelBackupAgentTest, AnExistingFileIsLeftAloneAndOpenFails) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // open sees the file.
    std::ofstream(path) << "keep me";
    OndrelBackupAgent agent;
    // open must refuse a path that already exists, and its cleanup after a failure must not remove
    // a file it did not create.
    EXPECT_FALSE(agent.open(path));
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
    EXPECT_EQ(bytesOf(path), "keep me");
}

TEST(OndrelBackupAgentTest, AFormatThatThrowsFailsOpenAndLeavesNoFile) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    // Too small for one page: the format throws.
    OndrelBackupAgent tooSmall([](const std::string&) { return std::uint64_t{4096}; });
    EXPECT_FALSE(tooSmall.open(path));
    // A half-made container must not stay behind, or a second open of the same path would fail on
    // the existing file.
    EXPECT_FALSE(std::filesystem::exists(path));

    // A medium that throws the engine's own kind of exception, not a system one.
    class ThrowingIo final : public storage::IoBackend {
    public:
        // Reads succeed and give zeros, so the first thing to fail is a write.
        std::size_t read(std::uint64_t, std::span<std::uint8_t> into) override {
            std::fill(into.begin(), into.end(), 0);
            return into.size();
        }
        std::size_t write(std::uint64_t, std::span<const std::uint8_t>) override {
            // Thrown from a write inside open: it must come out as false and kWriteFail, not
            // escape to the caller.
            throw foundation::Exception("TestException", 9, "the medium broke");
        }
        void sync() override {}
        std::uint64_t size() override { return 0; }
        std::size_t alignment() const override { return 1; }
        const std::string& path() const override { return _path; }

    private:
        std::string _path = "throwing";
    };
    OndrelBackupAgent agent;
    agent.container().setHandleOpener([](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
        return std::make_unique<ThrowingIo>();
    });
    EXPECT_FALSE(agent.open(path));
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(OndrelBackupAgentTest, AFullContainerRefusesFramesAndKeepsTheEarlierOnes) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent(pages(8));
    ASSERT_TRUE(agent.open(path));
    std::vector<Frame> written;
    bool refused = false;
    // Eight pages hold 4194304 bytes. Twenty payloads of 200000 take 4000000 and a twenty-first
    // would need 4200000, so the refusal comes well within the 100 rounds.
    for (int i = 0; i < 100 && !refused; ++i) {
        Frame f = makeFrame(0, i % 10 == 0, 1, 200000, i, static_cast<std::uint8_t>(i));
        if (agent.write(f.frame)) {
            // Keeps just the accepted frames, which makes written the exact list the container
            // must hold. The move takes the payload buffer along.
            written.push_back(std::move(f));
        } else {
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
    // A refused frame doesn't end the backup: finish still closes the container with the frames
    // before it.
    EXPECT_TRUE(agent.finish());
    const std::vector<StoredMedia> media = BackupContainerReader(path).media();
    ASSERT_EQ(media.size(), written.size());
    for (std::size_t i = 0; i < media.size(); ++i) {
        EXPECT_EQ(media[i].payload, written[i].payload) << i;
    }
}

TEST(OndrelBackupAgentTest, TextInWithoutRoomAnswersNoRoomOnceAndFailsNothingItself) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent(pages(8));
    ASSERT_TRUE(agent.open(path));
    for (int i = 0; i < 100; ++i) {
        const Frame f = makeFrame(0, i % 10 == 0, 1, 200000, i, 7);
        if (!agent.write(f.frame)) {
            break;
        }
    }
    codec::TextInFrame line;
    line.setChannelMask(foundation::BitMask32(1));
    line.setText("no room");
    EXPECT_FALSE(agent.writeTextIn(line));
    // Lack of room for a text-in line has its own code; a refused frame gives kWriteFail.
    EXPECT_EQ(agent.failureCode(), BackupAgent::kStorageFull);
    // The output did not abort or delete anything: the base reports the failure once.
    EXPECT_TRUE(std::filesystem::exists(path));
    agent.abort();
}

TEST(OndrelBackupAgentTest, AFailedFinalFlushFailsFinish) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent;
    strgio::FaultIo* fault = nullptr;
    std::vector<std::unique_ptr<storage::IoBackend>> bases;
    agent.container().setHandleOpener(
        [&](const std::string& p, bool readOnly) -> std::unique_ptr<storage::IoBackend> {
            // FaultIo is given the real backend by reference, so bases owns it. Being held by
            // unique_ptr, each backend stays at its address when the vector grows.
            bases.push_back(storage::PosixIo::open(
                p, readOnly ? storage::PosixIo::Mode::ReadOnly : storage::PosixIo::Mode::ReadWrite, 512));
            auto io = std::make_unique<strgio::FaultIo>(*bases.back());
            if (!readOnly) {
                // Only looked at: ownership goes out with the returned unique_ptr, which doesn't
                // change the object's address. A later writable handle would replace this one.
                fault = io.get();
            }
            return io;
        });
    ASSERT_TRUE(agent.open(path));
    ASSERT_NE(fault, nullptr);
    const Frame f = makeFrame(0, true, 1, 3000, 0, 5);
    ASSERT_TRUE(agent.write(f.frame));
    // Armed after the frame was accepted, so open and write run undisturbed. With 7 writes so far
    // the eighth fails, and that is one finish makes.
    fault->failWrite(fault->writeCount() + 1);
    EXPECT_FALSE(agent.finish());
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
}

TEST(OndrelBackupAgentTest, AnOversizedFrameIsRefusedAndTheContainerStaysSound) {
    TempFolder folder;
    const std::string path = folder.file("b.strg");
    OndrelBackupAgent agent;
    ASSERT_TRUE(agent.open(path));
    // Five frames leave about 20 KiB of the first page: the next frame may run on into one
    // more page, so 600 KiB cannot fit.
    std::vector<Frame> written;
    for (int i = 0; i < 5; ++i) {
        written.push_back(makeFrame(0, i == 0, 1, 100000, i, static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(agent.write(written.back().frame));
    }
    // 600 * 1024 is 614400 bytes. The five frames use 500000 of the page's 524288, so the rest of
    // it plus one new page is at most 24288 + 524288 = 548576, too little.
    const Frame huge = makeFrame(0, false, 1, 600 * 1024, 3, 9);
    EXPECT_FALSE(agent.write(huge.frame));
    EXPECT_EQ(agent.failureCode(), BackupAgent::kWriteFail);
    EXPECT_TRUE(agent.finish());

    storage::FileStorage container;
    EXPECT_TRUE(container.open(path, storage::StorageAccess::ReadOnly, 0));
    container.close(false);
    const BackupContainerReader reader(path);
    EXPECT_EQ(reader.report().verdict, strgimage::Verdict::Consistent);
    const std::vector<StoredMedia> media = reader.media();
    // An equal count shows that no part of the refused frame was stored as a frame of its own. It
    // is an ASSERT because the loop indexes written by i.
    ASSERT_EQ(media.size(), written.size());
    for (std::size_t i = 0; i < media.size(); ++i) {
        EXPECT_EQ(media[i].payload, written[i].payload) << i;
    }
}

}  // namespace
}  // namespace velmora::testing
