#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmora {

// Counts delays in milliseconds for percentiles, without allocating: exact below 64 ms, then
// in sixteen steps per doubling (within 1/16 of the value), up to about 65 s; longer delays
// count as the last step. One thread adds, any thread reads: the buckets are relaxed atomics, so
// a reader sees each count whole, though not all at one instant.
class DelayHistogram {
public:
    DelayHistogram() = default;
    DelayHistogram(const DelayHistogram&) = delete;
    DelayHistogram& operator=(const DelayHistogram&) = delete;

    void add(std::uint32_t ms);
    // The smallest delay at or below which the fraction (0..1] of the counted delays lie, as the
    // upper end of its bucket; 0 when nothing was counted.
    std::uint32_t percentile(double fraction) const;
    std::uint64_t count() const;
    void clear();

    static std::size_t bucketOf(std::uint32_t ms);
    // The largest delay that falls in the bucket.
    static std::uint32_t upperOf(std::size_t bucket);

private:
    static constexpr std::size_t kExact = 64;
    static constexpr std::size_t kSteps = 16;
    static constexpr std::size_t kDoublings = 10;  // 64 ms to 65,536 ms
    static constexpr std::size_t kBuckets = kExact + kSteps * kDoublings;

    std::array<std::atomic<std::uint64_t>, kBuckets> _buckets{};
};

}  // namespace velmora
