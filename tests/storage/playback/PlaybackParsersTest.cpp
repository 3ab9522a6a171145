// The result set over recorded containers whose bytes were changed afterwards: media lengths
// that do not fit their pages and group links that leave the storage are refused, never
// followed, and a page skip that would lead the walk back is not taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/playback/ResultSet.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/PlaybackSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tools/strgimage/Layout.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kCraftPage = 4096;

std::uint32_t readU32(const std::vector<std::uint8_t>& image, std::uint64_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + at, 4);
    return value;
}

void writeU32(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint32_t value) {
    std::memcpy(image.data() + at, &value, 4);
}

class PlaybackParsersTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

// Three key frames of channel 1: the middle one's payload runs on into the next page.
struct ThreeFrames {
    std::vector<std::uint8_t> image;
    std::vector<IndexedFrame> indexed;
    std::vector<PagePosition> media;
    std::vector<std::uint32_t> lengths;
};

ThreeFrames recordThreeFrames() {
    RecordedImage recorded(kCraftPage);
    ThreeFrames frames;
    for (std::uint32_t length : {1000u, 5000u, 300u}) {
        const std::vector<std::uint8_t> payload(length, static_cast<std::uint8_t>(length));
        recorded.writer().video(1, length, 0, secondOf(4, 100 + static_cast<int>(frames.lengths.size())),
                                payload);
        frames.media.push_back(recorded.writer().lastMediaPosition);
        frames.lengths.push_back(length);
    }
    frames.indexed = recorded.writer().indexed;
    frames.image = recorded.finish();
    return frames;
}

TEST_F(PlaybackParsersTest, MediaLengthsThatLeaveThePageAndTheNextOneAreRefused) {
    const ThreeFrames frames = recordThreeFrames();
    ASSERT_EQ(frames.indexed.size(), 3u);
    std::uint64_t headerAt = 0;
    {
        OpenedImage probe(frames.image);
        ASSERT_TRUE(probe.opened());
        headerAt = probe.storage().superBlock().pageOffset(frames.media[1].page) + frames.media[1].offset;
    }
    // dataLength at byte 12 of the stored header, extensionLength at byte 52.
    ASSERT_EQ(readU32(frames.image, headerAt + 12), frames.lengths[1]);
    const std::uint64_t start = frames.media[1].offset + 64;
    const std::uint32_t bound = static_cast<std::uint32_t>((kCraftPage - start) + (kCraftPage - 128));

    struct Case {
        const char* name;
        std::uint32_t dataLength;
        std::uint32_t extensionLength;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"as written", frames.lengths[1], 0, true},
        {"fills the next page's item area", bound, 0, true},
        {"one byte past the next page", bound + 1, 0, false},
        {"extension past the next page", bound - 10, 11, false},
        {"lengths past 32 bits together", 0xFFFFFFF0u, 0x20, false},
        {"the largest length", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image = frames.image;
        writeU32(image, headerAt + 12, c.dataLength);
        writeU32(image, headerAt + 52, c.extensionLength);
        OpenedImage opened(image);
        ASSERT_TRUE(opened.opened()) << c.name;
        ResultSet set(opened.storage());
        ASSERT_TRUE(set.open(opened.storage(), false));
        TimelineElement element;
        PagePosition position;
        std::uint32_t stop = 0;
        ASSERT_TRUE(set.next(foundation::BitMask32(1), element, position, stop)) << c.name;
        ASSERT_EQ(element.id(), frames.indexed[1].id);
        MediaElement media;
        const std::uint8_t* pieces[2];
        std::uint32_t lengths[2];
        EXPECT_EQ(set.readMedia(element, media, pieces, lengths), c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(std::uint64_t{lengths[0]} + lengths[1],
                      std::uint64_t{c.dataLength} + c.extensionLength);
            EXPECT_LE(lengths[1], kCraftPage - 128) << c.name;
        } else {
            EXPECT_EQ(pieces[0], nullptr);
            EXPECT_EQ(lengths[0] + lengths[1], 0u);
        }
    }
}

TEST_F(PlaybackParsersTest, MediaRecordThatIsNoLongerTheEntrysIsRefused) {
    const ThreeFrames frames = recordThreeFrames();
    std::uint64_t headerAt = 0;
    {
        OpenedImage probe(frames.image);
        headerAt = probe.storage().superBlock().pageOffset(frames.media[2].page) + frames.media[2].offset;
    }
    // The group word (byte 4) of the last record changes: another frame lies there now.
    std::vector<std::uint8_t> image = frames.image;
    ASSERT_EQ(readU32(image, headerAt + 4), frames.lengths[2]);
    writeU32(image, headerAt + 4, 77);
    OpenedImage opened(image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.openAtEnd(opened.storage(), false));
    TimelineElement element;
    PagePosition position;
    ASSERT_TRUE(set.currentElement(element, position));
    MediaElement media;
    const std::uint8_t* pieces[2];
    std::uint32_t lengths[2];
    EXPECT_FALSE(set.readMedia(element, media, pieces, lengths));
}

TEST_F(PlaybackParsersTest, GroupLinkOutsideTheStorageIsNotFollowedAndTheWalkGoesOn) {
    RecordedImage recorded(kCraftPage);
    const std::vector<std::uint8_t> payload(50, 1);
    // Two groups of four frames on channel 1, with channel 2 frames between.
    for (int i = 0; i < 8; ++i) {
        recorded.writer().video(1, 1 + static_cast<std::uint32_t>(i / 4), static_cast<std::uint16_t>(i % 4),
                                secondOf(5, 10 + i), payload);
        recorded.writer().video(2, 9, static_cast<std::uint16_t>(i), secondOf(5, 10 + i), payload);
    }
    const std::vector<IndexedFrame> indexed = recorded.writer().indexed;
    std::vector<std::uint8_t> image = recorded.finish();
    ASSERT_EQ(indexed.size(), 16u);
    // Channel 1's frame index 2 of the first group (entry 4) links back out of the storage.
    const IndexedFrame& broken = indexed[4];
    ASSERT_EQ(broken.mask, 1u);
    ASSERT_EQ(broken.frameIndex, 2);
    std::uint64_t entryAt = 0;
    {
        OpenedImage probe(image);
        entryAt = probe.storage().superBlock().pageOffset(broken.position.page) + broken.position.offset;
    }
    // previousPosition at byte 40 of the entry.
    ASSERT_EQ(readU32(image, entryAt + 40), indexed[2].position.page);
    writeU32(image, entryAt + 40, 0x7FFF0000u);

    OpenedImage opened(image);
    ResultSet set(opened.storage());
    ASSERT_TRUE(set.open(opened.storage(), false));
    TraceLines traces;
    // From channel 1's frame index 1 on, with the key memory cleared: its successors are owed
    // their key, which the broken link cannot reach.
    ASSERT_TRUE(set.seek(indexed[2].position));
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    std::vector<std::uint64_t> channelOne;
    while (set.next(foundation::BitMask32(1), frames, position, stop)) {
        for (const TimelineElement& element : frames) {
            if (element.channelMask() == 1) {
                channelOne.push_back(element.id());
            }
        }
        frames.clear();
    }
    // The rest of the first group is skipped; the second group goes out whole.
    EXPECT_EQ(channelOne,
              (std::vector<std::uint64_t>{indexed[8].id, indexed[10].id, indexed[12].id, indexed[14].id}));
    bool invalid = false;
    for (const std::string& line : traces.lines()) {
        invalid = invalid || line.starts_with("INVALID POSITION: (2147418112, ");
    }
    EXPECT_TRUE(invalid);

    // Standing on the broken frame, the group cannot be gathered.
    ASSERT_TRUE(set.seek(broken.position));
    frames.clear();
    EXPECT_FALSE(set.current(frames, position));
}

// A timeline page whose header lacks the walk's channel is passed over through the recording
// table. With the header's item IDs damaged, the table names an entry on that same page, at or
// behind the walk (found by fuzz_storage_repair on a one-page timeline): the walk stops there
// as lost instead of coming back to the page without end.
TEST_F(PlaybackParsersTest, PageSkipThatLeadsBackOntoTheSkippedPageStopsTheWalk) {
    RecordedImage recorded(kCraftPage);
    const std::vector<std::uint8_t> payload(50, 1);
    for (int i = 0; i < 6; ++i) {
        recorded.writer().video(1, 1 + static_cast<std::uint32_t>(i), 0, secondOf(6, 10 + i), payload);
    }
    const std::vector<IndexedFrame> indexed = recorded.writer().indexed;
    const std::vector<std::uint8_t> clean = recorded.finish();
    ASSERT_EQ(indexed.size(), 6u);
    for (const IndexedFrame& frame : indexed) {
        ASSERT_EQ(frame.position.page, indexed.front().position.page)
            << "the timeline has more than one page";
    }
    std::uint64_t headerAt = 0;
    {
        OpenedImage probe(clean);
        ASSERT_TRUE(probe.opened());
        headerAt = probe.storage().superBlock().pageOffset(indexed.front().position.page);
    }

    struct Case {
        const char* name;
        bool forward;
        std::size_t idAt;  // the header's item ID the case damages
        std::uint64_t id;
    };
    const Case cases[] = {
        {"backward, the first item ID past every entry", false, strgimage::page::kFirstItemIdAt, UINT64_MAX},
        {"forward, the last item ID before every entry", true, strgimage::page::kLastItemIdAt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image = clean;
        // Channel 2 only: the walk asks for channel 1.
        writeU32(image, headerAt + strgimage::page::kChannelMaskAt, 2);
        std::memcpy(image.data() + headerAt + c.idAt, &c.id, sizeof c.id);

        OpenedImage opened(image);
        ASSERT_TRUE(opened.opened());
        ResultSet set(opened.storage());
        ASSERT_TRUE(c.forward ? set.open(opened.storage(), false) : set.openAtEnd(opened.storage(), false));
        FrameList frames;
        PagePosition position;
        std::uint32_t stop = 0;
        std::size_t moves = 0;
        // Bounded so that a walk that comes back without end fails instead of hanging.
        while (moves <= indexed.size() &&
               (c.forward ? set.next(foundation::BitMask32(1), frames, position, stop)
                          : set.previous(foundation::BitMask32(1), frames, position, stop))) {
            ++moves;
            frames.clear();
        }
        EXPECT_LE(moves, indexed.size());
        EXPECT_EQ(stop, kStopLost);
    }
}

}  // namespace
}  // namespace storage::testing
