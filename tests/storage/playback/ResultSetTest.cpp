// The result set over containers the engine recorded from the seeded 16-camera stream: walks
// in both directions against what the timeline indexed, groups handed out from their key
// frame, pages without the channels skipped, and payloads read back across page ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/Trace.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/playback/ResultSet.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/RecordingSupport.h"

namespace storage::testing {
namespace {

// All 32 channel bits are set, so a step with this mask passes over no channel. The masks looked
// up for the 16-camera stream run from bit 0 (1) to bit 15 (0x8000).
constexpr std::uint32_t kAll = 0xFFFFFFFF;
constexpr std::uint32_t kStreamPage = 8192;

class ResultSetTest : public ::testing::Test {
protected:
    // Records on the first call and hands the same recording to the later ones, since the stream
    // is costly to make again for each test. That first call comes from a test body, when the
    // fixture's environment and scope are already in place. Tests share the result, so it stays
    // const and each opens its own storage over the image.
    static const StreamRecording& recording() {
        static const StreamRecording recorded = recordStream(sixteenCameras(24), kStreamPage);
        return recorded;
    }

    // Must stay declared before _scope, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

// Keeps the recording order and any duplicates, so comparing with a walk's IDs shows a lost,
// repeated or misplaced frame.
std::vector<std::uint64_t> idsOf(const std::vector<IndexedFrame>& frames) {
    std::vector<std::uint64_t> ids;
    for (const IndexedFrame& frame : frames) {
        ids.push_back(frame.id);
    }
    return ids;
}

// What the record behind an element holds: the stream sequence its payload names, or the
// text-in line's text.
struct ReadBack {
    // For media this needs both a successful read and a payload whose identity can be recognised.
    // The sequence stays 0 when either fails, so check this flag before comparing it.
    bool ok = false;
    std::uint64_t sequence = 0;
    std::string text;
};

// Kind 3 goes through readTextIn, and the other kinds through readMedia. The media payload may
// come in two pieces, which are joined before the check, so a wrong split shows up as an
// unrecognised payload.
ReadBack readBack(ResultSet& set, const TimelineElement& element) {
    ReadBack back;
    if (element.kind() == 3) {
        TextInElement line;
        back.ok = set.readTextIn(element, line);
        back.text = std::string(line.text());
        return back;
    }
    MediaElement media;
    const std::uint8_t* pieces[2];
    std::uint32_t lengths[2];
    back.ok = set.readMedia(element, media, pieces, lengths);
    // The pieces and lengths start uninitialised, so they are joined only after readMedia has
    // succeeded.
    if (back.ok) {
        const auto identity = strgworkload::checkPayload(joinPieces(pieces, lengths));
        back.ok = identity.has_value();
        back.sequence = identity ? identity->sequence : 0;
    }
    return back;
}

// A repeated ID would leave just its last frame here. The walks therefore compare ID lists too,
// and look frames up with at(), which throws on an ID that was never indexed.
std::map<std::uint64_t, IndexedFrame> byId(const std::vector<IndexedFrame>& frames) {
    std::map<std::uint64_t, IndexedFrame> map;
    for (const IndexedFrame& frame : frames) {
        map[frame.id] = frame;
    }
    return map;
}

TEST_F(ResultSetTest, ForwardWalkGivesEveryIndexedFrameOnceInOrderWithItsRecord) {
    ASSERT_GT(recording().indexed.size(), 1000u);
    OpenedImage opened(recording().image);
    ASSERT_TRUE(opened.opened());
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.open(opened.storage(), false));

    const auto oracle = byId(recording().indexed);
    std::vector<std::uint64_t> walked;
    FrameList frames;
    PagePosition position;
    // Opening already stands on the first element, and next() moves before it delivers. The first
    // element must therefore be taken with current(), or the walk would lack it; this is why the
    // loop is a do-while.
    ASSERT_TRUE(set.current(frames, position));
    std::uint32_t stop = 0;
    do {
        ASSERT_EQ(frames.size(), 1u) << "a walk from the start owes no key frame";
        const TimelineElement& element = frames.back();
        walked.push_back(element.id());
        const IndexedFrame& expected = oracle.at(element.id());
        const ReadBack back = readBack(set, element);
        ASSERT_TRUE(back.ok) << "id " << element.id();
        if (element.kind() == 3) {
            EXPECT_EQ(back.text, expected.text);
        } else {
            EXPECT_EQ(back.sequence, expected.sequence);
        }
        // Each step appends to the list. Without clearing it, the size check above would fail on
        // the second element.
        frames.clear();
    } while (set.next(foundation::BitMask32(kAll), frames, position, stop));
    // Tells a walk that ran out of timeline from one that stopped for another reason; next()
    // returns false either way.
    EXPECT_EQ(stop, kStopEnd);
    EXPECT_EQ(walked, idsOf(recording().indexed));
}

TEST_F(ResultSetTest, BackwardWalkGivesEveryFrameOnceEachVideoAfterItsGroupFromTheKey) {
    OpenedImage opened(recording().image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.openAtEnd(opened.storage(), false));

    const auto oracle = byId(recording().indexed);
    std::vector<std::uint64_t> stepped;
    FrameList frames;
    PagePosition position;
    ASSERT_TRUE(set.current(frames, position));
    std::uint32_t stop = 0;
    do {
        ASSERT_FALSE(frames.empty());
        // The element stepped to is the last of its batch; the frames before it are there for
        // decoding. Only the last counts as stepped, because the earlier ones get their own turn
        // as the walk goes further back.
        const TimelineElement& element = frames.back();
        stepped.push_back(element.id());
        if (element.kind() == 0) {
            // Indexes count from 0 at the key frame, so a frame with index 3 must bring four
            // frames: 0, 1, 2 and 3. Going backwards, none of the earlier ones has been stepped to
            // yet.
            ASSERT_EQ(frames.size(), element.frameIndex() + 1u) << "id " << element.id();
            for (std::size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i].frameIndex(), i);
                EXPECT_EQ(frames[i].group(), element.group());
                EXPECT_EQ(frames[i].channelMask(), element.channelMask());
            }
        } else {
            EXPECT_EQ(frames.size(), 1u);
        }
        // The group's members read back too, while the element's own pages are held.
        for (const TimelineElement& member : frames) {
            const ReadBack back = readBack(set, member);
            ASSERT_TRUE(back.ok);
            if (member.kind() == 3) {
                EXPECT_EQ(back.text, oracle.at(member.id()).text);
            } else {
                EXPECT_EQ(back.sequence, oracle.at(member.id()).sequence);
            }
        }
        frames.clear();
    } while (set.previous(foundation::BitMask32(kAll), frames, position, stop));
    EXPECT_EQ(stop, kStopEnd);
    // The steps ran from newest to oldest; reversed, they must equal the index exactly.
    std::reverse(stepped.begin(), stepped.end());
    EXPECT_EQ(stepped, idsOf(recording().indexed));
}

TEST_F(ResultSetTest, AfterSeekEachChannelsFirstPredictedFrameComesWithItsGroup) {
    OpenedImage opened(recording().image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.open(opened.storage(), false));
    const std::vector<IndexedFrame>& indexed = recording().indexed;
    // A predicted frame of camera 3 with index 1, well inside the recording.
    const auto at =
        std::find_if(indexed.begin() + static_cast<std::ptrdiff_t>(indexed.size() / 2), indexed.end(),
                     [](const IndexedFrame& f) { return f.kind == 0 && f.mask == 8 && f.frameIndex == 1; });
    // The search starts at the middle of the recording, so this also fails if no such frame exists
    // in the second half.
    ASSERT_NE(at, indexed.end());
    // Walk the whole set first so that every key frame has gone out: seek must forget them.
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(kAll), frames, position, stop)) {
        frames.clear();
    }
    ASSERT_TRUE(set.seek(at->position));

    // Set up after the full walk and the seek, so the lines counted below belong to the steps that
    // follow.
    TraceLines traces;
    std::map<std::uint32_t, FrameList> firstVideo;  // per channel, its first batch after the seek
    stop = 0;
    // The size is tested before next() is called, so no further step is taken once all 16 channels
    // have shown a video frame. The first step already leaves the sought element behind.
    while (firstVideo.size() < 16 && set.next(foundation::BitMask32(kAll), frames, position, stop)) {
        const TimelineElement& element = frames.back();
        if (element.kind() == 0 && !firstVideo.contains(element.channelMask())) {
            // The whole batch is kept, not just its last frame, so that the key frame and those
            // between can be checked.
            firstVideo[element.channelMask()] = frames;
        }
        frames.clear();
    }
    ASSERT_EQ(firstVideo.size(), 16u);
    int owed = 0;
    for (const auto& [mask, batch] : firstVideo) {
        ASSERT_EQ(batch.front().frameIndex(), 0) << "channel mask " << mask;
        ASSERT_EQ(batch.size(), batch.back().frameIndex() + 1u);
        // A batch of one is a channel whose first frame after the seek was itself a key frame. A
        // longer one means the set had to fetch the start of the group.
        owed += batch.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(owed, 0);
    // The seek stood on index 1 and next() moved past it, so the first camera 3 frame delivered
    // has index 2 and its batch is 0, 1, 2.
    EXPECT_EQ(firstVideo[8].back().frameIndex(), 2) << "camera 3 goes on at index 2, owed its key";
    int needKeyLines = 0;
    for (const std::string& line : traces.lines()) {
        // Matches the start of the trace text, so rewording that trace in the result set means
        // changing it here too. One line is expected for each channel that was owed its key.
        needKeyLines += line.starts_with("ResultSet::next() NEED KEY=") ? 1 : 0;
    }
    EXPECT_EQ(needKeyLines, owed);
}

TEST_F(ResultSetTest, StorageWithoutTimelineOpensAndAnswersFalse) {
    // Nothing is written before finishing, so the container has no timeline to stand on.
    RecordedImage recorded(4096);
    const std::vector<std::uint8_t> image = recorded.finish();
    OpenedImage opened(image);
    ASSERT_TRUE(opened.opened());
    ResultSet set(opened.storage());
    EXPECT_FALSE(set.open(opened.storage(), false));
    // A failed open for want of a timeline still leaves the set open; only close() ends that
    // state.
    EXPECT_TRUE(set.isOpen());
    EXPECT_FALSE(set.openAtEnd(opened.storage(), false));
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    EXPECT_FALSE(set.next(foundation::BitMask32(kAll), frames, position, stop));
    EXPECT_EQ(stop, kStopEnd);
    set.close();
    EXPECT_FALSE(set.isOpen());
}

// Channel 1 alone, then channel 2 alone, then channel 1 again: timeline pages of one channel.
struct ThreeRuns {
    std::vector<std::uint8_t> image;
    std::vector<IndexedFrame> indexed;
};

// Writes three runs of 600 frames in groups of four. Since 600 divides by 4, each run starts on a
// key frame and ends with a whole group, so no group is split between channels. The group number
// goes on across runs, from 1 to 450.
ThreeRuns recordThreeRuns() {
    RecordedImage recorded(4096);
    const std::vector<std::uint8_t> payload(120, 0x5A);
    std::uint32_t group = 0;
    int second = 0;
    for (std::uint32_t mask : {1u, 2u, 1u}) {
        for (int i = 0; i < 600; ++i) {
            if (i % 4 == 0) {
                ++group;
            }
            // Two frames share each second, and the counter isn't reset between runs: frames 0 and
            // 1 get 3600, 2 and 3 get 3601, and the last, 1799, gets 4499. Time never goes back.
            recorded.writer().video(mask, group, static_cast<std::uint16_t>(i % 4),
                                    secondOf(2, 3600 + second / 2), payload);
            ++second;
        }
    }
    ThreeRuns runs;
    runs.indexed = recorded.writer().indexed;
    runs.image = recorded.finish();
    return runs;
}

TEST_F(ResultSetTest, PagesLackingTheChannelAreSkippedThroughTheRecordingTable) {
    const ThreeRuns runs = recordThreeRuns();
    OpenedImage opened(runs.image);
    ASSERT_TRUE(opened.opened());
    Storage& storage = opened.storage();

    // The timeline's pages and their channels, read apart from the set.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;  // (number, header mask), in chain order
    {
        TrackIterator it(storage, PageType::Timeline);
        for (it.toFirst(); it.isValid(); it.next()) {
            // The iterator gives many elements for one page, so the header is loaded only when the
            // page number changes.
            if (pages.empty() || pages.back().first != it.position().page) {
                Page header(storage.superBlock(), storage.pageCache());
                header.loadHeader(it.position().page, true);
                pages.emplace_back(it.position().page, header.channelMask());
            }
        }
    }
    ASSERT_GT(pages.size(), 20u);

    ResultSet set(storage);
    ASSERT_TRUE(set.open(storage, false));
    // Clearing comes after the scan and the open, cache first and read log second. Pages left in
    // the cache would be served without a read, and the check for skipped pages would then prove
    // nothing.
    storage.pageCache().clear();
    opened.reads().clear();
    std::vector<std::uint64_t> delivered;
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(2), frames, position, stop)) {
        for (const TimelineElement& element : frames) {
            if (element.channelMask() == 2) {
                delivered.push_back(element.id());
            }
        }
        frames.clear();
    }
    EXPECT_EQ(stop, kStopEnd);
    std::vector<std::uint64_t> expected;
    for (const IndexedFrame& frame : runs.indexed) {
        if (frame.mask == 2) {
            expected.push_back(frame.id);
        }
    }
    EXPECT_EQ(delivered, expected);

    // Of the channel-1 pages only the one the walk stepped into after the last channel-2
    // page may have been loaded; the others were passed over unread.
    const std::vector<std::uint64_t> reads = opened.reads().reads();
    // The log holds byte offsets, so page numbers are turned into offsets before they are looked
    // up.
    const std::set<std::uint64_t> readOffsets(reads.begin(), reads.end());
    std::size_t lastWithChannel = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if ((pages[i].second & 2) != 0) {
            lastWithChannel = i;
        }
    }
    int lackingRead = 0;
    int lacking = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page holding frames of both channels, where two runs meet, has the bit set and may be
        // read. Pages with an empty mask are left out as well, so only pages of other channels
        // count as lacking.
        if ((pages[i].second & 2) != 0 || pages[i].second == 0) {
            continue;
        }
        ++lacking;
        if (readOffsets.contains(storage.superBlock().pageOffset(pages[i].first))) {
            ++lackingRead;
            EXPECT_EQ(i, lastWithChannel + 1) << "page " << pages[i].first << " was loaded";
        }
    }
    // Guards against a recording with too few pages to skip, where the limit on reads would mean
    // little.
    EXPECT_GT(lacking, 15);
    EXPECT_LE(lackingRead, 1);
}

TEST_F(ResultSetTest, MediaIdSeekLandsOnTheLastFrameOfTheChannelsBeforeTheId) {
    OpenedImage opened(recording().image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.open(opened.storage(), false));
    const std::vector<IndexedFrame>& indexed = recording().indexed;
    // The reverse search below starts from the same index expression; change both together. A
    // reverse iterator made from position k first yields k - 1, so the target itself is never a
    // candidate.
    const IndexedFrame& target = indexed[indexed.size() * 2 / 3];
    for (std::uint32_t mask : {1u, 0x10u, 0x8000u}) {
        const auto last = std::find_if(
            std::make_reverse_iterator(indexed.begin() + static_cast<std::ptrdiff_t>(indexed.size() * 2 / 3)),
            indexed.rend(), [mask](const IndexedFrame& f) { return f.kind == 0 && f.mask == mask; });
        ASSERT_NE(last, indexed.rend());
        ASSERT_TRUE(set.seekMediaID(target.id, foundation::BitMask32(mask))) << mask;
        TimelineElement element;
        PagePosition position;
        ASSERT_TRUE(set.currentElement(element, position));
        EXPECT_EQ(element.id(), last->id) << mask;
    }
    // No frame comes before the first ID, so there is nothing to land on.
    EXPECT_FALSE(set.seekMediaID(indexed.front().id, foundation::BitMask32(1)));
}

TEST_F(ResultSetTest, ReaderBesideTheWriterSeesFramesAddedToPagesItHolds) {
    RecordedImage recorded(4096);
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint32_t group = 0;
    const auto writeFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Each frame opens its own group with index 0, so no step owes earlier frames and each
            // adds exactly one to the list.
            ++group;
            recorded.writer().video(1, group, 0, secondOf(6, static_cast<int>(group)), payload);
        }
    };
    writeFrames(10);
    Storage& storage = recorded.storage();
    ResultSet set(storage);
    ASSERT_TRUE(set.open(storage, false));
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(1), frames, position, stop)) {
    }
    // Ten were written, but the open already stood on the first and next() delivers from the
    // second on. The list isn't cleared in the loop, so it gathers all nine.
    ASSERT_EQ(frames.size(), 9u);
    ASSERT_EQ(stop, kStopEnd);
    MediaElement media;
    const std::uint8_t* pieces[2];
    std::uint32_t lengths[2];
    // Reading the newest frame makes the set hold the media page that the recorder goes on
    // filling.
    ASSERT_TRUE(set.readMedia(frames.back(), media, pieces, lengths));

    // The recorder goes on in the same timeline and media pages the reader holds copies of.
    writeFrames(5);
    frames.clear();
    stop = 0;
    // Having reached the end doesn't finish the set: the same position is stepped on from, without
    // a reopen or seek, and gives just the five new frames.
    while (set.next(foundation::BitMask32(1), frames, position, stop)) {
    }
    ASSERT_EQ(frames.size(), 5u);
    const std::vector<IndexedFrame>& indexed = recorded.writer().indexed;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].id(), indexed[10 + i].id);
        ASSERT_TRUE(set.readMedia(frames[i], media, pieces, lengths)) << i;
        EXPECT_EQ(joinPieces(pieces, lengths), payload);
    }
    set.close();
    recorded.finish();
}

// ---- payloads across page ends ----

std::vector<std::uint8_t> patterned(std::size_t length, std::uint8_t seed) {
    // Multiplying by 7 alone would repeat every 256 bytes; adding i / 251 breaks that period, so a
    // piece taken 256 bytes off differs. With seed 31, byte 0 is 31, byte 1 is 38 and byte 251 is
    // 253 (1789 modulo 256).
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    }
    return bytes;
}

TEST_F(ResultSetTest, PayloadsAtAndAcrossPageEndsReadBackInTheirPieces) {
    constexpr std::uint32_t kPage = 4096;
    RecordedImage recorded(kPage);
    PlaybackWriter& writer = recorded.writer();
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<PagePosition> at;
    std::uint32_t group = 0;
    const auto write = [&](std::size_t length) {
        // The seed is taken before the payload is added, so the six get 0, 31, 62, 93, 124 and
        // 155. A read that returns another frame's bytes can't match.
        payloads.push_back(patterned(length, static_cast<std::uint8_t>(payloads.size() * 31)));
        ++group;
        writer.video(1, group, 0, secondOf(3, 100 + static_cast<int>(group)), payloads.back());
        // Later lengths are worked out from these positions, so each must be noted right after its
        // write.
        at.push_back(writer.lastMediaPosition);
    };
    write(100);
    // Ends exactly at the page end.
    write(kPage - (at[0].offset + 64 + 100) - 64);
    ASSERT_EQ(at[1].page, at[0].page);
    // Fills the next page but for one header.
    write(100);
    ASSERT_NE(at[2].page, at[1].page);
    // Takes 64 bytes less than the exact fit, leaving room for one more header. With the third
    // record at 64, this one ends at 4032, which is where the next header must start.
    write(kPage - (at[2].offset + 64 + 100) - 64 - 64);
    // Its header ends exactly at the page end: the payload lies wholly in the next page.
    write(700);
    ASSERT_EQ(at[4].offset, kPage - 64);
    // Runs on into the next page.
    write(kPage - 700);
    const std::vector<std::uint8_t> image = recorded.finish();

    OpenedImage opened(image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.open(opened.storage(), false));
    struct Expect {
        std::size_t frame;
        bool twoPieces;
    };
    // Frames are numbered from 0 in the order written. Frame 4 is a single piece although its
    // header and payload lie in different pages; only frame 5 has its payload cut.
    const std::vector<Expect> cases = {{1, false}, {4, false}, {5, true}};
    std::vector<TimelineElement> elements;
    FrameList frames;
    PagePosition position;
    ASSERT_TRUE(set.current(frames, position));
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(1), frames, position, stop)) {
    }
    // The first frame comes from current() and the rest are appended by next(), so frames[i]
    // belongs to payloads[i].
    ASSERT_EQ(frames.size(), payloads.size());
    for (const Expect& c : cases) {
        MediaElement media;
        const std::uint8_t* pieces[2];
        std::uint32_t lengths[2];
        ASSERT_TRUE(set.readMedia(frames[c.frame], media, pieces, lengths)) << c.frame;
        EXPECT_EQ(lengths[1] != 0, c.twoPieces) << c.frame;
        EXPECT_EQ(joinPieces(pieces, lengths), payloads[c.frame]) << c.frame;
    }
    // Every frame, in order and out of order.
    for (std::size_t i : {0, 5, 2, 4, 1, 3}) {
        // The order jumps ahead and back between pages, so a read can't depend on the page left
        // over from the one before.
        MediaElement media;
        const std::uint8_t* pieces[2];
        std::uint32_t lengths[2];
        ASSERT_TRUE(set.readMedia(frames[i], media, pieces, lengths)) << i;
        EXPECT_EQ(joinPieces(pieces, lengths), payloads[i]) << i;
    }
}

}  // namespace
}  // namespace storage::testing
