// The track base, the timeline and the media track on container files the engine formats:
// appends and payload overflow, resume after reopen, refusals, walks, admission and cutting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "storage/BadTrack.h"
#include "storage/ChannelMap.h"
#include "storage/FileStorage.h"
#include "storage/InfoTrack.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/pager/FreePageList.h"
#include "storage/pager/Page.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/tracks/TrackContainer.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// One formatted container with the timeline and the media track plugged in.
class Container : public TrackContainer {
public:
    // The base class calls this function with the storage to equip, so both tracks are bound to
    // that object and owned by it through the unique_ptr. Tests must not keep a track of their own
    // beside it.
    Container(const std::string& path, std::uint32_t pageSize, std::uint64_t size)
        : TrackContainer(path, {"track test", pageSize, size}, [](FileStorage& storage) {
              storage.setTrack(TrackSlot::Timeline, std::make_unique<Timeline>(storage));
              storage.setTrack(TrackSlot::Media, std::make_unique<MediaTrack>(storage));
          }) {}

    // The tests ask for the track through this accessor at each use, also after a reopen, instead
    // of holding a reference over it.
    Timeline& timeline() { return track<Timeline>(TrackSlot::Timeline); }
    MediaTrack& media() { return track<MediaTrack>(TrackSlot::Media); }
};

// The element is given the address of the bytes in payload, so a Frame has to stay alive until the
// media write that uses it has returned. A copied Frame would still point at the bytes of the one
// it was copied from, so move it or build a new one.
struct Frame {
    MediaElement element;
    std::vector<std::uint8_t> payload;
};

// The defaults describe a frame that the timeline can index without any history: index 0 starts a
// group, and kind 0 with mask 1 has a cache. Tests that only need many indexed entries keep index
// 0 and, often, give each frame its own group.
Frame frame(std::uint64_t id, std::uint32_t length, std::uint16_t index = 0, std::uint32_t group = 1,
            std::uint32_t mask = 1, std::uint16_t kind = 0) {
    Frame f;
    f.payload.resize(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        // The pattern depends on the ID and the position, so the bytes of one frame do not match
        // those of its neighbour. For ID 2 the bytes run 62, 63, 64 and so on, wrapping to 0 after
        // 255.
        f.payload[i] = static_cast<std::uint8_t>(id * 31 + i);
    }
    f.element.setId(id);
    f.element.setKind(kind);
    f.element.setFrameIndex(index);
    f.element.setGroup(group);
    f.element.setChannelMask(mask);
    f.element.setDataLength(length);
    // The address stays good when the Frame is returned: returning either builds it in place or
    // moves the vector, and a move hands over the same buffer.
    f.element.setPayload(f.payload.data());
    return f;
}

class TrackTest : public ::testing::Test {
protected:
    // The declaration order matters. The scope is built from the environment, so the environment
    // must come first, and members are destroyed in reverse order. Containers are locals of the
    // test bodies and are gone before the directory is removed.
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

// ---- appends ----

TEST_F(TrackTest, FirstWriteCreatesTheFirstPageAndLandsAfterItsHeader) {
    Container c(_dir.file("a.strg"), 65536, 64 * kMiB);
    Frame f = frame(1, 100);
    const PagePosition at = c.media().write(f.element);
    EXPECT_NE(at.page, 0u);
    // The page header takes the first 128 bytes, so the first record of a page that begins with no
    // carried-over payload sits at offset 128. Many of the offsets computed in the tests below
    // build on this.
    EXPECT_EQ(at.offset, 128u);
    TrackListItem item;
    ASSERT_TRUE(c.storage().findTrack(PageType::Media, item));
    EXPECT_EQ(item.firstPage(), at.page);
    EXPECT_EQ(item.lastPage(), at.page);
    // A previous link of 0 means that no page comes before, which works as a marker because page
    // numbers start at 1.
    EXPECT_EQ(c.media().currentPage()->previous(), 0u);
}

// Checks the arithmetic of a payload that overflows. The filler is 64280 bytes long, so its header
// lies at 128, its payload runs from 192 to 64472, and the second header ends at 64536. That
// leaves 1000 bytes of the 65536 for a payload of 3000.
TEST_F(TrackTest, PayloadSplitsOverTwoPagesAndTheNextPageStartsAfterIt) {
    constexpr std::uint32_t kPage = 65536;
    Container c(_dir.file("a.strg"), kPage, 64 * kMiB);
    // Leaves exactly 1000 bytes after the second frame's header.
    Frame filler = frame(1, kPage - 128 - 64 - 64 - 1000);
    Frame split = frame(2, 3000);
    const PagePosition first = c.media().write(filler.element);
    const PagePosition second = c.media().write(split.element);
    EXPECT_EQ(second.page, first.page);
    // The frame's position is that of its header, on the page where the frame starts, even though
    // most of its payload lies on the page after.
    EXPECT_EQ(second.offset, kPage - 64 - 1000);
    Page* next = c.media().currentPage();
    ASSERT_NE(next->pageNumber(), first.page);
    // The 2000 bytes that did not fit come right after the header of the new page, so its first
    // record can start only at 128 + 2000 = 2128. The page counts no items yet, because the tail
    // of a payload is not a record.
    EXPECT_EQ(next->firstItemOffset(), 2128u);
    EXPECT_EQ(next->itemCount(), 0u);
    EXPECT_EQ(next->previous(), first.page);

    // The payload reads back whole across the two pages.
    EXPECT_TRUE(c.storage().close(true));
    std::ifstream in(_dir.file("a.strg"), std::ios::binary);
    std::vector<std::uint8_t> bytes(3000);
    const std::uint64_t dataOffset = c.storage().superBlock().dataOffset();
    // Page numbers start at 1, so page 1 lies at the data offset itself and page 3 lies two page
    // sizes further. The 64-bit multiplication keeps the result from wrapping in a large
    // container.
    const auto pageAt = [&](std::uint32_t n) { return dataOffset + std::uint64_t{n - 1} * kPage; };
    // The extra 64 skips the frame's own header, so that the read starts at its payload.
    in.seekg(static_cast<std::streamoff>(pageAt(second.page) + second.offset + 64));
    in.read(reinterpret_cast<char*>(bytes.data()), 1000);
    in.seekg(
        static_cast<std::streamoff>(pageAt(next->pageNumber() ? next->pageNumber() : second.page + 1) + 128));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 1000),
              std::vector<std::uint8_t>(split.payload.begin(), split.payload.begin() + 1000));
}

TEST_F(TrackTest, ReopenResumesAfterTheLastPayloadAndAtAContinuation) {
    constexpr std::uint32_t kPage = 65536;
    Container c(_dir.file("a.strg"), kPage, 64 * kMiB);
    Frame a = frame(1, 777);
    const PagePosition at = c.media().write(a.element);
    c.reopen();
    ASSERT_NE(c.media().currentPage(), nullptr);
    // The append position is not kept from the session before; it has to be found again from the
    // last record. Here that is 128 + 64 + 777 = 969, with no padding after a payload of odd
    // length.
    EXPECT_EQ(c.media().currentPage()->buffer().position(), at.offset + 64 + 777);
    Frame b = frame(2, 10);
    EXPECT_EQ(c.media().write(b.element).offset, at.offset + 64 + 777);

    // A page holding only the end of a payload resumes at its first item offset.
    Frame big = frame(3, kPage - 128 - 64 - 777 - 64 - 74 + 500);
    // The length is chosen to spill exactly 500 bytes. Before this header the page is filled up to
    // 969 + 64 + 10 = 1043, and the 74 in the sum is the 10 bytes of the second payload plus the
    // 64 of this header. What remains is 64429 bytes for a payload of 64929.
    c.media().write(big.element);
    const std::uint32_t continuation = c.media().currentPage()->firstItemOffset();
    EXPECT_GT(continuation, 128u);
    c.reopen();
    // With no record on the page there is no last payload to compute the position from, so the
    // first item offset is the only thing that says where the carried-over bytes end. Starting at
    // 128 instead would overwrite them.
    EXPECT_EQ(c.media().currentPage()->itemCount(), 0u);
    EXPECT_EQ(c.media().currentPage()->buffer().position(), continuation);
    Frame d = frame(4, 10);
    EXPECT_EQ(c.media().write(d.element).offset, continuation);
}

// A frame may use the rest of its own page and one more page. After the first frame the page is
// filled to 450192, so 74032 bytes remain behind another header, and a fresh page adds 524160. The
// limit is 598192 bytes, and the refused frame has 614400.
TEST_F(TrackTest, OversizedFrameIsRefusedBeforeAnythingChanges) {
    constexpr std::uint32_t kPage = 524288;
    Container c(_dir.file("a.strg"), kPage, 64 * kMiB);
    // Leaves less than 600 KiB - (P - 128) after the next header.
    Frame a = frame(1, 450000);
    c.media().write(a.element);
    // These four values and the track list entry are the state an append could change. They are
    // compared again after the refusal, so a check made only after taking a new page or writing
    // the header would show up here.
    const std::uint32_t page = c.media().currentPage()->pageNumber();
    const std::uint32_t count = c.media().currentPage()->itemCount();
    const std::size_t position = c.media().currentPage()->buffer().position();
    const std::uint32_t free = c.storage().freePageCount();
    Frame huge = frame(2, 600 * 1024);
    try {
        c.media().write(huge.element);
        // FAIL returns from the test at once and throws nothing that the handler below would
        // catch, so a write that succeeds cannot pass as the expected refusal.
        FAIL() << "a 600 KiB frame was written";
    } catch (const OndrelException& error) {
        EXPECT_EQ(error.getCode(), OndrelException::kNotEnoughSpace);
    }
    EXPECT_EQ(c.media().currentPage()->pageNumber(), page);
    EXPECT_EQ(c.media().currentPage()->itemCount(), count);
    EXPECT_EQ(c.media().currentPage()->buffer().position(), position);
    EXPECT_EQ(c.storage().freePageCount(), free);
    TrackListItem item;
    ASSERT_TRUE(c.storage().findTrack(PageType::Media, item));
    EXPECT_EQ(item.lastPage(), page);
    // The largest frame that fits both pages is taken.
    Frame largest = frame(3, static_cast<std::uint32_t>(kPage - position - 64 + kPage - 128));
    // This frame is exactly 598192 bytes long, the limit worked out from the recorded position. It
    // also shows that the refused write left the track able to append.
    EXPECT_NO_THROW(c.media().write(largest.element));
}

// ---- timeline admission ----

struct AdmissionCase {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> frames;  // (index, group)
    // One flag for each frame, in the same order: whether the timeline is expected to index it.
    std::vector<bool> indexed;
};

// A frame with index 0 is taken without history, and another one only if it has the group of the
// last indexed entry and the next index. In the second case, index 5 follows 4 and is still
// refused, because 4 was not indexed. In the third, the refused frame of group 1 leaves group 2 as
// it was, so index 1 of group 2 goes on.
TEST_F(TrackTest, TimelineAdmitsOnlyFramesThatContinueTheirGroup) {
    const std::vector<AdmissionCase> cases = {
        {"first non-key frame after open", {{1, 1}, {0, 1}, {1, 1}}, {false, true, true}},
        {"lost index 3 refuses until a key",
         {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {5, 1}, {0, 1}},
         {true, true, true, false, false, true}},
        {"new group restarts the chain",
         {{0, 1}, {1, 1}, {0, 2}, {2, 1}, {1, 2}},
         {true, true, true, false, true}},
    };
    for (const AdmissionCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The first five characters, "first", "lost " and "new g", differ from case to case, so
        // each case gets a container file of its own.
        Container c(_dir.file(std::string(test.name).substr(0, 5) + ".strg"), 65536, 64 * kMiB);
        // Created anew for each case, since the IDs start at 1 again every time and a line left
        // from an earlier case could otherwise match.
        TraceLines trace;
        std::uint64_t id = 1;
        for (std::size_t i = 0; i < test.frames.size(); ++i, ++id) {
            Frame f = frame(id, 50, test.frames[i].first, test.frames[i].second);
            // The media write does not depend on the admission. A frame that the timeline refuses
            // is still stored, and its position is simply not indexed.
            const PagePosition at = c.media().write(f.element);
            TimelineElement entry;
            const PagePosition indexed = c.timeline().write(f.element, at, entry);
            EXPECT_EQ(!indexed.isNull(), test.indexed[i]) << "frame " << i;
            if (!test.indexed[i]) {
                bool traced = false;
                for (const std::string& line : trace.lines()) {
                    // The line ends with the frame's ID, and the IDs advance for refused frames
                    // too, so one refusal cannot stand in for another within a case.
                    traced = traced || line == "[IGNORE] Timeline::write() NEED KEY " + std::to_string(id);
                }
                EXPECT_TRUE(traced) << "frame " << i;
            }
        }
    }
}

// Three streams are written in turn: kind 0 with mask 1, kind 1 with mask 1, and kind 1 with mask
// 4. Each entry has to link to the last one of its own kind and mask, not to the entry written
// just before it.
TEST_F(TrackTest, TimelineBackLinksFollowKindAndMaskAcrossPages) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    std::vector<PagePosition> video;
    PagePosition audio;
    std::uint64_t id = 1;
    for (int i = 0; i < 300; ++i) {
        // The index keeps counting in a single group, so all 300 entries form one chain that has
        // to survive the change to a new timeline page. If the cache were lost there, the next
        // index would be refused and the assertion below would stop the test.
        Frame v = frame(id++, 10, static_cast<std::uint16_t>(i), 1, 1, 0);
        TimelineElement entry;
        // The inner call runs first because its result is an argument of the outer one. The frame
        // thus has its place in the media track before the entry that points to it is written.
        const PagePosition at = c.timeline().write(v.element, c.media().write(v.element), entry);
        ASSERT_FALSE(at.isNull());
        EXPECT_EQ(entry.previousPosition(), video.empty() ? PagePosition{} : video.back());
        video.push_back(at);
        Frame a = frame(id++, 10, 0, 0, 1, 1);
        TimelineElement audioEntry;
        const PagePosition audioAt = c.timeline().write(a.element, c.media().write(a.element), audioEntry);
        // In the first round the expected position is still the default one, so the first entry of
        // a stream must link to nothing. In later rounds this also shows that the mask 4 entry
        // written in between did not take over the link.
        EXPECT_EQ(audioEntry.previousPosition(), audio);
        audio = audioAt;
        // An audio entry adds nothing to the page's channel mask.
        Frame other = frame(id++, 10, 0, 0, 4, 1);
        TimelineElement ignored;
        c.timeline().write(other.element, c.media().write(other.element), ignored);
        // Mask 4 is written with kind 1 and with no other kind here, so a set bit could only have
        // come from one of those entries.
        EXPECT_EQ(c.timeline().currentPage()->channelMask() & 4u, 0u);
    }
    // Guards the purpose of the test: with all entries on one page, the links across pages would
    // not have been checked.
    EXPECT_NE(video.front().page, video.back().page);
}

// The per-mask caches answer as a map would, for masks of one camera, of several and of none,
// across clears and changes made through forEach.
TEST(ChannelMapTest, AgreesWithAMapForEveryKindOfMask) {
    // The fixed seed makes each run take the same steps, so a failure reported for a step can be
    // reproduced.
    std::mt19937 random(5);
    // The list mixes the empty mask, single bits at both ends and in the middle, and combinations
    // such as 6 (bits 1 and 2) and 0x00018000 (bits 15 and 16). Combinations share bits with
    // single masks, so a map that mixed up the two would disagree with the oracle.
    const std::vector<std::uint32_t> masks = {
        0, 1, 2, 0x80000000u, 0x40000000u, 3, 0x80000001u, 0xFFFFFFFFu, 0x00010000u, 6, 0x00018000u};
    ChannelMap<int> map;
    std::map<std::uint32_t, int> oracle;
    for (int step = 0; step < 4000; ++step) {
        const std::uint32_t mask = masks[random() % masks.size()];
        switch (random() % 6) {
            case 0:
            case 1:
                map[mask] = step;
                oracle[mask] = step;
                break;
            case 2: {
                // A value put in by reading it starts value-initialised.
                EXPECT_EQ(map[mask], oracle[mask]);
                break;
            }
            case 3:
                ASSERT_EQ(map.contains(mask), oracle.contains(mask)) << "step " << step;
                ASSERT_EQ(map.find(mask) != nullptr, oracle.contains(mask));
                // The guard is needed because operator[] on the oracle inserts a missing key.
                // Reading it without asking first would put in an entry that the other map does
                // not have.
                if (oracle.contains(mask)) {
                    EXPECT_EQ(*map.find(mask), oracle[mask]);
                }
                break;
            case 4: {
                // Returning false from the callback means go on. The value is taken by reference,
                // so the increment has to reach the stored entry; the second walk then compares
                // all keys and values with the oracle.
                map.forEach([](std::uint32_t, int& value) {
                    ++value;
                    return false;
                });
                for (auto& [key, value] : oracle) {
                    ++value;
                }
                std::map<std::uint32_t, int> seen;
                const bool stopped = map.forEach([&](std::uint32_t key, int value) {
                    EXPECT_TRUE(seen.emplace(key, value).second) << "mask visited twice";
                    return false;
                });
                EXPECT_FALSE(stopped);
                EXPECT_EQ(seen, oracle);
                break;
            }
            default:
                // Clearing happens in about one of 120 steps, one in six times one in twenty. That
                // is often enough to meet refilled maps, yet rare enough that the maps usually
                // hold many masks in between.
                if (random() % 20 == 0) {
                    map.clear();
                    oracle.clear();
                }
                break;
        }
    }
    // These two entries make sure that the walk has more than one mask to visit, whatever the
    // random steps left behind. Only then does a count of 1 prove that returning true ended the
    // walk early.
    map[4] = 1;
    map[5] = 2;
    int visits = 0;
    EXPECT_TRUE(map.forEach([&](std::uint32_t, int) { return ++visits == 1; }));
    EXPECT_EQ(visits, 1);
}

TEST_F(TrackTest, TimelineRefusesKindsItHasNoCacheFor) {
    Container c(_dir.file("a.strg"), 65536, 64 * kMiB);
    // Index 0 would be admitted for a known kind, so the refusal can only be due to kind 7. The
    // media track takes the frame all the same.
    Frame f = frame(1, 10, 0, 1, 1, 7);
    TimelineElement entry;
    EXPECT_TRUE(c.timeline().write(f.element, c.media().write(f.element), entry).isNull());
    EXPECT_TRUE(c.timeline().isEmpty());
}

TEST_F(TrackTest, ReopenedTimelineNeedsAKeyFrameUnlessTheLastPageContinues) {
    Container c(_dir.file("a.strg"), 65536, 64 * kMiB);
    TimelineElement entry;
    Frame k = frame(1, 10, 0, 5);
    c.timeline().write(k.element, c.media().write(k.element), entry);
    c.reopen();
    // The caches come back from the last page: index 1 of group 5 continues.
    Frame n = frame(2, 10, 1, 5);
    EXPECT_FALSE(c.timeline().write(n.element, c.media().write(n.element), entry).isNull());
    // This frame has mask 2, for which the reloaded page holds no entry. With index 1 there is
    // nothing it could continue, so it is refused, while the same index was accepted for mask 1
    // just before.
    Frame other = frame(3, 10, 1, 1, 2);
    EXPECT_TRUE(c.timeline().write(other.element, c.media().write(other.element), entry).isNull());
}

// ---- walks ----

TEST_F(TrackTest, CallerPageWalkSeesWhatTheWriterAppendedOnlyThroughACopy) {
    Container c(_dir.file("a.strg"), 65536, 64 * kMiB);
    TimelineElement entry;
    std::vector<PagePosition> at;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        Frame f = frame(id, 10, static_cast<std::uint16_t>(id - 1), 1);
        at.push_back(c.timeline().write(f.element, c.media().write(f.element), entry));
    }
    // The reader is a page object of the caller, separate from the one the timeline appends to.
    // Both go through the same page cache, so the reader can meet a page that the writer still has
    // open.
    Page reader(c.storage().superBlock(), c.storage().pageCache());
    PagePosition position = at.back();
    TimelineElement read;
    ASSERT_TRUE(c.timeline().read(reader, position, read));
    EXPECT_EQ(read.id(), 3u);
    // The reader holds its own copy of the writer's page. The entry written next is therefore not
    // in it, and the step that follows has to notice this and fetch the newer image.
    EXPECT_TRUE(reader.isCopied());
    Frame f = frame(4, 10, 3, 1);
    c.timeline().write(f.element, c.media().write(f.element), entry);
    ASSERT_TRUE(c.timeline().next(reader, position, read));
    EXPECT_EQ(read.id(), 4u);
    // A failed step leaves the position where it was, on ID 4. That is why the step back below
    // arrives at 3 and not at 4.
    EXPECT_FALSE(c.timeline().next(reader, position, read));
    // Walking back steps over the records in order.
    ASSERT_TRUE(c.timeline().previous(reader, position, read));
    EXPECT_EQ(read.id(), 3u);
}

TEST_F(TrackTest, CallerPageSeekReachesWhatTheWriterAppendedAfterTheCopy) {
    Container c(_dir.file("a.strg"), 65536, 64 * kMiB);
    TimelineElement entry;
    std::vector<PagePosition> at;
    for (std::uint64_t id = 1; id <= 2; ++id) {
        Frame f = frame(id, 10, static_cast<std::uint16_t>(id - 1), 1);
        at.push_back(c.timeline().write(f.element, c.media().write(f.element), entry));
    }
    Page reader(c.storage().superBlock(), c.storage().pageCache());
    // Positions the reader and makes it take its copy while the page holds two entries, so that
    // the copy is out of date once the third is written.
    ASSERT_TRUE(c.timeline().seek(reader, at.back()));
    ASSERT_TRUE(reader.isCopied());
    Frame f = frame(3, 10, 2, 1);
    at.push_back(c.timeline().write(f.element, c.media().write(f.element), entry));
    // Both entries must lie on one page. If the new one had opened another page, the seek would
    // simply load that page, and the outdated copy would not be put to use.
    ASSERT_EQ(at.back().page, at.front().page);
    // The copy ends before the new entry: the seek takes the page's current image.
    ASSERT_TRUE(c.timeline().seek(reader, at.back()));
    PagePosition position = at.back();
    TimelineElement read;
    ASSERT_TRUE(c.timeline().read(reader, position, read));
    EXPECT_EQ(read.id(), 3u);
    // A position the page does not hold stays refused.
    EXPECT_FALSE(c.timeline().seek(reader, PagePosition{at.back().page, at.back().offset + 64}));
}

TEST_F(TrackTest, WalkIntoAReusedPageStopsAsOverwritten) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    TimelineElement entry;
    std::uint64_t id = 1;
    PagePosition firstAt;
    // Appends until the timeline starts its second page, which is the first one with a previous
    // link. The null and loaded checks come first because before the first write there may be no
    // page to ask.
    while (c.timeline().currentPage() == nullptr || !c.timeline().currentPage()->isLoaded() ||
           c.timeline().currentPage()->previous() == 0) {
        Frame f = frame(id, 10, 0, static_cast<std::uint32_t>(id));
        const PagePosition at = c.timeline().write(f.element, c.media().write(f.element), entry);
        if (firstAt.isNull()) {
            firstAt = at;
        }
        ++id;
    }
    // The first page and its link to the second have to be on the medium before it is loaded
    // through a separate page object below.
    c.storage().flush();
    // Reuse the second page's number with another checksum: the link from page one no longer holds.
    const std::uint32_t second = c.timeline().currentPage()->pageNumber();
    Page page(c.storage().superBlock(), c.storage().pageCache());
    page.load(firstAt.page, true);
    const std::uint32_t lastOffset = page.lastItemOffset();
    page.release();
    {
        // The new page takes over the type, the number and the back link of the old second page,
        // so none of these can tell the walk that the content was replaced. The timeline is closed
        // first so that its own page does not stay open on the number being reused.
        Page thief(c.storage().superBlock(), c.storage().pageCache());
        c.timeline().close(true);
        thief.create(PageType::Timeline, second, 64, firstAt.page, 0);
        thief.saveAll();
    }
    TraceLines trace;
    Page reader(c.storage().superBlock(), c.storage().pageCache());
    // Starting from the last record of the first page makes the very next step cross to the
    // replaced page. The read before it succeeds because the first page itself was not touched.
    PagePosition position{firstAt.page, lastOffset};
    TimelineElement read;
    ASSERT_TRUE(c.timeline().read(reader, position, read));
    EXPECT_FALSE(c.timeline().next(reader, position, read));
    bool traced = false;
    for (const std::string& line : trace.lines()) {
        traced = traced || line == "Track::next() FAILED. OVERWRITTEN";
    }
    EXPECT_TRUE(traced);
}

// ---- cutting ----

TEST_F(TrackTest, TruncateAfterCutsRecordsAndPages) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    TimelineElement entry;
    for (std::uint64_t id = 1; id <= 400; ++id) {
        Frame f = frame(id, 10, 0, static_cast<std::uint32_t>(id));
        c.timeline().write(f.element, c.media().write(f.element), entry);
    }
    TimelineElement scratch;
    // At or above the last record nothing changes but the next link.
    c.timeline().truncateAfter(400, scratch);
    EXPECT_EQ(c.timeline().currentPage()->lastItemID(), 400u);
    // The ID given is the last one kept, so 150 stays and 151 is the first to go. The page that
    // holds 150 becomes the last page, and both its next link and the track list must say so, or a
    // later open would follow the track into freed pages.
    c.timeline().truncateAfter(150, scratch);
    EXPECT_EQ(c.timeline().currentPage()->lastItemID(), 150u);
    EXPECT_EQ(c.timeline().currentPage()->next(), 0u);
    TrackListItem item;
    ASSERT_TRUE(c.storage().findTrack(PageType::Timeline, item));
    EXPECT_EQ(item.lastPage(), c.timeline().currentPage()->pageNumber());
    // Writing resumes after the kept record.
    Frame f = frame(151, 10, 0, 151);
    const PagePosition at = c.timeline().write(f.element, c.media().write(f.element), entry);
    EXPECT_EQ(at.page, item.lastPage());
    // Below the first record the whole track goes.
    c.timeline().truncateAfter(0, scratch);
    // ID 0 lies below the first entry, 1, so no record is left to keep. The track must then vanish
    // from the track list too, instead of remaining as an empty page.
    EXPECT_FALSE(c.storage().findTrack(PageType::Timeline, item));
    EXPECT_TRUE(c.timeline().isEmpty());
}

TEST_F(TrackTest, OverwriteBeforeDropsOldPagesAndDropFirstPageDeletesALastPage) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    TimelineElement entry;
    for (std::uint64_t id = 1; id <= 400; ++id) {
        Frame f = frame(id, 10, 0, static_cast<std::uint32_t>(id));
        c.timeline().write(f.element, c.media().write(f.element), entry);
    }
    TimelineElement scratch;
    // Nothing lies before ID 1, so the call changes nothing and says so by returning false.
    EXPECT_FALSE(c.timeline().overwriteBefore(1, scratch));
    EXPECT_EQ(c.timeline().firstItemID(), 1u);
    const std::uint32_t freeBefore = c.storage().freePageCount();
    // The ID given is the first one to keep: afterwards the track starts exactly at 200, and the
    // pages that held only older entries are back in the free count.
    EXPECT_TRUE(c.timeline().overwriteBefore(200, scratch));
    EXPECT_EQ(c.timeline().firstItemID(), 200u);
    EXPECT_GT(c.storage().freePageCount(), freeBefore);
    c.timeline().dropFirstPage();
    // Dropping works on whole pages, so entry 200 goes together with the later entries on its
    // page, and the track starts at the first entry of the page after.
    EXPECT_GT(c.timeline().firstItemID(), 200u);
    // The last round removes a page that is first and last at once. It has to take the track out
    // of the list, or this loop would not end.
    while (c.storage().hasTrack(PageType::Timeline)) {
        c.timeline().dropFirstPage();
    }
    EXPECT_TRUE(c.timeline().isEmpty());
    EXPECT_EQ(c.timeline().firstItemID(), 0u);
    // On an empty track there is nothing to overwrite, which counts as no change and not as an
    // error.
    EXPECT_TRUE(c.timeline().overwriteBefore(1000, scratch) == false);
}

TEST_F(TrackTest, MediaOverwriteOnAContainerFallsBackToTheTimeline) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    TimelineElement entry;
    for (std::uint64_t id = 1; id <= 200; ++id) {
        // Each frame takes 1064 bytes with its header, and a page has 8064 to give, so the 200
        // frames spread over more than 26 media pages. Dropping one timeline page thus leaves
        // several media pages with frames that are no longer indexed.
        Frame f = frame(id, 1000, 0, static_cast<std::uint32_t>(id));
        c.timeline().write(f.element, c.media().write(f.element), entry);
    }
    TraceLines trace;
    const std::uint64_t before = c.timeline().firstItemID();
    c.timeline().dropFirstPage();
    // The order matters: the timeline gives up its page first, and its new first ID then tells the
    // media track what to keep. Asked with the old first ID, the media track would have had
    // nothing older to drop.
    c.media().overwrite(c.timeline().firstItemID());
    EXPECT_TRUE(trace.hasLogStarting("MediaTrack: OverwritePreparer::complete() returns null! before="));
    EXPECT_TRUE(trace.hasLogStarting("MediaTrack: found first page by timeline"));
    TrackListItem item;
    ASSERT_TRUE(c.storage().findTrack(PageType::Media, item));
    Page first(c.storage().superBlock(), c.storage().pageCache());
    first.loadHeader(item.firstPage(), true);
    EXPECT_GT(first.firstItemID(), before);
    // The page that is now first must not link back any more, since the page before it has been
    // freed and may be reused.
    EXPECT_EQ(first.previous(), 0u);
}

// The storage's own tracks: frames written through writeMedia and writeTimelineEntry survive
// a close and an open on a fresh object, each entry pointing at its frame.
TEST_F(TrackTest, StorageWritesFramesThroughItsOwnTracksAndReadsThemBack) {
    const std::string path = _dir.file("own.strg");
    // Leaves an empty file in place. It holds no container yet, which is why the open for writing
    // below answers false; the same storage object is then used to format it.
    std::ofstream(path, std::ios::binary).close();
    std::vector<std::uint64_t> indexed;
    {
        // The inner block ends the life of the writing object, so whatever is read later can only
        // come from the file and not from pages in memory.
        FileStorage storage;
        storage.setStorageSize(64 * kMiB);
        EXPECT_FALSE(storage.openForWriting(path));
        FormatParameters parameters;
        parameters.pageSize = 8192;
        storage.format(parameters);
        for (int i = 0; i < 600; ++i) {
            // The ID is passed as 0 because writeMedia assigns the real one, which is read back
            // from the element afterwards. Lengths run from 100 to 1900 bytes, so that frames
            // start at many different offsets and some cross a page end, and index 0 returns every
            // ten frames.
            Frame f = frame(0, 100 + static_cast<std::uint32_t>(i % 7) * 300,
                            static_cast<std::uint16_t>(i % 10), 1);
            const PagePosition at = storage.writeMedia(f.element);
            TimelineElement entry;
            if (!storage.writeTimelineEntry(f.element, at, entry).isNull()) {
                indexed.push_back(f.element.id());
                EXPECT_EQ(entry.mediaPosition(), at);
            }
        }
        EXPECT_TRUE(storage.close(true));
    }
    FileStorage storage;
    storage.setStorageSize(64 * kMiB);
    ASSERT_TRUE(storage.open(path, StorageAccess::ReadOnly, 0));
    // A cast to a reference throws if the slot holds a track of another type, so a wrong track
    // fails here and not at some later call.
    auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));
    auto& media = dynamic_cast<MediaTrack&>(storage.track(TrackSlot::Media));
    TrackListItem item;
    ASSERT_TRUE(storage.findTrack(PageType::Timeline, item));
    Page page(storage.superBlock(), storage.pageCache());
    page.load(item.firstPage(), true);
    PagePosition position{item.firstPage(), page.firstItemOffset()};
    TimelineElement entry;
    std::vector<std::uint64_t> read;
    bool more = timeline.read(page, position, entry);
    Page mediaPage(storage.superBlock(), storage.pageCache());
    while (more) {
        read.push_back(entry.id());
        PagePosition at = entry.mediaPosition();
        MediaElement header;
        // Follows the entry to its frame. The matching ID shows that the position recorded when
        // the entry was written still leads to the right header after the reopen.
        ASSERT_TRUE(media.read(mediaPage, at, header));
        EXPECT_EQ(header.id(), entry.id());
        more = timeline.next(page, position, entry);
    }
    EXPECT_EQ(read, indexed);
    // All 600 frames are expected in the index, because the index runs from 0 to 9 and starts over
    // without a gap. Without this count, the comparison above would also hold for a timeline that
    // had refused some of them.
    EXPECT_EQ(indexed.size(), 600u);
    storage.close(false);
}

// A container kept full: every allocation past the limit overwrites the oldest recordings.
// The timeline gives up its first page, the media track the frames before the timeline's new
// first entry (found through the timeline, as containers have no preparer).
TEST_F(TrackTest, FullContainerRingDropsOnlyTheOldestFrames) {
    const std::string path = _dir.file("ring.strg");
    std::ofstream(path, std::ios::binary).close();
    constexpr std::uint64_t kSize = 20 * kMiB + 4096;  // 40 pages
    FileStorage storage;
    storage.setStorageSize(kSize);
    EXPECT_FALSE(storage.openForWriting(path));
    FormatParameters parameters;
    parameters.pageSize = 16384;
    storage.format(parameters);
    auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));

    std::uint64_t lastTimelineFirst = 0;
    std::uint64_t lastMediaFirst = 0;
    int overwrites = 0;
    // A frame takes 184 bytes on average, 64 for the header and 120 of payload, so 15000 of them
    // need about 2.76 million bytes. With 16256 usable bytes in a page that is some 170 pages,
    // several times what the container has.
    for (int i = 0; i < 15000; ++i) {
        Frame f = frame(0, 100 + static_cast<std::uint32_t>(i % 5) * 10);
        const PagePosition at = storage.writeMedia(f.element);
        TimelineElement entry;
        ASSERT_FALSE(storage.writeTimelineEntry(f.element, at, entry).isNull());
        const std::uint64_t timelineFirst = timeline.firstItemID();
        // The first entry changes only when the timeline has lost its front, so the checks below
        // run once for each such change. The first frame counts as well, since the value goes from
        // 0 to 1 there.
        if (timelineFirst == lastTimelineFirst) {
            continue;
        }
        ASSERT_GT(timelineFirst, lastTimelineFirst);
        lastTimelineFirst = timelineFirst;
        ++overwrites;
        TrackListItem media;
        // Looked up again on each change, because an overwrite moves the first page that the track
        // list names.
        ASSERT_TRUE(storage.findTrack(PageType::Media, media));
        Page first(storage.superBlock(), storage.pageCache());
        first.loadHeader(media.firstPage(), true);
        EXPECT_EQ(first.previous(), 0u);
        // The media track still holds the frame of the timeline's first entry, and its front
        // only moves forward.
        EXPECT_LE(first.firstItemID(), timelineFirst);
        EXPECT_GE(first.firstItemID(), lastMediaFirst);
        lastMediaFirst = first.firstItemID();
    }
    // One of the counted changes is the very first entry, so this asks for at least ten real
    // overwrites.
    EXPECT_GT(overwrites, 10);
    // The bound works out to 9900. Every frame was indexed with IDs from 1 upwards, so at least
    // the 9900 oldest entries must have left the timeline.
    EXPECT_GT(lastTimelineFirst, 5u * 40u * 99u / 2u);
    EXPECT_TRUE(storage.close(true));

    FileStorage again;
    again.setStorageSize(kSize);
    ASSERT_TRUE(again.open(path, StorageAccess::ReadOnly, 0));
    auto& readTimeline = dynamic_cast<Timeline&>(again.track(TrackSlot::Timeline));
    auto& readMedia = dynamic_cast<MediaTrack&>(again.track(TrackSlot::Media));
    TrackListItem item;
    ASSERT_TRUE(again.findTrack(PageType::Timeline, item));
    Page page(again.superBlock(), again.pageCache());
    page.load(item.firstPage(), true);
    PagePosition position{item.firstPage(), page.firstItemOffset()};
    TimelineElement entry;
    Page mediaPage(again.superBlock(), again.pageCache());
    std::uint64_t previous = 0;
    std::size_t entries = 0;
    for (bool more = readTimeline.read(page, position, entry); more;
         more = readTimeline.next(page, position, entry)) {
        // The IDs must rise along the walk although the pages were reused many times, which shows
        // that the links lead from the oldest page to the newest and not into a page's earlier
        // content.
        ASSERT_GT(entry.id(), previous);
        previous = entry.id();
        PagePosition at = entry.mediaPosition();
        MediaElement header;
        // Each entry that is left must still find its frame. A media track that dropped one page
        // too many would fail at the first entries, and the ID is added to the message for that.
        ASSERT_TRUE(readMedia.read(mediaPage, at, header)) << entry.id();
        EXPECT_EQ(header.id(), entry.id());
        ++entries;
    }
    // The last ID is that of the last frame written, so the ring gave up entries only at its old
    // end.
    EXPECT_EQ(previous, 15000u);
    EXPECT_GT(entries, 255u);
    again.close(false);
}

// Frames the timeline never indexed: an overwrite has no page to keep (code 4), while a clear
// needs none and frees the whole track.
TEST_F(TrackTest, MediaOverwriteWithoutTimelineFailsButAClearFreesEverything) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    for (std::uint64_t id = 1; id <= 100; ++id) {
        Frame f = frame(id, 1000);
        c.media().write(f.element);
    }
    try {
        c.media().overwrite(50);
        FAIL() << "no page to keep was found, yet nothing was thrown";
    } catch (const OndrelException& error) {
        EXPECT_EQ(error.getCode(), OndrelException::kStorageCorrupted);
    }
    // The failed overwrite must leave the track listed, since no page was found that could serve
    // as the new front.
    EXPECT_TRUE(c.storage().hasTrack(PageType::Media));
    const std::uint32_t free = c.storage().freePageCount();
    EXPECT_NO_THROW(c.media().clear());
    EXPECT_FALSE(c.storage().hasTrack(PageType::Media));
    EXPECT_TRUE(c.media().isEmpty());
    // The 100 frames take 106400 bytes with their headers, which is more than 13 pages of 8064
    // usable bytes. At least 13 pages must therefore come back.
    EXPECT_GE(c.storage().freePageCount(), free + 13);
    Frame f = frame(101, 10);
    // The cleared track starts over with a new page, so the frame lies right behind the page
    // header as in a new container.
    EXPECT_EQ(c.media().write(f.element).offset, 128u);
}

// Binary mode and the buffer iterator hand over each byte as it is, including line ends and
// blanks, so two images can be compared byte for byte.
std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cursor walks over a three-page timeline: seek, read, step both ways, and the statuses at
// both ends; a position between records is accepted and read inside the page.
TEST_F(TrackTest, CursorWalksStepAcrossPagesAndReportTheirEnds) {
    Container c(_dir.file("a.strg"), 8192, 64 * kMiB);
    std::vector<PagePosition> at;
    TimelineElement entry;
    for (std::uint64_t id = 1; id <= 300; ++id) {
        Frame f = frame(id, 10, 0, static_cast<std::uint32_t>(id));
        at.push_back(c.timeline().write(f.element, c.media().write(f.element), entry));
    }
    c.reopen();
    Timeline& timeline = c.timeline();
    // This seek uses the cursor that the track keeps for itself, unlike the calls that are given a
    // page and a position by the caller. The steps below all move that one cursor.
    ASSERT_TRUE(timeline.seek(at.front()));
    TimelineElement read;
    int status = 0;
    ASSERT_TRUE(timeline.readCurrent(read, status));
    EXPECT_EQ(read.id(), 1u);
    EXPECT_FALSE(timeline.previous(read, status));
    EXPECT_EQ(status, Track::kEndOfTrack);
    // The failed step back has left the cursor on ID 1, so the first step forward must deliver 2.
    std::uint64_t expected = 2;
    while (timeline.next(read, status)) {
        ASSERT_EQ(read.id(), expected++);
    }
    EXPECT_EQ(status, Track::kEndOfTrack);
    EXPECT_EQ(expected, 301u);
    // The walk forward ended on ID 300 and stayed there, so the first step back gives 299. The
    // counter is lowered after each match and stands at 0 once ID 1 has been read.
    expected = 299;
    while (timeline.previous(read, status)) {
        ASSERT_EQ(read.id(), expected--);
    }
    EXPECT_EQ(expected, 0u);

    // Between two records: accepted, read where it points, inside the page.
    Page page(c.storage().superBlock(), c.storage().pageCache());
    PagePosition between{at[10].page, at[10].offset + 8};
    EXPECT_TRUE(timeline.read(page, between, read));
    // The page was loaded by the read just above. The last place where a record can start is the
    // last item offset, so one byte beyond it is already invalid, while an offset between two
    // earlier records was accepted.
    EXPECT_TRUE(timeline.isInvalidPosition(page, PagePosition{at[10].page, page.lastItemOffset() + 1}));
    EXPECT_FALSE(timeline.seek(PagePosition{at.back().page, at.back().offset + 64}));
}

// Opens that only look write nothing, and their tracks refuse writes.
TEST_F(TrackTest, LookOnlyOpensLeaveTheImageUnchanged) {
    const std::string path = _dir.file("look.strg");
    {
        Container c(path, 8192, 64 * kMiB);
        TimelineElement entry;
        for (std::uint64_t id = 1; id <= 300; ++id) {
            Frame f = frame(id, 100, 0, static_cast<std::uint32_t>(id));
            c.timeline().write(f.element, c.media().write(f.element), entry);
        }
        EXPECT_TRUE(c.storage().close(true));
    }
    // Taken only after the writing storage was closed and destroyed, so the image contains
    // everything that the writer had to store.
    const std::vector<char> before = fileBytes(path);
    for (StorageAccess access : {StorageAccess::ReadOnly, StorageAccess::WritableIfPossible}) {
        FileStorage storage;
        storage.setStorageSize(64 * kMiB);
        ASSERT_TRUE(storage.open(path, access, 0));
        auto& timeline = dynamic_cast<Timeline&>(storage.track(TrackSlot::Timeline));
        auto& media = dynamic_cast<MediaTrack&>(storage.track(TrackSlot::Media));
        // The second access mode could have allowed writing, but with this call it does not: the
        // tracks of both opens must report that they are not writable.
        EXPECT_FALSE(timeline.isWritable());
        TimelineElement read;
        int status = 0;
        EXPECT_TRUE(timeline.seekPageFirst());
        // The two empty loops run to the start and then through to the end, so every timeline page
        // has been loaded before the images are compared.
        while (timeline.previous(read, status)) {
        }
        while (timeline.next(read, status)) {
        }
        Frame f = frame(1000, 10);
        EXPECT_THROW(media.write(f.element), OndrelException);
        EXPECT_TRUE(storage.close(true));
        // Compared after the close, since closing is another moment at which a storage could write
        // its state back.
        EXPECT_EQ(fileBytes(path), before);
    }
}

// The recorder description on its INFO page: cut texts, rewrites in place, a reload.
TEST_F(TrackTest, InfoTrackKeepsCutPairsAndRewritesKnownKeys) {
    Container c(_dir.file("info.strg"), 8192, 64 * kMiB);
    auto& info = dynamic_cast<InfoTrack&>(c.storage().track(TrackSlot::Info));
    const std::string longValue(40, 'v');
    c.storage().writeInfo("VideoInNum", "16", true);
    c.storage().writeInfo("Long", longValue, false);
    std::string value;
    ASSERT_TRUE(info.getValue("Long", value));
    // The value of 40 characters is cut to 31 as soon as it is stored under a new key.
    EXPECT_EQ(value, std::string(31, 'v'));
    const std::uint32_t count = info.currentPage()->itemCount();
    // The key exists, so its record is rewritten and the item count stays the same. Until the
    // reopen the new value reads back with all 40 characters; the values loaded afterwards show
    // that the page kept 31 of them.
    c.storage().writeInfo("VideoInNum", longValue, false);
    EXPECT_EQ(info.currentPage()->itemCount(), count);
    ASSERT_TRUE(info.getValue("VideoInNum", value));
    EXPECT_EQ(value, longValue);
    c.storage().writeInfo("AudioInNum", "4", true);
    c.reopen();
    // The track is fetched from the storage again after the reopen instead of using the earlier
    // reference.
    auto& again = dynamic_cast<InfoTrack&>(c.storage().track(TrackSlot::Info));
    std::map<std::string, std::string> values;
    again.getValues(values);
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"AudioInNum", "4"},
                                                          {"Long", std::string(31, 'v')},
                                                          {"VideoInNum", std::string(31, 'v')}}));
    // Records other than pairs are not taken.
    TimelineElement any;
    EXPECT_TRUE(again.write(any).isNull());
}

// Entries follow a media page that moved; the caches come back from the new last page after
// a cut, so only a frame continuing the latest kept entry is indexed.
TEST_F(TrackTest, TimelineFollowsMovedPagesAndRebuildsItsCachesAfterACut) {
    Container c(_dir.file("move.strg"), 8192, 64 * kMiB);
    TimelineElement entry;
    std::vector<PagePosition> media;
    for (std::uint64_t id = 1; id <= 300; ++id) {
        // Six groups of 50 frames: ID 1 is index 0 of group 0, ID 50 is index 49 of group 0, and
        // ID 51 starts group 1. The chain has no gap, so each frame is indexed and the media
        // positions match the entries one to one.
        Frame f = frame(id, 200, static_cast<std::uint16_t>((id - 1) % 50),
                        static_cast<std::uint32_t>((id - 1) / 50));
        media.push_back(c.media().write(f.element));
        ASSERT_FALSE(c.timeline().write(f.element, media.back(), entry).isNull());
    }
    const std::uint32_t moved = media.front().page;
    constexpr std::uint32_t kNewNumber = 4000;
    // Only the entries are renamed here, the media page itself stays where it is. The walk below
    // therefore checks the stored positions and does not follow them to the frames.
    c.timeline().moveIndexedPage(moved, kNewNumber, 0);
    c.storage().flush();
    TrackListItem item;
    ASSERT_TRUE(c.storage().findTrack(PageType::Timeline, item));
    Page page(c.storage().superBlock(), c.storage().pageCache());
    PagePosition position{item.firstPage(), 128};
    std::size_t renamed = 0;
    // Counts along with the walk, so that each entry is compared with the position its own frame
    // was written at.
    std::size_t index = 0;
    for (bool more = c.timeline().read(page, position, entry); more;
         more = c.timeline().next(page, position, entry), ++index) {
        EXPECT_NE(entry.mediaPosition().page, moved);
        if (media[index].page == moved) {
            // A page moves as a whole, so only the number changes and the offset inside the page
            // has to stay.
            EXPECT_EQ(entry.mediaPosition(), (PagePosition{kNewNumber, media[index].offset}));
            ++renamed;
        }
    }
    // A frame takes 264 bytes with its header, so about 30 of them start on the first media page.
    // This proves that the comparison above was reached for a good part of them.
    EXPECT_GT(renamed, 10u);

    // Cut after ID 120 (group 2, index 19): index 20 of group 2 continues, index 21 does not.
    TimelineElement scratch;
    c.timeline().truncateAfter(120, scratch);
    // The latest kept entry has index 19, so 21 leaves a gap and is refused. The refusal must not
    // change the cache, otherwise index 20 would not be accepted right after it. Caches left from
    // before the cut would instead expect index 50 of group 5.
    Frame skip = frame(301, 10, 21, 2);
    EXPECT_TRUE(c.timeline().write(skip.element, c.media().write(skip.element), entry).isNull());
    Frame next = frame(302, 10, 20, 2);
    EXPECT_FALSE(c.timeline().write(next.element, c.media().write(next.element), entry).isNull());
}

// A container with a real BAD track in its slot: the page fills, the filling call answers
// false, later ones record nothing; a writable open then fails with code 6, a read-only one
// is accepted.
TEST_F(TrackTest, BadTrackFillsOnePageAndThenRefusesWritableOpens) {
    const std::string path = _dir.file("bad.strg");
    std::ofstream(path, std::ios::binary).close();
    // Shared by all the storages below, because each new object needs the BAD track in its slot
    // before it is formatted or opened.
    const auto plugged = [](FileStorage& storage) {
        storage.setTrack(TrackSlot::Bad, std::make_unique<BadTrack>(storage));
        storage.setStorageSize(64 * kMiB);
    };
    // Each recorded page number takes 4 bytes, so the 8064 bytes behind the page header hold 2016
    // of them.
    constexpr std::uint32_t kCapacity = (8192 - 128) / 4;
    {
        FileStorage storage;
        plugged(storage);
        EXPECT_FALSE(storage.openForWriting(path));
        FormatParameters parameters;
        parameters.pageSize = 8192;
        storage.format(parameters);
        // The slot is filled but no page belongs to the track yet; the page is created only when a
        // bad page is recorded.
        EXPECT_FALSE(storage.hasTrack(PageType::Bad));
        // Records 2015 entries, one fewer than fit, and each call must answer true.
        for (std::uint32_t i = 1; i < kCapacity; ++i) {
            ASSERT_TRUE(storage.addBadPage(1000 + i)) << i;
        }
        // This is entry 2016. It is still recorded, as the count below shows, and false only
        // reports that the page is now full. The next call also answers false but leaves the count
        // as it is, so the answer alone does not tell whether a number was stored.
        EXPECT_FALSE(storage.addBadPage(7));
        auto& bad = dynamic_cast<BadTrack&>(storage.track(TrackSlot::Bad));
        EXPECT_TRUE(bad.isFull());
        EXPECT_EQ(bad.currentPage()->itemCount(), kCapacity);
        EXPECT_FALSE(storage.addBadPage(8));
        EXPECT_EQ(bad.currentPage()->itemCount(), kCapacity);
        EXPECT_TRUE(storage.close(true));
    }
    {
        FileStorage storage;
        plugged(storage);
        // The writable open needs room to record a replacement: it is refused, not thrown.
        TraceLines trace;
        // Starts as true so that an open that throws before assigning a result also fails the
        // check that follows.
        bool opened = true;
        EXPECT_NO_THROW(opened = storage.open(path, StorageAccess::Writable, 1));
        EXPECT_FALSE(opened) << "a full BAD page was accepted for writing";
        EXPECT_TRUE(trace.hasLogStarting("[OPEN FAIL] bad page list full"));
        storage.close(false);
    }
    FileStorage storage;
    plugged(storage);
    EXPECT_TRUE(storage.open(path, StorageAccess::ReadOnly, 0));
    // Even without write access the call answers false and does not throw.
    EXPECT_FALSE(storage.addBadPage(9));
    storage.close(false);
}

// The media track frees a wrapped chain from its own record only while that record is the chain
// on the medium: any append that does not continue it, a cut at a page it lacks, or a chain it
// did not start must leave it unknown, so that the pages are found by walking the links.
TEST(WrittenMediaChainTest, FreesFromItsRecordOnlyWhileTheRecordIsTheChain) {
    // Each case feeds the record with appends, cuts its front if asked to, and then asks whether
    // it stands for the chain from first to last. A previous page of 0 opens a new chain, so after
    // the fourth case's 5 and 9 the record begins anew at 7.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> appends;  // (previous, page)
        std::uint32_t cutAt;                                           // 0: no cut
        std::uint32_t first;
        std::uint32_t last;
        bool held;
    };
    const std::vector<Case> cases = {
        {"a chain it started", {{0, 5}, {5, 9}, {9, 2}}, 0, 5, 2, true},
        {"other ends on the medium", {{0, 5}, {5, 9}, {9, 2}}, 0, 5, 9, false},
        {"an append after another page", {{0, 5}, {5, 9}, {7, 2}}, 0, 5, 2, false},
        {"a chain found, then continued", {{4, 5}, {5, 9}}, 0, 4, 9, false},
        {"a new first page starts anew", {{0, 5}, {5, 9}, {0, 7}, {7, 8}}, 0, 7, 8, true},
        {"cut at a page it holds", {{0, 5}, {5, 9}, {9, 2}}, 9, 9, 2, true},
        {"cut at a page it lacks", {{0, 5}, {5, 9}, {9, 2}}, 6, 9, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrittenMediaChain chain;
        for (const auto& [previous, page] : c.appends) {
            chain.appended(previous, page);
        }
        // 0 can serve as the mark for no cut because it is not a page number.
        if (c.cutAt != 0) {
            chain.cutFrontAt(c.cutAt);
        }
        // Both ends have to match. In the second case the record holds 5, 9, 2, but the medium is
        // said to end at 9, so the record must not be used. After the cut at 9 the chain starts
        // with 9 itself, as the page at the cut is kept.
        EXPECT_EQ(chain.holds(c.first, c.last), c.held);
    }
}

TEST(WrittenMediaChainTest, AddsThePagesBeforeAStopItHoldsAndNothingForOneItLacks) {
    WrittenMediaChain chain;
    chain.appended(0, 5);
    chain.appended(5, 9);
    chain.appended(9, 2);

    FreePageList before;
    ASSERT_TRUE(chain.addPagesBefore(2, before));
    // The record is 5, 9, 2 in the order of the links, not of the numbers. The pages before 2 are
    // therefore 5 and 9, and the stop itself stays out because it is the page to be kept.
    EXPECT_EQ(before.pageCount(), 2u);
    EXPECT_TRUE(before.contains(5));
    EXPECT_TRUE(before.contains(9));
    EXPECT_FALSE(before.contains(2));

    FreePageList none;
    // The answer false comes with an untouched list, so the caller can go on to fill the same list
    // by walking the links.
    EXPECT_FALSE(chain.addPagesBefore(7, none));
    EXPECT_EQ(none.pageCount(), 0u);

    FreePageList all;
    // The failed request did not harm the record: all three pages are still there, and this time
    // the last one is included.
    chain.addAll(all);
    EXPECT_EQ(all.pageCount(), 3u);
}

TEST(WrittenMediaChainTest, AChainLongerThanTheRecordCanHoldIsForgotten) {
    WrittenMediaChain chain;
    chain.appended(0, 1);
    // Together with page 1 the loop appends one page more than the record can hold, each properly
    // continuing the one before. Only the length can be the reason why the record is given up.
    for (std::uint32_t page = 2; page <= WrittenMediaChain::kMostPages + 1; ++page) {
        chain.appended(page - 1, page);
    }
    EXPECT_FALSE(chain.holds(1, static_cast<std::uint32_t>(WrittenMediaChain::kMostPages + 1)));
    FreePageList none;
    // Page 3 was among the first pages appended, yet it is not found. The whole record is dropped,
    // not just the part that did not fit, since a shortened record would leave pages of the chain
    // out when freeing.
    EXPECT_FALSE(chain.addPagesBefore(3, none));
}

}  // namespace
}  // namespace storage::testing
