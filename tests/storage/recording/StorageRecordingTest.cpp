// A storage recorded through its own write operations: video of several cameras, audio,
// text-in lines and events over two days with a pause, a midnight and a clock step back. What
// it answers is the same after a close and a reopen on a fresh object, agrees with what was
// recorded, and opens that only look leave the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "storage/EventTrack.h"
#include "storage/RecordingTable.h"
#include "storage/TextInTrack.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Each camera gets one bit, 0x1 up to 0x8000, and together they make 0xFFFF. The masks asked for
// in answers and the slice masks expected below rest on this number.
constexpr std::uint32_t kCameras = 16;

// The stream: one second after another from day 1, 23:58:00, each second a key frame of
// every camera, an audio frame of camera 1, every 5 s a text-in line, every 7 s an event.
// A pause of 20 s at 23:59:00, midnight, and at day 2 00:01:00 a step back of 30 s.
struct StreamSecond {
    foundation::DateTime time;
    bool backward = false;
};

// Builds 280 seconds in recording order, not in clock order: offsets 0 to 59 and 80 to 239 from
// the start, then 210 to 269. Midnight falls on offset 120. At the step back the clock goes from
// 00:01:59 to 00:01:30, so offsets 210 to 239 occur twice.
std::vector<StreamSecond> streamSeconds() {
    std::vector<StreamSecond> seconds;
    const foundation::DateTime start(2026, 3, 1, 23, 58, 0);
    for (int s = 0; s < 240; ++s) {
        if (s >= 60 && s < 80) {
            continue;  // the pause
        }
        seconds.push_back({start.plusSeconds(s)});
    }
    for (int s = 0; s < 60; ++s) {
        seconds.push_back({start.plusSeconds(210 + s), s == 0});
    }
    return seconds;
}

// What the stream put in, gathered without asking the storage, so that its answers can be held
// against an independent count. The unset times mean that nothing has been recorded yet.
struct Model {
    foundation::DateTime first = foundation::DateTime::unset();
    foundation::DateTime last = foundation::DateTime::unset();
    std::set<foundation::Date> dates;
    std::set<foundation::Date> textDates;
    std::set<foundation::Date> eventDates;
    std::size_t lines = 0;
    std::size_t events = 0;
};

Model recordStream(Storage& storage) {
    Model model;
    // Counts recorded seconds rather than clock seconds: the pause uses up no ticks and the step
    // back does not rewind it. Ticks 0 to 279 therefore give 56 text-in lines and 40 events.
    std::uint32_t tick = 0;
    for (const StreamSecond& second : streamSeconds()) {
        const foundation::DateTime& t = second.time;
        std::uint64_t mediaID = 0;
        for (std::uint32_t camera = 0; camera < kCameras; ++camera) {
            const std::uint64_t id = recordFrame(storage, t, 1u << camera, 100);
            // Keeps the ID of camera 0's frame, which the event of this second refers to further
            // down.
            mediaID = camera == 0 ? id : mediaID;
        }
        std::vector<std::uint8_t> sound(40, 0x11);
        MediaElement audio;
        audio.setKind(1);
        audio.setChannelMask(1);
        audio.setDateTime(t);
        audio.setDataLength(40);
        audio.setPayload(sound.data());
        // The media goes first because the timeline entry needs the position this call returns.
        // The sound buffer is only lent by pointer, so it has to live until the write is done.
        const PagePosition audioAt = storage.writeMedia(audio);
        TimelineElement audioEntry;
        storage.writeTimelineEntry(audio, audioAt, audioEntry);
        if (tick % 5 == 0) {
            TextInElement line;
            line.setDateTime(t);
            line.setSource(1);
            line.setChannelMask(1);
            // Lines come at multiples of 5, so they alternate between SALE and void, beginning
            // with SALE at tick 0. The text search for sales must find just the first kind.
            line.setText("Line " + std::to_string(tick) + (tick % 10 == 0 ? " SALE" : " void"));
            const PagePosition lineAt = storage.writeTextIn(line);
            TimelineElement lineEntry;
            storage.writeTimelineEntry(line, lineAt, lineEntry);
            model.textDates.insert(t.date());
            ++model.lines;
        }
        if (tick % 7 == 0) {
            EventElement event;
            event.setMediaID(mediaID);
            event.setDateTime(t);
            event.setType(2);
            event.setChannel(1);
            storage.writeEvent(event, false);
            model.eventDates.insert(t.date());
            ++model.events;
        }
        // First and last are kept as minimum and maximum because the times do not only rise: after
        // the step back, last stays at offset 239 until the stream passes it again.
        if (model.first.isUnset() || t.lessThan(model.first)) {
            model.first = t;
        }
        if (model.last.isUnset() || t.greaterThan(model.last)) {
            model.last = t;
        }
        model.dates.insert(t.date());
        ++tick;
    }
    storage.flush();
    return model;
}

std::string text(const foundation::IStringConvertable& value) {
    foundation::FormatableString sink;
    value.toString(sink);
    return sink.str();
}

// Everything the storage answers, as text lines.
std::vector<std::string> answers(Storage& storage) {
    std::vector<std::string> out;
    foundation::Interval whole;
    // This interval is also the range of the slice, section, event and text queries below, so
    // those cover what the storage itself reports as recorded.
    storage.recordedInterval(whole);
    out.push_back("interval " + text(whole));
    std::vector<foundation::Interval> intervals;
    storage.recordedIntervals(intervals);
    for (const auto& i : intervals) {
        out.push_back("intervals " + text(i));
    }
    std::set<foundation::Date> dates;
    storage.recordedDates(dates);
    for (const auto& d : dates) {
        out.push_back("date " + std::to_string(d.word()));
    }
    // Besides the empty mask, these are the lowest and the highest camera of the stream. The mask
    // is printed in decimal, so 0x8000 shows up as m32768 in the lines.
    for (std::uint32_t mask : {0u, 1u, 0x8000u}) {
        std::vector<RecordingTimeSlice> slices;
        storage.timeSlices(foundation::BitMask32(mask), whole, slices);
        for (const auto& s : slices) {
            out.push_back("slice m" + std::to_string(mask) + " #" + std::to_string(s.sectionID) + " " +
                          text(s.interval) + " " + std::to_string(s.mask.value()));
        }
        std::vector<std::uint32_t> sections;
        storage.findSections(foundation::BitMask32(mask), whole, sections);
        for (std::uint32_t id : sections) {
            out.push_back("section m" + std::to_string(mask) + " #" + std::to_string(id));
        }
    }
    RecordingTable& table = storage.recordingTable();
    std::vector<SectionDate> sectionDates;
    table.sectionDates(sectionDates);
    for (const auto& d : sectionDates) {
        out.push_back("section date " + std::to_string(d.date.word()) + " " + std::to_string(d.firstID) +
                      "~" + std::to_string(d.lastID));
    }
    for (const auto& [id, section] : table.sections()) {
        out.push_back("section #" + std::to_string(id) + " ids " + std::to_string(section.firstItemID()) +
                      "~" + std::to_string(section.lastItemID()) + " at " +
                      std::to_string(section.firstPosition().page) + ":" +
                      std::to_string(section.firstPosition().offset) + "~" +
                      std::to_string(section.lastPosition().page) + ":" +
                      std::to_string(section.lastPosition().offset));
        EventQuery query;
        query.interval = whole;
        query.channelMask = foundation::BitMask32::allChannels();
        query.typeMask = foundation::BitMask32::allChannels();
        // Well above the 40 events of the stream, so the limit does not cut the list. The query
        // runs once per section, and the tests add up the lines of all sections.
        query.maxCount = 1000;
        query.from = UINT64_MAX;
        std::vector<EventElement> events;
        storage.eventElements(query, id, events, false);
        for (const auto& e : events) {
            out.push_back("event #" + std::to_string(id) + " " + std::to_string(e.mediaID()));
        }
    }
    // The paged text search runs from a section on; section 0 asks for all of them.
    TextInQuery lines;
    lines.interval = whole;
    lines.maxCount = 1000;
    std::vector<TextInElement> found;
    storage.findTextIns(lines, 0, found);
    for (const auto& l : found) {
        out.push_back("text " + std::string(l.text()));
    }
    std::set<foundation::Date> eventDates;
    storage.eventCalendar(eventDates);
    for (const auto& d : eventDates) {
        out.push_back("event date " + std::to_string(d.word()));
    }
    std::set<foundation::Date> textDates;
    storage.textInCalendar(textDates);
    for (const auto& d : textDates) {
        out.push_back("text date " + std::to_string(d.word()));
    }
    std::vector<TextInElement> sales;
    // The word is given in lower case while the recorded lines say SALE; the count expected by the
    // reopen test requires them to match all the same.
    storage.findTextInsIn(whole, {"sale"}, true, sales);
    for (const auto& l : sales) {
        out.push_back("sale " + std::string(l.text()));
    }
    return out;
}

std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : lines) {
        n += line.starts_with(prefix) ? 1 : 0;
    }
    return n;
}

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Unformatted stream iterators take every byte, white space included, which a byte-for-byte
    // comparison needs.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StorageRecordingTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    // The scope refers to the environment, so it must be declared after it: members are built in
    // this order and destroyed in reverse. Containers local to a test are gone before any of the
    // three.
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

TEST_F(StorageRecordingTest, RecordedStreamAnswersTheSameAfterAReopenAndAgreesWithItsModel) {
    RecordingContainer c(_dir.file("a.strg"), 65536, 32 * kMiB);
    const Model model = recordStream(c.storage());
    const std::vector<std::string> before = answers(c.storage());
    ASSERT_TRUE(c.reopen());
    const std::vector<std::string> after = answers(c.storage());
    // Equality alone would also hold if both states were wrong in the same way, which is why the
    // checks below compare with the model and with fixed numbers.
    EXPECT_EQ(before, after);

    // Against the stream.
    foundation::Interval whole;
    c.storage().recordedInterval(whole);
    EXPECT_TRUE(whole.from().equals(model.first));
    EXPECT_TRUE(whole.to().equals(model.last));
    std::set<foundation::Date> dates;
    c.storage().recordedDates(dates);
    EXPECT_EQ(dates, model.dates);
    std::set<foundation::Date> eventDates;
    c.storage().eventCalendar(eventDates);
    EXPECT_EQ(eventDates, model.eventDates);
    std::set<foundation::Date> textDates;
    c.storage().textInCalendar(textDates);
    EXPECT_EQ(textDates, model.textDates);
    // The step back begins a second section; the pause and midnight do not.
    EXPECT_EQ(c.storage().recordingTable().sections().size(), 2u);
    EXPECT_EQ(countStarting(after, "event #"), model.events);
    EXPECT_EQ(countStarting(after, "text Line"), model.lines);
    // Every other line is a sale and the first one is, so an odd number of lines rounds up. Here
    // 56 lines give (56 + 1) / 2 = 28.
    EXPECT_EQ(countStarting(after, "sale "), (model.lines + 1) / 2);
    // Camera 16 is channel 15: mask 0x8000 finds both sections, mask 1 too.
    EXPECT_EQ(countStarting(after, "section m1 #"), 2u);
    EXPECT_EQ(countStarting(after, "section m32768 #"), 2u);
    EXPECT_EQ(countStarting(after, "intervals "), 3u);
    // The slices of channel 1, joined where one ends a second before the next begins, are the
    // stretches the stream recorded: the pause splits the first section.
    std::vector<RecordingTimeSlice> slices;
    c.storage().timeSlices(foundation::BitMask32(1), whole, slices);
    std::vector<std::pair<std::uint32_t, foundation::Interval>> runs;
    for (const RecordingTimeSlice& slice : slices) {
        // The query names channel 1 alone, yet a slice carries the mask of all 16 cameras recorded
        // in it.
        EXPECT_EQ(slice.mask.value(), 0xFFFFu);
        // The section has to match as well as the time. At the pause 59 + 1 is less than 80, so a
        // new run begins. At the step back 239 + 1 is past 210, and only the different section
        // number keeps the two runs apart.
        if (!runs.empty() && runs.back().first == slice.sectionID &&
            runs.back().second.to().plusSeconds(1).greaterOrEqual(slice.interval.from())) {
            runs.back().second.setTo(slice.interval.to());
        } else {
            runs.emplace_back(slice.sectionID, slice.interval);
        }
    }
    const foundation::DateTime start(2026, 3, 1, 23, 58, 0);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].second.equals(foundation::Interval(start, start.plusSeconds(59))));
    // This run goes through midnight at offset 120 without a break. It shares offsets 210 to 239
    // with the next run, which belongs to section 2.
    EXPECT_TRUE(runs[1].second.equals(foundation::Interval(start.plusSeconds(80), start.plusSeconds(239))));
    EXPECT_EQ(runs[2].first, 2u);
    EXPECT_TRUE(runs[2].second.equals(foundation::Interval(start.plusSeconds(210), start.plusSeconds(269))));
}

TEST_F(StorageRecordingTest, OpensThatOnlyLookLeaveTheFileAsItWas) {
    RecordingContainer c(_dir.file("a.strg"), 65536, 32 * kMiB);
    recordStream(c.storage());
    const std::vector<std::string> written = answers(c.storage());
    // The storage is closed before the file is read, so the image is the finished file that both
    // opens below start from.
    c.storage().close(true);
    const std::vector<char> image = fileBytes(c.path());
    for (const auto& [access, mode] :
         {std::pair{StorageAccess::ReadOnly, 2}, std::pair{StorageAccess::Writable, 0}}) {
        FileStorage looking;
        looking.setStorageSize(32 * kMiB);
        ASSERT_TRUE(looking.open(c.path(), access, mode));
        EXPECT_EQ(answers(looking), written);
        looking.close(true);
        // Compared after the close, so that a write made by the open, by the queries or by closing
        // would show.
        EXPECT_TRUE(fileBytes(c.path()) == image) << "mode " << mode;
    }
}

TEST_F(StorageRecordingTest, AnotherContainerOnTheSameObjectShowsOnlyItsOwnTextIn) {
    RecordingContainer a(_dir.file("a.strg"), 65536, 32 * kMiB);
    recordStream(a.storage());
    a.storage().close(true);
    RecordingContainer b(_dir.file("b.strg"), 65536, 32 * kMiB);
    TextInElement line;
    line.setDateTime(foundation::DateTime(2026, 5, 1, 12, 0, 0));
    line.setSource(1);
    line.setChannelMask(1);
    line.setText("only in B");
    // No frame and no timeline entry go into this container: its text-in track holds this one line
    // and nothing else.
    b.storage().writeTextIn(line);
    b.storage().close(true);

    FileStorage shared;
    shared.setStorageSize(32 * kMiB);
    ASSERT_TRUE(shared.open(a.path(), StorageAccess::Writable, 1));
    // Makes sure that the first container really fills the object with several text-in sections;
    // otherwise the single section expected from the second one would prove little.
    EXPECT_GT(shared.textInTrack().sections().size(), 1u);
    shared.close(false);
    ASSERT_TRUE(shared.open(b.path(), StorageAccess::Writable, 1));
    const std::vector<TextInSection> sections = shared.textInTrack().sections();
    ASSERT_EQ(sections.size(), 1u);
    std::set<foundation::Date> dates;
    shared.textInCalendar(dates);
    // The first container's lines lie on 1 and 2 March, so a date left over from it would show up
    // here.
    EXPECT_EQ(dates, (std::set<foundation::Date>{foundation::Date(2026, 5, 1)}));
    shared.close(false);
}

TEST_F(StorageRecordingTest, EventsAndLinesAreStampedWithTheRunningIDAndSection) {
    RecordingContainer c(_dir.file("a.strg"), 65536, 32 * kMiB);
    Storage& storage = c.storage();
    recordFrame(storage, secondOf(1, 36000), 1);
    // The frame above went into section 1; what is written from here on belongs to section 5.
    storage.recordingSection(5);
    const std::uint64_t media = recordFrame(storage, secondOf(1, 36010), 1);
    TextInElement line;
    line.setDateTime(secondOf(1, 36010));
    line.setText("stamped");
    storage.writeTextIn(line);
    // The test sets neither ID nor section on the line. The write stamps them into the element
    // passed in, and the ID follows directly on that of the frame before it.
    EXPECT_EQ(line.id(), media + 1);
    EXPECT_EQ(line.sectionNumber(), 5u);
    EventElement event;
    event.setMediaID(media);
    event.setDateTime(secondOf(1, 36010));
    storage.writeEvent(event, true);
    EXPECT_EQ(event.recordingSectionID(), 5u);
    EXPECT_EQ(storage.recordingSectionId(), 5u);
    std::set<std::uint32_t> sections;
    storage.flush();
    storage.sectionsInInterval(foundation::Interval(secondOf(1, 35000), secondOf(1, 37000)), sections);
    // Both sections are found because the interval spans the frames at 36000 and 36010.
    EXPECT_EQ(sections, (std::set<std::uint32_t>{1, 5}));
    std::uint64_t first = 0;
    ASSERT_TRUE(
        storage.findFirstAtOrAfter(5, foundation::Interval(secondOf(1, 36000), secondOf(1, 37000)), first));
    // The interval also takes in the frame at 36000, but that one lies in section 1, so the first
    // match in section 5 is the later frame.
    EXPECT_EQ(first, media);
}

}  // namespace
}  // namespace storage::testing
