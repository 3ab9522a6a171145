// The recorder over a spy storage that logs its write slots in front of a real container:
// the audio rule by the injected tick, arrival order, pre-event release by age (across the
// tick's wrap), events, text-in, and the stop after a refused frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread/Clock.h"
#include "storage/EventElement.h"
#include "storage/Recorder.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IoBackend.h"
#include "storage/transaction/IOverwritePreparer.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/GroupSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Logs every write slot the recorder calls, then lets the container do it.
class SpyStorage final : public Storage {
public:
    explicit SpyStorage(Storage& inner) : _inner(inner) {}

    std::vector<std::string> calls;
    bool refuseSpace = false;

    bool isValid() override { return _inner.isValid(); }
    bool hasSpaceForMedia(const IRecordable& element) override {
        return !refuseSpace && _inner.hasSpaceForMedia(element);
    }
    PagePosition writeMedia(MediaElement& element) override {
        const PagePosition at = _inner.writeMedia(element);
        calls.push_back("media " + std::to_string(element.id()));
        return at;
    }
    PagePosition writePreEvent(MediaElement& element) override {
        const PagePosition at = _inner.writePreEvent(element);
        calls.push_back("pre-event " + std::to_string(element.id()));
        return at;
    }
    PagePosition writeTextIn(TextInElement& element) override {
        const PagePosition at = _inner.writeTextIn(element);
        calls.push_back("text-in " + std::to_string(element.id()));
        return at;
    }
    PagePosition writeTimeline(const IRecordable& element, const PagePosition& position,
                               TimelineElement& entry, bool updateTable) override {
        calls.push_back("timeline " + std::to_string(element.id()) + (updateTable ? " table" : ""));
        return _inner.writeTimeline(element, position, entry, updateTable);
    }
    PagePosition writeTimelineEntry(const IRecordable& element, const PagePosition& position,
                                    TimelineElement& entry) override {
        calls.push_back("entry " + std::to_string(element.id()));
        return _inner.writeTimelineEntry(element, position, entry);
    }
    void writeEvent(EventElement& element, bool flush) override {
        calls.push_back("event " + std::to_string(element.mediaID()));
        lastEvent = element;
        _inner.writeEvent(element, flush);
    }
    void keepPreEvent(const IRecordable& record, std::uint32_t page) override {
        calls.push_back("keep " + std::to_string(record.id()));
        _inner.keepPreEvent(record, page);
    }
    void releasePreEvent(const IRecordable& record, std::uint32_t page) override {
        calls.push_back("release " + std::to_string(record.id()));
        _inner.releasePreEvent(record, page);
    }
    void flush() override {
        calls.push_back("flush");
        _inner.flush();
    }
    // The medium is the inner storage's; the spy itself is never opened.
    std::unique_ptr<IoBackend> openHandle(const std::string&, bool) override { return nullptr; }
    std::uint64_t storageOffset() override { return 0; }
    std::uint32_t ioMinBlockSize() override { return 512; }
    IFreePageAllocator& freePageAllocator() override { return _inner.freePageAllocator(); }
    std::uint64_t storageSize() override { return _inner.storageSize(); }
    ITransactionHandler& transactionHandler() override { return _inner.transactionHandler(); }
    std::unique_ptr<IOverwritePreparer> createOverwritePreparer() override { return nullptr; }

    EventElement lastEvent;

protected:
    bool isRegionSizeKnown() override { return true; }

private:
    Storage& _inner;
};

MediaElement video(std::uint32_t mask, int second) {
    static const std::vector<std::uint8_t> payload(500, 0x44);
    MediaElement element;
    element.setKind(0);
    element.setChannelMask(mask);
    element.setDataLength(static_cast<std::uint32_t>(payload.size()));
    element.setDateTime(foundation::DateTime(2026, 12, 3, 10, 0, 0).plusSeconds(second));
    element.setPayload(payload.data());
    return element;
}

MediaElement audio(std::uint32_t mask, std::uint32_t videoMask, int second) {
    static const std::vector<std::uint8_t> payload(320, 0x55);
    MediaElement element;
    element.setKind(1);
    element.setChannelMask(mask);
    element.setSecondMask(videoMask);
    element.setDataLength(static_cast<std::uint32_t>(payload.size()));
    element.setDateTime(foundation::DateTime(2026, 12, 3, 10, 0, 0).plusSeconds(second));
    element.setPayload(payload.data());
    return element;
}

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest()
        : _container(formatContainer(_dir.file("r.strg"), foundation::UniqueID())), _spy(*_container) {}
    ~RecorderTest() override { _container->close(false); }

    std::size_t count(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(_spy.calls.begin(), _spy.calls.end(),
                          [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    foundation::FakeClock _clock{1000};
    foundation::ScopedClock _clockScope{_clock};
    TempDir _dir;
    std::unique_ptr<FileStorage> _container;
    SpyStorage _spy;
    Recorder _recorder;
};

TEST_F(RecorderTest, AudioFollowsRecentVideoOfItsCameras) {
    struct Case {
        const char* name;
        std::uint32_t gapMs;
        std::uint32_t audioMask;
        bool written;
        const char* trace;
    };
    const std::vector<Case> cases = {
        {"1999 ms after its video", 1999, 2, true, nullptr},
        {"2000 ms, its own mask known", 2000, 1, false, "IGNORE AUDIO (VIDEO/AUDIO GAP IS TOO LARGE)"},
        {"2000 ms, its own mask unknown", 2000, 2, false, "IGNORE AUDIO (NO VIDEO)"},
    };
    for (const Case& c : cases) {
        _recorder.attach(&_spy, 0, true);
        _spy.calls.clear();
        MediaElement v = video(1, 0);
        ASSERT_TRUE(_recorder.write(v, Recorder::kContinuous, 0));
        _clock.advance(c.gapMs);
        TraceLines trace;
        MediaElement a = audio(c.audioMask, 1, 0);
        EXPECT_TRUE(_recorder.write(a, Recorder::kContinuous, 0)) << c.name;
        EXPECT_EQ(count("media"), c.written ? 2u : 1u) << c.name;
        if (c.trace != nullptr) {
            const auto lines = trace.lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.trace), lines.end()) << c.name;
        }
    }
}

TEST_F(RecorderTest, WithTheAudioRuleOffAudioIsWrittenWithoutVideo) {
    _recorder.attach(&_spy, 0, false);
    MediaElement a = audio(1, 1, 0);
    EXPECT_TRUE(_recorder.write(a, Recorder::kContinuous, 0));
    EXPECT_EQ(_spy.calls, (std::vector<std::string>{"media " + std::to_string(a.id()),
                                                    "entry " + std::to_string(a.id())}));
}

TEST_F(RecorderTest, WithoutAQueueFramesAreWrittenAndLinkedInArrivalOrder) {
    _recorder.attach(&_spy, 0, true);
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        MediaElement element = i % 2 == 0 ? video(1, i) : audio(1, 1, i);
        ASSERT_TRUE(_recorder.write(element, Recorder::kContinuous, 0));
        expected.push_back("media " + std::to_string(element.id()));
        expected.push_back("entry " + std::to_string(element.id()));
    }
    EXPECT_EQ(_spy.calls, expected);
}

TEST_F(RecorderTest, TextInGoesToItsTrackAndLeavesTheRecordingTableAlone) {
    _recorder.attach(&_spy, 0, true);
    const std::string text = "PAID 4.20";
    std::vector<std::uint8_t> bytes(64, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    MediaElement line;
    line.setKind(3);
    line.setChannelMask(1);
    line.setDataLength(64);
    line.setPayload(bytes.data());
    line.setDateTime(foundation::DateTime(2026, 12, 3, 10, 0, 0));
    ASSERT_TRUE(_recorder.write(line, Recorder::kContinuous, 0));
    ASSERT_EQ(_spy.calls.size(), 2u);
    EXPECT_TRUE(_spy.calls[0].starts_with("text-in"));
    EXPECT_TRUE(_spy.calls[1].starts_with("timeline")) << _spy.calls[1];
    EXPECT_EQ(_spy.calls[1].find("table"), std::string::npos);
    TextInElement converted;
    Recorder::toTextIn(line, converted);
    EXPECT_EQ(converted.text(), text);
}

TEST_F(RecorderTest, ARefusedFrameStopsRecordingUntilAFormat) {
    _recorder.attach(&_spy, 0, true);
    MediaElement first = video(1, 0);
    ASSERT_TRUE(_recorder.write(first, Recorder::kContinuous, 0));
    _spy.refuseSpace = true;
    MediaElement refused = video(1, 1);
    EXPECT_FALSE(_recorder.write(refused, Recorder::kContinuous, 0));
    EXPECT_TRUE(_recorder.isStopped());
    EXPECT_EQ(_spy.calls.back(), "flush");
    _spy.refuseSpace = false;
    MediaElement later = video(1, 2);
    EXPECT_FALSE(_recorder.write(later, Recorder::kContinuous, 0));
    _recorder.formatStarted(_spy);
    EXPECT_TRUE(_recorder.write(later, Recorder::kContinuous, 0));
}

TEST_F(RecorderTest, AnEventIsWrittenOnceWithItsFramesTimeIdAndPosition) {
    _recorder.attach(&_spy, 0, true);
    EventElement event;
    event.setType(2);
    event.setChannel(1);
    ASSERT_TRUE(_recorder.writeEvent(event, 5));
    MediaElement early = video(1, 0);
    ASSERT_TRUE(_recorder.write(early, Recorder::kEvent, 4));  // an earlier event ID does not match
    EXPECT_EQ(count("event"), 0u);
    MediaElement shows = video(1, 1);
    ASSERT_TRUE(_recorder.write(shows, Recorder::kEvent, 5));
    ASSERT_EQ(count("event"), 1u);
    EXPECT_EQ(_spy.calls.back(), "event " + std::to_string(shows.id()));
    EXPECT_EQ(_spy.calls[_spy.calls.size() - 2], "entry " + std::to_string(shows.id()));
    EXPECT_EQ(_spy.lastEvent.mediaID(), shows.id());
    EXPECT_EQ(_spy.lastEvent.dateTime(), shows.dateTime());
    EXPECT_FALSE(_spy.lastEvent.timelinePosition().isNull());
    EXPECT_EQ(_recorder.pendingEventCount(), 0u);
    MediaElement again = video(1, 2);
    ASSERT_TRUE(_recorder.write(again, Recorder::kEvent, 6));
    EXPECT_EQ(count("event"), 1u);
}

TEST_F(RecorderTest, PreEventFramesAreReleasedByAgeAlsoAcrossTheTickWrap) {
    for (const std::uint32_t start : {1000u, 0xFFFFF000u}) {
        _clock.set(start);
        _recorder.attach(&_spy, 8, true);
        _recorder.setPreEventSeconds(3);
        _spy.calls.clear();
        MediaElement pre = video(1, 0);
        ASSERT_TRUE(_recorder.write(pre, Recorder::kPreEvent, 0));
        EXPECT_EQ(_recorder.queuedCount(), 1u);
        // A continuous frame queues behind the waiting one.
        _clock.advance(1000);
        MediaElement behind = video(2, 1);
        ASSERT_TRUE(_recorder.write(behind, Recorder::kContinuous, 0));
        EXPECT_EQ(_recorder.queuedCount(), 2u);
        EXPECT_EQ(count("release"), 0u);
        // Older than the window (across the wrap for the second start): released, and the
        // continuous frame behind it is linked.
        _clock.advance(3500);
        MediaElement next = video(2, 2);
        ASSERT_TRUE(_recorder.write(next, Recorder::kContinuous, 0));
        EXPECT_EQ(count("release"), 1u) << start;
        EXPECT_EQ(_recorder.queuedCount(), 0u) << start;
        EXPECT_EQ(count("entry " + std::to_string(behind.id())), 1u) << start;
    }
}

TEST_F(RecorderTest, WithNoQueueAPreEventFrameIsReleasedAtOnce) {
    _recorder.attach(&_spy, 0, true);
    _recorder.setPreEventSeconds(5);
    MediaElement pre = video(1, 0);
    ASSERT_TRUE(_recorder.write(pre, Recorder::kPreEvent, 0));
    EXPECT_EQ(_spy.calls, (std::vector<std::string>{"pre-event " + std::to_string(pre.id()),
                                                    "release " + std::to_string(pre.id())}));
    EXPECT_EQ(_recorder.queuedCount(), 0u);
}

}  // namespace
}  // namespace storage::testing
