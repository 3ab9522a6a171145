// The simulator's playback service against a client written by hand from the wire layout, over
// 127.0.0.1, with the default recordings playing the cam352 fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/tools/RawClient.h"
#include "tests/tools/RawFrame.h"
#include "tests/tools/RawPlayback.h"
#include "tools/recsim/PlaybackPlan.h"
#include "tools/recsim/Simulator.h"
#include "tools/recsim/VehicleTrack.h"

namespace recsim {
namespace {

using testing::appendBe32;
using testing::appendDay;
using testing::appendMoment;
using testing::be32;
using testing::Bytes;
using testing::Moment;
using testing::packetBytes;
using testing::PlayedFrame;
using testing::RawClient;
using testing::RawItem;
using testing::RawPacket;
using testing::Words;
using namespace std::chrono_literals;

// The limit given to the waitUntil() calls, which watch the simulator's own records rather than
// the socket.
constexpr auto kWait = 20s;
const std::string kStream = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";

// A moment on 1 May 2013, the day on which most of the recordings asked for below lie. Months
// count from 1.
Moment may1(int hour, int minute, int second) {
    return {2013, 5, 1, hour, minute, second};
}

// Turns a wire moment into the microseconds that the sections use for their bounds, so that both
// can be compared directly.
MicroTime time(const Moment& m) {
    return microTime(m.year, m.month, m.day, m.hour, m.minute, m.second);
}

// Everything one stream sent, up to and including its 519.
struct Received {
    std::vector<PlayedFrame> frames;
    std::vector<testing::TextInFrame> textIns;
    // Filled for each packet, including types that are not parsed into the lists above, so a test
    // can check where a text-in falls between frames. When the stream ended properly its last
    // entry is 519.
    std::vector<std::uint16_t> order;  // the packet types in arrival order
    // The reason word of the 519. It stays empty when reading ended without a 519, so comparing it
    // with an expected reason also fails for a stream that timed out or was cut off.
    std::optional<std::uint32_t> stop;
};

// Holds one simulator with a single recorder, which is why index 0 is used throughout. A test
// calls start() first, because connect() needs the port of a running simulator. After that it uses
// ask() for requests with one reply and stream() for those that bring frames.
class PlaybackServiceTest : public ::testing::Test {
protected:
    // May be called again within a test: the new simulator takes the place of the one before. The
    // switches are set before the simulator starts, so they hold from the first connection on.
    void start(const std::string& switches = "", PlaybackOptions playback = defaults()) {
        SimulatorOptions options;
        options.recorders = 1;
        options.playback.emplace(std::move(playback));
        _simulator = std::make_unique<Simulator>(std::move(options));
        if (!switches.empty()) {
            _simulator->setScenario(0, switches);
        }
        _simulator->start();
    }

    // Pace 1 means real time. Tests that need a stream to be still running when their next request
    // arrives set it themselves; the others keep 0.
    static PlaybackOptions defaults() {
        PlaybackOptions playback;
        playback.streamPath = kStream;
        playback.pace = 0;
        return playback;
    }

    Simulator& sim() { return *_simulator; }
    // The name must exist in the recordings, since the result of the search is dereferenced
    // unchecked. The reference points into the simulator's recordings, so it must not be kept
    // across another start().
    const Storage& storage(const std::string& name) { return *sim().recordings()->find(name); }

    // Logs in and keeps the options of the login reply in _reply. A refused login is recorded as a
    // failure together with the transcript, but the client is returned all the same, so a test
    // goes on to its own checks.
    std::unique_ptr<RawClient> connect() {
        auto client = std::make_unique<RawClient>(sim().playbackPort(0));
        const auto outcome = client->logIn("admin", "1234");
        // The outcome is tested first so that an empty one is not dereferenced. A first payload
        // byte of 1 means the login was accepted.
        EXPECT_TRUE(outcome && outcome->loginReply.payload.at(0) == 1) << sim().transcriptText(0);
        if (outcome) {
            _reply = outcome->reply;
        }
        return client;
    }

    // Takes the very next packet as the reply, so a stream begun earlier must have been read to
    // its 519 before. That also makes it a check for silence: if an earlier request was wrongly
    // answered, that answer turns up here with the wrong type.
    static RawPacket ask(RawClient& client, const Bytes& request, std::uint16_t replyType) {
        EXPECT_TRUE(client.send(request));
        auto reply = client.receive();
        // A function that returns a value cannot use ASSERT, so the failure is recorded by hand
        // and an empty packet goes back to the caller.
        if (!reply) {
            ADD_FAILURE() << "no reply of type " << replyType;
            return {};
        }
        EXPECT_EQ(reply->type, replyType);
        return *reply;
    }

    // Reads until the 519 (or the time-out).
    static Received stream(RawClient& client) {
        // Stops right at the 519 and leaves whatever follows unread. Two streams sent one after
        // the other can therefore be read with two calls.
        Received got;
        while (auto packet = client.receive()) {
            got.order.push_back(packet->type);
            if (packet->type == 517) {
                got.frames.push_back(testing::parsePlayedFrame(*packet));
            } else if (packet->type == 526) {
                got.textIns.push_back(testing::parseTextInFrame(*packet));
            } else if (packet->type == 519) {
                got.stop = be32(packet->payload, 0);
                break;
            }
        }
        return got;
    }

    // Only the bytes, without a packet header, because the requests put further fields before or
    // after the interval.
    static Bytes interval(const Moment& from, const Moment& to) {
        Bytes p;
        appendMoment(p, from);
        appendMoment(p, to);
        return p;
    }

    // Asks for whole years, from 1 January of the first to 31 December of the last. Type 513 has
    // no byte after the dates, while type 521 has one that chooses between events (false) and
    // text-ins (true).
    static Bytes calendar(std::uint16_t type, int fromYear, int toYear, std::optional<bool> textIn = {}) {
        Bytes p;
        appendDay(p, fromYear, 1, 1);
        appendDay(p, toYear, 12, 31);
        // This tests whether a value was given, not what it is: a false still has to be sent as a
        // 0x00 byte.
        if (textIn) {
            p.push_back(*textIn ? 0xFF : 0x00);
        }
        return packetBytes(type, p);
    }

    // Builds the first request of a text-in search. The later pages are asked for with
    // continueRequest(), which repeats neither the interval nor the texts, so the service has to
    // remember them for the connection.
    static Bytes textInList(const Moment& from, const Moment& to, std::uint32_t max,
                            std::vector<std::string> texts, bool matchCase) {
        Bytes p = interval(from, to);
        appendBe32(p, max);
        // The number of texts goes ahead of them, and the match-case byte follows the last one.
        appendBe32(p, static_cast<std::uint32_t>(texts.size()));
        for (const std::string& text : texts) {
            testing::appendString(p, text);
        }
        p.push_back(matchCase ? 0xFF : 0x00);
        return packetBytes(527, p);
    }

    // Type 522 pages through events and 528 through text-ins. The lists run latest first, so
    // forward leads to older entries.
    static Bytes continueRequest(std::uint16_t type, bool forward, std::uint32_t max) {
        Bytes p{static_cast<std::uint8_t>(forward ? 0xFF : 0x00)};
        appendBe32(p, max);
        return packetBytes(type, p);
    }

    // Waits until no record is marked as running, so the counts and reasons a test then reads are
    // final. An empty list also meets that condition, which is why callers check the size or index
    // they expect. After a time-out the failure is recorded and the records are returned as they
    // stand.
    std::vector<PlaybackStreamRecord> endedStreams() {
        EXPECT_TRUE(sim().waitUntil(
            [&] {
                const auto streams = sim().playbackStreams(0);
                return std::none_of(streams.begin(), streams.end(),
                                    [](const PlaybackStreamRecord& s) { return s.running; });
            },
            kWait));
        return sim().playbackStreams(0);
    }

    std::unique_ptr<Simulator> _simulator;
    // What the latest connect() was told at login; the storage test reads the version text from
    // it.
    testing::ReplyOptions _reply;
};

// ---- Lists ----

TEST_F(PlaybackServiceTest, CalendarsListOneDatePerEntryInScenarioOrder) {
    start();
    auto client = connect();
    const auto recording = testing::parseDates(ask(*client, calendar(513, 1900, 2100), 513));
    using testing::Day;
    // Duplicates and disorder on purpose: the client sorts and merges.
    EXPECT_EQ(recording.dates, (std::vector<Day>{{2013, 5, 2},
                                                 {2013, 5, 1},
                                                 {2013, 5, 2},
                                                 {2013, 5, 1},
                                                 {2013, 5, 1},
                                                 {2013, 5, 1},
                                                 {2013, 5, 1}}));
    // The same day at both ends still finds that day's entries, so the interval includes its last
    // date. The two results are the two entries of 2 May in the list above.
    Bytes may2;
    appendDay(may2, 2013, 5, 2);
    appendDay(may2, 2013, 5, 2);
    EXPECT_EQ(testing::parseDates(ask(*client, packetBytes(513, may2), 513)).dates.size(), 2u);

    const auto events = testing::parseDates(ask(*client, calendar(521, 2013, 2013, false), 521));
    // One date for each event, with nothing merged, so the count equals the number of events
    // stored.
    EXPECT_EQ(events.dates.size(), storage("REC0").events.size());
    EXPECT_EQ(events.dates.front(), (Day{2013, 5, 2}));
    const auto textIns = testing::parseDates(ask(*client, calendar(521, 2013, 2013, true), 521));
    EXPECT_EQ(textIns.dates.size(), storage("REC0").textIns.size());
    EXPECT_EQ(textIns.dates.front(), (Day{2013, 5, 2}));
    EXPECT_EQ(textIns.dates.back(), (Day{2013, 5, 1}));
    // Years without text-ins are answered with an empty list, not with silence.
    EXPECT_TRUE(testing::parseDates(ask(*client, calendar(521, 2014, 2015, true), 521)).dates.empty());
}

TEST_F(PlaybackServiceTest, TimeTablesAreUnsortedAndSectionListsEchoTheirRequest) {
    start();
    auto client = connect();
    Bytes table = interval(may1(0, 0, 0), may1(23, 59, 59));
    // Cameras 0 to 3, one bit each. Here the mask follows the interval, whereas the section list
    // request below begins with it.
    appendBe32(table, 0xF);
    const auto slices = testing::parseTimeTable(ask(*client, packetBytes(514, table), 514));
    std::vector<std::uint32_t> ids;
    for (const auto& slice : slices) {
        ids.push_back(slice.section);
        const Section* section = storage("REC0").section(slice.section);
        // Fatal, because the section is dereferenced in the next lines.
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(time(slice.from), section->from);
        EXPECT_EQ(time(slice.to), section->to);
        EXPECT_EQ(slice.mask, 1u << section->camera);
    }
    // The order is neither by id nor by camera, and a client must not rely on any.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 6, 2, 5, 7}));

    Bytes sections;
    appendBe32(sections, 0x1);
    const Bytes span = interval(may1(10, 0, 0), may1(10, 30, 0));
    sections.insert(sections.end(), span.begin(), span.end());
    const auto list = testing::parseSectionList(ask(*client, packetBytes(516, sections), 516));
    EXPECT_EQ(list.mask, 0x1u);
    EXPECT_TRUE(testing::sameMoment(list.from, may1(10, 0, 0)));
    EXPECT_TRUE(testing::sameMoment(list.to, may1(10, 30, 0)));
    // Both belong to camera 0 and overlap the half hour: section 1 begins at 10:00:00 and section
    // 7 at 10:05:00.
    EXPECT_EQ(list.sections, (std::vector<std::uint32_t>{1, 7}));
}

TEST_F(PlaybackServiceTest, EventPagesAreLatestFirstWithPositionsAndFilters) {
    start();
    auto client = connect();
    // The two masks select by camera and by event type, and the last word limits the entries of
    // one page. The service keeps this selection for the 522 requests that follow, so a new
    // request replaces the one being paged through.
    const auto request = [&](std::uint32_t cameras, std::uint32_t types, std::uint32_t max) {
        Bytes p = interval(may1(0, 0, 0), may1(23, 59, 59));
        appendBe32(p, cameras);
        appendBe32(p, types);
        appendBe32(p, max);
        return testing::parseEventList(ask(*client, packetBytes(515, p), 515));
    };
    const auto ids = [](const testing::EventPage& page) {
        std::vector<std::uint64_t> found;
        for (const auto& item : page.items) {
            found.push_back(item.itemId);
        }
        return found;
    };
    const auto first = request(0xF, 63, 4);
    // Nine events match, which gives pages of 4, 4 and 1. The order goes by time and not by id, as
    // 1010 standing before 1007 shows.
    EXPECT_EQ(ids(first), (std::vector<std::uint64_t>{1008, 1010, 1007, 1006}));
    EXPECT_FALSE(first.hasPrevious);
    EXPECT_TRUE(first.hasNext);
    // A time without recording has no position; an event of cameras 0 and 3 has camera 0's.
    EXPECT_EQ(first.items[0].position, (Words{0, 0, 0}));
    // A position is section, frame number and camera, with frames counted from 1 at 30 a second.
    // Frame 1501 of section 1 is therefore 1500 / 30 = 50 seconds after its start at 10:00:00.
    EXPECT_EQ(first.items[2].position, (Words{1, 1501, 0}));
    EXPECT_EQ(first.items[2].mask, 0x9u);
    EXPECT_EQ(first.items[2].type, 1);

    // The request has type 522, but its reply is an ordinary event list of type 515.
    const auto second = testing::parseEventList(ask(*client, continueRequest(522, true, 4), 515));
    EXPECT_EQ(ids(second), (std::vector<std::uint64_t>{1005, 1004, 1003, 1002}));
    EXPECT_TRUE(second.hasPrevious && second.hasNext);
    const auto third = testing::parseEventList(ask(*client, continueRequest(522, true, 4), 515));
    EXPECT_EQ(ids(third), (std::vector<std::uint64_t>{1001}));
    EXPECT_TRUE(third.hasPrevious);
    EXPECT_FALSE(third.hasNext);
    EXPECT_EQ(third.items[0].position, (Words{1, 151, 0}));
    // Going forward past the last page gives an empty page that can still go back. It does not
    // count as a step: one move back skips the page of 1001 and returns 1005 to 1002, the page
    // before it.
    const auto empty = testing::parseEventList(ask(*client, continueRequest(522, true, 4), 515));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.hasPrevious);
    EXPECT_FALSE(empty.hasNext);
    const auto back = testing::parseEventList(ask(*client, continueRequest(522, false, 4), 515));
    EXPECT_EQ(ids(back), (std::vector<std::uint64_t>{1005, 1004, 1003, 1002}));

    // Motion and panic only; sensor events of camera 1 only.
    EXPECT_EQ(ids(request(0xF, 1 | 16, 10)), (std::vector<std::uint64_t>{1010, 1007, 1005, 1001}));
    // Bit 1 of the camera mask is camera 1, and 63 leaves the lowest six type bits set, so here
    // the camera alone narrows the list.
    EXPECT_EQ(ids(request(0x2, 63, 10)), (std::vector<std::uint64_t>{1002}));
}

TEST_F(PlaybackServiceTest, TextInPagesFollowTheWindowRuleOverTwentyFiveMatches) {
    start();
    auto client = connect();
    const auto page = [&](const Bytes& request) {
        return testing::parseTextInList(ask(*client, request, 527));
    };
    const auto sequences = [](const testing::TextPage& p) {
        std::vector<int> found;
        for (const auto& item : p.items) {
            found.push_back(item.sequence);
        }
        return found;
    };
    // Counts down and includes both ends, so range(25, 16) has ten values, one full page.
    const auto range = [](int from, int to) {
        std::vector<int> values;
        for (int v = from; v >= to; --v) {
            values.push_back(v);
        }
        return values;
    };
    // Latest first: the SALE items carry sequences 1 to 25 in time order.
    const auto first = page(textInList(may1(0, 0, 0), may1(23, 59, 59), 10, {"SALE"}, true));
    EXPECT_EQ(sequences(first), range(25, 16));
    EXPECT_FALSE(first.hasPrevious);
    EXPECT_TRUE(first.hasNext);
    EXPECT_EQ(first.word, 25u);
    // SALE item n lies 2n - 1 seconds after 10:00:00 and has the media id 5000 + n. Item 25 is
    // thus at 10:00:49 with id 5025, and item 2, used by later tests, is at 10:00:03 with id 5002.
    EXPECT_EQ(first.items[0].text, "POS1 SALE #25 TOTAL 34.50");
    EXPECT_EQ(first.items[0].mediaId, 5025u);
    EXPECT_TRUE(testing::sameMoment(first.items[0].time, may1(10, 0, 49)));

    // A move from the page reached by the step before, so the order of the steps matters. The
    // first one starts from the page of 25 to 16 read above.
    struct Step {
        bool forward;
        std::vector<int> expected;
        bool previous, next;
    };
    // Two moves forward reach the short last page of five. Moving back from there gives whole
    // pages again, aligned as on the way out: 15 to 6, then 25 to 16.
    const Step steps[] = {
        {true, range(15, 6), true, true},
        {true, range(5, 1), true, false},
        {false, range(15, 6), true, true},
        {false, range(25, 16), false, true},
    };
    for (const Step& step : steps) {
        const auto got = page(continueRequest(528, step.forward, 10));
        EXPECT_EQ(sequences(got), step.expected);
        EXPECT_EQ(got.hasPrevious, step.previous);
        EXPECT_EQ(got.hasNext, step.next);
    }

    // "void" with match case finds the lower-case item only; without, both.
    EXPECT_EQ(page(textInList(may1(0, 0, 0), may1(23, 59, 59), 10, {"void"}, true)).items.size(), 1u);
    EXPECT_EQ(page(textInList(may1(0, 0, 0), may1(23, 59, 59), 10, {"void"}, false)).items.size(), 2u);
    // Any of the texts: "" is found in every text.
    EXPECT_EQ(page(textInList(may1(0, 0, 0), may1(23, 59, 59), 100, {"AB", ""}, true)).items.size(), 28u);
    EXPECT_EQ(page(textInList(may1(0, 0, 0), may1(23, 59, 59), 100, {"REFUND", "OPEN"}, true)).items.size(),
              1u);
}

// ---- Streams ----

TEST_F(PlaybackServiceTest, APlayMergesItsCamerasAndEndsWithReasonThree) {
    start();
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 2), 0x5)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    // 61 frames per camera (10:00:00.000 to 10:00:02.000), camera 0 first at equal times.
    ASSERT_EQ(got.frames.size(), 122u);
    // The stream is also held against the storage's own count, which keeps the number above from
    // being the only measure.
    EXPECT_EQ(static_cast<std::int64_t>(got.frames.size()),
              storage("REC0").framesBetween(0x5, time(may1(10, 0, 0)), time(may1(10, 0, 2))));
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        const PlayedFrame& f = got.frames[i];
        // The cameras alternate, so i / 2 is the frame's index within its own camera. For i = 61
        // that is camera 2 with index 30: frame number 31, the first of its group (30 % 30 = 0),
        // group number 30 / 30 * 30 + 1 = 31, in second 1.
        const std::uint32_t camera = i % 2 == 0 ? 0 : 2;
        EXPECT_TRUE(f.positionFrame);
        EXPECT_EQ(f.position, (Words{camera == 0 ? 1u : 2u, static_cast<std::uint32_t>(i / 2 + 1), camera}))
            << i;
        EXPECT_EQ(f.frame.channelMask, 1u << camera);
        // Each frame's index in its group of 30 and the group's number, as a recorder's disk
        // holds them: a storage-format backup indexes a frame only when it follows its group.
        EXPECT_EQ(f.frame.frameType, (i / 2) % 30) << i;
        EXPECT_EQ(f.frame.auxiliary, (i / 2) / 30 * 30 + 1) << i;
        EXPECT_EQ(f.frame.second, static_cast<int>(i / 60)) << i;
        // 90 kHz ticks on the recorder's clock: both sections begin at 10:00:00.
        EXPECT_EQ(f.frame.timestamp,
                  time(may1(10, 0, 0)) / 1000000 * 90000 + static_cast<std::int64_t>(i / 2) * 3000);
        EXPECT_EQ(f.frame.width, 352);
        EXPECT_TRUE(f.frame.lengthsFit);
        // The camera titles count from 1 while the camera numbers count from 0.
        EXPECT_EQ(f.frame.text(1), camera == 0 ? "CAM1" : "CAM3");
    }
    // The text-in item at 10:00:01 comes just before the first frame of that second.
    ASSERT_EQ(got.textIns.size(), 1u);
    // The index in arrival order. Two cameras send 60 frames in the first second, at 0 to 59, so
    // the text-in takes place 60.
    const auto textAt = std::find(got.order.begin(), got.order.end(), 526) - got.order.begin();
    EXPECT_EQ(textAt, 60);
    EXPECT_EQ(got.textIns[0].position, (Words{1, 31, 0}));
    EXPECT_EQ(got.textIns[0].text, "POS1 SALE #01 TOTAL 10.50");
    EXPECT_EQ(got.textIns[0].flags, 0u);  // the first SALE item carries the flags word 0

    const auto streams = endedStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].frames, 122);
    EXPECT_EQ(streams[0].leadInFrames, 0);
    EXPECT_EQ(streams[0].textInFrames, 1);
    EXPECT_EQ(streams[0].stopReason, 3u);
    EXPECT_EQ(streams[0].firstPosition, (PlayPosition{1, 1, 0}));
    // At equal times camera 2 comes after camera 0, so the stream ends with frame 61 of camera 2's
    // section.
    EXPECT_EQ(streams[0].lastPosition, (PlayPosition{2, 61, 2}));
    EXPECT_EQ(streams[0].storage, "REC0");
}

TEST_F(PlaybackServiceTest, OneMinuteOfCameraZeroDecodesFromItsFirstFrame) {
    start();
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 1, 0), 0x1)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    // 60 * 30 frames, and not one more as in the two-second play above: there a frame lies exactly
    // on the end of the interval, here section 1 has none at 10:01:00.
    EXPECT_EQ(got.frames.size(), 1800u);
    const std::string path = ::testing::TempDir() + "/recsim-playback-cam0.264";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        for (const PlayedFrame& f : got.frames) {
            file.write(reinterpret_cast<const char*>(f.frame.data.data()),
                       static_cast<std::streamsize>(f.frame.data.size()));
        }
    }
    // With -count_frames ffprobe decodes the stream and counts the frames that come out, so the
    // check covers more than the number of packets. The output format leaves a bare number for
    // std::stoi.
    const testing::Finished probe =
        testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v",
                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    // Removed before the assertions, so that a failing one does not leave the file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(std::stoi(probe.output), 1800);
}

TEST_F(PlaybackServiceTest, APlayFromTheMiddleOfAGroupSendsItsLeadInFirst) {
    // A section starting half a second before the requested point: frame 15 is at 10:00:00.
    auto recordings = std::make_shared<Recordings>();
    Storage only;
    only.name = "HALF";
    Section section;
    section.id = 9;
    section.camera = 1;
    // Half a second is 15 frames, so the requested point falls on index 15 of a group that begins
    // at index 0. A decoder needs the 15 frames before it.
    section.from = microTime(2013, 5, 1, 10, 0, 0) - kMicrosPerSecond / 2;
    section.to = microTime(2013, 5, 1, 10, 0, 2);
    section.stream = H264Stream::load(kStream);
    // The section and then the storage are copied into their lists, so their fields have to be
    // complete by this point.
    only.sections.push_back(section);
    recordings->storages.push_back(only);
    PlaybackOptions options = defaults();
    options.recordings = recordings;
    start("", options);
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 1), 0x2)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    // 15 frames of lead-in, then one second with both ends included: 30 + 1.
    ASSERT_EQ(got.frames.size(), 15u + 31u);
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        // The flag tells a client which frames to show: the lead-in is sent for decoding and
        // carries it as false.
        EXPECT_EQ(got.frames[i].positionFrame, i >= 15) << i;
        // The member named second is the middle word of the position, the frame number, and not a
        // time.
        EXPECT_EQ(got.frames[i].position.second, i + 1);
    }
    EXPECT_EQ(got.frames[0].frame.frameType, 0);
    EXPECT_EQ(endedStreams()[0].leadInFrames, 15);
}

TEST_F(PlaybackServiceTest, ABackwardPlaySendsKeyFramesLatestFirst) {
    start();
    auto client = connect();
    // The 2 after the camera mask makes the play run backward, as it does for the backward step in
    // the next test.
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 5), 0x1, 2, 4)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    // A group of 30 frames has one key frame a second, and with both ends included 10:00:00 to
    // 10:00:05 holds six.
    ASSERT_EQ(got.frames.size(), 6u);
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        EXPECT_EQ(got.frames[i].frame.frameType, 0);
        EXPECT_EQ(got.frames[i].frame.second, static_cast<int>(5 - i));
    }
    // 10:00:05, :03 and :01 hold SALE items: each goes before the frame of its second.
    EXPECT_EQ(got.order, (std::vector<std::uint16_t>{526, 517, 517, 526, 517, 517, 526, 517, 517, 519}));
}

TEST_F(PlaybackServiceTest, StepsAndJumpsEndWithReasonFourAndNothingFoundWithTwo) {
    start();
    auto client = connect();
    // The frames are compared by position and include the lead-in, whose length is given
    // separately. Cases that leave it out expect none.
    struct Case {
        const char* name;
        Bytes request;
        std::uint32_t stop;
        std::vector<Words> positions;  // of the frames, lead-in included
        std::size_t leadIn = 0;
    };
    // Type 523 comes in two forms: this one ends with a camera mask, while the one below stops
    // after the 64-bit word.
    Bytes event = testing::positionWords(1, 1501, 0);
    testing::appendBe64(event, 0);
    appendBe32(event, 0x9);
    Bytes position = testing::positionWords(1, 45, 0);
    testing::appendBe64(position, 12345);
    Bytes near = testing::positionWords(0, 0, 0);
    appendMoment(near, may1(10, 0, 12));
    appendBe32(near, 1);
    appendBe32(near, 0x2);
    Bytes media;
    appendBe32(media, 1);
    testing::appendBe64(media, 5002);
    appendBe32(media, 0x1);
    // Same id as above, with only the first word changed from 1 to 2. That is enough for nothing
    // to be found, so the id alone does not identify an item.
    Bytes unknownMedia;
    appendBe32(unknownMedia, 2);
    testing::appendBe64(unknownMedia, 5002);
    appendBe32(unknownMedia, 0x1);
    // Frame numbers begin at 1, so number 0 names no frame.
    Bytes noPosition = testing::positionWords(1, 0, 0);
    testing::appendBe64(noPosition, 0);

    // Frame 45 belongs to the group that begins at (45 - 1) / 30 * 30 + 1 = 31. The stream
    // therefore sends 31 to 45, of which the first 14 are lead-in.
    std::vector<Words> leadInTo45;
    for (std::uint32_t second = 31; second <= 45; ++second) {
        leadInTo45.push_back({1, second, 0});
    }
    // The cases share one connection and their order matters: each step goes on from the frame
    // shown last, 31, then 32, then back to 31. Frame 32 needs no lead-in because it directly
    // follows the one just sent. The event jump finds frame 601 of section 6, 600 / 30 = 20
    // seconds into it, beside frame 1501 of section 1.
    const std::vector<Case> cases = {
        // The first step has no frame before it: the first frame from the interval's start.
        {"first step", testing::playRequest(2, may1(10, 0, 1), may1(10, 0, 2), 0x1), 4, {{1, 31, 0}}},
        {"second step", testing::playRequest(2, may1(10, 0, 1), may1(10, 0, 2), 0x1), 4, {{1, 32, 0}}},
        {"backward step", testing::playRequest(2, may1(10, 0, 1), may1(10, 0, 2), 0x1, 2), 4, {{1, 31, 0}}},
        {"jump to position", packetBytes(523, position), 4, leadInTo45, 14},
        {"jump to event", packetBytes(523, event), 4, {{1, 1501, 0}, {6, 601, 3}}},
        {"jump near a time", packetBytes(524, near), 4, {{5, 61, 1}}},
        {"jump to media id", packetBytes(529, media), 4, {{1, 91, 0}}},
        {"jump to section",
         testing::playRequest(3, may1(10, 0, 10), may1(10, 0, 20), 0x4, 1, 2, 0),
         4,
         {{2, 301, 2}}},
        {"unknown section", testing::playRequest(3, may1(10, 0, 10), may1(10, 0, 20), 0x4, 1, 99, 0), 2, {}},
        {"unknown media id", packetBytes(529, unknownMedia), 2, {}},
        {"position unknown", packetBytes(523, noPosition), 2, {}},
        {"play of nothing",
         testing::playRequest(1, {2013, 5, 3, 0, 0, 0}, {2013, 5, 3, 1, 0, 0}, 0xF),
         2,
         {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client->send(c.request)) << c.name;
        const Received got = stream(*client);
        EXPECT_EQ(got.stop, c.stop) << c.name;
        std::vector<Words> positions;
        std::size_t leadIn = 0;
        for (const PlayedFrame& f : got.frames) {
            positions.push_back(f.position);
            leadIn += f.positionFrame ? 0 : 1;
        }
        EXPECT_EQ(positions, c.positions) << c.name;
        EXPECT_EQ(leadIn, c.leadIn) << c.name;
        // Frames before the last may be lead-in, but the last one has to be a frame that was asked
        // for.
        if (!got.frames.empty()) {
            EXPECT_TRUE(got.frames.back().positionFrame) << c.name;
        }
    }
    const auto streams = endedStreams();
    // Requests that found nothing leave a stream record too, so records and cases match by index.
    ASSERT_EQ(streams.size(), cases.size());
    // Index 3 is the jump to a position. Its 64-bit word, 12345, must appear in the logged
    // description as the time.
    EXPECT_EQ(streams[3].requestType, 523);
    EXPECT_EQ(streams[3].playType, 3u);
    EXPECT_NE(streams[3].request.find("time 12345"), std::string::npos) << streams[3].request;
}

TEST_F(PlaybackServiceTest, APositionJumpPlaysTheSessionsCameras) {
    start();
    auto client = connect();
    // The play leaves cameras 0 and 3 as the session's; the position form carries no mask.
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 50), may1(10, 0, 50), 0x9)));
    EXPECT_EQ(stream(*client).stop, 3u);
    Bytes position = testing::positionWords(1, 1501, 0);
    testing::appendBe64(position, 0);
    ASSERT_TRUE(client->send(packetBytes(523, position)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 4u);
    ASSERT_EQ(got.frames.size(), 2u);
    // Camera 3 was not named in the jump, so its frame can come only from the mask of the play
    // before.
    EXPECT_EQ(got.frames[1].position, (Words{6, 601, 3}));
}

TEST_F(PlaybackServiceTest, ThePlaybackIntervalNarrowsPlays) {
    start();
    auto client = connect();
    // The interval stays with the session and is intersected with the one in the play: 10:00:01 to
    // 10:00:02 remains of the requested minute, which is 31 frames beginning with frame 31.
    ASSERT_TRUE(client->send(packetBytes(525, interval(may1(10, 0, 1), may1(10, 0, 2)))));
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 1, 0), 0x1)));
    const Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    ASSERT_EQ(got.frames.size(), 31u);
    EXPECT_EQ(got.frames.front().position, (Words{1, 31, 0}));
    // 525 has no reply: the next packet after the request was the stream.
    EXPECT_EQ(got.order.front(), 526);
}

// ---- Pauses ----

TEST_F(PlaybackServiceTest, APauseStopsARunningStreamWithReasonOne) {
    PlaybackOptions options = defaults();
    options.pace = 1;  // a minute at real time: still running when the pause comes
    start("", options);
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 1, 0), 0x1)));
    // Receiving a frame first proves that the stream is running when the pause is sent.
    auto first = client->receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, 517);
    ASSERT_TRUE(client->send(testing::pauseRequest(1, 1, 0)));
    const Received rest = stream(*client);
    EXPECT_EQ(rest.stop, 1u);
    // The whole minute has 1800 frames and one was read above, so 1799 here would mean that the
    // pause stopped nothing.
    EXPECT_LT(rest.frames.size(), 1799u);
    // The stream ends once: no second 519 and no late frame may follow.
    EXPECT_TRUE(client->nothingPending());
    const auto streams = endedStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].stopReason, 1u);
    // The extra one is the frame taken by receive() before the pause.
    EXPECT_EQ(streams[0].frames, static_cast<std::int64_t>(rest.frames.size()) + 1);
}

TEST_F(PlaybackServiceTest, APauseThatFindsNothingRunningIsNotAnswered) {
    start();
    auto client = connect();
    ASSERT_TRUE(client->send(testing::pauseRequest()));  // before any stream
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 0), 0x1)));
    Received got = stream(*client);
    EXPECT_EQ(got.stop, 3u);
    EXPECT_EQ(got.frames.size(), 1u);
    ASSERT_TRUE(client->send(testing::pauseRequest(1, 1, 0)));  // after its end
    // The next packet is the answer to the calendar request, not a 519.
    const RawPacket reply = ask(*client, calendar(513, 1900, 2100), 513);
    EXPECT_EQ(reply.type, 513);
    const auto requests = sim().playbackRequests(0);
    // The two pauses, the play and the calendar request. The pauses stand at 0 and 2, in the order
    // sent.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[0].note.find("not answered"), std::string::npos) << requests[0].note;
    EXPECT_NE(requests[2].note.find("not answered"), std::string::npos) << requests[2].note;
}

TEST_F(PlaybackServiceTest, APauseAndANewPlayBackToBackStopTheFirstOnceAndRunTheSecond) {
    PlaybackOptions options = defaults();
    options.pace = 1;
    start("", options);
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 1, 0), 0x1)));
    ASSERT_TRUE(client->receive());
    // The client's STOPPED-with-a-new-request sequence: the pause and the request in one send.
    Bytes both = testing::pauseRequest(1, 1, 0);
    const Bytes second = testing::playRequest(1, may1(10, 5, 0), may1(10, 5, 0), 0x1);
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(client->send(both));
    const Received stopped = stream(*client);
    EXPECT_EQ(stopped.stop, 1u);
    const Received next = stream(*client);
    EXPECT_EQ(next.stop, 3u);
    ASSERT_EQ(next.frames.size(), 1u);
    // Section 7 begins at 10:05:00, so the second play shows its first frame and nothing left over
    // from the first play.
    EXPECT_EQ(next.frames[0].position, (Words{7, 1, 0}));
    const auto streams = endedStreams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].stopReason, 1u);
    EXPECT_EQ(streams[1].stopReason, 3u);
}

// ---- Storages ----

TEST_F(PlaybackServiceTest, StoragesAreListedAndSwitched) {
    start();
    auto client = connect();
    // The version text of the default recorder asks a client for its storages (1.2 and later).
    const Bytes* product = _reply.find(2);
    ASSERT_NE(product, nullptr);
    EXPECT_NE(std::string(product->begin(), product->end()).find("1.2.0"), std::string::npos);

    const auto list = testing::parseStorageList(ask(*client, packetBytes(530, {0x00}), 530));
    EXPECT_FALSE(list.flag);
    ASSERT_EQ(list.storages.size(), 3u);
    EXPECT_EQ(list.storages[0].name, "REC0");
    EXPECT_EQ(list.storages[1].name, "RO1");
    EXPECT_EQ(list.storages[1].type, 1u);
    EXPECT_EQ(list.storages[2].type, 2u);

    Bytes ro;
    testing::appendString(ro, "RO1");
    // The confirmation has no content, so whether the switch worked shows only in later replies:
    // RO1 has two calendar dates where REC0 has seven.
    EXPECT_TRUE(ask(*client, packetBytes(531, ro), 531).payload.empty());
    EXPECT_EQ(testing::parseDates(ask(*client, calendar(513, 1900, 2100), 513)).dates.size(), 2u);
    Bytes unknown;
    testing::appendString(unknown, "NOPE");
    // An unknown name gets the same confirmation but changes nothing. The two dates below show
    // that RO1 is still in use.
    ask(*client, packetBytes(531, unknown), 531);
    EXPECT_EQ(testing::parseDates(ask(*client, calendar(513, 1900, 2100), 513)).dates.size(), 2u);
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(8, 0, 0), may1(8, 0, 1), 0x1)));
    const Received got = stream(*client);
    EXPECT_EQ(got.frames.size(), 31u);
    EXPECT_EQ(got.frames[0].position, (Words{11, 1, 0}));
    EXPECT_EQ(endedStreams()[0].storage, "RO1");
}

// Whether a client asks for the storage list depends on the version text alone; product 204
// only never changes storage. A request the client should not have sent is recorded and left
// unanswered (type 9 goes from clients only): the next reply is the next request's.
TEST_F(PlaybackServiceTest, StorageRequestsAreAnsweredByVersionTextAndProduct) {
    // The version is compared number by number: 1.10 counts as later than 1.2, although it sorts
    // before it as text.
    struct Case {
        const char* switches;
        std::uint16_t type;
        bool answered;
    };
    const Case cases[] = {
        {"product=204", 530, true},       {"product=204,version-text=1.1", 530, false},
        {"version-text=1.1", 530, false}, {"version-text=2.0", 530, true},
        {"version-text=1.10", 530, true}, {"product=204", 531, false},
        {"version-text=1.1", 531, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.switches) + " " + std::to_string(c.type));
        start(c.switches);
        auto client = connect();
        Bytes payload{0x00};
        // Type 531 carries the name of a storage, type 530 a single byte.
        if (c.type == 531) {
            payload.clear();
            testing::appendString(payload, "RO1");
        }
        if (c.answered) {
            ask(*client, packetBytes(c.type, payload), c.type);
        } else {
            ASSERT_TRUE(client->send(packetBytes(c.type, payload)));
        }
        // This closes both branches. After an unanswered request it proves the silence, since a
        // reply to that request would arrive here first with the wrong type.
        ask(*client, calendar(513, 1900, 2100), 513);
    }
}

// ---- Switches ----

TEST_F(PlaybackServiceTest, ListCountsRiseAboveTheirEntriesOnRequest) {
    // The number after the colon is added to the count, and without one the count rises by 1. The
    // long name comes as an additional storage at the front of the list.
    start("play-overcount=513:2,play-overcount=530,play-long-storage-name");
    auto client = connect();
    const RawPacket calendarReply = ask(*client, calendar(513, 1900, 2100), 513);
    // The count says 7 + 2 = 9, yet the payload still holds seven entries of four bytes behind the
    // count word. A client must not trust the count for its reads.
    EXPECT_EQ(be32(calendarReply.payload, 0), 9u);
    EXPECT_EQ(calendarReply.payload.size(), 4u + 7 * 4);
    const auto list = testing::parseStorageList(ask(*client, packetBytes(530, {0x00}), 530));
    // Four storages are sent, the three usual ones and the long-named one, and the count says one
    // more.
    EXPECT_EQ(list.count, 5u);
    ASSERT_EQ(list.storages.size(), 4u);
    EXPECT_EQ(list.storages[0].type, 3u);
    EXPECT_EQ(list.storages[0].name.size(), 300u);
    EXPECT_EQ(list.storages[0].name.substr(0, 4), "ABCD");
    EXPECT_EQ(list.storages[1].name, "REC0");
}

// Hi3511-style frames: the codec item names "HiSi" and the chip, and the coded data begins with
// a little-endian slice table whose sizes cover the rest of it exactly, each entry a unit behind
// a 4-byte start code.
void expectSliceTables(const std::vector<PlayedFrame>& frames, const std::string& chip, int height) {
    for (const PlayedFrame& f : frames) {
        const RawItem* codec = f.frame.item(2);
        ASSERT_NE(codec, nullptr);
        ASSERT_GE(codec->value.size(), 8u);
        EXPECT_EQ(std::string(codec->value.begin(), codec->value.begin() + 8), "HiSi" + chip);
        EXPECT_EQ(f.frame.height, height);
        const Bytes& data = f.frame.data;
        ASSERT_GE(data.size(), 4u);
        // Reads four bytes without a bounds check, so the length has to be asserted before each
        // use. The bytes are widened first, so that the shift by 24 is done on an unsigned value.
        const auto little = [&](std::size_t at) {
            return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
                   std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
        };
        const std::uint32_t count = little(0);
        ASSERT_GE(count, 1u);
        // The table has to fit before its sizes are read. With a count of 2 it takes 4 + 4 * 2 =
        // 12 bytes, and the first unit begins at offset 12.
        ASSERT_LE(4 + 4 * std::size_t{count}, data.size());
        std::size_t sum = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            sum += little(4 + 4 * std::size_t{k});
        }
        EXPECT_EQ(4 + 4 * std::size_t{count} + sum, data.size());
        // Every unit behind the table begins with a 4-byte start code.
        std::size_t unitAt = 4 + 4 * std::size_t{count};
        for (std::uint32_t k = 0; k < count; ++k) {
            ASSERT_LE(unitAt + 4, data.size());
            // The start code 00 00 00 01 read in little-endian order gives 0x01000000.
            EXPECT_EQ(little(unitAt), 0x01000000u) << k;
            unitAt += little(4 + 4 * std::size_t{k});
        }
    }
}

TEST_F(PlaybackServiceTest, FrameSwitchesSpoilOrGrowTheirFrames) {
    struct Case {
        const char* switches;
        std::function<void(const std::vector<PlayedFrame>&)> check;
    };
    // The checks index the frames directly, up to 30. That relies on the loop below asserting 31
    // frames before it calls them.
    const std::vector<Case> cases = {
        {"play-overlong-frame",
         [](const std::vector<PlayedFrame>& frames) {
             EXPECT_FALSE(frames[0].frame.lengthsFit);
             EXPECT_TRUE(frames[1].frame.lengthsFit);
         }},
        {"play-big-key-frame=300000",
         [](const std::vector<PlayedFrame>& frames) {
             EXPECT_EQ(frames[0].frame.dataLength, 300000u);
             EXPECT_EQ(frames[0].frame.data.back(), 0x80);  // the filler unit's stop byte
             EXPECT_EQ(frames[30].frame.frameType, 0);
             EXPECT_LT(frames[30].frame.dataLength, 300000u);  // once per connection
         }},
        {"play-big-key-frame",
         [](const std::vector<PlayedFrame>& frames) { EXPECT_EQ(frames[0].frame.dataLength, 614400u); }},
        {"play-frame-bytes=20480",
         [](const std::vector<PlayedFrame>& frames) {
             for (const PlayedFrame& f : frames) {
                 EXPECT_GE(f.frame.dataLength, 20480u);
                 EXPECT_TRUE(f.frame.lengthsFit);
             }
             // The size is a minimum: a small frame is filled up to exactly 20480 bytes, while a
             // frame that is already larger may stay so.
             EXPECT_EQ(frames[1].frame.dataLength, 20480u);
         }},
        {"play-codec=hisi",
         [](const std::vector<PlayedFrame>& frames) { expectSliceTables(frames, "3511", 240); }},
        {"play-half-height",
         [](const std::vector<PlayedFrame>& frames) { expectSliceTables(frames, "3510", 480); }},
        // The vehicle's fix of each frame's second, between the codec codes and the send time.
        {"play-gps",
         [](const std::vector<PlayedFrame>& frames) {
             std::set<std::string> fixes;
             for (const PlayedFrame& f : frames) {
                 // Fatal, as the item at index 2 is read next.
                 ASSERT_EQ(f.frame.items.size(), 4u);
                 EXPECT_EQ(f.frame.items[2].type, kItemGps);
                 EXPECT_EQ(f.frame.text(kItemGps),
                           trackSentence(time(may1(f.frame.hour, f.frame.minute, f.frame.second))));
                 fixes.insert(f.frame.text(kItemGps));
             }
             EXPECT_EQ(frames[0].frame.text(kItemGps).substr(0, 17), "$GPRMC,100000.00,");
             // The frames of one second carry one fix.
             EXPECT_EQ(fixes.size(), frames.back().frame.second - frames.front().frame.second + 1u);
         }},
    };
    for (const Case& c : cases) {
        start(c.switches);
        auto client = connect();
        ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 1), 0x1)));
        const Received got = stream(*client);
        EXPECT_EQ(got.stop, 3u) << c.switches;
        ASSERT_EQ(got.frames.size(), 31u) << c.switches;
        c.check(got.frames);
        // Ends this case's simulator before the next one is built with other switches.
        _simulator.reset();
    }
}

TEST_F(PlaybackServiceTest, TextInFramesComeWithOrWithoutTheirFlagsWord) {
    for (const char* switches : {"", "play-text-in-flags=always", "play-text-in-flags=never"}) {
        start(switches);
        auto client = connect();
        // The interval holds the first two SALE items, at 10:00:01 and 10:00:03, both ends
        // included.
        ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 1), may1(10, 0, 3), 0x1)));
        const Received got = stream(*client);
        ASSERT_EQ(got.textIns.size(), 2u) << switches;
        const std::string text = switches;
        // By default the first SALE item carries flags, the second none.
        const bool firstWith = text != "play-text-in-flags=never";
        const bool secondWith = text == "play-text-in-flags=always";
        // The flags word takes four bytes, so the payload is 112 bytes with it and 108 without.
        EXPECT_EQ(got.textIns[0].payloadLength, firstWith ? 112u : 108u) << switches;
        EXPECT_EQ(got.textIns[1].payloadLength, secondWith ? 112u : 108u) << switches;
        EXPECT_EQ(got.textIns[1].sequence, 2);
        EXPECT_EQ(got.textIns[1].id, 5002u);
        EXPECT_EQ(got.textIns[1].hour, 10);
        EXPECT_EQ(got.textIns[1].second, 3);
        _simulator.reset();
    }
}

TEST_F(PlaybackServiceTest, AResetSwitchResetsTheConnectionMidStream) {
    start("play-reset-after=5");
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 10), 0x1)));
    int frames = 0;
    // There is no 519 to stop at, so this reads until the connection fails. The five frames lie in
    // the first second, before any text-in.
    while (auto packet = client->receive()) {
        EXPECT_EQ(packet->type, 517);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    // Tells a reset from a time-out or an orderly close, which would end the loop above in the
    // same way.
    EXPECT_EQ(client->lastError(), ECONNRESET);
    const auto streams = endedStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].reset);
    // No 519 was sent, so the record has no reason at all.
    EXPECT_FALSE(streams[0].stopReason);
}

TEST_F(PlaybackServiceTest, AStalledStreamSendsNothingMoreButTheConnectionServesOn) {
    start("play-stall-after=3");
    auto client = connect();
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 10), 0x1)));
    for (int i = 0; i < 3; ++i) {
        auto packet = client->receive();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->type, 517);
    }
    // The pause below must find the stream already ended. If it were still running, a 519 would
    // come ahead of the alive reply.
    ASSERT_TRUE(sim().waitUntil([&] { return !sim().playbackStreams(0).at(0).running; }, kWait));
    EXPECT_TRUE(sim().playbackStreams(0)[0].stalled);
    // The pause finds nothing running; alive probes and other requests are answered.
    ASSERT_TRUE(client->send(testing::pauseRequest()));
    const RawPacket alive = ask(*client, packetBytes(7, {0x00}), 7);
    EXPECT_NE(alive.payload.at(0), 0);  // the answer: true
    // One frame is fewer than the three after which the switch stalls a stream, so this play can
    // reach its 519.
    ASSERT_TRUE(client->send(testing::playRequest(1, may1(10, 0, 0), may1(10, 0, 0), 0x1)));
    const Received next = stream(*client);
    EXPECT_EQ(next.stop, 3u);
    EXPECT_EQ(next.frames.size(), 1u);
}

// ---- The request log ----

TEST_F(PlaybackServiceTest, EveryRequestIsLoggedWithItsBytesAndWhatWasDone) {
    start();
    auto client = connect();
    ask(*client, calendar(513, 1900, 2100), 513);
    ASSERT_TRUE(client->send(packetBytes(520, {1, 2, 3, 4})));  // no such request
    ask(*client, calendar(513, 1900, 2100), 513);
    const auto requests = sim().playbackRequests(0);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].type, 513);
    // The payload without its packet header: 0x076C is 1900, then month 1 and day 1, and 0x0834 is
    // 2100, then month 12 and day 31.
    EXPECT_EQ(requests[0].payload, (Bytes{0x07, 0x6C, 0x01, 0x01, 0x08, 0x34, 0x0C, 0x1F}));
    EXPECT_EQ(requests[0].note, "recording calendar 1900/01/01 to 2100/12/31: 7 dates");
    EXPECT_EQ(requests[1].type, 520);
    EXPECT_NE(requests[1].note.find("ignored"), std::string::npos);
    // The same connection before and after the unknown request, so that request did not end it.
    EXPECT_EQ(requests[0].connection, requests[2].connection);

    // A request the recorder cannot read ends that connection only, and is logged as such.
    ASSERT_TRUE(client->send(packetBytes(523, Bytes(16, 0))));
    EXPECT_EQ(client->waitForClose(), 0);
    // The client seeing the close does not prove that the log entry is written yet, so the entry
    // is waited for before it is read.
    ASSERT_TRUE(sim().waitUntil([&] { return sim().playbackRequests(0).size() == 4; }, kWait));
    EXPECT_NE(sim().playbackRequests(0)[3].note.find("malformed"), std::string::npos);
    // A new login and a reply show that the service itself went on after it dropped the first
    // connection.
    auto other = connect();
    EXPECT_EQ(ask(*other, calendar(513, 1900, 2100), 513).type, 513);
}

}  // namespace
}  // namespace recsim
