// The playback notices on crafted records: the session up and down, the recorder's cameras,
// calendars and lists as the host's arrays (empty, unset dates, broken texts), text-in frames
// for the selected camera only, pauses, storages and the end of a backup; and the played
// pictures' first-picture event; and the pictures a backup shows on its cameras' tiles.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/CameraFrameState.h"
#include "control/DataObjects.h"
#include "control/DvrStatus.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "foundation/Date.h"
#include "foundation/Utf8.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/CommonRecords.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "screen/Screen.h"
#include "tests/control/GreyPictures.h"
#include "tests/control/PlaybackFakes.h"
#include "tests/control/SharedProcessServices.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

// Drives a playback control built on fake services through its message loop and checks two things:
// the events the host hears and the look of the tiles. A test posts a notice, with or without a
// record, and drains the loop. The control's handler then changes its tables and tiles and calls
// this sink, which turns events into lines of text and keeps the latest array for closer checks.
// Played and backed-up pictures skip the loop and go straight to the control's playback and backup
// parts. The fixture connects one site first and clears the recorded lines, so expectations start
// from a connected session.
class PlaybackNoticeEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    // Holds only the array of the latest list or calendar event. The next one replaces it, so a
    // test must inspect it before posting another.
    Variant list;
    // Start at -1 so that an unset bound, which must arrive as 0.0, can be told from an event that
    // never came.
    OleDate from = -1, to = -1;
    // Grows only when a start brings a preview, so its size counts the starts that had a picture,
    // while fired also shows those without one.
    std::vector<std::vector<std::uint8_t>> previews;

    void PlaybackConnected(std::string_view name, std::string_view, std::string_view, std::uint32_t data,
                           std::uint32_t mask) override {
        // The mask is written in decimal: site cameras 0 to 5 give the bits 111111, which read as
        // 63.
        fired.push_back("PlaybackConnected " + std::string(name) + " " + std::to_string(data) + " " +
                        std::to_string(mask));
    }
    void PlaybackDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                              std::int32_t reason, std::int32_t error) override {
        fired.push_back("PlaybackDisconnected " + std::string(name) + " " + std::to_string(reason) + " " +
                        std::to_string(error));
    }
    void PlaybackSystemInfoReceived(std::string_view name, std::string_view, std::string_view,
                                    ComRemoteSystemInfo* info) override {
        fired.push_back("PlaybackSystemInfoReceived " + std::string(name) + " " +
                        std::to_string(info->CameraCount()));
    }
    void PlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                           const Variant& dates) override {
        keep("PlaybackRecordingCalendarReceived", dates);
    }
    void PlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                       const Variant& dates) override {
        keep("PlaybackEventCalendarReceived", dates);
    }
    void PlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                        const Variant& dates) override {
        keep("PlaybackTextInCalendarReceived", dates);
    }
    void PlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                            const Variant& slices) override {
        keep("PlaybackRecordingTimeSliceReceived", slices);
    }
    void PlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view, OleDate f,
                                              OleDate t, const Variant& sections) override {
        // The bounds are kept as numbers rather than put in the line, so that tests can compare
        // them exactly with toOleDate.
        from = f;
        to = t;
        keep("PlaybackRecordingSectionListReceived", sections);
    }
    void PlaybackEventListReceived(std::string_view name, std::string_view, std::string_view, bool previous,
                                   bool next, const Variant& events) override {
        keep("PlaybackEventListReceived " + std::string(name) + " " + flags(previous, next), events);
    }
    void PlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool previous,
                                    bool next, const Variant& items) override {
        keep("PlaybackTextInListReceived " + flags(previous, next), items);
    }
    void PlaybackTextInReceived(std::string_view name, std::string_view, std::string_view,
                                std::string_view text, bool start, bool end) override {
        fired.push_back("PlaybackTextInReceived " + std::string(name) + " [" + std::string(text) + "] " +
                        flags(start, end));
    }
    void PlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                     const Variant& storages) override {
        keep("PlaybackStorageListReceived", storages);
    }
    void PlaybackStorageChanged() override { fired.push_back("PlaybackStorageChanged"); }
    void PlaybackPaused(std::string_view name, std::string_view, std::string_view,
                        std::int32_t reason) override {
        fired.push_back("PlaybackPaused " + std::string(name) + " " + std::to_string(reason));
    }
    void PlaybackBackupCompleted(std::string_view name, std::string_view address, std::string_view id,
                                 std::int32_t result) override {
        // The three site texts are run together inside one pair of brackets: "[]" in an expected
        // line proves that all three were empty.
        fired.push_back("PlaybackBackupCompleted [" + std::string(name) + std::string(address) +
                        std::string(id) + "] " + std::to_string(result));
    }
    void PlaybackPlayStarted(std::string_view name, std::string_view, std::string_view, std::int32_t type,
                             ImageStream* preview) override {
        fired.push_back("PlaybackPlayStarted " + std::string(name) + " " + std::to_string(type));
        // The bytes are copied out here because the tests look at them after the event has
        // returned.
        if (preview != nullptr)
            previews.emplace_back(preview->bytes().begin(), preview->bytes().end());
    }

private:
    // Writes two flags as two digits, the first argument first: a list with only a next page reads
    // "01", and a text-in that only starts reads "10".
    static std::string flags(bool a, bool b) { return std::string(a ? "1" : "0") + (b ? "1" : "0"); }
    // Shared by the calendar, slice, section, list and storage events: the line goes to fired to
    // show the order, the value to list for a look at its elements.
    void keep(std::string line, const Variant& value) {
        fired.push_back(std::move(line));
        list = value;
    }
};

// A control of 16 tiles whose playback site "vault" (site data 42, handle 0) shows site camera
// n on tile n for tiles 0-5.
struct PlaybackNoticeFixture {
    testing::PlaybackControl pc;
    // A shorthand for the control that pc owns. pc must stay declared above this and loop, since
    // both are initialised from it.
    VelmoraCtrl& c = *pc.t.control;
    PlaybackNoticeEvents events;
    platform::HeadlessUiLoop& loop = pc.t.services->loop;

    // The optional setUp changes the fake services before Init, so that a test can put in its own
    // decoder factory. Without an argument the function is empty, which is why it is tested before
    // the call.
    explicit PlaybackNoticeFixture(std::function<void(testing::FakeServices&)> setUp = {}) {
        if (setUp)
            setUp(*pc.t.services);
        c.advise(&events);
        c.setMaxCameraCount(16);
        EXPECT_TRUE(c.Init(2));
        c.InitPlaybackCamera();
        // The six calls give the same name, address and site data, so they make up one site,
        // number 0 in the playback table, with one camera for each tile.
        for (std::int16_t n = 0; n < 6; ++n)
            c.SetPlaybackCamera(n, "vault", "/data/vault.strg", 0, "", "", n, "", 42);
        c.ConnectPlayback();
        // The fake client is made ready first and the connected notice is then posted by hand,
        // with handle 0, the session the site holds.
        pc.client->ready();
        loop.post(network::kPlaybackConnected, 0, 0);
        drain();
        // Drops the events of the connecting itself. Tests can then compare the whole of fired
        // with what they caused.
        events.fired.clear();
    }
    // Posts a record as the payload of a message for handle 0 and handles it at once. The record's
    // ownership goes to the loop, so the caller's pointer is empty afterwards.
    template <class Record>
    void post(std::uint32_t id, std::unique_ptr<Record> record) {
        loop.post(id, 0, 0, platform::makePayload(std::move(record)));
        drain();
    }
    // Pumps until no message is pending, which also covers messages that a handler posts on the
    // way. Checks made right after it see the finished state.
    void drain() {
        EXPECT_TRUE(c.pumpUntil([&] { return loop.pending() == 0; }, 0));
    }
    // In these tests 3 is a tile of a connected site, 2 one that is still connecting and 0 one
    // without a session.
    int connection(int n) { return c.screen()->tile(n).state().connectionState; }
    // Gives an element of the latest array as the wanted type, or null when it is of another type.
    // The pointer is borrowed from the array: it must not be used after list is replaced unless
    // the test takes a Ref of its own.
    template <class T>
    T* element(std::size_t i) {
        return dynamic_cast<T*>(events.list.arrayPointer()->at(i).objectPointer());
    }
};

TEST(PlaybackNotices, ConnectedShowsVideoOnTheSiteTilesAndDisconnectedResetsEveryTile) {
    PlaybackNoticeFixture f;
    // Tile 5 is the last with a site camera and tile 6 the first without, so the two lines check
    // both sides of the limit.
    EXPECT_EQ(f.connection(5), 3);
    EXPECT_EQ(f.connection(6), 0);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(f.c.screen()->tile(n).state().status, 2) << n;
    // Both flags are cleared so that the second connected notice has something to change: the
    // playback state must wait for a key frame again, the live state must stay as it is.
    f.c.playbackFrameState(5)->setWaitingForKey(false);
    f.c.frameState(5)->setWaitingForKey(false);
    f.loop.post(network::kPlaybackConnected, 0, 0);
    f.drain();
    EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackConnected vault 42 63"});
    // The played stream starts on a key frame; a live stream of the tile goes on as it was.
    EXPECT_TRUE(f.c.playbackFrameState(5)->waitingForKey());
    EXPECT_FALSE(f.c.frameState(5)->waitingForKey());

    // The notice's code 102 reaches the host as reason 2 with error 0.
    f.loop.post(network::kPlaybackDisconnected, 0, 102);
    f.drain();
    EXPECT_EQ(f.events.fired.back(), "PlaybackDisconnected vault 2 0");
    EXPECT_EQ(f.connection(0), 0);
    // A handle of -1 means that the site holds no session.
    EXPECT_EQ(f.c.playbackTable().getHandle(0), -1);
    // Never connected again by itself.
    EXPECT_EQ(f.loop.pending(), 0u);
}

// The end of a session that a new one replaced before that end was handled: the site holds the
// new session (handle 7), connecting or already connected, and keeps it, its tiles and its
// look; the host hears nothing of a session no site holds.
TEST(PlaybackNotices, ALateDisconnectionOfAReplacedSessionLeavesTheNewSessionAlone) {
    for (const bool connected : {false, true}) {
        PlaybackNoticeFixture f;
        // Stands in for the replacement: the site now holds handle 7, while the late notice below
        // still names handle 0.
        f.c.playbackTable().setHandle(0, 7);
        for (int n = 0; n < 6; ++n)
            f.c.screen()->setConnectionState(2, n);
        // In the connected round the new session's own notice takes the tiles from 2 to 3. In the
        // other round they stay at 2, and the late notice must leave either value alone.
        if (connected) {
            f.loop.post(network::kPlaybackConnected, 7, 0);
            f.drain();
        }
        // The title is a probe: a reset would turn it back into the tile's number, "5" for tile 4.
        f.c.screen()->setCameraTitle(4, "Dock");
        // The connected round has just fired PlaybackConnected, which would otherwise spoil the
        // check for silence below.
        f.events.fired.clear();

        f.loop.post(network::kPlaybackDisconnected, 0, 102);
        f.drain();
        EXPECT_TRUE(f.events.fired.empty()) << connected << ::testing::PrintToString(f.events.fired);
        EXPECT_EQ(f.c.playbackTable().getHandle(0), 7) << connected;
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(f.connection(n), connected ? 3 : 2) << connected << " " << n;
        EXPECT_EQ(f.c.screen()->tile(0).state().status, 2) << connected;
        EXPECT_EQ(f.c.screen()->cameraTitle(4), "Dock") << connected;

        // The new session's own end still resets the tiles and is reported.
        f.loop.post(network::kPlaybackDisconnected, 7, 102);
        f.drain();
        EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackDisconnected vault 2 0"}) << connected;
        EXPECT_EQ(f.connection(0), 0) << connected;
        EXPECT_EQ(f.c.screen()->cameraTitle(4), "5") << connected;
        EXPECT_EQ(f.c.playbackTable().getHandle(0), -1) << connected;
    }
}

TEST(PlaybackNotices, SystemInformationTakesOutTilesOfCamerasTheRecorderLacks) {
    PlaybackNoticeFixture f;
    auto info = std::make_unique<network::RemoteSystemInfo>();
    // With four cameras only the numbers 0 to 3 exist at the recorder. Tiles 4 and 5 show cameras
    // 4 and 5, so they lose their session, while tile 3 keeps its handle 0.
    info->cameraCount = 4;
    f.post(network::kPlaybackSystemInfo, std::move(info));
    EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackSystemInfoReceived vault 4"});
    EXPECT_EQ(f.connection(3), 3);
    EXPECT_EQ(f.connection(4), 0);
    EXPECT_EQ(f.connection(5), 0);
    EXPECT_EQ(f.c.playbackTable().getCameraHandle(3), 0);
    EXPECT_EQ(f.c.playbackTable().getCameraHandle(4), -1);
}

TEST(PlaybackNotices, CalendarsAreAscendingDatesAtMidnight) {
    const std::uint32_t ids[] = {network::kPlaybackRecordingCalendar, network::kPlaybackEventCalendar,
                                 network::kPlaybackTextInCalendar};
    for (const std::uint32_t id : ids) {
        PlaybackNoticeFixture f;
        // The dates go in out of order and the set sorts them. The array must follow the set's
        // order: the last day of 2012, then the first and third of May 2013.
        auto dates = std::make_unique<std::set<foundation::Date>>();
        dates->insert(foundation::Date(2013, 5, 3));
        dates->insert(foundation::Date(2012, 12, 31));
        dates->insert(foundation::Date(2013, 5, 1));
        f.post(id, std::move(dates));
        ASSERT_EQ(f.events.fired.size(), 1u);
        const SafeArray* array = f.events.list.arrayPointer();
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->elementType(), VarType::Date);
        ASSERT_EQ(array->size(), 3u);
        const foundation::DateTime expected[] = {
            {2012, 12, 31, 0, 0, 0}, {2013, 5, 1, 0, 0, 0}, {2013, 5, 3, 0, 0, 0}};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(array->at(i).real(), toOleDate(expected[i])) << i;
    }
}

TEST(PlaybackNotices, TimeSlicesAndSectionsWithUnsetBoundsReadZero) {
    PlaybackNoticeFixture f;
    auto slices = std::make_unique<std::vector<network::TimeSlice>>();
    network::TimeSlice slice;
    slice.sectionId = 7;
    slice.interval =
        foundation::Interval(foundation::DateTime(2013, 5, 1, 10, 0, 0), foundation::DateTime::unset());
    // Uses the lowest and the highest bit, so a mask that lost its bit 31 on the way would show.
    slice.channelMask = foundation::BitMask32(0x80000001u);
    slices->push_back(slice);
    f.post(network::kPlaybackTimeTable, std::move(slices));
    ASSERT_EQ(f.events.list.arrayPointer()->size(), 1u);
    const auto* made = f.element<ComTimeSlice>(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->SectionID(), 7);
    EXPECT_EQ(made->From(), toOleDate(foundation::DateTime(2013, 5, 1, 10, 0, 0)));
    EXPECT_EQ(made->To(), 0.0);
    // The cast makes the comparison unsigned: with bit 31 set, the same bits in a signed 32-bit
    // number are negative.
    EXPECT_EQ(static_cast<std::uint32_t>(made->ChannelMask()), 0x80000001u);

    auto notice = std::make_unique<RecordingSectionListNotice>();
    notice->range =
        foundation::Interval(foundation::DateTime::unset(), foundation::DateTime(2013, 5, 2, 0, 0, 0));
    // The -1 in the middle checks that identifiers pass through in their order and none is
    // filtered out for its value.
    notice->sectionIds = {3, -1, 9};
    f.post(network::kPlaybackSectionList, std::move(notice));
    EXPECT_EQ(f.events.from, 0.0);
    EXPECT_EQ(f.events.to, toOleDate(foundation::DateTime(2013, 5, 2, 0, 0, 0)));
    const SafeArray* sections = f.events.list.arrayPointer();
    EXPECT_EQ(sections->elementType(), VarType::I4);
    ASSERT_EQ(sections->size(), 3u);
    EXPECT_EQ(sections->at(1).integer(), -1);
}

TEST(PlaybackNotices, EventListsCarryTheirFlagsAndKeepEachEventsPosition) {
    PlaybackNoticeFixture f;
    // Puts a request under way so that eventListPending is true. The next list must clear it even
    // though that list is empty.
    f.c.RequestEventList(0, 0, 1, 1, 1, 10);
    ASSERT_TRUE(f.c.eventListPending());
    auto empty = std::make_unique<network::EventList>();
    empty->hasNext = true;
    f.post(network::kPlaybackEventList, std::move(empty));
    EXPECT_FALSE(f.c.eventListPending());
    EXPECT_EQ(f.events.fired.back(), "PlaybackEventListReceived vault 01");
    // An empty list still arrives as an array, typed Object and of size 0, so a host can loop over
    // it without a special case.
    EXPECT_EQ(f.events.list.arrayPointer()->elementType(), VarType::Object);
    EXPECT_EQ(f.events.list.arrayPointer()->size(), 0u);

    auto list = std::make_unique<network::EventList>();
    list->hasPrevious = true;
    network::EventListItem item;
    item.type = 8;
    item.id = 3;
    item.channelMask = foundation::BitMask32(0x4);
    item.time = foundation::DateTime(2013, 5, 1, 10, 0, 30);
    item.position = network::MediaPosition{5, 6, 2};
    list->items.push_back(item);
    // The same item is added again with only its type changed. The array must still have two
    // elements: an event of an unknown kind is listed, not dropped.
    item.type = 0x40;  // no known kind
    list->items.push_back(item);
    f.post(network::kPlaybackEventList, std::move(list));
    EXPECT_EQ(f.events.fired.back(), "PlaybackEventListReceived vault 10");
    ASSERT_EQ(f.events.list.arrayPointer()->size(), 2u);
    // The array holds the only reference; a host keeps an element with its own.
    Ref<ComEventInfo> kept(f.element<ComEventInfo>(0));
    // Releases the array and with it the array's reference to the element. The checks that follow
    // pass only because kept holds a reference of its own.
    f.events.list = Variant();
    EXPECT_EQ(kept->Type(), 8);
    EXPECT_EQ(kept->ID(), 3);
    EXPECT_EQ(kept->ChannelMask(), 4);
    EXPECT_EQ(kept->Time(), toOleDate(foundation::DateTime(2013, 5, 1, 10, 0, 30)));
    EXPECT_EQ(kept->mediaPosition(), (network::MediaPosition{5, 6, 2}));
}

TEST(PlaybackNotices, TextInListTextsAreRepairedAndKeepTheirIdentifiers) {
    PlaybackNoticeFixture f;
    auto list = std::make_unique<network::TextInList>();
    network::TextInListItem item;
    // Needs more than 32 bits, so an identifier squeezed into 32 bits on the way would come out as
    // 0x34567890 and fail the last check.
    item.mediaId = 0x1234567890ULL;
    item.source = 17;
    item.channelMask = foundation::BitMask32(0x2);
    // FF and FE never occur in valid UTF-8. The space after them is needed too: it ends the hex
    // escape, which would otherwise take in the 9.
    const std::string broken = "PAY \xFF\xFE 9";
    std::copy(broken.begin(), broken.end(), item.text.begin());
    list->items.push_back(item);
    f.post(network::kPlaybackTextInList, std::move(list));
    EXPECT_EQ(f.events.fired.back(), "PlaybackTextInListReceived 00");
    const auto* made = f.element<ComTextInInfo>(0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(foundation::isValidUtf8(made->Text()));
    // Only the broken bytes may be replaced: the four valid characters before them must survive.
    EXPECT_EQ(made->Text().substr(0, 4), "PAY ");
    EXPECT_EQ(made->identifier(), 17u);
    EXPECT_EQ(made->mediaIdentifier(), 0x1234567890ULL);
}

// Builds a text-in frame for the cameras whose bits are set in mask. The flags travel in the third
// mask: 1 marks the start of a text and 2 its end, so 1 is heard as "10" and 2 as "01".
std::unique_ptr<codec::TextInFrame> textInFrame(std::uint32_t mask, std::string_view text,
                                                std::uint32_t flags) {
    auto frame = std::make_unique<codec::TextInFrame>();
    frame->setChannelMask(foundation::BitMask32(mask));
    frame->setText(text);
    frame->setThirdMask(foundation::BitMask32(flags));
    return frame;
}

TEST(PlaybackNotices, TextInFramesReachTheHostOnlyForTheSelectedCamera) {
    PlaybackNoticeFixture f;
    // Camera 2 is bit 0x4. The mask 0x1 names camera 0 alone and is ignored, while 0x6 names
    // cameras 1 and 2 and passes, as the selected one is among them.
    f.c.setCamera(2);
    f.events.fired.clear();
    f.post(network::kPlaybackTextInReceived, textInFrame(0x1, "OTHER", 3));
    EXPECT_TRUE(f.events.fired.empty());
    f.post(network::kPlaybackTextInReceived, textInFrame(0x4, "TOTAL 9.99", 1));
    f.post(network::kPlaybackTextInReceived, textInFrame(0x6, "END", 2));
    EXPECT_EQ(f.events.fired, (std::vector<std::string>{"PlaybackTextInReceived vault [TOTAL 9.99] 10",
                                                        "PlaybackTextInReceived vault [END] 01"}));

    // A full field of 63 characters comes whole; a character the field cut in half is repaired,
    // never passed on broken.
    const std::string full(63, 'Z');
    std::string cut;
    // Each round adds a two-byte character, 62 bytes in all. The field takes 63, so only the first
    // byte of the four-byte character appended later fits. That lone byte must reach the host as
    // the replacement character EF BF BD.
    for (int i = 0; i < 31; ++i)
        cut += "\xC3\xA9";
    f.events.fired.clear();
    f.post(network::kPlaybackTextInReceived, textInFrame(0x4, full, 0));
    f.post(network::kPlaybackTextInReceived, textInFrame(0x4, cut + "\xF0\x9F\x98\x80", 0));
    ASSERT_EQ(f.events.fired.size(), 2u);
    EXPECT_EQ(f.events.fired[0], "PlaybackTextInReceived vault [" + full + "] 00");
    EXPECT_EQ(f.events.fired[1], "PlaybackTextInReceived vault [" + cut + "\xEF\xBF\xBD] 00");

    // Not connected: nothing.
    f.loop.post(network::kPlaybackDisconnected, 0, 301);
    f.drain();
    f.events.fired.clear();
    f.post(network::kPlaybackTextInReceived, textInFrame(0x4, "LATE", 0));
    EXPECT_TRUE(f.events.fired.empty());
}

TEST(PlaybackNotices, PausedReasonsFollowTheStopCodeTable) {
    PlaybackNoticeFixture f;
    // Pairs of a stop code and the reason the host must hear. Codes 0 and 6 share reason 11, and
    // codes 7, 9 and -1 give 0. Neighbouring pairs differ in their reason, so a notice that fired
    // nothing would leave the previous line at the back and fail; keep that when adding a pair.
    const std::pair<int, int> cases[] = {{0, 11}, {1, 1}, {2, 2}, {3, 3}, {4, 4},   {5, 5},
                                         {6, 11}, {7, 0}, {8, 7}, {9, 0}, {10, 10}, {-1, 0}};
    for (const auto& [code, reason] : cases) {
        f.loop.post(network::kPlaybackPlayStopped, 0, code);
        f.drain();
        EXPECT_EQ(f.events.fired.back(), "PlaybackPaused vault " + std::to_string(reason)) << code;
    }
}

TEST(PlaybackNotices, StoragesListedAndChanged) {
    PlaybackNoticeFixture f;
    auto list = std::make_unique<network::RemoteStorageList>();
    list->items.push_back({network::RemoteStorageItem::kArchive, "ARC2"});
    // An unknown storage type and a name starting with an invalid byte: the entry must stay in the
    // list, with its type reported as unknown and its name repaired.
    list->items.push_back({7, "\xFFodd"});
    f.post(network::kPlaybackStorageList, std::move(list));
    ASSERT_EQ(f.events.list.arrayPointer()->size(), 2u);
    EXPECT_EQ(f.element<ComRemoteStorageInfo>(0)->ID(), "ARC2");
    EXPECT_EQ(f.element<ComRemoteStorageInfo>(0)->StorageType(), vlmRemoteStorageTypeArchive);
    EXPECT_EQ(f.element<ComRemoteStorageInfo>(1)->StorageType(), vlmRemoteStorageTypeUnknown);
    EXPECT_TRUE(foundation::isValidUtf8(f.element<ComRemoteStorageInfo>(1)->ID()));

    // Another probe title: the storage change must put the tile's number back, "4" for tile 3.
    f.c.screen()->setCameraTitle(3, "Gate");
    f.loop.post(network::kPlaybackStorageChanged, 0, 0);
    f.drain();
    EXPECT_EQ(f.events.fired.back(), "PlaybackStorageChanged");
    EXPECT_EQ(f.c.screen()->cameraTitle(3), QString::number(4));
}

TEST(PlaybackNotices, BackupCompletedJumpsBackWithEmptySiteTexts) {
    PlaybackNoticeFixture f;
    // Forgets the calls that connecting made, so that calls[0] below is the first one the end of
    // the backup causes.
    f.pc.client->forget();
    f.loop.post(platform::kWmUser + 10217, 0, vlmBackupFailedByStorageFull);
    f.drain();
    EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackBackupCompleted [] 2"});
    ASSERT_FALSE(f.pc.client->calls.empty());
    // The jump back begins by giving the client a wide interval, from 1900 to 2100.
    EXPECT_EQ(f.pc.client->calls[0], "interval 1900 2100");
}

TEST(PlaybackNotices, BackupCompletedIsReportedWhenTheJumpBackFails) {
    PlaybackNoticeFixture f;
    // Makes the client's jumps fail. The host must hear of the backup's end all the same, with the
    // result unchanged.
    f.pc.client->jumpsFail = true;
    f.loop.post(platform::kWmUser + 10217, 0, vlmBackupSucceeded);
    f.drain();
    EXPECT_EQ(f.events.fired, std::vector<std::string>{"PlaybackBackupCompleted [] 0"});
}

// ---------------------------------------------------------------- played pictures

TEST(PlaybackPictures, OnePlayStartedPerRequestWithAJpegOfTheFirstPicture) {
    PlaybackNoticeFixture f([](testing::FakeServices& services) {
        // Set before Init, so the control decodes with the grey adapter and the pictures need no
        // real video stream.
        services.adapterFactory = [] { return std::make_unique<testing::GreyAdapter>(); };
    });
    // Arms one start event for the coming request. The request kind decides the number the host
    // hears: 1 for a step, 2 for a jump.
    f.c.playback().playStarted(0, network::PlayRequest::kStep);
    // Before the position nothing is shown, so nothing completes the start.
    f.c.playback().videoReceived(0, false, 0, testing::greyVideoFrame(2, true));
    EXPECT_TRUE(f.events.previews.empty());
    // Three pictures follow, of which only the first is a key frame. The first completes the start
    // and the other two must not fire it again.
    for (int i = 0; i < 3; ++i)
        f.c.playback().videoReceived(0, true, 0, testing::greyVideoFrame(2, i == 0));
    ASSERT_EQ(f.events.fired, std::vector<std::string>{"PlaybackPlayStarted vault 1"});
    ASSERT_EQ(f.events.previews.size(), 1u);
    ASSERT_GE(f.events.previews[0].size(), 4u);
    // FF D8 are the two bytes every JPEG begins with.
    EXPECT_EQ(f.events.previews[0][0], 0xFF);
    EXPECT_EQ(f.events.previews[0][1], 0xD8);

    // A jump renames every tile to its number first.
    f.c.screen()->setCameraTitle(4, "Dock");
    f.c.playback().playStarted(0, network::PlayRequest::kJump);
    EXPECT_NE(f.c.screen()->cameraTitle(4), "Dock");
    // Not a key frame, yet it completes the jump's start: tile 2 was already decoding from the key
    // frame of the step.
    f.c.playback().videoReceived(0, true, 0, testing::greyVideoFrame(2, false));
    EXPECT_EQ(f.events.fired.back(), "PlaybackPlayStarted vault 2");
    // A tile that does not show video takes nothing.
    f.c.playback().playStarted(0, network::PlayRequest::kPlay);
    // Tile 7 has no site camera. The count of previews therefore stays at two, one from the step
    // and one from the jump.
    f.c.playback().videoReceived(0, true, 0, testing::greyVideoFrame(7, true));
    EXPECT_EQ(f.events.previews.size(), 2u);
}

// ---------------------------------------------------------------- backed-up pictures

// A grey key frame of one camera mask carrying a camera title, the way a backup hands it over.
struct TitledFrame {
    std::vector<std::uint8_t> payload;
    codec::MediaFrame frame;

    TitledFrame(std::uint32_t mask, std::string_view title, const foundation::DateTime& time) {
        // The whole frame is assigned first, because the camera mask and the time set next would
        // be overwritten by it.
        frame = testing::greyVideoFrame(0, true);
        frame.setChannelMask(foundation::BitMask32(mask));
        frame.setDateTime(time);
        payload = {0, 0, 0, 1};
        if (!title.empty()) {
            // The length goes into one byte of the header, so a title may have at most 255 bytes.
            const auto size = static_cast<std::uint8_t>(title.size());
            const std::uint8_t head[] = {0xFF, 0xFF, 1, 0, 1, 0, size, 0};
            payload.insert(payload.end(), std::begin(head), std::end(head));
            payload.insert(payload.end(), title.begin(), title.end());
            // The extension is the eight header bytes and the title. "Loading bay" has 11 bytes,
            // which makes an extension of 19 and a payload of 23 with the four picture bytes. An
            // empty title adds no extension at all.
            frame.setExtensionLength(static_cast<std::uint32_t>(sizeof head + title.size()));
        }
        // Counts the picture bytes only, not the extension. Both lengths are set before the
        // payload is handed over, and setData must accept it.
        frame.setDataSize(4);
        EXPECT_TRUE(frame.setData(payload));
    }
};

struct BackupPreviewFixture {
    // Declared before f because the adapters that f's control makes get its address. It thus
    // exists before them and is destroyed after them.
    testing::DecodeCounts counts;
    PlaybackNoticeFixture f{[this](testing::FakeServices& services) {
        services.adapterFactory = [this] { return std::make_unique<testing::GreyAdapter>(&counts); };
    }};
    // Lists the tiles that show a picture, in ascending order. It goes only as far as the screen's
    // camera count, so a camera beyond the screen needs a check of its own.
    std::vector<int> shownTiles() const {
        std::vector<int> shown;
        for (int n = 0; n < f.c.screen()->cameraCount(); ++n) {
            if (f.c.screen()->tile(n).state().pictureShown)
                shown.push_back(n);
        }
        return shown;
    }
};

TEST(BackupPreview, APictureGoesToTheTileOfItsCameraWithItsTitleAndTime) {
    BackupPreviewFixture p;
    const foundation::DateTime time(2026, 3, 14, 15, 9, 26);
    // Bit 3 alone names camera 3, and the picture must land on tile 3 and no other.
    const TitledFrame frame(1u << 3, "Loading bay", time);
    EXPECT_TRUE(p.f.c.backup().onBackupPreview(frame.frame));
    EXPECT_EQ(p.shownTiles(), std::vector<int>{3});
    const auto tile = p.f.c.screen()->tile(3).state();
    EXPECT_EQ(tile.title, "Loading bay");
    EXPECT_TRUE(tile.time.equals(time));
    // Backups are not the played session: the host hears nothing of these pictures.
    EXPECT_TRUE(p.f.events.fired.empty());
}

TEST(BackupPreview, PicturesWithoutOneCameraOrThatDoNotDecodeAreNotShown) {
    struct Case {
        const char* what;
        std::uint32_t mask;
        bool decodeFails;
        // The number of decoder calls expected. A mask without exactly one camera must be turned
        // away before decoding, hence 0; the refused picture costs one call.
        int decodes;
    };
    const Case cases[] = {
        {"no camera", 0, false, 0},
        {"two cameras", (1u << 1) | (1u << 2), false, 0},
        {"a picture the decoder refuses", 1u << 2, true, 1},
    };
    for (const Case& k : cases) {
        // A new fixture for each case starts the decoder count at zero and all tiles without a
        // picture.
        BackupPreviewFixture p;
        // Tile 2 is named by two of the masks. Its title must stay "Gate", as a frame that is not
        // shown may not hand over its title either.
        p.f.c.screen()->setCameraTitle(2, "Gate");
        p.counts.failNext = k.decodeFails;
        const TitledFrame frame(k.mask, "Elsewhere", foundation::DateTime(2026, 1, 2, 3, 4, 5));
        EXPECT_FALSE(p.f.c.backup().onBackupPreview(frame.frame)) << k.what;
        EXPECT_EQ(p.counts.calls, k.decodes) << k.what;
        EXPECT_TRUE(p.shownTiles().empty()) << k.what;
        EXPECT_EQ(p.f.c.screen()->cameraTitle(2), "Gate") << k.what;
    }
}

TEST(BackupPreview, LongTitlesAreCutToThirtyTwoUnitsWithoutHalfACharacter) {
    struct Case {
        std::string carried;
        QString shown;
    };
    const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    // The limit counts UTF-16 units, not bytes or characters. Forty letters are cut to 32. After
    // 31 letters the pair would take units 32 and 33, so both halves go and 31 units remain. After
    // 30 letters it fills units 31 and 32 exactly and stays.
    const Case cases[] = {
        {std::string(40, 'a'), QString(32, 'a')},
        // The pair would straddle the cut: it goes whole.
        {std::string(31, 'b') + face + "cc", QString(31, 'b')},
        {std::string(30, 'd') + face + "ee", QString(30, 'd') + QString::fromUtf8(face)},
    };
    for (const Case& k : cases) {
        BackupPreviewFixture p;
        const TitledFrame frame(1u << 4, k.carried, foundation::DateTime(2026, 1, 2, 3, 4, 5));
        EXPECT_TRUE(p.f.c.backup().onBackupPreview(frame.frame));
        EXPECT_EQ(p.f.c.screen()->tile(4).state().title.toStdString(), k.shown.toStdString()) << k.carried;
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A backed-up camera whose number lies beyond the screen's 16 tiles: its picture is decoded and
// its tile titled and timed as any other, though no tile on the screen shows it.
TEST(BackupPreview, ACameraBeyondTheScreensTilesIsDecodedAndTitledButShownNowhere) {
    BackupPreviewFixture p;
    const foundation::DateTime time(2026, 3, 14, 15, 9, 26);
    // Camera 20 is past the last tile, 15, of the 16 the fixture sets up.
    const TitledFrame frame(1u << 20, "Roof", time);
    EXPECT_TRUE(p.f.c.backup().onBackupPreview(frame.frame));
    EXPECT_EQ(p.counts.calls, 1);
    const auto tile = p.f.c.screen()->tile(20).state();
    EXPECT_EQ(tile.title, "Roof");
    EXPECT_TRUE(tile.time.equals(time));
    // Asked of tile 20 directly, since shownTiles stops at the screen's last tile and would be
    // empty whatever this tile says.
    EXPECT_FALSE(tile.pictureShown);
    EXPECT_TRUE(p.shownTiles().empty());
}

}  // namespace
}  // namespace velmora
