// The workload driver as the tools, the benchmark and the crash replays use it: every frame it
// notes is in the storage with that ID and payload, in the section the clock steps give; a prefix of the
// logged writes up to a flush opens and holds every frame noted before it; a full ring overwrites and counts
// its wraps; a group's sections rise across its members; the manifest reads back in C++ and python3 alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/StorageGroup.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/PythonOracle.h"
#include "tools/strgimage/ByteOrderFlip.h"
#include "tools/strgio/RecordingIo.h"
#include "tools/strgworkload/Manifest.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace storage::testing {
namespace {

using strgworkload::FrameKind;
using strgworkload::FrameNote;
using strgworkload::WorkloadDriver;
using strgworkload::WorkloadMedium;
using strgworkload::WorkloadOptions;

// A container page limit of this many 16 KiB pages.
std::uint64_t ringSize(std::uint64_t pages) {
    return pages * FileStorage::kContainerPageSize + 4096;
}

FormatParameters driverFormat(const foundation::UniqueID& repository = foundation::UniqueID::zero()) {
    FormatParameters parameters(repository);
    parameters.pageSize = 16384;
    parameters.recorderType = RecorderType::Recorder;
    parameters.description = "workload";
    return parameters;
}

WorkloadOptions fourCameras(std::uint64_t frames) {
    WorkloadOptions options;
    options.stream.seed = 7;
    options.stream.cameras = 4;
    options.stream.seconds = 1000000;
    options.stream.eventEvery = 5;
    options.stream.backStepAfter = 40;
    options.stream.minPayload = 100;
    options.stream.maxPayload = 1500;
    options.frames = frames;
    options.flushEvery = 40;
    return options;
}

// What a read-only open of an image holds: per timeline ID the payload hash, size, kind and
// the section of its timeline page; text-in lines by ID.
struct StoredFrame {
    std::uint32_t kind = 0;
    std::uint64_t hash = 0;
    std::uint32_t size = 0;
    std::uint32_t section = 0;
    std::string text;
};

std::map<std::uint64_t, StoredFrame> readBack(std::vector<std::uint8_t> image) {
    OpenedImage opened(std::move(image));
    EXPECT_TRUE(opened.opened());
    std::map<std::uint64_t, StoredFrame> stored;
    if (!opened.opened()) {
        return stored;
    }
    ResultSet set(opened.storage());
    if (!set.open(opened.storage(), false)) {
        return stored;
    }
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(0xFFFFFFFF), frames, position, stop)) {
        for (const TimelineElement& element : frames) {
            StoredFrame frame;
            frame.kind = element.kind();
            frame.section = set.currentSectionID();
            if (element.kind() == 3) {
                TextInElement line;
                EXPECT_TRUE(set.readTextIn(element, line));
                frame.text = std::string(line.text());
            } else {
                MediaElement media;
                const std::uint8_t* pieces[2];
                std::uint32_t lengths[2];
                EXPECT_TRUE(set.readMedia(element, media, pieces, lengths)) << element.id();
                const std::vector<std::uint8_t> payload = joinPieces(pieces, lengths);
                frame.hash = strgworkload::payloadHash(payload);
                frame.size = static_cast<std::uint32_t>(payload.size());
            }
            EXPECT_TRUE(stored.emplace(element.id(), frame).second) << "frame " << element.id() << " twice";
        }
        frames.clear();
    }
    return stored;
}

void expectNoted(const std::map<std::uint64_t, StoredFrame>& stored, const FrameNote& note) {
    const auto it = stored.find(note.id);
    ASSERT_NE(it, stored.end()) << "frame " << note.id << " (sequence " << note.sequence << ") is missing";
    const StoredFrame& frame = it->second;
    switch (note.kind) {
        case FrameKind::Video:
        case FrameKind::Audio:
            EXPECT_EQ(frame.kind, note.kind == FrameKind::Video ? 0u : 1u) << note.id;
            EXPECT_EQ(frame.hash, note.hash) << note.id;
            EXPECT_EQ(frame.size, note.size) << note.id;
            break;
        case FrameKind::TextIn:
            EXPECT_EQ(frame.kind, 3u);
            EXPECT_EQ(frame.text, note.text);
            break;
        case FrameKind::Event:
            ADD_FAILURE() << "an event noted as a frame";
    }
}

class WorkloadDriverTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

TEST_F(WorkloadDriverTest, EveryNotedFrameIsStoredWithItsIdPayloadAndSection) {
    strgio::MemoryIo memory;
    strgio::RecordingIo recording(memory);
    auto medium = WorkloadMedium::container("driver.strg", ringSize(400), driverFormat(), &recording);
    WorkloadDriver driver(medium->storage(), fourCameras(1500), &medium->counter());
    ASSERT_TRUE(driver.run());
    EXPECT_EQ(driver.framesWritten(), 1500u);
    EXPECT_EQ(driver.wraps(), 0u);
    // The counter numbers what the recording backend logged, one for one.
    EXPECT_EQ(driver.writeIndex(), recording.log().size());
    ASSERT_TRUE(medium->close());

    const auto stored = readBack(memory.image());
    ASSERT_EQ(stored.size(), driver.frames().size());
    std::uint64_t lastIndex = 0;
    std::uint32_t section = 1;
    foundation::DateTime previous = driver.frames().front().time;
    for (const FrameNote& note : driver.frames()) {
        expectNoted(stored, note);
        EXPECT_GE(note.writeIndex, lastIndex);
        lastIndex = note.writeIndex;
        // The backward clock step opens the second section at its first video frame; the
        // flushes, kept to changes of second, open none.
        if (note.kind == FrameKind::Video) {
            section += note.time.lessThan(previous) ? 1 : 0;
            previous = note.time;
        }
        EXPECT_EQ(note.section, section) << note.id;
    }
    EXPECT_EQ(section, 2u);

    // Each event points at a video frame of its camera, noted with the event's time.
    ASSERT_FALSE(driver.events().empty());
    std::map<std::uint64_t, const FrameNote*> byId;
    for (const FrameNote& note : driver.frames()) {
        byId[note.id] = &note;
    }
    for (const strgworkload::EventNote& event : driver.events()) {
        ASSERT_TRUE(byId.contains(event.id)) << event.id;
        EXPECT_EQ(byId[event.id]->kind, FrameKind::Video);
        EXPECT_EQ(byId[event.id]->camera, event.camera);
        EXPECT_TRUE(byId[event.id]->time.equals(event.time));
    }
}

TEST_F(WorkloadDriverTest, TheWritesUpToAFlushOpenAndHoldEveryFrameBeforeIt) {
    strgio::MemoryIo memory;
    strgio::RecordingIo recording(memory);
    auto medium = WorkloadMedium::container("driver.strg", ringSize(400), driverFormat(), &recording);
    WorkloadDriver driver(medium->storage(), fourCameras(800), &medium->counter());
    ASSERT_TRUE(driver.run());
    const std::vector<strgio::LoggedWrite> log = recording.log();
    ASSERT_GE(driver.flushes().size(), 3u);
    for (const std::size_t which :
         {std::size_t{0}, driver.flushes().size() / 2, driver.flushes().size() - 1}) {
        const strgworkload::FlushNote& flush = driver.flushes()[which];
        SCOPED_TRACE("flush after frame " + std::to_string(flush.frames));
        const auto stored = readBack(strgio::replay({}, log, flush.writeIndex));
        for (std::size_t i = 0; i < flush.frames; ++i) {
            expectNoted(stored, driver.frames()[i]);
        }
    }
    medium->close();
}

TEST_F(WorkloadDriverTest, AFullRingIsOverwrittenUntilItHasWrapped) {
    strgio::MemoryIo memory;
    auto medium = WorkloadMedium::container("ring.strg", ringSize(24), driverFormat(), &memory);
    WorkloadOptions options = fourCameras(0);
    options.wraps = 2;
    WorkloadDriver driver(medium->storage(), options, &medium->counter());
    ASSERT_TRUE(driver.run());
    EXPECT_EQ(driver.wraps(), 2u);
    EXPECT_GE(driver.overwrites(), 2u);
    // Two turns: the oldest frame kept came after every frame of the first fill.
    std::uint64_t oldest = 0;
    medium->storage().firstTimelineEntryId(oldest);
    EXPECT_GT(oldest, driver.frames().front().id);
    EXPECT_GT(driver.payloadBytes(), 2 * 24 * 16384u / 2);
    medium->close();

    // Without the ring, a full storage refuses the frame and the workload ends there.
    strgio::MemoryIo second;
    auto full = WorkloadMedium::container("full.strg", ringSize(24), driverFormat(), &second);
    options.overwrite = false;
    WorkloadDriver refused(full->storage(), options, &full->counter());
    EXPECT_FALSE(refused.run());
    EXPECT_TRUE(refused.refused());
    EXPECT_EQ(refused.overwrites(), 0u);
    EXPECT_LT(refused.payloadBytes(), 24 * 16384u);
    full->close();
}

// A ring closed after it wrapped opens check-only, and what it hands out is what was written.
// In a ring of three or five pages every track has one page, so each overwrite drops everything
// at once while the recording table still held a pending element of the dropped stretch (what
// is left then is a few frames without their key frame, which play nothing).
TEST_F(WorkloadDriverTest, AWrappedRingOpensCheckOnlyAndKeepsItsLastFrames) {
    struct Ring {
        std::uint64_t pages;
        int cameras;
    };
    for (const Ring ring : {Ring{3, 2}, Ring{3, 4}, Ring{5, 4}, Ring{24, 4}}) {
        const std::uint64_t pages = ring.pages;
        SCOPED_TRACE(std::to_string(pages) + " pages, " + std::to_string(ring.cameras) + " cameras");
        strgio::MemoryIo memory;
        auto medium = WorkloadMedium::container("ring.strg", ringSize(pages), driverFormat(), &memory);
        WorkloadOptions options = fourCameras(0);
        options.stream.cameras = ring.cameras;
        options.stream.backStepAfter = -1;
        options.wraps = 3;
        options.flushEvery = 0;
        WorkloadDriver driver(medium->storage(), options, &medium->counter());
        ASSERT_TRUE(driver.run());
        ASSERT_TRUE(medium->close());
        // readBack fails the test when the image does not open check-only.
        const auto stored = readBack(memory.image());
        std::size_t kept = 0;
        for (const FrameNote& note : driver.frames()) {
            if (stored.contains(note.id)) {
                expectNoted(stored, note);
                ++kept;
            }
        }
        EXPECT_EQ(kept, stored.size()) << "a frame handed out that was never written";
        if (pages > 5) {
            // A timeline of several pages keeps whole groups: the last frame written plays.
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored.rbegin()->first, driver.frames().back().id);
        }
    }
}

// A recording turned into the other byte order, as a recorder of the other kind writes it,
// opens check-only and hands out the same frames, payloads, sections and lines; turned back it
// is the same image byte for byte.
TEST_F(WorkloadDriverTest, ARecordingFlippedToBigEndianReadsTheSame) {
    strgio::MemoryIo memory;
    auto medium = WorkloadMedium::container("flip.strg", ringSize(400), driverFormat(), &memory);
    WorkloadDriver driver(medium->storage(), fourCameras(1500), &medium->counter());
    ASSERT_TRUE(driver.run());
    ASSERT_TRUE(medium->close());
    const std::vector<std::uint8_t> little = memory.image();
    std::vector<std::uint8_t> big = little;
    strgimage::flipByteOrder(big);
    ASSERT_NE(big, little);
    {
        OpenedImage opened(big);
        ASSERT_TRUE(opened.opened());
        EXPECT_EQ(opened.storage().superBlock().byteOrder(), foundation::kBigEndian);
    }
    const auto expected = readBack(little);
    const auto flipped = readBack(big);
    ASSERT_EQ(flipped.size(), expected.size());
    ASSERT_GT(expected.size(), 1000u);
    for (const auto& [id, frame] : expected) {
        const auto it = flipped.find(id);
        ASSERT_NE(it, flipped.end()) << id;
        EXPECT_EQ(it->second.kind, frame.kind) << id;
        EXPECT_EQ(it->second.hash, frame.hash) << id;
        EXPECT_EQ(it->second.size, frame.size) << id;
        EXPECT_EQ(it->second.section, frame.section) << id;
        EXPECT_EQ(it->second.text, frame.text) << id;
    }
    std::vector<std::uint8_t> back = big;
    strgimage::flipByteOrder(back);
    EXPECT_TRUE(back == little) << "a second flip changed the image";
}

TEST_F(WorkloadDriverTest, AGroupsSectionsRiseAcrossItsMembers) {
    const foundation::UniqueID repository;
    std::vector<std::unique_ptr<strgio::MemoryIo>> images;
    std::vector<std::unique_ptr<WorkloadMedium>> members;
    StorageGroup group(RecorderType::Recorder);
    for (int i = 0; i < 3; ++i) {
        images.push_back(std::make_unique<strgio::MemoryIo>());
        members.push_back(WorkloadMedium::container("member" + std::to_string(i) + ".strg", ringSize(12),
                                                    driverFormat(repository), images.back().get()));
        group.addStorage(&members.back()->storage(), false);
    }
    group.selectRecordingStorage(foundation::UniqueID::zero(), 0);
    WorkloadOptions options = fourCameras(0);
    options.stream.backStepAfter = -1;
    options.overwrite = false;
    {
        // Until every member is full.
        WorkloadDriver driver(group, options);
        EXPECT_FALSE(driver.run());
        // Sections only rise, one per member change.
        std::uint32_t last = 0;
        std::set<std::uint32_t> sections;
        for (const FrameNote& note : driver.frames()) {
            EXPECT_GE(note.section, last);
            last = note.section;
            sections.insert(note.section);
        }
        EXPECT_EQ(sections, (std::set<std::uint32_t>{1, 2, 3}));
    }
    // Each member's sections lie above those of the one filled before it.
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i]->storage().firstSectionID(), i + 1);
        EXPECT_EQ(members[i]->storage().recordingSectionId(), i + 1);
    }
    // The ring goes on in the oldest member, its oldest pages overwritten (here all of them: its
    // timeline had one page), under the next section.
    options.overwrite = true;
    WorkloadDriver ring(group, options);
    while (ring.overwrites() == 0 || ring.framesWritten() < 20) {
        ASSERT_TRUE(ring.step());
    }
    EXPECT_EQ(group.currentStorage(), &members[0]->storage());
    EXPECT_EQ(members[0]->storage().recordingSectionId(), 4u);
    EXPECT_EQ(ring.frames().back().section, 4u);
    group.close(true);
}

TEST(WorkloadManifestTest, TheManifestReadsBackInCppAndPython) {
    strgworkload::Manifest manifest;
    manifest.frames.push_back(
        {true, 0, 1, foundation::DateTime(2026, 3, 1, 23, 59, 59), 1, 0x0123456789abcdefu, 300, 0});
    manifest.frames.push_back({false, 3, 2, foundation::DateTime(2026, 3, 2, 0, 0, 0), 2, 42, 320, 0});
    manifest.frames.push_back({true, 1, 3, foundation::DateTime(2026, 3, 2, 0, 0, 1), 2, 7, 1200, 5});
    manifest.events.push_back({1, 3, foundation::DateTime(2026, 3, 2, 0, 0, 1), 2, 2});
    manifest.textIns.push_back(
        {2, 4, foundation::DateTime(2026, 3, 2, 0, 0, 1), 2, "POS 02 RECEIPT 1 Milk 2.50"});
    std::stringstream text;
    manifest.write(text);
    std::stringstream again(text.str());
    const auto read = strgworkload::Manifest::read(again);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->frames, manifest.frames);
    EXPECT_EQ(read->events, manifest.events);
    EXPECT_EQ(read->textIns, manifest.textIns);

    // A line that does not follow the format makes the whole read fail.
    for (const std::string broken : {"video\t0\t1\t2026-03-01 23:59:59\t1\t0123\t300\t0\n",
                                     "video\t0\t1\t2026/03/01 23:59:59\t1\t0123456789abcdef\t300\t0\n",
                                     "frame\t0\t1\t2026-03-01 23:59:59\t1\n"}) {
        std::stringstream bad("# strgtool manifest 1\n" + broken);
        EXPECT_FALSE(strgworkload::Manifest::read(bad).has_value()) << broken;
    }

    // python3 splits the lines at tabs, reads the times with fromisoformat and hashes as the
    // manifest's documentation says.
    char path[] = "/tmp/strg-manifest-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << text.str();
    const std::string out = runPython(
        std::string("import datetime\n") + "lines = [l.rstrip('\\n').split('\\t') for l in open('" + path +
        "') if not l.startswith('#')]\n"
        "video = [l for l in lines if l[0] == 'video']\n"
        "sizes = sum(int(l[6]) for l in lines if l[0] in ('video', 'audio'))\n"
        "t = datetime.datetime.fromisoformat(lines[-1][3])\n"
        "h = 0xcbf29ce484222325\n"
        "for b in b'torvo': h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF\n"
        "print(len(video), sizes, t.second, lines[-1][5], '%016x' % h)\n");
    ::unlink(path);
    char hash[17];
    const std::string word = "torvo";
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(strgworkload::payloadHash(
                      std::span(reinterpret_cast<const std::uint8_t*>(word.data()), word.size()))));
    EXPECT_EQ(out, "2 1820 1 POS 02 RECEIPT 1 Milk 2.50 " + std::string(hash));
}

}  // namespace
}  // namespace storage::testing
