// The control's playback against an in-process recorder on 127.0.0.1: the real remote client,
// decoders and an offscreen screen. Calendars, lists and storages against the simulator's
// recordings; plays to their end, paused and stepped; jumps to a found event and text-in item;
// the session closed. The recorder plays as fast as the socket takes its frames. And a waited
// close of the client in use while a site of the other client keeps its session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/DataObjects.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/PlaybackFakes.h"
#include "tests/control/SharedProcessServices.h"
#include "tests/support/LineLog.h"
#include "tools/recsim/Recordings.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the host hears; some events come on the playback media thread.
class SessionEvents final : public IVelmoraEvents, public testsupport::LineLog {
public:
    struct PlayStart {
        std::int32_t type = 0;
        std::vector<std::uint8_t> jpeg;
    };

    std::vector<PlayStart> playStarts() const {
        std::lock_guard lock(_mutex);
        return _playStarts;
    }
    void clear() {
        LineLog::clear();
        std::lock_guard lock(_mutex);
        _playStarts.clear();
    }

    Variant dates, slices, sections, events, textIns, storages;
    bool hasPrevious = false, hasNext = false;

    void PlaybackConnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t mask) override {
        add("PlaybackConnected " + std::string(name) + " " + std::to_string(mask));
    }
    void PlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                              std::int32_t reason, std::int32_t) override {
        add("PlaybackDisconnected " + std::to_string(reason));
    }
    void PlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                    ComRemoteSystemInfo*) override {
        add("PlaybackSystemInfoReceived");
    }
    void PlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                           const Variant& value) override {
        dates = value;
        add("RecordingCalendar");
    }
    void PlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                       const Variant& value) override {
        dates = value;
        add("EventCalendar");
    }
    void PlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                        const Variant& value) override {
        dates = value;
        add("TextInCalendar");
    }
    void PlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                            const Variant& value) override {
        slices = value;
        add("TimeSlices");
    }
    void PlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view, OleDate,
                                              OleDate, const Variant& value) override {
        sections = value;
        add("Sections");
    }
    void PlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool previous,
                                   bool next, const Variant& value) override {
        events = value;
        hasPrevious = previous;
        hasNext = next;
        add("EventList");
    }
    void PlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool previous,
                                    bool next, const Variant& value) override {
        textIns = value;
        hasPrevious = previous;
        hasNext = next;
        add("TextInList");
    }
    void PlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                     const Variant& value) override {
        storages = value;
        add("StorageList");
    }
    void PlaybackStorageChanged() override { add("StorageChanged"); }
    void PlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) override {
        add("PlaybackPaused " + std::to_string(reason));
    }
    void PlaybackPlayStarted(std::string_view, std::string_view, std::string_view, std::int32_t type,
                             ImageStream* preview) override {
        {
            std::lock_guard lock(_mutex);
            _playStarts.push_back(
                {type, preview != nullptr
                           ? std::vector<std::uint8_t>(preview->bytes().begin(), preview->bytes().end())
                           : std::vector<std::uint8_t>()});
        }
        // After the start itself: a test that heard the line finds the start.
        add("PlaybackPlayStarted " + std::to_string(type));
    }

private:
    mutable std::mutex _mutex;
    std::vector<PlayStart> _playStarts;
};

OleDate oleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return toOleDate(foundation::DateTime(year, month, day, hour, minute, second)).value();
}

// A recorder serving the default recordings unpaced, and a control of 16 tiles connected to
// its playback port with site cameras 0-3 on tiles 0-3, storage "REC0" chosen.
class PlaybackSession : public ::testing::Test {
protected:
    void SetUp() override {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();

        t = std::make_unique<testing::ControlUnderTest>(
            [](testing::FakeServices& s) { s.realClients = true; });
        auto& c = control();
        c.advise(&events);
        c.setMaxCameraCount(16);
        c.setLayout(vlmLayout4);
        ASSERT_TRUE(c.Init(2));
        c.InitPlaybackCamera();
        for (std::int16_t n = 0; n < 4; ++n)
            c.SetPlaybackCamera(
                n, "north", "127.0.0.1", static_cast<std::int16_t>(simulator->playbackPort(0)),
                std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword), n, "", 7);
        c.ConnectPlayback();
        ASSERT_TRUE(waitFor("PlaybackConnected north 15"));
        ASSERT_TRUE(waitFor("PlaybackSystemInfoReceived"));
        c.RequestStorageList();
        ASSERT_TRUE(waitFor("StorageList"));
        c.RequestStorageChange("REC0");
        ASSERT_TRUE(waitFor("StorageChanged"));
        events.clear();
    }
    void TearDown() override {
        if (t) {
            control().Cleanup();
            t.reset();
        }
        if (simulator)
            simulator->stop();
    }

    VelmoraCtrl& control() { return *t->control; }
    // Pumps the control's messages until the host heard the line (a generous hang guard).
    bool waitFor(const std::string& line, std::size_t times = 1) {
        return control().pumpUntil([&] { return events.countPrefix(line) >= times; }, hangGuardMs);
    }
    const recsim::Storage& rec0() const { return *simulator->recordings()->find("REC0"); }

    static std::set<double> datesOf(const Variant& array) {
        std::set<double> out;
        for (const Variant& v : array.arrayPointer()->elements())
            out.insert(v.real().value_or(-1));
        return out;
    }

    std::uint32_t hangGuardMs = 120000;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<testing::ControlUnderTest> t;
    SessionEvents events;
};

TEST_F(PlaybackSession, CalendarsAreTheRecordedDays) {
    const std::set<double> days = {oleDate(2013, 5, 1), oleDate(2013, 5, 2)};
    control().RequestRecordingCalendar(0);
    ASSERT_TRUE(waitFor("RecordingCalendar"));
    EXPECT_EQ(datesOf(events.dates), days);
    control().RequestEventCalendar(0);
    ASSERT_TRUE(waitFor("EventCalendar"));
    EXPECT_EQ(datesOf(events.dates), days);
    control().RequestTextInCalendar(0);
    ASSERT_TRUE(waitFor("TextInCalendar"));
    EXPECT_EQ(datesOf(events.dates), days);
}

TEST_F(PlaybackSession, TimeSlicesSectionsAndPagesAreTheSimulatorsRecordings) {
    // The first of May, 10:00 to 10:02: sections 1, 2, 5 and 6.
    const recsim::MicroTime from = recsim::microTime(2013, 5, 1, 10, 0, 0);
    const recsim::MicroTime to = recsim::microTime(2013, 5, 1, 10, 2, 0);
    std::set<std::int64_t> expected;
    for (const recsim::Section& section : rec0().sections) {
        if (section.from <= to && section.to >= from)
            expected.insert(section.id);
    }
    control().RequestRecordingTimeSlice(0, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 2));
    ASSERT_TRUE(waitFor("TimeSlices"));
    std::set<std::int64_t> sliceIds;
    for (const Variant& v : events.slices.arrayPointer()->elements())
        sliceIds.insert(dynamic_cast<ComTimeSlice*>(v.objectPointer())->SectionID());
    EXPECT_EQ(sliceIds, expected);

    control().RequestRecordingSectionList(0, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 2));
    ASSERT_TRUE(waitFor("Sections"));
    std::set<std::int64_t> sectionIds;
    for (const Variant& v : events.sections.arrayPointer()->elements())
        sectionIds.insert(v.integer().value_or(-1));
    EXPECT_EQ(sectionIds, expected);

    // An event page of the first day, every kind and camera.
    control().RequestEventList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), 0xFFFFFFFF, 0xFF, 4);
    ASSERT_TRUE(waitFor("EventList"));
    const SafeArray* page = events.events.arrayPointer();
    ASSERT_EQ(page->size(), 4u);
    EXPECT_TRUE(events.hasNext);
    for (const Variant& v : page->elements()) {
        const auto* e = dynamic_cast<ComEventInfo*>(v.objectPointer());
        const bool recorded =
            std::any_of(rec0().events.begin(), rec0().events.end(), [&](const recsim::RecordedEvent& r) {
                const recsim::CivilTime civil = recsim::civilTime(r.time);
                return r.type == e->Type() && r.mask == static_cast<std::uint32_t>(e->ChannelMask()) &&
                       oleDate(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second) ==
                           e->Time();
            });
        EXPECT_TRUE(recorded) << e->Type() << " " << e->ChannelMask();
    }

    // Text-in: the recorder's texts say "SALE"; "sale" matches only when the case is ignored.
    const Variant words =
        Variant::array(makeRef<SafeArray>(VarType::Str, std::vector<Variant>{Variant::str("sale")}));
    control().RequestTextInList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), true, words, 10);
    ASSERT_TRUE(waitFor("TextInList"));
    EXPECT_EQ(events.textIns.arrayPointer()->size(), 0u);
    control().RequestTextInList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), false, words, 10);
    ASSERT_TRUE(waitFor("TextInList", 2));
    const SafeArray* texts = events.textIns.arrayPointer();
    ASSERT_EQ(texts->size(), 10u);
    EXPECT_TRUE(events.hasNext);
    for (const Variant& v : texts->elements()) {
        const auto* item = dynamic_cast<ComTextInInfo*>(v.objectPointer());
        EXPECT_NE(item->Text().find("SALE"), std::string::npos) << item->Text();
    }
}

TEST_F(PlaybackSession, APlayDrawsEveryVisibleTileAndEndsWithTheEndOfTheRequest) {
    // The control holds each picture to its time at the play's speed: the fastest keeps the
    // play short. Ten seconds that every tile's camera recorded in: camera 2's section ends in
    // them and camera 3's begins.
    control().Play(0, vlmPlayTypePlay, oleDate(2013, 5, 1, 10, 0, 25), oleDate(2013, 5, 1, 10, 0, 35),
                   vlmPlayDirectionForward, 64);
    ASSERT_TRUE(waitFor("PlaybackPaused 10")) << ::testing::PrintToString(events.lines());
    const auto starts = events.playStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].type, vlmPlayTypePlay);
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(control().screen()->tile(n).state().pictureShown) << n;

    // The preview is a JPEG of the stream's size.
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("control-playback-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path jpeg = folder / "start.jpg";
    {
        std::ofstream out(jpeg, std::ios::binary);
        out.write(reinterpret_cast<const char*>(starts[0].jpeg.data()),
                  static_cast<std::streamsize>(starts[0].jpeg.size()));
    }
    const std::string command =
        "jpeginfo -c '" + jpeg.string() + "' > '" + (folder / "info.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream info(folder / "info.txt");
    const std::string report((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    // "352 x  240 24bit N JFIF ... OK": the columns are padded.
    std::istringstream words(report);
    std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                    std::istream_iterator<std::string>()};
    ASSERT_GE(fields.size(), 4u) << report;
    EXPECT_EQ(fields[1] + fields[2] + fields[3], "352x240") << report;
    EXPECT_EQ(fields.back(), "OK") << report;
    fs::remove_all(folder);
}

TEST_F(PlaybackSession, PauseStopsForTheUser) {
    control().Play(0, vlmPlayTypePlay, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 5, 10),
                   vlmPlayDirectionForward, 1);
    ASSERT_TRUE(waitFor("PlaybackPlayStarted 0"));
    control().Pause(0);
    ASSERT_TRUE(waitFor("PlaybackPaused"));
    // A play that had already reached its end before the pause reports that end instead.
    EXPECT_TRUE(events.countPrefix("PlaybackPaused 1") == 1 || events.countPrefix("PlaybackPaused 10") == 1)
        << ::testing::PrintToString(events.lines());
}

TEST_F(PlaybackSession, AStepStopsAsAStepWithItsPicture) {
    // The first request of the session: the step shows camera 0's first frame, a key frame.
    control().Play(0, vlmPlayTypeStep, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1),
                   vlmPlayDirectionForward, 0);
    ASSERT_TRUE(waitFor("PlaybackPaused 4"));
    EXPECT_EQ(events.countPrefix("PlaybackPlayStarted 1"), 1u) << ::testing::PrintToString(events.lines());
}

// A sink whose play-start handler, which the media thread runs, stays inside until let go.
class HeldSink final : public IVelmoraEvents, public testsupport::LineLog {
public:
    void PlaybackPlayStarted(std::string_view, std::string_view, std::string_view, std::int32_t,
                             ImageStream*) override {
        add("entered");
        std::unique_lock lock(_mutex);
        _gate.wait_for(lock, network::testing::hangGuard(kHangGuard), [this] { return _open; });
        lock.unlock();
        add("left");
    }
    void open() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _gate.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _gate;
    bool _open = false;
};

// The host may change its sink while a media thread fires events: each event goes whole to
// the one sink or the other.
TEST_F(PlaybackSession, TheSinkChangesWhileTheMediaThreadFiresEvents) {
    constexpr std::size_t kSteps = 6;
    SessionEvents other;
    const auto starts = [&] {
        return events.countPrefix("PlaybackPlayStarted") + other.countPrefix("PlaybackPlayStarted");
    };
    for (std::size_t step = 0; step < kSteps; ++step) {
        control().Play(0, vlmPlayTypeStep, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1),
                       vlmPlayDirectionForward, 0);
        // The step's start is fired on the media thread, with no message to pump.
        const auto guard = std::chrono::steady_clock::now() + network::testing::hangGuard(60s);
        while (starts() <= step && std::chrono::steady_clock::now() < guard) {
            control().advise(&other);
            control().advise(&events);
        }
        ASSERT_EQ(starts(), step + 1);
        ASSERT_TRUE(waitFor("PlaybackPaused 4", step + 1));
    }
}

// The host may destroy its old sink as soon as advise returns: a media thread that was inside
// it has left by then.
TEST_F(PlaybackSession, AdviseReturnsOnceTheMediaThreadHasLeftTheOldSink) {
    HeldSink held;
    control().advise(&held);
    control().Play(0, vlmPlayTypeStep, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1),
                   vlmPlayDirectionForward, 0);
    ASSERT_TRUE(held.waitFor("entered"));
    std::thread opener([&] {
        if (held.waitFor("advising"))
            held.open();
    });
    held.add("advising");
    control().advise(&events);
    held.add("advised");
    opener.join();
    ASSERT_TRUE(held.waitFor("left"));
    EXPECT_EQ(held.lines(), (std::vector<std::string>{"entered", "advising", "left", "advised"}));
    ASSERT_TRUE(waitFor("PlaybackPaused 4"));
}

TEST_F(PlaybackSession, JumpsToAFoundEventAndTextInRearrangeTheScreenAndPlay) {
    control().setLayout(vlmLayout1);
    control().RequestEventList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), 0xFFFFFFFF, 0x3F, 20);
    ASSERT_TRUE(waitFor("EventList"));
    // The motion event of cameras 0 and 3 at 10:00:50.
    Ref<ComEventInfo> both;
    for (const Variant& v : events.events.arrayPointer()->elements()) {
        auto* e = dynamic_cast<ComEventInfo*>(v.objectPointer());
        if (e->ChannelMask() == 0x9)
            both = Ref<ComEventInfo>(e);
    }
    ASSERT_TRUE(both);
    control().setCamera(2);
    control().JumpToEvent(0, both.get());
    EXPECT_EQ(control().Camera(), 0);
    EXPECT_EQ(control().Layout(), vlmLayout4);
    ASSERT_TRUE(waitFor("PlaybackPlayStarted 2"));

    const Variant words =
        Variant::array(makeRef<SafeArray>(VarType::Str, std::vector<Variant>{Variant::str("SALE")}));
    control().RequestTextInList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), true, words, 3);
    ASSERT_TRUE(waitFor("TextInList"));
    ASSERT_GE(events.textIns.arrayPointer()->size(), 1u);
    Ref<ComTextInInfo> item(
        dynamic_cast<ComTextInInfo*>(events.textIns.arrayPointer()->at(0).objectPointer()));
    control().setCamera(3);
    control().JumpToTextIn(0, item.get());
    EXPECT_EQ(control().Camera(), 0);
    ASSERT_TRUE(waitFor("PlaybackPlayStarted 2", 2));
}

// A jump's start resets the tiles' titles on the thread that hands the request its first frame,
// and a played stream that is not found resets them on the thread that hears it, while the UI
// thread changes layouts and swaps tiles: both go through the screen as one change at a time
// (the TSan pass reports them otherwise).
TEST_F(PlaybackSession, PlaysStartWhileTheUiThreadRearrangesTheScreen) {
    constexpr int kJumps = 12;
    const auto centre = [&](int tile) { return control().screen()->tile(tile).rect().center(); };
    int turn = 0;
    const auto rearrange = [&] {
        control().setLayout(++turn % 2 == 0 ? vlmLayout4 : vlmLayout9);
        // A drag from tile 0 to tile 1 swaps their cameras; both stay on the page.
        control().onLButtonDown(centre(0));
        control().onMouseMove(centre(0) + QPoint(20, 0));
        control().onMouseMove(centre(1));
        control().onLButtonUp(centre(1));
    };
    control().RequestEventList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 1, 23, 59, 59), 0xFFFFFFFF, 0x3F, 20);
    ASSERT_TRUE(waitFor("EventList"));
    // The motion event of cameras 0 and 3 at 10:00:50.
    Ref<ComEventInfo> both;
    for (const Variant& v : events.events.arrayPointer()->elements()) {
        auto* e = dynamic_cast<ComEventInfo*>(v.objectPointer());
        if (e->ChannelMask() == 0x9)
            both = Ref<ComEventInfo>(e);
    }
    ASSERT_TRUE(both);
    for (int i = 1; i <= kJumps; ++i) {
        // A jump that finds its pictures, then one to a section the recorder does not have.
        control().JumpToEvent(0, both.get());
        ASSERT_TRUE(control().pumpUntil(
            [&] {
                rearrange();
                return events.countPrefix("PlaybackPlayStarted 2") >= static_cast<std::size_t>(i);
            },
            hangGuardMs))
            << i << " " << ::testing::PrintToString(events.lines());
        control().Play(0, vlmPlayTypeJump, oleDate(2013, 5, 1, 10, 0, 25), oleDate(2013, 5, 1, 10, 1),
                       vlmPlayDirectionForward, 0);
        ASSERT_TRUE(control().pumpUntil(
            [&] {
                rearrange();
                return events.countPrefix("PlaybackPaused 2") >= static_cast<std::size_t>(i);
            },
            hangGuardMs))
            << i << " " << ::testing::PrintToString(events.lines());
    }
}

TEST_F(PlaybackSession, StoragesAreTheSimulatorsAndClosingResetsTheTiles) {
    control().RequestStorageList();
    ASSERT_TRUE(waitFor("StorageList"));
    const SafeArray* list = events.storages.arrayPointer();
    ASSERT_EQ(list->size(), simulator->recordings()->storages.size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto* storage = dynamic_cast<ComRemoteStorageInfo*>(list->at(i).objectPointer());
        EXPECT_EQ(storage->ID(), simulator->recordings()->storages[i].name);
        EXPECT_EQ(storage->StorageType(),
                  static_cast<std::int32_t>(simulator->recordings()->storages[i].type));
    }
    control().RequestStorageChange("ARC2");
    ASSERT_TRUE(waitFor("StorageChanged"));

    EXPECT_TRUE(control().ConnectedAny());
    // A time-out of 0 would not wait for the recorder's end.
    EXPECT_TRUE(control().DisconnectPlaybackAll(true, hangGuardMs));
    EXPECT_TRUE(events.has("PlaybackDisconnected 14"));
    EXPECT_FALSE(control().ConnectedAny());
    EXPECT_EQ(control().playbackTable().getHandle(0), -1);
    EXPECT_FALSE(control().playbackClient()->isOpen());
}

// A recorder that accepts connections and never answers: its sessions stay in their handshake.
class SilentPlaybackRecorder {
public:
    SilentPlaybackRecorder() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~SilentPlaybackRecorder() { ::close(_fd); }
    SilentPlaybackRecorder(const SilentPlaybackRecorder&) = delete;
    SilentPlaybackRecorder& operator=(const SilentPlaybackRecorder&) = delete;
    std::int16_t port() const { return static_cast<std::int16_t>(_port); }

private:
    int _fd = -1;
    std::uint16_t _port = 0;
};

TEST(PlaybackSites, AWaitedDisconnectClosesOnlyTheClientInUse) {
    // The client of the last site connected is the one in use.
    for (const bool remoteLast : {false, true}) {
        SilentPlaybackRecorder recorder;
        testing::FakePlaybackClient* local = nullptr;
        testing::ControlUnderTest t([&local](testing::FakeServices& services) {
            services.realClients = true;
            services.localPlaybackFactory = [&local](network::IPlaybackListener&, platform::IUiLoop& window) {
                auto made = std::make_unique<testing::FakePlaybackClient>(window);
                local = made.get();
                return Owned<network::PlaybackClient>(made.release(),
                                                      [](network::PlaybackClient* held) { delete held; });
            };
        });
        auto& c = *t.control;
        c.setMaxCameraCount(16);
        ASSERT_TRUE(c.Init(2));
        c.InitPlaybackCamera();
        const auto addRemote = [&] {
            c.SetPlaybackCamera(0, "north", "127.0.0.1", recorder.port(), "", "", 0, "", 0);
        };
        const auto addLocal = [&] {
            c.SetPlaybackCamera(1, "vault", "/data/vault.strg", 0, "", "", 0, "", 0);
        };
        if (remoteLast) {
            addLocal();
            addRemote();
        } else {
            addRemote();
            addLocal();
        }
        c.ConnectPlayback();
        const int remoteSite = remoteLast ? 1 : 0, localSite = remoteLast ? 0 : 1;
        ASSERT_NE(c.playbackTable().getHandle(remoteSite), -1) << remoteLast;
        ASSERT_EQ(c.playbackTable().getHandle(localSite), 0) << remoteLast;

        // The limit only guards against a hang; a wait without one must end as well.
        EXPECT_TRUE(c.DisconnectPlaybackAll(true, 120000)) << remoteLast;
        EXPECT_EQ(c.playbackTable().getHandle(remoteLast ? remoteSite : localSite), -1) << remoteLast;
        EXPECT_NE(c.playbackTable().getHandle(remoteLast ? localSite : remoteSite), -1) << remoteLast;
        EXPECT_EQ(local->isOpen(), remoteLast) << remoteLast;
        c.Cleanup();
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Connecting again keeps the recorder's session the site holds: no second session, the tiles
// keep their video look, and a close ends the one session with one notice.
TEST_F(PlaybackSession, ConnectingAgainKeepsTheSitesSession) {
    auto& c = control();
    auto* remote = dynamic_cast<network::RemotePlaybackClient*>(c.playbackClient());
    ASSERT_NE(remote, nullptr);
    const auto boundSessions = [&] {
        int bound = 0;
        for (int slot = 0; slot < network::RemotePlaybackClient::kSessions; ++slot)
            bound += remote->handleOf(slot) != -1 ? 1 : 0;
        return bound;
    };
    const std::int32_t handle = c.playbackTable().getHandle(0);
    ASSERT_EQ(boundSessions(), 1);

    c.ConnectPlayback();
    EXPECT_EQ(boundSessions(), 1);
    EXPECT_EQ(c.playbackTable().getHandle(0), handle);
    EXPECT_EQ(c.playbackClient(), remote);
    for (std::int16_t n = 0; n < 4; ++n)
        EXPECT_TRUE(c.Connected(n)) << n;

    // The session still plays for the site.
    c.Play(0, vlmPlayTypeStep, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1), vlmPlayDirectionForward,
           0);
    ASSERT_TRUE(waitFor("PlaybackPaused 4"));
    EXPECT_EQ(events.countPrefix("PlaybackPlayStarted 1"), 1u);

    EXPECT_TRUE(c.DisconnectPlaybackAll(true, hangGuardMs));
    // The client lets the slot go just after it posted the notice the wait saw handled.
    EXPECT_TRUE(c.pumpUntil([&] { return boundSessions() == 0; }, hangGuardMs));
    EXPECT_EQ(events.countPrefix("PlaybackDisconnected"), 1u);
    EXPECT_EQ(events.countPrefix("PlaybackConnected"), 0u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The host puts another recorder's site in place of the first one and connects without closing
// the first. The control plays one recorder at a time through a dispatcher of one socket: the
// new site is refused as finding no free channel and the first recorder keeps its one session,
// which a close of the playback still ends although the host forgot its site.
TEST_F(PlaybackSession, AnotherRecordersSiteWhileOneIsOpenIsRefusedAndTheOpenOneStillCloses) {
    recsim::SimulatorOptions options;
    options.playback.emplace();
    options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
    options.playback->pace = 0;
    recsim::Simulator south(std::move(options));
    south.start();
    const auto guard = std::chrono::milliseconds(hangGuardMs);
    auto& c = control();
    ASSERT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(0) == 1; }, guard));

    c.InitPlaybackCamera();
    for (std::int16_t n = 0; n < 4; ++n)
        c.SetPlaybackCamera(n, "south", "127.0.0.1", static_cast<std::int16_t>(south.playbackPort(0)),
                            std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword), n, "",
                            8);
    c.ConnectPlayback();
    EXPECT_EQ(events.lines(), std::vector<std::string>{"PlaybackDisconnected 29"});
    EXPECT_EQ(c.playbackTable().getHandle(0), -1);
    EXPECT_FALSE(c.ConnectingAny());
    EXPECT_TRUE(c.playbackClient()->isOpen());
    EXPECT_EQ(south.connections(0).size(), 0u);
    EXPECT_EQ(simulator->openConnections(0), 1);

    EXPECT_TRUE(c.DisconnectPlaybackAll(true, hangGuardMs));
    EXPECT_FALSE(c.playbackClient()->isOpen());
    EXPECT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(0) == 0; }, guard));
    // The forgotten site's end concerns no site the host knows.
    EXPECT_EQ(events.countPrefix("PlaybackDisconnected"), 1u) << ::testing::PrintToString(events.lines());
}

}  // namespace
}  // namespace velmora
