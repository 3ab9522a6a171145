// strgtool record: a storage formatted as `format` does, then filled by the workload driver
// with the seeded multi-camera stream (video, audio, text-in, events), optionally with video
// payloads from a real Annex-B stream, into a container, a disk image or a group of
// containers with its storage-group document.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UniqueID.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroup.h"
#include "tools/recsim/H264Stream.h"
#include "tools/strgtool/Commands.h"
#include "tools/strgtool/RecordedVideo.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace strgtool {

namespace {

// Turns the command line into one RecordOptions value, which the later steps read and none of them
// changes. From it record() makes the storage or the group members, derives the workload with
// workloadOptions() and describeFrames(), and hands both to recordRun(), which drives the writing
// and reports on it. The order matters: the ring's size may be asked of the opened storage, so the
// medium comes before the workload, and the driver has to be gone before the storage is closed.
// The driver gets only a raw pointer to the H.264 payloads, so record() owns them for the whole
// run.
struct RecordOptions {
    std::string container;
    std::string disk;
    // Empty means that --size was not given, which a disk may leave out but a container or a group
    // may not. parseRecordOptions() enforces this, and the later uses of *options.size rely on it.
    std::optional<std::uint64_t> size;
    std::uint32_t pageSize = storage::FormatParameters::kDefaultPageSize;
    int cameras = 4;
    // Zero here and in wraps means no limit was asked for; at most one of the two may be nonzero.
    std::uint64_t frames = 0;
    std::uint32_t wraps = 0;
    std::uint32_t flushEvery = 0;
    bool clockStepBack = false;
    std::uint32_t seed = 1;
    // Zero means no group. Otherwise it is 1 to 64, and groupDocument was set along with it.
    int groupMembers = 0;
    std::string groupDocument;
    std::string manifest;
    std::string h264;
};

// The whole text has to be a number. Base 0 lets the prefix choose the base, so "0x10" gives 16
// and "010" gives 8. strtoull would wrap "-1" round to the largest value instead of failing, hence
// the check for a leading minus.
std::optional<std::uint64_t> recordNumber(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0' || text[0] == '-') {
        return std::nullopt;
    }
    return value;
}

// Reads the words after the command name into options and returns false for anything that should
// print the usage. Single options are checked in the loop, and the combinations after it, since
// the options may come in any order.
bool parseRecordOptions(int argc, char** argv, RecordOptions& options) {
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The one option without a value, so it is handled before the test that a further word
        // follows. Otherwise it would be refused as the last argument.
        if (argument == "--clock-step-back") {
            options.clockStepBack = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (argument == "--container") {
            options.container = value;
        } else if (argument == "--disk") {
            options.disk = value;
        } else if (argument == "--manifest") {
            options.manifest = value;
        } else if (argument == "--h264") {
            options.h264 = value;
        } else if (argument == "--group") {
            const auto members = recordNumber(value);
            // This option takes two words, the member count and the document. The index already
            // stands on the count here, so the last test makes sure that the document follows.
            if (!members || *members < 1 || *members > 64 || i + 1 >= argc) {
                return false;
            }
            options.groupMembers = static_cast<int>(*members);
            options.groupDocument = argv[++i];
        } else {
            const auto number = recordNumber(value);
            if (!number) {
                return false;
            }
            if (argument == "--size") {
                options.size = *number;
            } else if (argument == "--page-size") {
                options.pageSize = static_cast<std::uint32_t>(*number);
            } else if (argument == "--cameras" && *number >= 1 && *number <= 64) {
                options.cameras = static_cast<int>(*number);
            } else if (argument == "--frames") {
                options.frames = *number;
            } else if (argument == "--wraps") {
                options.wraps = static_cast<std::uint32_t>(*number);
            } else if (argument == "--flush-every") {
                options.flushEvery = static_cast<std::uint32_t>(*number);
            } else if (argument == "--seed") {
                options.seed = static_cast<std::uint32_t>(*number);
            } else {
                return false;
            }
        }
    }
    const bool group = options.groupMembers != 0;
    const bool container = !options.container.empty();
    const bool disk = !options.disk.empty();
    // Two limits at once are refused. An explicit zero counts as not given, so "--frames 0 --wraps
    // 2" passes.
    if (options.frames != 0 && options.wraps != 0) {
        return false;
    }
    if (group) {
        return !disk && !container && options.size.has_value();
    }
    // Comparing the two flags as unequal means exactly one of container and disk. A size given
    // with a disk is accepted but has no effect, because the disk's own capacity is used.
    return container != disk && (disk || options.size.has_value());
}

// Each camera plays the stream's access units from its own starting group, looping; a key
// frame wherever the stream has an IDR.
class H264Payloads final : public strgworkload::IVideoPayloads {
public:
    // Asks the stream for a starting unit for each camera, so _next holds exactly one position per
    // camera and next() may be called with 0 to cameras - 1.
    H264Payloads(std::shared_ptr<const recsim::H264Stream> stream, int cameras) : _stream(std::move(stream)) {
        for (int camera = 0; camera < cameras; ++camera) {
            _next.push_back(_stream->startUnit(camera, cameras));
        }
    }
    // Hands out the camera's current access unit, sets key from that same unit, and moves only
    // this camera on. The other cameras keep their places.
    std::span<const std::uint8_t> next(int camera, bool& key) override {
        std::size_t& at = _next[static_cast<std::size_t>(camera)];
        const std::size_t unit = at;
        // The position is a reference into _next, so the unit to return was copied before this
        // step. With 3 units, a camera at unit 2 returns unit 2 and goes back to 0.
        at = (at + 1) % _stream->unitCount();
        key = _stream->unit(unit).key;
        return _stream->unitBytes(unit);
    }

private:
    std::shared_ptr<const recsim::H264Stream> _stream;
    std::vector<std::size_t> _next;
};

// The bytes a storage's ring holds: a container's page limit counts container pages (512 KiB)
// of its size, whatever its own page size, as format makes it.
std::uint64_t ringBytes(const RecordOptions& options, storage::Storage& storage, int members) {
    // A disk's size is not among the options, so the opened storage is asked for it.
    if (!options.disk.empty()) {
        return storage.capacity();
    }
    // The division drops a partial container page. A size of 10 MiB gives 20 container pages; with
    // 65536-byte pages that makes 1310720 bytes for one member and 5242880 for four.
    return std::uint64_t(members) * (*options.size / storage::FileStorage::kContainerPageSize) *
           options.pageSize;
}

// Translates the options into what the driver takes. The capacity matters only when a clock step
// is combined with --wraps, and stream is null without --h264. Fields not set here keep the
// defaults of WorkloadOptions.
strgworkload::WorkloadOptions workloadOptions(const RecordOptions& options, std::uint64_t capacity,
                                              const recsim::H264Stream* stream) {
    strgworkload::WorkloadOptions workload;
    strgworkload::StreamOptions& source = workload.stream;
    source.seed = options.seed;
    source.cameras = options.cameras;
    // A stream that states no rate leaves the default frame rate in place.
    if (stream != nullptr && stream->info().rateNumerator > 0) {
        // Whole frames per second are enough: 30000/1001 becomes 29. The inner max keeps a zero
        // denominator out of the division, and the outer one lifts a rate below one frame a
        // second, such as 1/2, to 1.
        source.framesPerSecond =
            std::max(1, stream->info().rateNumerator / std::max(1, stream->info().rateDenominator));
    }
    workload.frames = options.frames;
    workload.wraps = options.wraps;
    workload.flushEvery = options.flushEvery;
    // Without a count, one minute of the stream.
    source.seconds =
        options.frames == 0 && options.wraps == 0 ? 60 : std::numeric_limits<std::int64_t>::max();
    if (options.clockStepBack) {
        // Halfway through the run, as far as the stream's average second tells.
        const int perCamera = source.framesPerSecond + (source.audio ? 1 : 0);
        const double framesPerSecond = double(source.cameras) * perCamera + 1;
        const double bytesPerSecond =
            double(source.cameras) * perCamera * (double(source.minPayload) + source.maxPayload) / 2;
        // Starts from the 60 seconds that hold when no count was given, which puts the step after
        // 30. With a count this is the huge limit from above, and one of the branches below
        // replaces it.
        double seconds = double(source.seconds);
        if (options.frames != 0) {
            seconds = double(options.frames) / framesPerSecond;
        } else if (options.wraps != 0) {
            seconds = double(options.wraps) * double(capacity) / bytesPerSecond;
        }
        // At 105 frames a second, 1050 frames last 10 seconds and the step comes after 5. For 105
        // frames the half truncates to 0, and the lower bound makes it 1.
        source.backStepAfter = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds / 2));
    }
    return workload;
}

// Frames of a real stream are stored as a recorder sends them: video with its picture size and
// the codec codes behind the coded data, audio with the same recorder's voice codes.
void describeFrames(strgworkload::WorkloadOptions& workload, strgworkload::IVideoPayloads* payloads,
                    const recsim::H264Stream* stream) {
    // The pointer is not owned and is null without --h264. The object behind it has to outlive the
    // driver that is given this workload.
    workload.video = payloads;
    if (stream == nullptr)
        return;
    workload.videoWidth = static_cast<std::uint16_t>(stream->info().width);
    workload.videoHeight = static_cast<std::uint16_t>(stream->info().height);
    workload.videoExtension = recordedVideoExtension();
    workload.audioExtension = recordedAudioExtension();
}

// Every member of a group is formatted from the same repository ID, which is also the one written
// into the group document.
storage::FormatParameters recordFormat(const RecordOptions& options, const foundation::UniqueID& repository) {
    storage::FormatParameters parameters(repository);
    parameters.pageSize = options.pageSize;
    parameters.recorderType = storage::RecorderType::Recorder;
    parameters.description = "strgtool record";
    return parameters;
}

// The storage-group document of the members, listed by name beside it.
void writeGroupDocument(const std::string& path, const foundation::UniqueID& repository,
                        const storage::StorageGroup& group, std::uint32_t lastSection,
                        const std::vector<std::string>& members) {
    std::ofstream out(path);
    // The group may have no current storage, in which case the ID is written as an empty string.
    const storage::Storage* last = group.currentStorage();
    out << "{\n  \"Magic\": \"StorageGroupFile\",\n  \"Version\": \"1\",\n  \"RepositoryID\": \""
        << repository.text() << "\",\n  \"LastStorageID\": \""
        << (last != nullptr ? last->storageId().text() : std::string())
        << "\",\n  \"LastRecordingSectionID\": \"" << lastSection << "\",\n  \"StorageFiles\": [";
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Only the file name is written, without its directory, so the document and its members
        // can be moved together.
        out << (i == 0 ? "\n    \"" : ",\n    \"") << std::filesystem::path(members[i]).filename().string()
            << '"';
    }
    out << "\n  ]\n}\n";
}

// Runs the driver and reports on it, for a single storage as well as for a group. A refused frame
// does not cut the report short: the manifest and the totals still cover what was written before
// it, and only the exit code 1 and the line on stderr tell the difference.
int recordRun(strgworkload::WorkloadDriver& driver, const RecordOptions& options, storage::Storage& storage,
              const char* where) {
    const bool complete = driver.run();
    if (!options.manifest.empty()) {
        std::ofstream out(options.manifest);
        driver.manifest().write(out);
    }
    std::printf("recorded %llu frames (%llu payload bytes, %u wraps, %zu events) into %s, last section %u\n",
                static_cast<unsigned long long>(driver.framesWritten()),
                static_cast<unsigned long long>(driver.payloadBytes()), driver.wraps(),
                driver.events().size(), where, storage.recordingSectionId());
    if (!complete) {
        std::fprintf(stderr, "strgtool record: the recorder refused a frame after %llu: %s\n",
                     static_cast<unsigned long long>(driver.framesWritten()), driver.refusal().c_str());
    }
    return complete ? 0 : 1;
}

}  // namespace

// Returns 2 for bad usage, 1 if a frame was refused or the close failed, and 0 otherwise.
int record(int argc, char** argv) {
    RecordOptions options;
    if (!parseRecordOptions(argc, argv, options)) {
        std::fputs(
            "usage: strgtool record (--container F --size BYTES | --disk IMG) [--page-size P] [--cameras C]\n"
            "       [--frames N | --wraps W] [--flush-every K] [--clock-step-back] [--seed S]\n"
            "       [--group M DOC.strgx] [--manifest FILE] [--h264 FILE]\n",
            stderr);
        return 2;
    }
    // Declared ahead of both branches so that the stream and the payloads outlive the drivers,
    // whose workload points to them without owning them.
    std::shared_ptr<const recsim::H264Stream> stream;
    std::unique_ptr<H264Payloads> payloads;
    if (!options.h264.empty()) {
        stream = recsim::H264Stream::load(options.h264);
        payloads = std::make_unique<H264Payloads>(stream, options.cameras);
    }
    const foundation::UniqueID repository;

    if (options.groupMembers != 0) {
        // Members beside the document, named after it.
        const std::filesystem::path document(options.groupDocument);
        std::vector<std::string> paths;
        // Declared before the group on purpose: locals are destroyed in reverse order, so the
        // group goes first, while the storages it was given by pointer still exist.
        std::vector<std::unique_ptr<strgworkload::WorkloadMedium>> members;
        storage::StorageGroup group(storage::RecorderType::Recorder);
        for (int i = 1; i <= options.groupMembers; ++i) {
            // For "out/rec.strgx" and 3 members the files are out/rec-1.strg, out/rec-2.strg and
            // out/rec-3.strg.
            const std::filesystem::path member =
                document.parent_path() / (document.stem().string() + "-" + std::to_string(i) + ".strg");
            std::filesystem::remove(member);
            paths.push_back(member.string());
            members.push_back(strgworkload::WorkloadMedium::container(member.string(), *options.size,
                                                                      recordFormat(options, repository)));
            group.addStorage(&members.back()->storage(), false);
        }
        // The recording storage is chosen once all members have been added and before the driver
        // writes its first frame.
        group.selectRecordingStorage(foundation::UniqueID::zero(), 0);
        auto workload =
            workloadOptions(options, ringBytes(options, group, options.groupMembers), stream.get());
        describeFrames(workload, payloads.get(), stream.get());
        int status = 0;
        {
            // The inner scope destroys the driver before the document is written and the group is
            // closed.
            strgworkload::WorkloadDriver driver(group, workload);
            status = recordRun(driver, options, group, options.groupDocument.c_str());
        }
        // The section and the current storage are read while the group is still open, which is why
        // the document is written ahead of the close. It is written after a refused frame too.
        const std::uint32_t lastSection = group.recordingSectionId();
        writeGroupDocument(options.groupDocument, repository, group, lastSection, paths);
        if (!group.close(true)) {
            std::fputs("strgtool record: closing the group failed\n", stderr);
            return 1;
        }
        return status;
    }

    if (options.disk.empty()) {
        // A new storage: nothing of an earlier file stays behind its pages.
        std::filesystem::remove(options.container);
    }
    std::unique_ptr<strgworkload::WorkloadMedium> medium =
        options.disk.empty()
            ? strgworkload::WorkloadMedium::container(options.container, *options.size,
                                                      recordFormat(options, repository))
            : strgworkload::WorkloadMedium::disk(options.disk, recordFormat(options, repository));
    // Comes after the medium is made, because for a disk ringBytes() reads the capacity from its
    // storage.
    auto workload = workloadOptions(options, ringBytes(options, medium->storage(), 1), stream.get());
    describeFrames(workload, payloads.get(), stream.get());
    int status = 0;
    {
        strgworkload::WorkloadDriver driver(medium->storage(), workload);
        status = recordRun(driver, options, medium->storage(),
                           options.disk.empty() ? options.container.c_str() : options.disk.c_str());
    }
    // A failed close gives exit code 1 even when every frame was accepted.
    if (!medium->close()) {
        std::fputs("strgtool record: closing the storage failed\n", stderr);
        return 1;
    }
    return status;
}

}  // namespace strgtool
