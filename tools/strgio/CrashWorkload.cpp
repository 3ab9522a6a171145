#include "tools/strgio/CrashWorkload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/thread/Clock.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/StreamSource.h"
#include "tools/strgworkload/driver/CountingIo.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace strgio {
namespace {

constexpr std::uint32_t kCrashPageCount = 127;
constexpr std::uint32_t kFramesBetweenFlushes = 30;

// The engine's clocks held still for a run: its environment, and the process tick that moves
// the storage's time stamp basis and the recorder's windows on. A run that took longer than a
// second of real time otherwise saw the basis pass the pinned wall clock, stored a time change
// and wrote once more, so two runs of one workload could differ.
struct PinnedClocks {
    PinnedEnvironment environment;
    storage::ScopedStorageEnvironment environmentScope{environment};
    foundation::FakeClock tick{1000};
    foundation::ScopedClock tickScope{tick};
};

strgworkload::WorkloadOptions crashOptions(std::uint32_t seed, foundation::DateTime start) {
    strgworkload::WorkloadOptions options;
    options.stream.seed = seed;
    options.stream.cameras = 4;
    options.stream.framesPerSecond = 2;
    options.stream.gop = 4;
    options.stream.audio = true;
    options.stream.textInEvery = 1;
    options.stream.eventEvery = 5;
    options.stream.seconds = 100000;  // the wraps end the workload first
    options.stream.start = start;
    options.stream.backStepAfter = 40;
    options.stream.backStepSeconds = 30;
    options.stream.minPayload = 200;
    options.stream.maxPayload = 2000;
    options.wraps = 3;
    options.flushEvery = kFramesBetweenFlushes;
    return options;
}

// Refuses, with EIO, the first write of a fresh page of each listed type after the first
// `after` writes: a header with a previous link on another page than the type's last header
// write, as a track saves a page it has just appended to its chain. The refused write never
// reaches the target, as on a disk whose sector failed.
class FreshPageFailure final : public storage::IoBackend {
public:
    FreshPageFailure(storage::IoBackend& target, RecordingIo& counter, std::uint64_t regionOffset,
                     std::uint64_t after, std::vector<std::string> types)
        : _target(target),
          _counter(counter),
          _regionOffset(regionOffset),
          _after(after),
          _types(std::move(types)) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        refuse(offset, from);
        return _target.write(offset, from);
    }
    void writeTogether(std::span<storage::IoTransfer> transfers) override {
        for (const storage::IoTransfer& transfer : transfers) {
            refuse(transfer.offset, transfer.bytes);
        }
        _target.writeTogether(transfers);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

    // The writes the target had taken when each refusal came, in order.
    std::vector<std::uint64_t> refusedAt;

private:
    void refuse(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        const std::uint64_t dataStart = _regionOffset + strgimage::superblock::kDataOffset;
        if (offset < dataStart || (offset - dataStart) % CrashWorkload::kPageSize != 0 ||
            bytes.size() < strgimage::page::kHeaderSize) {
            return;
        }
        const std::string type(reinterpret_cast<const char*>(bytes.data()), 4);
        const std::uint32_t previous =
            strgimage::get32(bytes, strgimage::page::kPreviousAt, strgimage::Order::Little);
        const auto page = static_cast<std::uint32_t>((offset - dataStart) / CrashWorkload::kPageSize + 1);
        for (std::size_t i = 0; i < _types.size(); ++i) {
            if (type != _types[i]) {
                continue;
            }
            const bool fresh = page != _lastPage[i];
            _lastPage[i] = page;
            if (fresh && previous != 0 && !_done[i] && _counter.writeCount() >= _after) {
                _done[i] = true;
                refusedAt.push_back(_counter.writeCount());
                throw foundation::SystemException(EIO);
            }
        }
    }

    storage::IoBackend& _target;
    RecordingIo& _counter;
    std::uint64_t _regionOffset;
    std::uint64_t _after;
    std::vector<std::string> _types;
    std::uint32_t _lastPage[2] = {0, 0};
    bool _done[2] = {false, false};
};

}  // namespace

const std::vector<std::string>& CrashWorkload::names() {
    static const std::vector<std::string> list = {"default", "eio", "container"};
    return list;
}

std::optional<CrashWorkloadKind> CrashWorkload::kindOf(std::string_view name) {
    if (name == "default") {
        return CrashWorkloadKind::Default;
    }
    if (name == "eio") {
        return CrashWorkloadKind::Eio;
    }
    if (name == "container") {
        return CrashWorkloadKind::Container;
    }
    return std::nullopt;
}

CrashWorkload::CrashWorkload(CrashWorkloadKind kind) : _kind(kind) {}

const std::string& CrashWorkload::name() const {
    return names()[static_cast<std::size_t>(_kind)];
}

const std::vector<std::uint8_t>& CrashWorkload::baseImage() {
    if (!_base.empty()) {
        return _base;
    }
    PinnedClocks clocks;
    storage::FormatParameters parameters;
    parameters.pageSize = kPageSize;
    parameters.description = "crash " + name();
    if (isDisk()) {
        strgimage::ImageOptions options;
        options.pageSize = kPageSize;
        options.pageCount = kCrashPageCount;
        strgimage::ImageBuilder builder(options);
        _regionOffset = builder.diskLayout().regionOffset();
        MemoryIo memory(builder.diskBytes());
        std::unique_ptr<storage::Storage> disk = storageOn(memory);
        static_cast<storage::DiskStorage&>(*disk).format(parameters);
        disk->close(true);
        _base = memory.image();
    } else {
        MemoryIo memory;
        std::unique_ptr<storage::Storage> container = storageOn(memory);
        container->openForWriting("crash.strg");
        container->format(parameters);
        container->close(true);
        _base = memory.image();
    }
    return _base;
}

std::unique_ptr<storage::Storage> CrashWorkload::storageOn(storage::IoBackend& io) const {
    auto opener = [&io](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
        return std::make_unique<BorrowedIo>(io);
    };
    if (isDisk()) {
        return std::make_unique<storage::DiskStorage>("crash.img", opener);
    }
    auto container = std::make_unique<storage::FileStorage>();
    container->setHandleOpener(opener);
    // A container's page limit counts the size in whole container pages of 512 KiB, whatever its
    // own page size: this size holds as many pages as the disk's region.
    container->setStorageSize(std::uint64_t{kCrashPageCount} * storage::FileStorage::kContainerPageSize +
                              4096);
    return container;
}

bool CrashWorkload::openForUse(storage::Storage& storage) const {
    return storage.open(isDisk() ? "crash.img" : "crash.strg", storage::StorageAccess::Writable, 2);
}

void CrashWorkload::run(storage::IoBackend& io) {
    auto& recording = dynamic_cast<RecordingIo&>(io);
    PinnedClocks clocks;
    _notes = {};
    // The failures fall after the first wrap has begun, when pages come back from the ring.
    FreshPageFailure failing(io, recording, _regionOffset, 1500, {"MDEA", "TIML"});
    storage::IoBackend& below =
        _kind == CrashWorkloadKind::Eio ? static_cast<storage::IoBackend&>(failing) : io;
    strgworkload::WriteCounter counter;
    strgworkload::CountingIo counting(below, counter);
    std::unique_ptr<storage::Storage> s = storageOn(counting);
    if (!openForUse(*s)) {
        throw foundation::Exception("CrashWorkload", 0, "the base image does not open");
    }
    std::vector<std::uint64_t> oldest;
    {
        strgworkload::WorkloadDriver driver(*s, crashOptions(1, foundation::DateTime(2026, 3, 1, 23, 58, 0)),
                                            &counter);
        // The step that ends the workload may write frames too: they get the oldest ID as well.
        bool more = true;
        while (more) {
            more = driver.step();
            while (oldest.size() < driver.frames().size()) {
                std::uint64_t id = 0;
                s->firstTimelineEntryId(id);
                oldest.push_back(id);
            }
        }
        // The driver counts log entries (writes and syncs), the harness writes alone.
        const std::vector<LoggedWrite> log = recording.log();
        std::vector<std::uint64_t> writesAmong(log.size() + 1, 0);
        for (std::size_t i = 0; i < log.size(); ++i) {
            writesAmong[i + 1] = writesAmong[i] + (log[i].isSync ? 0 : 1);
        }
        const auto writesAt = [&](std::uint64_t entries) {
            return writesAmong[std::min<std::uint64_t>(entries, log.size())];
        };
        for (std::size_t i = 0; i < driver.frames().size(); ++i) {
            const strgworkload::FrameNote& note = driver.frames()[i];
            CrashFrameNote frame;
            frame.writes = writesAt(note.writeIndex);
            frame.id = note.id;
            frame.hash = note.hash;
            frame.size = note.size;
            frame.oldestId = i < oldest.size() ? oldest[i] : 0;
            frame.media =
                note.kind == strgworkload::FrameKind::Video || note.kind == strgworkload::FrameKind::Audio;
            _notes.frames.push_back(frame);
        }
        for (const strgworkload::FlushNote& flush : driver.flushes()) {
            _notes.flushes.push_back({writesAt(flush.writeIndex), static_cast<std::size_t>(flush.frames)});
        }
    }
    s->close(true);
    _notes.flushes.push_back({recording.writeCount(), _notes.frames.size()});
    _refusals = failing.refusedAt;
}

const CrashNotes& CrashWorkload::notes() {
    harness();
    return _notes;
}

CrashHarness& CrashWorkload::harness() {
    if (_harness) {
        return *_harness;
    }
    _harness =
        std::make_unique<CrashHarness>(name(), baseImage(), [this](storage::IoBackend& io) { run(io); });
    _harness->record();
    std::vector<std::size_t> extra;
    for (const auto& [from, to] : firstCommits()) {
        for (std::size_t k = from; k <= to; ++k) {
            extra.push_back(k);
        }
    }
    // The writes of each bad-page replacement, until the pages naming the replaced one have
    // all been written again.
    for (std::uint64_t refused : _refusals) {
        for (std::size_t k = refused; k <= refused + kReplacementPoints; ++k) {
            extra.push_back(k);
        }
    }
    // In a container the superblock's track list can name a page whose own writes have not
    // followed yet: the two points after each superblock write by which a one-page track grew,
    // a track lost its first page, or the list gained or lost a track.
    if (!isDisk()) {
        std::size_t index = 0;
        std::vector<std::uint8_t> superBlock(_base.begin(), _base.begin() + strgimage::superblock::kSize);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tracks;
        for (const LoggedWrite& write : _harness->record()) {
            if (write.isSync) {
                continue;
            }
            ++index;
            if (write.offset >= strgimage::superblock::kSize) {
                continue;
            }
            const std::size_t length =
                std::min<std::size_t>(write.bytes.size(), strgimage::superblock::kSize - write.offset);
            std::copy_n(write.bytes.begin(), length,
                        superBlock.begin() + static_cast<std::ptrdiff_t>(write.offset));
            const strgimage::SuperBlockFields fields = strgimage::SuperBlockFields::decode(superBlock);
            const strgimage::TrackArea& used =
                fields.areaB.stamp > fields.areaA.stamp ? fields.areaB : fields.areaA;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> now;
            for (const strgimage::TrackEntry& entry : used.entries) {
                now.emplace_back(entry.firstPage, entry.lastPage);
            }
            bool grew = now.size() != tracks.size();
            for (std::size_t i = 0; !grew && i < now.size(); ++i) {
                const auto& [first, last] = tracks[i];
                grew = now[i] != tracks[i] && (first == last || now[i].first != first);
            }
            if (grew) {
                extra.push_back(index);
                extra.push_back(index + 1);
            }
            tracks = std::move(now);
        }
    }
    _harness->sample(kSampledPoints, kSampleSeed);
    _harness->include(std::move(extra));
    return *_harness;
}

std::vector<std::pair<std::size_t, std::size_t>> CrashWorkload::firstCommits() {
    std::vector<std::pair<std::size_t, std::size_t>> commits;
    if (!isDisk()) {
        return commits;
    }
    const std::vector<LoggedWrite>& log = harness().record();
    const std::vector<std::uint8_t> final = _harness->finalImage();
    const strgimage::Report report = strgimage::inspectBytes(final, name());
    if (!report.journal) {
        return commits;
    }
    const std::uint64_t pageStart = _regionOffset + strgimage::superblock::kDataOffset +
                                    std::uint64_t{report.journal->page - 1} * kPageSize;
    std::size_t index = 0;
    bool open = false;
    std::size_t begun = 0;
    for (const LoggedWrite& entry : log) {
        if (entry.isSync) {
            continue;
        }
        ++index;
        // A write of the journal page's header: its item count tells a filled journal (a
        // commit begins) from a cleared one (it ends).
        if (entry.offset == pageStart && entry.bytes.size() >= strgimage::page::kHeaderSize) {
            const std::uint32_t count = strgimage::get32(entry.bytes, strgimage::page::kItemCountAt,
                                                         report.superBlock->storageOrder());
            if (count != 0 && !open) {
                open = true;
                begun = index - 1;
            } else if (count == 0 && open) {
                commits.emplace_back(begun, index);
                open = false;
                if (commits.size() == 2) {
                    break;
                }
            }
        }
    }
    return commits;
}

void CrashWorkload::recordMore(storage::Storage& storage, int count) const {
    strgworkload::WorkloadOptions options = crashOptions(2, foundation::DateTime(2026, 3, 3, 8, 0, 0));
    options.stream.backStepAfter = -1;
    options.wraps = 0;
    options.flushEvery = 0;
    options.frames = static_cast<std::uint64_t>(count);
    strgworkload::WorkloadDriver driver(storage, options);
    driver.run();
}

}  // namespace strgio
