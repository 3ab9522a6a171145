// The storage engine's page layer beside its peers, on a file in the build tree opened with the
// same flags for both:
//   - Page::saveAll of 512 KiB pages written in order beside raw pwrite of the same blocks (and,
//     to show where the gap lies, pwrite from one buffer per page in one and in two transfers);
//   - cold read-only Page::load through the cache beside raw pread;
//   - a reader's private copy of a page a writer holds beside memcpy of 512 KiB;
//   - shared fetch and release of a cached page (pairs per second, no peer);
//   - TimelineElements read with TrackIterator over a warm 64-page image beside a bare loop that
//     decodes the same bytes with memcpy and byte swaps;
//   - the pool's block count after 10,000 page loads and saves, printed.
//
//   storage_pager [google benchmark options] | storage_pager --smoke
// --smoke runs every part once over a few pages and checks only that it works.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/TimelineElement.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/MemoryPool.h"
#include "storage/pager/Page.h"
#include "storage/pager/PageCache.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/IPagedStorage.h"
#include "storage/util/TrackIterator.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace {

using namespace storage;

constexpr std::uint32_t kPageSize = 0x80000;
constexpr std::uint32_t kIoBlock = 4096;

// A formatted container file in a fresh folder of the working directory, its superblock and
// cache, and the descriptor a raw peer uses with the same flags.
class BenchStorage final : public IPagedStorage {
public:
    explicit BenchStorage(std::uint32_t pageCount) : _scope(_environment) {
        std::string pattern = std::filesystem::current_path().string() + "/storage-pager-XXXXXX";
        _dir = ::mkdtemp(pattern.data());
        _path = _dir + "/bench.strg";
        _io = PosixIo::open(_path, PosixIo::Mode::Create, kIoBlock);
        const int flags = O_RDWR | O_CLOEXEC | (_io->isDirect() ? O_DIRECT : 0);
        _rawFd = ::open(_path.c_str(), flags);
        _superBlock.read(_io.get(), _io.get(), 0, kIoBlock);
        FormatParameters parameters;
        parameters.pageSize = kPageSize;
        _superBlock.format(parameters, pageCount, 1);
        _superBlock.flush();
        if (::ftruncate(_rawFd, static_cast<off_t>(8192 + std::uint64_t{kPageSize} * pageCount)) != 0) {
            std::perror("ftruncate");
        }
        _cache.setSuperBlock(&_superBlock);
    }
    ~BenchStorage() override {
        _cache.clear();
        ::close(_rawFd);
        _io.reset();
        std::filesystem::remove_all(_dir);
    }

    SuperBlock& superBlock() override { return _superBlock; }
    PageCache& pageCache() override { return _cache; }
    const std::string& path() const override { return _path; }
    bool isReadOnly() const override { return false; }
    void log(std::string_view, int, bool) override {}
    int rawFd() const { return _rawFd; }
    bool isDirect() const { return _io->isDirect(); }

    // A chain of timeline pages 1..count, full of elements.
    void writeTimeline(std::uint32_t count) {
        std::uint32_t previousChecksum = 0;
        std::uint64_t id = 1;
        std::vector<std::uint32_t> checksums;
        Page page(_superBlock, _cache);
        for (std::uint32_t n = 1; n <= count; ++n) {
            page.create(PageType::Timeline, n, TimelineElement::kSize, n - 1, previousChecksum);
            const std::uint32_t capacity = page.capacity();
            for (std::uint32_t i = 0; i < capacity; ++i) {
                TimelineElement element;
                element.setId(id++);
                element.setMediaSize(i);
                page.writeItem(i, element);
            }
            page.setItemCount(capacity);
            page.setLastItemOffset(page.itemOffset(capacity - 1));
            checksums.push_back(page.checksum());
            previousChecksum = page.checksum();
            page.saveAll();
        }
        for (std::uint32_t n = 1; n < count; ++n) {
            page.load(n, false);
            page.setNext(n + 1);
            page.setNextChecksum(checksums[n]);
            page.saveHeader();
        }
        page.release();
        _superBlock.addTrack(PageType::Timeline, 0xFFFFFFFFu, 1, checksums.front());
        _superBlock.setTrackLast(PageType::Timeline, count, checksums.back());
    }

private:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope;
    std::string _dir;
    std::string _path;
    std::unique_ptr<PosixIo> _io;
    int _rawFd = -1;
    SuperBlock _superBlock;
    PageCache _cache;
};

struct AlignedBuffer {
    explicit AlignedBuffer(std::size_t size) {
        void* memory = nullptr;
        if (::posix_memalign(&memory, 4096, size) != 0) {
            std::abort();
        }
        std::memset(memory, 0x5A, size);
        data = static_cast<std::uint8_t*>(memory);
    }
    ~AlignedBuffer() { std::free(data); }
    std::uint8_t* data;
};

constexpr std::uint32_t kPages = 32;

void BM_PageSaveAll(benchmark::State& state) {
    BenchStorage storage(kPages);
    std::vector<std::unique_ptr<Page>> pages;
    for (std::uint32_t n = 1; n <= kPages; ++n) {
        pages.push_back(std::make_unique<Page>(storage.superBlock(), storage.pageCache()));
        pages.back()->create(PageType::Media, n, 0, 0, 0);
    }
    std::uint32_t n = 0;
    for (auto _ : state) {
        pages[n % kPages]->saveAll();
        ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_RawPwrite(benchmark::State& state) {
    BenchStorage storage(kPages);
    AlignedBuffer block(kPageSize);
    std::uint32_t n = 0;
    for (auto _ : state) {
        const off_t offset = static_cast<off_t>(storage.superBlock().pageOffset(n % kPages + 1));
        if (::pwrite(storage.rawFd(), block.data, kPageSize, offset) != kPageSize) {
            state.SkipWithError("pwrite");
        }
        ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

// Not a peer of the bar, a breakdown of saveAll's gap to it: the same pwrites from one buffer
// per page, as the engine's 32 pages have (argument 1: the item area, then the header block,
// as saveAll writes them; 0: each page in one transfer).
void BM_RawPwritePageBuffers(benchmark::State& state) {
    BenchStorage storage(kPages);
    std::vector<std::unique_ptr<AlignedBuffer>> blocks;
    for (std::uint32_t n = 0; n < kPages; ++n) {
        blocks.push_back(std::make_unique<AlignedBuffer>(kPageSize));
    }
    const bool twoTransfers = state.range(0) != 0;
    std::uint32_t n = 0;
    for (auto _ : state) {
        const std::uint8_t* data = blocks[n % kPages]->data;
        const off_t offset = static_cast<off_t>(storage.superBlock().pageOffset(n % kPages + 1));
        bool written;
        if (twoTransfers) {
            written = ::pwrite(storage.rawFd(), data + kIoBlock, kPageSize - kIoBlock, offset + kIoBlock) ==
                          kPageSize - kIoBlock &&
                      ::pwrite(storage.rawFd(), data, kIoBlock, offset) == kIoBlock;
        } else {
            written = ::pwrite(storage.rawFd(), data, kPageSize, offset) == kPageSize;
        }
        if (!written) {
            state.SkipWithError("pwrite");
        }
        ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_PageLoadCold(benchmark::State& state) {
    BenchStorage storage(kPages);
    storage.writeTimeline(kPages);
    Page page(storage.superBlock(), storage.pageCache());
    std::uint32_t n = 0;
    for (auto _ : state) {
        page.load(n % kPages + 1, true);
        benchmark::DoNotOptimize(page.buffer().data()[kPageSize - 1]);
        page.release();
        storage.pageCache().clear();
        ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_RawPread(benchmark::State& state) {
    BenchStorage storage(kPages);
    storage.writeTimeline(kPages);
    AlignedBuffer block(kPageSize);
    std::uint32_t n = 0;
    for (auto _ : state) {
        const off_t offset = static_cast<off_t>(storage.superBlock().pageOffset(n % kPages + 1));
        if (::pread(storage.rawFd(), block.data, kPageSize, offset) != kPageSize) {
            state.SkipWithError("pread");
        }
        benchmark::DoNotOptimize(block.data[kPageSize - 1]);
        ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_ReaderCopyOfWrittenPage(benchmark::State& state) {
    BenchStorage storage(4);
    Page writer(storage.superBlock(), storage.pageCache());
    writer.create(PageType::Media, 1, 0, 0, 0);
    Page reader(storage.superBlock(), storage.pageCache());
    for (auto _ : state) {
        reader.load(1, true);
        benchmark::DoNotOptimize(reader.buffer().data()[100]);
        reader.release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_Memcpy512KiB(benchmark::State& state) {
    AlignedBuffer from(kPageSize);
    for (auto _ : state) {
        // A pool block per copy, as the reader's copy takes one.
        std::uint8_t* to = MemoryPool::instance().allocate(kPageSize);
        std::memcpy(to, from.data, kPageSize);
        benchmark::DoNotOptimize(to[100]);
        MemoryPool::instance().release(to);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPageSize);
}

void BM_SharedFetchRelease(benchmark::State& state) {
    BenchStorage storage(4);
    storage.writeTimeline(1);
    Page holder(storage.superBlock(), storage.pageCache());
    holder.load(1, true);
    Page page(storage.superBlock(), storage.pageCache());
    for (auto _ : state) {
        page.load(1, true);
        page.release();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

constexpr std::uint32_t kIteratorPages = 64;

void BM_TrackIteratorTimeline(benchmark::State& state) {
    BenchStorage storage(kIteratorPages);
    storage.writeTimeline(kIteratorPages);
    // Warm: every page is held by a reader, so the walker shares the cached images (the cache
    // alone keeps only 5 released pages).
    std::vector<std::unique_ptr<Page>> held;
    for (std::uint32_t n = 1; n <= kIteratorPages; ++n) {
        held.push_back(std::make_unique<Page>(storage.superBlock(), storage.pageCache()));
        held.back()->load(n, true);
    }
    std::int64_t items = 0;
    for (auto _ : state) {
        TrackIterator walker(storage, PageType::Timeline);
        TimelineElement element;
        std::uint64_t sum = 0;
        for (walker.toFirst(); walker.isValid(); walker.next()) {
            walker.read(element);
            sum += element.id();
            ++items;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(items);
}

// The same elements decoded by hand from a copy of each page's bytes.
void BM_BareTimelineDecode(benchmark::State& state) {
    BenchStorage storage(kIteratorPages);
    storage.writeTimeline(kIteratorPages);
    std::vector<std::vector<std::uint8_t>> pages;
    {
        Page page(storage.superBlock(), storage.pageCache());
        for (std::uint32_t n = 1; n <= kIteratorPages; ++n) {
            page.load(n, true);
            pages.emplace_back(page.buffer().data(), page.buffer().data() + kPageSize);
        }
    }
    std::int64_t items = 0;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& bytes : pages) {
            std::uint32_t count;
            std::memcpy(&count, bytes.data() + 20, 4);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t* at = bytes.data() + 128 + i * 64;
                // Every field of the element, each multi-byte one swapped as for a storage of
                // the other byte order (the swaps of a big-endian reading cost the same).
                std::uint16_t kind, frameIndex, year;
                std::uint32_t group, mask, second, time, page, offset, previousPage, previousOffset, size;
                std::uint64_t id;
                std::memcpy(&kind, at, 2);
                std::memcpy(&frameIndex, at + 2, 2);
                std::memcpy(&group, at + 4, 4);
                std::memcpy(&mask, at + 8, 4);
                std::memcpy(&second, at + 12, 4);
                std::memcpy(&year, at + 16, 2);
                std::memcpy(&time, at + 20, 4);
                std::memcpy(&id, at + 24, 8);
                std::memcpy(&page, at + 32, 4);
                std::memcpy(&offset, at + 36, 4);
                std::memcpy(&previousPage, at + 40, 4);
                std::memcpy(&previousOffset, at + 44, 4);
                std::memcpy(&size, at + 48, 4);
                const std::uint8_t month = at[18];
                const std::uint8_t day = at[19];
                benchmark::DoNotOptimize(__builtin_bswap16(kind) + __builtin_bswap16(frameIndex) +
                                         __builtin_bswap32(group) + __builtin_bswap32(mask) +
                                         __builtin_bswap32(second) + __builtin_bswap16(year) + month + day +
                                         time + __builtin_bswap32(page) + __builtin_bswap32(offset) +
                                         __builtin_bswap32(previousPage) + __builtin_bswap32(previousOffset) +
                                         __builtin_bswap32(size));
                id = __builtin_bswap64(__builtin_bswap64(id));
                sum += id;
                ++items;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(items);
}

BENCHMARK(BM_PageSaveAll)->UseRealTime();
BENCHMARK(BM_RawPwrite)->UseRealTime();
BENCHMARK(BM_RawPwritePageBuffers)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_PageLoadCold)->UseRealTime();
BENCHMARK(BM_RawPread)->UseRealTime();
BENCHMARK(BM_ReaderCopyOfWrittenPage);
BENCHMARK(BM_Memcpy512KiB);
BENCHMARK(BM_SharedFetchRelease);
BENCHMARK(BM_TrackIteratorTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTimelineDecode)->Unit(benchmark::kMillisecond);

// 10,000 loads and saves over 16 pages with at most 2 held at once: the pool may hold no more
// blocks than the pages held at once, the 5 cached buffers and 2 more.
int poolFigure(std::uint32_t rounds) {
    BenchStorage storage(16);
    Page a(storage.superBlock(), storage.pageCache());
    Page b(storage.superBlock(), storage.pageCache());
    for (std::uint32_t n = 1; n <= 16; ++n) {
        a.create(PageType::Media, n, 0, 0, 0);
        a.saveAll();
    }
    for (std::uint32_t i = 0; i < rounds; ++i) {
        a.load(i % 16 + 1, false);
        b.load((i * 7) % 16 + 1, true);
        a.buffer().writeInt32At(4096, static_cast<std::int32_t>(i));
        a.syncSaveDirty();
        b.release();
    }
    a.release();
    const std::uint32_t created = MemoryPool::instance().blockCount();
    const std::uint32_t bound = 2 + PageCache::kReleasedLimit + 2;
    std::printf("pool blocks after %u page loads and saves: %u (bound %u: 2 held + 5 cached + 2)\n", rounds,
                created, bound);
    return created <= bound ? 0 : 1;
}

int smoke() {
    if (poolFigure(100) != 0) {
        return 1;
    }
    BenchStorage storage(4);
    std::printf("direct I/O: %s\n", storage.isDirect() ? "yes" : "no");
    storage.writeTimeline(3);
    TrackIterator walker(storage, PageType::Timeline);
    std::uint64_t items = 0;
    std::uint64_t last = 0;
    for (walker.toFirst(); walker.isValid(); walker.next()) {
        TimelineElement element;
        walker.read(element);
        if (element.id() != last + 1) {
            std::printf("smoke: item %llu after %llu\n", static_cast<unsigned long long>(element.id()),
                        static_cast<unsigned long long>(last));
            return 1;
        }
        last = element.id();
        ++items;
    }
    Page writer(storage.superBlock(), storage.pageCache());
    writer.load(2, false);
    Page reader(storage.superBlock(), storage.pageCache());
    reader.load(2, true);
    const bool copied = reader.isCopied();
    std::printf("smoke: %llu timeline items walked over 3 pages; reader copy %s\n",
                static_cast<unsigned long long>(items), copied ? "taken" : "missing");
    return items == 3ull * ((kPageSize - 128) / 64) && copied ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke") {
            return smoke();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    // First, so that the pool's count is the workload's alone.
    const int pool = poolFigure(10000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return pool;
}
