// Local storages through the control (port 0) with the real local client, decoders and an
// offscreen screen: a backup container, a storage group played across its members and a
// recorder disk through the drive-list override, each against strgtool's manifest; and the
// local storage listing. Every storage is a copy in a folder of the test's, and nothing a
// listing or a session looks at changes (sha256sum).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/DataObjects.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/LocalOpenFailure.h"
#include "screen/Screen.h"
#include "storage/DiskStorage.h"
#include "storage/pager/TrackListItem.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/SharedProcessServices.h"
#include "tests/support/LineLog.h"
#include "tests/support/ShellRun.h"
#include "tests/support/StorageCopies.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

namespace fs = std::filesystem;

const fs::path kFixtures = TORVO_FIXTURES_DIR;

std::string fixture(std::string_view name) {
    return (kFixtures / name).string();
}

using support::testing::copyFixture;
using support::testing::copyStorageGroup;
using support::testing::folderDigests;
using support::testing::sha256Of;

// The days of a manifest's frames ("video\t<camera>\t<id>\t<date> <time>\t...").
std::set<std::string> manifestDays(const std::string& path, std::size_t* textIns = nullptr) {
    std::ifstream in(path);
    std::set<std::string> days;
    std::size_t texts = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, camera, id, date;
        fields >> kind >> camera >> id >> date;
        if (kind == "video")
            days.insert(date);
        texts += kind == "text-in" ? 1 : 0;
    }
    if (textIns != nullptr)
        *textIns = texts;
    return days;
}

// The second of the day of the manifest's last frame of camera 0.
int lastSecondOf(const std::string& path) {
    std::ifstream in(path);
    int latest = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, camera, id, date, time;
        fields >> kind >> camera >> id >> date >> time;
        int h = 0, m = 0, sec = 0;
        if (kind == "video" && camera == "0" && std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &sec) == 3)
            latest = std::max(latest, h * 3600 + m * 60 + sec);
    }
    return latest;
}

std::string dayText(OleDate date) {
    const foundation::DateTime day = dateTimeOf(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.getYear(), day.getMonth(), day.getDay());
    return text;
}

// What the tiles' decoders made of the frames: the pictures they answered, and the latest
// picture's time as seconds of the day.
struct DecodedPictures {
    std::atomic<int> pictures{0};
    std::atomic<int> latestSecondOfDay{-1};
};

// The real decoder the frame's codec codes choose, watched: every picture it answers is counted.
class CountedDecoder final : public codec::IVideoDecoder {
public:
    CountedDecoder(std::unique_ptr<codec::IVideoDecoder> real, DecodedPictures& decoded)
        : _real(std::move(real)), _decoded(decoded) {}
    void init() override { _real->init(); }
    void cleanup() override { _real->cleanup(); }
    bool decodeVideo(const codec::MediaFrame& frame, bool keepOnKeyFrame, codec::VideoPlanes& planes,
                     std::span<std::uint8_t> buffer) override {
        if (!_real->decodeVideo(frame, keepOnKeyFrame, planes, buffer))
            return false;
        _decoded.pictures.fetch_add(1);
        const foundation::DateTime time = frame.dateTime();
        const int second = time.getHour() * 3600 + time.getMinute() * 60 + time.getSecond();
        _decoded.latestSecondOfDay.store(std::max(second, _decoded.latestSecondOfDay.load()));
        return true;
    }
    bool verify(const codec::MediaFrame& frame, std::span<std::uint8_t> buffer) override {
        return _real->verify(frame, buffer);
    }

private:
    std::unique_ptr<codec::IVideoDecoder> _real;
    DecodedPictures& _decoded;
};

class CountingAdapter final : public codec::CodecAdapter {
public:
    explicit CountingAdapter(DecodedPictures& decoded) : _decoded(decoded) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo& info) override {
        auto real = codec::CodecAdapter::createVideoDecoder(info);
        return real ? std::make_unique<CountedDecoder>(std::move(real), _decoded) : nullptr;
    }

private:
    DecodedPictures& _decoded;
};

class LocalEvents final : public IVelmoraEvents, public testsupport::LineLog {
public:
    Variant dates, textIns, sections;

    void PlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t mask) override {
        add("PlaybackConnected " + std::to_string(mask));
    }
    void PlaybackDisconnected(std::string_view, std::string_view address, std::string_view, std::uint32_t,
                              std::int32_t reason, std::int32_t error) override {
        add("PlaybackDisconnected " + std::string(address) + " " + std::to_string(reason) +
            (error != 0 ? " why " + std::to_string(error) : std::string()));
    }
    void PlaybackSystemInfoReceived(std::string_view, std::string_view address, std::string_view,
                                    ComRemoteSystemInfo*) override {
        add("PlaybackSystemInfoReceived " + std::string(address));
    }
    void PlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                           const Variant& value) override {
        dates = value;
        add("RecordingCalendar");
    }
    void PlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                    const Variant& value) override {
        textIns = value;
        add("TextInList");
    }
    void PlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view, OleDate,
                                              OleDate, const Variant& value) override {
        sections = value;
        add("Sections");
    }
    void PlaybackStorageChanged() override { add("StorageChanged"); }
    void PlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) override {
        add("PlaybackPaused " + std::to_string(reason));
    }
    void PlaybackPlayStarted(std::string_view, std::string_view, std::string_view, std::int32_t type,
                             ImageStream* preview) override {
        add("PlaybackPlayStarted " + std::to_string(type) + (preview != nullptr ? " preview" : ""));
    }
};

// The media track's last page loses its first half, header included: its items reached the
// disk, the header that goes after them did not.
void tearLastMediaPage(const fs::path& disk) {
    std::uint64_t at = 0;
    std::uint32_t pageSize = 0;
    {
        storage::DiskStorage looking(disk.string());
        ASSERT_TRUE(looking.open(disk.string(), storage::StorageAccess::ReadOnly, 0));
        storage::TrackListItem media;
        ASSERT_TRUE(looking.superBlock().findTrack(storage::PageType::Media, media));
        pageSize = looking.pageSize();
        at = looking.storageOffset() + looking.superBlock().dataOffset() +
             std::uint64_t{media.lastPage() - 1} * pageSize;
        looking.close(false);
    }
    std::fstream file(disk, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    const std::string zeros(pageSize / 2, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(file.good());
}

// A clock whose sleeps return at once: its tick is the steady clock's plus every sleep it
// served, so a paced thread sees the time it asked for pass, and the hang guards of the waits
// still count real time.
class SkippingClock final : public foundation::IClock {
public:
    std::uint32_t tick() override { return _steady.tick() + _skipped.load(std::memory_order_acquire); }
    void sleep(std::uint32_t milliseconds) override {
        _skipped.fetch_add(milliseconds, std::memory_order_acq_rel);
    }

private:
    foundation::SteadyClock _steady;
    std::atomic<std::uint32_t> _skipped{0};
};

class LocalPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "control-local-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (t) {
            t->control->Cleanup();
            t.reset();
        }
        storage::DiskStorage::setDriveList(std::nullopt);
        fs::remove_all(folder);
    }

    VelmoraCtrl& start() {
        t = std::make_unique<testing::ControlUnderTest>([this](testing::FakeServices& s) {
            s.realClients = true;
            s.adapterFactory = [this] { return std::make_unique<CountingAdapter>(decoded); };
        });
        auto& c = *t->control;
        c.advise(&events);
        c.setMaxCameraCount(4);
        c.setLayout(vlmLayout1);
        EXPECT_TRUE(c.Init(2));
        return c;
    }
    bool waitFor(const std::string& line, std::size_t times = 1) {
        return t->control->pumpUntil([&] { return events.countPrefix(line) >= times; }, 120000);
    }

    // A local storage plays from where a jump to its first section put it; the play ends at the
    // end of the recording (pause reason 10).
    void playFromTheFirstSectionToTheEnd() {
        auto& c = *t->control;
        c.RequestRecordingSectionList(0, oleEver(), oleNever());
        ASSERT_TRUE(waitFor("Sections"));
        ASSERT_GE(events.sections.arrayPointer()->size(), 1u);
        const auto first = events.sections.arrayPointer()->at(0).integer().value_or(0);
        c.Play(0, vlmPlayTypeJump, oleEver(), oleNever(), vlmPlayDirectionForward,
               static_cast<std::int32_t>(first));
        ASSERT_TRUE(waitFor("PlaybackPaused"));
        c.Play(0, vlmPlayTypePlay, oleEver(), oleNever(), vlmPlayDirectionForward, 1);
        ASSERT_TRUE(waitFor("PlaybackPaused", 2));
        EXPECT_EQ(events.countPrefix("PlaybackPaused 10"), 1u) << ::testing::PrintToString(events.lines());
    }

    // Opens the path on the control, checks the calendar and a play of everything against the
    // manifest, and closes the session.
    void playThrough(const std::string& path, const std::string& manifest) {
        auto& c = start();
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "local", path, 0, "", "", 0, "", 0);
        c.ConnectPlayback();
        ASSERT_TRUE(waitFor("PlaybackConnected 1")) << ::testing::PrintToString(events.lines());
        c.RequestStorageChange("");
        ASSERT_TRUE(waitFor("StorageChanged"));

        c.RequestRecordingCalendar(0);
        ASSERT_TRUE(waitFor("RecordingCalendar"));
        std::set<std::string> days;
        for (const Variant& v : events.dates.arrayPointer()->elements())
            days.insert(dayText(v.real().value_or(0)));
        std::size_t textIns = 0;
        EXPECT_EQ(days, manifestDays(manifest, &textIns));
        if (textIns > 0) {
            c.RequestTextInList(0, oleEver(), oleNever(), false,
                                Variant::array(makeRef<SafeArray>(VarType::Str, std::vector<Variant>{})),
                                1000);
            ASSERT_TRUE(waitFor("TextInList"));
            EXPECT_EQ(events.textIns.arrayPointer()->size(), textIns);
        }

        ASSERT_NO_FATAL_FAILURE(playFromTheFirstSectionToTheEnd());
        // The recorded camera's pictures are decoded and drawn up to the recording's last second.
        EXPECT_GT(decoded.pictures.load(), 1);
        EXPECT_EQ(decoded.latestSecondOfDay.load(), lastSecondOf(manifest));
        EXPECT_EQ(events.countPrefix("PlaybackPlayStarted 2 preview"), 1u)
            << ::testing::PrintToString(events.lines());
        EXPECT_EQ(events.countPrefix("PlaybackPlayStarted 0 preview"), 1u);
        EXPECT_TRUE(c.screen()->tile(0).state().pictureShown);
        EXPECT_TRUE(c.DisconnectPlaybackAll(true, 0));
    }
    static OleDate oleEver() { return toOleDate(foundation::DateTime(2000, 1, 1, 0, 0, 0)).value(); }
    static OleDate oleNever() { return toOleDate(foundation::DateTime(2100, 12, 31, 23, 59, 59)).value(); }

    // The playback paces its pictures by the process clock: on this one a picture's wait passes
    // at once, so a play of the whole recording takes its decoding time, not its length.
    SkippingClock pacing;
    foundation::ScopedClock pacingInstalled{pacing};
    fs::path folder;
    DecodedPictures decoded;
    std::unique_ptr<testing::ControlUnderTest> t;
    LocalEvents events;
};

TEST_F(LocalPlayback, ABackupContainerPlaysAndStaysUnchanged) {
    const fs::path container = copyFixture(kFixtures, "strg-backup.strg", folder / "backup.strg");
    const auto before = folderDigests(folder);
    playThrough(container.string(), fixture("strg-backup.manifest"));
    EXPECT_EQ(folderDigests(folder), before);
}

TEST_F(LocalPlayback, AStorageGroupPlaysAcrossItsMembersAndStaysUnchanged) {
    const fs::path document = copyStorageGroup(kFixtures, folder);
    const auto before = folderDigests(folder);
    playThrough(document.string(), fixture("strg-group.manifest"));
    EXPECT_EQ(folderDigests(folder), before);
}

TEST_F(LocalPlayback, ARecorderDiskPlaysThroughTheDriveList) {
    const fs::path disk = copyFixture(kFixtures, "strg-disk.img", folder / "disk.img");
    const std::string before = sha256Of(disk);
    storage::DiskStorage::setDriveList(std::vector<std::string>{disk.string()});
    playThrough("\\\\.\\PHYSICALDRIVE0", fixture("strg-disk.manifest"));
    EXPECT_EQ(sha256Of(disk), before);
}

// Evidence brought in on a recorder's disk is never changed by playing it, whole, cut off by a
// crash, or with a page torn half-way: what needs a repair plays as the repair would keep it.
TEST_F(LocalPlayback, APlayedRecorderDiskIsNeverWritten) {
    for (const std::string damage : {"clean", "crashed", "torn"}) {
        SCOPED_TRACE(damage);
        const fs::path disk = copyFixture(kFixtures, damage == "crashed" ? "strg-crash.img" : "strg-disk.img",
                                          folder / "disk.img");
        if (damage == "torn") {
            tearLastMediaPage(disk);
        }
        const std::string before = sha256Of(disk);
        storage::DiskStorage::setDriveList(std::vector<std::string>{disk.string()});
        auto& c = start();
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "local", "\\\\.\\PHYSICALDRIVE0", 0, "", "", 0, "", 0);
        c.ConnectPlayback();
        ASSERT_TRUE(waitFor("PlaybackConnected 1")) << ::testing::PrintToString(events.lines());
        c.RequestStorageChange("");
        ASSERT_TRUE(waitFor("StorageChanged"));
        ASSERT_NO_FATAL_FAILURE(playFromTheFirstSectionToTheEnd());
        EXPECT_GT(decoded.pictures.load(), 1);
        EXPECT_TRUE(c.DisconnectPlaybackAll(true, 0));
        t->control->Cleanup();
        t.reset();
        events.clear();
        EXPECT_EQ(sha256Of(disk), before);
    }
}

// The media-read failure carries why the path did not open, for the host to say which file and
// why: a file of no storage, a FIFO (refused at once, never waited on), nothing of that name.
TEST_F(LocalPlayback, AFileThatIsNoStorageReportsTheMediaReadFailureAndWhy) {
    const fs::path stray = folder / "notes.strg";
    std::ofstream(stray) << "not a storage";
    const fs::path fifo = folder / "fifo.strg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<fs::path, network::LocalOpenFailure> cases[] = {
        {stray, network::LocalOpenFailure::notStorage},
        {fifo, network::LocalOpenFailure::fifo},
        {folder / "missing.strg", network::LocalOpenFailure::missing},
    };
    auto& c = start();
    for (const auto& [path, why] : cases) {
        events.clear();
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "local", path.string(), 0, "", "", 0, "", 0);
        c.ConnectPlayback();
        EXPECT_EQ(events.lines(),
                  std::vector<std::string>{"PlaybackDisconnected " + path.string() + " 30 why " +
                                           std::to_string(static_cast<int>(why))});
        EXPECT_FALSE(c.ConnectingAny());
    }
}

TEST_F(LocalPlayback, ListingFindsContainersThenGroupsAndWritesNothing) {
    for (const char* name : {"c.strg", "a.strg", "b.strg"})
        copyFixture(kFixtures, "strg-backup.strg", folder / name);
    copyStorageGroup(kFixtures, folder);
    std::ofstream(folder / "stray.strg") << "not a storage either";
    const auto before = folderDigests(folder);

    auto& c = start();
    const Variant listed = c.GetLocalStorageInfo((folder / "*.strg").string());
    const SafeArray* array = listed.arrayPointer();
    ASSERT_NE(array, nullptr);
    std::vector<std::string> names;
    for (const Variant& v : array->elements()) {
        const auto* entry = dynamic_cast<ComLocalStorageInfo*>(v.objectPointer());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Type(), vlmLocalStorageTypeFile);
        names.push_back(entry->Name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.strg", "b.strg", "c.strg", "strg-group.strgx"}));
    EXPECT_EQ(folderDigests(folder), before);

    // No text: the recorder disks of the drive list; a plain file among them is none.
    const fs::path disk = copyFixture(kFixtures, "strg-disk.img", folder / "disk.img");
    const fs::path plain = folder / "plain.img";
    std::ofstream(plain) << std::string(4096, 'x');
    storage::DiskStorage::setDriveList(std::vector<std::string>{plain.string(), disk.string()});
    const auto diskBefore = sha256Of(disk);
    const Variant disks = c.GetLocalStorageInfo("");
    ASSERT_EQ(disks.arrayPointer()->size(), 1u);
    const auto* entry = dynamic_cast<ComLocalStorageInfo*>(disks.arrayPointer()->at(0).objectPointer());
    EXPECT_EQ(entry->Type(), vlmLocalStorageTypeDisk);
    EXPECT_EQ(entry->Path(), disk.string());
    EXPECT_EQ(sha256Of(disk), diskBefore);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Two storages of this machine, the second no storage at all: the client drops the first one
// to open the second, so the first site's session ends with the failed open. Its tiles lose
// their connected look and the host hears of its end, as after a close.
TEST_F(LocalPlayback, ASecondStorageThatFailsToOpenEndsTheFirstSitesSession) {
    const fs::path container = copyFixture(kFixtures, "strg-backup.strg", folder / "backup.strg");
    const fs::path stray = folder / "notes.strg";
    std::ofstream(stray) << "not a storage";
    auto& c = start();
    c.InitPlaybackCamera();
    c.SetPlaybackCamera(0, "first", container.string(), 0, "", "", 0, "", 0);
    c.SetPlaybackCamera(1, "second", stray.string(), 0, "", "", 0, "", 0);
    c.ConnectPlayback();
    EXPECT_FALSE(c.playbackClient()->isOpen());
    // The client posts inside its opens: everything they said, handled.
    ASSERT_TRUE(c.pumpUntil([&] { return t->services->loop.pending() == 0; }, 120000));

    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "PlaybackDisconnected " + stray.string() + " 30 why 8",
                                  "PlaybackConnected 1", "PlaybackSystemInfoReceived " + container.string(),
                                  "PlaybackDisconnected " + container.string() + " 14"}));
    EXPECT_FALSE(c.ConnectedAny());
    EXPECT_FALSE(c.ConnectingAny());
    EXPECT_EQ(c.playbackTable().getHandle(0), -1);
    EXPECT_TRUE(c.DisconnectPlaybackAll(true, 120000));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Three storages of this machine in one connect: each open closes the storage before, so only
// the last site stays connected and the two before are reported closed, once each.
TEST_F(LocalPlayback, OfThreeStoragesOnlyTheLastSiteStaysConnected) {
    std::vector<std::string> paths;
    for (const char* name : {"a.strg", "b.strg", "c.strg"})
        paths.push_back(copyFixture(kFixtures, "strg-backup.strg", folder / name).string());
    auto& c = start();
    c.InitPlaybackCamera();
    for (std::size_t n = 0; n < paths.size(); ++n)
        c.SetPlaybackCamera(static_cast<std::int16_t>(n), "local", paths[n], 0, "", "", 0, "", 0);
    c.ConnectPlayback();
    // The client posts inside its opens: everything they said, handled.
    ASSERT_TRUE(c.pumpUntil([&] { return t->services->loop.pending() == 0; }, 120000));

    EXPECT_EQ(events.countPrefix("PlaybackDisconnected " + paths[0] + " 14"), 1u);
    EXPECT_EQ(events.countPrefix("PlaybackDisconnected " + paths[1] + " 14"), 1u);
    EXPECT_EQ(events.countPrefix("PlaybackDisconnected " + paths[2]), 0u);
    // The host hears of the one storage left open, once, not once for each open before it.
    EXPECT_EQ(events.countPrefix("PlaybackConnected"), 1u) << ::testing::PrintToString(events.lines());
    EXPECT_EQ(events.countPrefix("PlaybackSystemInfoReceived"), 1u);
    EXPECT_EQ(events.countPrefix("PlaybackSystemInfoReceived " + paths[2]), 1u);
    EXPECT_EQ(c.playbackTable().getHandle(0), -1);
    EXPECT_EQ(c.playbackTable().getHandle(1), -1);
    EXPECT_EQ(c.playbackTable().getHandle(2), 0);
    EXPECT_FALSE(c.Connected(0));
    EXPECT_FALSE(c.Connected(1));
    EXPECT_TRUE(c.Connected(2));
    EXPECT_FALSE(c.ConnectingAny());

    EXPECT_TRUE(c.DisconnectPlaybackAll(true, 120000));
    EXPECT_EQ(events.countPrefix("PlaybackDisconnected " + paths[2] + " 14"), 1u)
        << ::testing::PrintToString(events.lines());
    EXPECT_FALSE(c.ConnectedAny());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The host closes the local storage without waiting and at once opens one again: the same
// storage on the same site, or another storage after forgetting its sites. The close's notice
// comes ahead of the new open's under the same handle; it ends the closed storage's session
// only, and the site opened stays connected and plays. The host hears of the closed site's end
// while it still knows that site, as a close not waited for reports it.
class LocalReopen : public LocalPlayback {
protected:
    void closeAndOpenAtOnce(bool sameSite) {
        const fs::path first = copyFixture(kFixtures, "strg-backup.strg", folder / "first.strg");
        const fs::path second = copyFixture(kFixtures, "strg-backup.strg", folder / "second.strg");
        const fs::path opened = sameSite ? first : second;
        auto& c = start();
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "local", first.string(), 0, "", "", 0, "", 0);
        c.ConnectPlayback();
        ASSERT_TRUE(waitFor("PlaybackSystemInfoReceived"));

        EXPECT_TRUE(c.DisconnectPlaybackAll(false, 0));
        if (!sameSite) {
            c.InitPlaybackCamera();
            c.SetPlaybackCamera(0, "local", second.string(), 0, "", "", 0, "", 0);
        }
        c.ConnectPlayback();
        ASSERT_TRUE(c.pumpUntil([&] { return t->services->loop.pending() == 0; }, 120000));

        std::vector<std::string> expected{"PlaybackConnected 1",
                                          "PlaybackSystemInfoReceived " + first.string()};
        if (sameSite)
            expected.push_back("PlaybackDisconnected " + first.string() + " 14");
        expected.push_back("PlaybackConnected 1");
        expected.push_back("PlaybackSystemInfoReceived " + opened.string());
        EXPECT_EQ(events.lines(), expected);
        ASSERT_EQ(c.playbackTable().getHandle(0), 0);
        ASSERT_TRUE(c.Connected(0));
        EXPECT_FALSE(c.ConnectingAny());

        c.RequestStorageChange("");
        ASSERT_TRUE(waitFor("StorageChanged"));
        ASSERT_NO_FATAL_FAILURE(playFromTheFirstSectionToTheEnd());
        EXPECT_TRUE(c.screen()->tile(0).state().pictureShown);

        EXPECT_TRUE(c.DisconnectPlaybackAll(true, 120000));
        EXPECT_EQ(events.countPrefix("PlaybackDisconnected " + opened.string() + " 14"), sameSite ? 2u : 1u)
            << ::testing::PrintToString(events.lines());
        EXPECT_FALSE(c.ConnectedAny());
    }
};

TEST_F(LocalReopen, TheSameStorageOpenedRightAfterACloseNotWaitedForStaysConnected) {
    closeAndOpenAtOnce(true);
}

TEST_F(LocalReopen, AnotherStorageOpenedRightAfterACloseNotWaitedForStaysConnected) {
    closeAndOpenAtOnce(false);
}

}  // namespace
}  // namespace velmora
