// The open of a recorder disk and what it repairs, on sparse disk images in the build tree (not
// tmpfs), 512 KiB pages, every page in use: headers and index records written, payloads left as
// holes. Every open runs in a child process of its own, so that its memory and its cache start
// from the same state each time:
//   - open of a 16 GiB image after a clean close, correction modes 0 and 2 (best of three);
//   - recovery: a mode-2 open of an image whose media track runs 2,000 pages past the timeline,
//     in pages/s beside a sequential pread of the same pages in 512 KiB blocks with the
//     engine's open flags, in the same run;
//   - forced walks: the 16 GiB image with its "RTBL" and "TIML" last pages unreadable (the
//     table is walked forward, the timeline ends where an older element says), then another
//     with the timeline's last two pages unreadable (the timeline is walked forward); the time
//     and the bytes read of the walked pages;
//   - memory: peak RSS during the 16 GiB open above the process before it, beside a 1 GiB
//     image's;
//   - growing containers: a look-only open of a 16 GiB-limit container whose file holds the
//     first 1, 4 and 8 GiB of it, cold (the file dropped from the kernel's cache with
//     posix_fadvise DONTNEED first) and warm (best of three), with the reads of less than a
//     page it makes (the header reads of chain walks).
// A row whose repair step the open does not run yet (no "[RECOVERY]" line; an open that fails
// over unreadable last pages) prints "n/a".
//
//   storage_open [--smoke] [--containers]
// --smoke runs every part on small images and checks only that it works; --containers runs
// only the growing containers' part.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/ScratchFolder.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/aio/PosixIo.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Records.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace {

using namespace storage;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPageSize = 0x80000;
// Eight frames of about 64 KiB fill a media page; each frame's header sits in its own block,
// so an image keeps about 32 KiB of every media page on disk.
constexpr std::uint32_t kFramesPerPage = 8;
constexpr std::uint32_t kFrameData = (kPageSize - 128) / kFramesPerPage - strgimage::MediaHeader::kSize;
constexpr std::uint32_t kTimelinePerPage = (kPageSize - 128) / strgimage::TimelineRecord::kSize;
// One recording-table element every this many timeline entries, all of one section.
constexpr std::uint32_t kEntriesPerElement = 64;
constexpr std::uint32_t kSparePages = 8;
bool smoke = false;
bool containersOnly = false;

using bench::secondsSince;

// Where a built image keeps what the measurements aim at, as offsets in the disk file.
struct BuiltImage {
    std::string path;
    bool container = false;
    std::uint32_t pages = 0;
    std::uint32_t usedPages = 0;  // the pages the chains take, from page 1
    std::uint32_t timelinePages = 0;
    std::uint32_t mediaPages = 0;
    std::uint32_t unindexedPages = 0;
    std::uint64_t regionOffset = 0;
    std::uint32_t firstUnindexed = 0;  // page number of the first media page past the timeline
    std::uint32_t timelineFirst = 0;
    std::uint32_t timelineLast = 0;
    std::uint32_t recordingFirst = 0;
    std::uint32_t recordingLast = 0;
    std::uint64_t pageOffset(std::uint32_t page) const {
        return regionOffset + strgimage::superblock::kDataOffset + std::uint64_t{page - 1} * kPageSize;
    }
};

strgimage::StoredDateTime frameTime(std::uint64_t id) {
    // Eight frames a second from 08:00; a 16 GiB image spans about nine hours of one day.
    const std::uint64_t second = (id - 1) / kFramesPerPage;
    strgimage::StoredDateTime time;
    time.year = 2026;
    time.month = 3;
    time.day = 1;
    time.offsetQuarters = 0;
    time.hour = static_cast<std::uint8_t>(8 + second / 3600);
    time.minute = static_cast<std::uint8_t>(second / 60 % 60);
    time.second = static_cast<std::uint8_t>(second % 60);
    return time;
}

// Writes pages of one image straight into its sparse file: the builder's superblock, ring and
// journal first, then each chain page's header and records, so that a 16 GiB image never
// needs its pages in memory.
class PageWriter {
public:
    PageWriter(const BuiltImage& image) : _image(image) {
        _fd = ::open(image.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (_fd < 0) {
            std::perror(image.path.c_str());
            std::exit(1);
        }
    }
    ~PageWriter() {
        if (::fsync(_fd) != 0) {
            std::perror("fsync");
        }
        ::close(_fd);
    }
    void write(std::uint32_t page, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
        const std::uint64_t at = _image.pageOffset(page) + offset;
        if (::pwrite(_fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(bytes.size())) {
            std::perror("pwrite");
            std::exit(1);
        }
    }

private:
    const BuiltImage& _image;
    int _fd = -1;
};

// A disk image of the given region size: FREE ring (the last pages free), JNAL, a three-page
// RTBL, one EVNT page, the timeline and the media track over every other page. The last
// unindexed media pages carry frames the timeline does not index.
//
// With containerBytes, a container of that region size instead, as a recorder leaves it while
// it grows: the file ends after the pages of its first containerBytes, which the same tracks
// take (no FREE ring, no journal: pages 1 and 2 stay unused), the rest of the storage not yet
// in the file.
BuiltImage buildImage(const std::string& path, std::uint64_t regionBytes, std::uint32_t unindexed,
                      std::uint64_t containerBytes = 0) {
    BuiltImage image;
    image.path = path;
    image.container = containerBytes != 0;
    image.pages = static_cast<std::uint32_t>((regionBytes - 8192) / kPageSize);
    image.usedPages =
        image.container
            ? static_cast<std::uint32_t>((containerBytes - strgimage::superblock::kDataOffset) / kPageSize)
            : image.pages;
    const std::uint32_t sparePages = image.container ? 0 : kSparePages;
    strgimage::ImageOptions options;
    options.pageSize = kPageSize;
    options.pageCount = image.pages;
    options.seed = 23;
    strgimage::ImageBuilder builder(options);
    const std::uint32_t superChecksum = builder.superBlock().superChecksum;
    const strgimage::Order order = builder.order();

    // Fixed pages 1 FREE, 2 JNAL, 3-5 RTBL, 6 EVNT; the timeline from 7, then the media. The
    // recording table has three pages so that its last one is not its first page's successor,
    // which the first-page check reads.
    constexpr std::uint32_t kRecordingFirst = 3;
    constexpr std::uint32_t kRecordingPages = 3;
    constexpr std::uint32_t kEventPage = kRecordingFirst + kRecordingPages;
    constexpr std::uint32_t kTimelineFirst = kEventPage + 1;
    std::uint32_t timelinePages = 1;
    std::uint32_t mediaPages = 0;
    for (int round = 0; round < 8; ++round) {
        mediaPages = image.usedPages - sparePages - (kTimelineFirst - 1) - timelinePages;
        const std::uint64_t indexed = std::uint64_t{mediaPages - unindexed} * kFramesPerPage;
        timelinePages = static_cast<std::uint32_t>(
            std::max<std::uint64_t>(1, (indexed + kTimelinePerPage - 1) / kTimelinePerPage));
    }
    mediaPages = image.usedPages - sparePages - (kTimelineFirst - 1) - timelinePages;
    image.timelinePages = timelinePages;
    image.mediaPages = mediaPages;
    image.unindexedPages = unindexed;
    const std::uint32_t mediaFirst = kTimelineFirst + timelinePages;
    const std::uint64_t indexedFrames = std::uint64_t{mediaPages - unindexed} * kFramesPerPage;
    image.firstUnindexed = mediaFirst + mediaPages - unindexed;
    image.timelineLast = kTimelineFirst + timelinePages - 1;
    image.recordingFirst = kRecordingFirst;
    image.recordingLast = kRecordingFirst + kRecordingPages - 1;
    image.timelineFirst = kTimelineFirst;

    if (!image.container) {
        const strgimage::FreeInterval spare{image.pages - kSparePages + 1, image.pages};
        builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&spare, 1));
        builder.writeJournal(2, {});
    }

    std::vector<std::uint32_t> checksums(image.usedPages + 1);
    for (std::uint32_t page = 3; page <= image.usedPages - sparePages; ++page) {
        checksums[page] = builder.newChecksum();
    }
    const auto header = [&](std::string_view type, std::uint32_t page, std::uint32_t first,
                            std::uint32_t last, std::uint32_t itemSize) {
        strgimage::PageHeader h;
        h.type = strgimage::code(type);
        h.itemSize = itemSize;
        h.checksum = checksums[page];
        h.superChecksum = superChecksum;
        if (page > first) {
            h.previous = page - 1;
            h.previousChecksum = checksums[page - 1];
        }
        if (page < last) {
            h.next = page + 1;
            h.nextChecksum = checksums[page + 1];
        }
        return h;
    };
    const auto entry = [&](std::string_view type, std::uint32_t first, std::uint32_t last) {
        builder.putTrack(strgimage::TrackEntry{strgimage::code(type), 0xFFFFFFFF, first, last,
                                               checksums[first], checksums[last]});
    };
    entry(strgimage::pagetype::kRecordingTable, kRecordingFirst, image.recordingLast);
    entry(strgimage::pagetype::kEvent, kEventPage, kEventPage);
    entry(strgimage::pagetype::kTimeline, kTimelineFirst, image.timelineLast);
    entry(strgimage::pagetype::kMedia, mediaFirst, mediaFirst + mediaPages - 1);
    if (image.container) {
        builder.setRegionSize(strgimage::superblock::kDataOffset +
                              std::uint64_t{image.usedPages} * kPageSize);
        builder.writeSparseFile(path);
    } else {
        image.regionOffset = builder.diskLayout().regionOffset();
        builder.writeSparseDisk(path);
    }

    PageWriter writer(image);
    const auto mediaPosition = [&](std::uint64_t id) {
        const std::uint64_t index = id - 1;
        return strgimage::RecordPosition{
            static_cast<std::uint32_t>(mediaFirst + index / kFramesPerPage),
            static_cast<std::uint32_t>(128 + index % kFramesPerPage *
                                                 (strgimage::MediaHeader::kSize + kFrameData))};
    };
    const auto timelinePosition = [&](std::uint64_t id) {
        const std::uint64_t index = id - 1;
        return strgimage::RecordPosition{
            static_cast<std::uint32_t>(kTimelineFirst + index / kTimelinePerPage),
            static_cast<std::uint32_t>(128 + index % kTimelinePerPage * 64)};
    };

    // Media: each frame's 64-byte header; the payloads stay holes.
    std::vector<std::uint8_t> block(strgimage::MediaHeader::kSize);
    for (std::uint32_t m = 0; m < mediaPages; ++m) {
        const std::uint32_t page = mediaFirst + m;
        strgimage::PageHeader h =
            header(strgimage::pagetype::kMedia, page, mediaFirst, mediaFirst + mediaPages - 1, 64);
        h.channelMask = 0xF;
        for (std::uint32_t j = 0; j < kFramesPerPage; ++j) {
            const std::uint64_t id = std::uint64_t{m} * kFramesPerPage + j + 1;
            strgimage::MediaHeader frame;
            frame.kind = 0;
            frame.frameIndex = static_cast<std::uint16_t>((id - 1) % 4);
            frame.group = static_cast<std::uint32_t>((id - 1) / 4);
            frame.channelMask = 1u << ((id - 1) % 4);
            frame.dataLength = kFrameData;
            frame.id = id;
            frame.dateTime = frameTime(id);
            std::fill(block.begin(), block.end(), std::uint8_t{0});
            frame.encode(block, order);
            const strgimage::RecordPosition at = mediaPosition(id);
            writer.write(page, at.offset, block);
            if (j == 0) {
                h.firstItemId = id;
            }
            h.lastItemId = id;
            h.lastItemOffset = at.offset;
        }
        h.itemCount = kFramesPerPage;
        std::array<std::uint8_t, 128> bytes{};
        h.encode(bytes, order);
        writer.write(page, 0, bytes);
    }

    // Timeline: every record of every page, one write per page.
    std::vector<std::uint8_t> records(std::size_t{kTimelinePerPage} * 64);
    for (std::uint32_t t = 0; t < timelinePages; ++t) {
        const std::uint32_t page = kTimelineFirst + t;
        const std::uint64_t first = std::uint64_t{t} * kTimelinePerPage + 1;
        const std::uint64_t last = std::min<std::uint64_t>(first + kTimelinePerPage - 1, indexedFrames);
        std::fill(records.begin(), records.end(), std::uint8_t{0});
        for (std::uint64_t id = first; id <= last; ++id) {
            strgimage::TimelineRecord r;
            r.kind = 0;
            r.frameIndex = static_cast<std::uint16_t>((id - 1) % 4);
            r.group = static_cast<std::uint32_t>((id - 1) / 4);
            r.channelMask = 1u << ((id - 1) % 4);
            r.dateTime = frameTime(id);
            r.id = id;
            r.mediaPosition = mediaPosition(id);
            r.mediaSize = strgimage::MediaHeader::kSize + kFrameData;
            r.encode(std::span<std::uint8_t>(records).subspan((id - first) * 64, 64), order);
        }
        strgimage::PageHeader h =
            header(strgimage::pagetype::kTimeline, page, kTimelineFirst, image.timelineLast, 64);
        h.itemCount = static_cast<std::uint32_t>(last - first + 1);
        h.firstItemId = first;
        h.lastItemId = last;
        h.lastItemOffset = static_cast<std::uint32_t>(128 + (last - first) * 64);
        std::array<std::uint8_t, 128> bytes{};
        h.encode(bytes, order);
        writer.write(page, 0, bytes);
        writer.write(page, 128, std::span<const std::uint8_t>(records).first((last - first + 1) * 64));
    }

    // Recording table: one section, an element every kEntriesPerElement entries, each linked
    // back to the one before; the elements split over its pages.
    std::vector<strgimage::RecordingTableRecord> elements;
    // A closing element names the last entry, as a recorder's close leaves it: the table
    // covers the whole timeline, and a look-only open has no recovery to show.
    std::vector<std::uint64_t> elementIds;
    for (std::uint64_t id = 1; id <= indexedFrames; id += kEntriesPerElement) {
        elementIds.push_back(id);
    }
    if (!elementIds.empty() && elementIds.back() != indexedFrames) {
        elementIds.push_back(indexedFrames);
    }
    for (const std::uint64_t id : elementIds) {
        strgimage::RecordingTableRecord r;
        r.dateTime = frameTime(id);
        r.mask = 0xF;
        r.recordingSectionId = 1;
        r.position = timelinePosition(id);
        r.id = id;
        elements.push_back(r);
    }
    // Element i goes to page kRecordingFirst + i / perPage, in order.
    const std::size_t perPage =
        std::max<std::size_t>(1, (elements.size() + kRecordingPages - 1) / kRecordingPages);
    std::vector<strgimage::RecordPosition> at(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        at[i] = strgimage::RecordPosition{static_cast<std::uint32_t>(kRecordingFirst + i / perPage),
                                          static_cast<std::uint32_t>(128 + i % perPage * 64)};
        if (i > 0) {
            elements[i].prevPosition = at[i - 1];
            elements[i].prevMask = 0xF;
        }
    }
    for (std::uint32_t p = 0; p < kRecordingPages; ++p) {
        const std::uint32_t page = kRecordingFirst + p;
        const std::size_t from = std::min(elements.size(), p * perPage);
        const std::size_t to = std::min(elements.size(), (p + 1) * perPage);
        std::vector<std::uint8_t> bytes(128 + (to - from) * 64);
        strgimage::PageHeader h =
            header(strgimage::pagetype::kRecordingTable, page, kRecordingFirst, image.recordingLast, 64);
        h.itemCount = static_cast<std::uint32_t>(to - from);
        if (to > from) {
            h.firstItemId = elements[from].id;
            h.lastItemId = elements[to - 1].id;
            h.lastItemOffset = static_cast<std::uint32_t>(128 + (to - from - 1) * 64);
        }
        for (std::size_t i = from; i < to; ++i) {
            elements[i].encode(std::span<std::uint8_t>(bytes).subspan(128 + (i - from) * 64, 64), order);
        }
        h.encode(bytes, order);
        writer.write(page, 0, bytes);
    }

    // Events: 100 motion events spread over the recording.
    {
        constexpr std::uint32_t kEvents = 100;
        std::vector<std::uint8_t> bytes(128 + kEvents * 64);
        strgimage::PageHeader h = header(strgimage::pagetype::kEvent, kEventPage, kEventPage, kEventPage, 64);
        for (std::uint32_t e = 0; e < kEvents; ++e) {
            const std::uint64_t id = 1 + e * (indexedFrames / kEvents);
            strgimage::EventRecord r;
            r.type = 2;
            r.channel = 1u << ((id - 1) % 4);
            r.mediaId = id;
            r.dateTime = frameTime(id);
            r.timelinePosition = timelinePosition(id);
            r.recordingSectionId = 1;
            r.encode(std::span<std::uint8_t>(bytes).subspan(128 + e * 64, 64), order);
            if (e == 0) {
                h.firstItemId = id;
            }
            h.lastItemId = id;
        }
        h.itemCount = kEvents;
        h.lastItemOffset = 128 + (kEvents - 1) * 64;
        h.encode(bytes, order);
        writer.write(kEventPage, 0, bytes);
    }
    return image;
}

// Passes transfers to the engine's own kind of handle, counts the bytes read, and fails every
// read that touches one of the given ranges until a write covers it, as a disk that cannot read
// a sector until it is written again (and remapped), or only a given number of reads, as a
// transient error. The handles of one storage share the ranges.
using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
struct FailingRange {
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    int failures = -1;  // reads that fail before it reads again; -1: until written
};
using FailingRanges = std::vector<FailingRange>;

class BenchIo final : public IoBackend {
public:
    BenchIo(std::unique_ptr<IoBackend> target, std::shared_ptr<FailingRanges> failing)
        : _target(std::move(target)), _failing(std::move(failing)) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        for (FailingRange& range : *_failing) {
            if (offset < range.from + range.length && range.from < offset + into.size() &&
                range.failures != 0) {
                range.failures -= range.failures > 0 ? 1 : 0;
                throw foundation::SystemException(EIO);
            }
        }
        bytesRead += into.size();
        ++reads;
        smallReads += into.size() < kPageSize ? 1 : 0;
        for (const auto& [from, length] : watched) {
            if (offset >= from && offset < from + length) {
                watchedBytes += into.size();
                watchedPartialBytes += into.size() < kPageSize ? into.size() : 0;
            }
        }
        return _target->read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        rewritten(offset, from.size());
        return _target->write(offset, from);
    }
    void writeTogether(std::span<IoTransfer> transfers) override {
        for (const IoTransfer& transfer : transfers) {
            rewritten(transfer.offset, transfer.bytes.size());
        }
        _target->writeTogether(transfers);
    }
    void sync() override { _target->sync(); }
    std::uint64_t size() override { return _target->size(); }
    std::size_t alignment() const override { return _target->alignment(); }
    const std::string& path() const override { return _target->path(); }

    static inline std::atomic<std::uint64_t> bytesRead = 0;
    static inline std::atomic<std::uint64_t> reads = 0;
    // Reads of less than a page: a page's header (and a block of items) rather than the page.
    static inline std::atomic<std::uint64_t> smallReads = 0;
    // Reads that start inside these ranges are counted apart (set before the open).
    static inline ByteRanges watched;
    static inline std::atomic<std::uint64_t> watchedBytes = 0;
    // Of those, the bytes of reads smaller than a page.
    static inline std::atomic<std::uint64_t> watchedPartialBytes = 0;

private:
    // A write of a range's first block makes the whole page readable again: the engine
    // rewrites a page it gives up from its header on.
    void rewritten(std::uint64_t offset, std::uint64_t length) {
        std::erase_if(*_failing, [&](const FailingRange& range) {
            return offset <= range.from && range.from < offset + length;
        });
    }

    std::unique_ptr<IoBackend> _target;
    std::shared_ptr<FailingRanges> _failing;
};

// Counts the storage log lines that begin with a prefix, and keeps the last line logged, which
// tells why an open failed.
class LogCounter final : public foundation::ITraceSink {
public:
    explicit LogCounter(std::string prefix) : _prefix("<ONDREL LOG: " + std::move(prefix)) {}
    void write(std::string_view line) override {
        if (line.starts_with(_prefix)) {
            ++count;
        }
        // The repair's error lines say more than the open's closing one.
        if (line.starts_with("<ONDREL LOG: ") &&
            (_last.empty() || !line.starts_with("<ONDREL LOG: [OPEN FAIL]"))) {
            std::lock_guard lock(_mutex);
            _last.assign(line.substr(0, 200));
        }
    }
    std::string last() const {
        std::lock_guard lock(_mutex);
        return _last;
    }
    std::atomic<int> count = 0;

private:
    std::string _prefix;
    mutable std::mutex _mutex;
    std::string _last;
};

struct OpenResult {
    int opened = 0;
    int logLines = 0;  // lines of the counted prefix
    double seconds = 0;
    long beforeKiB = 0;
    long peakKiB = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t watchedBytes = 0;
    std::uint64_t watchedPartialBytes = 0;
    std::uint64_t reads = 0;
    std::uint64_t smallReads = 0;
    int needsRepair = 0;
    char lastLog[208] = {};  // the last storage log line, or the exception that ended the open
};

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Drops the file's pages from the kernel's cache, as after a reboot (written back first).
void dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    if (::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        std::perror("posix_fadvise");
    }
    ::close(fd);
}

// Opens the image in a child process and closes it with a flush; the child's peak RSS is reset
// just before the open, so that the peak is the open's own. With cold, the file leaves the
// kernel's cache first.
OpenResult openInChild(const BuiltImage& image, StorageAccess access, int mode, const std::string& counted,
                       FailingRanges failingRanges = {}, bool cold = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        OpenResult result;
        {
            strgio::PinnedEnvironment environment;
            ScopedStorageEnvironment scope(environment);
            LogCounter counter(counted);
            foundation::setTraceSink(&counter);
            auto failing = std::make_shared<FailingRanges>(std::move(failingRanges));
            const Storage::HandleOpener opener = [failing, container = image.container](
                                                     const std::string& path,
                                                     bool readOnly) -> std::unique_ptr<IoBackend> {
                return std::make_unique<BenchIo>(
                    PosixIo::open(path, readOnly ? PosixIo::Mode::ReadOnly : PosixIo::Mode::ReadWrite,
                                  container ? FileStorage::ioBlockSizeOf(path) : 512),
                    failing);
            };
            std::unique_ptr<Storage> opened;
            if (image.container) {
                opened = std::make_unique<FileStorage>();
                opened->setHandleOpener(opener);
            } else {
                opened = std::make_unique<DiskStorage>(image.path, opener);
            }
            Storage& storage = *opened;
            if (cold) {
                dropFromCache(image.path);
            }
            std::ofstream("/proc/self/clear_refs") << "5";
            result.beforeKiB = bench::residentKiB();
            BenchIo::bytesRead = 0;
            BenchIo::reads = 0;
            BenchIo::smallReads = 0;
            BenchIo::watchedBytes = 0;
            BenchIo::watchedPartialBytes = 0;
            const auto start = Clock::now();
            std::string last;
            try {
                result.opened = storage.open(image.path, access, mode) ? 1 : 0;
                last = counter.last();
            } catch (const foundation::Exception& e) {
                result.opened = 0;
                foundation::FormatableString text;
                e.toString(text);
                last = text.text();
            }
            std::snprintf(result.lastLog, sizeof result.lastLog, "%s", last.c_str());
            result.seconds = secondsSince(start);
            result.peakKiB = peakKiB();
            result.bytesRead = BenchIo::bytesRead;
            result.watchedBytes = BenchIo::watchedBytes;
            result.watchedPartialBytes = BenchIo::watchedPartialBytes;
            result.reads = BenchIo::reads;
            result.smallReads = BenchIo::smallReads;
            result.needsRepair = result.opened && storage.needsRepair() ? 1 : 0;
            result.logLines = counter.count;
            try {
                storage.close(true);
            } catch (const foundation::Exception&) {
            }
            foundation::setTraceSink(nullptr);
        }
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    OpenResult result;
    const bool got = ::read(pipeFds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fputs("storage_open: an open's child process failed\n", stderr);
        std::exit(1);
    }
    return result;
}

OpenResult bestOf(int runs, const std::function<OpenResult()>& run) {
    OpenResult best = run();
    for (int i = 1; i < runs; ++i) {
        const OpenResult next = run();
        if (next.seconds < best.seconds) {
            best = next;
        }
    }
    return best;
}

void requireOpened(const OpenResult& result, const char* what) {
    if (!result.opened) {
        std::fprintf(stderr, "storage_open: %s did not open\n", what);
        std::exit(1);
    }
}

// Sequential pread of the pages in 512 KiB blocks through the engine's kind of handle.
double preadPagesPerSecond(const BuiltImage& image, std::uint32_t first, std::uint32_t count, bool& direct) {
    auto io = PosixIo::open(image.path, PosixIo::Mode::ReadOnly, 512);
    direct = io->isDirect();
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kPageSize));
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < count; ++i) {
        io->read(image.pageOffset(first + i), std::span<std::uint8_t>(memory, kPageSize));
    }
    const double seconds = secondsSince(start);
    std::free(memory);
    return count / seconds;
}

// Growing containers, opened only to look, as local playback opens them.
void growingContainers(const bench::ScratchFolder& folder, std::uint64_t limitBytes, const char* limitName,
                       int runs) {
    for (const std::uint64_t written : smoke
                                           ? std::vector<std::uint64_t>{16ull << 20, 24ull << 20, 32ull << 20}
                                           : std::vector<std::uint64_t>{1ull << 30, 4ull << 30, 8ull << 30}) {
        const auto start = Clock::now();
        const BuiltImage image = buildImage(folder.file("growing.strg"), limitBytes, 0, written);
        const double built = secondsSince(start);
        const OpenResult cold =
            bestOf(runs, [&] { return openInChild(image, StorageAccess::ReadOnly, 0, "[", {}, true); });
        const OpenResult warm =
            bestOf(runs, [&] { return openInChild(image, StorageAccess::ReadOnly, 0, "["); });
        requireOpened(cold, "the growing container");
        requireOpened(warm, "the growing container");
        std::printf(
            "look-only open of a %s-limit container holding %.0f MiB (%u pages: %u timeline, %u media; built "
            "in "
            "%.1f s): cold %.3f s, warm %.3f s (best of %d); %llu reads, %llu of less than a page, %.1f MiB "
            "read%s\n",
            limitName, written / 1048576.0, image.usedPages, image.timelinePages, image.mediaPages, built,
            cold.seconds, warm.seconds, runs, static_cast<unsigned long long>(warm.reads),
            static_cast<unsigned long long>(warm.smallReads), warm.bytesRead / 1048576.0,
            warm.needsRepair ? "; needs repair" : "");
        std::filesystem::remove(image.path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--containers") == 0) {
            containersOnly = true;
        }
    }
    const bench::ScratchFolder folder("storage-open");
    if (folder.path.empty()) {
        std::fprintf(stderr, "storage_open: no scratch folder\n");
        return 1;
    }
    const std::uint64_t bigBytes = smoke ? 64ull << 20 : 16ull << 30;
    const std::uint64_t smallBytes = smoke ? 32ull << 20 : 1ull << 30;
    const std::uint32_t behind = smoke ? 20 : 2000;
    const char* bigName = smoke ? "64 MiB" : "16 GiB";
    const char* smallName = smoke ? "32 MiB" : "1 GiB";
    const int runs = smoke ? 1 : 3;
    if (containersOnly) {
        growingContainers(folder, bigBytes, bigName, runs);
        return 0;
    }

    auto start = Clock::now();
    const BuiltImage big = buildImage(folder.file("big.img"), bigBytes, 0);
    const BuiltImage small = buildImage(folder.file("small.img"), smallBytes, 0);
    // The recovery image holds the unindexed pages and a hundred indexed ones before them.
    const BuiltImage recovery =
        buildImage(folder.file("recovery.img"), 8192 + std::uint64_t{behind + 100 + 16} * kPageSize, behind);
    std::printf(
        "images: %s (%u pages, %u timeline, %u media), %s, recovery (%u media pages, %u unindexed) built in "
        "%.1f s\n",
        bigName, big.pages, big.timelinePages, big.mediaPages, smallName, recovery.mediaPages,
        recovery.unindexedPages, secondsSince(start));

    // Open after a clean close.
    // The reads of the timeline's and recording table's pages are counted apart.
    BenchIo::watched = {{big.pageOffset(big.timelineFirst), std::uint64_t{big.timelinePages} * kPageSize},
                        {big.pageOffset(big.recordingFirst),
                         std::uint64_t{big.recordingLast - big.recordingFirst + 1} * kPageSize}};
    OpenResult clean;
    for (int mode : {0, 2}) {
        const OpenResult result = bestOf(runs, [&] {
            return openInChild(big, mode == 0 ? StorageAccess::WritableIfPossible : StorageAccess::Writable,
                               mode, "[CORRECTION]");
        });
        requireOpened(result, "the clean image");
        std::printf("open %s, mode %d: %.3f s (best of %d), %.1f MiB read, %d [CORRECTION] lines\n", bigName,
                    mode, result.seconds, runs, result.bytesRead / 1048576.0, result.logLines);
        clean = result;
    }

    // Memory: the same open of the big and the small image.
    const OpenResult bigMemory = openInChild(big, StorageAccess::Writable, 2, "[CORRECTION]");
    const OpenResult smallMemory = openInChild(small, StorageAccess::Writable, 2, "[CORRECTION]");
    requireOpened(bigMemory, "the big image");
    requireOpened(smallMemory, "the small image");
    const long bigGrowth = bigMemory.peakKiB - bigMemory.beforeKiB;
    const long smallGrowth = smallMemory.peakKiB - smallMemory.beforeKiB;
    std::printf("peak RSS during a mode-2 open: %s +%.1f MiB, %s +%.1f MiB, ratio %.2f\n", bigName,
                bigGrowth / 1024.0, smallName, smallGrowth / 1024.0,
                smallGrowth > 0 ? static_cast<double>(bigGrowth) / smallGrowth : 0.0);

    // Recovery: the peer first, then the open that reads the same pages.
    bool direct = false;
    const double peer = preadPagesPerSecond(recovery, recovery.firstUnindexed, behind, direct);
    const OpenResult recovered = openInChild(recovery, StorageAccess::Writable, 2, "[RECOVERY]");
    requireOpened(recovered, "the recovery image");
    if (recovered.logLines == 0) {
        std::printf(
            "recovery of %u media pages: n/a (this open has no recovery step); pread%s %.0f pages/s\n",
            behind, direct ? " (O_DIRECT)" : "", peer);
    } else {
        const double pagesPerSecond = behind / recovered.seconds;
        std::printf("recovery of %u media pages: %.3f s, %.0f pages/s; pread%s %.0f pages/s; ratio %.2f\n",
                    behind, recovered.seconds, pagesPerSecond, direct ? " (O_DIRECT)" : "", peer,
                    pagesPerSecond / peer);
    }

    // Forced walks, last: the repair rewrites the big image's unreadable ends, so the second
    // forced open runs on an image built again.
    // 1. "RTBL" and "TIML" last pages unreadable: the recording table is walked forward from its
    //    first page, and the timeline ends at the page an older table element names. A timeline
    //    of one page (the smoke run's) keeps its last page readable: it is also the first.
    // 2. The timeline's last page unreadable and the one before it unreadable for one try: the
    //    element search fails on the second, and the timeline is walked forward from its first
    //    page. Its middle pages are read by that walk alone in the correction, so the reads of
    //    them smaller than a page are the walk's; the recovery's (whole pages) are shown apart.
    const auto cleanWatched = [&](const ByteRanges& watched) {
        BenchIo::watched = watched;
        return openInChild(big, StorageAccess::Writable, 2, "[CORRECTION]").watchedBytes;
    };
    // Pages the timeline walk alone reads: after the first (the first-page check's) and before
    // the last few (the new last page and the event check's pages, read whole).
    const std::uint32_t walkOnlyFirst = big.timelineFirst + 1;
    const std::uint32_t walkOnlyPages = big.timelinePages >= 8 ? big.timelinePages - 6 : 0;
    const ByteRanges walkOnly = {{big.pageOffset(walkOnlyFirst), std::uint64_t{walkOnlyPages} * kPageSize}};
    const ByteRanges tables = {{big.pageOffset(big.recordingFirst),
                                std::uint64_t{big.recordingLast - big.recordingFirst + 1} * kPageSize}};
    const std::uint64_t cleanWalkOnlyBytes = cleanWatched(walkOnly);
    const std::uint64_t cleanTableBytes = cleanWatched(tables);
    {
        FailingRanges unreadable = {{big.pageOffset(big.recordingLast), kPageSize}};
        if (big.timelinePages > 1) {
            unreadable.emplace_back(big.pageOffset(big.timelineLast), kPageSize);
        }
        BenchIo::watched = tables;
        const OpenResult walked = openInChild(big, StorageAccess::Writable, 2, "[", unreadable);
        if (!walked.opened) {
            std::printf("forced RTBL walk: n/a (the open fails: %s)\n", walked.lastLog);
        } else {
            std::printf(
                "forced RTBL walk (%u-page table, last page unreadable%s): open %.3f s (clean %.3f s); "
                "read of the table's pages %.1f KiB (clean open: %.1f KiB)\n",
                big.recordingLast - big.recordingFirst + 1,
                big.timelinePages > 1 ? ", and the timeline's" : "", walked.seconds, clean.seconds,
                walked.watchedBytes / 1024.0, cleanTableBytes / 1024.0);
        }
    }
    if (walkOnlyPages == 0) {
        std::printf("forced TIML walk: n/a (%u timeline pages)\n", big.timelinePages);
    } else {
        const BuiltImage image = buildImage(folder.file("walk.img"), bigBytes, 0);
        // The page before the last fails as often as the repair tries a read, once: the element
        // search gives up on it, and the walk then reads it.
        const FailingRanges unreadable = {{image.pageOffset(image.timelineLast - 1), kPageSize, 3},
                                          {image.pageOffset(image.timelineLast), kPageSize}};
        BenchIo::watched = walkOnly;
        const OpenResult walked = openInChild(image, StorageAccess::Writable, 2, "[TIML]", unreadable);
        if (!walked.opened || walked.logLines == 0) {
            std::printf("forced TIML walk: n/a (%s)\n", walked.opened ? "no walk ran" : walked.lastLog);
        } else {
            std::printf(
                "forced TIML walk (%u timeline pages, the last unreadable, the one before it for one try): "
                "open %.3f s (clean %.3f s); read of %u walked pages in reads smaller than a page %.1f KiB, "
                "%.2f KiB a page; in whole-page reads %.1f KiB (clean open: %.1f KiB in all)\n",
                big.timelinePages, walked.seconds, clean.seconds, walkOnlyPages,
                walked.watchedPartialBytes / 1024.0, walked.watchedPartialBytes / 1024.0 / walkOnlyPages,
                (walked.watchedBytes - walked.watchedPartialBytes) / 1024.0, cleanWalkOnlyBytes / 1024.0);
        }
        std::filesystem::remove(image.path);
    }

    growingContainers(folder, bigBytes, bigName, runs);
    return 0;
}
