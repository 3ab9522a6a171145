// Fuzz target: the open's check and repair over a damaged recorder disk. The seed is a small
// MBR disk image (32 pages of 8 KiB) the engine records from the stream source: every track a
// recorder disk holds (timeline, recording table, media, pre-event frames the timeline indexes,
// events, text-in, log, a bad-page register made by a write that failed), the FREE ring with
// free pages and the journal; checkSeed holds it to that list.
// Each input is a patch list applied to a copy of it; then, each on its own copy:
//   - a read-only open in mode 2 (it repairs in memory only), every query and result-set walk;
//     the read-only storage never writes;
//   - one writable open of three, chosen by the input's size (all three in the replay driver):
//     - in correction mode 0, which only looks, so its open may not write;
//     - in mode 1: every query, result-set walks both ways with readMedia, a few more frames
//       recorded, the walks again, a close with a flush;
//     - in mode 2: a few more frames recorded, the walks, a close with a flush.
// The mode-0 and mode-2 storages are not queried before they take frames: what they hold then is
// what the read-only open has just been queried over (a look-only open plays what the repair
// keeps, and the mode-0 open opens only what needs no repair); the two passes they ran over the
// same items took a fifth to a quarter of each input's processor time.
// Every transfer must stay inside the storage region (the MBR's sector may be read).
//
// Only the engine's own refusals (OndrelException, IOException) may end an open or a query;
// anything else escapes and is a finding, as are sanitizer reports, hangs, a write in a
// look-only open and a transfer outside the region.
//
// Patch list: repeated [page u16][offset u16][length u8][bytes...], little-endian. The page is
// taken modulo (page count + 1); 0 is the superblock. Offset bit 15 aims at a header (a page's
// first 128 bytes, the superblock's fields and first track area), otherwise anywhere in the page.
// A length with bit 7 set copies the whole page over page (offset modulo the page count, 0 not
// counted) instead, which makes cycles and stale links.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/DiskStorage.h"
#include "storage/playback/ResultSet.h"
#include "tools/fuzz/StorageFuzzSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/StreamSource.h"

namespace {

using namespace storagefuzz;

constexpr std::uint32_t kRepairPageSize = 8192;
// Every input opens and walks the whole seed two to four times and queries it once or twice, so
// its size sets much of a run's time; the timeline fits on one page.
constexpr std::uint32_t kRepairPageCount = 32;
constexpr std::int64_t kSeedSeconds = 8;
constexpr std::uint64_t kMbrSector = 512;
constexpr std::uint32_t kMaxPayload = 3000;

// Passes transfers to the image and stops the run on a transfer outside the storage region
// (reads of the MBR's sector excepted) and, while looking, on any write or sync.
class GuardedIo final : public storage::IoBackend {
public:
    GuardedIo(storage::IoBackend& target, std::uint64_t regionStart, std::uint64_t regionEnd, bool looking)
        : _target(target), _regionStart(regionStart), _regionEnd(regionEnd), _looking(looking) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        fuzzCheck(offset + into.size() <= kMbrSector || inRegion(offset, into.size()),
                  "a read outside the region");
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        fuzzCheck(!_looking, "a write in a look-only open");
        fuzzCheck(inRegion(offset, from.size()), "a write outside the region");
        return _target.write(offset, from);
    }
    void writeTogether(std::span<storage::IoTransfer> transfers) override {
        for (const storage::IoTransfer& transfer : transfers) {
            fuzzCheck(!_looking, "a write in a look-only open");
            fuzzCheck(inRegion(transfer.offset, transfer.bytes.size()), "a write outside the region");
        }
        _target.writeTogether(transfers);
    }
    void sync() override {
        fuzzCheck(!_looking, "a sync in a look-only open");
        _target.sync();
    }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

    void setLooking(bool looking) { _looking = looking; }

private:
    bool inRegion(std::uint64_t offset, std::uint64_t length) const {
        return offset >= _regionStart && offset <= _regionEnd && length <= _regionEnd - offset;
    }

    storage::IoBackend& _target;
    std::uint64_t _regionStart;
    std::uint64_t _regionEnd;
    bool _looking;
};

struct SeedDisk {
    std::vector<std::uint8_t> bytes;
    std::uint64_t regionStart = 0;
    std::uint64_t regionEnd = 0;
};

// Frames kept from before an event, as a recorder hands them over: each stored in the pre-event
// track, kept, and indexed by the timeline, whose next page save commits their pages.
void writePreEvents(storage::Storage& s, int count) {
    static const std::uint8_t payload[1500] = {};
    for (int i = 0; i < count; ++i) {
        storage::MediaElement media;
        media.setKind(0);
        media.setFrameIndex(static_cast<std::uint16_t>(i % 4));
        media.setGroup(static_cast<std::uint32_t>(i / 4));
        media.setChannelMask(1);
        media.setDateTime(foundation::DateTime(2026, 3, 1, 23, 59, 30 + i / 2));
        media.setDataLength(sizeof payload);
        media.setPayload(payload);
        const storage::PagePosition at = s.writePreEvent(media);
        s.keepPreEvent(media, at.page);
        storage::TimelineElement entry;
        s.writeTimelineEntry(media, at, entry);
    }
}

// The seed must hold what the top comment lists, checked once by the image inspector (the
// engine's independent oracle): a shorter stream or fewer pages can lose a track unnoticed (a
// stream that ends before the failing write leaves no bad-page register).
void checkSeed(const SeedDisk& seed) {
    const strgimage::Report report = strgimage::inspectBytes(seed.bytes, "seed");
    fuzzCheck(report.verdict == strgimage::Verdict::Consistent, "the seed disk is not consistent");
    const auto chainOf = [&](std::string_view type) -> const strgimage::ChainReport& {
        for (const strgimage::ChainReport& chain : report.chains) {
            if (chain.entry.type == strgimage::code(type) && chain.ok && !chain.pages.empty()) {
                return chain;
            }
        }
        std::fprintf(stderr, "fuzz: the seed disk has no %.4s track\n", type.data());
        std::abort();
    };
    const auto items = [](const strgimage::ChainReport& chain) {
        std::uint64_t count = 0;
        for (const strgimage::PageReport& page : chain.pages) {
            count += page.header.itemCount;
        }
        return count;
    };
    namespace kind = strgimage::pagetype;
    for (std::string_view data : {kind::kTimeline, kind::kRecordingTable, kind::kMedia, kind::kPreEvent,
                                  kind::kEvent, kind::kTextIn, kind::kLog, kind::kBad}) {
        fuzzCheck(items(chainOf(data)) > 0, "a track of the seed disk is empty");
    }
    chainOf(kind::kFreePageList);
    chainOf(kind::kJournal);
    // Chains of more than one page, so that links and stale copies have something to break.
    fuzzCheck(chainOf(kind::kMedia).pages.size() > 1 && chainOf(kind::kPreEvent).pages.size() > 1,
              "the seed disk's media or pre-event track has one page");
    // The timeline indexes the pre-event frames: its first entries are theirs.
    fuzzCheck(chainOf(kind::kTimeline).pages.front().header.firstItemId <=
                  chainOf(kind::kPreEvent).pages.front().header.lastItemId,
              "the seed disk's timeline does not index the pre-event frames");
    fuzzCheck(report.freeRing && report.freeRing->totalPages > 0, "the seed disk has no free pages");
    fuzzCheck(report.journal.has_value(), "the seed disk has no journal");
    fuzzCheck(report.accounting.registeredBad > 0, "the seed disk registers no bad page");
}

const SeedDisk& seedDisk() {
    static const SeedDisk disk = [] {
        strgimage::ImageOptions options;
        options.pageSize = kRepairPageSize;
        options.pageCount = kRepairPageCount;
        options.seed = 23;
        strgimage::ImageBuilder builder(options);
        const strgimage::FreeInterval all{2, kRepairPageCount};
        builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&all, 1));
        // Small partitions in front of the region: every run copies the image several times.
        strgimage::DiskLayout layout = builder.diskLayout();
        layout.p1Start = 8;
        layout.p1Sectors = 8;
        layout.p2Start = 16;
        layout.p2Sectors = 8;
        layout.p3Start = 32;
        SeedDisk seed;
        seed.regionStart = layout.regionOffset();
        seed.regionEnd = seed.regionStart + builder.regionSize();
        std::vector<std::uint8_t> bytes = strgimage::ImageBuilder::masterBootRecord(layout);
        const std::vector<std::uint8_t> region = builder.bytes();
        bytes.resize(seed.regionStart);
        bytes.insert(bytes.end(), region.begin(), region.end());
        strgio::MemoryIo memory(std::move(bytes));
        strgio::FaultIo fault(memory);
        {
            storage::DiskStorage storage(
                "disk", [&fault](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
                    return std::make_unique<strgio::BorrowedIo>(fault);
                });
            fuzzCheck(storage.open("disk", storage::StorageAccess::Writable, 2),
                      "the seed disk did not open");
            writePreEvents(storage, 16);
            // One page write fails on the way: the page is replaced and the register of bad
            // pages gets its track.
            fault.failWrite(fault.writeCount() + 40);
            StreamWriter writer(storage);
            strgworkload::StreamSource source(fuzzStream(23, kSeedSeconds, kMaxPayload));
            strgworkload::StreamFrame frame;
            while (source.next(frame)) {
                writer.write(frame);
            }
            fuzzCheck(storage.close(true), "the seed disk did not close");
        }
        seed.bytes = memory.image();
        checkSeed(seed);
        return seed;
    }();
    return disk;
}

std::vector<std::uint8_t> patched(const std::uint8_t* data, std::size_t size) {
    const SeedDisk& seed = seedDisk();
    std::vector<std::uint8_t> image = imageBuffers().copyOf(seed.bytes);
    std::uint8_t* region = image.data() + seed.regionStart;
    const auto pageStart = [&](std::size_t page) {
        return page == 0 ? region
                         : region + strgimage::superblock::kDataOffset + (page - 1) * kRepairPageSize;
    };
    std::size_t at = 0;
    while (at + 5 <= size) {
        const std::size_t page = (data[at] | data[at + 1] << 8) % (kRepairPageCount + 1);
        const unsigned offset = data[at + 2] | data[at + 3] << 8;
        const unsigned length = data[at + 4];
        at += 5;
        if ((length & 0x80) != 0) {
            if (page != 0) {
                std::memmove(pageStart(1 + offset % kRepairPageCount), pageStart(page), kRepairPageSize);
            }
            continue;
        }
        const std::size_t extent = page == 0 ? strgimage::superblock::kSize : kRepairPageSize;
        const std::size_t header = page == 0 ? strgimage::superblock::kAreaBAt : strgimage::page::kHeaderSize;
        const std::size_t into = (offset & 0x8000) != 0 ? offset % header : offset % extent;
        for (unsigned i = 0; i < length && at < size && into + i < extent; ++i) {
            pageStart(page)[into + i] = data[at++];
        }
    }
    return image;
}

// Where the walks copy the pieces they are handed; kept from run to run, so that the copy is
// neither dropped as unused nor a fresh allocation each time.
std::vector<std::uint8_t>& pieceCopy() {
    static std::vector<std::uint8_t> copy;
    return copy;
}

// Walks the timeline through a result set both ways, reading every media record handed out.
void walkResultSet(storage::Storage& s) {
    engineMayRefuse([&] {
        std::unique_ptr<storage::ResultSet> set = s.createResultSet();
        if (!set) {
            return;
        }
        storage::FrameList frames;
        storage::PagePosition position;
        storage::MediaElement media;
        const std::uint8_t* pieces[2] = {};
        std::uint32_t lengths[2] = {};
        const auto readAll = [&] {
            for (const storage::TimelineElement& element : frames) {
                if (set->readMedia(element, media, pieces, lengths)) {
                    // The pieces must be readable for their whole length: a copy reads every
                    // byte, and AddressSanitizer checks the copy's whole source range at once
                    // (a loop over the bytes paid the coverage callbacks of every step).
                    for (int p = 0; p < 2; ++p) {
                        if (pieces[p] != nullptr && lengths[p] > 0) {
                            std::vector<std::uint8_t>& copy = pieceCopy();
                            copy.resize(std::max<std::size_t>(copy.size(), lengths[p]));
                            std::memcpy(copy.data(), pieces[p], lengths[p]);
                        }
                    }
                }
            }
        };
        int steps = 0;
        if (set->open(s, false)) {
            std::uint32_t stop = 0;
            frames.clear();
            if (set->current(frames, position)) {
                readAll();
            }
            for (; steps < kFuzzWalkLimit; ++steps) {
                frames.clear();
                stop = 0;
                if (!set->next(foundation::BitMask32(0), frames, position, stop)) {
                    break;
                }
                readAll();
            }
            fuzzCheck(steps < kFuzzWalkLimit, "a forward result-set walk did not end");
        }
        set->close();
        steps = 0;
        if (set->openAtEnd(s, false)) {
            std::uint32_t stop = 0;
            for (; steps < kFuzzWalkLimit; ++steps) {
                frames.clear();
                stop = 0;
                if (!set->previous(foundation::BitMask32(1), frames, position, stop)) {
                    break;
                }
                readAll();
            }
            fuzzCheck(steps < kFuzzWalkLimit, "a backward result-set walk did not end");
        }
        set->close();
    });
}

// One open of a copy of the image; the image as the open and close left it. An open that only
// looks writes nothing; a writable storage opened in mode 0 may write once it is open (its log
// lines), a read-only one never.
// queryFirst: every query and the result-set walks run on the storage as it opened.
std::vector<std::uint8_t> openAndUse(const std::vector<std::uint8_t>& image, storage::StorageAccess access,
                                     int mode, bool queryFirst, std::uint32_t streamSeed) {
    const SeedDisk& seed = seedDisk();
    const bool readOnly = access == storage::StorageAccess::ReadOnly;
    const bool looking = readOnly || mode == 0;
    strgio::MemoryIo memory(imageBuffers().copyOf(image));
    GuardedIo guarded(memory, seed.regionStart, seed.regionEnd, looking);
    storage::DiskStorage storage("disk",
                                 [&guarded](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
                                     return std::make_unique<strgio::BorrowedIo>(guarded);
                                 });
    bool opened = false;
    engineMayRefuse([&] { opened = storage.open("disk", access, mode); });
    guarded.setLooking(readOnly);
    if (opened) {
        if (queryFirst) {
            runEveryQuery(storage);
            walkResultSet(storage);
        }
        if (!looking) {
            engineMayRefuse(
                [&] { StreamWriter(storage).writeAll(streamFrames(streamSeed, 2, kMaxPayload)); });
            walkResultSet(storage);
        }
    }
    engineMayRefuse([&] { storage.close(!readOnly); });
    return memory.release();
}

}  // namespace

// The writable opens an input gets. The campaign gives each input one of the three correction
// modes, chosen by its size (a byte more or less moves it to another), so that an input costs
// half as much and a bounded campaign covers twice the inputs; the look-only open, every query
// and walk over it and its unchanged image stay in every input. The replay of the test run gives
// every input all three, so a seed or a saved finding is checked every way wherever it runs.
#ifdef TORVO_FUZZ_TARGET
constexpr bool kEveryWritableOpen = true;
#else
constexpr bool kEveryWritableOpen = false;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    strgio::PinnedEnvironment environment;
    storage::ScopedStorageEnvironment scope(environment);
    std::vector<std::uint8_t> image = patched(data, size);
    ImageBuffers& buffers = imageBuffers();

    std::vector<std::uint8_t> looked = openAndUse(image, storage::StorageAccess::ReadOnly, 2, true, 0);
    fuzzCheck(looked == image, "a read-only open changed the image");
    buffers.giveBack(std::move(looked));
    const std::size_t chosenMode = size % 3;
    const auto opensWritable = [&](std::size_t mode) { return kEveryWritableOpen || mode == chosenMode; };
    if (opensWritable(0)) {
        buffers.giveBack(openAndUse(image, storage::StorageAccess::WritableIfPossible, 0, false, 0));
    }
    const auto stream = static_cast<std::uint32_t>(size % kAppendedStreamCount);
    if (opensWritable(1)) {
        buffers.giveBack(openAndUse(image, storage::StorageAccess::Writable, 1, true, stream));
    }
    if (opensWritable(2)) {
        buffers.giveBack(openAndUse(image, storage::StorageAccess::Writable, 2, false,
                                    (stream + 1) % kAppendedStreamCount));
    }
    buffers.giveBack(std::move(image));
    return 0;
}
