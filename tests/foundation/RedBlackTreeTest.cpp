/*
 * Exercises the red-black tree through subclasses that record what its hooks and walks report.
 * Keys that log their own destruction show when the tree releases an item, and verify() is run
 * after changes to confirm the structure. Long random sequences are mirrored in a std::set that
 * supplies the expected answers, first for plain keys and then for intervals whose subtree data is
 * kept up by the hooks alone. The last group damages one link or colour at a time and compares the
 * trace that verify() writes, undoing the damage before the fixture is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/RedBlackTree.h"
#include "tests/support/TraceCapture.h"

namespace foundation {

// Damages a tree on purpose so that the self-check can be seen to find each fault.
struct RedBlackTreeSurgery {
    using Node = RedBlackTree::Node;
    // Each setter writes one field and leaves the opposite link alone, so a caller gets exactly
    // one inconsistency and must put the old value back itself.
    static void setParent(Node* node, Node* parent) { node->_parent = parent; }
    static void setLeft(Node* node, Node* left) { node->_left = left; }
    static void setColour(Node* node, int colour) { node->_colour = colour; }
};

namespace {

using testing::TraceCapture;
using Node = RedBlackTree::Node;

// An integer key that counts its own destruction, which is how the tree releases it.
class Key : public RedBlackTree::Item {
public:
    // The vector is borrowed, not owned, and must outlive the key. Probe keys made only for a
    // search leave it null, so their destruction is not recorded.
    explicit Key(int key, std::vector<int>* released = nullptr) : _key(key), _released(released) {}
    ~Key() override {
        if (_released != nullptr) {
            _released->push_back(_key);
        }
    }
    int compareTo(const Item& other) const override {
        // The difference of the two comparisons is 1, 0 or -1; 7 against 3 gives 1 - 0 = 1.
        // Subtracting the keys themselves could overflow. The cast requires that a tree holds Key
        // items only.
        const int theirs = static_cast<const Key&>(other)._key;
        return (_key > theirs) - (_key < theirs);
    }
    int key() const { return _key; }

private:
    int _key;
    std::vector<int>* _released;
};

// INT_MIN stands for "no item", so one comparison covers both a found key and a null answer. No
// test may use INT_MIN as a real key.
int keyOf(const RedBlackTree::Item* item) {
    return item == nullptr ? INT_MIN : static_cast<const Key*>(item)->key();
}

// One call of the visit hook: the walk order it was told, the key, and the depth counted from 0 at
// the root.
struct Visit {
    int order;
    int key;
    int depth;
};

// Records walks and hook calls, and reaches the root for the checks below.
class RecordingTree : public RedBlackTree {
public:
    std::vector<Visit> walked(int order) {
        std::vector<Visit> visits;
        // The address travels through walk() as an untyped argument and comes back in visit(),
        // which casts it to the same vector type. The two types must be changed together.
        walk(order, &visits);
        return visits;
    }
    std::vector<int> keys() {
        std::vector<int> ordered;
        for (const Visit& visit : walked(kInOrder)) {
            ordered.push_back(visit.key);
        }
        return ordered;
    }
    Node* rootNode() const { return root(); }
    bool nil(const Node* node) const { return isNil(node); }

    int inserts = 0;
    int deletes = 0;
    std::vector<int> deletedKeys;

protected:
    void onInsert(Node* /*node*/) override { ++inserts; }
    void onDelete(Node* node) override {
        ++deletes;
        // The key is read inside the hook, while the node still holds the item; the item is
        // released later, so keeping a pointer to it here would leave it dangling.
        deletedKeys.push_back(keyOf(node->item()));
    }
    void visit(int order, Item& item, int depth, void* argument) override {
        static_cast<std::vector<Visit>*>(argument)->push_back({order, keyOf(&item), depth});
    }
};

bool insertKey(RedBlackTree& tree, int key, std::vector<int>* released = nullptr) {
    // Ownership passes to the tree whatever the outcome: a duplicate is destroyed rather than
    // handed back, and released then records it.
    return tree.insert(std::make_unique<Key>(key, released));
}

// ---- insertion, order and removal

TEST(RedBlackTree, InsertingInOrderKeepsTheRules) {
    RecordingTree tree;
    TraceCapture trace;
    // Ascending keys always land at the far right, which would make a plain search tree degenerate
    // into a list, so the balancing has to work throughout. Verifying after each insert ties a
    // failure to the key that caused it.
    for (int key = 1; key <= 1000; ++key) {
        ASSERT_TRUE(insertKey(tree, key));
        ASSERT_TRUE(tree.verify()) << "after inserting " << key;
    }
    EXPECT_EQ(tree.count(), 1000u);
    EXPECT_EQ(keyOf(tree.first()), 1);
    EXPECT_EQ(keyOf(tree.last()), 1000);
    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(tree.keys(), expected);
    // verify() writes a trace line for a fault it finds, so silence is checked along with its
    // answers.
    EXPECT_TRUE(trace.lines().empty());
}

TEST(RedBlackTree, InsertOfAPresentKeyAnswersTrueAndKeepsTheFirstItem) {
    std::vector<int> released;  // outlives the tree, whose items report to it
    RecordingTree tree;
    ASSERT_TRUE(insertKey(tree, 7, &released));
    // The address is kept so that the later lookup can prove the identity of the item; an equal
    // key alone could also belong to the second one.
    RedBlackTree::Item* kept = tree.lookup(RedBlackTree::kExact, Key(7));

    EXPECT_TRUE(insertKey(tree, 7, &released));
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(tree.inserts, 1);
    EXPECT_EQ(tree.lookup(RedBlackTree::kExact, Key(7)), kept);
    EXPECT_EQ(released, std::vector<int>{7});  // the refused duplicate, not the kept item

    // A null item is the case where insert answers false, which sets it apart from a duplicate.
    EXPECT_FALSE(tree.insert(nullptr));
    EXPECT_EQ(tree.count(), 1u);
}

TEST(RedBlackTree, EmptyTreeAnswersNothing) {
    RecordingTree tree;
    EXPECT_FALSE(tree.contains(Key(1)));
    EXPECT_FALSE(tree.remove(Key(1)));
    EXPECT_EQ(tree.first(), nullptr);
    EXPECT_EQ(tree.last(), nullptr);
    // The valid modes are 0 to 6, so -1 and 7 probe just outside each end.
    for (int mode = -1; mode <= 7; ++mode) {
        EXPECT_EQ(tree.lookup(mode, Key(1)), nullptr) << mode;
    }
    for (int order = 0; order <= 3; ++order) {
        EXPECT_TRUE(tree.walked(order).empty());
    }
    EXPECT_TRUE(tree.verify());
}

TEST(RedBlackTree, RemovingTheRootOfThreeCallsOnDeleteAndReleaseOnce) {
    std::vector<int> released;  // outlives the tree, whose items report to it
    RecordingTree tree;
    // This order puts 2 at the root with a child on either side, so the removal below has to deal
    // with a node that has two children.
    for (int key : {2, 1, 3}) {
        insertKey(tree, key, &released);
    }
    ASSERT_EQ(keyOf(tree.rootNode()->item()), 2);

    EXPECT_TRUE(tree.remove(Key(2)));
    EXPECT_EQ(tree.deletes, 1);
    EXPECT_EQ(tree.deletedKeys, std::vector<int>{2});  // the removed item, moved to the freed node
    EXPECT_EQ(released, std::vector<int>{2});
    EXPECT_EQ(tree.count(), 2u);
    EXPECT_TRUE(tree.verify());
    EXPECT_EQ(tree.keys(), (std::vector<int>{1, 3}));

    // A key that is no longer there gives false and must not reach the delete hook, so the counter
    // stays at 1.
    EXPECT_FALSE(tree.remove(Key(2)));
    EXPECT_EQ(tree.deletes, 1);
}

TEST(RedBlackTree, RemoveTakesTheStoredItemAsItsKey) {
    std::vector<int> released;  // outlives the tree, whose items report to it
    RecordingTree tree;
    for (int key = 0; key < 50; ++key) {
        insertKey(tree, key * 3, &released);
    }
    while (tree.count() > 0) {
        // The argument is a reference to the very item that the call destroys. remove() must
        // therefore finish comparing before it releases the item, and the caller must not touch
        // the reference afterwards.
        ASSERT_TRUE(tree.remove(*tree.first()));
        ASSERT_TRUE(tree.verify());
    }
    EXPECT_EQ(released.size(), 50u);
    // Taking the first item each time releases the keys as 0, 3, 6 and so on up to 147.
    EXPECT_TRUE(std::is_sorted(released.begin(), released.end()));
}

TEST(RedBlackTree, ClearReleasesLeftSubtreeThenRightThenTheNode) {
    std::vector<int> released;
    std::vector<int> postOrder;
    {
        RecordingTree tree;
        for (int key = 1; key <= 20; ++key) {
            insertKey(tree, key, &released);
        }
        // The expected order has to be recorded before clear(), since the walk needs the nodes
        // that clear() frees.
        for (const Visit& visit : tree.walked(RedBlackTree::kPostOrder)) {
            postOrder.push_back(visit.key);
        }
        tree.clear();
        EXPECT_EQ(released, postOrder);
        EXPECT_EQ(tree.count(), 0u);
        EXPECT_EQ(tree.first(), nullptr);
        EXPECT_TRUE(tree.verify());
        // clear() releases items without calling the delete hook, so a subclass that counts
        // through onDelete does not hear of it.
        EXPECT_EQ(tree.deletes, 0);

        // Emptying the record separates the keys released by clear() from those left for the
        // destructor. The two inserts also show that a cleared tree can be filled again.
        released.clear();
        insertKey(tree, 5, &released);
        insertKey(tree, 6, &released);
    }
    // Sorting leaves the destructor's release order out of the check; only the set of keys matters
    // here.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int>{5, 6}));  // the destructor releases what is left
}

// ---- lookups

TEST(RedBlackTree, LookupModesAroundPresentAndAbsentKeys) {
    RecordingTree tree;
    for (int key : {10, 20, 30}) {
        insertKey(tree, key);
    }
    constexpr int N = INT_MIN;  // no item
    // byMode[m] is the key that lookup(m, key) must find. For 15 among 10, 20, 30, modes 0 and 3
    // give 10, modes 1 and 4 give 20, and modes 2, 5 and 6 give nothing because they need an exact
    // match.
    struct Row {
        int key;
        int byMode[7];
    };
    // Modes: 0 predecessor/below, 1 successor/above, 2 match, 3 match/below, 4 match/above,
    // 5 successor of a match, 6 predecessor of a match.
    const Row rows[] = {
        {5, {N, 10, N, N, 10, N, N}},    {10, {N, 20, 10, 10, 10, 20, N}},
        {15, {10, 20, N, 10, 20, N, N}}, {20, {10, 30, 20, 20, 20, 30, 10}},
        {25, {20, 30, N, 20, 30, N, N}}, {30, {20, N, 30, 30, 30, N, 20}},
        {35, {30, N, N, 30, N, N, N}},
    };
    for (const Row& row : rows) {
        for (int mode = 0; mode < 7; ++mode) {
            EXPECT_EQ(keyOf(tree.lookup(mode, Key(row.key))), row.byMode[mode])
                << "lookup(" << mode << ", " << row.key << ")";
        }
        EXPECT_EQ(tree.lookup(7, Key(row.key)), nullptr);
        EXPECT_EQ(tree.lookup(-1, Key(row.key)), nullptr);
        EXPECT_EQ(tree.contains(Key(row.key)), row.byMode[RedBlackTree::kExact] != N);
    }
}

// ---- walks

TEST(RedBlackTree, WalksOfThreeItemsGiveOrderAndDepth) {
    RecordingTree tree;
    for (int key : {2, 1, 3}) {
        insertKey(tree, key);
    }
    // Drops the order field so that results compare directly with short lists of pairs; the loop
    // at the end of the test checks that field by itself.
    auto flatten = [](const std::vector<Visit>& visits) {
        std::vector<std::pair<int, int>> keyAndDepth;
        for (const Visit& visit : visits) {
            keyAndDepth.emplace_back(visit.key, visit.depth);
        }
        return keyAndDepth;
    };
    using Pairs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(flatten(tree.walked(RedBlackTree::kPreOrder)), (Pairs{{2, 0}, {1, 1}, {3, 1}}));
    EXPECT_EQ(flatten(tree.walked(RedBlackTree::kInOrder)), (Pairs{{1, 1}, {2, 0}, {3, 1}}));
    EXPECT_EQ(flatten(tree.walked(RedBlackTree::kPostOrder)), (Pairs{{1, 1}, {3, 1}, {2, 0}}));
    EXPECT_EQ(flatten(tree.walked(RedBlackTree::kLevelOrder)), (Pairs{{2, 0}, {1, 1}, {3, 1}}));
    // An order outside 0 to 3 visits nothing instead of falling back to one of the walks.
    EXPECT_TRUE(tree.walked(4).empty());
    EXPECT_TRUE(tree.walked(-1).empty());
    for (int order = 0; order <= 3; ++order) {
        for (const Visit& visit : tree.walked(order)) {
            EXPECT_EQ(visit.order, order);
        }
    }
}

// Depths and orders checked against the tree's own links on a larger, shuffled tree.
TEST(RedBlackTree, WalksOfALargerTreeFollowItsShape) {
    RecordingTree tree;
    std::vector<int> keys(200);
    std::iota(keys.begin(), keys.end(), 0);
    // The expected walks are derived from the finished links, so the test does not depend on which
    // shape the shuffle produces.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    for (int key : keys) {
        insertKey(tree, key);
    }
    // Expected walks computed from the links.
    std::vector<Visit> pre, in, post;
    std::vector<Visit> levels;
    // The lambda receives itself as self because it has no name of its own to recurse by. One
    // descent fills all three lists: a node is noted before its left subtree, between the two
    // subtrees, and after the right one.
    auto depthFirst = [&](auto& self, const Node* node, int depth) -> void {
        if (tree.nil(node)) {
            return;
        }
        pre.push_back({0, keyOf(node->item()), depth});
        self(self, node->left(), depth + 1);
        in.push_back({1, keyOf(node->item()), depth});
        self(self, node->right(), depth + 1);
        post.push_back({2, keyOf(node->item()), depth});
    };
    depthFirst(depthFirst, tree.rootNode(), 0);
    // Holds the nodes of one depth from left to right. Their children, left before right, form the
    // next round, which yields the level order without using the tree's own walk.
    std::vector<std::pair<const Node*, int>> level{{tree.rootNode(), 0}};
    while (!level.empty()) {
        std::vector<std::pair<const Node*, int>> next;
        for (const auto& [node, depth] : level) {
            levels.push_back({3, keyOf(node->item()), depth});
            for (const Node* child : {node->left(), node->right()}) {
                if (!tree.nil(child)) {
                    next.emplace_back(child, depth + 1);
                }
            }
        }
        level = std::move(next);
    }
    auto same = [](const std::vector<Visit>& a, const std::vector<Visit>& b) {
        // Passing both end iterators makes lists of different length unequal instead of reading
        // past the shorter one.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Visit& x, const Visit& y) {
            return x.order == y.order && x.key == y.key && x.depth == y.depth;
        });
    };
    EXPECT_TRUE(same(tree.walked(0), pre));
    EXPECT_TRUE(same(tree.walked(1), in));
    EXPECT_TRUE(same(tree.walked(2), post));
    EXPECT_TRUE(same(tree.walked(3), levels));
    EXPECT_EQ(in.size(), 200u);
    EXPECT_TRUE(
        std::is_sorted(in.begin(), in.end(), [](const Visit& a, const Visit& b) { return a.key < b.key; }));
    // A red-black tree of 200 items is at most 2 log2(201) deep.
    const int deepest = std::max_element(levels.begin(), levels.end(), [](const Visit& a, const Visit& b) {
                            return a.depth < b.depth;
                        })->depth;
    // 2 log2(201) is about 15.3, so 15 is the largest whole depth allowed.
    EXPECT_LE(deepest, 15);
}

// ---- random sequences against std::set

int expectedLookup(const std::set<int>& keys, int mode, int key) {
    const bool present = keys.count(key) != 0;
    auto below = [&]() -> int {
        // lower_bound gives the first key not less than the wanted one, so the element before it
        // is strictly smaller whether or not the key is present. With 10, 20, 30, key 20 gives 10
        // and key 35 gives 30; key 10 has nothing below it.
        auto it = keys.lower_bound(key);
        return it == keys.begin() ? INT_MIN : *std::prev(it);
    };
    auto above = [&]() -> int {
        // upper_bound skips an equal key, so the answer is strictly greater: 20 gives 30, while 30
        // reaches the end and gives INT_MIN.
        auto it = keys.upper_bound(key);
        return it == keys.end() ? INT_MIN : *it;
    };
    switch (mode) {
        case 0:
            return below();
        case 1:
            return above();
        case 2:
            return present ? key : INT_MIN;
        case 3:
            return present ? key : below();
        case 4:
            return present ? key : above();
        case 5:
            // Modes 5 and 6 start from a match, so an absent key gives nothing even when it has
            // neighbours.
            return present ? above() : INT_MIN;
        case 6:
            return present ? below() : INT_MIN;
        default:
            return INT_MIN;
    }
}

TEST(RedBlackTree, RandomSequencesAgreeWithStdSet) {
    TraceCapture trace;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Seeds 2 and 4 draw from 64 keys, seeds 1 and 3 from 600. The wide range lets the tree
        // grow larger and meets absent keys more often.
        const int range = seed % 2 == 0 ? 64 : 600;  // small ranges hit present keys often
        std::uniform_int_distribution<int> keys(0, range - 1);
        std::uniform_int_distribution<int> operation(0, 9);
        std::uniform_int_distribution<int> anyMode(0, 6);
        // Declared before the tree so that it is destroyed after it; the items left at the end of
        // a round still write to it.
        std::vector<int> released;
        RecordingTree tree;
        std::set<int> oracle;
        std::size_t refused = 0;
        for (int step = 0; step < 6000; ++step) {
            const int key = keys(random);
            const int op = operation(random);
            // Of the ten equally likely values, 0 to 3 insert, 4 to 6 remove and 7 to 9 look up.
            // Inserts outnumber removals, so the tree tends to fill.
            if (op < 4) {
                // Must be asked before the oracle takes the key. A duplicate is released at once
                // without reaching onInsert, so it has to be counted apart for the sums after the
                // loop.
                if (oracle.count(key) != 0) {
                    ++refused;
                }
                ASSERT_TRUE(insertKey(tree, key, &released));
                oracle.insert(key);
            } else if (op < 7) {
                // erase returns how many keys it removed, 0 or 1, which is the answer remove()
                // must give.
                ASSERT_EQ(tree.remove(Key(key)), oracle.erase(key) == 1) << key;
            } else {
                const int mode = anyMode(random);
                ASSERT_EQ(keyOf(tree.lookup(mode, Key(key))), expectedLookup(oracle, mode, key))
                    << "lookup(" << mode << ", " << key << ") at step " << step;
                ASSERT_EQ(tree.contains(Key(key)), oracle.count(key) != 0);
            }
            ASSERT_TRUE(tree.verify()) << "step " << step;
            ASSERT_EQ(tree.count(), oracle.size());
            ASSERT_EQ(keyOf(tree.first()), oracle.empty() ? INT_MIN : *oracle.begin());
            ASSERT_EQ(keyOf(tree.last()), oracle.empty() ? INT_MIN : *oracle.rbegin());
        }
        EXPECT_EQ(tree.keys(), std::vector<int>(oracle.begin(), oracle.end()));
        // Every item handed over was either kept or released exactly once.
        EXPECT_EQ(static_cast<std::size_t>(tree.inserts), oracle.size() + released.size() - refused);
        // Duplicates are in released but were never in the tree. Ten inserts with two duplicates
        // and then three removals leave 5 keys and 5 released: inserts is 5 + 5 - 2 = 8 and
        // deletes is 5 - 2 = 3.
        EXPECT_EQ(static_cast<std::size_t>(tree.deletes), released.size() - refused);
    }
    EXPECT_TRUE(trace.lines().empty());
}

// ---- hooks keeping data of a subclass

// An interval [low, high] keyed by low, carrying its subtree's size and largest high.
class Span : public RedBlackTree::Item {
public:
    Span(int from, int to) : low(from), high(to) {}
    // Only low takes part, so two spans with the same low are duplicates even when their high ends
    // differ.
    int compareTo(const Item& other) const override {
        const int theirs = static_cast<const Span&>(other).low;
        return (low > theirs) - (low < theirs);
    }
    int low;
    int high;
    // These starting values describe a subtree of one node. maxHigh is initialised from high and
    // so has to stay declared after it.
    std::size_t size = 1;
    int maxHigh = high;
};

// Keeps subtree sizes and interval maxima only through the three hooks, the way the time
// table's interval tree does.
class AugmentedTree : public RedBlackTree {
public:
    // Recomputes every node's values from scratch and compares them with the kept ones.
    bool keptValuesHold() const { return check(root()).holds; }
    // The k-th smallest low (0-based), found through the kept sizes.
    int select(std::size_t k) const {
        // Descends by rank. With 20 at the root over 10 and 30, k = 2 meets a left size of 1,
        // becomes 2 - 2 = 0 and moves right, where the left size is 0 and 30 is the answer. A k
        // not below the number of spans runs into nil and gives INT_MIN.
        const Node* node = root();
        while (!isNil(node)) {
            const std::size_t leftSize = sizeOf(node->left());
            if (k == leftSize) {
                return span(node).low;
            }
            if (k < leftSize) {
                node = node->left();
            } else {
                // Going right skips the whole left subtree and the node itself, so both are taken
                // off the rank.
                k -= leftSize + 1;
                node = node->right();
            }
        }
        return INT_MIN;
    }
    int rootMax() const { return isNil(root()) ? INT_MIN : span(root()).maxHigh; }

    int rotationsInInsert = 0;
    int rotationsInRemove = 0;
    // Set by the test before each operation; onRotate cannot tell by itself which fix-up called
    // it.
    bool removing = false;

protected:
    void onInsert(Node* node) override { refreshUpwards(node); }
    // The walk starts at the freed node and needs its parent link to still lead upwards. The
    // ancestors' child links must already bypass it, because refresh() counts whatever children
    // are linked.
    void onDelete(Node* node) override { refreshUpwards(node); }
    void onRotate(int /*direction*/, Node* down, Node* up) override {
        ++(removing ? rotationsInRemove : rotationsInInsert);
        // The order matters: after the rotation down is a child of up, so up can only be computed
        // once down's values are right.
        refresh(down);
        refresh(up);
    }

private:
    struct Recomputed {
        std::size_t size;
        int maxHigh;
        bool holds;
    };

    // Meant for real nodes only; the callers test isNil first.
    static Span& span(const Node* node) { return *static_cast<Span*>(node->item()); }
    std::size_t sizeOf(const Node* node) const { return isNil(node) ? 0 : span(node).size; }
    // INT_MIN loses against every real high, so an absent child needs no special case in std::max.
    int maxOf(const Node* node) const { return isNil(node) ? INT_MIN : span(node).maxHigh; }

    void refresh(Node* node) {
        if (isNil(node)) {
            return;
        }
        Span& own = span(node);
        // Reads the kept values of the children and looks no deeper, so the children must be
        // correct before their parent is refreshed.
        own.size = 1 + sizeOf(node->left()) + sizeOf(node->right());
        own.maxHigh = std::max({own.high, maxOf(node->left()), maxOf(node->right())});
    }
    void refreshUpwards(Node* node) {
        // Goes from the changed node to the root and stops at the nil above it. Nodes off this
        // path have unchanged subtrees and are left alone.
        for (; !isNil(node); node = node->parent()) {
            refresh(node);
        }
    }
    Recomputed check(const Node* node) const {
        if (isNil(node)) {
            return {0, INT_MIN, true};
        }
        // Builds on the recomputed results of the children rather than their kept values, so a
        // wrong value deep down cannot make its ancestors look right.
        const Recomputed left = check(node->left());
        const Recomputed right = check(node->right());
        const Span& own = span(node);
        const std::size_t size = 1 + left.size + right.size;
        const int maxHigh = std::max({own.high, left.maxHigh, right.maxHigh});
        return {size, maxHigh, left.holds && right.holds && own.size == size && own.maxHigh == maxHigh};
    }
};

TEST(RedBlackTree, HooksKeepSubtreeSizesAndIntervalMaxima) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> lows(0, 399);
    std::uniform_int_distribution<int> lengths(0, 80);
    std::uniform_int_distribution<int> operation(0, 2);
    AugmentedTree tree;
    std::set<std::pair<int, int>> oracle;  // (low, high)
    for (int step = 0; step < 5000; ++step) {
        const int low = lows(random);
        // INT_MIN sorts before every high, so this finds the pair with this low whatever its high
        // is. The oracle holds at most one pair per low, since a present low is not added again.
        const auto present = oracle.lower_bound({low, INT_MIN});
        const bool isPresent = present != oracle.end() && present->first == low;
        if (operation(random) < 2) {
            const int high = low + lengths(random);
            tree.removing = false;
            tree.insert(std::make_unique<Span>(low, high));
            // The tree keeps its first span for a low, so the oracle must keep the old high too,
            // or the maxima would drift apart.
            if (!isPresent) {
                oracle.emplace(low, high);
            }
        } else {
            tree.removing = true;
            // The high end plays no part in the comparison, so any value serves; low is used for
            // both.
            ASSERT_EQ(tree.remove(Span(low, low)), isPresent);
            if (isPresent) {
                // The iterator is still valid here because the oracle has not been changed since
                // the search.
                oracle.erase(present);
            }
        }
        ASSERT_TRUE(tree.verify()) << "step " << step;
        ASSERT_TRUE(tree.keptValuesHold()) << "step " << step;
        int expectedMax = INT_MIN;
        for (const auto& [l, h] : oracle) {
            expectedMax = std::max(expectedMax, h);
        }
        ASSERT_EQ(tree.rootMax(), expectedMax);
        if (!oracle.empty()) {
            // Moves through the ranks as the steps go on; step 7 with five spans asks for rank 2.
            // The modulus needs a non-empty oracle.
            const std::size_t k = static_cast<std::size_t>(step) % oracle.size();
            ASSERT_EQ(tree.select(k), std::next(oracle.begin(), static_cast<long>(k))->first);
        }
    }
    // Both fix-ups rotated, so the rotation hook was exercised in each.
    EXPECT_GT(tree.rotationsInInsert, 0);
    EXPECT_GT(tree.rotationsInRemove, 0);
}

// ---- the self-check

std::string at(const Node* node) {
    // A 64-bit address takes at most 16 hex digits plus the terminator. Digits are upper case
    // without a prefix, as the trace lines print them, or the comparisons below would fail.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(node));
    return text;
}

// A tree of 1..7 inserted in order: 2 black at the root, 4 red with black children 3 and 6,
// 6 with red children 5 and 7.
class DamagedTree : public ::testing::Test {
protected:
    // The tests reach nodes by position, so the assertions here stop a test whose tree has another
    // shape before it damages the wrong node.
    void SetUp() override {
        for (int key = 1; key <= 7; ++key) {
            insertKey(tree, key);
        }
        ASSERT_TRUE(tree.verify());
        root = tree.rootNode();
        // The root's parent is the tree's nil node, which also stands in for absent children. This
        // is how the fixture gets hold of it.
        nil = root->parent();
        ASSERT_EQ(keyOf(root->item()), 2);
        four = root->right();
        six = four->right();
        ASSERT_EQ(keyOf(four->item()), 4);
        ASSERT_EQ(four->colour(), Node::kRed);
        ASSERT_EQ(keyOf(six->item()), 6);
        ASSERT_EQ(six->left()->colour(), Node::kRed);
    }

    RecordingTree tree;
    Node* root = nullptr;
    Node* nil = nullptr;
    Node* four = nullptr;
    Node* six = nullptr;
};

TEST_F(DamagedTree, NilWithAParentIsTracedAndInvalid) {
    TraceCapture trace;
    // The nil node normally has null links of its own, so null is what gets restored, not nil.
    RedBlackTreeSurgery::setParent(nil, root);
    EXPECT_FALSE(tree.verify());
    // Undone before the assertion on the trace, so the fixture's destructor finds a whole tree
    // even when that assertion fails.
    RedBlackTreeSurgery::setParent(nil, nullptr);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"Nil's parent is NOT NULL"});
}

TEST_F(DamagedTree, NilWithChildrenIsTraced) {
    TraceCapture trace;
    RedBlackTreeSurgery::setLeft(nil, root);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setLeft(nil, nullptr);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"Nil's left is NOT NULL"});
}

TEST_F(DamagedTree, RootWithAParentIsTraced) {
    TraceCapture trace;
    // Above the root the parent has to be nil itself; pointing it at 4 also makes a loop between
    // the two nodes, which the check must not follow.
    RedBlackTreeSurgery::setParent(root, four);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setParent(root, nil);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"Root up pointer not NIL"});
}

TEST_F(DamagedTree, RedNodeWithARedChildIsTraced) {
    TraceCapture trace;
    // With 6 red, its parent 4 is red with a red child, and 6 itself is red above red 5 and 7.
    // More than one line may follow, so only the first, about node 4, is compared.
    RedBlackTreeSurgery::setColour(six, Node::kRed);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setColour(six, Node::kBlack);
    const std::vector<std::string> lines = trace.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Children of red node not both black, x = " + at(four));
}

TEST_F(DamagedTree, ChildWithTheWrongParentIsTraced) {
    TraceCapture trace;
    Node* three = four->left();
    // Node 4 still has 3 as its left child while 3 names the root as its parent. The trace gives
    // the address of 4, the node whose child disagrees.
    RedBlackTreeSurgery::setParent(three, root);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setParent(three, four);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"x->left->up != x, x = " + at(four)});
}

TEST_F(DamagedTree, UnequalBlackHeightsAreTraced) {
    TraceCapture trace;
    Node* seven = six->right();
    // Black 7 beside red 5 gives the right side of 6 one black node more than the left. No red
    // node gains a red child, so this is the only rule broken, and the one expected line means
    // that 4 and 2 do not report it again.
    RedBlackTreeSurgery::setColour(seven, Node::kBlack);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setColour(seven, Node::kRed);
    EXPECT_EQ(trace.lines(),
              std::vector<std::string>{"Black count not equal on left & right, x = " + at(six)});
}

TEST_F(DamagedTree, NullChildIsTraced) {
    TraceCapture trace;
    Node* three = four->left();
    // Node 3 is a leaf whose children are nil. A null pointer is something else: an absent child
    // must be the nil node.
    RedBlackTreeSurgery::setLeft(three, nullptr);
    EXPECT_FALSE(tree.verify());
    RedBlackTreeSurgery::setLeft(three, nil);
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"Left or right is NULL"});
    // Shows that restoring the link is enough and that verify() leaves no mark of the failed run
    // behind.
    EXPECT_TRUE(tree.verify());
}

}  // namespace
}  // namespace foundation
