// The repair at open over builder disk images damaged in one way each. Every row is opened
// three times from the same bytes: read-only and writable in mode 0, which must answer the
// validator's verdict and write nothing, and writable in mode 2, whose result the row checks
// through the storage, its log (read through the trace of "<ONDREL LOG: %s>" and from the LOG
// track) and strginspect's accounting of the image left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/LogTrack.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTableElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/Page.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/StorageValidator.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;
using strgimage::Order;

// Pages carry a 128-byte header here (the recovered entry 20 is expected at 128 + 19 * 64 = 1344),
// and a frame takes kMediaHeader + kFrameLength = 1064 bytes. Seven frames therefore fit whole on
// a fresh page and the eighth runs on into the next. The IDs and offsets written out in the rows
// and tables below rest on these sizes, so changing one means working them out again.
constexpr std::uint32_t kRepairPageSize = 8192;
constexpr std::uint32_t kRepairPageCount = 64;
constexpr std::uint32_t kFrameLength = 1000;
constexpr std::uint32_t kMediaHeader = 64;
constexpr std::uint32_t kEntrySize = 64;
// Far fewer than fit: a page has room for (8192 - 128) / 64 = 126 entries. Seven a page spreads
// the 20 default entries over three pages as 7, 7 and 6, which gives the timeline a first, a
// middle and a last page to damage. It also leaves room for recovered entries to be appended to a
// page that a cut has kept.
constexpr std::uint32_t kEntriesPerTimelinePage = 7;
// The fixed pages must not overlap: the free ring is on page 1, the journal on 7, media from 10,
// the timeline from 20 and the table on 30. Rows of repairRows() that need further tracks put them
// on 35 and above.
constexpr std::uint32_t kJournalPage = 7;
constexpr std::uint32_t kTablePage = 30;
// Media pages on offer, not the ones taken. The 20 default frames end on page 12: frames 1-7 lie
// whole on 10 with 8 running on, 9-15 whole on 11 with 16 running on, and 17-20 start on 12 from
// 1024. Scene::mediaPages holds the pages in use, and rows go by that list.
const std::vector<std::uint32_t> kMediaPages = {10, 11, 12, 13};
const std::vector<std::uint32_t> kTimelinePages = {20, 21, 22};

struct SceneOptions {
    Order order = Order::Little;
    std::uint32_t version = strgimage::superblock::kNewestVersion;
    std::uint32_t frames = 20;
    // Timeline entries for frames 1..indexed.
    std::uint32_t indexed = 20;
    // The last frame's payload ends exactly at the end of its page.
    bool lastFrameFillsPage = false;
    // When false, recorded() writes the journal alone, so frameAt, entryAt and mediaPages stay
    // empty. Rows that clear it add their own tracks before the free ring is written.
    bool media = true;
    // Stored as the section ID in the page headers of the media and the timeline alike; the
    // recording table does not get it.
    std::uint32_t section = 0;
};

// A recorded storage: frames on the media pages, a timeline of three pages indexing them, a
// recording table naming the first and the last timeline entry, an empty journal. The free
// ring is written last (finish), holding every page nothing else took.
struct Scene {
    // Settles the geometry of the image. The methods then have to run in order of need: addMedia()
    // fills frameAt, which addTimeline() reads; addTimeline() fills entryAt, which addTable()
    // reads; finish() comes last, because the pages still unwritten at that point become the free
    // ones.
    explicit Scene(const SceneOptions& sceneOptions)
        : options(sceneOptions), builder(imageOptions(sceneOptions)) {}

    static strgimage::ImageOptions imageOptions(const SceneOptions& o) {
        strgimage::ImageOptions image;
        image.pageSize = kRepairPageSize;
        image.pageCount = kRepairPageCount;
        image.order = o.order;
        image.version = o.version;
        image.seed = 23;
        return image;
    }

    // Overwrites one 32-bit field in place in the image's own byte order, so the same call damages
    // a little-endian and a big-endian image. The offset counts from the start of the page, header
    // included: a field of an item is at the item's PagePosition offset plus the field's own
    // offset.
    void put32(std::uint32_t page, std::uint32_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> bytes(4, 0);
        strgimage::put32(bytes, 0, value, builder.order());
        builder.writeBytes(page, offset, bytes);
    }

    // Where the builder puts each frame header: mirrors ImageBuilder::addMediaChain.
    void layOut(const std::vector<std::uint32_t>& pages, const std::vector<std::uint32_t>& lengths,
                std::uint64_t firstId, std::map<std::uint64_t, PagePosition>& into) {
        // One write position moves through the pages. A payload may be split, but over two pages
        // at most: the rest is taken to fit on the page that follows. Entries already in the map
        // stay, so a scene can collect several tracks in one map by calling this with different
        // first IDs.
        std::size_t index = 0;
        std::uint32_t position = strgimage::page::kHeaderSize;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            // A frame header is kept in one piece: with fewer than 64 bytes left, the frame begins
            // behind the header of the next page. A payload that ended flush with the page leaves
            // 0 bytes and moves on in the same way.
            if (kRepairPageSize - position < kMediaHeader) {
                ++index;
                position = strgimage::page::kHeaderSize;
            }
            // at() throws when the lengths need more pages than were given, instead of recording a
            // position on a page that was never offered.
            into[firstId + i] = PagePosition{pages.at(index), position};
            position += kMediaHeader;
            const std::uint32_t here = std::min(lengths[i], kRepairPageSize - position);
            position += here;
            // With payloads of 1000 bytes, frames 1-7 take a fresh page from 128 to 7576, the
            // eighth header goes up to 7640 and 552 payload bytes fit before 8192. The other 448
            // go behind the next page's header, so the ninth frame starts there at 128 + 448 =
            // 576.
            if (here < lengths[i]) {
                ++index;
                position = strgimage::page::kHeaderSize + lengths[i] - here;
            }
        }
    }

    void addMedia() {
        std::vector<std::uint32_t> lengths(options.frames, kFrameLength);
        // The last header's place depends on the lengths before it alone, so a trial layout with
        // uniform lengths finds it, and the real layout below puts it in the same place. By
        // default frame 20 starts on page 12 at 4216, and a payload of 8192 - 4216 - 64 = 3912
        // bytes then reaches the page end exactly.
        if (options.lastFrameFillsPage) {
            std::map<std::uint64_t, PagePosition> probe;
            layOut(kMediaPages, lengths, 1, probe);
            lengths.back() = kRepairPageSize - probe.at(options.frames).offset - kMediaHeader;
        }
        layOut(kMediaPages, lengths, 1, frameAt);
        // Counted from 0, so the length of a frame is frameLength[id - 1]. Scenes that build their
        // media chain without addMedia() leave this list empty.
        frameLength = lengths;
        std::vector<strgimage::MediaItem> items;
        for (std::uint32_t i = 0; i < options.frames; ++i) {
            items.push_back({.id = i + 1, .dataLength = lengths[i]});
        }
        std::vector<std::uint32_t> pages(kMediaPages.begin(), kMediaPages.end());
        builder.addMediaChain(pages, items);
        // A payload that spills past the last header's page takes one more page.
        const auto track = builder.track("MDEA");
        // The builder decides how many of the offered pages it uses, so the list is cut at the
        // last page of its track entry: 10, 11, 12 for the default frames. An unused page must not
        // get in here, or a row that damages mediaPages.back() would hit a page outside the chain.
        for (std::uint32_t page : kMediaPages) {
            mediaPages.push_back(page);
            if (page == track->lastPage) {
                break;
            }
        }
        for (std::uint32_t page : mediaPages) {
            builder.editHeader(page, [&](strgimage::PageHeader& h) { h.sectionId = options.section; });
        }
    }

    void addTimeline() {
        strgimage::ChainSpec timeline;
        timeline.type = "TIML";
        timeline.itemSize = kEntrySize;
        timeline.sectionId = options.section;
        std::uint32_t left = options.indexed;
        for (std::uint32_t page : kTimelinePages) {
            const std::uint32_t count = std::min(left, kEntriesPerTimelinePage);
            // An index without entries still gets its first page, empty; a later page is added
            // only while entries are left. With 14 indexed entries the loop fills pages 20 and 21
            // and stops before 22.
            if (count == 0 && !timeline.pages.empty()) {
                break;
            }
            // The third value is the ID of the page's first item; 0 on the later pages lets the
            // numbering run on from the page before.
            timeline.pages.push_back({page, count, timeline.pages.empty() ? 1u : 0u});
            for (std::uint32_t i = 0; i < count; ++i) {
                // left has not been reduced for this page yet, so indexed - left counts the
                // entries on the pages before. On page 21 with 20 entries that is 20 - 13 = 7, and
                // the page starts with entry 8.
                const std::uint64_t id = options.indexed - left + i + 1;
                entryAt[id] = PagePosition{
                    page, static_cast<std::uint32_t>(strgimage::page::kHeaderSize + i * kEntrySize)};
            }
            left -= count;
        }
        const std::map<std::uint64_t, PagePosition> frames = frameAt;
        // Entry and frame share their ID: it goes to offset 24, the frame's page to 32 and its
        // offset on that page to 36. The map is captured by copy, so the callback holds no
        // reference into this Scene, which its callers move around. An ID without a frame gets no
        // position written.
        timeline.writeItem = [frames](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
            strgimage::put16(item, 0, 0, order);
            strgimage::put32(item, 8, 1, order);
            strgimage::put64(item, 24, id, order);
            const auto at = frames.find(id);
            if (at != frames.end()) {
                strgimage::put32(item, 32, at->second.page, order);
                strgimage::put32(item, 36, at->second.offset, order);
            }
        };
        builder.addChain(timeline);
    }

    void addTable() {
        // Without timeline entries there is nothing for the table to name, and begin() and
        // rbegin() below need a filled map.
        if (entryAt.empty()) {
            return;
        }
        const PagePosition first = entryAt.begin()->second;
        const PagePosition last = entryAt.rbegin()->second;
        const std::uint64_t lastId = entryAt.rbegin()->first;
        strgimage::ChainSpec table;
        table.type = "RTBL";
        table.itemSize = kEntrySize;
        table.pages = {{kTablePage, 2, 1}};
        // Item 1 names the first timeline entry and item 2 the last: page at offset 16, place on
        // the page at 20, entry ID at 24. In the default scene these are (20, 128) with ID 1 and
        // (22, 448) with ID 20. Rows that spoil the last item write at kHeaderSize + kEntrySize +
        // 16, its page field.
        table.writeItem = [=](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
            const PagePosition at = id == 1 ? first : last;
            strgimage::put32(item, 8, 1, order);
            strgimage::put32(item, 16, at.page, order);
            strgimage::put32(item, 20, at.offset, order);
            strgimage::put64(item, 24, id == 1 ? 1 : lastId, order);
        };
        builder.addChain(table);
        // The second item carries the ID of the last timeline entry, 20 by default, and not its
        // place in the chain, so the header's last item ID is set by hand to agree with it. The
        // last page is recorded after this edit, when the header has its final content.
        builder.editHeader(kTablePage, [&](strgimage::PageHeader& h) { h.lastItemId = lastId; });
        builder.recordLastPage("RTBL", kTablePage);
    }

    // A timeline over pages naming the frames at their positions, its entries numbered from 1,
    // and the recording table over it.
    void indexFrames(std::vector<strgimage::ChainPage> pages,
                     const std::map<std::uint64_t, PagePosition>& at) {
        strgimage::ChainSpec timeline;
        timeline.type = "TIML";
        timeline.itemSize = kEntrySize;
        timeline.pages = std::move(pages);
        // Unlike in addTimeline(), the caller sets the item count of the pages, and their sum
        // decides how far the index reaches: {20, 7, 1} alone names frames 1 to 7. The map must
        // hold a frame for each of those IDs, as the lookups below throw otherwise.
        std::uint64_t id = 1;
        for (const strgimage::ChainPage& page : timeline.pages) {
            for (std::uint32_t i = 0; i < page.itemCount; ++i, ++id) {
                entryAt[id] = PagePosition{
                    page.number, static_cast<std::uint32_t>(strgimage::page::kHeaderSize + i * kEntrySize)};
            }
        }
        timeline.writeItem = [at](std::span<std::uint8_t> item, std::uint64_t entryId, Order order) {
            strgimage::put32(item, 8, 1, order);
            strgimage::put64(item, 24, entryId, order);
            strgimage::put32(item, 32, at.at(entryId).page, order);
            strgimage::put32(item, 36, at.at(entryId).offset, order);
        };
        builder.addChain(timeline);
        frameAt = at;
        addTable();
    }

    // A chain of fixed-size items with IDs from firstId, two a page.
    void addItems(std::string_view type, std::uint32_t itemSize, const std::vector<std::uint32_t>& pages,
                  std::uint64_t firstId, std::uint32_t perPage = 2) {
        // The IDs run on from page to page: TEXT items from 2 on pages 40, 41 and 42 are 2-3, 4-5
        // and 6-7. With perPage 0 the track exists and its page holds no item, which is how rows
        // make an empty timeline or pre-event track.
        strgimage::ChainSpec chain;
        chain.type = std::string(type);
        chain.itemSize = itemSize;
        for (std::uint32_t page : pages) {
            chain.pages.push_back({page, perPage, chain.pages.empty() ? firstId : 0});
        }
        builder.addChain(chain);
    }

    // The free ring on page 1: every page nothing was written to.
    void finish() {
        // Has to run after the last page is written: a page written later would be in the free
        // ring and in a chain at once. Giving a page a header beforehand is also how a row makes
        // it look taken. Changes to the superblock or to a track entry can follow.
        std::vector<strgimage::FreeInterval> free;
        for (std::uint32_t page = 2; page <= kRepairPageCount; ++page) {
            if (builder.hasPage(page) || page == 1) {
                continue;
            }
            // Neighbouring pages are merged into one interval. With the journal on 7 and media
            // from 10, page 2 opens {2, 2}, pages 3 to 6 stretch it to {2, 6}, and page 8 opens
            // the next one, which 9 completes as {8, 9}.
            if (!free.empty() && free.back().last + 1 == page) {
                free.back().last = page;
            } else {
                free.push_back({page, page});
            }
        }
        builder.writeFreeRing(1, free);
    }

    SceneOptions options;
    ImageBuilder builder;
    // Where the frame headers lie, keyed by frame ID, as laid out before any damage. The checks
    // compare the storage with this record, so damaging the image must not touch it.
    std::map<std::uint64_t, PagePosition> frameAt;
    std::vector<std::uint32_t> frameLength;
    // The same for timeline entries, keyed by entry ID; its lowest and highest key are the two
    // entries the recording table names.
    std::map<std::uint64_t, PagePosition> entryAt;
    std::vector<std::uint32_t> mediaPages;
};

// Gives back a scene without its free ring, so that a row can still add tracks or damage pages.
// finish() or finished() has to follow, except where a scene is wanted just for its page numbers.
// The journal is written with or without media.
Scene recorded(const SceneOptions& options = {}) {
    Scene scene(options);
    scene.builder.writeJournal(kJournalPage, {});
    if (options.media) {
        scene.addMedia();
        scene.addTimeline();
        scene.addTable();
    }
    return scene;
}

// The mode-2 open of a row and what it left.
class Repaired {
public:
    // Holds references, so the scene, the storage and the trace must outlive it. It is also made
    // after a refused open; a row should check opened before it asks for tracks, while the log can
    // be read either way.
    Repaired(const Scene& of, DiskStorage& opening, TraceLines& trace, bool openedOk)
        : scene(of), storage(opening), opened(openedOk), _trace(trace) {}

    std::vector<std::string> log() const { return _trace.storageLog(); }
    // Compares whole lines, so the expected text has to spell out its page numbers and offsets;
    // loggedContaining() is there for parts of a line. The trace is read again at each call, so
    // lines added since the open are found too.
    bool logged(const std::string& line) const {
        const std::vector<std::string> lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool loggedContaining(const std::string& text) const {
        for (const std::string& line : log()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Answers the number of lines when none starts with the prefix, which ranks a missing line
    // behind the present ones. In EXPECT_LT(indexOf(a), indexOf(b)) a missing a therefore fails,
    // while a missing b passes as long as a is there.
    std::size_t indexOf(const std::string& prefix) const {
        const std::vector<std::string> lines = log();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with(prefix)) {
                return i;
            }
        }
        return lines.size();
    }
    // A missing track fails the test but still returns a default item, since the ASSERT_ macros
    // cannot leave a function that returns a value.
    TrackListItem entry(PageType type) const {
        TrackListItem item;
        EXPECT_TRUE(storage.superBlock().findTrack(type, item)) << type.text();
        return item;
    }
    bool hasTrack(PageType type) const { return storage.superBlock().hasTrack(type); }
    bool isFree(std::uint32_t page) const { return storage.allocator().isFree(page); }
    // Reads into a timeline entry for the Timeline type and into a frame for any other, so it
    // serves Timeline, Media and PreEvent but no track of other items. The answer 0 covers both a
    // missing track and one without a last element; frame and entry IDs in these scenes start at
    // 1. hasTrack() is asked first so that an absent track is not read.
    std::uint64_t lastId(PageType type) const {
        StorageUtility utility(storage);
        TimelineElement timeline;
        MediaElement media;
        IRecordable& element = type == PageType::Timeline ? static_cast<IRecordable&>(timeline) : media;
        return storage.superBlock().hasTrack(type) && utility.readLastElement(type, element) ? element.id()
                                                                                             : 0;
    }

    // Walks the timeline: IDs rising from 1 to last, each naming its frame, whose payload
    // bytes in its own page are the builder's.
    void expectFramesReadable(std::uint64_t last) const {
        // An ASSERT_ leaves this function and not the row that called it, so the row's later
        // checks still run after a failure here. The count is compared after the walk, which is
        // what catches a timeline that ends early with sound entries.
        TrackIterator walk(storage, PageType::Timeline);
        TimelineElement entry;
        std::uint64_t expected = 1;
        for (walk.toFirst(); walk.isValid(); walk.next()) {
            walk.read(entry);
            ASSERT_EQ(entry.id(), expected);
            const PagePosition at = entry.mediaPosition();
            // Just the page is compared with the builder's record. The offset is proved by reading
            // the frame header found there and meeting the expected ID.
            ASSERT_EQ(at.page, scene.frameAt.at(expected).page);
            Page page(storage.superBlock(), storage.pageCache());
            page.load(at.page, true);
            MediaElement frame;
            page.checkItemSpan(at.offset, kMediaHeader);
            frame.readAt(page.buffer(), at.offset);
            ASSERT_EQ(frame.id(), expected);
            // The part of a payload that runs on into the next page is not compared. For frame 8
            // at 7576 this gives min(1000, 8192 - 7576 - 64) = 552 bytes. The loop samples one
            // byte in 97, which is 11 places in a whole payload of 1000.
            const std::uint32_t here =
                std::min<std::uint32_t>(frame.dataLength(), kRepairPageSize - at.offset - kMediaHeader);
            for (std::uint32_t i = 0; i < here; i += 97) {
                ASSERT_EQ(page.buffer().data()[at.offset + kMediaHeader + i],
                          strgimage::payloadByte(expected, i));
            }
            ++expected;
        }
        EXPECT_EQ(expected - 1, last);
    }

    const Scene& scene;
    DiskStorage& storage;
    bool opened;

private:
    TraceLines& _trace;
};

struct RepairRow {
    // Also becomes the gtest name, with characters other than letters and digits turned into
    // underscores, so two rows must differ in more than punctuation.
    std::string name;
    // Called anew by each test that uses the row, so it has to give the same damage every time and
    // keep no state between calls.
    std::function<Scene()> build;
    // What the look-only opens answer.
    bool validLooking;
    // Runs before the storage is closed, so it can ask for tracks and free pages. The fields after
    // this one have defaults and many rows set them by position: {}, false, false stands for
    // failingReads, repairWritesNothing and inspectAfter, so a field put in between would shift
    // them.
    std::function<void(Repaired&)> expect;
    // Reads that fail: page, times (0: every time).
    std::vector<std::pair<std::uint32_t, std::uint64_t>> failingReads{};
    // The mode-2 open writes nothing either (damage found before any repair).
    bool repairWritesNothing = false;
    // strginspect finds every page in exactly one chain, the free list or BAD.
    bool inspectAfter = true;
};

// The lines the image's "LOG " ring holds, oldest first: its pieces grouped by sequence number
// and joined in piece order.
std::vector<std::string> logTrackLines(const std::vector<std::uint8_t>& image) {
    // The image is opened read-only in mode 0, so reading the log adds no line to it. An image
    // that does not open gives an empty list, which the caller reports as a failure if the repair
    // had logged corrections.
    strgio::MemoryIo memory(image);
    DiskStorage storage("disk", openerFor(memory));
    std::vector<std::string> lines;
    if (!storage.open("disk", StorageAccess::ReadOnly, 0)) {
        return lines;
    }
    TrackListItem entry;
    if (storage.superBlock().findTrack(PageType::Log, entry)) {
        Page page(storage.superBlock(), storage.pageCache());
        page.load(entry.lastPage(), true);
        // A ring that has wrapped holds newer lines in front of older ones, so the slots are
        // scanned by place and the two maps do the ordering, by sequence number and then by piece.
        // A slot with sequence 0 holds no line. The loop bound keeps a partial slot at the page
        // end from being read.
        std::map<std::uint32_t, std::map<std::uint16_t, std::string>> pieces;
        for (std::uint32_t at = strgimage::page::kHeaderSize; at + LogElement::kSize <= kRepairPageSize;
             at += LogElement::kSize) {
            LogElement element;
            element.readAt(page.buffer(), at);
            if (element.sequence() != 0) {
                pieces[element.sequence()][element.piece()] = std::string(element.text());
            }
        }
        for (const auto& [sequence, parts] : pieces) {
            std::string line;
            for (const auto& [index, text] : parts) {
                line += text;
            }
            lines.push_back(line);
        }
    }
    storage.close(false);
    return lines;
}

// gtest finds this through argument-dependent lookup and prints the name for a row; without it a
// failure would show the struct as raw bytes.
void PrintTo(const RepairRow& row, std::ostream* out) {
    *out << row.name;
}

// Faults are set by offset on the disk, where the storage begins at the region offset. The tests
// on container files further down use pageOffset() as it stands.
std::uint64_t pageAt(const ImageBuilder& builder, std::uint32_t page) {
    return builder.diskLayout().regionOffset() + builder.pageOffset(page);
}

// A limited number of failures is used up by the open that meets them, so the test calls this with
// a new FaultIo for each open of a row.
void failReads(strgio::FaultIo& faults, const ImageBuilder& builder, const RepairRow& row) {
    for (const auto& [page, times] : row.failingReads) {
        faults.failReads(pageAt(builder, page), kRepairPageSize, times);
    }
}

// Takes the scene by value so that a row can build, damage and finish it in one expression.
Scene finished(Scene scene) {
    scene.finish();
    return scene;
}

// ---- the rows ----

Scene overflowedLastFrame(Order order) {
    SceneOptions options;
    options.order = order;
    // Starts from a frame that fills its page exactly, which makes one byte more the smallest
    // overflow there is: the payload length at offset 12 of the frame header becomes 3913 where
    // 3912 fit. scene.frameLength keeps the old value.
    options.lastFrameFillsPage = true;
    Scene scene = recorded(options);
    const PagePosition last = scene.frameAt.at(options.frames);
    // One byte more than the page holds, and no page after it: the write stopped there.
    scene.put32(last.page, last.offset + 12, scene.frameLength.back() + 1);
    return finished(std::move(scene));
}

// Builds the table afresh at each call, for the parameterised test and for the second-repair test.
// The images are made later, inside the build closures; the one exception is a default scene made
// here to learn the number of its last media page.
std::vector<RepairRow> repairRows() {
    std::vector<RepairRow> rows;
    for (Order order : {Order::Little, Order::Big}) {
        const std::string suffix = order == Order::Little ? "" : " (big-endian)";
        rows.push_back({"intact" + suffix,
                        [order] {
                            SceneOptions options;
                            options.order = order;
                            return finished(recorded(options));
                        },
                        true,
                        [](Repaired& r) {
                            ASSERT_TRUE(r.opened);
                            // The match is case-sensitive: "[CORRECTION]" lines do not trip it,
                            // and the two truncation lines expected next are written for a sound
                            // storage too. It catches the likes of "[CORRECTION] Correction
                            // Exception".
                            EXPECT_FALSE(r.loggedContaining("Correction"));
                            EXPECT_TRUE(r.logged("[CORRECTION] truncate before 1"));
                            EXPECT_TRUE(r.logged("[CORRECTION] truncate after 20"));
                            // One past the last entry, 20.
                            EXPECT_EQ(r.storage.currentTimelineId(), 21u);
                            r.expectFramesReadable(20);
                        }});
        rows.push_back({"last frame one byte past the page end" + suffix,
                        [order] { return overflowedLastFrame(order); }, false,
                        [](Repaired& r) {
                            ASSERT_TRUE(r.opened);
                            EXPECT_TRUE(
                                r.logged("[CORRECTION] MDEA truncateLastOverflowedFrame 20, result last 19"));
                            // The overflowing frame costs itself alone, and both tracks have to
                            // end at 19: a timeline still reaching 20 would name a frame the media
                            // track no longer has.
                            EXPECT_EQ(r.lastId(PageType::Media), 19u);
                            EXPECT_EQ(r.lastId(PageType::Timeline), 19u);
                            r.expectFramesReadable(19);
                        }});
    }
    // The other side of the boundary: 4216 + 64 + 3912 = 8192 still lies inside the page, so the
    // overflow check must leave frame 20 alone.
    rows.push_back({"last frame ending exactly at the page end",
                    [] {
                        SceneOptions options;
                        options.lastFrameFillsPage = true;
                        return finished(recorded(options));
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_FALSE(r.loggedContaining("page is Overflowed"));
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                        r.expectFramesReadable(20);
                    }});
    rows.push_back({"media last page zeroed",
                    [] {
                        Scene scene = recorded();
                        // Page 12 held frames 17 to 20 and the tail of 16. The repair steps back
                        // to page 11, where 15 is the last frame that ends inside the page, at
                        // 6960 + 1064 = 8024. Frame 16 starts at 8024 and ran on into the lost
                        // page, so it goes as well and kept comes out as 15 below.
                        scene.builder.zeroPage(scene.mediaPages.back());
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        const std::uint32_t lost = r.scene.mediaPages.back();
                        const std::uint32_t real = r.scene.mediaPages[r.scene.mediaPages.size() - 2];
                        EXPECT_TRUE(r.logged("[MDEA] " + std::to_string(real) + " page is real last"));
                        EXPECT_EQ(r.entry(PageType::Media).lastPage(), real);
                        EXPECT_TRUE(r.isFree(lost));
                        // The last whole frame of the real last page ends the media and the timeline.
                        std::uint64_t kept = 0;
                        for (const auto& [id, at] : r.scene.frameAt) {
                            // frameAt runs in ID order, so the last match is the highest ID. The
                            // end of the payload is tested as well as the page, because a frame
                            // can start on the page and have lost its tail.
                            if (at.page == real &&
                                at.offset + kMediaHeader + r.scene.frameLength[id - 1] <= kRepairPageSize) {
                                kept = id;
                            }
                        }
                        EXPECT_EQ(r.lastId(PageType::Media), kept);
                        EXPECT_EQ(r.lastId(PageType::Timeline), kept);
                        r.expectFramesReadable(kept);
                    }});
    // One check for both rows: lost tells whether the read failures outlast the repair's tries. If
    // they do, the page is reported, freed and no longer the media's last page. If a later try
    // succeeds, nothing of that may show and the 20 frames must still be readable.
    const auto unreadableLast = [](std::uint64_t times, bool lost) {
        return [times, lost](Repaired& r) {
            ASSERT_TRUE(r.opened);
            const std::uint32_t last = r.scene.mediaPages.back();
            const std::string ecc = "MDEA <" + std::to_string(last) + "> ECC Error";
            EXPECT_EQ(r.logged(ecc), lost);
            EXPECT_EQ(r.logged("MDEA ECC Recover OK"), lost);
            EXPECT_EQ(r.entry(PageType::Media).lastPage() == last, !lost);
            EXPECT_EQ(r.isFree(last), lost);
            if (!lost) {
                r.expectFramesReadable(20);
            }
            static_cast<void>(times);
        };
    };
    {
        // Page 12 of the default scene. The faults are given by page number outside the build
        // closure, so this scene has to use the same options as the one the rows build.
        const std::uint32_t last = recorded().mediaPages.back();
        RepairRow every{"media last page unreadable every try", [] { return finished(recorded()); }, false,
                        unreadableLast(0, true)};
        every.failingReads = {{last, 0}};
        every.inspectAfter = false;
        rows.push_back(every);
        RepairRow once{"media last page unreadable once", [] { return finished(recorded()); }, false,
                       unreadableLast(1, false)};
        once.failingReads = {{last, 1}};
        rows.push_back(once);
    }
    // The info and bad-page registers are read whole by the load: an unreadable page of either
    // costs what it held, not the open.
    for (const PageType& type : {PageType::Info, PageType::Bad}) {
        const std::string name = type.text().c_str();
        RepairRow row{name + " page unreadable",
                      [type, name] {
                          Scene scene = recorded();
                          // An info item takes 64 bytes and a bad-page item 4. Either row puts a
                          // single item on page 50, the page whose reads fail below.
                          scene.addItems(name, type == PageType::Info ? 64 : 4, {50}, 1, 1);
                          return finished(std::move(scene));
                      },
                      false,
                      [type, name](Repaired& r) {
                          ASSERT_TRUE(r.opened);
                          EXPECT_TRUE(r.logged("[CORRECTION] " + name +
                                               " page 50 unreadable, replaced by an empty page"));
                          // The empty page is written in place, so the track still starts at 50.
                          // The description comes out empty in both rows: the info scene has lost
                          // its one item, and the bad-page scene never had an info track.
                          EXPECT_EQ(r.entry(type).firstPage(), 50u);
                          std::map<std::string, std::string> values;
                          r.storage.readRecorderDescription(values);
                          EXPECT_TRUE(values.empty());
                          r.expectFramesReadable(20);
                      }};
        // Every read the repair tries fails; a disk reads the sector again once it is written,
        // which the backend stands in for by failing no read after them.
        row.failingReads = {{50, 3}};
        rows.push_back(row);
    }
    rows.push_back({"stale self-consistent media last page",
                    [] {
                        Scene scene = recorded();
                        // The track entry now names page 11 as the last, and the two agree with
                        // each other; what gives it away is that page 11 still links on to page
                        // 12. The repair must follow the link to 12 and keep both pages, where a
                        // cut at 11 would lose frames 17 to 20.
                        scene.builder.recordLastPage("MDEA", scene.mediaPages[scene.mediaPages.size() - 2]);
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        const std::uint32_t stale = r.scene.mediaPages[r.scene.mediaPages.size() - 2];
                        EXPECT_EQ(r.entry(PageType::Media).lastPage(), r.scene.mediaPages.back());
                        EXPECT_FALSE(r.isFree(stale));
                        r.expectFramesReadable(20);
                    }});
    rows.push_back({"stale self-consistent text-in last page",
                    [] {
                        Scene scene = recorded();
                        // Items 2-3, 4-5 and 6-7 on the three pages. The entry recorded below ends
                        // the track at 41, so the repair has to move the end forward to 42 while
                        // 41 stays in the chain.
                        scene.addItems("TEXT", 128, {40, 41, 42}, 2);
                        scene.builder.recordLastPage("TEXT", 41);
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[TEXT] 42 page is real last"));
                        EXPECT_EQ(r.entry(PageType::TextIn).lastPage(), 42u);
                        EXPECT_FALSE(r.isFree(41));
                    }});
    rows.push_back({"one-page event track with a bad last page",
                    [] {
                        Scene scene = recorded();
                        scene.addItems("EVNT", 64, {45}, 3);
                        // A chain of one page has no earlier page to fall back on, so the whole
                        // track is given up and page 45 goes back to the free pages. The frames
                        // must not suffer from it.
                        scene.builder.breakChecksum(45);
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("EVNT Track delete"));
                        EXPECT_FALSE(r.hasTrack(PageType::Event));
                        EXPECT_TRUE(r.isFree(45));
                        r.expectFramesReadable(20);
                    }});
    rows.push_back({"timeline last page bad, last table entry naming a page reused as media",
                    [] {
                        Scene scene = recorded();
                        // The table's last entry names a media page, as after the timeline page it
                        // named was freed and taken by the media track.
                        const PagePosition reused = scene.frameAt.at(3);
                        // Changes the page field of the table's second item, which then reads (10,
                        // 448) in place of (22, 448). With page 22 zeroed the repair looks to the
                        // table for an end of the timeline, and must not accept page 10, which
                        // holds frames.
                        scene.put32(kTablePage, strgimage::page::kHeaderSize + kEntrySize + 16, reused.page);
                        scene.builder.zeroPage(kTimelinePages.back());
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        // The older entry names the first timeline page: the timeline ends there.
                        EXPECT_TRUE(r.logged("[TIML] 20 page is real last"));
                        EXPECT_EQ(r.entry(PageType::Timeline).lastPage(), kTimelinePages[0]);
                        EXPECT_EQ(r.entry(PageType::Media).lastPage(), r.scene.mediaPages.back());
                        EXPECT_EQ(r.lastId(PageType::Media), 20u);
                        EXPECT_TRUE(r.isFree(kTimelinePages.back()));
                        // The page between the new end and the old one is cut off with them.
                        EXPECT_TRUE(r.isFree(kTimelinePages[1]));
                        // The frames past it are indexed again by the recovery step.
                        EXPECT_TRUE(
                            r.logged("[RECOVERY] timeline 13 items recovered. last position (20, 1344)"));
                        // The cut at page 20 leaves entries 1 to 7. The recovery appends the other
                        // 13 to the same page, which then holds 20 entries, the last at 128 + 19 *
                        // 64 = 1344, so the timeline is complete again on a single page.
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                        r.expectFramesReadable(20);
                    }});
    rows.push_back(
        {"last table entry naming a replaced timeline page",
         [] {
             Scene scene = recorded();
             // The timeline's last page was copied to page 22 after its own write
             // failed, and the crash came before the table named the copy: its last
             // entry still names the failed page, now free.
             scene.put32(kTablePage, strgimage::page::kHeaderSize + kEntrySize + 16, 41);
             return finished(std::move(scene));
         },
         false,
         [](Repaired& r) {
             ASSERT_TRUE(r.opened);
             // Entry 20 is the sixth on page 22, at 128 + 5 * 64 = 448, so the expected line reads
             // RTBL 20 (41, 448) -> (22, 448): the page is put right and the offset stays.
             const PagePosition entry = r.scene.entryAt.at(20);
             const std::string offset = std::to_string(entry.offset);
             EXPECT_TRUE(r.logged("[CORRECTION] RTBL 20 (41, " + offset + ") -> (22, " + offset + ")"));
             RecordingTableElement last;
             ASSERT_TRUE(StorageUtility(r.storage).readLastElement(PageType::RecordingTable, last));
             EXPECT_EQ(last.position(), entry);
             EXPECT_TRUE(StorageValidator(r.storage).isValid());
             r.expectFramesReadable(20);
         }});
    rows.push_back({"first page's predecessor still links to it",
                    [] {
                        Scene scene = recorded();
                        scene.addItems("EVNT", 64, {45, 46, 47}, 2);
                        auto entry = *scene.builder.track("EVNT");
                        // The track entry already starts at page 46, with that page's own checksum
                        // so that the two agree, while 46 still names 45 as its predecessor. It is
                        // the state of a first page being removed after the superblock was updated
                        // and before the chain was. The repair has to finish the job: clear the
                        // link and free 45.
                        entry.firstPage = 46;
                        entry.firstChecksum = scene.builder.header(46).checksum;
                        scene.builder.putTrack(entry);
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[EVNT] 46 Prev. Set [Null]"));
                        EXPECT_TRUE(r.isFree(45));
                        EXPECT_EQ(r.entry(PageType::Event).firstPage(), 46u);
                    }});
    rows.push_back({"first page's successor already cut loose",
                    [] {
                        Scene scene = recorded();
                        scene.addItems("EVNT", 64, {45, 46, 47}, 2);
                        // The opposite order of the row above: page 46 has already dropped its
                        // link back while the track entry still starts at 45. The outcome must be
                        // the same, with the track starting at 46 and page 45 free.
                        scene.builder.editHeader(46, [](strgimage::PageHeader& h) {
                            h.previous = 0;
                            h.previousChecksum = 0;
                        });
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("EVNT Type First Recovery"));
                        EXPECT_EQ(r.entry(PageType::Event).firstPage(), 46u);
                        EXPECT_TRUE(r.isFree(45));
                    }});
    rows.push_back({"timeline first page's successor unreadable",
                    [] {
                        Scene scene = recorded();
                        // Page 21 held entries 8 to 14, between the two ends of the chain that the
                        // track entry names.
                        scene.builder.zeroPage(kTimelinePages[1]);
                        return finished(std::move(scene));
                    },
                    // The look-only test reads the ends of each chain only.
                    true,
                    [](Repaired& r) {
                        // A page of zeros was never written: it costs its own entries, not the
                        // storage.
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[CORRECTION] page 21 was never written"));
                        EXPECT_TRUE(
                            r.logged("[CORRECTION] TIML pages 21 to 21 unreadable, cut out: 20 -> 22"));
                        EXPECT_EQ(r.entry(PageType::Timeline).firstPage(), kTimelinePages[0]);
                        EXPECT_EQ(r.entry(PageType::Timeline).lastPage(), kTimelinePages[2]);
                        EXPECT_TRUE(r.isFree(kTimelinePages[1]));
                        // The end of the timeline is on page 22, so the last ID stays 20 although
                        // entries 8 to 14 are gone. expectFramesReadable() would not do here, as
                        // it wants IDs without a gap.
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                    }});
    rows.push_back({"timeline chain broken mid-way",
                    [] {
                        Scene scene = recorded();
                        // Spoils one link checksum between two sound ends. The open leaves it as
                        // it is, so the image is not put to the inspection afterwards.
                        scene.builder.breakLink(kTimelinePages[1], ImageBuilder::Link::NextChecksum);
                        return finished(std::move(scene));
                    },
                    true,
                    [](Repaired& r) {
                        // Only the ends of a chain are checked at open.
                        ASSERT_TRUE(r.opened);
                        EXPECT_FALSE(r.loggedContaining("Correction"));
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                    },
                    {},
                    false,
                    false});
    // Journals of three entries that take free pages 60-62: none, one, all applied.
    const auto journal = [](std::vector<std::uint32_t> pages) {
        // The scene is returned without its free ring because the rows differ in just that: pages
        // 60 to 62 left alone go into the ring and their entries count as not applied, while a
        // page given a header first stays out of it and its entry counts as applied.
        Scene scene = recorded();
        std::vector<strgimage::JournalEntry> entries;
        for (std::uint32_t page : pages) {
            strgimage::JournalEntry entry;
            entry.type = strgimage::journal::kExtractFreePage;
            entry.pages = {page, 0, 0};
            entries.push_back(entry);
        }
        scene.builder.writeJournal(kJournalPage, entries);
        return scene;
    };
    rows.push_back({"journal of three entries, none applied",
                    [journal] {
                        return finished(journal({60, 61, 62}));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[JOURNAL] All transaction failed. Just cleanup journal."));
                        for (std::uint32_t page : {60u, 61u, 62u}) {
                            EXPECT_TRUE(r.isFree(page)) << page;
                        }
                        // The journal has to be settled before the first correction, since it
                        // decides which pages are free and the corrections free pages in their
                        // turn.
                        EXPECT_LT(r.indexOf("[JOURNAL]"), r.indexOf("[CORRECTION]"));
                    }});
    rows.push_back({"journal of three entries, all applied",
                    [journal] {
                        // The pages left the ring: the commit reached every apply.
                        Scene scene = journal({60, 61, 62});
                        for (std::uint32_t page : {60u, 61u, 62u}) {
                            scene.builder.writeHeader(page, scene.builder.newHeader("NULL", 0));
                        }
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.loggedContaining("(commited)"));
                        for (std::uint32_t page : {60u, 61u, 62u}) {
                            EXPECT_FALSE(r.isFree(page)) << page;
                        }
                    },
                    {},
                    false,
                    false});
    rows.push_back({"journal of three entries, one applied",
                    [journal] {
                        Scene scene = journal({60, 61, 62});
                        // Page 60 alone is out of the ring, so one entry is applied and two are
                        // not. The applied one must be undone, which puts 60 back among the free
                        // pages.
                        scene.builder.writeHeader(60, scene.builder.newHeader("NULL", 0));
                        return finished(std::move(scene));
                    },
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("ROLLBACK: ExtractFreePage 60"));
                        EXPECT_TRUE(r.isFree(60));
                    },
                    {},
                    false,
                    false});
    // Superblocks no open may use.
    const auto superBlockDamage = [](std::function<void(ImageBuilder&)> damage) {
        // The damage goes in last, on a finished image, so that a row differs from a sound storage
        // in one superblock field and building the tracks is not disturbed by it.
        return [damage] {
            Scene scene = finished(recorded());
            damage(scene.builder);
            return scene;
        };
    };
    const auto refused = [](Repaired& r) { EXPECT_FALSE(r.opened); };
    // Writes raw bytes over a superblock field. The byte order is fixed to little-endian because
    // the scenes damaged this way use the default options.
    const auto patch32 = [](std::size_t at, std::uint32_t value) {
        return [at, value](ImageBuilder& b) {
            std::vector<std::uint8_t> bytes(4, 0);
            strgimage::put32(bytes, 0, value, Order::Little);
            b.patchSuperBlock(at, bytes);
        };
    };
    for (const auto& [name, damage] : std::vector<std::pair<std::string, std::function<void(ImageBuilder&)>>>{
             {"bad magic", [](ImageBuilder& b) { b.superBlock().magic[0] = 'X'; }},
             {"version 5", [](ImageBuilder& b) { b.superBlock().version = 5; }},
             {"page size 0", patch32(52, 0)},
             {"page size 6000", patch32(52, 6000)},
             {"pages past the region", patch32(56, 4 * kRepairPageCount)},
             {"track count above 74", [](ImageBuilder& b) { b.superBlock().areaA.count = 75; }},
         }) {
        RepairRow row{"superblock: " + name, superBlockDamage(damage), false, refused};
        // These opens must fail before the first write: a storage whose superblock cannot be used
        // is left byte for byte as it was found.
        row.repairWritesNothing = true;
        row.inspectAfter = false;
        rows.push_back(row);
    }
    for (const auto& [name, page] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"track entry naming page 0", 0}, {"track entry past the page count", kRepairPageCount + 1}}) {
        RepairRow row{"superblock: " + name, {}, false, refused};
        row.repairWritesNothing = true;
        row.build = [page] {
            Scene scene = recorded();
            scene.addItems("EVNT", 64, {45, 46}, 2);
            scene.finish();
            // Pages 0 and 65 lie on either side of the valid range 1 to 64. The entry is changed
            // after finish(), so pages 45 and 46 are sound and out of the free ring, and the entry
            // alone is wrong.
            auto entry = *scene.builder.track("EVNT");
            entry.lastPage = page;
            scene.builder.putTrack(entry);
            return scene;
        };
        row.inspectAfter = false;
        rows.push_back(row);
    }
    // Versions.
    rows.push_back({"version 2 naming its free-page list at byte 68",
                    [] {
                        SceneOptions options;
                        options.version = 2;
                        Scene scene = recorded(options);
                        // The order matters: finish() writes the ring first, and its track entry
                        // is taken out afterwards, which leaves page 1 named by freePageNumber
                        // alone. The journal's track entry goes as well.
                        scene.builder.removeTrack("JNAL");
                        scene.finish();
                        scene.builder.removeTrack("FREE");
                        scene.builder.superBlock().freePageNumber = 1;
                        return scene;
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_EQ(r.storage.superBlock().version(), 3u);
                        // The migrated storage reaches the same page 1, now through a track entry.
                        // The order check after it makes sure that the migration came before the
                        // first correction.
                        EXPECT_EQ(r.entry(PageType::FreePageList).firstPage(), 1u);
                        EXPECT_TRUE(r.logged("[MIGRATE] to ver.3"));
                        EXPECT_LT(r.indexOf("[MIGRATE]"), r.indexOf("[CORRECTION]"));
                        r.expectFramesReadable(20);
                    },
                    {},
                    false,
                    false});
    rows.push_back({"version 1",
                    [] {
                        SceneOptions options;
                        options.version = 1;
                        Scene scene = recorded(options);
                        scene.builder.removeTrack("JNAL");
                        return finished(std::move(scene));
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        // Version 2 in the row above is raised to 3, but version 1 is opened and
                        // corrected as version 1.
                        EXPECT_EQ(r.storage.superBlock().version(), 1u);
                        EXPECT_FALSE(r.loggedContaining("[MIGRATE]"));
                    },
                    {},
                    false,
                    false});
    // Storages without a recording.
    rows.push_back({"no media or pre-event item, with a register of failed pages",
                    [] {
                        SceneOptions options;
                        options.media = false;
                        Scene scene = recorded(options);
                        scene.addItems("EVNT", 64, {45, 46}, 2);
                        scene.addItems("RTBL", 64, {47}, 2);
                        strgimage::ChainSpec bad;
                        bad.type = std::string(strgimage::pagetype::kBad);
                        bad.itemSize = 4;
                        bad.pages = {{50, 1, 1}};
                        scene.builder.addChain(bad);
                        return finished(std::move(scene));
                    },
                    // A recording table without a timeline names no timeline entry.
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        // With no frame on either frame track the event and table items have
                        // nothing to refer to, so both tracks go and pages 45 to 47 become free.
                        // What describes the medium itself stays: the register of failed pages
                        // keeps page 50 out of use, and the journal and the free list remain.
                        EXPECT_TRUE(r.logged("[CORRECTION] delete track: EVNT"));
                        EXPECT_TRUE(r.logged("[CORRECTION] empty"));
                        EXPECT_FALSE(r.hasTrack(PageType::Event));
                        EXPECT_FALSE(r.hasTrack(PageType::RecordingTable));
                        for (std::uint32_t page : {45u, 46u, 47u}) {
                            EXPECT_TRUE(r.isFree(page)) << page;
                        }
                        EXPECT_TRUE(r.hasTrack(PageType::Bad));
                        EXPECT_FALSE(r.isFree(50));
                        EXPECT_EQ(r.storage.currentTimelineId(), r.storage.superBlock().firstTimelineId());
                        EXPECT_TRUE(r.hasTrack(PageType::Journal));
                        EXPECT_TRUE(r.hasTrack(PageType::FreePageList));
                    }});
    rows.push_back({"text-in lines only",
                    [] {
                        SceneOptions options;
                        options.media = false;
                        Scene scene = recorded(options);
                        // Text lines alone keep a storage from counting as empty, so the clean-up
                        // of the row above must not run here.
                        scene.addItems("TEXT", 128, {40, 41}, 1);
                        return finished(std::move(scene));
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_FALSE(r.logged("[CORRECTION] empty"));
                        EXPECT_EQ(r.entry(PageType::TextIn).lastPage(), 41u);
                        EXPECT_FALSE(r.isFree(40));
                    }});
    // Pre-event rows: frames 1-5 on pre-event pages 35-36, media frames 6-20.
    // unlinked: an entry left naming no record (0: none), as a cut of the timeline page before
    // leaves one that continued a group.
    const auto preEventScene = [](bool pointElsewhere, bool preEventItems, std::uint64_t unlinked = 0) {
        // Does by hand what recorded() does, as the frames are split over two tracks. The timeline
        // is one page with entries 1 to 5 and there is no recording table, so media frames 6 to 20
        // start out with no entry.
        Scene scene(SceneOptions{});
        scene.builder.writeJournal(kJournalPage, {});
        std::vector<strgimage::MediaItem> preFrames;
        std::vector<std::uint32_t> preLengths;
        const std::uint32_t count = preEventItems ? 5 : 0;
        for (std::uint32_t id = 1; id <= count; ++id) {
            preFrames.push_back({.id = id, .dataLength = kFrameLength});
            preLengths.push_back(kFrameLength);
        }
        std::map<std::uint64_t, PagePosition> preAt;
        const std::vector<std::uint32_t> prePages = {35, 36};
        scene.layOut(prePages, preLengths, 1, preAt);
        if (preEventItems) {
            scene.builder.addMediaChain(prePages, preFrames, "PEVT");
        } else {
            // A single page without items: the pre-event track exists but holds no frame.
            scene.addItems("PEVT", 64, {35}, 1, 0);
        }
        std::vector<strgimage::MediaItem> frames;
        std::vector<std::uint32_t> lengths;
        for (std::uint32_t id = 6; id <= 20; ++id) {
            frames.push_back({.id = id, .dataLength = kFrameLength});
            lengths.push_back(kFrameLength);
        }
        scene.builder.addMediaChain(std::vector<std::uint32_t>(kMediaPages.begin(), kMediaPages.end()),
                                    frames);
        scene.layOut(kMediaPages, lengths, 6, scene.frameAt);
        strgimage::ChainSpec timeline;
        timeline.type = "TIML";
        timeline.itemSize = kEntrySize;
        timeline.pages = {{kTimelinePages[0], 5, 1}};
        timeline.writeItem = [=](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
            strgimage::put32(item, 8, 1, order);
            strgimage::put64(item, 24, id, order);
            // The cases are tested in this order. The unlinked entry gets a null position, and the
            // default 0 matches no entry since IDs start at 1. Entry 5 can be sent to page 10,
            // offset 128, where media frame 6 lies. Without pre-event items preAt is empty, so
            // preAt.at() must not be reached; the entries then name the first item position of
            // page 35, which holds none.
            const PagePosition at = id == unlinked              ? PagePosition{}
                                    : pointElsewhere && id == 5 ? PagePosition{kMediaPages[0], 128}
                                    : preEventItems             ? preAt.at(id)
                                                                : PagePosition{35, 128};
            strgimage::put32(item, 32, at.page, order);
            strgimage::put32(item, 36, at.offset, order);
        };
        scene.builder.addChain(timeline);
        return finished(std::move(scene));
    };
    rows.push_back({"one-page timeline of pre-event frames only",
                    [preEventScene] { return preEventScene(false, true); },
                    // The media after the timeline's end is what a look shows as the repair
                    // indexes it.
                    false,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        // The timeline ends at 5 just before the media begins at 6, so no entry
                        // names a media frame. That is the case in which the timeline is cut
                        // against the pre-event track.
                        EXPECT_TRUE(r.logged("[CORRECTION] te.lastItemID : 5, media.firstItemID : 6"));
                        EXPECT_TRUE(r.logged("[CORRECTION] truncate start timeline, PreEvent"));
                        EXPECT_TRUE(r.logged("[CORRECTION] truncate end Timeline, PreEvent"));
                        EXPECT_TRUE(r.hasTrack(PageType::PreEvent));
                        // The media frames after the pre-event ones are indexed by the recovery step.
                        EXPECT_TRUE(r.loggedContaining("[RECOVERY] timeline 15 items recovered"));
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                    },
                    {},
                    false,
                    false});
    rows.push_back({"one-page timeline of pre-event frames with an unlinked entry",
                    [preEventScene] { return preEventScene(false, true, 3); },
                    // The media after the timeline's end is what a look shows as the repair
                    // indexes it.
                    false,
                    [](Repaired& r) {
                        // The entry names nothing a later open could find on another track: it
                        // is passed over, as playback passes it over.
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[CORRECTION] truncate end Timeline, PreEvent"));
                        EXPECT_TRUE(r.hasTrack(PageType::PreEvent));
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                    },
                    {},
                    false,
                    false});
    rows.push_back({"one-page pre-event timeline with an entry naming a media page",
                    [preEventScene] { return preEventScene(true, true); },
                    false,
                    [](Repaired& r) {
                        // An entry that leads to another track is not passed over like the
                        // unlinked one: the correction throws and the open is refused. The log is
                        // still there to read, because the trace does not depend on the storage
                        // being open.
                        EXPECT_FALSE(r.opened);
                        EXPECT_TRUE(r.logged("[CORRECTION] Correction Exception"));
                        EXPECT_TRUE(r.loggedContaining("page.type() == PageType::PreEvent"));
                        EXPECT_TRUE(r.loggedContaining(":195"));
                    },
                    {},
                    false,
                    false});
    rows.push_back({"one-page pre-event timeline without pre-event items",
                    [preEventScene] { return preEventScene(false, false); },
                    false,
                    [](Repaired& r) {
                        // A pre-event track of one empty page has no real last page: it goes
                        // before the cuts, and the pre-event-only case no longer applies.
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("PEVT Track delete"));
                        EXPECT_FALSE(r.hasTrack(PageType::PreEvent));
                        EXPECT_FALSE(r.loggedContaining("truncate start timeline"));
                        EXPECT_EQ(r.lastId(PageType::Media), 20u);
                    },
                    {},
                    false,
                    false});
    rows.push_back({"pre-event items and an empty timeline",
                    [] {
                        Scene scene(SceneOptions{});
                        scene.builder.writeJournal(kJournalPage, {});
                        std::vector<strgimage::MediaItem> frames;
                        for (std::uint32_t id = 1; id <= 3; ++id) {
                            frames.push_back({.id = id, .dataLength = kFrameLength});
                        }
                        scene.builder.addMediaChain(std::vector<std::uint32_t>{35}, frames, "PEVT");
                        // A timeline page with no entries leaves pre-event frames 1 to 3 with
                        // nothing that names them. The repair drops their track and frees page 35,
                        // although a look takes the storage as valid.
                        scene.addItems("TIML", kEntrySize, {kTimelinePages[0]}, 1, 0);
                        return finished(std::move(scene));
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[CORRECTION] delete pre-event track"));
                        EXPECT_FALSE(r.hasTrack(PageType::PreEvent));
                        EXPECT_TRUE(r.isFree(35));
                    }});
    rows.push_back({"archive with recording sections at offset 80",
                    [] {
                        SceneOptions options;
                        options.section = 3;
                        Scene scene = recorded(options);
                        // A section ID of 3 in the headers of the media and timeline pages must
                        // not disturb the corrections: the result is the same 20 frames as in the
                        // intact row.
                        scene.builder.superBlock().recorderType = strgimage::code("ARCH");
                        return finished(std::move(scene));
                    },
                    true,
                    [](Repaired& r) {
                        ASSERT_TRUE(r.opened);
                        EXPECT_TRUE(r.logged("[CORRECTION] truncate after 20"));
                        EXPECT_FALSE(r.loggedContaining("Item Count"));
                        EXPECT_EQ(r.lastId(PageType::Timeline), 20u);
                        r.expectFramesReadable(20);
                    }});
    return rows;
}

class RepairTableTest : public ::testing::TestWithParam<RepairRow> {};

// The repairing open runs first, on a stack where MemoryIo holds the image, FaultIo fails the
// chosen reads and RecordingIo on top notes the writes. The two looks then start from the same
// untouched bytes with faults of their own, and opened from the first step decides what they
// should answer. The log and the image left by the repair are examined last.
TEST_P(RepairTableTest, LookingOpensAnswerTheVerdictAndTheRepairingOneMends) {
    const RepairRow& row = GetParam();
    Scene scene = row.build();
    const std::vector<std::uint8_t> bytes = scene.builder.diskBytes();
    strgio::MemoryIo memory(bytes);
    strgio::FaultIo faults(memory);
    failReads(faults, scene.builder, row);
    strgio::RecordingIo recording(faults);
    // Set up before the storage so that it catches the lines of the open from the first one on. It
    // is still needed after the storage is gone, when its lines are compared with the LOG track.
    TraceLines trace;
    bool opened = false;
    {
        DiskStorage storage("disk", openerFor(recording));
        try {
            // A foundation exception counts as a refused open. Any other exception leaves the test
            // and fails it.
            opened = storage.open("disk", StorageAccess::Writable, 2);
        } catch (const foundation::Exception&) {
            opened = false;
        }
        Repaired repaired(scene, storage, trace, opened);
        row.expect(repaired);
        if (::testing::Test::HasFailure()) {
            for (const std::string& line : repaired.log()) {
                std::printf("log: %s\n", line.c_str());
            }
        }
        // Closed before memory.image() is examined below, so that the image includes what closing
        // writes.
        storage.close(false);
    }
    // Looking writes nothing. A storage the check passes opens as it is; one it refuses is
    // repaired in memory only: the read-only open then opens exactly when the repairing open
    // did, and the open holding a write handle is refused, as needing the repair when the
    // repair opens it, else as corrupted.
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look == 0 ? "read-only" : "mode 0");
        strgio::MemoryIo lookedAt(bytes);
        strgio::FaultIo lookFaults(lookedAt);
        failReads(lookFaults, scene.builder, row);
        strgio::RecordingIo lookRecording(lookFaults);
        TraceLines lookTrace;
        DiskStorage storage("disk", openerFor(lookRecording));
        bool looked = false;
        bool threw = false;
        try {
            // The read-only open asks for mode 2 and gets its repair in memory alone; the writable
            // one holds a handle that could write but asks for no repair.
            looked = look == 0 ? storage.open("disk", StorageAccess::ReadOnly, 2)
                               : storage.open("disk", StorageAccess::Writable, 0);
        } catch (const foundation::Exception&) {
            threw = true;
        }
        const bool needsRepair = storage.needsRepair();
        storage.close(false);
        // Two separate proofs: the log shows that no write was issued, even one of identical
        // bytes, and the comparison shows that the image is unchanged.
        EXPECT_TRUE(lookRecording.log().empty());
        EXPECT_TRUE(lookedAt.image() == bytes);
        EXPECT_FALSE(lookTrace.hasLogStarting("[MIGRATE]"));
        if (row.validLooking) {
            EXPECT_TRUE(looked);
            EXPECT_FALSE(needsRepair);
            EXPECT_FALSE(lookTrace.hasLogStarting("[CORRECTION]"));
        } else if (threw) {
            // A track's load failed with an exception no repair answers: it leaves the open
            // before any repair could run.
            EXPECT_FALSE(needsRepair);
        } else if (look == 0) {
            EXPECT_EQ(looked, opened);
            EXPECT_EQ(needsRepair, opened);
        } else {
            EXPECT_FALSE(looked);
            EXPECT_EQ(needsRepair, opened);
            EXPECT_EQ(lookTrace.hasLogStarting("[OPEN FAIL] needs repair"), opened);
        }
    }
    // The repair's trail is in the storage's own log as well as in the trace (the newest lines:
    // the ring of one page keeps only so many).
    if (opened && row.inspectAfter) {
        const std::vector<std::string> kept = logTrackLines(memory.image());
        std::vector<std::string> repairLines;
        for (const std::string& line : trace.storageLog()) {
            if (line.starts_with("[CORRECTION]")) {
                repairLines.push_back(line);
            }
        }
        EXPECT_TRUE(repairLines.empty() || !kept.empty());
        // With 14 correction lines the loop starts at 14 - 10 = 4; with three it takes them all.
        const std::size_t newest = std::min<std::size_t>(repairLines.size(), 10);
        for (std::size_t i = repairLines.size() - newest; i < repairLines.size(); ++i) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), repairLines[i]), kept.end()) << repairLines[i];
        }
    }
    if (row.repairWritesNothing) {
        EXPECT_TRUE(recording.log().empty());
    }
    if (row.inspectAfter) {
        // unaccounted shows a page the repair cut off without freeing it, and inTwoPlaces a page
        // it freed while a chain still held it. Either would pass unnoticed in an open that merely
        // reads the frames.
        const strgimage::Report report = strgimage::inspectBytes(memory.image(), "disk");
        EXPECT_EQ(report.verdict, strgimage::Verdict::Consistent) << strgimage::renderText(report);
        EXPECT_EQ(report.accounting.unaccounted, 0u) << strgimage::renderText(report);
        EXPECT_TRUE(report.accounting.inTwoPlaces.empty()) << strgimage::renderText(report);
    }
}

// gtest takes letters, digits and underscores in these names, so "intact (big-endian)" becomes
// "intact__big_endian_".
INSTANTIATE_TEST_SUITE_P(Rows, RepairTableTest, ::testing::ValuesIn(repairRows()),
                         [](const ::testing::TestParamInfo<RepairRow>& row) {
                             std::string name;
                             for (char c : row.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A second repairing open finds nothing to mend: it changes no byte outside the storage log's
// page and the superblock's first block (the open's clock).
TEST(RepairModesTest, ASecondRepairChangesOnlyTheLogAndTheSuperblockClock) {
    for (const RepairRow& row : repairRows()) {
        // Rows whose image is not consistent after the repair are left out, and so are those that
        // need failing reads, as no FaultIo is in place here.
        if (!row.inspectAfter || row.failingReads.size() > 0) {
            continue;
        }
        SCOPED_TRACE(row.name);
        Scene scene = row.build();
        strgio::MemoryIo memory(scene.builder.diskBytes());
        std::uint32_t logPage = 0;
        {
            DiskStorage storage("disk", openerFor(memory));
            bool opened = false;
            try {
                opened = storage.open("disk", StorageAccess::Writable, 2);
            } catch (const foundation::Exception&) {
                opened = false;
            }
            storage.close(false);
            if (!opened) {
                continue;
            }
        }
        // Taken after the first storage is closed, so what its closing wrote is not charged to the
        // second open.
        const std::vector<std::uint8_t> once = memory.image();
        {
            DiskStorage storage("disk", openerFor(memory));
            if (!storage.open("disk", StorageAccess::Writable, 2)) {
                continue;
            }
            TrackListItem entry;
            if (storage.superBlock().findTrack(PageType::Log, entry)) {
                logPage = entry.lastPage();
            }
            storage.close(false);
        }
        const std::vector<std::uint8_t> twice = memory.image();
        ASSERT_EQ(once.size(), twice.size());
        const std::uint64_t region = scene.builder.diskLayout().regionOffset();
        // The log page is looked up in the second open. If there is no LOG track logPage stays 0
        // and no page is exempted.
        const std::uint64_t logFrom = logPage != 0 ? region + scene.builder.pageOffset(logPage) : 0;
        // Stops at the first changed byte of a row: a rewritten page would otherwise add thousands
        // of failures.
        for (std::uint64_t at = 0; at < once.size(); ++at) {
            const bool clock = at >= region && at < region + 512;
            const bool log = logPage != 0 && at >= logFrom && at < logFrom + kRepairPageSize;
            if (!clock && !log && once[at] != twice[at]) {
                ADD_FAILURE() << "byte " << at << " changed (page " << (at - region) / kRepairPageSize << ")";
                break;
            }
        }
    }
}

// Modes 1 and 2 run the same repair; only mode 2 indexes frames the timeline missed.
TEST(RepairModesTest, OnlyModeTwoRecoversFramesBehindTheTimeline) {
    SceneOptions options;
    // Fourteen entries fill timeline pages 20 and 21, while frames 15 to 20 lie on the media pages
    // with no entry. Mode 1 leaves them so and the last ID at 14; mode 2 adds the six missing
    // entries.
    options.indexed = 14;
    Scene scene = recorded(options);
    scene.finish();
    const std::vector<std::uint8_t> bytes = scene.builder.diskBytes();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Both modes start from the original bytes, so mode 2 does not work on what mode 1 has
        // already repaired.
        strgio::MemoryIo memory(bytes);
        TraceLines trace;
        DiskStorage storage("disk", openerFor(memory));
        ASSERT_TRUE(storage.open("disk", StorageAccess::Writable, mode));
        Repaired repaired(scene, storage, trace, true);
        EXPECT_TRUE(repaired.logged("[CORRECTION] truncate after 14"));
        EXPECT_EQ(trace.hasLogStarting("[RECOVERY]"), mode == 2);
        EXPECT_EQ(repaired.lastId(PageType::Timeline), mode == 2 ? 20u : 14u);
        repaired.expectFramesReadable(mode == 2 ? 20 : 14);
        storage.close(false);
    }
}

// After a failed check, the storage log of the open that made it: which correction did what.
void printLogOnFailure(const TraceLines& trace) {
    // HasFailure() stays set for the rest of the test, so after a failure in an early step the
    // logs of the later steps are printed too.
    if (::testing::Test::HasFailure()) {
        for (const std::string& line : trace.storageLog()) {
            std::printf("log: %s\n", line.c_str());
        }
    }
}

// A container cut short halfway through the pre-event track's last page, the highest page in
// use: the page keeps its header while its tail reads as zeros. Pre-event frames 1-12 lie on
// pages 40 and 41 (8 runs on into 41, whose own frames 9-12 start at 576 and take 1064 bytes
// each), media frames 13-32 on 10-13, and the timeline indexes all 32.
Scene cutPreEventScene() {
    // This scene has no journal, and finish() is not called for it, so it carries no free ring
    // from the builder either.
    Scene scene(SceneOptions{});
    const std::vector<std::uint32_t> prePages = {40, 41};
    std::vector<strgimage::MediaItem> preFrames;
    for (std::uint64_t id = 1; id <= 12; ++id) {
        preFrames.push_back({.id = id, .dataLength = kFrameLength});
    }
    std::map<std::uint64_t, PagePosition> at;
    scene.layOut(prePages, std::vector<std::uint32_t>(preFrames.size(), kFrameLength), 1, at);
    scene.builder.addMediaChain(prePages, preFrames, "PEVT");
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 13; id <= 32; ++id) {
        frames.push_back({.id = id, .dataLength = kFrameLength});
    }
    scene.builder.addMediaChain(kMediaPages, frames);
    // Adds to the map that holds the pre-event positions, so that one map gives the place of
    // frames 1 to 32 whichever track they are on. The page counts below, 7 + 7 + 7 + 7 + 4, make
    // the matching 32 entries.
    scene.layOut(kMediaPages, std::vector<std::uint32_t>(frames.size(), kFrameLength), 13, at);
    scene.indexFrames({{20, 7, 1}, {21, 7, 0}, {22, 7, 0}, {23, 7, 0}, {24, 4, 0}}, at);
    return scene;
}

// The IDs of the frames the timeline names that read back as theirs, header and the payload bytes
// their own page holds; a named record that does not is counted apart.
std::vector<std::uint64_t> playableFrames(Storage& storage, std::uint32_t& unreadable) {
    std::vector<std::uint64_t> ids;
    unreadable = 0;
    TrackIterator walk(storage, PageType::Timeline);
    TimelineElement entry;
    for (walk.toFirst(); walk.isValid(); walk.next()) {
        walk.read(entry);
        const PagePosition named = entry.mediaPosition();
        // A null position is what the repair leaves in the entry of a lost frame: it is neither
        // played nor counted as unreadable.
        if (named.isNull()) {
            continue;
        }
        Page page(storage.superBlock(), storage.pageCache());
        page.load(named.page, true);
        MediaElement frame;
        page.checkItemSpan(named.offset, kMediaHeader);
        frame.readAt(page.buffer(), named.offset);
        // The ID is checked first and whole is part of the loop condition, so a wrong frame is not
        // compared at all and a spoiled one just up to its first difference. Payload on the
        // following page is not looked at.
        bool whole = frame.id() == entry.id();
        const std::uint32_t here =
            std::min<std::uint32_t>(frame.dataLength(), kRepairPageSize - named.offset - kMediaHeader);
        for (std::uint32_t i = 0; whole && i < here; i += 97) {
            whole = page.buffer().data()[named.offset + kMediaHeader + i] ==
                    strgimage::payloadByte(entry.id(), i);
        }
        if (whole) {
            ids.push_back(entry.id());
        } else {
            ++unreadable;
        }
    }
    return ids;
}

struct CutPreEventRow {
    const char* name;
    std::uint32_t cutInPage;  // bytes of page 41 the copy still holds
    std::uint64_t lastWhole;  // the last pre-event frame it holds whole
    std::uint32_t lastPage;   // the pre-event track's last page after the cut
};

void PrintTo(const CutPreEventRow& row, std::ostream* out) {
    *out << row.name;
}

class RepairCutShortTest : public ::testing::TestWithParam<CutPreEventRow> {};

// The look-only open plays every frame the page holds whole and writes nothing; the repair keeps
// the same frames, unlinks the entries of those past the end, and leaves a storage a later look
// takes as it is.
TEST_P(RepairCutShortTest, APreEventPageCutShortKeepsItsWholeFrames) {
    const CutPreEventRow& row = GetParam();
    const Scene scene = cutPreEventScene();
    // bytes() is the container alone, without the disk layout that diskBytes() has around it, so
    // pageOffset() is directly the offset in the file.
    std::vector<std::uint8_t> bytes = scene.builder.bytes();
    // Frames 9, 10, 11 and 12 end on page 41 at 1640, 2704, 3768 and 4832. A cut at 4096 therefore
    // keeps 11 as the last whole frame and one at 1700 keeps 9. At 1000 no frame that starts on
    // the page is whole, and the page itself has to go.
    bytes.resize(scene.builder.pageOffset(41) + row.cutInPage);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t id = 1; id <= 32; ++id) {
        // Media frames 13 to 32 lie on pages before the cut and must not be affected. For the cut
        // at 4096 the list is 1-11 and 13-32, with just 12 missing.
        if (id <= row.lastWhole || id >= 13) {
            expected.push_back(id);
        }
    }
    // Used on the look, on the repaired storage and on the look after it, which must give the same
    // frames. An ASSERT_ in here leaves the lambda, so the step still goes on to close its
    // storage.
    const auto expectPlays = [&](Storage& storage) {
        TrackListItem preEvent;
        ASSERT_TRUE(storage.superBlock().findTrack(PageType::PreEvent, preEvent));
        EXPECT_EQ(preEvent.lastPage(), row.lastPage);
        StorageUtility utility(storage);
        MediaElement last;
        ASSERT_TRUE(utility.readLastElement(PageType::PreEvent, last));
        EXPECT_EQ(last.id(), row.lastWhole);
        std::uint32_t unreadable = 0;
        EXPECT_EQ(playableFrames(storage, unreadable), expected);
        EXPECT_EQ(unreadable, 0u);
        // A page out of the frame tracks' chains is handed out again: an entry naming one would
        // play another track's bytes.
        std::set<std::uint32_t> chained;
        for (const PageType& type : {PageType::PreEvent, PageType::Media}) {
            TrackListItem track;
            ASSERT_TRUE(storage.superBlock().findTrack(type, track));
            Page page(storage.superBlock(), storage.pageCache());
            // Follows the links from the first page and ends at the track's last page, whatever
            // that page links to. insert() refuses a page seen before, so a chain that runs in a
            // circle cannot hang the test.
            for (std::uint32_t number = track.firstPage(); number != 0 && chained.insert(number).second;) {
                page.release();
                page.loadHeader(number, true);
                number = number == track.lastPage() ? 0 : page.next();
            }
        }
        TrackIterator walk(storage, PageType::Timeline);
        TimelineElement entry;
        for (walk.toFirst(); walk.isValid(); walk.next()) {
            walk.read(entry);
            const PagePosition named = entry.mediaPosition();
            EXPECT_TRUE(named.isNull() || chained.contains(named.page))
                << "entry " << entry.id() << " names page " << named.page << ", in no frame chain";
        }
    };
    {
        SCOPED_TRACE("look");
        strgio::MemoryIo lookedAt(bytes);
        strgio::RecordingIo recording(lookedAt);
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(recording));
        // The repair is worked out in memory, so the open succeeds with the cut frames already
        // left out, while needsRepair() reports that the image itself is still damaged.
        const bool looked = storage.open("cut.strg", StorageAccess::ReadOnly, 2);
        EXPECT_TRUE(looked);
        EXPECT_TRUE(storage.needsRepair());
        if (looked) {
            expectPlays(storage);
        }
        printLogOnFailure(trace);
        storage.close(false);
        EXPECT_TRUE(recording.log().empty());
        EXPECT_TRUE(lookedAt.image() == bytes);
    }
    strgio::MemoryIo memory(bytes);
    {
        SCOPED_TRACE("repair");
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(memory));
        const bool repaired = storage.open("cut.strg", StorageAccess::Writable, 2);
        EXPECT_TRUE(repaired);
        // In the row cut at 1000 page 41 is gone and the new end is found on page 40, where frame
        // 8 no longer counts because its tail lay on 41.
        EXPECT_TRUE(trace.hasLogStarting(row.lastPage == 41 ? "[CORRECTION] PEVT page 41 holds"
                                                            : "[CORRECTION] PEVT page 40 holds"));
        // The entry of the first frame given up is logged under the track it named.
        EXPECT_TRUE(trace.hasLogStarting("[CORRECTION] TIML entry " + std::to_string(row.lastWhole + 1) +
                                         " named PEVT page " + std::to_string(row.lastPage)));
        if (repaired) {
            expectPlays(storage);
        }
        printLogOnFailure(trace);
        storage.close(true);
    }
    {
        SCOPED_TRACE("look after the repair");
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(memory));
        // Mode 0 asks for no repair, so an open that succeeds without needing one shows that the
        // first writable open has settled everything on the image itself.
        const bool looked = storage.open("cut.strg", StorageAccess::ReadOnly, 0);
        EXPECT_TRUE(looked);
        EXPECT_FALSE(storage.needsRepair());
        if (looked) {
            expectPlays(storage);
        }
        printLogOnFailure(trace);
        storage.close(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, RepairCutShortTest,
                         ::testing::Values(CutPreEventRow{"InItsLastFrame", 4096, 11, 41},
                                           CutPreEventRow{"InItsSecondFrame", 1700, 9, 41},
                                           // Frame 8 runs on from page 40 into the first 576
                                           // bytes of 41: with 41 gone it is no longer whole.
                                           CutPreEventRow{"InItsFirstFrame", 1000, 7, 40}),
                         [](const ::testing::TestParamInfo<CutPreEventRow>& row) {
                             return std::string(row.param.name);
                         });

// A frame chain need not run in file order: the pre-event track takes the page it dropped last
// before a new one, and a track past an overwrite takes the pages it freed. Here the chain under
// test runs A -> 42 -> B, its last page inside a copy that ends before the middle one. Pre-event
// frames 1-20, media frames 21-40, the timeline indexing all 40; on the chain under test the
// eighth frame runs on from A into 42 (the next seven start there at 576) and the sixteenth from
// 42 into B (the last four start there at 1024).
constexpr std::uint32_t kMiddlePage = 42;

struct MissingMiddleRow {
    const char* name;
    const char* track;           // the chain out of file order
    std::uint32_t keptOfMiddle;  // bytes of page 42 the copy still holds
    bool zeroed;                 // page 42 was never written: zeros where it should be

    // The track under test gets the pages in the order A, 42, B; the other one gets three pages in
    // file order that do not include 42, so the damage stays on one track.
    bool preEvent() const { return std::string_view(track) == "PEVT"; }
    std::vector<std::uint32_t> prePages() const {
        return preEvent() ? std::vector<std::uint32_t>{40, kMiddlePage, 41}
                          : std::vector<std::uint32_t>{14, 15, 16};
    }
    std::vector<std::uint32_t> mediaPages() const {
        return preEvent() ? std::vector<std::uint32_t>{10, 11, 12}
                          : std::vector<std::uint32_t>{10, kMiddlePage, 11};
    }
    // In chain order: the first page, the missing one and the last. The test relies on places 0
    // and 2 being the pages that survive.
    std::vector<std::uint32_t> testedPages() const { return preEvent() ? prePages() : mediaPages(); }
    // Pre-event frames are 1 to 20 and media frames 21 to 40, whichever of the two tracks is under
    // test.
    std::uint64_t firstTestedId() const { return preEvent() ? 1 : 21; }
};

void PrintTo(const MissingMiddleRow& row, std::ostream* out) {
    *out << row.name;
}

Scene outOfOrderScene(const MissingMiddleRow& row) {
    Scene scene(SceneOptions{});
    std::map<std::uint64_t, PagePosition> at;
    const auto addFrames = [&](const std::vector<std::uint32_t>& pages, std::uint64_t firstId,
                               std::string_view type) {
        std::vector<strgimage::MediaItem> frames;
        for (std::uint64_t id = firstId; id < firstId + 20; ++id) {
            frames.push_back({.id = id, .dataLength = kFrameLength});
        }
        scene.layOut(pages, std::vector<std::uint32_t>(frames.size(), kFrameLength), firstId, at);
        scene.builder.addMediaChain(pages, frames, type);
    };
    addFrames(row.prePages(), 1, "PEVT");
    addFrames(row.mediaPages(), 21, "MDEA");
    // 5 * 7 + 5 = 40 entries on pages 20 to 25, clear of the frame pages 10 to 16 and 40 to 42.
    scene.indexFrames({{20, 7, 1}, {21, 7, 0}, {22, 7, 0}, {23, 7, 0}, {24, 7, 0}, {25, 5, 0}}, at);
    return scene;
}

class RepairMissingMiddlePageTest : public ::testing::TestWithParam<MissingMiddleRow> {};

// A middle page of a frame chain the copy does not hold costs that page's frames and the
// two that run on across its ends, nothing more: the page after it is kept, relinked past the
// hole. The look-only open never plays a frame of the missing page and writes nothing; a look
// after the repair takes the storage as it is and changes no byte.
TEST_P(RepairMissingMiddlePageTest, KeepsEveryFrameOnThePagesTheCopyHolds) {
    const MissingMiddleRow& row = GetParam();
    const Scene scene = outOfOrderScene(row);
    const std::vector<std::uint32_t> tested = row.testedPages();
    const PageType type(row.track);
    const std::string track(row.track);
    std::vector<std::uint8_t> bytes = scene.builder.bytes();
    const std::uint64_t middle = scene.builder.pageOffset(kMiddlePage);
    // Page 42 is the highest page the scene uses, so the cut takes nothing from another track.
    // Keeping 0 bytes ends the file just before it and 4000 ends it inside; a kept size of
    // kRepairPageSize holds the full page, which zeroed then blanks.
    bytes.resize(middle + row.keptOfMiddle);
    if (row.zeroed) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(middle), bytes.end(), std::uint8_t{0});
    }
    std::vector<std::uint64_t> whole;
    for (std::uint64_t id = 1; id <= 40; ++id) {
        // The place on the chain under test, counted from 0. Places 0 to 6 lie whole on the first
        // page and 16 to 19 on the last; 7 to 15 touch page 42, so nine frames are lost and 31
        // stay. With the media under test, IDs 1 to 20 wrap to huge values in the unsigned
        // subtraction and fall under >= 20, which is right for frames on the other track.
        const std::uint64_t onChain = id - row.firstTestedId();
        if (onChain >= 20 || onChain < 7 || onChain >= 16) {
            whole.push_back(id);
        }
    }
    // Goes beyond the list of playable frames: an entry of a lost frame may have a null position,
    // but may not go on naming page 42, which could be handed to another track.
    const auto namesNoMissingPage = [&](Storage& storage) {
        TrackIterator walk(storage, PageType::Timeline);
        TimelineElement entry;
        for (walk.toFirst(); walk.isValid(); walk.next()) {
            walk.read(entry);
            EXPECT_NE(entry.mediaPosition().page, kMiddlePage) << "entry " << entry.id();
        }
    };
    const auto expectPlays = [&](Storage& storage) {
        std::uint32_t unreadable = 0;
        EXPECT_EQ(playableFrames(storage, unreadable), whole);
        EXPECT_EQ(unreadable, 0u);
        namesNoMissingPage(storage);
        TrackListItem chain;
        ASSERT_TRUE(storage.superBlock().findTrack(type, chain));
        EXPECT_EQ(chain.firstPage(), tested[0]);
        EXPECT_EQ(chain.lastPage(), tested[2]);
        Page first(storage.superBlock(), storage.pageCache());
        first.loadHeader(tested[0], true);
        // The first page must link straight to the third. Right track ends alone would not show
        // this, as they are the same with and without the hole.
        EXPECT_EQ(first.next(), tested[2]);
    };
    {
        SCOPED_TRACE("look");
        strgio::MemoryIo lookedAt(bytes);
        strgio::RecordingIo recording(lookedAt);
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(recording));
        // Refusing would do; playing a frame of the missing page would not.
        if (storage.open("cut.strg", StorageAccess::ReadOnly, 2)) {
            EXPECT_TRUE(storage.needsRepair());
            expectPlays(storage);
            storage.close(false);
        }
        printLogOnFailure(trace);
        EXPECT_TRUE(recording.log().empty());
        EXPECT_TRUE(lookedAt.image() == bytes);
    }
    strgio::MemoryIo memory(bytes);
    {
        SCOPED_TRACE("repair");
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(memory));
        const bool repaired = storage.open("cut.strg", StorageAccess::Writable, 2);
        EXPECT_TRUE(repaired);
        // The hole is reported as a run of pages, here with 42 as both its first and its last.
        EXPECT_TRUE(trace.hasLogStarting("[CORRECTION] " + track + " pages 42 to 42"));
        EXPECT_TRUE(trace.hasLogStarting(std::string("[CORRECTION] page 42 ") +
                                         (row.zeroed              ? "was never written"
                                          : row.keptOfMiddle == 0 ? "lies past the end of the medium"
                                                                  : "ends past the end of the medium")));
        // The frame that ran on into the lost page is logged under the page it starts on.
        const std::uint64_t runsOn = row.firstTestedId() + 7;
        // For the pre-event chain these are entries 8 and 9: 8 begins on page 40 and ran on, 9 is
        // the first to begin on 42. For the media chain they are 28 and 29, on pages 10 and 42.
        EXPECT_TRUE(trace.hasLogStarting("[CORRECTION] TIML entry " + std::to_string(runsOn) + " named " +
                                         track + " page " + std::to_string(tested[0])));
        EXPECT_TRUE(trace.hasLogStarting("[CORRECTION] TIML entry " + std::to_string(runsOn + 1) + " named " +
                                         track + " page 42"));
        if (repaired) {
            expectPlays(storage);
            storage.close(true);
        }
        printLogOnFailure(trace);
    }
    // Taken after the repairing storage was closed, as the reference for the look that follows.
    const std::vector<std::uint8_t> repairedBytes = memory.image();
    {
        SCOPED_TRACE("look after the repair");
        TraceLines trace;
        FileStorage storage;
        storage.setHandleOpener(openerFor(memory));
        const bool looked = storage.open("cut.strg", StorageAccess::ReadOnly, 0);
        EXPECT_TRUE(looked);
        EXPECT_FALSE(storage.needsRepair());
        if (looked) {
            expectPlays(storage);
            storage.close(false);
        }
        printLogOnFailure(trace);
        EXPECT_TRUE(memory.image() == repairedBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, RepairMissingMiddlePageTest,
    ::testing::Values(MissingMiddleRow{"PreEventEndingBeforeIt", "PEVT", 0, false},
                      MissingMiddleRow{"PreEventEndingInsideIt", "PEVT", 4000, false},
                      MissingMiddleRow{"PreEventHoldingItUnwritten", "PEVT", kRepairPageSize, true},
                      MissingMiddleRow{"MediaEndingBeforeIt", "MDEA", 0, false},
                      MissingMiddleRow{"MediaHoldingItUnwritten", "MDEA", kRepairPageSize, true}),
    [](const ::testing::TestParamInfo<MissingMiddleRow>& row) { return std::string(row.param.name); });

// The look-only open walks a chain back from its last page over its last few pages only; a file
// that ends in a page never written shows a loss that may lie deeper, and then every chain is
// walked. Here the media chain runs 10 -> 42 -> 11 ... 19, nine pages past the hole, and the
// copy ends with page 42 held as zeros.
TEST(LookOnlyOpenTest, AFileEndingInAnUnwrittenPageNeedsRepairWhereverAChainMeetsIt) {
    Scene scene(SceneOptions{});
    std::vector<std::uint32_t> pages = {10, kMiddlePage};
    for (std::uint32_t page = 11; page <= 19; ++page) {
        pages.push_back(page);
    }
    // The hole has to lie deeper than the pages a look walks back by default, or the test would
    // pass without the full walk. Of the 11 pages, the first and the hole itself are taken off,
    // which leaves nine behind it.
    ASSERT_GT(pages.size() - 2, StorageValidator::kRecentPages);
    constexpr std::uint64_t kFrames = 80;
    std::map<std::uint64_t, PagePosition> at;
    scene.layOut(pages, std::vector<std::uint32_t>(kFrames, kFrameLength), 1, at);
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= kFrames; ++id) {
        frames.push_back({.id = id, .dataLength = kFrameLength});
    }
    scene.builder.addMediaChain(pages, frames);
    // The frames must really reach page 19. With fewer of them the chain would end sooner and
    // bring the hole within reach of the short walk.
    ASSERT_EQ(scene.builder.track("MDEA")->lastPage, 19u);
    // Seven entries name just the frames that lie whole on page 10, so the timeline leads to
    // nothing on the missing page and the loss has to be found through the media chain.
    scene.indexFrames({{21, 7, 1}}, at);
    std::vector<std::uint8_t> bytes = scene.builder.bytes();
    const std::uint64_t middle = scene.builder.pageOffset(kMiddlePage);
    bytes.resize(middle + kRepairPageSize);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(middle), bytes.end(), std::uint8_t{0});

    strgio::MemoryIo lookedAt(bytes);
    TraceLines trace;
    FileStorage storage;
    storage.setHandleOpener(openerFor(lookedAt));
    const bool opened = storage.open("cut.strg", StorageAccess::ReadOnly, 2);
    // Refusing the file and opening it with needsRepair() set both show the loss; what must not
    // happen is an open that presents it as sound.
    EXPECT_TRUE(!opened || storage.needsRepair());
    printLogOnFailure(trace);
    storage.close(false);
    EXPECT_TRUE(lookedAt.image() == bytes);
}

}  // namespace
}  // namespace storage::testing
