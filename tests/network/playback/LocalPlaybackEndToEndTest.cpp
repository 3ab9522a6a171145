// The local playback client on storages the engine recorded itself (build/fixtures/strg-*),
// each compared with its manifest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "foundation/Date.h"
#include "network/protocol/playback/PlaybackStateMachine.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroup.h"
#include "tests/network/playback/LocalPlaybackSupport.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

const DateTime kBackupFirst(2026, 12, 14, 12, 0, 0);
const DateTime kBackupLast(2026, 12, 14, 12, 0, 9);
// The backup's one recording section, as its time table names it.
constexpr std::uint32_t kBackupSection = 1;

std::string sha256Of(const std::string& path) {
    const std::string command = "sha256sum '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char digest[65] = {};
    const std::size_t read = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, read);
}

class LocalBackupTest : public LocalPlaybackFixture {
protected:
    void SetUp() override {
        LocalPlaybackFixture::SetUp();
        manifest = readManifest(fixturePath("strg-backup.manifest"));
        ASSERT_FALSE(manifest.empty());
        videoLines = manifestOf(manifest, "video");
        path = scratch.copy(fixturePath("strg-backup.strg"), "backup.strg");
    }

    // Jumps to the interval's first frame, then plays on; waits for both stops.
    void jumpAndPlay(const Interval& interval) {
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, interval, 1, PlayRequest::kForward, kBackupSection));
        ASSERT_TRUE(listener.waitForStops(1));
        client->machine().requestPlay(requestOf(PlayRequest::kPlay, interval, 1));
        ASSERT_TRUE(listener.waitForStops(2));
    }

    LocalScratch scratch;
    std::vector<ManifestLine> manifest;
    std::vector<ManifestLine> videoLines;
    std::string path;
};

TEST_F(LocalBackupTest, OpenPostsConnectedThenSystemInfoWithTheDescriptionsCounts) {
    ASSERT_EQ(client->open(path, 0, "", ""), 0);
    const platform::UiMessage* info = control.pumpUntil(kPlaybackSystemInfo, 0);
    ASSERT_NE(info, nullptr);
    std::vector<std::uint32_t> ids;
    for (const platform::UiMessage& message : control.recorder.messages) {
        ids.push_back(message.id);
        EXPECT_EQ(message.wParam, 0);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{kPlaybackConnected, kPlaybackSystemInfo}));
    const auto* system = info->payloadAs<RemoteSystemInfo>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->cameraCount, 8);
    EXPECT_EQ(system->audioCount, 4);
    EXPECT_EQ(system->thirdCount, 1);
    EXPECT_EQ(system->sensorCount, 16);
    EXPECT_EQ(system->alarmCount, 16);
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kStorageUnknown);

    client->requestStorageList();
    const auto* storages = awaitPayload<RemoteStorageList>(kPlaybackStorageList);
    ASSERT_NE(storages, nullptr);
    EXPECT_EQ(storages->items.size(), 1u);
    client->changeStorage("anything");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0), nullptr);
    EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kInitial);
}

TEST_F(LocalBackupTest, CalendarsSlicesAndSectionsDescribeTheRecording) {
    openReady(path);
    client->requestRecordingCalendar();
    const auto* calendar = awaitPayload<std::set<foundation::Date>>(kPlaybackRecordingCalendar);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(*calendar, (std::set<foundation::Date>{foundation::Date(2026, 12, 14)}));

    client->requestTextInCalendar();
    const auto* textInDays = awaitPayload<std::set<foundation::Date>>(kPlaybackTextInCalendar);
    ASSERT_NE(textInDays, nullptr);
    EXPECT_EQ(*textInDays, (std::set<foundation::Date>{foundation::Date(2026, 12, 14)}));

    client->requestEventCalendar();
    const auto* eventDays = awaitPayload<std::set<foundation::Date>>(kPlaybackEventCalendar);
    ASSERT_NE(eventDays, nullptr);
    EXPECT_TRUE(eventDays->empty());

    const Interval whole(DateTime(2026, 12, 14, 0, 0, 0), DateTime(2026, 12, 14, 23, 59, 59));
    client->requestTimeTable(whole, foundation::BitMask32(1));
    const auto* slices = awaitPayload<std::vector<TimeSlice>>(kPlaybackTimeTable);
    ASSERT_NE(slices, nullptr);
    ASSERT_FALSE(slices->empty());
    EXPECT_TRUE(slices->front().interval.from().equals(kBackupFirst));
    EXPECT_TRUE(slices->back().interval.to().equals(kBackupLast));
    EXPECT_TRUE(client->playbackInterval().equals(whole));

    client->requestSectionList(whole, foundation::BitMask32(1));
    EXPECT_EQ(listener.sectionLists, 1);  // on this thread, at once
    EXPECT_EQ(listener.sectionHandle, 0);
    ASSERT_EQ(listener.sections.size(), 1u);
    EXPECT_EQ(listener.sections.front(), slices->front().sectionId);
}

TEST_F(LocalBackupTest, TextInPagesMatchTheManifestLatestFirstInEitherCase) {
    openReady(path);
    const std::vector<ManifestLine> lines = manifestOf(manifest, "text-in");
    ASSERT_EQ(lines.size(), 25u);
    client->requestTextInList(Interval(), {"line"}, true, 10);
    const auto* none = awaitPayload<TextInList>(kPlaybackTextInList);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->items.empty());

    client->requestTextInList(Interval(), {"line"}, false, 10);
    const auto* first = awaitPayload<TextInList>(kPlaybackTextInList, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->items.size(), 10u);
    EXPECT_FALSE(first->hasPrevious);
    EXPECT_TRUE(first->hasNext);
    // Latest first; lines of one second keep the storage's order.
    std::vector<ManifestLine> latestFirst = lines;
    std::stable_sort(latestFirst.begin(), latestFirst.end(),
                     [](const ManifestLine& a, const ManifestLine& b) { return a.time > b.time; });
    for (std::size_t i = 0; i < first->items.size(); ++i) {
        EXPECT_EQ(std::string(first->items[i].text.data()), latestFirst[i].text);
        EXPECT_EQ(timeText(first->items[i].time), latestFirst[i].time);
    }

    client->requestTextInListContinue(10, true);
    client->requestTextInListContinue(10, true);
    const auto* last = awaitPayload<TextInList>(kPlaybackTextInList, 4);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->items.size(), 5u);
    EXPECT_TRUE(last->hasPrevious);
    EXPECT_FALSE(last->hasNext);
    EXPECT_EQ(std::string(last->items.back().text.data()), latestFirst.back().text);

    // Every line once over the three pages, case-sensitively found too.
    client->requestTextInList(Interval(), {"LINE"}, true, 100);
    const auto* all = awaitPayload<TextInList>(kPlaybackTextInList, 5);
    ASSERT_NE(all, nullptr);
    std::multiset<std::string> found;
    std::multiset<std::string> expected;
    for (const TextInListItem& item : all->items) {
        found.insert(item.text.data());
    }
    for (const ManifestLine& line : lines) {
        expected.insert(line.text);
    }
    EXPECT_EQ(found, expected);
}

TEST_F(LocalBackupTest, EventListOfAStorageWithoutEventsIsAnEmptyFirstPage) {
    openReady(path);
    EventListRequest request;
    request.channelMask = foundation::BitMask32(0xFFFFFFFF);
    request.eventMask = 63;
    request.maxItemCount = 10;
    client->requestEventList(request);
    const auto* page = awaitPayload<EventList>(kPlaybackEventList);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->items.empty());
    EXPECT_FALSE(page->hasPrevious);
    EXPECT_FALSE(page->hasNext);
}

TEST_F(LocalBackupTest, ForwardPlayDeliversEveryFrameOnceInOrderByteForByte) {
    openReady(path);
    jumpAndPlay(Interval(kBackupFirst, kBackupLast));
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    const std::vector<int> stops = listener.stopCodes();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], 4);   // the time jump's frames are sent
    EXPECT_EQ(stops[1], 10);  // the play ran to its end
    ASSERT_EQ(videos.size(), videoLines.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].hash, videoLines[i].hash) << "frame " << i;
        EXPECT_EQ(videos[i].size, videoLines[i].size) << "frame " << i;
        EXPECT_EQ(videos[i].time, videoLines[i].time) << "frame " << i;
        EXPECT_EQ(videos[i].channel, 0);
        EXPECT_EQ(videos[i].width, 352);
    }
    EXPECT_GT(listener.audio, 0u);
    EXPECT_EQ(listener.texts().size(), 25u);
    EXPECT_EQ(listener.handles, 0);
    // The position names the timeline entry of the frame: a jump to it shows that frame again.
    const MediaPosition position = client->lastPosition();
    ASSERT_NE(position.second, 0u);
    listener.clear();
    client->machine().requestJumpToPosition(position, 0);
    ASSERT_TRUE(listener.waitForStops(1));
    const std::vector<LocalPlaybackListener::Video> again = listener.videos();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().hash, videoLines.back().hash);
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{10}));
}

TEST_F(LocalBackupTest, AWholeSessionLeavesTheContainersBytesAsTheyWere) {
    const std::string before = sha256Of(path);
    ASSERT_EQ(before.size(), 64u);
    openReady(path);
    const Interval whole(kBackupFirst, kBackupLast);
    client->requestRecordingCalendar();
    client->requestEventCalendar();
    client->requestTextInCalendar();
    client->requestTimeTable(whole, foundation::BitMask32(1));
    client->requestSectionList(whole, foundation::BitMask32(1));
    EventListRequest events;
    events.channelMask = foundation::BitMask32(1);
    events.eventMask = 63;
    events.maxItemCount = 5;
    client->requestEventList(events);
    client->requestEventListContinue(5, true);
    client->requestTextInList(Interval(), {"LINE"}, false, 5);
    client->requestTextInListContinue(5, false);
    jumpAndPlay(whole);
    const MediaPosition position = client->lastPosition();
    client->machine().requestJumpToPosition(position, 0);
    ASSERT_TRUE(listener.waitForStops(3));
    client->close();
    ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, 0), nullptr);
    EXPECT_EQ(sha256Of(path), before);
}

}  // namespace
}  // namespace network::testing
