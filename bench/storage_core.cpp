// The storage core beside its peers, on files in the build tree (not tmpfs):
//   - page commit (allocate, create, fill 512 KiB, savePage) on a container and on a raw-disk
//     image with and without the journal's two syncs (and without them on an image written out
//     beforehand, whose blocks the commits rewrite), beside pwrite of the same bytes to the
//     same file (and pwrite + fdatasync per page for the journaled case), with the writes and
//     syncs each commit costs;
//   - open of 16 GiB sparse container and disk images with 512 KiB pages (the disk with a
//     10,000-interval FREE ring);
//   - the free list: kind 7's check of a 1,000,000-page interval against a 1,000-item ring,
//     and compact of 10,000 intervals;
//   - RSS after opening both images, above the RSS before.
//
//   storage_core | storage_core --smoke
// --smoke runs every part on a small workload and checks only that it works.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/ScratchFolder.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/FreePageListPage.h"
#include "storage/pager/Page.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace {

using namespace storage;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPageSize = 0x80000;
bool smoke = false;
// Whether the last peer run wrote with O_DIRECT, as the engine's handles do where they can.
bool peerDirect = false;

using bench::secondsSince;

// Counts the writes and syncs that pass to a backend it owns.
class CountingIo final : public IoBackend {
public:
    explicit CountingIo(std::unique_ptr<IoBackend> target) : _target(std::move(target)) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target->read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        ++writes;
        return _target->write(offset, from);
    }
    // A batch passes through whole, as the engine hands it to its handle.
    void writeTogether(std::span<IoTransfer> transfers) override {
        writes += transfers.size();
        _target->writeTogether(transfers);
    }
    void sync() override {
        ++syncs;
        _target->sync();
    }
    std::uint64_t size() override { return _target->size(); }
    std::size_t alignment() const override { return _target->alignment(); }
    const std::string& path() const override { return _target->path(); }

    static inline std::uint64_t writes = 0;
    static inline std::uint64_t syncs = 0;

private:
    std::unique_ptr<IoBackend> _target;
};

Storage::HandleOpener countingOpener(std::uint32_t block) {
    return [block](const std::string& path, bool readOnly) -> std::unique_ptr<IoBackend> {
        return std::make_unique<CountingIo>(
            PosixIo::open(path, readOnly ? PosixIo::Mode::ReadOnly : PosixIo::Mode::ReadWrite, block));
    };
}

// Writes every byte of the file once, buffered and then synced, its data kept (zeros where it
// had holes), so that later direct writes rewrite blocks the file holds instead of filling
// holes.
void fillHoles(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::uint64_t at = 0; fd >= 0 && at < size; at += chunk.size()) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        const ssize_t got = ::pread(fd, chunk.data(), length, static_cast<off_t>(at));
        std::memset(chunk.data() + (got > 0 ? got : 0), 0,
                    length - static_cast<std::size_t>(got > 0 ? got : 0));
        if (::pwrite(fd, chunk.data(), length, static_cast<off_t>(at)) != static_cast<ssize_t>(length)) {
            std::perror("fillHoles");
            std::exit(1);
        }
    }
    if (fd < 0 || ::fdatasync(fd) != 0) {
        std::perror("fillHoles");
        std::exit(1);
    }
    ::close(fd);
}

// The peer: the same bytes to the same kind of file, opened with the engine's flags; with
// rewrite, over a file already written out to its full size.
double rawPwrite(const std::string& path, std::uint32_t pages, bool sync, std::uint32_t block,
                 bool rewrite = false) {
    if (rewrite) {
        fillHoles(path, 4096 + std::uint64_t{pages} * kPageSize);
    }
    auto io = PosixIo::open(path, PosixIo::Mode::Create, block);
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kPageSize));
    std::memset(memory, 0x5A, kPageSize);
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < pages; ++i) {
        io->write(4096 + std::uint64_t{i} * kPageSize, std::span<const std::uint8_t>(memory, kPageSize));
        if (sync) {
            io->sync();
        }
    }
    const double seconds = secondsSince(start);
    peerDirect = io->isDirect();
    std::free(memory);
    return std::uint64_t{pages} * kPageSize / seconds / 1e6;
}

// Commits pages to the storage; answers MB/s.
double commitPages(Storage& storage, std::uint32_t pages) {
    std::uint32_t previous = 0;
    std::uint32_t previousChecksum = 0;
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint32_t number = storage.allocatePage();
        if (number == 0) {
            std::fputs("no page\n", stderr);
            std::exit(1);
        }
        Page page(storage.superBlock(), storage.pageCache());
        page.create(PageType::Info, number, 0, previous, previousChecksum);
        page.buffer().fillAt(128, static_cast<std::uint8_t>(i), kPageSize - 128);
        storage.savePage(page);
        previous = number;
        previousChecksum = page.checksum();
    }
    return std::uint64_t{pages} * kPageSize / secondsSince(start) / 1e6;
}

void pageCommit(const bench::ScratchFolder& folder) {
    const std::uint32_t pages = smoke ? 4 : 200;
    const std::uint64_t size = 8192 + std::uint64_t{pages + 8} * kPageSize;
    FormatParameters parameters;
    parameters.pageSize = kPageSize;

    {
        const std::string path = folder.file("commit.strg");
        std::ofstream(path).close();
        FileStorage storage;
        storage.setStorageSize(size);
        storage.setHandleOpener(countingOpener(4096));
        storage.openForWriting(path);
        storage.format(parameters);
        CountingIo::writes = CountingIo::syncs = 0;
        const double mbs = commitPages(storage, pages);
        const double perWrites = static_cast<double>(CountingIo::writes) / pages;
        const double perSyncs = static_cast<double>(CountingIo::syncs) / pages;
        storage.close(false);
        std::filesystem::remove(path);
        const double peer = rawPwrite(folder.file("peer.raw"), pages, false, 4096);
        std::filesystem::remove(folder.file("peer.raw"));
        std::printf(
            "commit FileStorage: %.0f MB/s, pwrite%s %.0f MB/s, ratio %.2f; %.1f writes, %.1f syncs per "
            "commit\n",
            mbs, peerDirect ? " (O_DIRECT)" : "", peer, mbs / peer, perWrites, perSyncs);
    }
    // The last case rewrites an image written out beforehand, as a recorder's disk always is:
    // there the applies' batches go out in one submission.
    for (const auto& [syncs, rewrite] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        strgimage::ImageOptions options;
        options.pageSize = kPageSize;
        options.pageCount = pages + 8;
        strgimage::ImageBuilder builder(options);
        const strgimage::FreeInterval all{2, options.pageCount};
        builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&all, 1));
        const std::string path = folder.file("commit.img");
        builder.writeSparseDisk(path);
        if (rewrite) {
            fillHoles(path, std::filesystem::file_size(path));
        }
        DiskStorage storage(path, countingOpener(512));
        if (!storage.open(path, StorageAccess::Writable, 2)) {
            std::fputs("disk open failed\n", stderr);
            std::exit(1);
        }
        storage.handler().setSyncEnabled(syncs);
        CountingIo::writes = CountingIo::syncs = 0;
        const double mbs = commitPages(storage, pages);
        const double perWrites = static_cast<double>(CountingIo::writes) / pages;
        const double perSyncs = static_cast<double>(CountingIo::syncs) / pages;
        storage.close(false);
        std::filesystem::remove(path);
        const double peer = rawPwrite(folder.file("peer.raw"), pages, syncs, 512, rewrite);
        std::filesystem::remove(folder.file("peer.raw"));
        std::printf(
            "commit DiskStorage %s%s: %.0f MB/s, pwrite%s%s %.0f MB/s, ratio %.2f; %.1f writes, %.1f syncs "
            "per commit\n",
            syncs ? "with syncs" : "syncs dropped", rewrite ? ", image written out" : "", mbs,
            syncs ? " + fdatasync" : "", peerDirect ? " (O_DIRECT)" : "", peer, mbs / peer, perWrites,
            perSyncs);
    }
}

void openImages(const bench::ScratchFolder& folder) {
    const std::uint64_t bytes = smoke ? 64ull << 20 : 16ull << 30;
    const std::uint32_t pages = static_cast<std::uint32_t>((bytes - 8192) / kPageSize);
    const std::uint32_t intervals = smoke ? 10 : 10000;

    // Container: a track in the superblock, the file its whole size.
    const std::string container = folder.file("open.strg");
    {
        strgimage::ImageOptions options;
        options.pageSize = kPageSize;
        options.pageCount = pages;
        strgimage::ImageBuilder builder(options);
        // Open walks no chain of this; the track is one empty page, whole enough for the
        // test of an open that only looks.
        const strgimage::PageHeader last = builder.newHeader("MDEA", 64);
        strgimage::TrackEntry media;
        media.type = strgimage::code("MDEA");
        media.firstPage = media.lastPage = pages;
        media.firstChecksum = media.lastChecksum = last.checksum;
        builder.writeHeader(pages, last);
        builder.putTrack(media);
        builder.setRegionSize(bytes);
        builder.writeSparseFile(container);
    }
    // Disk: the FREE ring of every other page near the end, the journal, chains over the rest.
    const std::string disk = folder.file("open.img");
    {
        strgimage::ImageOptions options;
        options.pageSize = kPageSize;
        options.pageCount = pages;
        strgimage::ImageBuilder builder(options);
        std::vector<strgimage::FreeInterval> free;
        for (std::uint32_t i = 0; i < intervals; ++i) {
            const std::uint32_t page = pages - 2 * i;
            free.push_back({page, page});
        }
        builder.writeFreeRing(1, free);
        builder.writeJournal(2, {});
        strgimage::TrackEntry media;
        media.type = strgimage::code("MDEA");
        media.firstPage = 3;
        media.lastPage = pages - 2 * intervals;
        builder.writeHeader(media.lastPage, builder.newHeader("MDEA", 64));
        builder.putTrack(media);
        builder.writeSparseDisk(disk);
    }
    const long before = bench::residentKiB();
    FileStorage fileStorage;
    fileStorage.setStorageSize(bytes);
    auto start = Clock::now();
    const bool fileOpened = fileStorage.openForWriting(container);
    const double fileSeconds = secondsSince(start);
    DiskStorage diskStorage(disk);
    // The open's log line would take one of the free intervals for the disk's log page.
    diskStorage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
    // Its media track is a bare stand-in that the repair would reject: this times the core's
    // share of the open.
    diskStorage.setRepairOnOpen(false);
    start = Clock::now();
    const bool diskOpened = diskStorage.open(disk, StorageAccess::WritableIfPossible, 2);
    const double diskSeconds = secondsSince(start);
    const long after = bench::residentKiB();
    if (!fileOpened || !diskOpened || diskStorage.allocator().list().intervalCount() != intervals) {
        std::fputs("open failed\n", stderr);
        std::exit(1);
    }
    std::printf("open %llu MiB container: %.3f s; disk with %u FREE intervals: %.3f s\n",
                static_cast<unsigned long long>(bytes >> 20), fileSeconds, intervals, diskSeconds);
    std::printf("RSS after opening both: +%.1f MiB\n", (after - before) / 1024.0);
    fileStorage.close(false);
    diskStorage.close(false);
}

void freeList(const bench::ScratchFolder& folder) {
    const std::uint32_t ringItems = smoke ? 10 : 1000;
    const std::uint32_t span = smoke ? 1000 : 1000000;
    strgimage::ImageOptions options;
    options.pageSize = kPageSize;
    options.pageCount = span + 16;
    strgimage::ImageBuilder builder(options);
    std::vector<strgimage::FreeInterval> items;
    const std::uint32_t step = span / ringItems;
    // Pieces out of order, together covering 2..span+1.
    for (std::uint32_t i = 0; i < ringItems; ++i) {
        const std::uint32_t k = (i * 7919) % ringItems;
        items.push_back({2 + k * step, 2 + (k + 1) * step - 1});
    }
    builder.writeFreeRing(1, items);
    builder.writeJournal(span + 10, {});
    const std::string disk = folder.file("free.img");
    builder.writeSparseDisk(disk);
    DiskStorage storage(disk);
    storage.open(disk, StorageAccess::ReadOnly, 0);
    auto start = Clock::now();
    const bool covered = storage.allocator().isRecordedFree(2, span + 1);
    const double checkMs = secondsSince(start) * 1000;

    // Split one run at every third page, then give the pages back: each joins one neighbour
    // and leaves the other adjacent, so compact has a merge to make at every interval.
    FreePageList list;
    const std::uint32_t count = smoke ? 100 : 10000;
    list.add(1, 3 * count + 1);
    for (std::uint32_t i = 1; i <= count; ++i) {
        list.remove(3 * i);
    }
    for (std::uint32_t i = 1; i <= count; ++i) {
        list.add(3 * i, 3 * i);
    }
    const std::uint32_t intervalsBefore = list.intervalCount();
    start = Clock::now();
    list.compact();
    const double compactMs = secondsSince(start) * 1000;
    if (!covered) {
        std::fputs("coverage check failed\n", stderr);
        std::exit(1);
    }
    std::printf("kind 7 check of %u pages against %u ring items: %.3f ms; compact of %u intervals: %.3f ms\n",
                span, ringItems, checkMs, intervalsBefore, compactMs);
    storage.close(false);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        }
    }
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    const bench::ScratchFolder folder("storage-core");
    if (folder.path.empty()) {
        std::fprintf(stderr, "storage_core: no scratch folder\n");
        return 1;
    }
    pageCommit(folder);
    openImages(folder);
    freeList(folder);
    return 0;
}
