// The engine beside the engine-free tools: images the engine writes read the same in
// strginspect, and builder images read in the engine as the builder made them, intact or
// damaged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/TimelineElement.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/StorageFixture.h"
#include "tests/storage/TestStorage.h"
#include "tests/storage/tools/StrgImageSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/MemoryIo.h"

namespace storage {
namespace {

using storage::testing::EngineImage;
using storage::testing::TestStorage;

// The engine's view of a chain, one line: type, then page:checksum:first-last:count per page.
std::string engineChainLine(EngineImage& image, PageType type) {
    // Follows the links from the first page, so pages appear in chain order and not by number.
    // Meant for intact chains: a refusal by the utility leaves as an exception.
    TestStorage storage(image);
    StorageUtility utility(storage);
    Page page(image.superBlock(), image.cache());
    std::string line = type.text();
    utility.loadFirstPage(page, type, true);
    for (;;) {
        // The page is written out before its next link is tested, so a chain of one page still
        // gives one entry and the last page is not lost.
        line += " " + std::to_string(page.pageNumber()) + ":" + std::to_string(page.checksum()) + ":" +
                std::to_string(page.firstItemID()) + "-" + std::to_string(page.lastItemID()) + ":" +
                std::to_string(page.itemCount());
        if (page.next() == 0) {
            break;
        }
        utility.loadNextPage(page);
    }
    return line;
}

// The engine's view of the superblock, one line in the order the python side prints it.
std::string engineSuperBlockLine(SuperBlock& block) {
    // The fields must keep the order of the python print in inspectorView, since the two lines are
    // compared as whole strings. The recorder type is cut at its first NUL; without one, find
    // gives npos and substr keeps the whole text.
    return std::to_string(block.version()) + " " + block.repositoryId().text() + " " +
           block.storageId().text() + " " + std::to_string(block.pageSize()) + " " +
           std::to_string(block.pageCount()) + " " +
           (block.byteOrder() == foundation::kLittleEndian ? "little" : "big") + " " +
           std::to_string(block.dataOffset()) + " " + std::to_string(block.freePageNumber()) + " " +
           std::to_string(block.firstTimelineId()) + " " + std::to_string(block.timeStampBasis()) + " " +
           std::to_string(block.checksum()) + " " + std::to_string(block.flags()) + " " +
           block.recorderType().text().substr(0, block.recorderType().text().find('\0')) + " [" +
           block.description() + "]";
}

// strginspect --json over the image, run and read by python3: the verdict must be consistent;
// answers the tracks and the superblock in the engine's line forms.
std::string inspectorView(EngineImage& image) {
    // The inspector sees only bytes that have reached the image's memory, so a caller has to flush
    // the superblock before calling this.
    strgimage::testing::TempFolder folder;
    const std::string path = folder / "engine.strg";
    const auto bytes = image.memory().image();
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // The script asserts exit code 0 and the consistent verdict before it prints, so a refused
    // image gives no lines to compare. The four backslashes in the split reach python as two,
    // which it reads as one: it cuts at the printed characters backslash and zero, not at a NUL
    // byte.
    const std::string script =
        std::string(
            "import json, subprocess\n"
            "run = subprocess.run(['") +
        STRGINSPECT_PROGRAM + "', '--json', '" + path +
        "'], capture_output=True, text=True)\n"
        "d = json.loads(run.stdout)\n"
        "assert run.returncode == 0 and d['verdict'] == 'consistent', run.stdout\n"
        "for t in d['tracks']:\n"
        "    print(' '.join([t['type']] + ['%d:%d:%d-%d:%d' % (p['number'], p['checksum'], p['firstItemId'],"
        " p['lastItemId'], p['itemCount']) for p in t['pages']]))\n"
        "s = d['superblock']\n"
        "print(s['version'], s['repositoryId'], s['storageId'], s['pageSize'], s['pageCount'], "
        "s['byteOrder'],"
        " s['dataOffset'], s['freePageNumber'], s['firstTimelineId'], s['timeStampBasis'], "
        "s['superChecksum'],"
        " s['flags'], s['recorderType'].split('\\\\0')[0], '[' + s['description'] + ']', end='')\n";
    return strgimage::testing::python(script);
}

// The tracks must be named in the order the inspector lists them, and none may be left out,
// because the script prints a line for each track in the JSON.
std::string engineView(EngineImage& image, const std::vector<PageType>& tracks) {
    // Emptied first, so that the chains are read from the image again and not from pages that
    // writing left in the cache.
    image.cache().clear();
    std::string view;
    for (PageType type : tracks) {
        view += engineChainLine(image, type) + "\n";
    }
    // Track lines end in a newline and the superblock line does not, matching the script's last
    // print with its empty end.
    return view + engineSuperBlockLine(image.superBlock());
}

TEST(EngineToolsAgreementTest, StrginspectJsonAgreesWithTheEnginesView) {
    for (int order : {foundation::kLittleEndian, foundation::kBigEndian}) {
        EngineImage image(4096, 12, 512, order);
        image.writeChain(PageType::Timeline, {2, 3, 4}, 5, 1);
        image.writeChain(PageType::Event, {7}, 2, 40);
        // The second page has the lower number, so a reader that sorted pages instead of following
        // links would give another line.
        image.writeChain(PageType::TextIn, {9, 5}, 1, 60);
        // Without the flush the inspector would read a superblock that lacks the changes made in
        // memory.
        image.superBlock().flush();
        EXPECT_EQ(inspectorView(image),
                  engineView(image, {PageType::Timeline, PageType::Event, PageType::TextIn}))
            << "byte order " << order;
    }
}

TEST(EngineToolsAgreementTest, FormattedAndUtilityWrittenImagesAgree) {
    {
        EngineImage image(8192, 6, 512);
        image.superBlock().setDescription("Backup of camera 3, north gate");
        image.superBlock().setRecorderType(RecorderType::Backup);
        image.superBlock().setBootTime(foundation::DateTime(2024, 1, 2, 3, 4, 5), 1234);
        image.superBlock().flush();
        // Loading again after the flush makes the engine's line come from the stored bytes and not
        // from the values just set.
        image.superBlock().load();
        // No track was added, so the list is empty and both views come down to the superblock line
        // alone.
        EXPECT_EQ(inspectorView(image), engineView(image, {}));
    }
    {
        EngineImage image(4096, 10, 512);
        TestStorage storage(image);
        StorageUtility utility(storage);
        utility.writeEmptyPage(PageType::Log, 6, 64, 0xC0FFEE);
        // The page number and checksum repeat those given to writeEmptyPage: the track entry has
        // to match the page it leads to.
        image.superBlock().addTrack(PageType::Log, 0xFFFFFFFFu, 6, 0xC0FFEE);
        // Page 7 is put in no track, so it must not turn up in either view.
        utility.writeNullPage(7);
        image.writeChain(PageType::RecordingTable, {3, 8}, 0);
        image.superBlock().flush();
        EXPECT_EQ(inspectorView(image), engineView(image, {PageType::Log, PageType::RecordingTable}));
    }
}

TEST(EngineToolsAgreementTest, EngineReadsBuilderImagesAsBuilt) {
    for (strgimage::Order order : {strgimage::Order::Little, strgimage::Order::Big}) {
        strgimage::ImageBuilder builder = strgimage::testing::smallImage(order);
        const std::vector<std::uint8_t> bytes = builder.bytes();
        EngineImage image;
        strgio::MemoryIo io(bytes);
        image.superBlock().read(&io, &io, 0, 512);
        SuperBlock& block = image.superBlock();
        const strgimage::SuperBlockFields& fields = builder.superBlock();
        // An ASSERT, because the comparisons below mean nothing on a superblock the engine
        // refused.
        ASSERT_TRUE(block.isValid());
        EXPECT_EQ(block.pageSize(), fields.pageSize);
        EXPECT_EQ(block.pageCount(), fields.pageCount);
        EXPECT_EQ(block.checksum(), fields.superChecksum);
        EXPECT_EQ(block.description(), fields.descriptionText());
        EXPECT_EQ(block.storageId().text(), strgimage::uuidText(fields.storageId));
        EXPECT_EQ(block.byteOrder(),
                  order == strgimage::Order::Little ? foundation::kLittleEndian : foundation::kBigEndian);
        EXPECT_EQ(block.recorderType(), RecorderType::Backup);
        EXPECT_EQ(block.trackCount(), fields.areaA.count);

        TestStorage storage(image);
        TrackIterator timeline(storage, PageType::Timeline);
        std::vector<std::uint64_t> ids;
        for (timeline.toFirst(); timeline.isValid(); timeline.next()) {
            TimelineElement element;
            timeline.read(element);
            ids.push_back(element.id());
        }
        // Compared as an ordered list, so an item that is skipped, repeated or out of order across
        // a page boundary fails.
        EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        StorageUtility utility(storage);
        TimelineElement last;
        ASSERT_TRUE(utility.readLastElement(PageType::Timeline, last));
        EXPECT_EQ(last.id(), 8u);
        // Checks where item 8 was found as well as its id, so the right id reached at a wrong
        // place does not pass.
        EXPECT_EQ(utility.lastPosition(PageType::Timeline), (PagePosition{4, 192}));
        // One type that has items and one that has none, so an isEmpty with a constant answer
        // would fail.
        EXPECT_FALSE(utility.isEmpty(PageType::Event));
        EXPECT_TRUE(utility.isEmpty(PageType::Media));
        // Done on each pass while io and storage still exist, since both are destroyed before
        // image.
        image.cache().clear();
    }
}

TEST(EngineToolsAgreementTest, EngineWalksBuilderMediaChains) {
    strgimage::ImageBuilder builder(strgimage::ImageOptions{.pageSize = 4096, .pageCount = 8, .seed = 3});
    std::vector<strgimage::MediaItem> items;
    for (std::uint64_t id = 10; id < 18; ++id) {
        // Data lengths run from 300 for id 10 to 2400 for id 17. No two items share a size, so a
        // length taken from the wrong item shows. The cast is needed because braces forbid
        // narrowing the 64-bit product.
        items.push_back(strgimage::MediaItem{
            .id = id, .dataLength = static_cast<std::uint32_t>(300 * (id - 9)), .extensionLength = 8});
    }
    const std::uint32_t pages[] = {2, 3, 4, 5};
    builder.addMediaChain(pages, items);
    EngineImage image;
    strgio::MemoryIo io(builder.bytes());
    image.superBlock().read(&io, &io, 0, 512);
    TestStorage storage(image);
    MediaTrackIterator walker(storage);
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> sizes;
    for (walker.toFirst(); walker.isValid(); walker.next()) {
        MediaElement element;
        // The walker's read returns the size of the whole item and fills element, so the id can be
        // taken only after it.
        sizes.push_back(walker.read(element));
        ids.push_back(element.id());
    }
    std::vector<std::uint64_t> expectedIds;
    std::vector<std::uint32_t> expectedSizes;
    for (const auto& item : items) {
        expectedIds.push_back(item.id);
        // The expected size is the 64-byte item header plus data and extension: 64 + 300 + 8 = 372
        // for id 10, up to 2472 for id 17.
        expectedSizes.push_back(64 + item.dataLength + item.extensionLength);
    }
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(sizes, expectedSizes);
    image.cache().clear();
}

TEST(EngineToolsAgreementTest, TheIteratorReadsEachPagesSectionFromOffset80) {
    for (const strgimage::Order order : {strgimage::Order::Little, strgimage::Order::Big}) {
        strgimage::ImageBuilder builder(
            strgimage::ImageOptions{.pageSize = 4096, .pageCount = 8, .order = order, .seed = 3});
        strgimage::ChainSpec chain;
        chain.type = "TIML";
        // Three pages with two items each, so the walk makes six stops and asks for each page's
        // section twice.
        chain.pages = {{2, 2, 0}, {3, 2, 0}, {4, 2, 0}};
        chain.sectionId = 5;
        builder.addChain(chain);
        // Only page 4 departs from the chain's section 5. Its four bytes all differ, so a reading
        // in the wrong byte order would give 0x06030201 and fail.
        builder.editHeader(4, [](strgimage::PageHeader& h) { h.sectionId = 0x01020306; });
        EngineImage image;
        strgio::MemoryIo io(builder.bytes());
        image.superBlock().read(&io, &io, 0, 512);
        TestStorage storage(image);
        TrackIterator walker(storage, PageType::Timeline);
        std::vector<std::uint32_t> sections;
        for (walker.toFirst(); walker.isValid(); walker.next()) {
            sections.push_back(walker.pageSectionID());
        }
        // Four stops on pages 2 and 3 give 5 and the two on page 4 give the edited value. A walker
        // that kept the first page's section would answer 5 six times.
        EXPECT_EQ(sections, (std::vector<std::uint32_t>{5, 5, 5, 5, 0x01020306, 0x01020306}));
        image.cache().clear();
    }
}

TEST(EngineToolsAgreementTest, DamagedBuilderImagesAreBrokenForBoth) {
    using Link = strgimage::ImageBuilder::Link;
    struct Case {
        const char* name;
        std::function<void(strgimage::ImageBuilder&)> damage;
    };
    // Each case damages its own fresh image in one way, so a failure points to a single kind of
    // damage. The generic lambdas take their parameter type from the std::function they are stored
    // in.
    const std::vector<Case> cases = {
        {"next link", [](auto& b) { b.breakLink(2, Link::Next); }},
        {"previous link", [](auto& b) { b.breakLink(3, Link::Previous); }},
        {"next checksum", [](auto& b) { b.breakLink(3, Link::NextChecksum); }},
        {"previous checksum", [](auto& b) { b.breakLink(4, Link::PreviousChecksum); }},
        {"page checksum", [](auto& b) { b.breakChecksum(3); }},
        {"super checksum", [](auto& b) { b.breakSuperChecksum(4); }},
        {"cycle", [](auto& b) { b.makeCycle(4, 2); }},
        {"item size 0", [](auto& b) { b.setItemSize(2, 0); }},
    };
    for (const Case& c : cases) {
        strgimage::ImageBuilder builder = strgimage::testing::smallImage();
        c.damage(builder);
        const auto bytes = builder.bytes();
        // The verdict must be exactly Inconsistent; another way of refusing the image does not
        // pass.
        EXPECT_EQ(strgimage::inspectBytes(bytes, c.name).verdict, strgimage::Verdict::Inconsistent) << c.name;

        EngineImage image;
        strgio::MemoryIo io(bytes);
        image.superBlock().read(&io, &io, 0, 512);
        TestStorage storage(image);
        // Two directions, because a forward walk depends on next links and a backward one on
        // previous links, so damage to one kind may stop only one of them.
        TrackIterator forward(storage, PageType::Timeline);
        TrackIterator backward(storage, PageType::Timeline);
        // Counts the walks that ended in an OndrelException with code 4. Other codes are caught
        // but not counted, and other exception types fail the test.
        int codes = 0;
        try {
            // The body is empty on purpose: moving between items must find the damage without an
            // element being read. A cycle that went unnoticed would keep this loop running.
            for (forward.toFirst(); forward.isValid(); forward.next()) {
            }
        } catch (const OndrelException& failure) {
            codes += failure.getCode() == 4;
        }
        try {
            for (backward.toLast(); backward.isValid(); backward.previous()) {
            }
        } catch (const OndrelException& failure) {
            codes += failure.getCode() == 4;
        }
        // One refused direction is enough, since the other may never meet the damaged field.
        EXPECT_GE(codes, 1) << c.name << ": the engine walked the damaged chain both ways";
        image.cache().clear();
    }
}

}  // namespace
}  // namespace storage
