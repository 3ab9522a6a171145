/*
 * Counts delays into a fixed set of buckets and answers percentiles from those counts; bucketOf
 * and upperOf describe the same layout in opposite directions, so a change to one needs the other
 * changed too.
 */
#include "control/DelayHistogram.h"

#include <bit>
#include <cmath>

namespace velmora {

std::size_t DelayHistogram::bucketOf(std::uint32_t ms) {
    if (ms < kExact)
        return ms;
    const int magnitude = std::bit_width(ms) - 1;  // 6 for 64..127
    const std::size_t doubling = static_cast<std::size_t>(magnitude) - 6;
    if (doubling >= kDoublings)
        return kBuckets - 1;
    // The four bits below the leading one pick the step: 100 ms has magnitude 6, 100 >> 2 is 25
    // and & 15 leaves 9, so bucket 73, whose upperOf is 64 + 10 * 4 - 1 = 103.
    const std::size_t step = (ms >> (magnitude - 4)) & (kSteps - 1);
    return kExact + doubling * kSteps + step;
}

std::uint32_t DelayHistogram::upperOf(std::size_t bucket) {
    if (bucket < kExact)
        return static_cast<std::uint32_t>(bucket);
    const std::size_t doubling = (bucket - kExact) / kSteps;
    const std::size_t step = (bucket - kExact) % kSteps;
    const std::uint32_t base = std::uint32_t{64} << doubling;
    const std::uint32_t width = base / kSteps;
    return base + static_cast<std::uint32_t>(step + 1) * width - 1;
}

void DelayHistogram::add(std::uint32_t ms) {
    _buckets[bucketOf(ms)].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t DelayHistogram::count() const {
    std::uint64_t total = 0;
    for (const auto& bucket : _buckets)
        total += bucket.load(std::memory_order_relaxed);
    return total;
}

std::uint32_t DelayHistogram::percentile(double fraction) const {
    std::array<std::uint64_t, kBuckets> counts{};
    std::uint64_t total = 0;
    // Works on one copy, so the total and the walk below agree even while another thread adds.
    for (std::size_t i = 0; i < kBuckets; ++i) {
        counts[i] = _buckets[i].load(std::memory_order_relaxed);
        total += counts[i];
    }
    if (total == 0)
        return 0;
    const auto wanted = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(total)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
        seen += counts[i];
        // A fraction of 0 makes wanted 0; seen > 0 then skips the empty buckets before the first
        // counted delay.
        if (seen >= wanted && seen > 0)
            return upperOf(i);
    }
    return upperOf(kBuckets - 1);
}

void DelayHistogram::clear() {
    for (auto& bucket : _buckets)
        bucket.store(0, std::memory_order_relaxed);
}

}  // namespace velmora
