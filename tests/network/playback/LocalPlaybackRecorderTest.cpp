// The local client on what a recorder wrote: strg-group (a .strgx over three containers, sections
// rising across them) and strg-disk (an MBR disk image named "\\.\PHYSICALDRIVE0" through the
// drive list), each compared with its manifest.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "storage/DiskStorage.h"
#include "tests/network/playback/LocalPlaybackSupport.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TraceCapture.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

using support::testing::sha256Of;

Interval recordedInterval(const std::vector<strgworkload::ManifestFrame>& frames) {
    return Interval(frames.front().time, frames.back().time);
}

class LocalRecorderTest : public LocalPlaybackFixture {
protected:
    // Plays the first stretch of the time table of every day on its lowest camera.
    void playFirstSlice() {
        client->requestTimeTable(Interval(DateTime(2000, 1, 1, 0, 0, 0), DateTime(2099, 12, 31, 23, 59, 59)),
                                 foundation::BitMask32(0xFFFFFFFF));
        const auto* slices = awaitPayload<std::vector<TimeSlice>>(kPlaybackTimeTable);
        ASSERT_NE(slices, nullptr);
        ASSERT_FALSE(slices->empty());
        const TimeSlice& first = slices->front();
        const std::uint32_t lowestCamera = first.channelMask.value() & (~first.channelMask.value() + 1);
        jumpAndPlay(first.interval, lowestCamera, first.sectionId);
    }

    // Jumps to the interval's start in the section and plays on; waits for both stops.
    void jumpAndPlay(const Interval& interval, std::uint32_t mask, std::uint32_t section) {
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, interval, mask, PlayRequest::kForward, section));
        ASSERT_TRUE(listener.waitForStops(1));
        client->machine().requestPlay(requestOf(PlayRequest::kPlay, interval, mask));
        ASSERT_TRUE(listener.waitForStops(2));
    }
    LocalScratch scratch;
};

TEST_F(LocalRecorderTest, AStorageGroupFilePlaysAcrossItsMembersInOrderWithoutRepeats) {
    const strgworkload::Manifest manifest = readManifest(fixturePath("strg-group.manifest"));
    const std::vector<strgworkload::ManifestFrame> camera0 = videoFramesOf(manifest, 0);
    ASSERT_GT(camera0.size(), 100u);
    ASSERT_LT(camera0.front().section, camera0.back().section);
    std::vector<std::string> members;
    for (const char* name : {"strg-group-1.strg", "strg-group-2.strg", "strg-group-3.strg"}) {
        members.push_back(scratch.copy(fixturePath(name), name));
    }
    const std::string document = scratch.copy(fixturePath("strg-group.strgx"), "strg-group.strgx");
    std::vector<std::string> before;
    for (const std::string& member : members) {
        before.push_back(sha256Of(member));
    }

    openReady(document);
    client->requestTimeTable(recordedInterval(camera0), foundation::BitMask32(1));
    const auto* slices = awaitPayload<std::vector<TimeSlice>>(kPlaybackTimeTable);
    ASSERT_NE(slices, nullptr);
    ASSERT_FALSE(slices->empty());
    EXPECT_EQ(slices->front().sectionId, camera0.front().section);
    EXPECT_EQ(slices->back().sectionId, camera0.back().section);
    client->requestSectionList(recordedInterval(camera0), foundation::BitMask32(1));
    std::set<std::uint32_t> sections;
    for (const strgworkload::ManifestFrame& frame : camera0) {
        sections.insert(frame.section);
    }
    EXPECT_EQ(std::set<std::uint32_t>(listener.sections.begin(), listener.sections.end()), sections);

    jumpAndPlay(recordedInterval(camera0), 1, camera0.front().section);
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, 10}));
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    // In the manifest's order, none missing, none twice.
    ASSERT_EQ(videos.size(), camera0.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].hash, camera0[i].hash) << "frame " << i;
    }
    // The positions name the sections, rising.
    const MediaPosition last = client->lastPosition();
    EXPECT_EQ(last.first, camera0.back().section);

    client->close();
    ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, 0), nullptr);
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(sha256Of(members[i]), before[i]) << members[i];
    }
}

TEST_F(LocalRecorderTest, ARawDiskThroughTheDriveListAnswersAndPlaysAsRecorded) {
    const strgworkload::Manifest manifest = readManifest(fixturePath("strg-disk.manifest"));
    const std::vector<strgworkload::ManifestFrame> camera0 = videoFramesOf(manifest, 0);
    ASSERT_FALSE(camera0.empty());
    ASSERT_FALSE(manifest.events.empty());
    ASSERT_FALSE(manifest.textIns.empty());
    const std::string image = scratch.copy(fixturePath("strg-disk.img"), "disk.img");
    storage::DiskStorage::setDriveList(std::vector<std::string>{image});
    struct Restore {
        ~Restore() { storage::DiskStorage::setDriveList(std::nullopt); }
    } restore;

    ASSERT_EQ(client->open("\\\\.\\PHYSICALDRIVE0", 0, "", ""), 0);
    const auto* info = awaitPayload<RemoteSystemInfo>(kPlaybackSystemInfo);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(client->diskStorage(), nullptr);
    client->changeStorage("");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0), nullptr);

    // Events: every event of the recording on the first page, as the manifest lists them.
    EventListRequest request;
    request.channelMask = foundation::BitMask32(0xFFFFFFFF);
    request.eventMask = 63;
    request.maxItemCount = static_cast<std::uint32_t>(manifest.events.size() + 10);
    client->requestEventList(request);
    const auto* events = awaitPayload<EventList>(kPlaybackEventList);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->items.size(), manifest.events.size());
    EXPECT_FALSE(events->hasPrevious);
    EXPECT_FALSE(events->hasNext);
    std::multiset<std::uint64_t> listed;
    std::multiset<std::uint64_t> expected;
    for (const EventListItem& item : events->items) {
        listed.insert(item.itemId);
    }
    for (const strgworkload::ManifestEvent& event : manifest.events) {
        expected.insert(event.id);
    }
    EXPECT_EQ(listed, expected);

    // Text-in: every line, latest first.
    client->requestTextInList(Interval(), {}, false,
                              static_cast<std::uint32_t>(manifest.textIns.size() + 10));
    const auto* lines = awaitPayload<TextInList>(kPlaybackTextInList);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->items.size(), manifest.textIns.size());
    for (std::size_t i = 1; i < lines->items.size(); ++i) {
        EXPECT_FALSE(lines->items[i].time.greaterThan(lines->items[i - 1].time)) << i;
    }

    // Camera 0 plays back byte for byte.
    jumpAndPlay(recordedInterval(camera0), 1, camera0.front().section);
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    ASSERT_EQ(videos.size(), camera0.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].hash, camera0[i].hash) << i;
    }
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, 10}));

    // A jump to the first event shows a frame of its time.
    listener.clear();
    const EventListItem first = events->items.front();
    client->machine().requestJumpToEvent(first.position, foundation::BitMask32(0xF));
    ASSERT_TRUE(listener.waitForStops(1));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{10}));
    ASSERT_FALSE(listener.videos().empty());
    client->close();
}

// The repair runs in memory only: the disk plays as the repair would keep it and is never
// written (evidence brought in to be looked at stays as it came).
TEST_F(LocalRecorderTest, ACrashedRecorderDiskPlaysAsRepairedAndStaysUnchanged) {
    const std::string image = scratch.copy(fixturePath("strg-crash.img"), "crash.img");
    const std::string before = sha256Of(image);
    storage::DiskStorage::setDriveList(std::vector<std::string>{image});
    struct Restore {
        ~Restore() { storage::DiskStorage::setDriveList(std::nullopt); }
    } restore;
    std::vector<std::string> repairs;
    {
        // Every storage log line reaches the trace as it goes to the LOG track.
        foundation::testing::TraceCapture trace;
        openReady("\\\\.\\PHYSICALDRIVE0");
        for (const std::string& line : trace.lines()) {
            const bool repairLine =
                line.starts_with("<ONDREL LOG: [CORRECTION]") || line.starts_with("<ONDREL LOG: [RECOVERY]");
            // "[RECOVERY] no need to recover …" is written on every open for use.
            if (repairLine && line.find("no need") == std::string::npos) {
                repairs.push_back(line);
            }
        }
    }
    ASSERT_FALSE(repairs.empty()) << "the crashed disk opened without a repair";
    ASSERT_NO_FATAL_FAILURE(playFirstSlice());
    EXPECT_EQ(listener.stopCodes().front(), 4);
    EXPECT_EQ(listener.stopCodes().back(), 10);
    EXPECT_FALSE(listener.videos().empty());
    client->close();
    EXPECT_EQ(sha256Of(image), before);
}

// A container cut off by a crash holds flushed frames: it plays them, repaired in memory only,
// and is never written.
TEST_F(LocalRecorderTest, ACrashedContainerPlaysAsRepairedAndStaysUnchanged) {
    const std::string container = scratch.copy(fixturePath("strg-crash-container.strg"), "crash.strg");
    const std::string before = sha256Of(container);
    openReady(container);
    ASSERT_NO_FATAL_FAILURE(playFirstSlice());
    EXPECT_FALSE(listener.videos().empty());
    client->close();
    EXPECT_EQ(sha256Of(container), before);
}

}  // namespace
}  // namespace network::testing
