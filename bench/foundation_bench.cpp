// Speed of the foundation's value types, each beside the C library or raw loop it replaces.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Buffer.h"
#include "foundation/DateFormat.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "foundation/UniqueID.h"

namespace {

using namespace foundation;

// Times the foundation's date, text and buffer code next to C library calls or raw memory reads
// that do the same job. The benchmarks register themselves through BENCHMARK before main starts;
// main prints the type sizes and then runs those the command line selects. Both arithmetic
// benchmarks draw on these 1024 moments, made from a fixed seed so that they get the same input.
// Results go through DoNotOptimize, as the compiler could otherwise drop work whose result is
// unused.
std::vector<DateTime> sampleMoments() {
    std::mt19937 rng(7);
    std::vector<DateTime> moments;
    for (int i = 0; i < 1024; ++i) {
        // Days stop at 28, so any month and year make a valid date. The order in which the
        // arguments are evaluated is left to the compiler, so different compilers may deal the
        // random numbers to different fields.
        moments.emplace_back(static_cast<int>(1980 + rng() % 100), static_cast<int>(1 + rng() % 12),
                             static_cast<int>(1 + rng() % 28), static_cast<int>(rng() % 24),
                             static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
    }
    return moments;
}

// ---- second arithmetic

void BM_DateTime_PlusSecondsThenSecondsSince(benchmark::State& state) {
    const std::vector<DateTime> moments = sampleMoments();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index from 1023 back to 0 and works only because the sample count,
        // 1024, is a power of two.
        const DateTime& from = moments[i++ & 1023];
        // 98765 seconds are 1 day, 3 hours, 26 minutes and 5 seconds, so each step changes the
        // date as well as the time.
        const DateTime moved = from.plusSeconds(98765);
        benchmark::DoNotOptimize(moved.secondsSince(from));
    }
    // One item per pass, which makes the report show a rate beside the time.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateTime_PlusSecondsThenSecondsSince);

void BM_Libc_TimegmThenGmtime(benchmark::State& state) {
    const std::vector<DateTime> moments = sampleMoments();
    std::size_t i = 0;
    for (auto _ : state) {
        const DateTime& from = moments[i++ & 1023];
        std::tm fields{};
        // A tm counts years from 1900 and months from 0, so December 2008 is stored as 108 and 11.
        fields.tm_year = from.getYear() - 1900;
        fields.tm_mon = from.getMonth() - 1;
        fields.tm_mday = from.getDay();
        fields.tm_hour = from.getHour();
        fields.tm_min = from.getMinute();
        // The seconds may go far beyond 59, for example 30 + 98765 = 98795, because timegm carries
        // the excess into the larger fields.
        fields.tm_sec = from.getSecond() + 98765;
        // timegm reads the fields as UTC, so no local time zone rules enter the figure.
        const std::time_t moved = timegm(&fields);
        std::tm back{};
        gmtime_r(&moved, &back);
        benchmark::DoNotOptimize(back);
        // A second tm is needed because timegm has already rewritten the first one to the moved
        // moment.
        std::tm start{};
        start.tm_year = from.getYear() - 1900;
        start.tm_mon = from.getMonth() - 1;
        start.tm_mday = from.getDay();
        start.tm_hour = from.getHour();
        start.tm_min = from.getMinute();
        start.tm_sec = from.getSecond();
        benchmark::DoNotOptimize(moved - timegm(&start));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Libc_TimegmThenGmtime);

// ---- texts

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S";

// A fresh string per call, as most callers do.
void BM_FormatDateTime(benchmark::State& state) {
    const DateTime value(2008, 12, 31, 23, 59, 30);
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatDateTime(kPattern, value));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDateTime);

// One kept string, as the camera tiles format their time on every frame.
void BM_FormatDateTime_KeptString(benchmark::State& state) {
    const DateTime value(2008, 12, 31, 23, 59, 30);
    std::string text;
    for (auto _ : state) {
        formatDateTime(kPattern, value, text);
        benchmark::DoNotOptimize(text.data());
        // Makes the compiler treat the characters as read by someone, so that the writes into the
        // kept string are not removed as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDateTime_KeptString);

// The fields are filled before the loop, so only the formatting is timed. tm_yday stays 0, which
// does no harm because kPattern prints neither the day of the year nor the weekday.
void BM_Libc_StrftimePreparedTm(benchmark::State& state) {
    std::tm fields{};
    fields.tm_year = 108;
    fields.tm_mon = 11;
    fields.tm_mday = 31;
    fields.tm_hour = 23;
    fields.tm_min = 59;
    fields.tm_sec = 30;
    fields.tm_wday = 3;
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, kPattern, &fields));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Libc_StrftimePreparedTm);

void BM_DateTime_ToString(benchmark::State& state) {
    const DateTime value(2008, 12, 31, 23, 59, 30);
    FormatableBuffer<64> sink;
    for (auto _ : state) {
        value.toString(sink);
        benchmark::DoNotOptimize(sink.text());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateTime_ToString);

void BM_Libc_Snprintf(benchmark::State& state) {
    const DateTime value(2008, 12, 31, 23, 59, 30);
    char text[64];
    for (auto _ : state) {
        // The getters are called inside the loop and so count as part of the formatting. The text
        // takes 19 characters, well within the 64 bytes.
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d",
                                               value.getYear(), value.getMonth(), value.getDay(),
                                               value.getHour(), value.getMinute(), value.getSecond()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Libc_Snprintf);

// ---- buffer reads: a 4 KiB page of 16-, 32- and 64-bit fields in turn, stored big-endian

constexpr std::size_t kPage = 4096;
constexpr std::size_t kGroup = 2 + 4 + 8;
// Whole groups only: 4096 / 14 gives 292 groups, or 4088 bytes, and the last 8 bytes of the page
// are never read.
constexpr std::size_t kGroups = kPage / kGroup;

void BM_Buffer_SequentialTypedReads(benchmark::State& state) {
    std::vector<std::uint8_t> page(kPage, 0x5A);
    for (auto _ : state) {
        // The reads take no offset, so every pass starts again with a fresh Buffer, whose
        // construction is timed too.
        Buffer buffer(page.data(), page.size(), kBigEndian);
        for (std::size_t g = 0; g < kGroups; ++g) {
            benchmark::DoNotOptimize(buffer.readInt16());
            benchmark::DoNotOptimize(buffer.readInt32());
            benchmark::DoNotOptimize(buffer.readInt64());
        }
    }
    // Three reads per group make 876 items per pass, counted the same way in the raw loop.
    state.SetItemsProcessed(state.iterations() * kGroups * 3);
}
BENCHMARK(BM_Buffer_SequentialTypedReads);

void BM_Raw_MemcpyAndByteSwap(benchmark::State& state) {
    std::vector<std::uint8_t> page(kPage, 0x5A);
    for (auto _ : state) {
        const std::uint8_t* at = page.data();
        for (std::size_t g = 0; g < kGroups; ++g) {
            std::uint16_t a;
            std::uint32_t b;
            std::uint64_t c;
            // Fields at offsets 0, 2 and 6 of a 14-byte group are not all aligned. memcpy reads
            // them without an unaligned pointer access, and with a fixed size it usually compiles
            // to a plain load.
            std::memcpy(&a, at, 2);
            std::memcpy(&b, at + 2, 4);
            std::memcpy(&c, at + 6, 8);
            at += kGroup;
            // The swap turns big-endian data into the native order of a little-endian machine. As
            // all bytes of the page are equal, it costs time but does not change the value.
            benchmark::DoNotOptimize(__builtin_bswap16(a));
            benchmark::DoNotOptimize(__builtin_bswap32(b));
            benchmark::DoNotOptimize(__builtin_bswap64(c));
        }
    }
    state.SetItemsProcessed(state.iterations() * kGroups * 3);
}
BENCHMARK(BM_Raw_MemcpyAndByteSwap);

void printSizes() {
    std::printf(
        "sizeof: Date %zu, Time %zu, DateTime %zu, Interval %zu, BitMask32 %zu, BitMask<8> %zu, "
        "UniqueID %zu, Buffer %zu\n",
        sizeof(Date), sizeof(Time), sizeof(DateTime), sizeof(Interval), sizeof(BitMask32), sizeof(BitMask<8>),
        sizeof(UniqueID), sizeof(Buffer));
}

}  // namespace

int main(int argc, char** argv) {
    printSizes();
    // Initialize takes the flags it knows out of argv, so the check after it sees only the
    // leftovers and ends the program with 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
