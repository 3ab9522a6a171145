// The interval tree's hooks keep every node's max through a long seeded run of inserts and
// removals, checked against a brute-force maximum over each subtree.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "dialogs/IntervalTree.h"
#include "foundation/Time.h"

namespace monitor {
namespace {

using foundation::Time;

class ProbedTree final : public dialogs::IntervalTree<Time> {
public:
    // Whether every node's max is the largest high below it, itself included.
    bool maximaHold() const { return isNil(root()) || check(root()).second; }

private:
    // The subtree's largest high and whether its nodes hold.
    std::pair<int, bool> check(const Node* node) const {
        const Element& own = element(node);
        int largest = clock(own.high);
        bool holds = true;
        for (const Node* child : {node->left(), node->right()}) {
            if (!isNil(child)) {
                const auto [below, ok] = check(child);
                largest = std::max(largest, below);
                holds = holds && ok;
            }
        }
        return {largest, holds && clock(own.max) == largest};
    }
    static int clock(const Time& time) {
        return time.getHour() * 3600 + time.getMinute() * 60 + time.getSecond();
    }
};

Time at(int seconds) {
    return Time(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

TEST(IntervalTree, TenThousandSeededStepsKeepTheRulesAndEveryMax) {
    ProbedTree tree;
    std::mt19937 random(56);
    std::uniform_int_distribution<int> second(0, 86399);
    std::set<std::pair<int, int>> present;
    for (int step = 0; step < 10000; ++step) {
        if (!present.empty() && random() % 3 == 0) {
            auto it = present.begin();
            std::advance(it, static_cast<long>(random() % present.size()));
            ASSERT_TRUE(tree.remove(at(it->first), at(it->second)));
            present.erase(it);
        } else {
            const int low = second(random);
            const int high = std::min(86399, low + second(random) % 7200);
            tree.insert(at(low), at(high));
            present.insert({low, high});
        }
        ASSERT_EQ(tree.count(), present.size());
        ASSERT_TRUE(tree.verify()) << "step " << step;
        ASSERT_TRUE(tree.maximaHold()) << "step " << step;
    }
}

TEST(IntervalTree, VisitHandsOnLowHighMaxAndDepth) {
    dialogs::IntervalTree<Time> tree;
    tree.insert(Time(10, 0, 0), Time(11, 0, 0));
    tree.insert(Time(9, 0, 0), Time(23, 0, 0));
    tree.insert(Time(12, 0, 0), Time(12, 30, 0));
    std::vector<std::tuple<int, int, int, int>> seen;
    tree.walk(foundation::RedBlackTree::kPreOrder,
              [&](const Time& low, const Time& high, const Time& max, int depth) {
                  seen.emplace_back(low.getHour(), high.getHour(), max.getHour(), depth);
              });
    const std::vector<std::tuple<int, int, int, int>> expected{
        {10, 11, 23, 0}, {9, 23, 23, 1}, {12, 12, 12, 1}};
    EXPECT_EQ(seen, expected);
    tree.clear();
    EXPECT_TRUE(tree.verify());
}

}  // namespace
}  // namespace monitor
