#pragma once

#include <cstdint>
#include <map>

namespace storage {

// A set of u32 page numbers kept as disjoint, non-adjacent closed intervals, so that a
// container of a million committed pages costs one entry.
class IntervalSet {
public:
    void clear() { _intervals.clear(); }
    bool empty() const { return _intervals.empty(); }
    bool contains(std::uint32_t page) const;
    // Every page of first..last is in the set.
    bool containsAll(std::uint32_t first, std::uint32_t last) const;
    void insert(std::uint32_t first, std::uint32_t last);
    void insert(std::uint32_t page) { insert(page, page); }
    void erase(std::uint32_t page);
    // The smallest page; the set must not be empty.
    std::uint32_t smallest() const { return _intervals.begin()->first; }
    std::uint64_t pageCount() const;
    const std::map<std::uint32_t, std::uint32_t>& intervals() const { return _intervals; }

private:
    // first -> last
    std::map<std::uint32_t, std::uint32_t> _intervals;
};

}  // namespace storage
