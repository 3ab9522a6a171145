// The control's playback methods against a recording fake client: what each request carries,
// the masks built from the page, the pending list flags, the jumps that rearrange the screen,
// connect failures and the disconnection that ignores its camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/DataObjects.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "screen/Screen.h"
#include "tests/control/PlaybackFakes.h"
#include "tests/support/HangGuard.h"

namespace velmora {
namespace {

using testing::FakePlaybackClient;

// Drives the control's playback calls without a window or a recorder, and compares what the fake
// client and the host heard with expected text. The fixture puts site cameras on tiles, opens the
// site, then clears both logs, so that what a test reads comes from its own calls. Client notices
// do not arrive by themselves here: a test posts them to the headless loop and pumps it, which is
// when the control handles them. The class below is the host's side, turning each event it
// overrides into one line so that order and arguments can be compared together.
class PlaybackMethodEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;

    void CameraChanged(std::int16_t previous, std::int16_t camera) override {
        fired.push_back("CameraChanged " + std::to_string(previous) + " " + std::to_string(camera));
    }
    void LayoutChanged(std::int32_t previous, std::int32_t layout) override {
        fired.push_back("LayoutChanged " + std::to_string(previous) + " " + std::to_string(layout));
    }
    // The last number is the mask of the site's cameras as decimal: cameras 0 and 1 give 3, camera
    // 2 alone gives 4. The two unnamed texts are left out of the line.
    void PlaybackConnected(std::string_view name, std::string_view, std::string_view, std::uint32_t data,
                           std::uint32_t mask) override {
        fired.push_back("PlaybackConnected " + std::string(name) + " " + std::to_string(data) + " " +
                        std::to_string(mask));
    }
    // For a local storage the address is its path, which is what tells several storages of the
    // same site name apart. The line ends with the reason, then the error.
    void PlaybackDisconnected(std::string_view name, std::string_view address, std::string_view,
                              std::uint32_t, std::int32_t reason, std::int32_t error) override {
        fired.push_back("PlaybackDisconnected " + std::string(name) + " " + std::string(address) + " " +
                        std::to_string(reason) + " " + std::to_string(error));
    }
};

// The time defaults to midnight, so the pair (2013, 5, 1) and (2013, 5, 2) spans one whole day.
OleDate oleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return toOleDate(foundation::DateTime(year, month, day, hour, minute, second)).value();
}

// A control of `cameras` tiles whose playback site "vault" (a local storage, site data 42)
// shows site camera cameraOf[n] on tile n.
struct PlaybackMethodFixture {
    // Must stay the first member: c and loop are references into it, and members are initialised
    // in the order of their declaration.
    testing::PlaybackControl pc;
    VelmoraCtrl& c = *pc.t.control;
    PlaybackMethodEvents events;
    platform::HeadlessUiLoop& loop = pc.t.services->loop;

    // Sets the tile count and layout before Init, and prepares the playback cameras before any
    // show(). The log is cleared last, so events fired by this setup never count in a test.
    explicit PlaybackMethodFixture(int cameras = 16, std::int32_t layout = vlmLayout16) {
        c.advise(&events);
        c.setMaxCameraCount(static_cast<std::int16_t>(cameras));
        c.setLayout(layout);
        EXPECT_TRUE(c.Init(2));
        c.InitPlaybackCamera();
        events.fired.clear();
    }
    FakePlaybackClient& client() { return *pc.client; }

    // Tiles given the same path belong to one site and share one connection; a different path
    // under the same name is a separate storage, as the test with several storages shows. The 42
    // comes back as the data of PlaybackConnected.
    void show(int tile, int siteCamera, std::string_view path = "/data/vault.strg") {
        c.SetPlaybackCamera(static_cast<std::int16_t>(tile), "vault", path, 0, "", "",
                            static_cast<std::int16_t>(siteCamera), "", 42);
    }
    // Connects the site, as the client's notice and a chosen storage leave it.
    void connect() {
        // The order matters: the open gives the site its handle, ready() puts the client into its
        // usable state, and the posted notice then tells the control. Both logs are emptied
        // afterwards, so the open does not appear in a test's calls.
        c.ConnectPlayback();
        client().ready();
        loop.post(network::kPlaybackConnected, 0, 0);
        drain();
        client().forget();
        events.fired.clear();
    }
    // Pumps until the loop has nothing pending. Events caused by a posted notice can be checked
    // after this, not right after the post.
    void drain() {
        EXPECT_TRUE(c.pumpUntil([&] { return loop.pending() == 0; }, 0));
    }
};

TEST(PlaybackMethods, PlayRequestsFollowTheTypeAndDirectionTable) {
    struct Case {
        std::int32_t type, direction, argument;
        std::uint32_t kind, wireDirection;
    };
    // A step goes out as kind 2 and a jump as kind 3, while play with audio shares kind 1 with a
    // plain play. The last row fixes the fallback: type 17 is sent as a play (1) and direction 5
    // as backward (2).
    const Case cases[] = {
        {vlmPlayTypePlay, vlmPlayDirectionForward, 2, 1, 1},
        {vlmPlayTypeStep, vlmPlayDirectionForward, 0, 2, 1},
        {vlmPlayTypeJump, vlmPlayDirectionForward, 0, 3, 1},
        {vlmPlayTypePlayWithAudio, vlmPlayDirectionForward, 4, 1, 1},
        {vlmPlayTypePlay, vlmPlayDirectionBackward, 8, 1, 2},
        {17, 5, -1, 1, 2},
    };
    // A new fixture for each row keeps the client's list at exactly one play.
    for (const Case& k : cases) {
        PlaybackMethodFixture f;
        f.show(0, 0);
        f.connect();
        f.c.Play(3, k.type, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1), k.direction, k.argument);
        ASSERT_EQ(f.client().plays.size(), 1u) << k.type;
        const auto& sent = f.client().plays[0];
        EXPECT_EQ(sent.type, k.kind) << k.type;
        EXPECT_EQ(sent.direction, k.wireDirection) << k.direction;
        // The argument is passed on bit for bit: the -1 of the last row arrives as 4294967295.
        EXPECT_EQ(sent.argument, static_cast<std::uint32_t>(k.argument));
        EXPECT_EQ(sent.option, 3u);
        EXPECT_TRUE(sent.interval.from().equals(foundation::DateTime(2013, 5, 1, 10, 0, 0)));
        EXPECT_TRUE(sent.interval.to().equals(foundation::DateTime(2013, 5, 1, 10, 1, 0)));
        // Tile 0 shows camera 0; the other tiles of the page have no site camera.
        EXPECT_EQ(sent.channelMask.value(), 0x80000001u);
    }
}

// Expected mask: cameras 0 to 3 give 0xF, and the empty tiles 4 to 8 together add bit 31,
// 0x80000000. Camera 9 would add 0x200 if tiles off the page were counted.
TEST(PlaybackMethods, PlayMaskHoldsTheVisibleSiteCamerasAndBit31ForTilesWithoutOne) {
    // 36 tiles, nine on the page; tiles 0-3 show site cameras 0-3, tiles 4-8 none, and tile
    // 20 (off the page) camera 9.
    PlaybackMethodFixture f(36, vlmLayout9);
    for (int n = 0; n < 4; ++n)
        f.show(n, n);
    f.show(20, 9);
    f.connect();
    f.c.Play(0, vlmPlayTypePlay, oleDate(2013, 5, 1), oleDate(2013, 5, 2), vlmPlayDirectionForward, 1);
    ASSERT_EQ(f.client().plays.size(), 1u);
    EXPECT_EQ(f.client().plays[0].channelMask.value(), 0x8000000Fu);
    // The control's own query must agree with the mask that was sent.
    EXPECT_EQ(f.c.playbackChannelMask().value(), 0x8000000Fu);
}

// One tile shows a camera, yet the time table and section list go out with 4294967295, all 32 bits
// set. In the event list the 0x5 passes unchanged, while 0xFF is reduced to its low six bits, 0x3F
// or 63.
TEST(PlaybackMethods, SearchesAskForEveryCameraAndTheKnownEventKinds) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.connect();
    f.c.RequestRecordingCalendar(0);
    f.c.RequestEventCalendar(0);
    f.c.RequestTextInCalendar(0);
    f.c.RequestRecordingTimeSlice(0, oleDate(2013, 5, 1), oleDate(2013, 5, 2));
    f.c.RequestRecordingSectionList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 2));
    f.c.RequestEventList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 2), 0x5, 0xFF, 50);
    f.c.RequestStorageList();
    f.c.RequestStorageChange("ARC2");
    const std::vector<std::string> expected = {
        "recordingCalendar",      "eventCalendar",     "textInCalendar", "timeTable 4294967295",
        "sectionList 4294967295", "eventList 5 63 50", "storageList",    "changeStorage ARC2"};
    EXPECT_EQ(f.client().calls, expected);
}

// The pending flag is set by the request and cleared when the answer's notice is handled. Until
// then a further continue is dropped, not queued: after the answer the test has to ask again, and
// sees 20 backward go out.
TEST(PlaybackMethods, AContinueWhileAnAnswerIsOutstandingIsDropped) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.connect();
    f.c.RequestEventListContinue(0, 10, true);
    f.c.RequestEventListContinue(0, 10, true);
    EXPECT_EQ(f.client().calls, std::vector<std::string>{"eventListContinue 10 forward"});
    EXPECT_TRUE(f.c.eventListPending());
    // An empty list is enough to clear the flag, so a search without results does not block the
    // next continue. The payload takes over the list it is given.
    f.loop.post(network::kPlaybackEventList, 0, 0,
                platform::makePayload(std::make_unique<network::EventList>()));
    f.drain();
    EXPECT_FALSE(f.c.eventListPending());
    f.c.RequestEventListContinue(0, 20, false);
    EXPECT_EQ(f.client().calls.back(), "eventListContinue 20 backward");

    // A list request is outstanding too.
    f.client().forget();
    // The first list request sets the flag just as a continue does, so the continue right after it
    // never reaches the client.
    f.c.RequestTextInList(
        0, oleDate(2013, 5, 1), oleDate(2013, 5, 2), true,
        Variant::array(makeRef<SafeArray>(VarType::Str, std::vector<Variant>{Variant::str("abc")})), 5);
    f.c.RequestTextInListContinue(0, 5, true);
    EXPECT_EQ(f.client().calls, std::vector<std::string>{"textInList [abc] case 5"});
    f.loop.post(network::kPlaybackTextInList, 0, 0,
                platform::makePayload(std::make_unique<network::TextInList>()));
    f.drain();
    // With the answer handled, the first of these two goes out and sets the flag again, and the
    // second is dropped. That makes two calls in all: the list and one continue.
    f.c.RequestTextInListContinue(0, 5, true);
    f.c.RequestTextInListContinue(0, 5, true);
    EXPECT_EQ(f.client().calls.back(), "textInListContinue 5 forward");
    EXPECT_EQ(f.client().calls.size(), 2u);
}

// The accented text is 400 bytes long and is cut to 254, which is 127 whole characters; a 255th
// byte would be half of the next one. An empty text keeps its place in the list instead of being
// removed.
TEST(PlaybackMethods, SearchTextsAreCutAtACharacterBoundaryAndTheCaseFlagPassesUnchanged) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.connect();
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";  // é, two bytes
    const std::vector<Variant> texts = {Variant::str("ABC"), Variant::str(accents), Variant::str("")};
    f.c.RequestTextInList(0, oleDate(2013, 5, 1), oleDate(2013, 5, 2), false,
                          Variant::array(makeRef<SafeArray>(VarType::Str, texts)), 9);
    ASSERT_EQ(f.client().calls.size(), 1u);
    const std::string& line = f.client().calls[0];
    EXPECT_EQ(line, "textInList [ABC] [" + accents.substr(0, 254) + "] [] anycase 9");
}

// The expected layouts fit pages that start at multiples of their size. Tiles 5 and 6 share the
// page 4 to 7, so four tiles do; 2 and 5 fall on different pages of four but both within 0 to 8; 7
// and 9 are split at nine and need sixteen. A layout that already shows the tiles stays, as does a
// single tile's. The first tile of the event becomes the camera, or -1 if no tile shows one.
TEST(PlaybackMethods, JumpToEventRearrangesTheScreenForTheEventsCameras) {
    struct Case {
        std::vector<int> tiles;  // the tiles that show the event's cameras
        std::int32_t layout;
        std::int16_t camera;
        std::int32_t newLayout;
    };
    const Case cases[] = {
        {{5, 6}, vlmLayout1, 5, vlmLayout4},  {{2, 5}, vlmLayout1, 2, vlmLayout9},
        {{7, 9}, vlmLayout1, 7, vlmLayout16}, {{7, 9}, vlmLayout36, 7, vlmLayout36},
        {{3}, vlmLayout1, 3, vlmLayout1},     {{}, vlmLayout4, -1, vlmLayout4},
    };
    for (const Case& k : cases) {
        // The site cameras are offset by ten from the tiles, so code that mixed up the two numbers
        // would choose a wrong tile and fail here.
        PlaybackMethodFixture f(16, k.layout);
        // Tile n shows site camera n + 10; the event names the cameras of the case's tiles.
        for (int n = 0; n < 16; ++n)
            f.show(n, n + 10);
        f.connect();
        auto event = makeRef<ComEventInfo>();
        foundation::BitMask32 cameras;
        for (const int tile : k.tiles)
            cameras.set(static_cast<unsigned>(tile + 10));
        if (k.tiles.empty())
            cameras.set(31);  // a camera no tile shows
        event->setChannelMask(cameras);
        event->setMediaPosition(network::MediaPosition{4, 8, 15});
        f.c.JumpToEvent(0, event.get());
        EXPECT_EQ(f.c.Camera(), k.camera);
        EXPECT_EQ(f.c.Layout(), k.newLayout);
        // Both events are expected in every row, even where the layout stays the same, for example
        // from vlmLayout4 to vlmLayout4.
        ASSERT_EQ(f.events.fired.size(), 2u);
        EXPECT_EQ(f.events.fired[0], "CameraChanged 0 " + std::to_string(k.camera));
        EXPECT_EQ(f.events.fired[1],
                  "LayoutChanged " + std::to_string(k.layout) + " " + std::to_string(k.newLayout));
        ASSERT_EQ(f.client().calls.size(), 2u);
        // The interval has to go out before the jump. The 8 in the next check is the middle value
        // of the media position; rfind with position 0 tests the start of the line, and the rest
        // is left unchecked.
        EXPECT_EQ(f.client().calls[0], "interval 1900 2100");
        EXPECT_EQ(f.client().calls[1].rfind("jumpToEvent 8 ", 0), 0u) << f.client().calls[1];
        if (k.camera >= 0) {
            EXPECT_EQ(f.c.screen()->selected(), k.camera);
        }
    }
}

// Tiles 4 and 5 share a page of four, hence vlmLayout4 with camera 4. The mask sent is the item's
// own, 0x30 or 48, without the bit 31 that Play adds for empty tiles.
TEST(PlaybackMethods, JumpToTextInJumpsToItsMediaIdWithItsOwnMask) {
    PlaybackMethodFixture f(16, vlmLayout1);
    for (int n = 0; n < 16; ++n)
        f.show(n, n);
    f.connect();
    auto item = makeRef<ComTextInInfo>();
    item->setChannelMask(foundation::BitMask32(0x30));  // cameras 4 and 5
    item->setIdentifier(7);
    // Larger than 32 bits on purpose: it must arrive as 4294967298, where a value cut to 32 bits
    // would be 2.
    item->setMediaIdentifier(0x100000002ULL);
    f.c.JumpToTextIn(0, item.get());
    EXPECT_EQ(f.c.Camera(), 4);
    EXPECT_EQ(f.c.Layout(), vlmLayout4);
    EXPECT_EQ(f.client().calls,
              (std::vector<std::string>{"interval 1900 2100", "jumpToMediaId 7 4294967298 48"}));
}

// Both tiles name the same path and so form one site, which is why one event is expected for two
// tiles. A handle of -1 means that the table holds no open connection for the site.
TEST(PlaybackMethods, FailedOpensReportTheirReasonOnceAndLeaveTheTilesDisconnected) {
    struct Case {
        const char* path;
        int openResult;
        const char* fired;
    };
    const Case cases[] = {
        {"/data/notes.txt", -1, "PlaybackDisconnected vault /data/notes.txt 30 0"},
        {"unresolvable", 0, "PlaybackDisconnected vault unresolvable 4 0"},
    };
    for (const Case& k : cases) {
        PlaybackMethodFixture f;
        f.show(0, 0, k.path);
        f.show(1, 1, k.path);
        // Has to be set before ConnectPlayback, which does the open and reports the failure within
        // the same call.
        f.client().openResult = k.openResult;
        f.c.ConnectPlayback();
        EXPECT_EQ(f.events.fired, std::vector<std::string>{k.fired});
        EXPECT_EQ(f.c.playbackTable().getHandle(0), -1);
        EXPECT_FALSE(f.c.ConnectingAny());
        EXPECT_EQ(f.c.screen()->tile(1).state().connectionState, 0);
    }
}

// The local client keeps one storage open under the one handle its notices carry; each open
// closes the storage before. Of several storages of this machine in one connect only the last
// one stays open: the others are reported closed, and their tiles are not left looking
// connected to a storage that is not theirs, nor the host told that one of them connected.
TEST(PlaybackMethods, OfSeveralLocalStoragesOnlyTheLastOneStaysOpen) {
    struct Case {
        std::vector<std::string> paths;  // on tiles 0, 1, ... showing site cameras 0, 1, ...
        std::vector<std::string> fired;  // by ConnectPlayback itself
        const char* connected;
    };
    // The mask in the notice shows which storage won: the third of three shows camera 2, so 4; the
    // second of two shows camera 1, so 2.
    const Case cases[] = {
        {{"/data/a.strg", "/data/b.strg", "/data/c.strg"},
         {"PlaybackDisconnected vault /data/a.strg 14 0", "PlaybackDisconnected vault /data/b.strg 14 0"},
         "PlaybackConnected vault 42 4"},
        {{"/data/a.strg", "/data/b.strg"},
         {"PlaybackDisconnected vault /data/a.strg 14 0"},
         "PlaybackConnected vault 42 2"},
    };
    for (const Case& k : cases) {
        PlaybackMethodFixture f;
        for (std::size_t n = 0; n < k.paths.size(); ++n)
            f.show(static_cast<int>(n), static_cast<int>(n), k.paths[n]);
        f.c.ConnectPlayback();
        // Each storage is really opened in turn; the earlier ones are not skipped in favour of the
        // last.
        ASSERT_EQ(f.client().calls.size(), k.paths.size());
        EXPECT_EQ(f.events.fired, k.fired);
        const int last = static_cast<int>(k.paths.size()) - 1;
        for (int i = 0; i < last; ++i) {
            EXPECT_EQ(f.c.playbackTable().getHandle(i), -1) << k.paths[i];
            EXPECT_EQ(f.c.screen()->tile(i).state().connectionState, 0) << k.paths[i];
        }
        // The surviving site holds handle 0, the one the notice posted below is meant for.
        EXPECT_EQ(f.c.playbackTable().getHandle(last), 0);

        // The client's notice of the open storage.
        f.events.fired.clear();
        f.client().ready();
        f.loop.post(network::kPlaybackConnected, 0, 0);
        f.drain();
        EXPECT_EQ(f.events.fired, std::vector<std::string>{k.connected});
        for (int i = 0; i <= last; ++i)
            EXPECT_EQ(f.c.Connected(static_cast<std::int16_t>(i)), i == last) << k.paths[i];
    }
}

// Between the open and the notice the tiles count as connecting, and after it as connected. Tile 2
// has no camera, and -1 and 16 lie just outside the 16 tiles; each answers false. The mask 3
// stands for cameras 0 and 1 of the one site.
TEST(PlaybackMethods, TileQueriesFollowTheConnection) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.show(1, 1);
    f.c.ConnectPlayback();
    EXPECT_TRUE(f.c.Connecting(1));
    EXPECT_TRUE(f.c.ConnectingAny());
    EXPECT_FALSE(f.c.ConnectedAny());
    f.client().ready();
    f.loop.post(network::kPlaybackConnected, 0, 0);
    f.drain();
    EXPECT_TRUE(f.c.Connected(0));
    EXPECT_TRUE(f.c.Connected(1));
    EXPECT_FALSE(f.c.Connected(2));
    EXPECT_FALSE(f.c.Connected(-1));
    EXPECT_FALSE(f.c.Connected(16));
    EXPECT_TRUE(f.c.ConnectedAny());
    EXPECT_FALSE(f.c.ConnectingAny());
    EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackConnected vault 42 3"});
}

// Tile 9 shows nothing, yet the site shown on tile 0 is closed. The waited call must have handled
// the closing notice by the time it returns, even with a time-out of 0; otherwise the test pumps
// the loop itself before it checks the events.
TEST(PlaybackMethods, DisconnectPlaybackClosesTheSiteWhateverTheCamera) {
    for (const bool waitable : {true, false}) {
        PlaybackMethodFixture f;
        f.show(0, 0);
        f.connect();
        EXPECT_TRUE(f.c.DisconnectPlayback(9, waitable, 0));
        if (!waitable)
            f.drain();
        EXPECT_EQ(f.client().calls, std::vector<std::string>{"close"});
        EXPECT_EQ(f.events.fired,
                  std::vector<std::string>{"PlaybackDisconnected vault /data/vault.strg 14 0"});
        EXPECT_EQ(f.c.playbackTable().getHandle(0), -1);
        EXPECT_FALSE(f.c.ConnectedAny());
    }
}

TEST(PlaybackMethods, AWaitedDisconnectEndsWhenTheClientHoldsNoSession) {
    // A second storage that does not open drops the first one without a notice: nothing will
    // come to take the first site's handle out of the table.
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.show(1, 0, "/data/missing.strg");
    // Makes the second open fail after the first has succeeded, so it must be set before
    // connect().
    f.client().refusedHost = "/data/missing.strg";
    f.connect();
    // Checks the starting point: the client has no session, while the table still holds the first
    // site's handle. Without this mismatch the wait below would prove nothing.
    ASSERT_FALSE(f.client().isOpen());
    ASSERT_EQ(f.c.playbackTable().getHandle(0), 0);
    // The limit only guards against a hang; a wait without one would never end.
    EXPECT_TRUE(f.c.DisconnectPlaybackAll(true, 60000));
    EXPECT_EQ(f.client().calls, std::vector<std::string>{"close"});
}

TEST(PlaybackMethods, AWaitedDisconnectWithTimeOutZeroDoesNotWait) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.connect();
    f.client().closesSilently = true;
    // After the hang guard the test posts the notice the client never does, so that a wait
    // without end ends and the test fails instead of hanging.
    std::mutex mutex;
    // Guards done together with the mutex. The waiting thread tests done as well as the signal, so
    // a notification sent before it begins to wait is not lost.
    std::condition_variable returned;
    bool done = false;
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        // Returns false when the time runs out with done still unset, which means the disconnect
        // is still waiting. Setting rescued records that the call came back only with help.
        if (!returned.wait_for(lock, network::testing::hangGuard(std::chrono::seconds(10)),
                               [&] { return done; })) {
            rescued = true;
            f.loop.post(network::kPlaybackDisconnected, 0, 301);
        }
    });
    // Called without holding the mutex, since the rescue thread needs it to wake up and post its
    // notice.
    const bool closed = f.c.DisconnectPlaybackAll(true, 0);
    {
        // The lock ends with this block. Holding it through join() would deadlock, because the
        // rescue thread must take the mutex again before it can finish.
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_all();
    rescue.join();
    EXPECT_FALSE(rescued);
    // The site's end has not been heard: not closed yet.
    EXPECT_FALSE(closed);
    EXPECT_EQ(f.client().calls, std::vector<std::string>{"close"});
}

// Pause reaches the client when a request runs; before any Play it is dropped without a call.
TEST(PlaybackMethods, PauseAsksTheRunningRequestToStop) {
    PlaybackMethodFixture f;
    f.show(0, 0);
    f.connect();
    f.c.Pause(0);
    EXPECT_TRUE(f.client().calls.empty());  // nothing runs
    f.c.Play(0, vlmPlayTypePlay, oleDate(2013, 5, 1), oleDate(2013, 5, 2), vlmPlayDirectionForward, 1);
    f.c.Pause(0);
    EXPECT_EQ(f.client().calls, (std::vector<std::string>{"play", "pause"}));
}

// The site is set but never connected. A continue that could not be sent must leave the pending
// flag clear, or later ones would be dropped while waiting for an answer that cannot come. A
// search for storages that matches nothing gives an empty array of objects, not a null one, so a
// host can read its size without a special case.
TEST(PlaybackMethods, RequestsWithoutAClientDoNothing) {
    testing::ControlUnderTest t;
    auto& c = *t.control;
    ASSERT_TRUE(c.Init(2));
    c.InitPlaybackCamera();
    c.SetPlaybackCamera(0, "vault", "10.0.0.1", 9100, "", "", 0, "", 0);
    c.Play(0, vlmPlayTypePlay, 0, 1, 0, 1);
    c.RequestEventListContinue(0, 1, true);
    EXPECT_FALSE(c.eventListPending());
    EXPECT_FALSE(c.DisconnectPlaybackAll(true, 0));
    const Variant none = c.GetLocalStorageInfo("/nonexistent-folder/*.strg");
    ASSERT_NE(none.arrayPointer(), nullptr);
    EXPECT_EQ(none.arrayPointer()->size(), 0u);
    EXPECT_EQ(none.arrayPointer()->elementType(), VarType::Object);
}

}  // namespace
}  // namespace velmora
