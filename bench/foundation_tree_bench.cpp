// Speed of RedBlackTree beside std::set<Item*> ordered by the same virtual compareTo, over
// 100,000 random keys. Items are made outside the timed parts on both sides, so the figures
// compare the two structures, not the allocation of items.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/RedBlackTree.h"

namespace {

using foundation::RedBlackTree;
using Item = RedBlackTree::Item;

constexpr std::size_t kKeys = 100000;

class Key final : public Item {
public:
    explicit Key(int key) : _key(key) {}
    int compareTo(const Item& other) const override {
        const int theirs = static_cast<const Key&>(other)._key;
        return (_key > theirs) - (_key < theirs);
    }

private:
    int _key;
};

struct ByCompareTo {
    bool operator()(const Item* a, const Item* b) const { return a->compareTo(*b) < 0; }
};
using PeerSet = std::set<Item*, ByCompareTo>;

// Distinct even keys in random order; odd keys are never present.
const std::vector<int>& presentKeys() {
    static const std::vector<int> keys = [] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> any(0, 1 << 29);
        std::unordered_set<int> seen;
        std::vector<int> made;
        while (made.size() < kKeys) {
            const int key = any(random) * 2;
            if (seen.insert(key).second) {
                made.push_back(key);
            }
        }
        return made;
    }();
    return keys;
}

std::vector<std::unique_ptr<Item>> makeItems() {
    std::vector<std::unique_ptr<Item>> items;
    items.reserve(kKeys);
    for (int key : presentKeys()) {
        items.push_back(std::make_unique<Key>(key));
    }
    return items;
}

// Probes in another random order: the stored keys themselves, or each one plus one (absent).
std::vector<Key> makeProbes(int offset) {
    std::vector<int> keys = presentKeys();
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    std::vector<Key> probes;
    probes.reserve(kKeys);
    for (int key : keys) {
        probes.emplace_back(key + offset);
    }
    return probes;
}

std::unique_ptr<RedBlackTree> makeTree(std::vector<std::unique_ptr<Item>> items) {
    auto tree = std::make_unique<RedBlackTree>();
    for (auto& item : items) {
        tree->insert(std::move(item));
    }
    return tree;
}

// The fastest repetition: on a shared machine other work only ever slows a run down, so
// the best of many interleaved repetitions is the steadiest figure for a side-by-side ratio.
// Read the time column of the "_fastest" rows; the same minimum is taken of the rate
// column, which there shows the slowest repetition.
double fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// ---- insert

void BM_RedBlackTree_Insert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Item>> items = makeItems();
        auto tree = std::make_unique<RedBlackTree>();
        state.ResumeTiming();
        for (auto& item : items) {
            tree->insert(std::move(item));
        }
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_RedBlackTree_Insert)->Unit(benchmark::kMillisecond)->ComputeStatistics("fastest", fastest);

void BM_StdSet_Insert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Item>> items = makeItems();
        auto set = std::make_unique<PeerSet>();
        state.ResumeTiming();
        for (auto& item : items) {
            set->insert(item.get());
        }
        state.PauseTiming();
        set.reset();
        items.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_StdSet_Insert)->Unit(benchmark::kMillisecond)->ComputeStatistics("fastest", fastest);

// ---- lookup: mode 2 with present keys, mode 3 with absent keys (the largest item below)

void BM_RedBlackTree_Lookup(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const auto tree = makeTree(makeItems());
    const std::vector<Key> probes = makeProbes(mode == RedBlackTree::kExact ? 0 : 1);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree->lookup(mode, probes[i]));
        i = i + 1 == kKeys ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedBlackTree_Lookup)
    ->Arg(RedBlackTree::kExact)
    ->Arg(RedBlackTree::kExactOrBelow)
    ->ComputeStatistics("fastest", fastest);

void BM_StdSet_Lookup(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Item>> items = makeItems();
    PeerSet set;
    for (auto& item : items) {
        set.insert(item.get());
    }
    std::vector<Key> probes = makeProbes(mode == RedBlackTree::kExact ? 0 : 1);
    std::size_t i = 0;
    for (auto _ : state) {
        Item* probe = &probes[i];
        Item* found = nullptr;
        if (mode == RedBlackTree::kExact) {
            const auto at = set.find(probe);
            found = at == set.end() ? nullptr : *at;
        } else {
            const auto above = set.upper_bound(probe);
            found = above == set.begin() ? nullptr : *std::prev(above);
        }
        benchmark::DoNotOptimize(found);
        i = i + 1 == kKeys ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdSet_Lookup)
    ->Arg(RedBlackTree::kExact)
    ->Arg(RedBlackTree::kExactOrBelow)
    ->ComputeStatistics("fastest", fastest);

// ---- remove: every key, in random order; each side destroys the removed item

void BM_RedBlackTree_Remove(benchmark::State& state) {
    const std::vector<Key> probes = makeProbes(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = makeTree(makeItems());
        state.ResumeTiming();
        for (const Key& probe : probes) {
            tree->remove(probe);
        }
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_RedBlackTree_Remove)->Unit(benchmark::kMillisecond)->ComputeStatistics("fastest", fastest);

void BM_StdSet_Remove(benchmark::State& state) {
    std::vector<Key> probes = makeProbes(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Item>> items = makeItems();
        PeerSet set;
        for (auto& item : items) {
            set.insert(item.get());
        }
        // The owner of each item, in the probes' order, so that erasing can destroy it.
        std::vector<std::unique_ptr<Item>*> owners;
        owners.reserve(kKeys);
        {
            std::vector<std::pair<Item*, std::unique_ptr<Item>*>> byItem;
            for (auto& item : items) {
                byItem.emplace_back(item.get(), &item);
            }
            std::sort(byItem.begin(), byItem.end(),
                      [](const auto& a, const auto& b) { return a.first->compareTo(*b.first) < 0; });
            for (Key& probe : probes) {
                const auto at = std::lower_bound(
                    byItem.begin(), byItem.end(), &probe,
                    [](const auto& entry, const Item* key) { return entry.first->compareTo(*key) < 0; });
                owners.push_back(at->second);
            }
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < kKeys; ++i) {
            const auto at = set.find(&probes[i]);
            set.erase(at);
            owners[i]->reset();
        }
        state.PauseTiming();
        items.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_StdSet_Remove)->Unit(benchmark::kMillisecond)->ComputeStatistics("fastest", fastest);

}  // namespace
