// What the simulator's playback streams and pages hold, worked out from recordings alone: the
// recorder's clock, section frame arithmetic, the paging window, play order, lead-in, jumps and
// steps, and the embedded default recordings.
#include "tools/recsim/PlaybackPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace recsim {
namespace {

// A stream of 30 access units, a key frame every 10 (units 0, 10, 20), written by hand: an access
// unit delimiter, then an IDR (type 5) or non-IDR (type 1) slice NAL unit.
std::shared_ptr<const H264Stream> tenFrameGroups() {
    std::vector<std::uint8_t> bytes;
    for (int unit = 0; unit < 30; ++unit) {
        const bool key = unit % 10 == 0;
        const std::uint8_t payload[] = {0x00,
                                        0x00,
                                        0x00,
                                        0x01,
                                        0x09,
                                        0xF0,
                                        0x00,
                                        0x00,
                                        0x00,
                                        0x01,
                                        static_cast<std::uint8_t>(key ? 0x65 : 0x41),
                                        0x88,
                                        static_cast<std::uint8_t>(unit)};
        bytes.insert(bytes.end(), std::begin(payload), std::end(payload));
    }
    StreamInfo info;
    info.width = 352;
    info.height = 240;
    info.rateNumerator = 30;
    info.frames = 30;
    return std::make_shared<const H264Stream>(std::move(bytes), info);
}

Section makeSection(std::uint32_t id, int camera, MicroTime from, MicroTime to, int fps = 30) {
    Section section;
    section.id = id;
    section.camera = camera;
    section.from = from;
    section.to = to;
    section.fps = fps;
    section.stream = tenFrameGroups();
    return section;
}

MicroTime at(int hour, int minute, int second, int millis = 0) {
    return microTime(2013, 5, 1, hour, minute, second) + millis * 1000;
}

std::vector<PlayItem> drain(PlayItemSource& source) {
    std::vector<PlayItem> items;
    while (const auto item = source.next()) {
        items.push_back(*item);
    }
    return items;
}

TEST(PlaybackPlan, TheRecordersClockCountsFromTheEpochWithoutAZone) {
    EXPECT_EQ(microTime(1970, 1, 1), 0);
    EXPECT_EQ(microTime(2013, 5, 1, 10, 0, 0), 1367402400LL * kMicrosPerSecond);
    EXPECT_EQ(civilTime(microTime(2000, 2, 29, 23, 59, 58)), (CivilTime{2000, 2, 29, 23, 59, 58}));
    EXPECT_EQ(civilTime(microTime(1969, 12, 31, 23, 59, 59)), (CivilTime{1969, 12, 31, 23, 59, 59}));
    EXPECT_EQ(timeText(at(10, 0, 1, 250)), "2013/05/01 10:00:01.250");
    EXPECT_EQ(timeText(at(10, 0, 1)), "2013/05/01 10:00:01");
}

TEST(PlaybackPlan, SectionsNumberTheirFramesFromTheirStart) {
    const Section section = makeSection(1, 0, at(10, 0, 0), at(10, 0, 2));
    EXPECT_EQ(section.frameCount(), 60u);
    EXPECT_EQ(section.frameTime(31), at(10, 0, 1) + 33333);
    EXPECT_EQ(section.firstFrameFrom(at(9, 0, 0)), 0u);
    EXPECT_EQ(section.firstFrameFrom(at(10, 0, 1)), 30u);
    EXPECT_EQ(section.firstFrameFrom(at(10, 0, 1, 1)), 31u);
    EXPECT_FALSE(section.firstFrameFrom(at(10, 0, 2)));
    EXPECT_EQ(section.lastFrameUntil(at(10, 0, 1, 1)), 30u);
    EXPECT_EQ(section.lastFrameUntil(at(11, 0, 0)), 59u);
    EXPECT_FALSE(section.lastFrameUntil(at(9, 59, 59)));
    EXPECT_EQ(section.frameAt(at(10, 0, 1, 999)), 59u);
    EXPECT_FALSE(section.frameAt(at(10, 0, 2)));  // the end is not the section's
    EXPECT_TRUE(section.isKey(40));               // unit 10 of the looped stream
    EXPECT_FALSE(section.isKey(41));
    EXPECT_EQ(section.keyAtOrBefore(49), 40u);
    EXPECT_EQ(section.keyAtOrBefore(40), 40u);

    // Seven frames a second do not divide a second evenly: times are rounded down.
    const Section seven = makeSection(2, 0, at(10, 0, 0), at(10, 0, 1), 7);
    EXPECT_EQ(seven.frameCount(), 7u);
    EXPECT_EQ(seven.frameTime(1), at(10, 0, 0) + 142857);
    EXPECT_EQ(seven.firstFrameFrom(at(10, 0, 0) + 142857), 1u);
    EXPECT_EQ(seven.firstFrameFrom(at(10, 0, 0) + 142858), 2u);
    EXPECT_EQ(seven.lastFrameUntil(at(10, 0, 0) + 142856), 0u);
}

TEST(PlaybackPlan, PagesFollowTheWindowRule) {
    // 25 matches, pages of 10: the table of (first, count, hasPrevious, hasNext) per request.
    PagingWindow window;
    window.reset(25);
    struct Step {
        bool forward;
        std::uint32_t count;
        std::size_t first, taken;
        bool previous, next;
    };
    const Step steps[] = {
        {true, 10, 0, 10, false, true},
        {true, 10, 10, 10, true, true},
        {true, 10, 20, 5, true, false},
        {false, 10, 10, 10, true, true},
        {false, 10, 0, 10, false, true},
        {true, 10, 10, 10, true, true},  // forward again goes on right after the backward page
        {true, 10, 20, 5, true, false},
        {true, 10, 25, 0, true, false},  // an empty page past the end
        {false, 10, 10, 10, true, true},
        {false, 10, 0, 10, false, true},
        {false, 10, 0, 0, false, true},  // nothing before the start: an empty page
        {true, 10, 0, 10, false, true},
    };
    int i = 0;
    for (const Step& step : steps) {
        const PagingWindow::Page page =
            step.forward ? window.forward(step.count) : window.backward(step.count);
        EXPECT_EQ(page.first, step.first) << "step " << i;
        EXPECT_EQ(page.count, step.taken) << "step " << i;
        EXPECT_EQ(page.hasPrevious, step.previous) << "step " << i;
        EXPECT_EQ(page.hasNext, step.next) << "step " << i;
        ++i;
    }
    window.reset(0);
    const PagingWindow::Page none = window.forward(10);
    EXPECT_EQ(none.count, 0u);
    EXPECT_FALSE(none.hasPrevious || none.hasNext);
}

Storage twoCameras() {
    Storage storage;
    storage.name = "T";
    // Camera 1 listed first: play order does not follow the list.
    storage.sections = {makeSection(2, 1, at(10, 0, 0), at(10, 0, 1)),
                        makeSection(1, 0, at(10, 0, 0), at(10, 0, 1))};
    storage.textIns.push_back({at(10, 0, 0, 500), 0x1, 1, 0, 1, 11, "FIRST", std::nullopt});
    storage.textIns.push_back({at(10, 0, 0, 100), 0x4, 2, 0, 1, 12, "OTHER CAMERA", std::nullopt});
    return storage;
}

TEST(PlaybackPlan, APlayMergesItsCamerasByTimeWithTextInBetween) {
    const Storage storage = twoCameras();
    PlayCursor cursor(storage, 0x3, at(10, 0, 0), at(10, 0, 0, 200), false);
    const auto items = drain(cursor);
    // Frames 0 to 6 of both cameras (0.2 s), camera 0 first at equal times.
    ASSERT_EQ(items.size(), 14u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, PlayItem::Kind::kFrame);
        EXPECT_EQ(items[i].camera(), static_cast<int>(i % 2)) << i;
        EXPECT_EQ(items[i].index, i / 2) << i;
        EXPECT_TRUE(items[i].positionFrame);
    }
    EXPECT_EQ(items[3].position(), (PlayPosition{2, 2, 1}));
    EXPECT_EQ(storage.framesBetween(0x3, at(10, 0, 0), at(10, 0, 0, 200)), 14);

    // The text-in item of camera 0 goes before the first frame at or after its time; the item
    // of camera 2 is not the play's.
    PlayCursor withText(storage, 0x1, at(10, 0, 0, 400), at(10, 0, 0, 600), false);
    std::vector<std::string> order;
    for (const PlayItem& item : drain(withText)) {
        order.push_back(item.kind == PlayItem::Kind::kTextIn
                            ? std::string(item.textIn->text)
                            : std::to_string(item.index) + (item.positionFrame ? "" : " lead-in"));
    }
    // Frames 12 to 18 lie in [0.4 s, 0.6 s]; the lead-in runs from key frame 10.
    EXPECT_EQ(order, (std::vector<std::string>{"10 lead-in", "11 lead-in", "12", "13", "14", "FIRST", "15",
                                               "16", "17", "18"}));
}

TEST(PlaybackPlan, ABackwardPlaySendsKeyFramesOnlyLatestFirst) {
    Storage storage;
    storage.sections = {makeSection(1, 0, at(10, 0, 0), at(10, 0, 4))};
    storage.textIns.push_back({at(10, 0, 1), 0x1, 1, 0, 1, 11, "AT ONE", std::nullopt});
    PlayCursor cursor(storage, 0x1, at(10, 0, 0), at(10, 0, 2), true);
    std::vector<std::string> order;
    for (const PlayItem& item : drain(cursor)) {
        EXPECT_TRUE(item.kind == PlayItem::Kind::kTextIn || item.key());
        order.push_back(item.kind == PlayItem::Kind::kTextIn ? item.textIn->text
                                                             : std::to_string(item.index));
    }
    // Key frames every third of a second (every 10 frames): 60, 50, ..., 0.
    EXPECT_EQ(order, (std::vector<std::string>{"60", "50", "40", "AT ONE", "30", "20", "10", "0"}));
}

TEST(PlaybackPlan, JumpsSendEachCamerasLeadInAndTargetFrame) {
    const Storage storage = twoCameras();
    const auto items = jumpItems(storage, 0x3, at(10, 0, 0, 450));
    // Frame 13 (0.433 s) is shown at 0.45 s: lead-in 10 to 12 per camera, then the target.
    ASSERT_EQ(items.size(), 8u);
    for (int camera = 0; camera < 2; ++camera) {
        for (int k = 0; k < 4; ++k) {
            const PlayItem& item = items[static_cast<std::size_t>(camera * 4 + k)];
            EXPECT_EQ(item.camera(), camera);
            EXPECT_EQ(item.index, static_cast<std::uint32_t>(10 + k));
            EXPECT_EQ(item.positionFrame, k == 3);
        }
    }
    EXPECT_TRUE(jumpItems(storage, 0x3, at(10, 0, 1)).empty());  // nothing recorded then
    EXPECT_TRUE(jumpItems(storage, 0x4, at(10, 0, 0, 450)).empty());
}

TEST(PlaybackPlan, StepsGoOnAfterTheLastFrame) {
    const Storage storage = twoCameras();
    const auto from = at(10, 0, 0);
    const auto to = at(10, 0, 1);
    // After camera 0's frame 5 comes camera 1's frame 5, then camera 0's frame 6.
    auto items = stepItems(storage, 0x3, false, StepStart{storage.sections[1].frameTime(5), 0}, from, to);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].camera(), 1);
    EXPECT_EQ(items[0].index, 5u);
    items = stepItems(storage, 0x3, false, StepStart{storage.sections[1].frameTime(5), 1}, from, to);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].camera(), 0);
    EXPECT_EQ(items[0].index, 6u);
    // Without a frame before it: the first frame from the start, with its lead-in.
    items = stepItems(storage, 0x1, false, std::nullopt, at(10, 0, 0, 400), to);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].positionFrame);
    EXPECT_EQ(items[2].index, 12u);
    // Backward: the latest key frame before the last frame.
    items = stepItems(storage, 0x1, true, StepStart{storage.sections[1].frameTime(15), 0}, from, to);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].index, 10u);
    items = stepItems(storage, 0x1, true, StepStart{storage.sections[1].frameTime(10), 0}, from, to);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].index, 0u);
    EXPECT_TRUE(stepItems(storage, 0x1, true, StepStart{from, 0}, from, to).empty());
    // At the end of the data.
    EXPECT_TRUE(
        stepItems(storage, 0x1, false, StepStart{storage.sections[1].frameTime(29), 0}, from, to).empty());
}

TEST(PlaybackPlan, TheDefaultRecordingsHoldWhatTheDocumentationLists) {
    const Recordings recordings = defaultRecordings(tenFrameGroups());
    EXPECT_NO_THROW(recordings.check());
    ASSERT_EQ(recordings.storages.size(), 3u);
    EXPECT_EQ(recordings.storages[0].name, "REC0");
    EXPECT_EQ(recordings.storages[1].name, "RO1");
    EXPECT_EQ(recordings.storages[2].name, "ARC2");
    for (std::uint32_t type = 0; type < 3; ++type) {
        EXPECT_EQ(recordings.storages[type].type, type);
    }
    const Storage& rec = *recordings.find("REC0");
    // One minute of camera 0 at 30 frames a second.
    EXPECT_EQ(rec.framesBetween(0x1, at(10, 0, 0), at(10, 1, 0)), 1800);
    std::uint32_t types = 0;
    for (const RecordedEvent& event : rec.events) {
        types |= event.type;
    }
    EXPECT_EQ(types, 63u);
    const auto sales = std::count_if(rec.textIns.begin(), rec.textIns.end(), [](const TextInItem& item) {
        return item.text.find(kDefaultTextInWord) != std::string::npos;
    });
    EXPECT_EQ(sales, 25);
    // Events carry the position of the frame at their time; none when nothing was recorded.
    EXPECT_EQ(rec.positionAt(0x1, at(10, 0, 5)), (PlayPosition{1, 151, 0}));
    EXPECT_EQ(rec.positionAt(0x9, at(10, 0, 50)), (PlayPosition{1, 1501, 0}));
    EXPECT_EQ(rec.positionAt(0x8, at(10, 0, 35)), (PlayPosition{6, 151, 3}));
    EXPECT_FALSE(rec.positionAt(0x4, at(12, 0, 0)).known());
}

TEST(PlaybackPlan, RecordingsThatCannotBeServedAreRefused) {
    const auto refused = [](auto change) {
        Recordings recordings = defaultRecordings(nullptr);
        change(recordings);
        EXPECT_THROW(recordings.check(), RecordingsException);
    };
    refused([](Recordings& r) { r.storages.clear(); });
    refused([](Recordings& r) { r.storages[1].name = "REC0"; });
    refused([](Recordings& r) { r.storages[0].name = std::string(256, 'n'); });
    refused([](Recordings& r) { r.storages[0].sections[0].id = 0; });
    refused([](Recordings& r) { r.storages[0].sections[1].id = r.storages[0].sections[0].id; });
    refused([](Recordings& r) { r.storages[0].sections[0].camera = 32; });
    refused([](Recordings& r) { r.storages[0].sections[0].fps = 0; });
    refused([](Recordings& r) { r.storages[0].sections[0].to = r.storages[0].sections[0].from; });
    refused([](Recordings& r) {
        Section overlapping = r.storages[0].sections[1];
        overlapping.id = 99;
        overlapping.from += kMicrosPerSecond;
        overlapping.to += kMicrosPerSecond;
        r.storages[0].sections.push_back(overlapping);
    });
}

}  // namespace
}  // namespace recsim
