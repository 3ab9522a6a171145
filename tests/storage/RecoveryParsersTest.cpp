// The recovery of a mode-2 open over builder images of recordings that stopped abruptly:
// media behind the timeline, a recording table behind the timeline, events out of step, no
// free page, sections named by the pages; read back by an ordinary open and by strginspect.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/OndrelException.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/internal/RecoveryStep.h"
#include "storage/util/internal/StorageRecoverer.h"
#include "tests/storage/RecoverySupport.h"

namespace storage::testing {
namespace {

using strgimage::Order;

// "(page, offset)" as the recovery's lines write a position.
std::string at(strgimage::RecordPosition position) {
    return "(" + std::to_string(position.page) + ", " + std::to_string(position.offset) + ")";
}

class RecoveryByOrder : public ::testing::TestWithParam<Order> {};

TEST_P(RecoveryByOrder, MediaBehindTheTimelineIsIndexedAndPlays) {
    RecoverySpec spec;
    spec.order = GetParam();
    spec.frames = 20;
    spec.indexed = 12;
    spec.tabled = 12;
    RecoveryImage image(spec);
    RecoveryRun run(image.disk());
    run.open();
    EXPECT_TRUE(correction::recover(run.storage()));
    EXPECT_TRUE(run.logged("[RECOVERY] recovery timeline from media " + at(image.framePosition(13))));
    EXPECT_TRUE(
        run.logged("[RECOVERY] timeline recovery start position " + at(recoveryTimelinePosition(13))));
    EXPECT_TRUE(run.logged("[RECOVERY] timeline 8 items recovered. last position " +
                           at(recoveryTimelinePosition(20))));
    EXPECT_TRUE(run.logged("[RECOVERY] recording table 8 items updated"));
    run.close();

    RecoveredView view(run.image());
    ASSERT_TRUE(view.opened());
    EXPECT_EQ(view.playedIds(), idRange(1, 20));
    const auto table = view.items<RecordingTableElement>(PageType::RecordingTable);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().mask(), 0u) << "the rebuilt stretch ends in a stop";
    EXPECT_EQ(table.back().id(), 20u);
    expectRecoveredConsistent(run.image());
}

TEST_P(RecoveryByOrder, WithoutAFreePageTheUnindexedMediaIsThrownAway) {
    RecoverySpec spec;
    spec.order = GetParam();
    spec.frames = 20;
    spec.indexed = 7;
    spec.tabled = 7;
    spec.freePages = false;
    RecoveryImage image(spec);
    RecoveryRun run(image.disk());
    run.open();
    ASSERT_EQ(run.storage().freePageCount(), 0u);
    correction::recover(run.storage());
    const strgimage::RecordPosition cut = image.framePosition(8);
    EXPECT_TRUE(run.logged("[RECOVERY] timeline throw away media pages from " + at(cut)));
    std::vector<std::uint32_t> freed;
    for (std::uint32_t page : image.mediaPages()) {
        if (page > cut.page) {
            freed.push_back(page);
            EXPECT_TRUE(run.logged(std::to_string(page) + " add to Free page list")) << page;
            EXPECT_TRUE(run.storage().allocator().isFree(page)) << page;
        }
    }
    EXPECT_FALSE(freed.empty());
    EXPECT_TRUE(run.logged("<MDEA> " + std::to_string(cut.page) + " setTrackLast"));
    run.close();

    RecoveredView view(run.image());
    ASSERT_TRUE(view.opened());
    EXPECT_EQ(view.playedIds(), idRange(1, 7));
    StorageUtility utility(view.storage());
    MediaElement last;
    ASSERT_TRUE(utility.readLastElement(PageType::Media, last));
    EXPECT_EQ(last.id(), 7u);
    expectRecoveredConsistent(run.image());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RecoveryByOrder, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& param) { return param.param == Order::Little ? "Little" : "Big"; });

}  // namespace
}  // namespace storage::testing
