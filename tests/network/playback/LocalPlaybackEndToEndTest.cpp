// The local playback client on storages the engine recorded itself (build/fixtures/strg-*),
// each compared with its manifest.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "foundation/Date.h"
#include "network/protocol/playback/PlaybackStateMachine.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroup.h"
#include "tests/network/playback/LocalPlaybackSupport.h"
#include "tests/support/ShellRun.h"
#include "tests/support/SpecialFiles.h"
#include "tools/strgimage/ByteOrderFlip.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

// The recording covers ten seconds, 12:00:00 to 12:00:09. The time-table test wants the first
// slice to begin and the last to end exactly on these two times, so they have to change together
// with the recorded fixture.
const DateTime kBackupFirst(2026, 12, 14, 12, 0, 0);
const DateTime kBackupLast(2026, 12, 14, 12, 0, 9);
// The backup's one recording section, as its time table names it.
constexpr std::uint32_t kBackupSection = 1;

using support::testing::sha256Of;

// Tests here run on a scratch copy of the backup, so they may overwrite or damage it without
// touching the fixture. What the client delivers is judged against the manifest, while the
// listener collects frames and stops and the control collects posted messages.
class LocalBackupTest : public LocalPlaybackFixture {
protected:
    void SetUp() override {
        LocalPlaybackFixture::SetUp();
        manifest = readManifest(fixturePath("strg-backup.manifest"));
        // An empty manifest would let the frame-by-frame loops pass without comparing anything. A
        // fatal failure in SetUp also keeps the test body from running, so no test starts with an
        // empty path.
        ASSERT_FALSE(manifest.frames.empty());
        videoLines = videoFramesOf(manifest);
        path = scratch.copy(fixturePath("strg-backup.strg"), "backup.strg");
    }

    // Jumps to the interval's first frame, then plays on; waits for both stops.
    void jumpAndPlay(const Interval& interval) {
        // The jump carries the section and sets the place; the play that follows names no section
        // and goes on from there. The waits count stops from the listener's last clear, so a test
        // that already has stops must call listener.clear() before this helper.
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, interval, 1, PlayRequest::kForward, kBackupSection));
        // A failed assertion in a helper leaves the helper alone and the test goes on, so callers
        // still compare stop codes or frame counts themselves.
        ASSERT_TRUE(listener.waitForStops(1));
        client->machine().requestPlay(requestOf(PlayRequest::kPlay, interval, 1));
        ASSERT_TRUE(listener.waitForStops(2));
    }

    LocalScratch scratch;
    strgworkload::Manifest manifest;
    // The manifest's video frames, in the order a forward play is compared with index by index.
    std::vector<strgworkload::ManifestFrame> videoLines;
    std::string path;
};

// Opening alone makes the client announce itself: the two messages must come in this order with
// nothing else beside them, and the counts come from the storage's description.
TEST_F(LocalBackupTest, OpenPostsConnectedThenSystemInfoWithTheDescriptionsCounts) {
    ASSERT_EQ(client->open(path, 0, "", ""), 0);
    const platform::UiMessage* info = control.pumpUntil(kPlaybackSystemInfo, 0);
    ASSERT_NE(info, nullptr);
    std::vector<std::uint32_t> ids;
    // Walking the whole recorder, instead of looking up the two expected kinds, is what would
    // reveal an extra message or a swapped order.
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
    // An open leaves the machine short of being ready. It stays in kStorageUnknown until a storage
    // change is answered, which the end of this test shows taking it to kInitial.
    EXPECT_EQ(stateId(), PlaybackStateMachine::kStorageUnknown);

    client->requestStorageList();
    const auto* storages = awaitPayload<RemoteStorageList>(kPlaybackStorageList);
    ASSERT_NE(storages, nullptr);
    EXPECT_EQ(storages->items.size(), 1u);
    client->changeStorage("anything");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0), nullptr);
    EXPECT_EQ(stateId(), PlaybackStateMachine::kInitial);
}

// The calendars, the time table and the section list are separate views of one recording, so they
// have to agree: one recorded day, one day with text, no event day, and a section number that the
// slices share.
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
    // A storage without events still gets its calendar message, with an empty set as payload
    // instead of a null one.
    EXPECT_TRUE(eventDays->empty());

    // The request covers the full day although ten seconds are recorded. The slices come back with
    // the recorded bounds, 12:00:00 and 12:00:09, while playbackInterval() keeps the day as it was
    // asked for.
    const Interval whole(DateTime(2026, 12, 14, 0, 0, 0), DateTime(2026, 12, 14, 23, 59, 59));
    client->requestTimeTable(whole, foundation::BitMask32(1));
    const auto* slices = awaitPayload<std::vector<TimeSlice>>(kPlaybackTimeTable);
    ASSERT_NE(slices, nullptr);
    ASSERT_FALSE(slices->empty());
    EXPECT_TRUE(slices->front().interval.from().equals(kBackupFirst));
    EXPECT_TRUE(slices->back().interval.to().equals(kBackupLast));
    EXPECT_TRUE(client->playbackInterval().equals(whole));

    // The section list goes to the listener and not through the message queue, so no pump stands
    // between this request and its checks.
    client->requestSectionList(whole, foundation::BitMask32(1));
    EXPECT_EQ(listener.sectionLists, 1);  // on this thread, at once
    EXPECT_EQ(listener.sectionHandle, 0);
    ASSERT_EQ(listener.sections.size(), 1u);
    EXPECT_EQ(listener.sections.front(), slices->front().sectionId);
}

// The 25 lines in pages of 10 give 10, 10 and 5 items, and hasPrevious and hasNext must mark the
// first and the last page correctly.
TEST_F(LocalBackupTest, TextInPagesMatchTheManifestLatestFirstInEitherCase) {
    openReady(path);
    const std::vector<strgworkload::ManifestTextIn>& lines = manifest.textIns;
    ASSERT_EQ(lines.size(), 25u);
    // The third argument asks for matching case. The manifest's lines are written in capitals, so
    // the lower-case word finds nothing here and finds them once the flag is false.
    client->requestTextInList(Interval(), {"line"}, true, 10);
    const auto* none = awaitPayload<TextInList>(kPlaybackTextInList);
    ASSERT_NE(none, nullptr);
    // A search without a hit is answered by an empty page. That message counts as the first of its
    // kind, which shifts the numbers awaited below.
    EXPECT_TRUE(none->items.empty());

    client->requestTextInList(Interval(), {"line"}, false, 10);
    // The last argument counts page messages since the test began: the empty page was 1, this one
    // is 2, the two continuations are 3 and 4, and the full search is 5.
    const auto* first = awaitPayload<TextInList>(kPlaybackTextInList, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->items.size(), 10u);
    EXPECT_FALSE(first->hasPrevious);
    EXPECT_TRUE(first->hasNext);
    // Latest first; lines of one second keep the storage's order.
    std::vector<strgworkload::ManifestTextIn> latestFirst = lines;
    // The sort has to be stable. Several lines may share a second, and an unstable sort could swap
    // them and break the comparison by index below.
    std::stable_sort(latestFirst.begin(), latestFirst.end(),
                     [](const strgworkload::ManifestTextIn& a, const strgworkload::ManifestTextIn& b) {
                         return a.time.greaterThan(b.time);
                     });
    for (std::size_t i = 0; i < first->items.size(); ++i) {
        EXPECT_EQ(std::string(first->items[i].text.data()), latestFirst[i].text);
        EXPECT_TRUE(first->items[i].time.equals(latestFirst[i].time));
    }

    // Two continuations are sent in a row and the test awaits the second one's page: after 10 + 10
    // items, 5 of the 25 remain, with a previous page and no next one.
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
    // Multisets keep duplicates, so a line delivered twice, or missing while another is repeated,
    // makes the two differ. The limit of 100 exceeds 25, so one page holds the whole result.
    std::multiset<std::string> found;
    std::multiset<std::string> expected;
    for (const TextInListItem& item : all->items) {
        found.insert(item.text.data());
    }
    for (const strgworkload::ManifestTextIn& line : lines) {
        expected.insert(line.text);
    }
    EXPECT_EQ(found, expected);
}

// The channel mask has every bit set, so the empty page cannot come from a camera left out. The
// client must answer with an empty page and not stay silent.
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

// Forward play is held against the manifest frame by frame, by hash, size and time, and then the
// position left by the last frame is used to find that frame again.
TEST_F(LocalBackupTest, ForwardPlayDeliversEveryFrameOnceInOrderByteForByte) {
    openReady(path);
    jumpAndPlay(Interval(kBackupFirst, kBackupLast));
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    const std::vector<int> stops = listener.stopCodes();
    // The stop code tells why playback stopped. The tests here meet 1 for a user stop, 2 for
    // nothing found, 4 after a jump to a time and 10 when a request has run out.
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], 4);   // the time jump's frames are sent
    EXPECT_EQ(stops[1], 10);  // the play ran to its end
    // The sizes must match before the loop, which uses one index for both vectors. This is also
    // what catches a frame that is repeated or dropped.
    ASSERT_EQ(videos.size(), videoLines.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].hash, videoLines[i].hash) << "frame " << i;
        EXPECT_EQ(videos[i].size, videoLines[i].size) << "frame " << i;
        EXPECT_EQ(videos[i].time, timeText(videoLines[i].time)) << "frame " << i;
        // Channels count from zero while requests take a bit mask, so the mask 1 in the play
        // requests is channel 0 here.
        EXPECT_EQ(videos[i].channel, 0);
        EXPECT_EQ(videos[i].width, 352);
    }
    EXPECT_GT(listener.audio, 0u);
    EXPECT_EQ(listener.texts().size(), 25u);
    EXPECT_EQ(listener.handles, 0);
    // The position names the timeline entry of the frame: a jump to it shows that frame again.
    const MediaPosition position = client->lastPosition();
    ASSERT_NE(position.second, 0u);
    // Clearing starts the stop count again from zero, so the next wait is for the first stop after
    // it.
    listener.clear();
    client->machine().requestJumpToPosition(position, 0);
    ASSERT_TRUE(listener.waitForStops(1));
    const std::vector<LocalPlaybackListener::Video> again = listener.videos();
    // A jump to a position may deliver more than the frame it names, so the comparison takes the
    // last frame received. It ends with code 10, unlike the jump to a time, which ends with 4.
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().hash, videoLines.back().hash);
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{10}));
}

// The backup as a recorder of the other byte order writes it: every header the client hands
// on reads the same, and the payloads are the same bytes.
TEST_F(LocalBackupTest, TheBackupTurnedBigEndianPlaysWithTheSameHeadersAndPayloads) {
    // The whole container is read into memory, turned in place and written back over the scratch
    // copy before the client opens it.
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A failed read would leave the vector empty. The size check stops the test there, before
    // bytes 60 to 63 are indexed.
    ASSERT_GT(bytes.size(), 4096u);
    strgimage::flipByteOrder(bytes);
    // The superblock's byte-order word (offset 60) now says big-endian.
    ASSERT_EQ(bytes[60] | bytes[61] | bytes[62] | bytes[63], 0);
    {
        // The inner scope closes the stream, and so flushes it, before the client opens the same
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    openReady(path);
    jumpAndPlay(Interval(kBackupFirst, kBackupLast));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, 10}));
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    ASSERT_EQ(videos.size(), videoLines.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        // Identity, key flag, time and width are read from headers, so a field left in the wrong
        // byte order would show here even when the payload hash is right.
        EXPECT_EQ(videos[i].id, videoLines[i].id) << "frame " << i;
        // The manifest numbers frames within their group from 0, so index 0 marks the key frame
        // and a higher index a frame that depends on it.
        EXPECT_EQ(videos[i].key, videoLines[i].frameIndex == 0) << "frame " << i;
        EXPECT_EQ(videos[i].hash, videoLines[i].hash) << "frame " << i;
        EXPECT_EQ(videos[i].size, videoLines[i].size) << "frame " << i;
        EXPECT_EQ(videos[i].time, timeText(videoLines[i].time)) << "frame " << i;
        EXPECT_EQ(videos[i].channel, 0);
        EXPECT_EQ(videos[i].width, 352);
    }
    EXPECT_GT(listener.audio, 0u);
    EXPECT_EQ(listener.texts().size(), 25u);
}

// Every kind of request is run between two hashes of the container, so a write made by any of
// them, or by the close, would change the second hash.
TEST_F(LocalBackupTest, AWholeSessionLeavesTheContainersBytesAsTheyWere) {
    const std::string before = sha256Of(path);
    // SHA-256 in hexadecimal has 64 characters. Without this check, two failed hashes could
    // compare equal and the test would prove nothing.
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
    // The answers to these requests are not read, since the test looks for effects on the file and
    // not for their content.
    client->requestEventListContinue(5, true);
    client->requestTextInList(Interval(), {"LINE"}, false, 5);
    client->requestTextInListContinue(5, false);
    jumpAndPlay(whole);
    const MediaPosition position = client->lastPosition();
    client->machine().requestJumpToPosition(position, 0);
    // Three stops are due: the jump and the play inside jumpAndPlay, and the jump to the position.
    ASSERT_TRUE(listener.waitForStops(3));
    client->close();
    // The second hash is taken after the disconnection has arrived, so anything written while
    // closing is covered as well.
    ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, 0), nullptr);
    EXPECT_EQ(sha256Of(path), before);
}

// The repository of a container, as a .strgx document names it.
std::string repositoryOf(const std::string& container) {
    // The container is opened read-only, so asking for its repository does not alter the file. If
    // the open fails the result is an empty string, and a group document built from it has an
    // empty RepositoryID.
    storage::FileStorage storage;
    if (!storage.open(container, storage::StorageAccess::ReadOnly, 0)) {
        return {};
    }
    const std::string text = storage.repositoryId().text();
    storage.close(false);
    return text;
}

// The JSON is joined by hand without escaping, so names must hold no quotes or backslashes.
// Members {"a.strg", "b.strg"} become "StorageFiles":["a.strg","b.strg"]. The tests pass bare file
// names, for members lying beside the document.
std::string writeGroupDocument(const LocalScratch& scratch, const std::string& name,
                               const std::string& repository, const std::vector<std::string>& members) {
    std::string text = "{\"Magic\":\"StorageGroupFile\",\"Version\":\"1\",\"RepositoryID\":\"" + repository +
                       "\",\"LastStorageID\":\"\",\"LastRecordingSectionID\":\"1\",\"StorageFiles\":[";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += (i == 0 ? "\"" : ",\"") + members[i] + "\"";
    }
    text += "]}";
    const std::string path = scratch.file(name);
    // The stream is a temporary that ends with this statement, so the document is flushed and
    // closed before its path is handed back.
    std::ofstream(path) << text;
    return path;
}

TEST_F(LocalBackupTest, WithoutAStoragePlayStopsNotFoundAndOnlyTheStorageListAnswers) {
    // The machine as a connection leaves it, with no storage behind the client.
    client->machine().connected();
    // Both calls do by hand what an open and a storage change lead to, so the play request gets
    // past the machine and it is the client that finds no storage.
    client->machine().storageChanged();
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, Interval(kBackupFirst, kBackupLast), 1));
    ASSERT_TRUE(listener.waitForStops(1));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{2}));
    // A play refused for want of a storage must not leave an interrupt request on the player.
    EXPECT_FALSE(client->player().isInterruptRequested());
    client->requestRecordingCalendar();
    client->requestTimeTable(Interval(kBackupFirst, kBackupLast), foundation::BitMask32(1));
    client->requestTextInList(Interval(), {"LINE"}, false, 10);
    client->requestSectionList(Interval(kBackupFirst, kBackupLast), foundation::BitMask32(1));
    // Asked for last, the storage list serves as a marker: when it arrives as the sole message,
    // the calendar, time table and text-in requests before it have stayed silent.
    client->requestStorageList();
    ASSERT_NE(control.pumpUntil(kPlaybackStorageList, 0), nullptr);
    std::vector<std::uint32_t> ids;
    for (const platform::UiMessage& message : control.recorder.messages) {
        ids.push_back(message.id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{kPlaybackStorageList}));
    EXPECT_EQ(listener.sectionLists, 0);
    EXPECT_EQ(listener.videos().size(), 0u);
}

TEST_F(LocalBackupTest, FailedOpensAnswerMinusOneAndPostNothing) {
    // A damaged superblock.
    const std::string damaged = scratch.copy(path, "damaged.strg");
    {
        // Opening for both reading and writing does not truncate, so the zeros replace the first
        // 512 bytes and the rest of the container stays in place.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    EXPECT_EQ(client->open(damaged, 0, "", ""), -1);
    EXPECT_FALSE(client->isOpen());

    // A raw path naming a drive that is no recorder disk: no disk storage is made.
    storage::DiskStorage::setDriveList(std::vector<std::string>{path});
    // The drive list holds one entry, and that is an ordinary container. PHYSICALDRIVE0 therefore
    // leads to something that is no recorder disk, and PHYSICALDRIVE3 lies beyond the list.
    EXPECT_EQ(client->open("\\\\.\\PHYSICALDRIVE0", 0, "", ""), -1);
    EXPECT_EQ(client->diskStorage(), nullptr);
    EXPECT_EQ(client->open("\\\\.\\PHYSICALDRIVE3", 0, "", ""), -1);
    // The drive list is static and outlives the test, so the override is taken back before
    // anything else is opened.
    storage::DiskStorage::setDriveList(std::nullopt);

    // A storage-group file whose members are all missing.
    const std::string group =
        writeGroupDocument(scratch, "gone.strgx", repositoryOf(path), {"missing-1.strg", "missing-2.strg"});
    // The document itself is well formed and carries the right repository, which leaves the
    // missing members as the reason for failing.
    EXPECT_EQ(client->open(group, 0, "", ""), -1);
    EXPECT_EQ(client->open(scratch.file("no-such.strgx"), 0, "", ""), -1);
    EXPECT_EQ(client->open(scratch.file("no-such.strg"), 0, "", ""), -1);

    EXPECT_TRUE(control.messagesOf(kPlaybackConnected).empty());
    EXPECT_TRUE(control.messagesOf(kPlaybackSystemInfo).empty());
    EXPECT_TRUE(control.recorder.messages.empty());
    // A good open afterwards works as the first would.
    openReady(path);
}

// Each failed open says what the path names, so that the operator can be told which file and
// why: every special file (as itself and through a link with a storage's name), nothing of that
// name, a file the user may not read, a damaged storage, a group whose members are gone, a drive
// that is no recorder's. None of them waits; a good open afterwards says nothing failed.
TEST_F(LocalBackupTest, EachFailedOpenSaysWhatThePathNames) {
    // The special files get a folder of their own inside the scratch area, apart from the
    // containers copied next to it.
    const std::filesystem::path specials = scratch.file("specials");
    std::filesystem::create_directory(specials);
    std::vector<foundation::testing::SpecialFile> files = foundation::testing::makeSpecialFiles(specials);
    for (auto& linked : foundation::testing::linkSpecialFiles(files, specials, ".strg"))
        files.push_back(std::move(linked));
    const std::map<std::string, LocalOpenFailure> byKind = {{"a FIFO", LocalOpenFailure::fifo},
                                                            {"a folder", LocalOpenFailure::folder},
                                                            {"a socket", LocalOpenFailure::socket},
                                                            {"a character device", LocalOpenFailure::device}};
    struct Case {
        std::string what, path;
        LocalOpenFailure expected;
    };
    std::vector<Case> cases;
    // named is the kind of file finally reached, so a link is expected to fail as its target does,
    // while what describes the case in the trace. at() throws for a kind without an entry, so a
    // new one cannot slip through unchecked.
    for (const auto& file : files)
        cases.push_back({file.what, file.path.string(), byKind.at(file.named)});

    const std::string damaged = scratch.copy(path, "damaged.strg");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    cases.push_back({"damaged superblock", damaged, LocalOpenFailure::notStorage});
    cases.push_back({"missing container", scratch.file("no-such.strg"), LocalOpenFailure::missing});
    cases.push_back({"missing group file", scratch.file("no-such.strgx"), LocalOpenFailure::missing});
    // Here a regular file stands where a folder is needed. The system reports that differently
    // from a missing name, yet the client must call both missing.
    cases.push_back({"through a file", path + "/inside.strg", LocalOpenFailure::missing});
    cases.push_back({"group of missing members",
                     writeGroupDocument(scratch, "gone.strgx", repositoryOf(path), {"missing-1.strg"}),
                     LocalOpenFailure::notStorage});
    storage::DiskStorage::setDriveList(std::vector<std::string>{path});
    cases.push_back(
        {"drive that is no recorder disk", "\\\\.\\PHYSICALDRIVE0", LocalOpenFailure::notRecorderDisk});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.path);
        // openFailure() describes the latest open, so it is read directly after each one, before
        // the next case replaces it.
        EXPECT_EQ(client->open(c.path, 0, "", ""), -1);
        EXPECT_EQ(client->openFailure(), c.expected);
    }
    storage::DiskStorage::setDriveList(std::nullopt);

    // A file its mode forbids reading. Root reads it anyway, so root asks as another user: the
    // file-system user is the calling thread's own, and going back to 0 restores its rights.
    const std::string locked = scratch.copy(path, "locked.strg");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    {
        const bool root = ::geteuid() == 0;
        // Leaving file-system user 0 also takes away the capabilities that let root ignore mode
        // bits, so the open is really denied. Without root the mode alone does it.
        if (root)
            ::setfsuid(65534);
        // Both results are kept in locals and checked after the user is restored, so the reporting
        // and the rest of the test run with normal rights.
        const int opened = client->open(locked, 0, "", "");
        const LocalOpenFailure why = client->openFailure();
        if (root)
            ::setfsuid(0);
        EXPECT_EQ(opened, -1);
        EXPECT_EQ(why, LocalOpenFailure::denied);
    }

    EXPECT_TRUE(control.recorder.messages.empty());
    openReady(path);
    // unknown is also the value for no failure: a good open wipes the reason left by the one
    // before.
    EXPECT_EQ(client->openFailure(), LocalOpenFailure::unknown);
}

TEST_F(LocalBackupTest, AStorageGroupFilePlaysItsMembersAndGivesTheNextContainerANewGroup) {
    const std::string member = scratch.copy(path, "member.strg");
    const std::string before = sha256Of(member);
    // The name ends in .strgx.old, so this also shows that a group document is recognised when
    // .strgx is not the last extension.
    const std::string group =
        writeGroupDocument(scratch, "backup.strgx.old", repositoryOf(member), {"member.strg"});
    openReady(group);
    // With a group document the group itself is the current storage. With a single container it is
    // the file storage, as the end of this test checks.
    EXPECT_EQ(client->currentStorage(), client->group());
    jumpAndPlay(Interval(kBackupFirst, kBackupLast));
    const std::vector<LocalPlaybackListener::Video> videos = listener.videos();
    ASSERT_EQ(videos.size(), videoLines.size());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        EXPECT_EQ(videos[i].hash, videoLines[i].hash) << "frame " << i;
    }
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{4, 10}));
    client->close();
    ASSERT_NE(control.pumpUntil(kPlaybackDisconnected, 0), nullptr);
    EXPECT_EQ(client->group(), nullptr);
    EXPECT_EQ(sha256Of(member), before);

    // Single containers share one file storage and one group until a .strgx replaces it.
    openReady(path);
    // The pointers are kept to compare identity after the next open: closing a single container
    // keeps its group and file storage for reuse, whereas closing the group document above left
    // group() null.
    storage::StorageGroup* first = client->group();
    storage::FileStorage* file = client->fileStorage();
    ASSERT_NE(first, nullptr);
    client->close();
    openReady(member);
    EXPECT_EQ(client->group(), first);
    EXPECT_EQ(client->fileStorage(), file);
    EXPECT_EQ(client->currentStorage(), static_cast<storage::Storage*>(file));
}

TEST_F(LocalBackupTest, OpenWhileOpenReleasesTheOldStorageWithoutADisconnection) {
    openReady(path);
    // The delay slows the delivery of frames, so that the play is still under way when the second
    // open arrives.
    listener.videoDelayMilliseconds = 2;
    client->machine().requestPlay(requestOf(PlayRequest::kJump, Interval(kBackupFirst, kBackupLast), 1,
                                            PlayRequest::kForward, kBackupSection));
    ASSERT_TRUE(listener.waitForStops(1));
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, Interval(kBackupFirst, kBackupLast), 1));
    ASSERT_TRUE(listener.waitForVideo(5));
    const std::string other = scratch.copy(path, "other.strg");
    ASSERT_EQ(client->open(other, 0, "", ""), 0);
    // Two connections are awaited, since the first open already posted one. The longer limit
    // leaves time for the slowed play to be brought to an end.
    ASSERT_NE(control.pumpUntil(kPlaybackConnected, 0, std::chrono::seconds(20), 2), nullptr);
    // Replacing a storage by one that opens well is no disconnection for the user. One is posted
    // when the new storage fails, as the last test in this file shows.
    EXPECT_TRUE(control.messagesOf(kPlaybackDisconnected).empty());
    EXPECT_EQ(stateId(), PlaybackStateMachine::kStorageUnknown);
    listener.videoDelayMilliseconds = 0;
    // The new open has put the machine back to kStorageUnknown, so the storage must be changed
    // again before playing.
    client->changeStorage("");
    ASSERT_NE(control.pumpUntil(kPlaybackStorageChanged, 0, std::chrono::seconds(20), 2), nullptr);
    // Frames and stops of the interrupted play are dropped, because jumpAndPlay waits for stops
    // counted from zero and the frame count below must be the new play's alone.
    listener.clear();
    jumpAndPlay(Interval(kBackupFirst, kBackupLast));
    EXPECT_EQ(listener.videos().size(), videoLines.size());
}

TEST_F(LocalBackupTest, CloseWhilePlayingWithASlowListenerReturnsAndPostsTheDisconnection) {
    openReady(path);
    // At 20 milliseconds a frame the close meets a busy player after three frames. It must return
    // even though the listener is still slow.
    listener.videoDelayMilliseconds = 20;
    client->machine().requestPlay(requestOf(PlayRequest::kJump, Interval(kBackupFirst, kBackupLast), 1,
                                            PlayRequest::kForward, kBackupSection));
    ASSERT_TRUE(listener.waitForStops(1));
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, Interval(kBackupFirst, kBackupLast), 1));
    ASSERT_TRUE(listener.waitForVideo(3));
    client->close();
    const platform::UiMessage* closed = control.pumpUntil(kPlaybackDisconnected, 0);
    ASSERT_NE(closed, nullptr);
    // A close at the user's request carries 301, the same value that the storage dropped by a
    // failed open reports.
    EXPECT_EQ(closed->lParam, 301);
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(stateId(), PlaybackStateMachine::kDisconnected);
    // Fewer frames than the manifest lists means that the close cut the play short and did not
    // wait for it to run out.
    EXPECT_LT(listener.videos().size(), videoLines.size());
    // A play now has no storage.
    listener.videoDelayMilliseconds = 0;
    // The client is called directly here, because the machine is already disconnected.
    client->play(requestOf(PlayRequest::kPlay, Interval(kBackupFirst, kBackupLast), 1));
    EXPECT_FALSE(client->player().isInterruptRequested());
}

TEST_F(LocalBackupTest, StepsBackwardPlayAndJumpsToATextInLineAndAPosition) {
    openReady(path);
    const Interval whole(kBackupFirst, kBackupLast);
    jumpAndPlay(whole);
    listener.clear();
    // One step back from the end: one frame, its group gathered from the key frame.
    client->machine().requestPlay(requestOf(PlayRequest::kStep, whole, 1, PlayRequest::kBackward));
    ASSERT_TRUE(listener.waitForStops(1));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{10}));
    ASSERT_FALSE(listener.videos().empty());
    EXPECT_TRUE(listener.videos().front().key);

    // Backward play at speed 4 shows key frames only, latest first.
    listener.clear();
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, whole, 1, PlayRequest::kBackward, 4));
    ASSERT_TRUE(listener.waitForStops(1));
    const std::vector<LocalPlaybackListener::Video> back = listener.videos();
    // With fewer than two frames the check of their order would compare nothing.
    ASSERT_GE(back.size(), 2u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_TRUE(back[i].key) << i;
        if (i > 0) {
            // Times are compared as text. They are written year first with leading zeros, so
            // alphabetical order is time order. Equal times are allowed, as two key frames may
            // fall in one second.
            EXPECT_LE(back[i].time, back[i - 1].time) << i;
        }
    }

    // A text-in item's source word is its section: jumping to its media ID there shows the
    // frame the line was recorded beside.
    client->requestTextInList(Interval(), {"LINE 12 "}, true, 10);
    const auto* page = awaitPayload<TextInList>(kPlaybackTextInList);
    ASSERT_NE(page, nullptr);
    // The blank after 12 in the search ends the number, so a longer number beginning with 12 would
    // not match and one line is left.
    ASSERT_EQ(page->items.size(), 1u);
    const TextInListItem line = page->items.front();
    EXPECT_EQ(line.source, kBackupSection);
    listener.clear();
    client->machine().requestJumpToMediaId(line.source, line.mediaId, foundation::BitMask32(1));
    ASSERT_TRUE(listener.waitForStops(1));
    EXPECT_EQ(listener.stopCodes(), (std::vector<int>{10}));
    const std::vector<LocalPlaybackListener::Video> shown = listener.videos();
    ASSERT_FALSE(shown.empty());
    // Frames needed to build the picture may come first, so the last one delivered is the frame
    // that was sought.
    EXPECT_EQ(shown.back().time, timeText(line.time));
}

TEST_F(LocalBackupTest, APauseFlagLeftByAPauseMakesTheNextIntervalEndAUserStop) {
    openReady(path);
    const Interval whole(kBackupFirst, kBackupLast);
    // Slowing the frames keeps the play busy until the pause arrives; otherwise it could run to
    // its end first and stop with 10.
    listener.videoDelayMilliseconds = 5;
    client->machine().requestPlay(
        requestOf(PlayRequest::kJump, whole, 1, PlayRequest::kForward, kBackupSection));
    ASSERT_TRUE(listener.waitForStops(1));
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, whole, 1));
    ASSERT_TRUE(listener.waitForVideo(3));
    // A pause message interrupts the busy player at once; its flag stays set.
    client->play(requestOf(7, whole, 1));
    ASSERT_TRUE(listener.waitForStops(2));
    EXPECT_EQ(listener.stopCodes().back(), 1);
    listener.videoDelayMilliseconds = 0;
    // A play whose interval ends before the recording does: refused at the end, as a user stop.
    const Interval part(kBackupFirst, DateTime(2026, 12, 14, 12, 0, 5));
    // This interval ends at 12:00:05, four seconds before the recording does. The flag left by the
    // pause turns its end into code 1, where a play that runs to the recording's end gives 10.
    client->machine().requestPlay(requestOf(PlayRequest::kPlay, part, 1));
    ASSERT_TRUE(listener.waitForStops(3));
    EXPECT_EQ(listener.stopCodes().back(), 1);
    // The listener was not cleared, so the frames of the jump and of the paused play are checked
    // too. They pass because the pause came early in the recording.
    for (const LocalPlaybackListener::Video& video : listener.videos()) {
        EXPECT_LE(video.time, std::string("2026/12/14 12:00:05"));
    }
}

TEST_F(LocalBackupTest, AChannelChangeWithNothingShownYetLeavesTheMachineStopped) {
    openReady(path);
    // A step on a camera the backup never recorded: nothing shown, stopped.
    client->machine().requestPlay(requestOf(PlayRequest::kStep, Interval(kBackupFirst, kBackupLast), 0x2));
    ASSERT_TRUE(listener.waitForStops(1));
    ASSERT_EQ(stateId(), PlaybackStateMachine::kStopped);
    // Changing channels normally concerns the frame on show. With none shown there is nothing to
    // show anew, and the machine must not be left waiting for a stop that never comes.
    client->machine().changeChannels(foundation::BitMask32(0x1));
    EXPECT_EQ(stateId(), PlaybackStateMachine::kStopped);
    // Requests still run.
    client->machine().requestPlay(requestOf(PlayRequest::kJump, Interval(kBackupFirst, kBackupLast), 1,
                                            PlayRequest::kForward, kBackupSection));
    ASSERT_TRUE(listener.waitForStops(2));
    // Code 4 for the jump shows that the machine still takes requests after the channel change.
    EXPECT_EQ(listener.stopCodes().back(), 4);
}

}  // namespace
}  // namespace network::testing

namespace network::testing {
namespace {

// Opening drops what is open first. When the new storage then fails, the one dropped ends as a
// close ends it: one disconnection for the user's request, the machine disconnected.
TEST_F(LocalBackupTest, AFailedOpenReportsTheEndOfTheStorageItDropped) {
    // A storage has to be open first, since the disconnection reported below belongs to this one
    // and not to the path that fails.
    openReady(path);
    EXPECT_EQ(client->open(scratch.file("no-such.strg"), 0, "", ""), -1);
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(stateId(), PlaybackStateMachine::kDisconnected);
    const auto ended = control.messagesOf(kPlaybackDisconnected);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front()->wParam, 0);
    EXPECT_EQ(ended.front()->lParam, 301);
    // With nothing open, a failed open says nothing.
    EXPECT_EQ(client->open(scratch.file("no-such.strg"), 0, "", ""), -1);
    // The count stays at 1, because the second failed open found nothing to drop and so had no end
    // to report.
    EXPECT_EQ(control.messagesOf(kPlaybackDisconnected).size(), 1u);
}

}  // namespace
}  // namespace network::testing
