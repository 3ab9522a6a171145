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

void IntervalSet::insert(std::uint32_t first, std::uint32_t last) {
    if (last < first) {
        return;
    }
    std::uint64_t lo = first;
    std::uint64_t hi = last;
    auto it = _intervals.upper_bound(first);
    if (it != _intervals.begin()) {
        auto before = std::prev(it);
        if (std::uint64_t{before->second} + 1 >= lo) {
            lo = before->first;
            hi = std::max<std::uint64_t>(hi, before->second);
            it = _intervals.erase(before);
        }
    }
    while (it != _intervals.end() && std::uint64_t{it->first} <= hi + 1) {
        hi = std::max<std::uint64_t>(hi, it->second);
        it = _intervals.erase(it);
    }
    _intervals.emplace(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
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
    _intervals.erase(it);
    if (first < page) {
        _intervals.emplace(first, page - 1);
    }
    if (page < last) {
        _intervals.emplace(page + 1, last);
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
