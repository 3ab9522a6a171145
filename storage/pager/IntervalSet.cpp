#include "storage/pager/IntervalSet.h"

#include <iterator>

namespace storage {

bool IntervalSet::contains(std::uint32_t page) const {
    auto it = _intervals.upper_bound(page);
    if (it == _intervals.begin()) {
        return false;
    }
    --it;
    return page <= it->second;
}

bool IntervalSet::containsAll(std::uint32_t first, std::uint32_t last) const {
    auto it = _intervals.upper_bound(first);
    if (it == _intervals.begin()) {
        return false;
    }
    --it;
    return first <= it->second && last <= it->second;
}

// Both change the intervals in place where they can, so that growing or shrinking an interval
// (the commits of a recording, page by page) allocates nothing; only a new disjoint interval,
// or a split, takes a node.
void IntervalSet::insert(std::uint32_t first, std::uint32_t last) {
    if (last < first) {
        return;
    }
    auto it = _intervals.upper_bound(first);
    auto kept = _intervals.end();
    if (it != _intervals.begin()) {
        auto before = std::prev(it);
        if (std::uint64_t{before->second} + 1 >= first) {
            before->second = std::max(before->second, last);
            kept = before;
        }
    }
    if (kept == _intervals.end() && it != _intervals.end() &&
        std::uint64_t{it->first} <= std::uint64_t{last} + 1) {
        // The next interval starts inside or right after: it becomes this one, under a new key.
        auto node = _intervals.extract(it++);
        node.key() = first;
        node.mapped() = std::max(node.mapped(), last);
        kept = _intervals.insert(it, std::move(node));
    }
    if (kept == _intervals.end()) {
        _intervals.emplace_hint(it, first, last);
        return;
    }
    for (auto next = std::next(kept);
         next != _intervals.end() && std::uint64_t{next->first} <= std::uint64_t{kept->second} + 1;) {
        kept->second = std::max(kept->second, next->second);
        next = _intervals.erase(next);
    }
}

void IntervalSet::erase(std::uint32_t page) {
    auto it = _intervals.upper_bound(page);
    if (it == _intervals.begin()) {
        return;
    }
    --it;
    const std::uint32_t first = it->first;
    const std::uint32_t last = it->second;
    if (page > last) {
        return;
    }
    if (first == last) {
        _intervals.erase(it);
        return;
    }
    if (first == page) {
        auto node = _intervals.extract(it);
        node.key() = page + 1;
        _intervals.insert(std::move(node));
        return;
    }
    it->second = page - 1;
    if (page < last) {
        _intervals.emplace_hint(std::next(it), page + 1, last);
    }
}

std::uint64_t IntervalSet::pageCount() const {
    std::uint64_t count = 0;
    for (const auto& [first, last] : _intervals) {
        count += std::uint64_t{last} - first + 1;
    }
    return count;
}

}  // namespace storage
