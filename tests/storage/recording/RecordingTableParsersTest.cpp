// Recording tables whose back links were damaged on disk: the open rebuilds what it can reach
// and every query ends, however the link is broken.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/OndrelException.h"
#include "storage/RecordingTable.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/RecordingSupport.h"
#include "tests/storage/StorageFixture.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

constexpr std::uint32_t kLinkPage = 8192;

// Where each element of the table lies, oldest first.
std::vector<PagePosition> elementPositions(Storage& storage) {
    std::vector<PagePosition> positions;
    TrackIterator it(storage, PageType::RecordingTable);
    for (it.toFirst(); it.isValid(); it.next()) {
        positions.push_back(it.position());
    }
    return positions;
}

void patchU32(const std::string& path, std::uint64_t at, std::uint32_t value) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes, 4);
}

// Every query of the table, over everything; answers nothing in particular but must end.
void askEverything(Storage& storage) {
    RecordingTable& table = storage.recordingTable();
    const foundation::Interval all(secondOf(1, 0), secondOf(2, 86399));
    foundation::Interval interval;
    storage.recordedInterval(interval);
    std::vector<foundation::Interval> intervals;
    storage.recordedIntervals(intervals);
    for (std::uint32_t mask : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        std::vector<RecordingTimeSlice> slices;
        storage.timeSlices(foundation::BitMask32(mask), all, slices);
        std::vector<std::uint32_t> sections;
        storage.findSections(foundation::BitMask32(mask), all, sections);
    }
    std::vector<SectionDate> dates;
    table.sectionDates(dates);
    for (const auto& [id, section] : table.sections()) {
        RecordingTableElement element;
        PagePosition position;
        table.findFirstAtOrAfter(id, foundation::BitMask32(1), secondOf(1, 0), element, true);
        table.findLastAtOrBefore(id, foundation::BitMask32(1), secondOf(2, 0), element, position, true);
        table.seekInSection(id, foundation::BitMask32(2), all, element, position, false);
        table.findRunEnd(id, foundation::BitMask32(1), all, element);
        table.readSectionStart(id, element);
        table.findFirstAfterID(section.firstItemID(), foundation::BitMask32(1), element, false);
        table.findLastBeforeID(section.lastItemID(), foundation::BitMask32(1), element, false);
    }
}

class RecordingTableParsersTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
};

TEST_F(RecordingTableParsersTest, DamagedBackLinksEndTheLoadAndEveryQuery) {
    struct LinkCase {
        const char* name;
        // The new back link of the newest element, from the positions of all elements.
        std::function<PagePosition(const std::vector<PagePosition>&)> link;
    };
    const std::vector<LinkCase> cases = {
        {"to itself", [](const auto& p) { return p.back(); }},
        {"to a later offset of its page",
         [](const auto& p) {
             return PagePosition{p.back().page, p.back().offset + 64};
         }},
        {"past the page",
         [](const auto& p) {
             return PagePosition{p.back().page, 0xFFFFFF00u};
         }},
        {"between two records",
         [](const auto& p) {
             return PagePosition{p.back().page, p.back().offset - 32};
         }},
        {"to page 0",
         [](const auto& p) {
             return PagePosition{0, p.back().offset};
         }},
        {"past the page count",
         [](const auto&) {
             return PagePosition{0x00FFFFFFu, 128};
         }},
        {"to the first element's page from the last page", [](const auto& p) { return p.front(); }},
        {"to a page of another track",
         [](const auto&) {
             return PagePosition{1, 128};
         }},
    };
    int index = 0;
    for (const LinkCase& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingContainer c(_dir.file("d" + std::to_string(index++) + ".strg"), kLinkPage, 16ull << 20);
        // Many change points: the mask alternates every second, a pause every 10 seconds.
        for (int s = 0; s < 600; ++s) {
            if (s % 10 != 9) {
                recordFrame(c.storage(), secondOf(1, 36000 + s), s % 2 == 0 ? 1 : 3, 64);
            }
        }
        c.storage().flush();
        const std::vector<PagePosition> positions = elementPositions(c.storage());
        ASSERT_GT(positions.size(), 2u * (kLinkPage - 128) / 64);
        const std::uint64_t dataOffset = c.storage().superBlock().dataOffset();
        c.storage().close(true);
        const PagePosition newest = positions.back();
        const PagePosition link = test.link(positions);
        const std::uint64_t at = dataOffset + std::uint64_t{newest.page - 1} * kLinkPage + newest.offset + 32;
        patchU32(c.path(), at, link.page);
        patchU32(c.path(), at + 4, link.offset);

        for (StorageAccess access : {StorageAccess::ReadOnly, StorageAccess::Writable}) {
            FileStorage storage;
            storage.setStorageSize(16ull << 20);
            try {
                if (storage.open(c.path(), access, 1)) {
                    // The newest section is rebuilt from the newest element back to the break.
                    EXPECT_FALSE(storage.recordingTable().sections().empty());
                    askEverything(storage);
                }
            } catch (const OndrelException& e) {
                EXPECT_EQ(e.getCode(), OndrelException::kStorageCorrupted);
            }
            storage.close(false);
        }
    }
}

// A first page whose header claims four billion items of no size: every index names the same
// bytes, so the cut's walk over them would take minutes instead of ending at the page's end.
TEST(RecordingTableCutTest, APageOfItemsOfNoSizeIsRefusedNotWalked) {
    EngineImage image(8192, 4, 512);
    auto page = image.newPage();
    page->create(PageType::RecordingTable, 1, RecordingTableElement::kSize, 0, 0);
    RecordingTableElement element;
    element.setId(5);
    page->writeItem(0, element);
    page->setItemCount(0xFFFFFFFFu);
    page->setLastItemID(100);
    page->setItemSize(0);
    std::uint64_t cut = 10;
    try {
        RecordingTable::cutPastStops(*page, cut);
        ADD_FAILURE() << "a page of items of no size was walked";
    } catch (const OndrelException& e) {
        EXPECT_EQ(e.getCode(), OndrelException::kStorageCorrupted);
    }
}

}  // namespace
}  // namespace storage::testing
